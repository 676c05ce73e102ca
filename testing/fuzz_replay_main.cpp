// Runs a fuzz target without libFuzzer, so every build replays the inputs
// that once mattered: each argument is a file or a folder of files (read
// recursively). A target may add inputs of its own by defining
// OrvFuzzExtraInputs (in a source given to orv_fuzz_target as
// REPLAY_SOURCES); it is called with the target's entry point.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);
// Returns how many inputs it ran.
extern "C" __attribute__((weak)) size_t OrvFuzzExtraInputs(int (*run)(const uint8_t* data, size_t size));

int main(int argc, char** argv) {
  namespace fs = std::filesystem;
  size_t count = 0;
  for (int i = 1; i < argc; ++i) {
    std::vector<fs::path> inputs;
    if (fs::is_directory(argv[i])) {
      for (const auto& entry : fs::recursive_directory_iterator(argv[i])) {
        if (entry.is_regular_file()) inputs.push_back(entry.path());
      }
    } else if (fs::is_regular_file(argv[i])) {
      inputs.emplace_back(argv[i]);
    } else {
      std::fprintf(stderr, "no such input: %s\n", argv[i]);
      return 2;
    }
    for (const fs::path& input : inputs) {
      std::ifstream in(input, std::ios::binary);
      std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      LLVMFuzzerTestOneInput(bytes.data(), bytes.size());
      ++count;
    }
  }
  if (OrvFuzzExtraInputs != nullptr) count += OrvFuzzExtraInputs(LLVMFuzzerTestOneInput);
  std::printf("replayed %zu inputs\n", count);
  // No inputs at all means the corpus was not found: fail rather than pass.
  return count > 0 ? 0 : 1;
}
