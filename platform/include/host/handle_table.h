// The objects behind the handles a module gives the spooler (a monitor's
// open ports), owned in one container. The handle is the object's address,
// which stays put for the object's life; a handle is taken back only when it
// is the address of a live object of the table and that object carries its
// kind's signature, so a stale, forged or closed handle is refused without
// being read.
//
//   HandleTable<PORTNODE, &PORTNODE::signature, kPortSignature> ports;
//   PORTNODE* node = ports.Add(std::make_unique<PORTNODE>());
//   *handle = node;
//   ...
//   if (PORTNODE* node = ports.Find(handle)) ...
//
// Not synchronised: the owner holds its own lock around every call.
#pragma once

#include <algorithm>
#include <memory>
#include <utility>
#include <vector>

namespace platform::base {

template <class T, auto Signature, auto SignatureValue>
class HandleTable {
 public:
  // Takes the object and gives its address, the handle. Objects keep the
  // order in which they were added.
  T* Add(std::unique_ptr<T> object) {
    T* handle = object.get();
    items.push_back(std::move(object));
    return handle;
  }

  // The live object behind a handle, or nullptr.
  T* Find(const void* handle) const {
    auto at = Position(handle);
    if (at == items.end() || at->get()->*Signature != SignatureValue) return nullptr;
    return at->get();
  }

  // The first object for which match(object) holds, or nullptr.
  template <class Match>
  T* FindIf(Match&& match) const {
    for (const std::unique_ptr<T>& item : items)
      if (match(static_cast<const T&>(*item))) return item.get();
    return nullptr;
  }

  // Takes the object behind a handle out of the table; its handle is no
  // longer found. Empty when the handle is not the table's.
  std::unique_ptr<T> Remove(const void* handle) {
    auto at = items.begin() + (Position(handle) - items.cbegin());
    if (at == items.end()) return nullptr;
    std::unique_ptr<T> object = std::move(*at);
    items.erase(at);
    return object;
  }

  // Every object, in the order they were added.
  auto begin() const { return items.begin(); }
  auto end() const { return items.end(); }
  size_t size() const { return items.size(); }
  bool empty() const { return items.empty(); }
  // Destroys every object, in the order they were added.
  void Clear() {
    std::vector<std::unique_ptr<T>> gone = std::move(items);
    items.clear();
    for (std::unique_ptr<T>& item : gone) item.reset();
  }

 private:
  auto Position(const void* handle) const {
    return std::find_if(items.begin(), items.end(),
                        [&](const std::unique_ptr<T>& item) { return item.get() == handle; });
  }

  std::vector<std::unique_ptr<T>> items;
};

}  // namespace platform::base
