// The answer the language monitor gives to a read of the printer data value
// "UILMRefreshRegistryString" when the printer replied to the configuration
// query. The settings library compares the DWORD it reads with this value;
// PJLMON writes it. Both sides include this header, so they cannot drift.
#pragma once

#include "platform/include/windef.h"

namespace orv {

inline constexpr DWORD kRefreshSuccessCode = 0x5256524Fu;  // the bytes "ORVR" in little-endian order

// What the user-mode readers store under "UILMRefreshRegistryString" after
// the printer answered: never the success code itself, so that a later read
// nobody answers finds this and does not take it for an answer. 0 is stored
// after a read that was not answered; an empty binary value (the cleared
// form) means the learnt configuration was cleared and must be asked anew.
inline constexpr DWORD kRefreshAnsweredMark = 1;

// How long, in seconds, the language monitor answers repeated refresh
// requests on a port from its last answer, unless the port's setting
// "Answer Validity" says otherwise (0 turns it off).
inline constexpr DWORD kDefaultAnswerValiditySeconds = 10;
inline constexpr const char16_t* kAnswerValidityValue = u"Answer Validity";
inline constexpr const char16_t* kLastAnswerValue = u"Last Answer";

}  // namespace orv
