// Numeric resource types and the atoms of the predefined control classes in
// dialog templates, with their Windows values.
#pragma once

#include "platform/include/windef.h"

namespace platform::modules {

inline constexpr WORD kRtCursor = 1;
inline constexpr WORD kRtBitmap = 2;
inline constexpr WORD kRtIcon = 3;
inline constexpr WORD kRtMenu = 4;
inline constexpr WORD kRtDialog = 5;
inline constexpr WORD kRtString = 6;
inline constexpr WORD kRtRcData = 10;
inline constexpr WORD kRtGroupCursor = 12;
inline constexpr WORD kRtGroupIcon = 14;
inline constexpr WORD kRtVersion = 16;

inline constexpr WORD kAtomButton = 0x0080;
inline constexpr WORD kAtomEdit = 0x0081;
inline constexpr WORD kAtomStatic = 0x0082;
inline constexpr WORD kAtomListBox = 0x0083;
inline constexpr WORD kAtomScrollBar = 0x0084;
inline constexpr WORD kAtomComboBox = 0x0085;

}  // namespace platform::modules
