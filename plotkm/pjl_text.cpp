/*
 * Turns UTF-16 fields and fixed-point measures into the plain text that PJL lines carry.
 */
#include "plotkm/pjl_text.h"

#include <cstdio>
#include <vector>

#include "platform/include/winbase.h"
#include "platform/include/winddi.h"
#include "settings/pjl_value.h"

namespace orv::plotkm {

std::string PjlText(const WCHAR* field, size_t fieldChars, size_t maxBytes) {
  if (field == nullptr) return {};
  // A field filled to its end has no NUL, so fieldChars has to bound the scan.
  size_t length = 0;
  while (length < fieldChars && field[length] != 0) ++length;
  if (length == 0) return {};
  // The ANSI code page has one byte a character; the engine's conversion is
  // the one a kernel-mode driver may call.
  std::vector<WCHAR> wide(field, field + length);
  std::string text(length, '\0');
  ULONG stored = 0;
  EngUnicodeToMultiByteN(text.data(), static_cast<ULONG>(text.size()), &stored, wide.data(),
                         static_cast<ULONG>(length * sizeof(WCHAR)));
  text.resize(stored);
  if (text.size() > maxBytes) text.resize(maxBytes);
  settings::CutToPjlValue(text);
  return text;
}

int FormatMeasure(int32_t raw, char* out) {
  if (raw >= 0) {
    long whole = raw / 1000;
    long fraction = raw % 1000;
    // 1999 becomes "2.000", while 1998 stays "1.998".
    if (fraction == 999) {
      ++whole;
      fraction = 0;
    }
    return std::snprintf(out, 32, "%ld.%03ld", whole, fraction);
  }
  // Widening before the negation keeps INT32_MIN from overflowing. -500 gives "-0.500", and -1999
  // stays "-1.999" because a fraction of 999 is not rounded on this path.
  long long magnitude = -static_cast<long long>(raw);
  return std::snprintf(out, 32, "-%lld.%03lld", magnitude / 1000, magnitude % 1000);
}

}  // namespace orv::plotkm
