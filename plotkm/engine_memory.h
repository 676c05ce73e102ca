// Driver objects live in engine memory: zero-filled, tagged "Dorv".
#pragma once

#include <new>
#include <utility>

#include "platform/include/winddi.h"

namespace orv::plotkm {

// The pool tag: the bytes "Dorv" in memory.
constexpr ULONG kPoolTag = 0x76726F44;

inline void* EngAllocZeroed(size_t size) {
  return EngAllocMem(FL_ZERO_MEMORY, static_cast<ULONG>(size), kPoolTag);
}

// Constructs a T in zero-filled engine memory; nullptr when there is none.
template <typename T, typename... Args>
T* EngNew(Args&&... args) {
  void* memory = EngAllocZeroed(sizeof(T));
  if (memory == nullptr) return nullptr;
  return new (memory) T(std::forward<Args>(args)...);
}

template <typename T>
void EngDelete(T* object) {
  if (object == nullptr) return;
  object->~T();
  EngFreeMem(object);
}

// A growable array of trivially copyable elements in engine memory.
template <typename T>
class EngBuffer {
 public:
  EngBuffer() = default;
  ~EngBuffer() { EngFreeMem(data); }
  EngBuffer(const EngBuffer&) = delete;
  EngBuffer& operator=(const EngBuffer&) = delete;

  // Replaces the buffer by one of `count` elements, keeping the first `keep`.
  bool Resize(size_t count, size_t keep) {
    T* fresh = static_cast<T*>(EngAllocZeroed(count * sizeof(T)));
    if (fresh == nullptr) return false;
    for (size_t i = 0; i < keep && i < capacity; ++i) fresh[i] = data[i];
    EngFreeMem(data);
    data = fresh;
    capacity = count;
    return true;
  }
  T* Data() { return data; }
  size_t Capacity() const { return capacity; }
  T& operator[](size_t i) { return data[i]; }

 private:
  T* data = nullptr;
  size_t capacity = 0;
};

}  // namespace orv::plotkm
