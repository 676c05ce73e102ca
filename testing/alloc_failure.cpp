/*
 * Replaces the global operator new and delete so that a test can make its own thread run out of
 * memory at a chosen allocation. A FailAllocations instance sets a budget that Allocate spends,
 * and its destructor lifts the limit. That state belongs to the thread, not the instance, so
 * instances must not be nested.
 */
#include "testing/alloc_failure.h"

#include <cstdlib>
#include <new>

namespace {

// Per thread: whether allocations are counted, how many may still succeed,
// and whether one was refused.
thread_local bool armed = false;
thread_local size_t allowed = 0;
thread_local bool refused = false;

void* Allocate(size_t size) {
  if (armed) {
    // With allowed at 2, two allocations pass and the third throws; the budget stays 0, so later
    // ones throw too until disarmed.
    if (allowed == 0) {
      refused = true;
      throw std::bad_alloc();
    }
    --allowed;
  }
  // malloc(0) may return null, which would read as exhaustion.
  if (void* p = std::malloc(size ? size : 1)) return p;
  throw std::bad_alloc();
}

}  // namespace

namespace orv::testing {

FailAllocations::FailAllocations(size_t succeedFirst) {
  allowed = succeedFirst;
  refused = false;
  armed = true;
}

FailAllocations::~FailAllocations() { armed = false; }

bool FailAllocations::Refused() const { return refused; }

}  // namespace orv::testing

void* operator new(size_t size) { return Allocate(size); }
void* operator new[](size_t size) { return Allocate(size); }
void* operator new(size_t size, const std::nothrow_t&) noexcept {
  // An exception leaving a noexcept function would end the process.
  try {
    return Allocate(size);
  } catch (...) {
    return nullptr;
  }
}
void* operator new[](size_t size, const std::nothrow_t&) noexcept {
  try {
    return Allocate(size);
  } catch (...) {
    return nullptr;
  }
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, size_t) noexcept { std::free(p); }
void operator delete[](void* p, size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }
