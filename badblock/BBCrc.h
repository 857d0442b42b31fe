// CRCs of up to 32 bits as one pure byte function with the variant as data
// (width, polynomial in normal form, initial register, reflected or not,
// final XOR). Bit by bit: slow for bulk data, meant for table pages.
#pragma once

#include <cstddef>
#include <cstdint>

struct CrcSpec {
    uint8_t width;    // 8 to 32 bits
    uint32_t poly;    // normal (MSB-first) form, without the top bit
    uint32_t init;    // initial register, normal form
    bool reflected;   // bytes and result reflected (LSB first)
    uint32_t xorout;  // XORed into the result
};

// "123456789" gives the check value in each comment.
inline constexpr CrcSpec kCrc32{32, 0x04C11DB7u, 0xFFFFFFFFu, true, 0xFFFFFFFFu};       // 0xCBF43926
inline constexpr CrcSpec kCrc32Mpeg2{32, 0x04C11DB7u, 0xFFFFFFFFu, false, 0};            // 0x0376E6E7
inline constexpr CrcSpec kCrc16CcittFalse{16, 0x1021u, 0xFFFFu, false, 0};               // 0x29B1
inline constexpr CrcSpec kCrc16Xmodem{16, 0x1021u, 0, false, 0};                          // 0x31C3
inline constexpr CrcSpec kCrc16Arc{16, 0x8005u, 0, true, 0};                              // 0xBB3D
inline constexpr CrcSpec kCrc16Mcrf4xx{16, 0x1021u, 0xFFFFu, true, 0};                    // 0x6F91

uint32_t CrcCompute(const CrcSpec& spec, const uint8_t* data, size_t len);
