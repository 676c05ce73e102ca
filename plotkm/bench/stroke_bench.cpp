// DrvStrokePath of a one-million-segment drawing through the engine into the
// job stream. The print sink only counts, so the figure is the driver's and
// the engine's work; the stream holds at most its 4000-byte buffer.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/include/host/engine.h"
#include "platform/include/wingdi.h"
#include "platform/include/host/test_root.h"
#include "platform/include/host/spooler.h"
#include "settings/devmode.h"

namespace {

// Times StartPage, Polyline and EndPage with PLOTKM.DLL loaded as the driver of a printer made for
// the run. The setup creates and opens the printer, installs the counting sink and only then
// creates the device context. One document spans all iterations, and each iteration adds a page
// with the same points. The byte counter is therefore a total over the whole document, not a
// figure per page.
void BM_StrokeMillionSegments(benchmark::State& state) {
  // PLOTKM.DLL is built next to the benchmark.
  const char* bin = std::getenv("ORV_BUILD_BIN");
  // ORV_BUILD_BIN wins; without it the directory of the running executable is used, found through
  // /proc.
  std::string dir = bin != nullptr ? bin : std::filesystem::read_symlink("/proc/self/exe").parent_path().string();
  platform::files::ScopedTestRoot root;
  platform::spooler::PrinterSpec entry;
  entry.name = u"Plotter";
  entry.driverName = u"Lumeno Print System T50";
  entry.portName = u"FILE:";
  platform::spooler::CreatePrinter(entry);
  HANDLE printer = nullptr;
  OpenPrinterW(const_cast<LPWSTR>(u"Plotter"), &printer, nullptr);
  size_t bytes = 0, largestWrite = 0;
  platform::engine::SetPrintSink([&](HANDLE, const void*, DWORD size, DWORD* written) -> BOOL {
    bytes += size;
    largestWrite = std::max<size_t>(largestWrite, size);
    *written = size;
    // Success together with the full size in written tells the caller that nothing was left over.
    return TRUE;
  });
  orv::settings::DevmodeWrapper devmode;
  HDC dc = platform::engine::CreatePrinterDC(platform::base::FromUtf8(dir + "/PLOTKM.DLL"), u"Plotter",
                                             devmode.Devmode(), printer);
  if (dc == nullptr) {
    state.SkipWithError("PLOTKM.DLL not found: set ORV_BUILD_BIN");
    return;
  }
  constexpr int kSegments = 1000000;
  // A polyline of n segments needs n + 1 points.
  std::vector<POINT> points(kSegments + 1);
  uint32_t s = 1;
  for (auto& p : points) {
    s = s * 1664525u + 1013904223u;
    p.x = static_cast<LONG>((s >> 8) % 3400);
    p.y = static_cast<LONG>((s >> 20) % 4400);
  }
  DOCINFOW doc{sizeof(DOCINFOW), u"bench", nullptr, nullptr, 0};
  StartDocW(dc, &doc);
  for (auto _ : state) {
    StartPage(dc);
    Polyline(dc, points.data(), static_cast<int>(points.size()));
    EndPage(dc);
  }
  EndDoc(dc);
  DeleteDC(dc);
  // The sink is removed only after EndDoc, so that what the end of the document writes is still
  // counted.
  platform::engine::SetPrintSink(platform::engine::PrintSink{});
  ClosePrinter(printer);
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kSegments);
  state.counters["stream_bytes"] = static_cast<double>(bytes);
  state.counters["largest_write"] = static_cast<double>(largestWrite);
}
BENCHMARK(BM_StrokeMillionSegments)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
