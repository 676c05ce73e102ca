// Writes numbered values into one key of a root, one transaction each, and
// prints each number once its write has returned. Used by the registry tests
// to kill a writer mid-write and to run two writers at once.
//
//   registry_test_writer ROOT KEY PREFIX COUNT
// Value PREFIX<i> is REG_BINARY: 4096 bytes, every byte (i * 7 + j) & 0xFF.

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/include/host/files.h"
#include "platform/include/host/registry.h"

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: registry_test_writer ROOT KEY PREFIX COUNT\n");
    return 2;
  }
  platform::files::SetRoot(argv[1]);
  platform::registry::Key key;
  if (LONG rc = key.Create(HKEY_CURRENT_USER, platform::base::FromUtf8(argv[2])); rc != ERROR_SUCCESS) {
    auto problem = platform::registry::StoreProblem();
    std::fprintf(stderr, "create failed: %ld %s\n", static_cast<long>(rc), problem ? problem->c_str() : "");
    return 1;
  }
  const int count = std::atoi(argv[4]);
  std::vector<BYTE> data(4096);
  for (int i = 0; i < count; ++i) {
    for (size_t j = 0; j < data.size(); ++j) data[j] = static_cast<BYTE>((i * 7 + j) & 0xFF);
    std::u16string name = platform::base::FromUtf8(argv[3] + std::to_string(i));
    if (LONG rc = platform::registry::WriteValue(key.get(), name, REG_BINARY, data.data(), data.size());
        rc != ERROR_SUCCESS) {
      std::fprintf(stderr, "write %d failed: %ld\n", i, static_cast<long>(rc));
      return 1;
    }
    std::printf("%d\n", i);
    std::fflush(stdout);
  }
  return 0;
}
