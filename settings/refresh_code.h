// The answer the language monitor gives to a read of the printer data value
// "UILMRefreshRegistryString" when the printer replied to the configuration
// query. The settings library compares the DWORD it reads with this value;
// PJLMON writes it. Both sides include this header, so they cannot drift.
#pragma once

#include "platform/include/windef.h"

namespace orv {

inline constexpr DWORD kRefreshSuccessCode = 0x5256524Fu;  // the bytes "ORVR" in little-endian order

}  // namespace orv
