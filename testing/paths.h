// Where a test finds what the build made and what the repository holds:
// ORV_BUILD_BIN and ORV_SOURCE_DIR as ctest sets them, else the folders of
// the build this library was built in.
#pragma once

#include <filesystem>
#include <string_view>

#include "platform/include/host/test_root.h"

namespace orv::testing {

// The folder of the built programs and deliverables (build/bin).
std::filesystem::path BuildBin();
// The root of the repository.
std::filesystem::path SourceDir();

// A built file by name: BuiltFile("PLOTKM.DLL").
std::filesystem::path BuiltFile(std::string_view name);
// A file of the repository by its path from the root.
std::filesystem::path SourceFile(std::string_view relative);

// Copies the built file into dir (made when missing), replacing what is
// there, and returns the copy's path. `as` renames it.
std::filesystem::path CopyBuiltFile(std::string_view name, const std::filesystem::path& dir,
                                    std::string_view as = {});

// The host folders of C:\WINDOWS\system32 and of the printer driver
// directory (C:\WINDOWS\system32\spool\drivers\w32x86\2) in a test's root.
std::filesystem::path SystemDir(const platform::files::ScopedTestRoot& root);
std::filesystem::path DriverDir(const platform::files::ScopedTestRoot& root);

// The simulator's configuration of a T50 with rolls and a finisher.
std::filesystem::path SimConfigFile();
// A copy of that printer, written into dir, whose accounting is "DISABLED":
// its jobs pass the job filter without account data.
std::filesystem::path SimConfigWithoutAccounting(const std::filesystem::path& dir);

}  // namespace orv::testing
