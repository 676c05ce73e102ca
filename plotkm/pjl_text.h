// Texts that go into PJL values.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/include/windef.h"

namespace orv::plotkm {

// A UTF-16 devmode or finisher text (at most fieldChars characters, up to its
// NUL) in the ANSI code page, cut at maxBytes and then before the first double
// quote or control byte other than tab (CR, LF, ESC, FF, ...), so that it
// always stays one quoted PJL value.
std::string PjlText(const WCHAR* field, size_t fieldChars, size_t maxBytes);

// The text form of a fixed-point Measure (value × 1000): "%ld.%03ld", a
// fraction of 999 rounded up to the next whole number; negative values as
// "-" and the magnitude. out holds at least 32 bytes; returns the length.
int FormatMeasure(int32_t raw, char* out);

}  // namespace orv::plotkm
