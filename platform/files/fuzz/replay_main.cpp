// Runs the profile fuzz target over the checked-in inputs, so every build
// replays the cases that once mattered.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

// Declared by hand and resolved at link time against the fuzz target, which stops the process with
// a trap when a check fails.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

int main(int argc, char** argv) {
  std::filesystem::path corpus;
  // A folder given as argument wins over the one derived from ORV_SOURCE_DIR.
  if (argc > 1) {
    corpus = argv[1];
  } else if (const char* source = std::getenv("ORV_SOURCE_DIR")) {
    corpus = std::filesystem::path(source) / "platform/files/testdata/profile_corpus";
  } else {
    std::fprintf(stderr, "usage: profile_fuzz_replay CORPUS_DIR\n");
    return 2;
  }
  int count = 0;
  for (const auto& entry : std::filesystem::directory_iterator(corpus)) {
    std::ifstream in(entry.path(), std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    ++count;
  }
  std::printf("replayed %d inputs\n", count);
  // An empty folder counts as failure, so a wrong path cannot pass as a successful replay.
  return count > 0 ? 0 : 1;
}
