// PLOTKM.DLL loaded by the engine for a spooler printer, driven with the GDI
// calls an application makes; the job stream is what the engine's print
// sink receives.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "platform/include/host/engine.h"
#include "platform/include/wingdi.h"
#include "platform/include/host/test_root.h"
#include "platform/include/host/spooler.h"
#include "plotkm/hpgl_format.h"
#include "testing/stream_matchers.h"
#include "settings/devmode.h"
#include "testing/job_stream.h"
#include "testing/paths.h"
#include "testing/printers.h"

namespace orv::plotkm {
namespace {

using orv::testing::DefaultJobHeader;
using orv::testing::DefaultLetterSetUp;
using orv::testing::DefaultPageHeader;
using orv::testing::kUelLine;



class Printing : public ::testing::Test {
 protected:
  void SetUp() override {
    // The fixture's own devmode is a block of the engine's allocator too.
    blocksBefore = platform::engine::OutstandingAllocations();
    driverPath = platform::base::FromUtf8(orv::testing::BuiltFile("PLOTKM.DLL").string());
    ASSERT_TRUE(orv::testing::InstallTestPrinter(u"Plotter", u"Lumeno Print System T50", u"FILE:", &printer));
    platform::engine::SetPrintSink([this](HANDLE, const void* data, DWORD size, DWORD* written) -> BOOL {
      writes.emplace_back(static_cast<const char*>(data), size);
      *written = size;
      return TRUE;
    });
  }
  void TearDown() override {
    if (dc != nullptr) DeleteDC(dc);
    // Everything the driver took from the engine's allocator went back.
    EXPECT_EQ(platform::engine::OutstandingAllocations(), blocksBefore);
    platform::engine::SetPrintSink(platform::engine::PrintSink{});
    if (printer != nullptr) ClosePrinter(printer);
  }
  HDC Open() {
    dc = platform::engine::CreatePrinterDC(driverPath, u"Plotter", wrapper.Devmode(), printer);
    return dc;
  }
  void Start(const char16_t* name = u"Drawing 1") {
    ASSERT_NE(Open(), nullptr);
    DOCINFOW doc{sizeof(DOCINFOW), name, nullptr, nullptr, 0};
    ASSERT_GT(StartDocW(dc, &doc), 0);
    ASSERT_GT(StartPage(dc), 0);
  }
  std::string Finish() {
    EXPECT_GT(EndPage(dc), 0);
    EXPECT_GT(EndDoc(dc), 0);
    std::string all;
    for (const auto& w : writes) all += w;
    return all;
  }
  // What a page drew between its set-up and its end.
  static std::string Drawing(const std::string& all) {
    size_t from = all.find("PW0.0,0PUPA0,0");
    if (from == std::string::npos) return {};
    from += 14;
    return all.substr(from, all.rfind("PG;") - from);
  }

  // A page filled red (PatBlt) under a clip of the two rectangles joined;
  // *drawing is what the page drew.
  void RedFillUnderClip(RECT a, RECT b, std::string* drawing) {
    Start();
    ASSERT_FALSE(HasFatalFailure());
    HRGN clip = CreateRectRgn(a.left, a.top, a.right, a.bottom);
    HRGN second = CreateRectRgn(b.left, b.top, b.right, b.bottom);
    CombineRgn(clip, clip, second, RGN_OR);
    SelectClipRgn(dc, clip);
    HBRUSH red = CreateSolidBrush(RGB(255, 0, 0));
    SelectObject(dc, red);
    const bool filled = PatBlt(dc, 0, 0, 200, 200, PATCOPY) != FALSE;
    if (filled) *drawing = Drawing(Finish());
    DeleteObject(clip);
    DeleteObject(second);
    DeleteObject(red);
    ASSERT_TRUE(filled);
  }

  platform::files::ScopedTestRoot root;
  std::u16string driverPath;
  HANDLE printer = nullptr;
  HDC dc = nullptr;
  std::vector<std::string> writes;
  settings::DevmodeWrapper wrapper;
  size_t blocksBefore = 0;
};

TEST_F(Printing, EmptyPageJobIsTheTicketAroundOnePageSetUp) {
  Start();
  EXPECT_EQ(GetDeviceCaps(dc, HORZRES), 3400);
  EXPECT_EQ(GetDeviceCaps(dc, VERTRES), 4400);
  EXPECT_EQ(GetDeviceCaps(dc, LOGPIXELSX), 400);
  std::string all = Finish();
  ASSERT_EQ(writes.size(), 1u);
  const std::string expected =
      DefaultJobHeader("Drawing 1") + DefaultPageHeader() + DefaultLetterSetUp() + "PG;" +
      kUelLine + "@PJL EOJ" + kUelLine;
  EXPECT_STREAM_EQ(all, expected);
}

TEST_F(Printing, LandscapeExchangesTheDeviceAndTurnsThePlot) {
  wrapper.Devmode()->dmOrientation = DMORIENT_LANDSCAPE;
  wrapper.Devmode()->dmScale = 50;  // the paper lookup sets it back to 100
  Start();
  EXPECT_EQ(GetDeviceCaps(dc, HORZRES), 4400);
  EXPECT_EQ(GetDeviceCaps(dc, VERTRES), 3400);
  std::string all = Finish();
  EXPECT_NE(all.find("NP256PS8636,11176RO90SC;"), std::string::npos);
  EXPECT_NE(all.find("IW0,0,3400,4400LA"), std::string::npos);
}

TEST_F(Printing, LinesAndShapesBecomeHpglVectors) {
  Start();
  HPEN pen = CreatePen(PS_SOLID, 0, RGB(0, 0, 0));
  SelectObject(dc, pen);
  POINT line[3] = {{10, 20}, {30, 20}, {30, 50}};
  ASSERT_TRUE(Polyline(dc, line, 3));
  HBRUSH red = CreateSolidBrush(RGB(255, 0, 0));
  SelectObject(dc, red);
  SelectObject(dc, GetStockObject(NULL_PEN));
  ASSERT_TRUE(Rectangle(dc, 100, 100, 200, 150));
  std::string drawing = Drawing(Finish());
  // The polyline in one PE command: (20,10) absolute, then (0,+20), (+30,0).
  EXPECT_NE(drawing.find("PE<=\xe7\xd3:\xc3\xbf\xe7\xfb\xbf"), std::string::npos) << orv::testing::Escaped(drawing);
  EXPECT_NE(drawing.find("PC1,255,0,0PC0,255,0,0"), std::string::npos) << orv::testing::Escaped(drawing);
  EXPECT_NE(drawing.find("PM2SP1FP"), std::string::npos) << orv::testing::Escaped(drawing);
  DeleteObject(pen);
  DeleteObject(red);
}

TEST_F(Printing, TextPrintsAsFilledPolygonsWithoutLabels) {
  Start();
  HFONT big = CreateFontW(-120, 0, 0, 0, FW_NORMAL, 0, 0, 0, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS,
                          DEFAULT_QUALITY, DEFAULT_PITCH, u"DejaVu Sans");
  HFONT small = CreateFontW(-40, 0, 0, 0, FW_BOLD, 0, 0, 0, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS,
                            DEFAULT_QUALITY, DEFAULT_PITCH, u"DejaVu Serif");
  SelectObject(dc, big);
  ASSERT_TRUE(TextOutW(dc, 100, 200, u"O", 1));
  SelectObject(dc, small);
  ASSERT_TRUE(TextOutW(dc, 300, 200, u"Ti", 2));
  std::string drawing = Drawing(Finish());
  EXPECT_EQ(drawing.find("LB"), std::string::npos);
  // The O: an outer contour (PM ... PM1) and its inner one closing the
  // polygon (... PM2, fill). Before it the engine may paint the opaque
  // background as a rectangle of its own.
  size_t part = drawing.find("PM1");
  ASSERT_NE(part, std::string::npos) << orv::testing::Escaped(drawing.substr(0, 600));
  size_t end = drawing.find("PM2", part);
  ASSERT_NE(end, std::string::npos);
  EXPECT_EQ(drawing.find("PM", part + 3), end);  // no other polygon in between
  EXPECT_EQ(drawing.compare(end, 3, "PM2"), 0);
  EXPECT_NE(drawing.find("FP", end), std::string::npos);
  DeleteObject(big);
  DeleteObject(small);
}


size_t EncodePe(int32_t v, uint8_t* out) { return EncodePeNumber(v, out); }

size_t Count(const std::string& s, const std::string& what) {
  size_t n = 0;
  for (size_t at = s.find(what); at != std::string::npos; at = s.find(what, at + 1)) ++n;
  return n;
}

TEST_F(Printing, HatchIsDefinedOncePerPageAndSelectedOnce) {
  Start();
  HBRUSH cross = CreateHatchBrush(HS_CROSS, RGB(0, 0, 255));
  SelectObject(dc, cross);
  SelectObject(dc, GetStockObject(NULL_PEN));
  SetBkMode(dc, TRANSPARENT);
  ASSERT_TRUE(Rectangle(dc, 10, 10, 100, 100));
  ASSERT_TRUE(Rectangle(dc, 200, 10, 300, 100));
  std::string drawing = Drawing(Finish());
  EXPECT_EQ(Count(drawing, "RF6,16,16,"), 1u) << orv::testing::Escaped(drawing.substr(0, 300));
  EXPECT_EQ(Count(drawing, "FT11,6"), 1u);
  EXPECT_NE(drawing.find("PC1,0,0,255PC0,255,255,255RF6"), std::string::npos);
  DeleteObject(cross);
}

TEST_F(Printing, PatternBrushesPrintInTheirOwnColours) {
  Start();
  // A 2 × 2 24-bit DIB, bottom-up, blue-green-red bytes: red and green over
  // blue and white.
  struct {
    BITMAPINFOHEADER header;
    BYTE bits[16];
  } dib{};
  dib.header = BITMAPINFOHEADER{40, 2, 2, 1, 24, BI_RGB, 16, 0, 0, 0, 0};
  const BYTE rows[16] = {255, 0, 0, 255, 255, 255, 0, 0,   // bottom row: blue, white
                         0, 0, 255, 0, 255, 0, 0, 0};      // top row: red, green
  std::memcpy(dib.bits, rows, sizeof rows);
  HBRUSH pattern = CreateDIBPatternBrushPt(&dib, DIB_RGB_COLORS);
  ASSERT_NE(pattern, nullptr);
  SelectObject(dc, pattern);
  SelectObject(dc, GetStockObject(NULL_PEN));
  ASSERT_TRUE(Rectangle(dc, 10, 10, 100, 100));
  std::string drawing = Drawing(Finish());
  // Pens 3-66 carry the colours as red, green, blue, whichever way the
  // bitmap keeps its bytes.
  for (const char* pen : {"PC3,255,0,0", "PC4,0,255,0", "PC5,0,0,255", "PC6,255,255,255"})
    EXPECT_NE(drawing.find(pen), std::string::npos) << pen << "\n" << orv::testing::Escaped(drawing.substr(0, 300));
  EXPECT_NE(drawing.find("RF8,2,2,"), std::string::npos);
  EXPECT_NE(drawing.find("FT11,8"), std::string::npos);
  DeleteObject(pattern);
}

TEST_F(Printing, XorMixTurnsOnTransparencyAndMergeControl) {
  Start();
  SetROP2(dc, R2_XORPEN);
  MoveToEx(dc, 0, 0, nullptr);
  ASSERT_TRUE(LineTo(dc, 100, 100));
  std::string drawing = Drawing(Finish());
  EXPECT_EQ(drawing.find("TR1MC1"), 0u) << orv::testing::Escaped(drawing);
}

TEST_F(Printing, ClippedLineIsDrawnFromTheClipRuns) {
  Start();
  IntersectClipRect(dc, 20, 0, 60, 100);
  MoveToEx(dc, 0, 10, nullptr);
  ASSERT_TRUE(LineTo(dc, 100, 10));
  std::string drawing = Drawing(Finish());
  EXPECT_EQ(drawing.find("IW"), std::string::npos);  // clip runs need no input window
  // (y 10, x 20) absolute, then about 40 pixels along x.
  EXPECT_NE(drawing.find("PE<=\xd3\xe7:\xc3\xbf"), std::string::npos) << orv::testing::Escaped(drawing);
}

// The HP-GL/2 commands of a page's drawing, as an interpreter splits them.
std::vector<std::string> Commands(const std::string& drawing) {
  // The splitter starts in PJL; the drawing is HP-GL/2 from its first byte.
  std::vector<std::string> commands = orv::testing::SplitStream("\x1b%0B" + drawing);
  commands.erase(commands.begin());
  return commands;
}

// The input window in force after the last command: "IW" alone or the page
// window mean none.
std::string WindowAtEnd(const std::string& drawing) {
  std::string window = "IW";
  for (const std::string& c : Commands(drawing))
    if (c.compare(0, 2, "IW") == 0) window = c == "IW0,0,4400,3400" ? "IW" : c;
  return window;
}

TEST_F(Printing, RefusedCurvesUnderAClipLeaveNoInputWindowBehind) {
  Start();
  IntersectClipRect(dc, 20, 0, 60, 100);
  HBRUSH red = CreateSolidBrush(RGB(255, 0, 0));
  SelectObject(dc, red);
  // Curves are refused by the driver and come back flattened.
  POINT curve[4] = {{0, 10}, {30, 90}, {60, 10}, {90, 90}};
  MoveToEx(dc, 0, 10, nullptr);
  ASSERT_TRUE(PolyBezierTo(dc, curve + 1, 3));
  ASSERT_TRUE(Ellipse(dc, 0, 0, 80, 80));
  EXPECT_EQ(WindowAtEnd(Drawing(Finish())), "IW");
  DeleteObject(red);
}

TEST_F(Printing, WideLineUnderARectangleClipIsCutByTheInputWindow) {
  Start();
  HPEN wide = CreatePen(PS_SOLID, 80, RGB(0, 0, 0));
  SelectObject(dc, wide);
  IntersectClipRect(dc, 400, 0, 800, 1000);
  MoveToEx(dc, 0, 100, nullptr);
  ASSERT_TRUE(LineTo(dc, 1200, 100));
  const std::string drawing = Drawing(Finish());
  std::vector<std::string> commands = Commands(drawing);
  // The window (y first) around the whole line, then the window reset.
  // The engine's clip bounds are the clip within the drawing's bounds: the x
  // range is the clip's.
  auto window = std::find_if(commands.begin(), commands.end(), [](const std::string& c) {
    return c.compare(0, 2, "IW") == 0 && c.find(",400,") != std::string::npos && c.substr(c.size() - 4) == ",800";
  });
  ASSERT_NE(window, commands.end()) << orv::testing::Escaped(drawing);
  auto line = std::find_if(window, commands.end(), [](const std::string& c) { return c.compare(0, 2, "PE") == 0; });
  ASSERT_NE(line, commands.end());
  // (y 100, x 0) absolute, then +1200 along x: the line is not cut into runs.
  uint8_t move[16];
  size_t n = EncodePe(100, move);
  n += EncodePe(0, move + n);
  EXPECT_EQ(line->substr(0, 4 + n), "PE<=" + std::string(reinterpret_cast<char*>(move), n));
  EXPECT_EQ(std::find(line, commands.end(), "IW") - line, 1);
  DeleteObject(wide);
}

TEST_F(Printing, StyledCosmeticPensWriteTheirLineTypes) {
  Start();
  const std::pair<int, const char*> styles[] = {{PS_DASH, "LT2"}, {PS_DOT, "LT1"}, {PS_DASHDOT, "LT4"},
                                                {PS_DASHDOTDOT, "LT7"}, {PS_SOLID, "LT"}};
  int y = 10;
  for (const auto& [style, lt] : styles) {
    HPEN pen = CreatePen(style, 0, RGB(0, 0, 0));
    HGDIOBJ old = SelectObject(dc, pen);
    MoveToEx(dc, 10, y, nullptr);
    ASSERT_TRUE(LineTo(dc, 200, y));
    SelectObject(dc, old);
    DeleteObject(pen);
    y += 20;
  }
  const std::string drawing = Drawing(Finish());
  std::vector<std::string> commands = Commands(drawing);
  std::vector<std::string> types;
  for (const std::string& c : commands)
    if (c.compare(0, 2, "LT") == 0) types.push_back(c);
  EXPECT_EQ(types, (std::vector<std::string>{"LT2", "LT1", "LT4", "LT7", "LT"})) << orv::testing::Escaped(drawing);
}

TEST_F(Printing, SolidFillUnderClipRectanglesOfOneBandIsOnePolygonEach) {
  // Two rectangles of one band a pixel apart: joined into one outline they
  // would cross themselves.
  std::string drawing;
  ASSERT_NO_FATAL_FAILURE(RedFillUnderClip(RECT{0, 0, 50, 50}, RECT{51, 0, 100, 50}, &drawing));
  EXPECT_EQ(Count(drawing, "PM2"), 2u) << orv::testing::Escaped(drawing);
}

TEST_F(Printing, ImagesUnderARectangleClipSendOnlyTheVisiblePart) {
  Start();
  std::vector<BYTE> bits(4 * 8, 0x0F);
  struct {
    BITMAPINFOHEADER header;
    RGBQUAD colors[2];
  } mono{BITMAPINFOHEADER{40, 8, -8, 1, 1, BI_RGB, 32, 0, 0, 0, 0}, {{0, 0, 0, 0}, {255, 255, 255, 0}}};
  auto* info = reinterpret_cast<BITMAPINFO*>(&mono);
  // The raster size command of every block, in order.
  auto sizes = [](const std::string& drawing) {
    std::vector<std::string> out;
    for (const std::string& c : Commands(drawing))
      if (c.compare(0, 3, "\x1b*r") == 0 && c.back() == 'T') out.push_back(c.substr(3));
    return out;
  };
  // Stretched 8 × 8 to 80 × 80 under a clip whose edge falls on a source
  // pixel edge (x 40): the right half of the source, four columns.
  IntersectClipRect(dc, 40, 0, 80, 80);
  ASSERT_GT(StretchDIBits(dc, 0, 0, 80, 80, 0, 0, 8, 8, bits.data(), info, DIB_RGB_COLORS, SRCCOPY), 0);
  // A clip edge (x 45) that cuts a source pixel: the engine scales the image
  // and the driver sends the 35 visible columns.
  SelectClipRgn(dc, nullptr);
  IntersectClipRect(dc, 45, 100, 80, 180);
  ASSERT_GT(StretchDIBits(dc, 0, 100, 80, 80, 0, 0, 8, 8, bits.data(), info, DIB_RGB_COLORS, SRCCOPY), 0);
  std::string drawing = Drawing(Finish());
  EXPECT_EQ(sizes(drawing), (std::vector<std::string>{"4s8T", "35s80T"})) << orv::testing::Escaped(drawing);
  EXPECT_EQ(WindowAtEnd(drawing), "IW");
}

TEST_F(Printing, FillUnderTouchingClipRectanglesIsOnePolygon) {
  std::string drawing;
  ASSERT_NO_FATAL_FAILURE(RedFillUnderClip(RECT{0, 0, 50, 50}, RECT{10, 50, 60, 100}, &drawing));
  EXPECT_EQ(Count(drawing, "PM2"), 1u) << orv::testing::Escaped(drawing);
  EXPECT_EQ(Count(drawing, "FP1"), 1u);
}

TEST_F(Printing, ImagesGoAsRasterBlocksTopRowFirst) {
  Start();
  // 100 × 100 24-bit, bottom-up; memory row 99 (the image's top) red, the
  // rest blue.
  std::vector<BYTE> bits(300 * 100);
  for (int r = 0; r < 100; ++r)
    for (int c = 0; c < 100; ++c) {
      BYTE* p = &bits[r * 300 + 3 * c];
      p[0] = r == 99 ? 0 : 255;
      p[2] = r == 99 ? 255 : 0;
    }
  BITMAPINFO info{};
  info.bmiHeader = BITMAPINFOHEADER{40, 100, 100, 1, 24, BI_RGB, 30000, 0, 0, 0, 0};
  ASSERT_GT(StretchDIBits(dc, 40, 80, 100, 100, 0, 0, 100, 100, bits.data(), &info, DIB_RGB_COLORS, SRCCOPY), 0);
  std::string drawing = Drawing(Finish());
  size_t block = drawing.find("\x1b*b5M\x1b*b");
  ASSERT_NE(block, std::string::npos) << orv::testing::Escaped(drawing.substr(0, 400));
  EXPECT_NE(drawing.find("\x1b*p0x0Y\x1b*p+40x+80Y\x1b*r100s100T\x1b*r1A"), std::string::npos);
  // The first entry of the block is the red row, red first: a PackBits
  // literal of 128 bytes 255, 0, 0, 255, ...
  size_t entry = drawing.find('W', block + 7) + 1;
  EXPECT_EQ(static_cast<unsigned char>(drawing[entry]), 2);  // PackBits
  EXPECT_EQ(drawing.substr(entry + 3, 5), std::string("\x7f\xff\x00\x00\xff", 5));
}

TEST_F(Printing, TransparencyEscapeBracketsACadImage) {
  Start();
  const uint32_t on[6] = {0x4F525658, 0x11311999, 1, 1, 0x00EE0086, 0};
  EXPECT_EQ(ExtEscape(dc, 4115, sizeof on, reinterpret_cast<LPCSTR>(on), 0, nullptr), 1);
  std::vector<BYTE> bits(4 * 8, 0xF0);
  BITMAPINFO info{};
  info.bmiHeader = BITMAPINFOHEADER{40, 8, 8, 1, 1, BI_RGB, 32, 0, 0, 0, 0};
  struct {
    BITMAPINFOHEADER header;
    RGBQUAD colors[2];
  } mono{info.bmiHeader, {{0, 0, 0, 0}, {255, 255, 255, 0}}};
  ASSERT_GT(StretchDIBits(dc, 0, 0, 8, 8, 0, 0, 8, 8, bits.data(), reinterpret_cast<BITMAPINFO*>(&mono),
                          DIB_RGB_COLORS, SRCCOPY),
            0);
  std::string drawing = Drawing(Finish());
  EXPECT_NE(drawing.find("TR1\x1b%0A"), std::string::npos) << orv::testing::Escaped(drawing.substr(0, 200));
}


TEST_F(Printing, GeometricPenWidthAndEndsComeFromThePen) {
  Start();
  LOGBRUSH lb{BS_SOLID, RGB(0, 0, 0), 0};
  HPEN pen = ExtCreatePen(PS_GEOMETRIC | PS_SOLID | PS_ENDCAP_SQUARE | PS_JOIN_BEVEL, 20, &lb, 0, nullptr);
  ASSERT_NE(pen, nullptr);
  SelectObject(dc, pen);
  MoveToEx(dc, 0, 0, nullptr);
  ASSERT_TRUE(LineTo(dc, 100, 0));
  std::string drawing = Drawing(Finish());
  // 20 pixels at 400 dpi are 1.27 mm; square caps 2, bevel joins 5.
  EXPECT_NE(drawing.find("PW1.27"), std::string::npos) << orv::testing::Escaped(drawing);
  EXPECT_NE(drawing.find("LA1,2,2,5"), std::string::npos) << orv::testing::Escaped(drawing);
  DeleteObject(pen);
}

TEST_F(Printing, LandscapeSurfaceReachesTheFarCorner) {
  wrapper.Devmode()->dmOrientation = DMORIENT_LANDSCAPE;
  wrapper.Devmode()->dmScale = 50;
  Start();
  MoveToEx(dc, 4390, 3390, nullptr);
  ASSERT_TRUE(LineTo(dc, 4399, 3399));
  std::string drawing = Drawing(Finish());
  // (y 3390, x 4390) absolute: nothing of the line was clipped away.
  uint8_t y[8], x[8];
  std::string move = "<=";
  move.append(reinterpret_cast<char*>(y), EncodePe(3390, y));
  move.append(reinterpret_cast<char*>(x), EncodePe(4390, x));
  EXPECT_NE(drawing.find(move), std::string::npos) << orv::testing::Escaped(drawing);
}

TEST_F(Printing, BitmapsOfEverySupportedDepth) {
  struct Case {
    WORD bits;
    std::string cid;
  } cases[] = {
      {1, std::string("\0\x01\x01\x08\x08\x08", 6)},  {4, std::string("\0\x01\x04\x08\x08\x08", 6)},
      {8, std::string("\0\x01\x08\x08\x08\x08", 6)},  {16, std::string("\0\x03\x03\x08\x08\x08", 6)},
      {24, std::string("\0\x03\x03\x08\x08\x08", 6)}, {32, std::string("\0\x03\x03\x08\x08\x08", 6)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bits);
    writes.clear();
    Start();
    struct {
      BITMAPINFOHEADER header;
      RGBQUAD colors[256];
    } info{};
    info.header = BITMAPINFOHEADER{40, 8, 8, 1, c.bits, BI_RGB, 0, 0, 0, 0, 0};
    for (int i = 0; i < 256; ++i) info.colors[i] = RGBQUAD{BYTE(i), BYTE(255 - i), BYTE(i / 2), 0};
    std::vector<BYTE> bits(8 * 8 * 4, 0x5A);
    ASSERT_GT(StretchDIBits(dc, 10, 10, 8, 8, 0, 0, 8, 8, bits.data(), reinterpret_cast<BITMAPINFO*>(&info),
                            DIB_RGB_COLORS, SRCCOPY),
              0);
    std::string drawing = Drawing(Finish());
    EXPECT_NE(drawing.find("\x1b*v6W" + c.cid), std::string::npos) << orv::testing::Escaped(drawing.substr(0, 200));
    EXPECT_NE(drawing.find("\x1b*r8s8T\x1b*r1A"), std::string::npos);
    DeleteDC(dc);
    dc = nullptr;
  }
}


TEST_F(Printing, ComplexClipOfAnImageSendsOnlyTheVisibleParts) {
  for (LONG mode : {0, 1}) {
    SCOPED_TRACE(mode);
    writes.clear();
    wrapper.Extra()->dmxRasterMode = mode;
    Start();
    HRGN left = CreateRectRgn(0, 0, 20, 40);
    HRGN right = CreateRectRgn(30, 0, 40, 40);
    CombineRgn(left, left, right, RGN_OR);
    SelectClipRgn(dc, left);
    struct {
      BITMAPINFOHEADER header;
      RGBQUAD colors[2];
    } mono{BITMAPINFOHEADER{40, 40, 40, 1, 1, BI_RGB, 0, 0, 0, 0, 0}, {{0, 0, 0, 0}, {255, 255, 255, 0}}};
    std::vector<BYTE> bits(8 * 40, 0xAA);
    ASSERT_GT(StretchDIBits(dc, 0, 0, 40, 40, 0, 0, 40, 40, bits.data(), reinterpret_cast<BITMAPINFO*>(&mono),
                            DIB_RGB_COLORS, SRCCOPY),
              0);
    std::string drawing = Drawing(Finish());
    if (mode == 0) {
      // The driver sends the two visible parts.
      EXPECT_EQ(Count(drawing, "\x1b%0A"), 2u) << orv::testing::Escaped(drawing.substr(0, 300));
      EXPECT_NE(drawing.find("\x1b*r20s40T"), std::string::npos);
      EXPECT_NE(drawing.find("\x1b*r10s40T"), std::string::npos);
    } else {
      // The engine takes the complex clip and hands the parts back one
      // rectangle at a time.
      EXPECT_EQ(drawing.find("\x1b*r40s40T"), std::string::npos) << orv::testing::Escaped(drawing.substr(0, 300));
      EXPECT_EQ(Count(drawing, "\x1b%0A"), 2u);
    }
    DeleteObject(left);
    DeleteObject(right);
    DeleteDC(dc);
    dc = nullptr;
  }
}


TEST_F(Printing, OneBitPatternBrushIsDownloadedAsPatternEight) {
  Start();
  // 8 × 8, one row of set pixels at the top; word-aligned rows of CreateBitmap.
  WORD rows[8] = {0xFF, 0, 0, 0, 0, 0, 0, 0};
  HBITMAP bitmap = CreateBitmap(8, 8, 1, 1, rows);
  HBRUSH brush = CreatePatternBrush(bitmap);
  ASSERT_NE(brush, nullptr);
  SelectObject(dc, brush);
  SelectObject(dc, GetStockObject(NULL_PEN));
  ASSERT_TRUE(Rectangle(dc, 10, 10, 100, 100));
  ASSERT_TRUE(Rectangle(dc, 200, 10, 300, 100));
  std::string drawing = Drawing(Finish());
  EXPECT_EQ(Count(drawing, "RF8,8,8,"), 1u) << orv::testing::Escaped(drawing.substr(0, 400));
  // Pattern row r is source column r: the image's top row comes first in
  // every one of them.
  std::string rf = "RF8,8,8";
  for (int r = 0; r < 8; ++r) rf += ",1,0,0,0,0,0,0,0";
  EXPECT_NE(drawing.find(rf + ";"), std::string::npos);
  EXPECT_EQ(Count(drawing, "FT11,8"), 1u);
  DeleteObject(brush);
  DeleteObject(bitmap);
}


TEST_F(Printing, StretchedImageDeclaresItsDestinationInDecipoints) {
  Start();
  struct {
    BITMAPINFOHEADER header;
    RGBQUAD colors[16];
  } info{};
  info.header = BITMAPINFOHEADER{40, 8, 8, 1, 4, BI_RGB, 0, 0, 0, 0, 0};
  info.colors[3] = RGBQUAD{0x30, 0x20, 0x10, 0};  // blue, green, red
  std::vector<BYTE> bits(4 * 8, 0x33);
  ASSERT_GT(StretchDIBits(dc, 0, 0, 16, 16, 0, 0, 8, 8, bits.data(), reinterpret_cast<BITMAPINFO*>(&info),
                          DIB_RGB_COLORS, SRCCOPY),
            0);
  std::string drawing = Drawing(Finish());
  // Palette entry 3 as red, green, blue; 16 pixels at 400 dpi are 28 decipoints.
  EXPECT_NE(drawing.find("16a32b48c3i"), std::string::npos) << orv::testing::Escaped(drawing.substr(0, 400));
  EXPECT_NE(drawing.find("\x1b*r8s8T\x1b*t28h28V\x1b*r3A"), std::string::npos);
}


TEST_F(Printing, ResetBetweenPagesKeepsOneJob) {
  Start(u"Sheets");
  ASSERT_GT(EndPage(dc), 0);
  settings::DevmodeWrapper landscape;
  landscape.Devmode()->dmOrientation = DMORIENT_LANDSCAPE;
  ASSERT_NE(ResetDCW(dc, landscape.Devmode()), nullptr);
  ASSERT_GT(StartPage(dc), 0);
  std::string all = Finish();
  EXPECT_EQ(Count(all, "@PJL JOB NAME=\"Sheets\""), 1u) << orv::testing::Escaped(all.substr(0, 300));
  EXPECT_EQ(Count(all, "@PJL ENTER LANGUAGE = HPGL2"), 2u);
  EXPECT_EQ(Count(all, "@PJL EOJ"), 1u);
  // The second page is laid out for the new devmode.
  size_t second = all.find("@PJL ENTER LANGUAGE", all.find("@PJL ENTER LANGUAGE") + 1);
  EXPECT_NE(all.find("PS8636,11176RO90", second), std::string::npos);
}

}  // namespace
}  // namespace orv::plotkm
