#include "plotkm/hpgl_format.h"

#include <cstdio>
#include <cstdlib>

namespace orv::plotkm {

int FormatPenWidth(int32_t pixels, int32_t dpi, char* out) {
  // Fixed-point thousandths: width × 254 as a Measure, divided by the whole
  // Measure dpi × 10 with its half-up rounding, (2a / b + 1) / 2. Kept in 64
  // bits so that wide geometric pens do not overflow.
  int64_t a = static_cast<int64_t>(pixels) * 254000;
  int64_t b = static_cast<int64_t>(dpi) * 10;
  int64_t thousandths = b == 0 ? 0 : (2 * a / b + 1) / 2;
  bool negative = thousandths < 0;
  int64_t magnitude = std::llabs(thousandths);
  int64_t hundredths = (magnitude + 5) / 10;
  return std::snprintf(out, 24, "%s%lld.%02lld", negative ? "-" : "", static_cast<long long>(hundredths / 100),
                       static_cast<long long>(hundredths % 100));
}

}  // namespace orv::plotkm
