// Allocation failure on demand, for checking that a Windows-style call turns
// an exception from inside (std::bad_alloc from a string or a container)
// into its failure value and last error instead of ending the process.
//
//   for (size_t n = 0;; ++n) {
//     LONG rc;
//     {
//       orv::testing::FailAllocations fail(n);  // the first n succeed
//       rc = RegSetValueExW(...);
//     }
//     if (rc == ERROR_SUCCESS) break;
//     EXPECT_EQ(rc, ERROR_NOT_ENOUGH_MEMORY);
//   }
//
// Only operator new on the calling thread fails (malloc, and so SQLite, is
// left alone). Link orv_alloc_failure, which replaces the global operator
// new and delete of the test binary; nothing else may run gtest assertions
// while an instance lives, as they allocate too.
#pragma once

#include <cstddef>

namespace orv::testing {

class FailAllocations {
 public:
  explicit FailAllocations(size_t succeedFirst = 0);
  ~FailAllocations();
  FailAllocations(const FailAllocations&) = delete;
  FailAllocations& operator=(const FailAllocations&) = delete;
  // Whether an allocation was refused since this instance was made.
  bool Refused() const;
};

}  // namespace orv::testing
