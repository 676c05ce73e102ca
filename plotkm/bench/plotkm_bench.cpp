// Benchmarks of the job stream's hot paths: PE number encoding and adaptive
// (method 5) compression of large drawings and photos.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "plotkm/hpgl_format.h"
#include "plotkm/rtl_encoders.h"

namespace {

using orv::plotkm::AdaptiveEncoder;
using orv::plotkm::Bytes;

// Feeds synthetic, repeatable input to the encoders and measures how fast they take it. Fixed
// seeds for a multiply-and-add generator give the same input on each run, so times and sizes can
// be compared between builds. The two image benchmarks fill a small set of row buffers, push 18724
// rows from them through an AdaptiveEncoder into a CountingSink, and read the sink's total after
// Finish. Their rate is based on the uncompressed size, with the compressed size as a separate
// counter.
void BM_PeEncoding(benchmark::State& state) {
  std::vector<int32_t> values(1 << 16);
  uint32_t s = 1;
  for (auto& v : values) {
    s = s * 1664525u + 1013904223u;
    // The top 12 bits give 0 to 4095, so the values run from -2048 to 2047.
    v = static_cast<int32_t>(s >> 20) - 2048;  // relative moves of a CAD drawing
  }
  uint8_t out[8 * (1 << 16)];
  for (auto _ : state) {
    size_t n = 0;
    for (int32_t v : values) n += orv::plotkm::EncodePeNumber(v, out + n);
    benchmark::DoNotOptimize(n);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(values.size()));
}
BENCHMARK(BM_PeEncoding);

struct CountingSink : AdaptiveEncoder::Sink {
  size_t bytes = 0;
  // The 8 is a flat charge per block, exact for a four-digit count: a 1656-byte block counts as
  // 1664.
  void Block(Bytes block) override { bytes += block.size() + 8; }  // with "ESC*b<n>W"
};

// A0 at 400 dpi: 13244 × 18724 pixels.
constexpr int kA0Width = 13244;
constexpr int kA0Height = 18724;

// A scanned drawing: white paper, grid lines, text-like speckle.
void ScannedRow(int y, std::vector<uint8_t>& row) {
  // Row buffers are reused and the speckle is ORed in, so old content must go first.
  std::fill(row.begin(), row.end(), 0);
  const bool gridRow = y % 400 < 3;
  uint32_t s = static_cast<uint32_t>(y) * 2654435761u;
  for (size_t b = 0; b < row.size(); ++b) {
    if (gridRow) row[b] = 0xFF;
    else if (b % 50 == 0) row[b] = 0xC0;
    // The generator steps for each byte, drawn on or not, so a row's speckle depends on y alone.
    s = s * 1664525u + 1013904223u;
    if ((s >> 24) < 6 && (y / 20) % 3 == 0) row[b] |= static_cast<uint8_t>(s >> 8);
  }
}

void BM_AdaptiveScannedDrawingA0(benchmark::State& state) {
  const size_t rowBytes = (kA0Width + 7) / 8;
  std::vector<std::vector<uint8_t>> rows(64, std::vector<uint8_t>(rowBytes));
  size_t compressed = 0;
  for (auto _ : state) {
    CountingSink sink;
    AdaptiveEncoder encoder(rowBytes, sink);
    for (int y = 0; y < kA0Height; ++y) {
      auto& row = rows[y % 64];
      // Only 202 of the 18724 rows are generated inside the timed loop, which leaves the time
      // mostly to the encoder.
      if (y < 64 || y % 400 < 3) ScannedRow(y, row);
      encoder.AddRow(row);
    }
    encoder.Finish();
    compressed = sink.bytes;
  }
  const double input = static_cast<double>(rowBytes) * kA0Height;
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * input));
  state.counters["input_bytes"] = input;
  state.counters["compressed_bytes"] = static_cast<double>(compressed);
}
BENCHMARK(BM_AdaptiveScannedDrawingA0)->Unit(benchmark::kMillisecond);

// A photo: smooth gradients with sensor noise, 24 bits. Adaptive compression
// takes images up to 10000 pixels wide, so the A0 photo goes as its two
// strips side by side (10000 and 3244 pixels).
void PhotoRow(int y, int x0, int width, std::vector<uint8_t>& row) {
  uint32_t s = static_cast<uint32_t>(y) * 2246822519u + static_cast<uint32_t>(x0);
  for (int x = 0; x < width; ++x) {
    s = s * 1664525u + 1013904223u;
    const int noise = static_cast<int>(s >> 29);
    // The gradient follows the position in the whole photo, so it runs on across the strip border:
    // columns 9999 and 10000 both give 192.
    const int gx = x0 + x;
    row[3 * x] = static_cast<uint8_t>((gx / 52 + noise) & 0xFF);
    row[3 * x + 1] = static_cast<uint8_t>((y / 74 + noise) & 0xFF);
    row[3 * x + 2] = static_cast<uint8_t>(((gx + y) / 126) & 0xFF);
  }
}

void BM_AdaptivePhotoA0(benchmark::State& state) {
  const int widths[2] = {10000, kA0Width - 10000};
  std::vector<std::vector<uint8_t>> rows[2];
  for (int k = 0; k < 2; ++k) {
    rows[k].assign(16, std::vector<uint8_t>(static_cast<size_t>(widths[k]) * 3));
    for (int i = 0; i < 16; ++i) PhotoRow(i, k == 0 ? 0 : 10000, widths[k], rows[k][i]);
  }
  size_t compressed = 0;
  for (auto _ : state) {
    compressed = 0;
    for (int k = 0; k < 2; ++k) {
      CountingSink sink;
      AdaptiveEncoder encoder(rows[k][0].size(), sink);
      // Each row goes out three times running and the set repeats after 48 rows, so the encoder
      // meets identical neighbours as well as changed ones.
      for (int y = 0; y < kA0Height; ++y) encoder.AddRow(rows[k][(y / 3) % 16]);
      encoder.Finish();
      compressed += sink.bytes;
    }
  }
  const double input = 3.0 * kA0Width * kA0Height;
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * input));
  state.counters["input_bytes"] = input;
  state.counters["compressed_bytes"] = static_cast<double>(compressed);
}
BENCHMARK(BM_AdaptivePhotoA0)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
