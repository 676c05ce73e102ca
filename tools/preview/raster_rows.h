// HP-RTL row decompression (ESC*b#M methods 0, 1, 2, 3 and the adaptive
// method 5), written from the raster compression rules of HP-RTL.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace orv::preview {

using Row = std::vector<uint8_t>;

// Decodes one row of method 0, 1, 2 or 3 into `row` (rowBytes long). The
// seed is the previous row: method 3 changes a copy of it; methods 0-2 fill
// what the data leaves out with zeros. Returns an empty text on success,
// else what was wrong with the data (the row is then as far as it got).
std::string DecodeRow(int method, const uint8_t* data, size_t size, const Row& seed, Row& row);

// Decodes one adaptive (method 5) block. `seed` is the last row sent and is
// updated; every finished row goes to `emit`.
std::string DecodeAdaptiveBlock(const uint8_t* data, size_t size, size_t rowBytes, Row& seed,
                                const std::function<void(const Row&)>& emit);

// The largest block the adaptive method allows in one ESC*b#W.
constexpr size_t kAdaptiveBlockLimit = 32767;

}  // namespace orv::preview
