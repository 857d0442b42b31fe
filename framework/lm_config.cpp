// The load module's configuration block and build record, byte for byte in
// the target's layout (words big-endian).
#include <cstdint>
#include <string_view>

#include "lm_alg.h"

namespace {

constexpr std::string_view kKeyText =
    "OSE_LM_IDENTITY=5A3E07D2\n"
    "OSE_LM_STACK_SIZES=64,128,256,512,0x400,0x800,0x1000,0x2000\n"
    "OSE_LM_SIGNAL_SIZES=8,16,32,64,128,0x100,0x400,0x1000\n"
    "OSE_LM_POOL_SIZE=0x8000\n"
    "OSE_LM_SUPERVISOR_MODE=YES\n"
    "OSE_LM_MAIN_NAME=5A3E07D2\n"
    "OSE_LM_MAIN_STACK_SIZE=0x1000\n"
    "OSE_LM_MAIN_PRIORITY=20\n";
constexpr uint32_t kConfigMagic = 0x2BAD4ADA;
constexpr uint32_t kKeyTextCapacity = 4096;
constexpr size_t kSelfAddrOffset = 20;
constexpr size_t kTitleOffset = 36;
constexpr size_t kKeyTextOffset = 68;
static_assert(kKeyTextOffset + kKeyTextCapacity == kLmConfigBlockSize);
static_assert(kKeyText.size() == 270);

constexpr std::string_view kMaker = "Halvern Corporation Algorithm";
constexpr size_t kMakerField = 40;

constexpr void Put32(uint8_t* at, uint32_t v) {
    at[0] = static_cast<uint8_t>(v >> 24);
    at[1] = static_cast<uint8_t>(v >> 16);
    at[2] = static_cast<uint8_t>(v >> 8);
    at[3] = static_cast<uint8_t>(v);
}

constexpr size_t PutText(uint8_t* at, std::string_view text) {
    for (size_t i = 0; i < text.size(); ++i) at[i] = static_cast<uint8_t>(text[i]);
    return text.size();
}

constexpr LmConfigBlock MakeConfigBlock() {
    LmConfigBlock b{};
    Put32(b.bytes + 0, kConfigMagic);
    Put32(b.bytes + 4, kKeyTextCapacity);
    Put32(b.bytes + 8, static_cast<uint32_t>(kKeyText.size()));
    PutText(b.bytes + kTitleOffset, "OSE load module");
    PutText(b.bytes + kKeyTextOffset, kKeyText);
    return b;
}

// "Month DD YYYY HH:MM:SS" from the compiler's "Mmm dd yyyy" and "hh:mm:ss".
constexpr size_t PutBuildDate(uint8_t* at, std::string_view date, std::string_view time) {
    constexpr std::string_view kMonths[12] = {"January", "February", "March",     "April",
                                              "May",     "June",     "July",      "August",
                                              "September", "October", "November", "December"};
    size_t n = 0;
    for (const std::string_view m : kMonths)
        if (m.substr(0, 3) == date.substr(0, 3)) n += PutText(at + n, m);
    at[n++] = ' ';
    at[n++] = static_cast<uint8_t>(date[4] == ' ' ? '0' : date[4]);
    at[n++] = static_cast<uint8_t>(date[5]);
    at[n++] = ' ';
    n += PutText(at + n, date.substr(7, 4));
    at[n++] = ' ';
    n += PutText(at + n, time.substr(0, 8));
    return n;
}

constexpr LmBuildRecord MakeBuildRecord(std::string_view date, std::string_view time) {
    LmBuildRecord r{};
    PutText(r.bytes, kMaker.substr(0, kMakerField - 1));
    size_t n = kMakerField;
    n += PutText(r.bytes + n, "OS=OSE 4.3.1\n");
    n += PutText(r.bytes + n, "Compiler=Diab 4.3F\n");
    n += PutText(r.bytes + n, "Builddate=");
    n += PutBuildDate(r.bytes + n, date, time);
    r.bytes[n] = '\n';
    return r;
}

}  // namespace

// Both blocks are writable data in sections of their own, the build record's
// following the configuration block's.
extern "C" {
// Defined in this order so that the compiler emits .lmcon first.
__attribute__((section(".lmcon_build"), aligned(4), used)) LmBuildRecord lm_build_record =
    MakeBuildRecord(__DATE__, __TIME__);
__attribute__((section(".lmcon"), aligned(4), used)) LmConfigBlock lm_config_block = MakeConfigBlock();
}

namespace {

// The target's loader relocates offset 20 to the block's own address; here
// it is written once at load.
struct SelfAddress {
    SelfAddress() {
        Put32(lm_config_block.bytes + kSelfAddrOffset,
              static_cast<uint32_t>(reinterpret_cast<uintptr_t>(&lm_config_block)));
    }
} g_self_address;

}  // namespace
