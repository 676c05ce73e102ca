// Runs a fuzz target without libFuzzer (g++ builds): over every file named on
// the command line, then over inputs from a fixed pseudo-random generator.
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    std::ifstream in(argv[i], std::ios::binary);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    LLVMFuzzerTestOneInput(bytes.data(), bytes.size());
  }
  uint32_t state = 12345;
  auto next = [&] {
    state = state * 1664525u + 1013904223u;
    return state >> 24;
  };
  for (int run = 0; run < 300; ++run) {
    std::vector<uint8_t> input(next() * 64 + next() % 64 + 2);
    uint8_t run_byte = 0;
    for (auto& b : input) {
      // Long runs and repeated rows are what the encoders special-case.
      if (next() % 4 == 0) run_byte = static_cast<uint8_t>(next());
      b = next() % 3 == 0 ? static_cast<uint8_t>(next()) : run_byte;
    }
    input[0] = 0;
    input[1] = static_cast<uint8_t>(next() % 80);
    LLVMFuzzerTestOneInput(input.data(), input.size());
  }
  std::puts("replayed");
  return 0;
}
