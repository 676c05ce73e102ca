// Owners for the handles the Windows-style calls hand out: the handle is
// closed with its own call when the owner goes, on every way out of a scope.
//
//   UniqueHandle<HDC, DeleteDC> dc(CreateDCW(...));
//   if (!dc) return Fail(GetLastError());
//   StartDocW(dc.get(), &info);
//
// The aliases for each kind live beside the calls that close them
// (host/spooler.h: UniquePrinter, host/engine.h: UniqueDc, UniqueGdiObject,
// host/modules.h: UniqueModule, host/base.h: UniqueKernelHandle, UniqueFd,
// host/registry.h: Key).
#pragma once

#include <utility>

namespace platform::base {

template <class H, auto Close, H Invalid = H{}>
class UniqueHandle {
 public:
  UniqueHandle() = default;
  explicit UniqueHandle(H handle) : handle(handle) {}
  ~UniqueHandle() { reset(); }
  UniqueHandle(UniqueHandle&& other) noexcept : handle(std::exchange(other.handle, Invalid)) {}
  UniqueHandle& operator=(UniqueHandle&& other) noexcept {
    if (this != &other) reset(std::exchange(other.handle, Invalid));
    return *this;
  }
  UniqueHandle(const UniqueHandle&) = delete;
  UniqueHandle& operator=(const UniqueHandle&) = delete;

  H get() const { return handle; }
  explicit operator bool() const { return handle != Invalid; }
  // Gives the handle up without closing it.
  [[nodiscard]] H release() { return std::exchange(handle, Invalid); }
  void reset(H other = Invalid) {
    H old = std::exchange(handle, other);
    if (old != Invalid) Close(old);
  }

 private:
  H handle = Invalid;
};

}  // namespace platform::base
