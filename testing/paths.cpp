/*
 * Builds every test path from two roots, the build's output folder and the repository, each taken
 * from the environment with a compiled-in fallback. The other helpers append to those roots, or to
 * drive C of a test's own root. Two of them also write files: one copies a built file, the other
 * derives a changed simulator configuration. File system errors while copying surface as
 * exceptions.
 */
#include "testing/paths.h"

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>

namespace orv::testing {
namespace {

std::filesystem::path FromEnvironment(const char* name, const char* built) {
  const char* value = std::getenv(name);
  // A variable set to an empty string counts as unset; otherwise the paths would become relative
  // to the working directory.
  return value != nullptr && *value != '\0' ? std::filesystem::path(value) : std::filesystem::path(built);
}

}  // namespace

std::filesystem::path BuildBin() { return FromEnvironment("ORV_BUILD_BIN", ORV_TESTING_BUILD_BIN); }
std::filesystem::path SourceDir() { return FromEnvironment("ORV_SOURCE_DIR", ORV_TESTING_SOURCE_DIR); }

std::filesystem::path BuiltFile(std::string_view name) { return BuildBin() / name; }
std::filesystem::path SourceFile(std::string_view relative) { return SourceDir() / relative; }

std::filesystem::path CopyBuiltFile(std::string_view name, const std::filesystem::path& dir, std::string_view as) {
  std::filesystem::create_directories(dir);
  std::filesystem::path to = dir / (as.empty() ? name : as);
  // Overwriting lets a test install the same file twice; without the option, copy_file reports an
  // existing target as an error.
  std::filesystem::copy_file(BuiltFile(name), to, std::filesystem::copy_options::overwrite_existing);
  return to;
}

std::filesystem::path SystemDir(const platform::files::ScopedTestRoot& root) {
  return root.driveC() / "WINDOWS" / "system32";
}
std::filesystem::path DriverDir(const platform::files::ScopedTestRoot& root) {
  return SystemDir(root) / "spool" / "drivers" / "w32x86" / "2";
}

std::filesystem::path SimConfigFile() { return SourceFile("tools/printer-sim/testdata/printer.json"); }

std::filesystem::path SimConfigWithoutAccounting(const std::filesystem::path& dir) {
  std::ifstream in(SimConfigFile(), std::ios::binary);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const std::string enabled = "\"accounting\": \"ENABLED\"";
  const size_t at = text.find(enabled);
  // Throws when the exact text is absent, spacing included, so a test can't go on with accounting
  // still enabled.
  if (at == std::string::npos) throw std::runtime_error("the simulator's printer names no accounting");
  text.replace(at, enabled.size(), "\"accounting\": \"DISABLED\"");
  const std::filesystem::path file = dir / "printer-no-accounting.json";
  // The temporary stream is closed at the end of this statement, so the text is written out before
  // the path is returned.
  std::ofstream(file, std::ios::binary) << text;
  return file;
}

}  // namespace orv::testing
