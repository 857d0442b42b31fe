// The main process: builds the algorithm object, exchanges pointers with the
// host (signal 3) and destroys the object on the host's request (signal 4).
#include "lm_alg.h"

#include <cstring>

#include "FlashAlg.h"
#include "host_api.h"
#include "platform.h"

namespace {

// Assembles the number byte by byte, so the result does not depend on the machine's byte order:
// bytes 0, 0, 0, 4 give 4.
uint32_t SignalNumber(plat::Signal* sig) {
    const uint8_t* b = reinterpret_cast<const uint8_t*>(sig);
    return static_cast<uint32_t>(b[0]) << 24 | static_cast<uint32_t>(b[1]) << 16 |
           static_cast<uint32_t>(b[2]) << 8 | b[3];
}

// Errors raised in the main process have no host call to unwind to: trace
// them and go on.
void TraceHostError(const char* where, const HostError& e) {
    plat::dbgprintf("LmAlgInit(): error %u in %s at %s line %u%s%s\n", static_cast<unsigned>(e.code),
                    where, e.file != nullptr ? e.file : "", static_cast<unsigned>(e.line),
                    e.message != nullptr ? ": " : "", e.message != nullptr ? e.message : "");
}

}  // namespace

// A null result is passed on too, so destruct requests still get their reply.
void LmAlgInit() { LmAlgServe(AlgoCreate()); }

void LmAlgServe(PTAlgorithm* alg) {
    plat::Os& os = plat::os();

    if (alg == nullptr) {
        plat::dbgprintf("LmAlgInit():  Unable to create algorithm.\n");
    } else {
        // Count first, then the numbers: only signal 3 is taken here, so a destruct request
        // arriving early stays queued for the loop below.
        static const uint32_t kApiPtrOnly[] = {1, LM_SIG_API_PTR};
        plat::Signal* sig = os.receive(kApiPtrOnly);
        plat::dbgprintf("LmAlgInit():  Received ptr to ProgAPI\n");

        ProgAPI* api = nullptr;
        // The pointer is copied in native byte order, unlike the big-endian signal number.
        memcpy(&api, reinterpret_cast<uint8_t*>(sig) + kLmSigPtrOffset, sizeof api);
        // A host error here does not stop the hand-shake; the reply below still goes out.
        try {
            alg->ProgApiPtrSet(api);
        } catch (const HostError& e) {
            TraceHostError("ProgApiPtrSet", e);
        }

        plat::Signal* reply = os.alloc(kLmSigApiPtrSize, LM_SIG_API_PTR);
        memcpy(reinterpret_cast<uint8_t*>(reply) + kLmSigPtrOffset, &alg, sizeof alg);
        // The sender is read from the received buffer, so this must come before free_buf.
        os.send(&reply, os.sender(&sig));
        plat::dbgprintf("LmAlgInit():  Sent ptr to PTAlgorithm.\n");
        os.free_buf(&sig);
    }

    static const uint32_t kAny[] = {0};
    for (;;) {
        plat::Signal* sig = os.receive(kAny);
        if (SignalNumber(sig) == LM_SIG_DESTRUCT) {
            if (alg != nullptr) {
                // Clearing alg first means a repeated request, or one after a failed destruction,
                // cannot destroy the object twice.
                PTAlgorithm* doomed = alg;
                alg = nullptr;
                try {
                    PTAlgorithm::AlgorithmDestruct(doomed);
                } catch (const HostError& e) {
                    TraceHostError("AlgorithmDestruct", e);
                }
            }
            // Sent even when there was nothing to destroy or destruction raised a HostError.
            plat::Signal* reply = os.alloc(kLmSigDestructSize, LM_SIG_DESTRUCT);
            os.send(&reply, os.sender(&sig));
        } else {
            plat::dbgprintf("LmAlgInit(): Received unknown signal\n");
        }
        os.free_buf(&sig);
    }
}

extern "C" void lm_alg_main(void) {
    LmAlgInit();
    plat::os().stop(plat::os().current_process());
}
