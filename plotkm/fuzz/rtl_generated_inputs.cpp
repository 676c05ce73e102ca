// Inputs for the replay of the encoder fuzz target when libFuzzer is not
// there to make them: rows from a fixed pseudo-random generator, with the
// long runs and repeated rows the encoders special-case.
#include <cstddef>
#include <cstdint>
#include <vector>

extern "C" size_t OrvFuzzExtraInputs(int (*run)(const uint8_t* data, size_t size)) {
  uint32_t state = 12345;
  auto next = [&] {
    state = state * 1664525u + 1013904223u;
    return state >> 24;
  };
  size_t count = 0;
  for (int i = 0; i < 300; ++i) {
    std::vector<uint8_t> input(next() * 64 + next() % 64 + 2);
    uint8_t runByte = 0;
    for (auto& b : input) {
      if (next() % 4 == 0) runByte = static_cast<uint8_t>(next());
      b = next() % 3 == 0 ? static_cast<uint8_t>(next()) : runByte;
    }
    // The first two bytes give the row width.
    input[0] = 0;
    input[1] = static_cast<uint8_t>(next() % 80);
    run(input.data(), input.size());
    ++count;
  }
  return count;
}
