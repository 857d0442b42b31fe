/*
 * Opens a private copy of a module file with dlopen, finds its three required symbols and runs its
 * main function on the programmer's simulated OS. The constructor copies, maps, checks and starts
 * in that order, and throws if copying, opening or the symbol check fails. handshake() and
 * destruct() each send one signal and wait for its reply through send() and receive(). An answered
 * destruct() sets m_destructed, which the destructor reads to decide whether to check for leaks.
 */
#include "loader.h"

#include <dlfcn.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <stdexcept>
#include <vector>

#include "attach.h"
#include "programmer.h"

namespace sim {
namespace {

std::string temp_dir() {
    const char* t = std::getenv("TMPDIR");
    // An empty TMPDIR counts as unset.
    return t && *t ? t : "/tmp";
}

// Copies `from` to a new private file; answers its path.
std::string private_copy(const std::string& from) {
    std::ifstream in(from, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read the module file " + from + ": " + std::strerror(errno));
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::string path = temp_dir() + "/nandalg-load-XXXXXX.so";
    std::vector<char> name(path.begin(), path.end());
    name.push_back('\0');
    // mkstemps overwrites the six X in place, so it needs a writable, terminated buffer; 3 is the
    // length of the suffix ".so".
    int fd = mkstemps(name.data(), 3);
    if (fd < 0) throw std::runtime_error("cannot create a copy of the module in " + temp_dir());
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n <= 0) {
            // errno is kept before close and unlink can change it; a write of zero bytes is
            // reported as EIO instead of being retried for ever.
            const int e = n < 0 ? errno : EIO;
            ::close(fd);
            ::unlink(name.data());
            throw std::runtime_error("cannot write the copy of the module " + from + ": " + std::strerror(e));
        }
        done += size_t(n);
    }
    ::close(fd);
    return name.data();
}

}  // namespace

ModuleLoad::ModuleLoad(Programmer& p, const std::string& path) : m_p(p) {
    m_copy = private_copy(path);
    {
        // dlopen runs the module's static initialisers, so the scope has to cover the call.
        AttachScope scope(p.platform());
        m_handle = dlopen(m_copy.c_str(), RTLD_NOW | RTLD_LOCAL);
    }
    // Once mapped the copy needs no name: nothing (not even a crash) leaves
    // it behind.
    ::unlink(m_copy.c_str());
    if (m_handle == nullptr) {
        std::string why = dlerror();
        throw std::runtime_error("cannot load the module " + path + ": " + why);
    }
    m_entry = reinterpret_cast<void (*)()>(dlsym(m_handle, "lm_alg_main"));
    m_config = static_cast<const uint8_t*>(dlsym(m_handle, "lm_config_block"));
    m_build = static_cast<const uint8_t*>(dlsym(m_handle, "lm_build_record"));
    // The destructor does not run when a constructor throws, so the handle is closed here.
    if (m_entry == nullptr || m_config == nullptr || m_build == nullptr) {
        dlclose(m_handle);
        throw std::runtime_error(path + " is not a NAND algorithm module (lm_alg_main, "
                                 "lm_config_block or lm_build_record missing)");
    }
    p.os().start_main(m_entry);
}

ModuleLoad::~ModuleLoad() {
    // The main process runs code inside the mapping, so it has to end before dlclose.
    m_p.os().end_main();
    if (m_destructed) m_p.host().check_leaks();
    dlclose(m_handle);
}

void ModuleLoad::send(uint32_t signo, uint32_t size, const void* pointer) {
    SimOs& os = m_p.os();
    plat::Signal* s = os.alloc(size, signo);
    // A signal too short for the pointer goes out without it: with 8-byte pointers the size must
    // be at least 16.
    if (pointer != nullptr && size >= kPtrOffset + sizeof(void*))
        std::memcpy(s->bytes + kPtrOffset, &pointer, sizeof pointer);
    os.send(&s, SimOs::kMain);
}

bool ModuleLoad::receive(std::initializer_list<uint32_t> sel, uint32_t* size, void** pointer,
                         uint32_t real_ms) {
    // The selector starts with its count: {3} becomes 1, 3.
    std::vector<uint32_t> s{uint32_t(sel.size())};
    s.insert(s.end(), sel.begin(), sel.end());
    SimOs& os = m_p.os();
    plat::Signal* r = os.receive_for(s.data(), real_ms);
    if (r == nullptr) return false;
    uint32_t n = os.size_of(r);
    if (size) *size = n;
    if (pointer) {
        *pointer = nullptr;
        if (n >= kPtrOffset + sizeof(void*)) std::memcpy(pointer, r->bytes + kPtrOffset, sizeof(void*));
    }
    os.free_buf(&r);
    return true;
}

PTAlgorithm* ModuleLoad::handshake(uint32_t real_ms) {
    ProgAPI* api = &m_p.host();
    send(kApiPtrSignal, kApiPtrSize, api);
    uint32_t size = 0;
    void* alg = nullptr;
    if (!receive({kApiPtrSignal}, &size, &alg, real_ms)) return nullptr;
    // A wrong size is only recorded; a reply too short for a pointer makes m_alg null.
    if (size != kApiPtrSize)
        m_p.violations().add("loader: reply to signal 3 of " + std::to_string(size) + " bytes");
    m_alg = static_cast<PTAlgorithm*>(alg);
    return m_alg;
}

bool ModuleLoad::destruct(uint32_t real_ms) {
    send(kDestructSignal, 4);
    uint32_t size = 0;
    if (!receive({kDestructSignal}, &size, nullptr, real_ms)) return false;
    if (size != kDestructReplySize)
        m_p.violations().add("loader: reply to signal 4 of " + std::to_string(size) + " bytes");
    m_destructed = true;
    m_alg = nullptr;
    return true;
}

}  // namespace sim
