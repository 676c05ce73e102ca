// Pictures compared pixel by pixel in the fidelity tests, with a tolerance
// of one pixel in place and a little in colour.
#pragma once

#include <cstdint>
#include <filesystem>
#include <vector>

namespace orv::preview::testing {

// A picture as 0xRRGGBB values, row by row.
struct Picture {
  int width = 0, height = 0;
  std::vector<uint32_t> pixels;
  uint32_t At(int x, int y) const { return pixels[static_cast<size_t>(y) * width + x]; }
};

void WritePng(const Picture& p, const std::filesystem::path& file);

// Each primary within 64 of the other's.
bool Close(uint32_t a, uint32_t b);

// The share of pixels where each picture has a close colour within one
// pixel of it in the other; the difference marks the others in red. With
// inkOnly, only pixels that are not white in one of the two count.
double Agreement(const Picture& a, const Picture& b, Picture& difference, bool inkOnly = false);

}  // namespace orv::preview::testing
