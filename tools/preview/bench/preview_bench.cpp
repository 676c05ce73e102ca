// The preview of a large CAD-like job: one million line segments in
// encoded polylines on an ISO A0 sheet at 100 dpi.
#include <benchmark/benchmark.h>

#include <string>

#include "tools/preview/preview.h"

namespace {

// The sign goes into the lowest bit, then base-64 digits follow, lowest first; only the last is
// offset by 191, which ends the number. 100 becomes 200, sent as bytes 71 and 194; -9 becomes 19,
// sent as 210.
void AppendPe(std::string& out, int v) {
  unsigned e = v >= 0 ? 2u * v : 2u * static_cast<unsigned>(-v) + 1;
  while (e >= 64) {
    out += static_cast<char>(e % 64 + 63);
    e /= 64;
  }
  out += static_cast<char>(e + 191);
}

std::string MillionSegmentJob() {
  std::string job = "INPS47520,33640IP0,0,1016,1016SC0,400,0,400SP1PW0";
  for (int line = 0; line < 1000; ++line) {
    job += "PE<=";
    AppendPe(job, 100 + line * 18);
    AppendPe(job, 100);
    // X swings by 9 and back while Y advances 13, so a line ends at Y 13100, still on the sheet.
    for (int k = 0; k < 1000; ++k) {
      AppendPe(job, (k % 2) ? 9 : -9);
      AppendPe(job, 13);
    }
    job += ';';
  }
  return job + "PG;";
}

void BM_PreviewMillionSegments(benchmark::State& state) {
  const std::string job = MillionSegmentJob();
  orv::preview::Options options;
  options.antialias = state.range(0) != 0;
  for (auto _ : state) {
    orv::preview::Preview p = orv::preview::RenderJob(job, options);
    benchmark::DoNotOptimize(p.pages.size());
  }
}
BENCHMARK(BM_PreviewMillionSegments)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
