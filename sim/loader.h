// Loads the module into a programmer as the OS would: a private copy of the
// file per load (so static initialisers run again and nothing is shared with
// another load), bound to the programmer's board while it is opened, then the
// module's main process started on the programmer's OS.
//
// Signals of the hand-shake: bytes 0-3 the number (big-endian); signal 3 is
// 16 bytes with a native pointer at offset 8 (the host's ProgAPI*, and the
// algorithm's PTAlgorithm* in the reply); the reply to signal 4 is 4 bytes.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>

#include "platform.h"

class PTAlgorithm;

namespace sim {

class Programmer;

class ModuleLoad {
public:
    static constexpr uint32_t kApiPtrSignal = 3;
    static constexpr uint32_t kDestructSignal = 4;
    static constexpr uint32_t kApiPtrSize = 16;
    static constexpr uint32_t kPtrOffset = 8;
    static constexpr uint32_t kDestructReplySize = 4;
    static constexpr uint32_t kReplyMs = 5000;

    // Throws std::runtime_error with a message naming the file and the
    // problem when the module cannot be copied, opened or lacks an entry.
    ModuleLoad(Programmer& p, const std::string& path);
    // Ends the main process and closes the copy (its file is deleted as soon
    // as it is opened). After an answered
    // signal 4, host memory the module still holds is reported as leaked.
    ~ModuleLoad();
    ModuleLoad(const ModuleLoad&) = delete;
    ModuleLoad& operator=(const ModuleLoad&) = delete;

    // Signal 3 with the host's pointer, then its reply: the algorithm, or
    // null when no reply came.
    PTAlgorithm* handshake(uint32_t real_ms = kReplyMs);
    // Signal 4, then its reply: false when none came.
    bool destruct(uint32_t real_ms = kReplyMs);

    // Lower level, for tests: a signal from the host to the main process
    // (a pointer, when given, at offset 8), and a reply by selector.
    void send(uint32_t signo, uint32_t size, const void* pointer = nullptr);
    // The reply's size and, for a 16-byte reply, its pointer; false: none.
    bool receive(std::initializer_list<uint32_t> sel, uint32_t* size, void** pointer,
                 uint32_t real_ms = kReplyMs);

    PTAlgorithm* algorithm() const { return m_alg; }
    const uint8_t* config_block() const { return m_config; }
    const uint8_t* build_record() const { return m_build; }
    const std::string& copy_path() const { return m_copy; }

private:
    Programmer& m_p;
    std::string m_copy;
    void* m_handle = nullptr;
    void (*m_entry)() = nullptr;
    const uint8_t* m_config = nullptr;
    const uint8_t* m_build = nullptr;
    PTAlgorithm* m_alg = nullptr;
    bool m_destructed = false;
};

}  // namespace sim
