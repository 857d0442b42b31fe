// Socket-adapter properties the engine needs, by the host catalogue's
// adapter numbers.
#pragma once

#include <cstdint>

#include "host_api.h"

// The TSOP48 adapter of this module's chip ("W317").
inline constexpr uint32_t kAdapterW317 = 317;

// Adapters whose sockets need the controller's legacy pin mode.
inline constexpr uint32_t kLegacyPinAdapters[24] = {
    300, 301, 302, 303, 304, 305, 306, 307, 308, 309, 310, 311,
    312, 313, 314, 315, 316, 317, 318, 319, 320, 321, 322, 323};

// The adapter on which the spare-enable pin must be pin 169 (0xA9).
inline constexpr uint32_t kAdapterNeedsSpareEnable169 = kAdapterW317;
inline constexpr PIN_NAME_E kPinSpareEnable169 = 0xA9;

// The adapter that lacks the pin with code 179.
inline constexpr uint32_t kAdapterWithoutPin179 = 412;
inline constexpr PIN_NAME_E kPin179 = 179;

// Host pin code of the chips' write-protect line.
inline constexpr PIN_NAME_E kPinWriteProtect = 12;
