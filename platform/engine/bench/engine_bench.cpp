// DDI path enumeration of a drawing with a million line segments, and the
// engine's own cost per segment from Polyline to the driver's enumeration.
#include <benchmark/benchmark.h>
#include <dlfcn.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "platform/include/host/base.h"
#include "platform/include/host/engine.h"
#include "testing/ddi_recorder.h"

namespace {

constexpr int kSegments = 1000000;

// readlink does not terminate the buffer, so the string is built from the returned length. If it
// fails, the result is an empty string.
std::string BinDir() {
  char buf[4096];
  const ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  std::string exe(buf, n > 0 ? static_cast<size_t>(n) : 0);
  return exe.substr(0, exe.rfind('/'));
}

void BM_PathEnumeration(benchmark::State& state) {
  PATHOBJ* path = EngCreatePath();
  std::vector<POINTFIX> pts(kSegments);
  // Coordinates are in sixteenths of a pixel, 1000 points to a row: i = 1001 becomes (16, 16),
  // pixel (1, 1). Point 0 repeats the start position, so the first segment has no length.
  for (int i = 0; i < kSegments; ++i) pts[i] = POINTFIX{(i % 1000) * 16, (i / 1000) * 16};
  PATHOBJ_bMoveTo(path, POINTFIX{0, 0});
  PATHOBJ_bPolyLineTo(path, pts.data(), kSegments);
  for (auto _ : state) {
    PATHDATA pd;
    int64_t sum = 0;
    PATHOBJ_vEnumStart(path);
    BOOL more;
    // The batch that comes with the final FALSE still holds points, so it is summed before the
    // loop ends.
    do {
      more = PATHOBJ_bEnum(path, &pd);
      for (ULONG i = 0; i < pd.count; ++i) sum += pd.pptfx[i].x;
    } while (more);
    // Keeps the compiler from dropping the sum and the reads behind it.
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * kSegments);
  EngDeletePath(path);
}
BENCHMARK(BM_PathEnumeration)->Unit(benchmark::kMillisecond);

void BM_PolylineThroughEngine(benchmark::State& state) {
  const std::string driver = BinDir() + "/RECORDER.DLL";
  void* lib = dlopen(driver.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!lib) {
    state.SkipWithError("recording driver not found");
    return;
  }
  RecorderState* rec = reinterpret_cast<PFN_RecorderControl>(dlsym(lib, "RecorderControl"))();
  rec->quiet = true;
  // Reports every byte as written and discards it, so output costs stay out of the measurement.
  platform::engine::SetPrintSink([](HANDLE, const void*, DWORD size, DWORD* written) -> BOOL {
    *written = size;
    return TRUE;
  });
  HDC dc = platform::engine::CreatePrinterDC(platform::base::FromUtf8(driver), u"Bench", nullptr,
                                             reinterpret_cast<HANDLE>(1));
  std::vector<POINT> pts(kSegments + 1);
  // One point more than segments. The x wraps after 1999, so i = 2000 gives (0, 1) and a long
  // segment back across the page.
  for (int i = 0; i <= kSegments; ++i) pts[i] = POINT{i % 2000, (i / 2000) % 3000};
  for (auto _ : state) Polyline(dc, pts.data(), kSegments + 1);
  state.SetItemsProcessed(state.iterations() * kSegments);
  // The DC goes first, while the discarding sink is still set and the driver library still held
  // open here.
  DeleteDC(dc);
  platform::engine::SetPrintSink(platform::engine::PrintSink{});
  dlclose(lib);
}
BENCHMARK(BM_PolylineThroughEngine)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
