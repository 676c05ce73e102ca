// RECORDER.DLL as the engine and plug-in tests load it: the build's copy,
// its state reset, unloaded with the object.
#pragma once

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <string>

#include "testing/ddi_recorder.h"
#include "testing/paths.h"

namespace orv::testing {

class RecorderModule {
 public:
  RecorderModule() = default;
  RecorderModule(const RecorderModule&) = delete;
  RecorderModule& operator=(const RecorderModule&) = delete;
  ~RecorderModule() {
    if (handle_ != nullptr) dlclose(handle_);
  }

  // ASSERT_TRUE(recorder.Load());
  ::testing::AssertionResult Load() {
    path_ = BuiltFile("RECORDER.DLL").string();
    handle_ = dlopen(path_.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle_ == nullptr) return ::testing::AssertionFailure() << dlerror();
    auto control = reinterpret_cast<PFN_RecorderControl>(dlsym(handle_, "RecorderControl"));
    if (control == nullptr) return ::testing::AssertionFailure() << path_ << " exports no RecorderControl";
    state_ = control();
    *state_ = RecorderState{};
    return ::testing::AssertionSuccess();
  }
  // The host path it was loaded from, as a driver path for the engine.
  const std::string& path() const { return path_; }
  RecorderState* state() const { return state_; }

 private:
  std::string path_;
  void* handle_ = nullptr;
  RecorderState* state_ = nullptr;
};

}  // namespace orv::testing
