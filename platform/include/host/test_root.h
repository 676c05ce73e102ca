// A fresh virtual Windows root for one test: made in the temp directory,
// set as the process's root, and removed again (with the previous root
// restored) when the object goes out of scope.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <system_error>

#include "platform/include/host/base.h"
#include "platform/include/host/files.h"

namespace platform::files {

class ScopedTestRoot {
 public:
  ScopedTestRoot() : previous(RootOverride()) {
    std::string pattern = (std::filesystem::temp_directory_path() / "orv-test-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    dir = pattern;
    SetRoot(dir);
  }
  ~ScopedTestRoot() {
    SetRoot(previous.value_or(std::filesystem::path()));
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
  ScopedTestRoot(const ScopedTestRoot&) = delete;
  ScopedTestRoot& operator=(const ScopedTestRoot&) = delete;

  const std::filesystem::path& path() const { return dir; }
  std::filesystem::path driveC() const { return dir / "drive_c"; }

 private:
  std::optional<std::filesystem::path> previous;
  std::filesystem::path dir;
};

}  // namespace platform::files
