// Conformance helpers for Windows-style calls: a sentinel to preset the last
// error with, so a test sees whether a call set it or left it alone, and a
// probe that calls with buffers one short of, exactly and one over the
// needed size and checks that nothing past the buffer was written.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <vector>

#include "platform/include/winbase.h"

namespace orv::testing {

// A last error no call sets.
inline constexpr DWORD kSentinel = 0xDEADBEEF;

// One probe call: the size it was told, the buffer it wrote into (with
// guard elements past the size and past the needed size) and the last error afterwards (kSentinel
// when the call left it alone).
template <typename T>
struct BufferProbe {
  size_t size = 0;
  std::vector<T> buffer;
  DWORD lastError = kSentinel;
  T* data() { return buffer.data(); }
  const T* data() const { return buffer.data(); }
};

// Guard elements after every probe buffer.
inline constexpr size_t kProbeGuard = 8;

// For each size (needed - 1, needed, needed + 1 unless sizes are given):
// fills a buffer of max(size, needed) + kProbeGuard elements with fill, presets the last
// error to kSentinel, runs call(buffer, size) and hands the probe and the
// call's result to check. Then checks that no element at or past
// min(size, needed) was written: a call writes what fits and never more than
// it needs.
template <typename T, typename Call, typename Check>
void ProbeBufferSizes(size_t needed, T fill, Call&& call, Check&& check, std::vector<size_t> sizes = {}) {
  if (sizes.empty()) sizes = {needed - 1, needed, needed + 1};
  for (size_t size : sizes) {
    SCOPED_TRACE(::testing::Message() << "buffer of " << size << " for " << needed << " needed");
    BufferProbe<T> probe;
    probe.size = size;
    probe.buffer.assign(std::max(size, needed) + kProbeGuard, fill);
    SetLastError(kSentinel);
    auto result = call(probe.buffer.data(), size);
    probe.lastError = GetLastError();
    check(static_cast<const BufferProbe<T>&>(probe), result);
    const size_t from = std::min(size, needed);
    for (size_t i = from; i < probe.buffer.size(); ++i) {
      ASSERT_EQ(probe.buffer[i], fill) << "element " << i << " written past the " << from << " the call may write";
    }
  }
}

}  // namespace orv::testing
