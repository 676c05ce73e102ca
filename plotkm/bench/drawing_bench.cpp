// What real drawings cost, end to end from the GDI calls through PLOTKM.DLL
// to the spool (a counting print sink), and the adaptive encoder on rows
// that never repeat. One table: each row names the drawing, what it counts
// and the figure it should reach; the label carries the goal beside the
// measured rate, and peak_MB the resident peak of that drawing alone.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/include/host/engine.h"
#include "platform/include/host/spooler.h"
#include "platform/include/host/test_root.h"
#include "platform/include/wingdi.h"
#include "plotkm/rtl_encoders.h"
#include "settings/devmode.h"

namespace {

using orv::plotkm::AdaptiveEncoder;
using orv::plotkm::Bytes;

// The page in device pixels: Letter at 400 dpi.
constexpr int kPageWidth = 3400;
constexpr int kPageHeight = 4400;

struct Lcg {
  uint32_t s;
  uint32_t Next() { return s = s * 1664525u + 1013904223u; }
  int Below(int n) { return static_cast<int>((Next() >> 8) % static_cast<uint32_t>(n)); }
};

// The kernel's high-water mark of resident memory, reset before each drawing.
void ResetPeakResident() {
  std::ofstream("/proc/self/clear_refs") << "5";
}
double PeakResidentMb() {
  std::ifstream status("/proc/self/status");
  std::string key;
  while (status >> key) {
    if (key == "VmHWM:") {
      double kb = 0;
      status >> kb;
      return kb / 1024.0;
    }
    status.ignore(1 << 16, '\n');
  }
  return 0;
}

// A printer "Plotter" on PLOTKM.DLL in a fresh root, its output counted.
class PrinterDc {
 public:
  PrinterDc() {
    const char* bin = std::getenv("ORV_BUILD_BIN");
    const std::string dir =
        bin != nullptr ? bin : std::filesystem::read_symlink("/proc/self/exe").parent_path().string();
    platform::spooler::PrinterSpec entry;
    entry.name = u"Plotter";
    entry.driverName = u"Lumeno Print System T50";
    entry.portName = u"FILE:";
    platform::spooler::CreatePrinter(entry);
    OpenPrinterW(const_cast<LPWSTR>(u"Plotter"), &printer, nullptr);
    platform::engine::SetPrintSink([this](HANDLE, const void*, DWORD size, DWORD* written) -> BOOL {
      bytes += size;
      *written = size;
      return TRUE;
    });
    orv::settings::DevmodeWrapper devmode;
    dc = platform::engine::CreatePrinterDC(platform::base::FromUtf8(dir + "/PLOTKM.DLL"), u"Plotter",
                                           devmode.Devmode(), printer);
    if (dc != nullptr) {
      DOCINFOW doc{sizeof(DOCINFOW), u"bench", nullptr, nullptr, 0};
      StartDocW(dc, &doc);
    }
  }
  ~PrinterDc() {
    if (dc != nullptr) {
      EndDoc(dc);
      DeleteDC(dc);
    }
    platform::engine::SetPrintSink(platform::engine::PrintSink{});
    ClosePrinter(printer);
  }
  HDC dc = nullptr;
  size_t bytes = 0;

 private:
  platform::files::ScopedTestRoot root;
  HANDLE printer = nullptr;
};

// ---- Vector drawings ----------------------------------------------------------

constexpr int kShortSegments = 1000000;
constexpr int kSpanningSegments = 100000;
constexpr int kLineToSegments = 200000;

// Short segments (a few to 40 pixels) all over the page: hatching, text
// outlines, CAD detail. Two points each.
std::vector<POINT> ShortSegments(int count) {
  std::vector<POINT> pts(2 * static_cast<size_t>(count));
  Lcg r{7};
  for (int i = 0; i < count; ++i) {
    const int x = 50 + r.Below(kPageWidth - 100), y = 50 + r.Below(kPageHeight - 100);
    pts[2 * i] = POINT{x, y};
    pts[2 * i + 1] = POINT{x + r.Below(41) - 20, y + r.Below(41) - 20};
  }
  return pts;
}

// Segments across the whole sheet whose ends lie beyond its edges, so every
// one is clipped to the page.
std::vector<POINT> SpanningSegments(int count) {
  std::vector<POINT> pts(2 * static_cast<size_t>(count));
  Lcg r{11};
  for (int i = 0; i < count; ++i) {
    pts[2 * i] = POINT{-500 + r.Below(600), -500 + r.Below(kPageHeight + 1000)};
    pts[2 * i + 1] = POINT{kPageWidth - 100 + r.Below(600), -500 + r.Below(kPageHeight + 1000)};
    if (i % 2 == 1) std::swap(pts[2 * i].x, pts[2 * i + 1].y);  // some steep, some reversed
  }
  return pts;
}

int64_t DrawPolyPolyline(HDC dc, const std::vector<POINT>& pts) {
  // Batches of 1000 two-point lines, as a CAD program sends them.
  constexpr DWORD kBatch = 1000;
  std::vector<DWORD> counts(kBatch, 2);
  const size_t lines = pts.size() / 2;
  StartPage(dc);
  for (size_t i = 0; i < lines; i += kBatch) {
    const DWORD n = static_cast<DWORD>(std::min<size_t>(kBatch, lines - i));
    PolyPolyline(dc, &pts[2 * i], counts.data(), n);
  }
  EndPage(dc);
  return static_cast<int64_t>(lines);
}

const std::vector<POINT>& ShortInput() {
  static const std::vector<POINT> pts = ShortSegments(kShortSegments);
  return pts;
}
const std::vector<POINT>& SpanningInput() {
  static const std::vector<POINT> pts = SpanningSegments(kSpanningSegments);
  return pts;
}
const std::vector<POINT>& LineToInput() {
  static const std::vector<POINT> pts = ShortSegments(kLineToSegments);
  return pts;
}

int64_t ShortPolyPolyline(HDC dc) { return DrawPolyPolyline(dc, ShortInput()); }
int64_t SpanningPolyPolyline(HDC dc) { return DrawPolyPolyline(dc, SpanningInput()); }

int64_t MoveToLineTo(HDC dc) {
  const std::vector<POINT>& pts = LineToInput();
  StartPage(dc);
  for (size_t i = 0; i < pts.size(); i += 2) {
    MoveToEx(dc, pts[i].x, pts[i].y, nullptr);
    LineTo(dc, pts[i + 1].x, pts[i + 1].y);
  }
  EndPage(dc);
  return kLineToSegments;
}

// A page of small text: 120 lines of 90 characters.
int64_t TextPage(HDC dc) {
  HFONT font = CreateFontW(-40, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                           CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH, u"Arial");
  HGDIOBJ old = SelectObject(dc, font);
  std::u16string line;
  for (int i = 0; i < 90; ++i) line += static_cast<char16_t>(u'A' + (i * 7) % 58);
  StartPage(dc);
  for (int y = 0; y < 120; ++y) TextOutW(dc, 100, 100 + 35 * y, line.c_str(), static_cast<int>(line.size()));
  EndPage(dc);
  SelectObject(dc, old);
  DeleteObject(font);
  return 120 * 90;
}

// ---- Images -----------------------------------------------------------------

struct Dib {
  std::vector<uint8_t> info;  // BITMAPINFOHEADER and its colour table
  std::vector<uint8_t> bits;
  const BITMAPINFO* Info() const { return reinterpret_cast<const BITMAPINFO*>(info.data()); }
};

Dib MakeDib(int width, int height, int bpp, const std::function<void(int, uint8_t*)>& row) {
  Dib d;
  const int colors = bpp <= 8 ? 1 << bpp : 0;
  d.info.resize(sizeof(BITMAPINFOHEADER) + colors * sizeof(RGBQUAD));
  BITMAPINFOHEADER h{40, width, -height, 1, static_cast<WORD>(bpp), BI_RGB, 0, 0, 0, 0, 0};
  std::memcpy(d.info.data(), &h, sizeof h);
  for (int i = 0; i < colors; ++i) {
    const uint8_t v = static_cast<uint8_t>(i * 255 / (colors - 1));
    RGBQUAD q{v, v, v, 0};
    std::memcpy(d.info.data() + sizeof h + i * sizeof q, &q, sizeof q);
  }
  const size_t stride = ((static_cast<size_t>(width) * bpp + 31) / 32) * 4;
  d.bits.resize(stride * height);
  for (int y = 0; y < height; ++y) row(y, &d.bits[stride * y]);
  return d;
}

// A photo of gradients and sensor noise; no two rows alike.
void PhotoPixels(int y, int x0, int width, uint8_t* row) {
  Lcg r{static_cast<uint32_t>(y) * 2246822519u + static_cast<uint32_t>(x0)};
  for (int x = 0; x < width; ++x) {
    const int noise = static_cast<int>(r.Next() >> 29);
    const int gx = x0 + x;
    row[3 * x] = static_cast<uint8_t>((gx / 52 + noise) & 0xFF);
    row[3 * x + 1] = static_cast<uint8_t>((y / 74 + noise) & 0xFF);
    row[3 * x + 2] = static_cast<uint8_t>(((gx + y) / 126) & 0xFF);
  }
}

// A scanned drawing: paper with grid lines and speckled text.
void ScanPixels(int y, int rowBytes, uint8_t* row) {
  Lcg r{static_cast<uint32_t>(y) * 2654435761u};
  const bool gridRow = y % 400 < 3;
  for (int b = 0; b < rowBytes; ++b) {
    uint8_t v = gridRow ? 0x00 : (b % 50 == 0 ? 0x3F : 0xFF);
    if ((r.Next() >> 24) < 6 && (y / 20) % 3 == 0) v &= static_cast<uint8_t>(r.Next() >> 8);
    row[b] = v;
  }
}

int64_t DrawDib(HDC dc, const Dib& d, int width, int height) {
  StartPage(dc);
  StretchDIBits(dc, 0, 0, width, height, 0, 0, width, height, d.bits.data(), d.Info(), DIB_RGB_COLORS, SRCCOPY);
  EndPage(dc);
  return static_cast<int64_t>(d.bits.size());
}

// The sheet's full width: 3400 × 4400 pixels at each depth.
const Dib& PhotoInput() {
  static const Dib d =
      MakeDib(kPageWidth, kPageHeight, 24, [](int y, uint8_t* row) { PhotoPixels(y, 0, kPageWidth, row); });
  return d;
}
const Dib& GreyInput() {
  static const Dib d = MakeDib(kPageWidth, kPageHeight, 8, [](int y, uint8_t* row) {
    ScanPixels(y, kPageWidth, row);
    for (int x = 0; x < kPageWidth; ++x) row[x] = static_cast<uint8_t>(row[x] ^ ((x + y) & 7));
  });
  return d;
}
const Dib& BilevelInput() {
  static const Dib d =
      MakeDib(kPageWidth, kPageHeight, 1, [](int y, uint8_t* row) { ScanPixels(y, kPageWidth / 8, row); });
  return d;
}

int64_t PhotoImage(HDC dc) { return DrawDib(dc, PhotoInput(), kPageWidth, kPageHeight); }
int64_t GreyScan(HDC dc) { return DrawDib(dc, GreyInput(), kPageWidth, kPageHeight); }
int64_t BilevelScan(HDC dc) { return DrawDib(dc, BilevelInput(), kPageWidth, kPageHeight); }

// ---- The encoder alone ----------------------------------------------------------

struct CountingSink : AdaptiveEncoder::Sink {
  size_t bytes = 0;
  void Block(Bytes block) override { bytes += block.size() + 8; }
};

// Adaptive compression of a 10000-pixel photo strip, 4000 rows, every row new.
constexpr int kStripWidth = 10000, kStripRows = 4000;
const std::vector<std::vector<uint8_t>>& PhotoRowsInput() {
  static const std::vector<std::vector<uint8_t>> rows = [] {
    std::vector<std::vector<uint8_t>> out(kStripRows, std::vector<uint8_t>(3 * kStripWidth));
    for (int y = 0; y < kStripRows; ++y) PhotoPixels(y, 0, kStripWidth, out[y].data());
    return out;
  }();
  return rows;
}

int64_t PhotoRowsEncoder(HDC) {
  const auto& rows = PhotoRowsInput();
  CountingSink sink;
  AdaptiveEncoder encoder(rows[0].size(), sink);
  for (const auto& row : rows) encoder.AddRow(row);
  encoder.Finish();
  benchmark::DoNotOptimize(sink.bytes);
  return static_cast<int64_t>(kStripRows) * 3 * kStripWidth;
}

// ---- The table ------------------------------------------------------------------

enum class Counts { Segments, Characters, Bytes };

struct Drawing {
  const char* name;
  int64_t (*draw)(HDC);
  void (*prepare)();  // builds the input before the peak is reset
  Counts counts;
  bool needsDriver;
  const char* goal;
};

const Drawing kDrawings[] = {
    {"PolyPolylineShortSegments", ShortPolyPolyline, [] { ShortInput(); }, Counts::Segments, true,
     "goal >= 5M segments/s"},
    {"PageSpanningClippedSegments", SpanningPolyPolyline, [] { SpanningInput(); }, Counts::Segments, true,
     "goal >= 2M segments/s"},
    {"MoveToLineToPerSegment", MoveToLineTo, [] { LineToInput(); }, Counts::Segments, true,
     "segments/s, one call pair each"},
    {"TextPage", TextPage, [] {}, Counts::Characters, true, "characters/s"},
    {"PhotoImage24Bit", PhotoImage, [] { PhotoInput(); }, Counts::Bytes, true,
     "goal: extra_MB a band, not a copy of the bitmap"},
    {"GreyScan8Bit", GreyScan, [] { GreyInput(); }, Counts::Bytes, true,
     "goal: extra_MB a band, not a copy of the bitmap"},
    {"BilevelScan1Bit", BilevelScan, [] { BilevelInput(); }, Counts::Bytes, true,
     "goal: extra_MB a band, not a copy of the bitmap"},
    {"AdaptivePhotoRows", PhotoRowsEncoder, [] { PhotoRowsInput(); }, Counts::Bytes, false,
     "goal >= 500 MB/s"},
};

void RunDrawing(benchmark::State& state, const Drawing& drawing) {
  drawing.prepare();
  ResetPeakResident();
  const double before = PeakResidentMb();
  std::unique_ptr<PrinterDc> printer;
  if (drawing.needsDriver) {
    printer = std::make_unique<PrinterDc>();
    if (printer->dc == nullptr) {
      state.SkipWithError("PLOTKM.DLL not found: set ORV_BUILD_BIN");
      return;
    }
  }
  int64_t counted = 0;
  for (auto _ : state) counted += drawing.draw(printer ? printer->dc : nullptr);
  if (drawing.counts == Counts::Bytes) state.SetBytesProcessed(counted);
  else state.SetItemsProcessed(counted);
  // What the drawing held above what was resident before it: the driver's
  // and the engine's working memory.
  const double peak = PeakResidentMb();
  state.counters["peak_MB"] = peak;
  state.counters["extra_MB"] = peak - before;
  if (printer) state.counters["stream_MB"] = static_cast<double>(printer->bytes) / 1e6 / static_cast<double>(state.iterations());
  state.SetLabel(drawing.goal);
}

const bool kRegistered = [] {
  for (const Drawing& d : kDrawings) {
    benchmark::RegisterBenchmark((std::string("BM_Drawing/") + d.name).c_str(),
                                 [&d](benchmark::State& state) { RunDrawing(state, d); })
        ->Unit(benchmark::kMillisecond)
        ->MinTime(0.5);
  }
  return true;
}();

}  // namespace

BENCHMARK_MAIN();
