// Drawing on a DC of the recording driver, and the DDI calls that reach it.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/include/host/base.h"
#include "platform/include/host/engine.h"
#include "testing/ddi_recorder.h"
#include "testing/recorder_module.h"
#include "platform/include/host/test_root.h"
#include "platform/include/host/modules.h"
#include "testing/paths.h"

using ::testing::AllOf;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

namespace {

// Fixture that runs GDI calls against the recorder driver. SetUp loads it and installs a print
// sink writing into this object. A test sets switches on rec, draws, then compares the driver's
// log. Switches that shape the device, such as hooks and graphicsCaps, are set before Open or
// OpenPage, because a driver reports them while its device is being enabled.
class EngineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A failure here leaves rec null. A fatal failure in SetUp makes gtest skip the test body but
    // still run TearDown, which therefore has to cope with a null hdc.
    ASSERT_TRUE(recorder.Load());
    rec = recorder.state();
    platform::engine::PrintSink sink;
    // The 7 returned here is the job number. StartDocW hands it back to the caller and the driver
    // logs it as job=7.
    sink.startDoc = [this](HANDLE printer, std::u16string_view, std::u16string_view) -> DWORD {
      EXPECT_EQ(printer, kPrinter);
      return 7;
    };
    // Collects the driver's raw output and reports the full size as written, so no test here sees
    // a short write.
    sink.write = [this](HANDLE printer, const void* data, DWORD size, DWORD* written) -> BOOL {
      EXPECT_EQ(printer, kPrinter);
      output.append(static_cast<const char*>(data), size);
      *written = size;
      return TRUE;
    };
    sink.endDoc = [this](HANDLE, bool aborted) { ended.push_back(aborted); };
    platform::engine::SetPrintSink(sink);
    // Taken before a DC exists, so TearDown can demand the same count once the test's DC is gone.
    allocationsBefore = platform::engine::OutstandingAllocations();
  }

  // The order matters. Deleting a DC with an open document calls endDoc, so the sink must still be
  // installed at that point. It is removed next because its lambdas hold this, and the allocation
  // count is compared last. A test that deletes the DC itself must set hdc to nullptr, or it would
  // be deleted twice.
  void TearDown() override {
    if (hdc) DeleteDC(hdc);
    platform::engine::SetPrintSink(platform::engine::PrintSink{});
    EXPECT_EQ(platform::engine::OutstandingAllocations(), allocationsBefore);
  }

  HDC Open() {
    // Overwrites hdc without deleting the previous DC, so a test that opens several in turn must
    // delete each one first. The null DEVMODE is what the log shows as "dm=no".
    hdc = platform::engine::CreatePrinterDC(platform::base::FromUtf8(recorder.path()), u"Recorder", nullptr, kPrinter);
    EXPECT_NE(hdc, nullptr);
    return hdc;
  }

  // An open page on a fresh DC, with the log cleared.
  void OpenPage() {
    Open();
    DOCINFOW di{sizeof di, u"Doc", nullptr, nullptr, 0};
    // A failed ASSERT returns from OpenPage alone; the calling test carries on with whatever state
    // was reached.
    ASSERT_GT(StartDocW(hdc, &di), 0);
    ASSERT_GT(StartPage(hdc), 0);
    // Drops the enable, StartDoc and StartPage lines, so a test sees just its own calls. The
    // switches set on rec stay in force.
    rec->Clear();
  }

  // Log lines that start with one of the drawing call names.
  std::vector<std::string> Drawing() const {
    std::vector<std::string> out;
    // rfind with position 0 can match only at the start of the line, which makes it a prefix test.
    // A refused call is logged with "!" after its name, as in "FillPath!", and so is kept too.
    for (const auto& l : rec->log)
      if (l.rfind("StrokePath", 0) == 0 || l.rfind("FillPath", 0) == 0 || l.rfind("Paint", 0) == 0 ||
          l.rfind("BitBlt", 0) == 0 || l.rfind("CopyBits", 0) == 0 || l.rfind("StretchBlt", 0) == 0 ||
          l.rfind("StrokeAndFillPath", 0) == 0 || l.rfind("RealizeBrush", 0) == 0 || l.rfind("TextOut", 0) == 0)
        out.push_back(l);
    return out;
  }

  // An arbitrary value that is compared and passed along but not dereferenced here. The sink
  // checks that the engine hands back the same handle.
  HANDLE const kPrinter = reinterpret_cast<HANDLE>(0x1234);
  orv::testing::RecorderModule recorder;
  RecorderState* rec = nullptr;
  HDC hdc = nullptr;
  std::string output;
  std::vector<bool> ended;
  size_t allocationsBefore = 0;
};

TEST_F(EngineTest, DocumentLifecycleReachesDriverAndSink) {
  Open();
  DOCINFOW di{sizeof di, u"Plan", nullptr, nullptr, 0};
  EXPECT_EQ(StartDocW(hdc, &di), 7);
  EXPECT_EQ(StartPage(hdc), 1);
  EXPECT_EQ(EndPage(hdc), 1);
  EXPECT_EQ(EndPage(hdc), SP_ERROR);  // no page open
  EXPECT_EQ(EndDoc(hdc), 1);
  EXPECT_TRUE(DeleteDC(hdc));
  hdc = nullptr;
  // The exact match also shows that the second EndPage stopped in the engine, since there is one
  // SendPage. Teardown mirrors setup: the surface is disabled before the PDEV.
  EXPECT_THAT(rec->log, ElementsAre("EnablePDEV dm=no", "CompletePDEV", "EnableSurface", "StartDoc Plan job=7",
                                    "StartPage", "SendPage", "EndDoc", "DisableSurface", "DisablePDEV"));
  EXPECT_EQ(output, "doc;page;end;");
  EXPECT_THAT(ended, ElementsAre(false));
}

TEST_F(EngineTest, AbortAndDeleteWithOpenDocumentEndAsAborted) {
  Open();
  DOCINFOW di{sizeof di, u"A", nullptr, nullptr, 0};
  StartDocW(hdc, &di);
  // AbortDoc ends the document but leaves the DC usable, so the same DC can start the second one,
  // which DeleteDC then cuts off in the middle of a page. Both must reach the sink as aborted and
  // the driver as "EndDoc abort".
  EXPECT_EQ(AbortDoc(hdc), 1);
  StartDocW(hdc, &di);
  StartPage(hdc);
  DeleteDC(hdc);
  hdc = nullptr;
  EXPECT_THAT(ended, ElementsAre(true, true));
  EXPECT_EQ(std::count(rec->log.begin(), rec->log.end(), "EndDoc abort"), 2);
}

TEST_F(EngineTest, ResetMakesNewPdevAndContinuesTheDocument) {
  Open();
  DOCINFOW di{sizeof di, u"R", nullptr, nullptr, 0};
  StartDocW(hdc, &di);
  rec->Clear();
  DEVMODEW dm{};
  dm.dmSize = sizeof dm;
  dm.dmPrintQuality = 600;
  EXPECT_EQ(ResetDCW(hdc, &dm), hdc);
  // The new PDEV is enabled and completed while the old one still exists, so that ResetPDEV can
  // carry state across. Only then are the old surface and PDEV disabled. The new surface is
  // enabled next, and the open document is announced to it under the same name and job number.
  EXPECT_THAT(rec->log, ElementsAre("EnablePDEV dm=yes", "CompletePDEV", "ResetPDEV", "DisableSurface", "DisablePDEV",
                                    "EnableSurface", "StartDoc R job=7"));
  // devmode holds the bytes the driver received, so this proves the caller's DEVMODE reached it
  // with its content and not merely as a non-null pointer.
  EXPECT_EQ(reinterpret_cast<DEVMODEW*>(rec->devmode.data())->dmPrintQuality, 600);
  StartPage(hdc);
  EXPECT_EQ(ResetDCW(hdc, &dm), nullptr);  // not inside a page
}

TEST_F(EngineTest, MissingDriverFails) {
  // Cleared first so that the code checked below must come from this call and not from an earlier
  // one.
  SetLastError(0);
  EXPECT_EQ(platform::engine::CreatePrinterDC(u"/nonexistent/DRIVER.DLL", u"x", nullptr, kPrinter), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MOD_NOT_FOUND));
}

TEST_F(EngineTest, DeviceCapsComeFromGdiInfo) {
  Open();
  // The values agree with each other: 2400 pixels at 300 dpi are 8 inches, or 203.2 mm, which
  // HORZSIZE gives as 203.
  struct {
    int index, value;
  } cases[] = {{TECHNOLOGY, DT_RASPRINTER}, {HORZRES, 2400},     {VERTRES, 3300},        {LOGPIXELSX, 300},
               {PHYSICALOFFSETX, 30},       {PHYSICALHEIGHT, 3380}, {HORZSIZE, 203},     {BITSPIXEL, 8}};
  for (const auto& c : cases) EXPECT_EQ(GetDeviceCaps(hdc, c.index), c.value) << c.index;
  // Masks out the two stretch bits, so the other raster capabilities may change without breaking
  // this test.
  EXPECT_EQ(GetDeviceCaps(hdc, RASTERCAPS) & (RC_STRETCHDIB | RC_STRETCHBLT), RC_STRETCHDIB | RC_STRETCHBLT);
}

TEST_F(EngineTest, EscapesGoToTheDriver) {
  Open();
  // escapeResult is what the driver returns, and the engine must pass it on unchanged. The input
  // is six DWORDs, hence the 24 bytes in the call and in the log.
  rec->escapeResult = 1;
  const DWORD record[6] = {0x4F525658, 0x11311999, 1, 1, 0x00EE0086, 0};
  EXPECT_EQ(ExtEscape(hdc, 4115, 24, reinterpret_cast<LPCSTR>(record), 0, nullptr), 1);
  rec->escapeResult = 0;
  int query = SETMITERLIMIT;
  // For QUERYESCSUPPORT the input is the number of the escape being asked about. The driver's 0
  // comes back as "not supported".
  EXPECT_EQ(Escape(hdc, QUERYESCSUPPORT, sizeof query, reinterpret_cast<LPCSTR>(&query), nullptr), 0);
  EXPECT_THAT(rec->log, ::testing::Contains("Escape 4115 in=24"));
}

TEST_F(EngineTest, PathRecordsCarryFlagsAndFixedPoints) {
  OpenPage();
  HPEN red = CreatePen(PS_SOLID, 0, RGB(255, 0, 0));
  SelectObject(hdc, red);
  // Device points are logged in 28.4 fixed point, so pixel 10 appears as 160. Colours are logged
  // as COLORREF values with red in the low byte, which turns RGB(255, 0, 0) into 0000FF.
  const POINT line[3] = {{0, 0}, {10, 0}, {10, 10}};
  Polyline(hdc, line, 3);
  SelectObject(hdc, GetStockObject(NULL_BRUSH));
  // From 10 to 20 without the last edge ends at pixel 19, and 19 × 16 = 304. The null brush leaves
  // the outline as the sole call.
  Rectangle(hdc, 10, 10, 20, 20);
  // The straight and the curved part land in separate records of one subpath: B marks the record
  // that begins it, E the one that ends it, C a closed figure and Z Bezier points. The curve
  // record lists just its three new points, because its start is the last point of the record
  // before.
  BeginPath(hdc);
  MoveToEx(hdc, 0, 0, nullptr);
  LineTo(hdc, 20, 0);
  const POINT curve[3] = {{30, 0}, {30, 10}, {20, 10}};
  PolyBezierTo(hdc, curve, 3);
  CloseFigure(hdc);
  EndPath(hdc);
  StrokePath(hdc);
  EXPECT_THAT(Drawing(),
              ElementsAre("StrokePath clip=T brush=solid:0000FF mix=0D0D la=0 gx=0 path=BER 0,0 160,0 160,160",
                          // The compatible mode leaves out the right and bottom edges.
                          "StrokePath clip=T brush=solid:0000FF mix=0D0D la=0 gx=0 path=BERC 160,160 304,160 304,304 "
                          "160,304",
                          "StrokePath clip=T brush=solid:0000FF mix=0D0D la=0 gx=0 path=BR 0,0 320,0 | ECZ 480,0 "
                          "480,160 320,160"));
  // GDI does not delete a pen or brush that is still selected into a DC, so a stock object takes
  // its place first. The other tests clean up the same way.
  SelectObject(hdc, GetStockObject(BLACK_PEN));
  DeleteObject(red);
}

TEST_F(EngineTest, PolygonFillsThenStrokesWhenStrokeAndFillIsNotHooked) {
  OpenPage();
  HBRUSH blue = CreateSolidBrush(RGB(0, 0, 255));
  SelectObject(hdc, blue);
  SetPolyFillMode(hdc, WINDING);
  const POINT pts[6] = {{0, 0}, {4, 0}, {0, 4}, {10, 10}, {14, 10}, {10, 14}};
  const INT counts[2] = {3, 3};
  // One call carries both triangles as two closed subpaths. The fill comes before the stroke so
  // that the outline lies on top. Unlike Rectangle, a polygon keeps its points as given: x 4
  // becomes 64, not 48.
  PolyPolygon(hdc, pts, counts, 2);
  EXPECT_THAT(Drawing(),
              ElementsAre("FillPath clip=T brush=solid:FF0000 mix=0D0D fl=wind path=BERC 0,0 64,0 0,64 | BERC 160,160 "
                          "224,160 160,224",
                          "StrokePath clip=T brush=solid:000000 mix=0D0D la=0 gx=0 path=BERC 0,0 64,0 0,64 | BERC "
                          "160,160 224,160 160,224"));
  SelectObject(hdc, GetStockObject(WHITE_BRUSH));
  DeleteObject(blue);
}

TEST_F(EngineTest, StrokeAndFillGoesToDriverWhenHooked) {
  // With this hook a single call carries both brushes. The rectangle 0..4 loses its last edge,
  // giving 3 × 16 = 48.
  rec->hooks |= HOOK_STROKEANDFILLPATH;
  OpenPage();
  Rectangle(hdc, 0, 0, 4, 4);
  EXPECT_THAT(Drawing(), ElementsAre("StrokeAndFillPath clip=T stroke=solid:000000 fill=solid:FFFFFF mix=0D0D "
                                     "path=BERC 0,0 48,0 48,48 0,48"));
}

TEST_F(EngineTest, RefusedBeziersAreFlattenedAndSentAgain) {
  rec->refuseBeziers = true;
  OpenPage();
  SelectObject(hdc, GetStockObject(NULL_PEN));
  // The compatible mode turns 0..101 into 0..100, so centre and radius are both 50, or 800 in
  // fixed point. The first control point lies at 800 + 800 × 0.5523, rounded to 1242. After the
  // refusal the same shape must come again with straight lines, so its record may carry no Z.
  Ellipse(hdc, 0, 0, 101, 101);
  EXPECT_THAT(Drawing(),
              ElementsAre(AllOf(StartsWith("FillPath! clip=T brush=solid:FFFFFF"),
                                HasSubstr("path=BERCZ 1600,800 1600,1242 1242,1600 800,1600 ")),
                          AllOf(StartsWith("FillPath clip=T brush=solid:FFFFFF mix=0D0D fl=alt path=BERC 1600,800 "),
                                Not(HasSubstr("Z")))));
}

// One region with two rectangles in its upper band: 100 × 100 with a notch
// at x 40..60, y 0..50.
HRGN NotchedRegion() {
  // The difference is written back into whole, which CombineRgn allows, leaving the rectangles
  // 0,0,40,50 and 60,0,100,50 above 0,50,100,100. The caller owns the returned region and must
  // delete it.
  HRGN whole = CreateRectRgn(0, 0, 100, 100);
  HRGN notch = CreateRectRgn(40, 0, 60, 50);
  CombineRgn(whole, whole, notch, RGN_DIFF);
  DeleteObject(notch);
  return whole;
}

TEST_F(EngineTest, ComplexClipEnumeratesInEveryDirection) {
  // The direction orders the bands and the rectangles within a band separately. CD_LEFTDOWN, for
  // example, starts with the upper band but takes 60..100 before 0..40, and then the lower band.
  const struct {
    ULONG direction;
    const char* rects;
  } cases[] = {
      {CD_RIGHTDOWN, "X[0,0,40,50;60,0,100,50;0,50,100,100]"},
      {CD_LEFTDOWN, "X[60,0,100,50;0,0,40,50;0,50,100,100]"},
      {CD_RIGHTUP, "X[0,50,100,100;0,0,40,50;60,0,100,50]"},
      {CD_LEFTUP, "X[0,50,100,100;60,0,100,50;0,0,40,50]"},
      {CD_ANY, "X[0,0,40,50;60,0,100,50;0,50,100,100]"},
  };
  OpenPage();
  HRGN rgn = NotchedRegion();
  SelectClipRgn(hdc, rgn);
  SelectObject(hdc, GetStockObject(NULL_PEN));
  for (const auto& c : cases) {
    rec->clipDirection = c.direction;
    // Clears the log but must keep clipDirection, which was set just above.
    rec->Clear();
    // Without a pen this covers 0..100, the full extent of the region, so no rectangle drops out
    // of the enumeration.
    Rectangle(hdc, 0, 0, 101, 101);
    ASSERT_EQ(Drawing().size(), 1u);
    EXPECT_THAT(Drawing()[0], HasSubstr(std::string("clip=") + c.rects)) << c.direction;
  }
  // SelectClipRgn works on a copy of the region, so the handle can be deleted while the clip is
  // still in effect.
  DeleteObject(rgn);
}

TEST_F(EngineTest, RefusedComplexClipIsSplitIntoRectangles) {
  rec->refuseComplexClip = true;
  OpenPage();
  HRGN rgn = NotchedRegion();
  SelectClipRgn(hdc, rgn);
  SelectObject(hdc, GetStockObject(NULL_PEN));
  Rectangle(hdc, 0, 0, 101, 101);
  // The refused call is repeated once per rectangle, each time with a simple rectangular clip. The
  // pieces do not overlap, so no pixel is painted twice.
  EXPECT_THAT(Drawing(), ElementsAre(StartsWith("FillPath! clip=X["), StartsWith("FillPath clip=R(0,0,40,50) "),
                                     StartsWith("FillPath clip=R(60,0,100,50) "),
                                     StartsWith("FillPath clip=R(0,50,100,100) ")));
  DeleteObject(rgn);
}

TEST_F(EngineTest, ClipLinesGiveRunsInsideTheRegion) {
  // Makes the recorder also log which stretches of each line lie inside the clip, as positions
  // counted along the line from its start point.
  rec->recordClipLines = true;
  OpenPage();
  // 30 × 10 with a hole at x 10..20: a horizontal line through it has two
  // runs; a line inside one rectangle is a DC_RECT clip.
  HRGN rgn = CreateRectRgn(0, 0, 30, 10);
  HRGN hole = CreateRectRgn(10, 0, 20, 10);
  CombineRgn(rgn, rgn, hole, RGN_DIFF);
  SelectClipRgn(hdc, rgn);
  MoveToEx(hdc, 0, 5, nullptr);
  LineTo(hdc, 29, 5);
  // The line starts at x 29, or 464 in fixed point. Position 0 is therefore x 29, and run 0-9
  // covers x 29 down to 20, the right-hand rectangle.
  MoveToEx(hdc, 29, 0, nullptr);  // right to left, then a steep line: the runs count from ptfxA
  LineTo(hdc, 0, 0);
  // Leaves one rectangle, 0..5 × 0..10. The next line spans x 0..2, so its clip is narrowed to
  // 0,0,3,10. It is steeper than it is wide, so its run counts rows: of 20, those from 0 to 9 are
  // inside.
  IntersectClipRect(hdc, 0, 0, 5, 10);
  MoveToEx(hdc, 0, 0, nullptr);
  LineTo(hdc, 2, 20);
  const auto calls = Drawing();
  ASSERT_EQ(calls.size(), 3u);
  EXPECT_THAT(calls[0], HasSubstr("runs= [0,80>464,80: 0-9 20-29]"));
  EXPECT_THAT(calls[1], HasSubstr("runs= [464,0>0,0: 0-9 20-29]"));
  EXPECT_THAT(calls[2], HasSubstr("clip=R(0,0,3,10)"));
  EXPECT_THAT(calls[2], HasSubstr("runs= [0,0>32,320: 0-9]"));
  DeleteObject(rgn);
  DeleteObject(hole);
}

TEST_F(EngineTest, HatchAndPatternBrushesAreRealizedOnceOnDemand) {
  OpenPage();
  SelectObject(hdc, GetStockObject(NULL_PEN));
  HBRUSH hatch = CreateHatchBrush(HS_CROSS, RGB(255, 0, 0));
  SelectObject(hdc, hatch);
  SetBkColor(hdc, RGB(0, 255, 0));
  // Shows up in the mix. The low byte 0D paints the hatch lines with the brush, while the high
  // byte 0B leaves the page alone between them.
  SetBkMode(hdc, TRANSPARENT);
  Rectangle(hdc, 0, 0, 11, 11);
  // The second rectangle must reuse the realized brush, which is why the log has one RealizeBrush
  // line for two fills.
  Rectangle(hdc, 20, 0, 31, 11);
  struct {
    BITMAPINFOHEADER h;
    RGBQUAD colors[2];
    DWORD rows[8];
  } dib{};
  // An 8 × 8 one-bit image whose rows are padded to 4 bytes, hence one DWORD per row. RGBQUAD
  // stores blue first.
  dib.h = BITMAPINFOHEADER{40, 8, 8, 1, 1, BI_RGB, 0, 0, 0, 0, 0};
  dib.colors[0] = RGBQUAD{255, 0, 0, 0};  // blue
  dib.colors[1] = RGBQUAD{255, 255, 255, 0};
  HBRUSH pattern = CreateDIBPatternBrushPt(&dib, DIB_RGB_COLORS);
  SelectObject(hdc, pattern);
  // The background mode is still transparent, yet the mix becomes 0D0D: it affects hatches, while
  // a pattern brush brings both of its colours.
  Rectangle(hdc, 0, 20, 11, 31);
  EXPECT_THAT(Drawing(),
              ElementsAre("RealizeBrush hatch4 fg=0000FF bg=00FF00",
                          StartsWith("FillPath clip=T brush=rb:hatch4 fg=0000FF bg=00FF00 mix=0B0D fl=alt"),
                          StartsWith("FillPath clip=T brush=rb:hatch4 fg=0000FF bg=00FF00 mix=0B0D fl=alt"),
                          "RealizeBrush pattern fmt1 8x8 fg=FFFFFF bg=FF0000",
                          StartsWith("FillPath clip=T brush=rb:pattern fmt1 8x8 fg=FFFFFF bg=FF0000 mix=0D0D")));
  SelectObject(hdc, GetStockObject(WHITE_BRUSH));
  DeleteObject(hatch);
  DeleteObject(pattern);
}

// A bottom-up 2 × 2 DIB: bottom row blue, white; top row white, blue.
struct SmallDib {
  // The header and colour table must stay adjacent, because tests cast this struct to BITMAPINFO.
  // The leftmost pixel is the highest bit of the first byte: 0x40 gives 0, 1 (blue, white) and
  // 0x80 gives 1, 0 (white, blue).
  BITMAPINFOHEADER h{40, 2, 2, 1, 1, BI_RGB, 0, 0, 0, 0, 0};
  RGBQUAD colors[2] = {{255, 0, 0, 0}, {255, 255, 255, 0}};
  DWORD rows[2] = {0x40, 0x80};
};

TEST_F(EngineTest, DibsGoToCopyBitsAndStretchBltWithTheirPalette) {
  rec->recordPixels = true;
  OpenPage();
  SmallDib dib;
  const auto* bmi = reinterpret_cast<const BITMAPINFO*>(&dib);
  // The route depends on size and raster operation. An unscaled SRCCOPY goes to CopyBits, a scaled
  // one to StretchBlt, and an unscaled SRCPAINT to BitBlt with rop EEEE. The DIB's colours travel
  // in the translation, and the logged pixels start with the top row although the DIB is stored
  // bottom-up.
  StretchDIBits(hdc, 10, 10, 2, 2, 0, 0, 2, 2, dib.rows, bmi, DIB_RGB_COLORS, SRCCOPY);
  StretchDIBits(hdc, 10, 10, 4, 4, 0, 0, 2, 2, dib.rows, bmi, DIB_RGB_COLORS, SRCCOPY);
  StretchDIBits(hdc, 10, 10, 2, 2, 0, 0, 2, 2, dib.rows, bmi, DIB_RGB_COLORS, SRCPAINT);
  EXPECT_THAT(Drawing(),
              ElementsAre("CopyBits dest=10,10,12,12 clip=T src=(0,0) fmt1 2x2 xlate FF0000 FFFFFF px FFFFFF,FF0000/"
                          "FF0000,FFFFFF",
                          "StretchBlt dest=10,10,14,14 srcrect=0,0,2,2 clip=T mode=1 src=fmt1 2x2 xlate FF0000 FFFFFF",
                          "BitBlt trg=10,10,12,12 clip=T rop=EEEE brush=none src=(0,0) fmt1 2x2 xlate FF0000 FFFFFF px "
                          "FFFFFF,FF0000/FF0000,FFFFFF"));
}

TEST_F(EngineTest, RefusedStretchIsRenderedIntoABitmapForCopyBits) {
  rec->recordPixels = true;
  rec->refuseStretchBlt = true;
  OpenPage();
  SmallDib dib;
  // After the refusal the engine scales the image itself and sends it unscaled. Each source pixel
  // becomes a 2 × 2 block, and the result stays one-bit with the same translation.
  StretchDIBits(hdc, 0, 0, 4, 4, 0, 0, 2, 2, dib.rows, reinterpret_cast<const BITMAPINFO*>(&dib), DIB_RGB_COLORS,
                SRCCOPY);
  const auto calls = Drawing();
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_THAT(calls[0], StartsWith("StretchBlt! dest=0,0,4,4"));
  EXPECT_EQ(calls[1],
            "CopyBits dest=0,0,4,4 clip=T src=(0,0) fmt1 4x4 td xlate FF0000 FFFFFF px FFFFFF,FFFFFF,FF0000,FF0000/"
            "FFFFFF,FFFFFF,FF0000,FF0000/FF0000,FF0000,FFFFFF,FFFFFF/FF0000,FF0000,FFFFFF,FFFFFF");
}

TEST_F(EngineTest, MemoryDcBitmapsTakeTextAndBackgroundColours) {
  OpenPage();
  HDC mem = CreateCompatibleDC(hdc);
  HBITMAP mono = CreateBitmap(8, 8, 1, 1, nullptr);
  HGDIOBJ old = SelectObject(mem, mono);
  SmallDib dib;
  EXPECT_EQ(SetDIBits(mem, mono, 0, 2, dib.rows, reinterpret_cast<const BITMAPINFO*>(&dib), DIB_RGB_COLORS), 2);
  // A monochrome bitmap has no colours of its own. On a colour device its 0 bits take the target
  // DC's text colour and its 1 bits the background colour, so the translation reads 0000FF,
  // FFFFFF.
  SetTextColor(hdc, RGB(255, 0, 0));
  SetBkColor(hdc, RGB(255, 255, 255));
  StretchBlt(hdc, 0, 0, 16, 16, mem, 0, 0, 8, 8, SRCCOPY);
  EXPECT_THAT(Drawing(), ElementsAre("StretchBlt dest=0,0,16,16 srcrect=0,0,8,8 clip=T mode=1 src=fmt1 8x8 td xlate "
                                     "0000FF FFFFFF"));
  // The bitmap has to leave the memory DC before it can be deleted.
  SelectObject(mem, old);
  DeleteObject(mono);
  DeleteDC(mem);
}

TEST_F(EngineTest, TextArrivesAsFilledOutlinesWithInnerContours) {
  OpenPage();
  HFONT font = CreateFontW(-200, 0, 0, 0, FW_NORMAL, 0, 0, 0, 0, 0, 0, 0, 0, u"DejaVu Sans");
  SelectObject(hdc, font);
  SetTextColor(hdc, RGB(0, 0, 255));
  TextOutW(hdc, 100, 100, u"O", 1);
  SetBkMode(hdc, TRANSPARENT);
  // Set after the first TextOutW, so that one arrives with its curves. The second gives a refused
  // call and a flattened one, and being transparent it has no background: two calls each, four in
  // total.
  rec->refuseBeziers = true;
  TextOutW(hdc, 100, 400, u"O", 1);
  const auto calls = Drawing();
  ASSERT_EQ(calls.size(), 4u);
  // Opaque background first, then the glyph as a path with two contours.
  EXPECT_THAT(calls[0], StartsWith("BitBlt trg="));
  EXPECT_THAT(calls[0], HasSubstr("rop=F0F0 brush=solid:FFFFFF"));
  EXPECT_THAT(calls[1], StartsWith("FillPath clip=T brush=solid:FF0000 mix=0D0D fl=wind path=B"));
  // Counts the B flags that open a subpath. The search starts at "path=" because a B could also
  // occur earlier in the line, as in "BitBlt" or a hex colour. The letter O needs two contours,
  // the outer edge and the hole.
  auto subpaths = [](const std::string& s) {
    size_t n = 0;
    for (size_t at = s.find("path="); (at = s.find('B', at)) != std::string::npos; ++at) ++n;
    return n;
  };
  EXPECT_EQ(subpaths(calls[1]), 2u);
  EXPECT_THAT(calls[1], HasSubstr("Z"));
  EXPECT_THAT(calls[2], StartsWith("FillPath! "));
  EXPECT_THAT(calls[3], StartsWith("FillPath clip=T brush=solid:FF0000 mix=0D0D fl=wind path=B"));
  EXPECT_EQ(calls[3].find('Z'), std::string::npos);
  EXPECT_EQ(subpaths(calls[3]), 2u);
  SelectObject(hdc, GetStockObject(SYSTEM_FONT));
  DeleteObject(font);
}

TEST_F(EngineTest, RefusedFillBecomesPaintThenBrushFill) {
  rec->refuseFillPath = true;
  // Makes the driver pass Paint back to the engine, which then returns as a BitBlt with rop F0F0,
  // a plain brush copy. The shape has by now become the clip: 0..3, as the rectangle has no pen.
  rec->paintThroughEngine = true;
  OpenPage();
  SelectObject(hdc, GetStockObject(NULL_PEN));
  Rectangle(hdc, 0, 0, 4, 4);
  EXPECT_THAT(Drawing(), ElementsAre(StartsWith("FillPath! clip=T"),
                                     "Paint clip=R(0,0,3,3) brush=solid:FFFFFF mix=0D0D",
                                     "BitBlt trg=0,0,3,3 clip=T rop=F0F0 brush=solid:FFFFFF src=none"));
}

TEST_F(EngineTest, UnhookedFillOrUnclaimedFillRuleNeverReachesFillPath) {
  // Each case removes one precondition for FillPath: the hook itself, or the capability for the
  // fill rule in use. The engine must then go straight to Paint without first trying FillPath.
  const struct {
    FLONG hooksOff, capsOff;
    int fillMode;
  } cases[] = {{HOOK_FILLPATH, 0, ALTERNATE}, {0, GCAPS_WINDINGFILL, WINDING}, {0, GCAPS_ALTERNATEFILL, ALTERNATE}};
  for (const auto& c : cases) {
    *rec = RecorderState{};
    // The state was reset to its defaults just before, so a bit removed for one case does not
    // carry over to the next. A mask of 0 removes nothing.
    rec->hooks &= ~c.hooksOff;
    rec->graphicsCaps &= ~c.capsOff;
    OpenPage();
    SelectObject(hdc, GetStockObject(NULL_PEN));
    SetPolyFillMode(hdc, c.fillMode);
    Rectangle(hdc, 0, 0, 4, 4);
    EXPECT_THAT(Drawing(), ElementsAre("Paint clip=R(0,0,3,3) brush=solid:FFFFFF mix=0D0D")) << c.fillMode;
    // Done here because the next OpenPage overwrites hdc.
    DeleteDC(hdc);
    hdc = nullptr;
  }
}

TEST_F(EngineTest, WideLinesNeedGeometricWideCaps) {
  // Without this capability the engine widens the line itself, so the first call is already a fill
  // and no StrokePath is attempted.
  rec->graphicsCaps &= ~GCAPS_GEOMETRICWIDE;
  OpenPage();
  HPEN wide = CreatePen(PS_SOLID, 4, 0);
  SelectObject(hdc, wide);
  MoveToEx(hdc, 100, 10, nullptr);
  LineTo(hdc, 120, 10);
  const auto calls = Drawing();
  ASSERT_FALSE(calls.empty());
  EXPECT_THAT(calls[0], StartsWith("FillPath clip=T brush=solid:000000 mix=0D0D fl=wind"));
  SelectObject(hdc, GetStockObject(BLACK_PEN));
  DeleteObject(wide);
}

TEST_F(EngineTest, RefusedWideStrokeIsFilledAsItsOutline) {
  rec->refuseStrokePath = true;
  OpenPage();
  LOGBRUSH lb{BS_SOLID, RGB(0, 255, 0), 0};
  // Flat ends add nothing beyond 100 and 120, so the outline is an exact rectangle: y 8 and 12
  // become 128 and 192.
  HPEN wide = ExtCreatePen(PS_GEOMETRIC | PS_ENDCAP_FLAT | PS_JOIN_MITER, 4, &lb, 0, nullptr);
  SelectObject(hdc, wide);
  MoveToEx(hdc, 100, 10, nullptr);
  LineTo(hdc, 120, 10);
  const auto calls = Drawing();
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0], "StrokePath! clip=T brush=solid:00FF00 mix=0D0D la=1 w=4 gx=0 path=BER 1600,160 1920,160");
  // A flat-ended segment of width 4: the rectangle 100..120 × 8..12.
  EXPECT_EQ(calls[1],
            "FillPath clip=T brush=solid:00FF00 mix=0D0D fl=wind path=BERC 1600,128 1920,128 1920,192 1600,192");
  SelectObject(hdc, GetStockObject(BLACK_PEN));
  DeleteObject(wide);
}

TEST_F(EngineTest, TransformsReachTheDriver) {
  OpenPage();
  LOGBRUSH lb{BS_SOLID, 0, 0};
  HPEN wide = ExtCreatePen(PS_GEOMETRIC | PS_ENDCAP_SQUARE | PS_JOIN_BEVEL, 10, &lb, 0, nullptr);
  SelectObject(hdc, wide);
  // 254 units are 25.4 mm, one inch, so 300 pixels or 4800 in fixed point; the negative y turns
  // positive on the page. The pen width stays 10 in logical units, and the transform passed along
  // with it (gx=2, a scale) tells the driver how to size it.
  SetMapMode(hdc, MM_LOMETRIC);  // 0.1 mm at 300 dpi, y up
  MoveToEx(hdc, 254, -254, nullptr);
  LineTo(hdc, 508, -508);
  SetMapMode(hdc, MM_TEXT);
  // SetWorldTransform works only in the advanced graphics mode, so this has to come first. The
  // matrix then maps (10, 0) to (100, 110), logged as 1600,1760. A rotation is a general
  // transform, hence gx=3.
  SetGraphicsMode(hdc, GM_ADVANCED);
  const XFORM rotate{0, 1, -1, 0, 100, 100};
  SetWorldTransform(hdc, &rotate);
  MoveToEx(hdc, 0, 0, nullptr);
  LineTo(hdc, 10, 0);
  EXPECT_THAT(Drawing(), ElementsAre("StrokePath clip=T brush=solid:000000 mix=0D0D la=1 w=10 gx=2 path=BER 4800,4800 "
                                     "9600,9600",
                                     "StrokePath clip=T brush=solid:000000 mix=0D0D la=1 w=10 gx=3 path=BER 1600,1600 "
                                     "1600,1760"));
  SelectObject(hdc, GetStockObject(BLACK_PEN));
  DeleteObject(wide);
}

}  // namespace

namespace {

TEST_F(EngineTest, PrinterNamesResolveToDriverAndConfigurationModule) {
  std::vector<HANDLE> closed;
  // The resolver and its closePrinter callback capture locals of this test by reference, so it
  // must be removed again before the test returns.
  platform::engine::SetPrinterResolver(
      [&](std::u16string_view name) -> std::optional<platform::engine::PrinterBinding> {
        if (name != u"Plotter") return std::nullopt;
        platform::engine::PrinterBinding b;
        b.driverPath = platform::base::FromUtf8(recorder.path());
        b.configPath = b.driverPath;
        b.printer = kPrinter;
        b.portName = u"SOCK_10.0.0.5";
        b.closePrinter = [&](HANDLE h) { closed.push_back(h); };
        return b;
      });
  SetLastError(0);
  EXPECT_EQ(CreateDCW(nullptr, u"Nobody", nullptr, nullptr), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PRINTER_NAME));
  HDC dc = CreateDCW(nullptr, u"Plotter", nullptr, nullptr);
  ASSERT_NE(dc, nullptr);
  EXPECT_EQ(GetDeviceCaps(dc, TECHNOLOGY), DT_RASPRINTER);
  // The port name from the binding must get through to the driver's state.
  EXPECT_EQ(rec->logAddress, u"SOCK_10.0.0.5");
  DeleteDC(dc);
  DEVMODEW dm{};
  dm.dmSize = sizeof dm;
  EXPECT_EQ(DeviceCapabilitiesW(u"Plotter", nullptr, 20553, nullptr, &dm), 2);
  EXPECT_EQ(DeviceCapabilitiesA("Plotter", nullptr, 1, nullptr, nullptr), 1);
  EXPECT_EQ(DeviceCapabilitiesW(u"Nobody", nullptr, 1, nullptr, nullptr), -1);
  char names[2][64];
  // Filled with a non-zero byte so that the terminators compared below must have been written by
  // the call. The names lie 64 bytes apart, matching the array's rows.
  std::memset(names, 'x', sizeof names);
  EXPECT_EQ(DeviceCapabilitiesA("Plotter", nullptr, 16, names[0], nullptr), 2);
  EXPECT_STREQ(names[0], "A4");
  EXPECT_STREQ(names[1], "Rolle \xFC");  // Windows-1252
  platform::engine::SetPrinterResolver(nullptr);
  EXPECT_EQ(closed.size(), 5u);  // every open printer handle is closed again
  EXPECT_THAT(rec->log, ::testing::Contains("DeviceCapabilities 20553 printer=0x1234 dm=yes"));
}

TEST_F(EngineTest, RefusedPatternBlitIsRenderedForCopyBits) {
  rec->refuseBitBlt = true;
  rec->recordPixels = true;
  OpenPage();
  HBRUSH red = CreateSolidBrush(RGB(255, 0, 0));
  SelectObject(hdc, red);
  // The engine paints the brush into a 2 × 2 bitmap of its own and sends that instead. Its pixels
  // are already in device colours, so the CopyBits line has no translation.
  PatBlt(hdc, 5, 5, 2, 2, PATCOPY);
  EXPECT_THAT(Drawing(), ElementsAre("BitBlt! trg=5,5,7,7 clip=T rop=F0F0 brush=solid:0000FF src=none",
                                     "CopyBits dest=5,5,7,7 clip=T src=(0,0) fmt5 2x2 td px 0000FF,0000FF/0000FF,0000FF"));
  SelectObject(hdc, GetStockObject(WHITE_BRUSH));
  DeleteObject(red);
}

TEST(MemoryDc, DrawsIntoItsBitmap) {
  HDC mem = CreateCompatibleDC(nullptr);
  ASSERT_NE(mem, nullptr);
  BITMAPINFO bmi{};
  // The negative height makes the rows top-down, so the first bytes in memory belong to pixel (0,
  // 0).
  bmi.bmiHeader = BITMAPINFOHEADER{40, 8, -8, 1, 24, BI_RGB, 0, 0, 0, 0, 0};
  void* bits = nullptr;
  // bits points into the bitmap's own memory. Drawing through the DC shows up there, and the
  // pointer is valid until the bitmap is deleted.
  HBITMAP dib = CreateDIBSection(mem, &bmi, DIB_RGB_COLORS, &bits, nullptr, 0);
  ASSERT_NE(bits, nullptr);
  HGDIOBJ old = SelectObject(mem, dib);
  RECT all{0, 0, 8, 8};
  HBRUSH red = CreateSolidBrush(RGB(255, 0, 0));
  FillRect(mem, &all, red);
  SelectObject(mem, GetStockObject(NULL_PEN));
  Rectangle(mem, 2, 2, 6, 6);  // white brush, one pixel smaller without a pen
  EXPECT_EQ(GetPixel(mem, 0, 0), RGB(255, 0, 0));
  EXPECT_EQ(GetPixel(mem, 2, 2), RGB(255, 255, 255));
  EXPECT_EQ(GetPixel(mem, 4, 4), RGB(255, 255, 255));
  // Rectangle 2..6 without a pen covers 2..4, so pixel 5 keeps the red from FillRect.
  EXPECT_EQ(GetPixel(mem, 5, 5), RGB(255, 0, 0));
  // Blue-green-red bytes in memory, rows top-down.
  EXPECT_EQ(static_cast<BYTE*>(bits)[0], 0);
  EXPECT_EQ(static_cast<BYTE*>(bits)[2], 255);
  SelectObject(mem, old);
  DeleteObject(dib);
  DeleteObject(red);
  DeleteDC(mem);
}

// A DIB header the bits cannot be read by is refused, the tallest top-down
// height included (it has no positive row count).
TEST(MemoryDc, UnreadableDibHeadersAreRefused) {
  HDC mem = CreateCompatibleDC(nullptr);
  ASSERT_NE(mem, nullptr);
  std::vector<BYTE> bits(64);
  // Each case spoils one field and leaves the rest valid: height, width, bit count, compression.
  // INT32_MIN cannot be negated in 32 bits, so it must be refused before a row count is derived
  // from it.
  struct Case {
    LONG width, height;
    WORD bitCount;
    DWORD compression;
  } cases[] = {{2, INT32_MIN, 24, BI_RGB}, {-2, 2, 24, BI_RGB}, {2, 2, 3, BI_RGB}, {2, 2, 24, 7}};
  for (const Case& c : cases) {
    BITMAPINFO bmi{};
    bmi.bmiHeader = BITMAPINFOHEADER{40, c.width, c.height, 1, c.bitCount, c.compression, 0, 0, 0, 0, 0};
    EXPECT_EQ(StretchDIBits(mem, 0, 0, 2, 2, 0, 0, 2, 2, bits.data(), &bmi, DIB_RGB_COLORS, SRCCOPY), 0)
        << c.width << "x" << c.height << " " << c.bitCount;
  }
  BITMAPINFO tallest{};
  tallest.bmiHeader = BITMAPINFOHEADER{40, 2, INT32_MIN, 1, 24, BI_RGB, 0, 0, 0, 0, 0};
  void* dibBits = nullptr;
  // The same header must also be refused by the other functions that take one: no bitmap here, and
  // zero rows from SetDIBits and GetDIBits below.
  EXPECT_EQ(CreateDIBSection(mem, &tallest, DIB_RGB_COLORS, &dibBits, nullptr, 0), nullptr);
  HBITMAP bitmap = CreateCompatibleBitmap(mem, 2, 2);
  EXPECT_EQ(SetDIBits(mem, bitmap, 0, 2, bits.data(), &tallest, DIB_RGB_COLORS), 0);
  EXPECT_EQ(GetDIBits(mem, bitmap, 0, 2, bits.data(), &tallest, DIB_RGB_COLORS), 0);
  DeleteObject(bitmap);
  DeleteDC(mem);
}

}  // namespace

namespace {

// A 2 × 1 DIB of every depth whose pixels are red and blue reaches
// DrvCopyBits in its own format with a translation to the device's colours.
TEST_F(EngineTest, DibsOfEveryDepthTranslateToDeviceColours) {
  rec->recordPixels = true;
  OpenPage();
  // Each row encodes red then blue. At 4 bits, 0x01 holds index 0 in its high half and 1 in its
  // low half. At 16 bits, the bytes 00 7C form 0x7C00, full red. At 24 bits, 6 bytes are padded to
  // 8.
  struct Case {
    WORD bits;
    std::vector<BYTE> row;  // one row, padded to 4 bytes
    const char* format;
  } cases[] = {
      {1, {0x40, 0, 0, 0}, "fmt1 2x1"},        // index 0 red, 1 blue
      {4, {0x01, 0, 0, 0}, "fmt2 2x1"},
      {8, {0x00, 0x01, 0, 0}, "fmt3 2x1"},
      {16, {0x00, 0x7C, 0x1F, 0x00}, "fmt4 2x1"},  // 5-5-5
      {24, {0, 0, 255, 255, 0, 0, 0, 0}, "fmt5 2x1"},
      {32, {0, 0, 255, 0, 255, 0, 0, 0}, "fmt6 2x1"},
  };
  for (const auto& c : cases) {
    struct {
      BITMAPINFOHEADER h;
      RGBQUAD colors[256];
    } bmi{};
    // The colour table follows the header for every depth, though just the depths up to 8 bits
    // look colours up in it. The expected translated pixels are the same for each format.
    bmi.h = BITMAPINFOHEADER{40, 2, 1, 1, c.bits, BI_RGB, 0, 0, 0, 0, 0};
    bmi.colors[0] = RGBQUAD{0, 0, 255, 0};
    bmi.colors[1] = RGBQUAD{255, 0, 0, 0};
    rec->Clear();
    StretchDIBits(hdc, 0, 0, 2, 1, 0, 0, 2, 1, c.row.data(), reinterpret_cast<BITMAPINFO*>(&bmi), DIB_RGB_COLORS,
                  SRCCOPY);
    ASSERT_EQ(Drawing().size(), 1u) << c.bits;
    EXPECT_THAT(Drawing()[0], HasSubstr(c.format)) << c.bits;
    EXPECT_THAT(Drawing()[0], HasSubstr("px 0000FF,FF0000")) << c.bits;
  }
}

}  // namespace

namespace {

// A driver installed in the virtual root is loaded by its Windows path.
TEST(DriverLoading, WindowsPathGoesThroughTheModuleLoader) {
  // Declared first so that it is destroyed last, after the module and the DC that use files below
  // it.
  platform::files::ScopedTestRoot root;
  orv::testing::CopyBuiltFile("RECORDER.DLL", orv::testing::DriverDir(root));
  const char16_t* kPath = u"C:\\WINDOWS\\system32\\spool\\drivers\\w32x86\\2\\RECORDER.DLL";
  // The test holds its own reference to the module. That keeps the recorder's state and log
  // readable after DeleteDC, so FreeLibrary comes after the comparison.
  HMODULE module = LoadLibraryW(kPath);
  ASSERT_NE(module, nullptr);
  RecorderState* rec = reinterpret_cast<PFN_RecorderControl>(GetProcAddress(module, "RecorderControl"))();
  HDC dc = platform::engine::CreatePrinterDC(kPath, u"Installed", nullptr, nullptr);
  ASSERT_NE(dc, nullptr);
  DeleteDC(dc);
  EXPECT_THAT(rec->log, ElementsAre("EnablePDEV dm=no", "CompletePDEV", "EnableSurface", "DisableSurface",
                                    "DisablePDEV"));
  FreeLibrary(module);
  SetLastError(0);
  EXPECT_EQ(platform::engine::CreatePrinterDC(u"C:\\WINDOWS\\NOPE.DLL", u"x", nullptr, nullptr), nullptr);
  EXPECT_NE(GetLastError(), 0u);
}

}  // namespace

namespace {

// Shrinking a one-bit image by half: BLACKONWHITE keeps the black pixel that
// the nearest-pixel modes drop.
TEST_F(EngineTest, RefusedShrinkCombinesPixelsInBlackOnWhiteMode) {
  rec->recordPixels = true;
  rec->refuseStretchBlt = true;
  OpenPage();
  struct {
    BITMAPINFOHEADER h{40, 4, 1, 1, 1, BI_RGB, 0, 0, 0, 0, 0};
    RGBQUAD colors[2] = {{0, 0, 0, 0}, {255, 255, 255, 0}};
    // The second half of the row is black, white. Combining the pair keeps the black pixel, while
    // the nearest-pixel mode takes the white one.
    DWORD row = 0xD0;  // 1, 1, 0, 1
  } dib;
  const struct {
    int mode;
    const char* pixels;
  } cases[] = {{BLACKONWHITE, "px FFFFFF,000000"}, {COLORONCOLOR, "px FFFFFF,FFFFFF"}};
  for (const auto& c : cases) {
    SetStretchBltMode(hdc, c.mode);
    rec->Clear();
    StretchDIBits(hdc, 0, 0, 2, 1, 0, 0, 4, 1, &dib.row, reinterpret_cast<const BITMAPINFO*>(&dib), DIB_RGB_COLORS,
                  SRCCOPY);
    ASSERT_EQ(Drawing().size(), 2u);
    // Entry 0 is the refused StretchBlt; entry 1 is the CopyBits with the image the engine shrank.
    EXPECT_THAT(Drawing()[1], HasSubstr(c.pixels)) << c.mode;
  }
}

}  // namespace

namespace {

TEST_F(EngineTest, RefusedStyledStrokeIsFilledDashByDash) {
  rec->refuseStrokePath = true;
  OpenPage();
  // One period is 8 pixels, so dashes start at 100, 108 and 116. The third would end at 122 but is
  // cut at the end of the line, 120.
  HPEN dash = CreatePen(PS_DASH, 0, 0);  // 6 on, 2 off, in one-pixel style steps
  SelectObject(hdc, dash);
  MoveToEx(hdc, 100, 100, nullptr);
  LineTo(hdc, 120, 100);
  const auto calls = Drawing();
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_THAT(calls[0], HasSubstr("la=8 styles=2"));
  // Dashes 100..106, 108..114, 116..120, each half a pixel longer at both
  // ends (square ends of the one-pixel line).
  EXPECT_EQ(calls[1],
            "FillPath clip=T brush=solid:000000 mix=0D0D fl=wind path=BERC 1592,1592 1704,1592 1704,1608 1592,1608 | "
            "BERC 1720,1592 1832,1592 1832,1608 1720,1608 | BERC 1848,1592 1928,1592 1928,1608 1848,1608");
  SelectObject(hdc, GetStockObject(BLACK_PEN));
  DeleteObject(dash);
}

}  // namespace

namespace {

TEST_F(EngineTest, ArcsArePiecesOfBeziers) {
  OpenPage();
  SelectObject(hdc, GetStockObject(NULL_BRUSH));
  // The start point is on the right at (100, 50) and the end at the top, (50, 0). The curve's
  // first control point therefore goes up, to y 800 − 442 = 358.
  Arc(hdc, 0, 0, 100, 100, 100, 50, 50, 0);  // a quarter, counter-clockwise from the right
  // A pie begins at the centre, runs straight to the start of the arc and closes back to the
  // centre.
  Pie(hdc, 0, 0, 100, 100, 100, 50, 50, 0);
  // Applies to the arcs that follow. From the same start the curve now goes down first, to y 1242.
  SetArcDirection(hdc, AD_CLOCKWISE);
  Arc(hdc, 0, 0, 100, 100, 100, 50, 50, 0);  // three quarters the other way
  EXPECT_THAT(Drawing(),
              ElementsAre(HasSubstr("path=BERZ 1600,800 1600,358 1242,0 800,0"),
                          HasSubstr("path=BR 800,800 1600,800 | ECZ 1600,358 1242,0 800,0"),
                          HasSubstr("path=BERZ 1600,800 1600,1242 1242,1600 800,1600 ")));
}

}  // namespace

namespace {

// Where the mask keeps the destination, the engine clips instead: the source
// copy reaches DrvCopyBits under the region of the mask's 1 bits.
TEST_F(EngineTest, MaskThatKeepsTheDestinationBecomesAClip) {
  // With BitBlt unhooked, the masked copy has to reach the driver by way of CopyBits.
  rec->hooks &= ~HOOK_BITBLT;
  OpenPage();
  HDC mem = CreateCompatibleDC(hdc);
  BITMAPINFO bmi{};
  bmi.bmiHeader = BITMAPINFOHEADER{40, 4, -1, 1, 24, BI_RGB, 0, 0, 0, 0, 0};
  void* bits = nullptr;
  HBITMAP src = CreateDIBSection(mem, &bmi, DIB_RGB_COLORS, &bits, nullptr, 0);
  HGDIOBJ old = SelectObject(mem, src);
  // CreateBitmap expects rows padded to 2 bytes. 0x90 sets pixels 0 and 3, which gives the clip
  // rectangles 10..11 and 13..14.
  const BYTE maskRow[2] = {0x90, 0};  // 1, 0, 0, 1
  HBITMAP mask = CreateBitmap(4, 1, 1, 1, maskRow);
  // MAKEROP4 takes the operation for mask bits of 1 first and the one for 0 second. The second
  // leaves the destination as it is, so those pixels can simply be clipped out.
  EXPECT_TRUE(MaskBlt(hdc, 10, 10, 4, 1, mem, 0, 0, mask, 0, 0, MAKEROP4(SRCCOPY, 0x00AA0029)));
  EXPECT_THAT(Drawing(), ElementsAre(StartsWith("CopyBits dest=10,10,14,11 clip=X[10,10,11,11;13,10,14,11] ")));
  SelectObject(mem, old);
  DeleteObject(src);
  DeleteObject(mask);
  DeleteDC(mem);
}

}  // namespace

namespace {

// Two threads drawing on one DC: the driver sees one call at a time.
TEST_F(EngineTest, CallsOnOneDcAreSerialised) {
  OpenPage();
  auto draw = [this] {
    for (int i = 0; i < 200; ++i) {
      const POINT line[2] = {{i, 0}, {i, 10}};
      Polyline(hdc, line, 2);
    }
  };
  std::thread a(draw), b(draw);
  // Both threads must have finished before the log is read. Each Polyline gives one StrokePath
  // line, so 2 × 200 calls must leave exactly 400.
  a.join();
  b.join();
  EXPECT_EQ(Drawing().size(), 400u);
}

}  // namespace

namespace {

TEST_F(EngineTest, GeometricPenWithAHatchStrokesWithTheRealizedHatch) {
  OpenPage();
  // The hatch takes its foreground from the pen's brush and its background from the DC. The
  // default background mode is opaque, so the mix is 0D0D and the gaps are painted too.
  LOGBRUSH lb{BS_HATCHED, RGB(0, 0, 255), HS_BDIAGONAL};
  HPEN pen = ExtCreatePen(PS_GEOMETRIC | PS_ENDCAP_ROUND, 8, &lb, 0, nullptr);
  SelectObject(hdc, pen);
  MoveToEx(hdc, 100, 100, nullptr);
  LineTo(hdc, 200, 100);
  EXPECT_THAT(Drawing(), ElementsAre("RealizeBrush hatch3 fg=FF0000 bg=FFFFFF",
                                     StartsWith("StrokePath clip=T brush=rb:hatch3 fg=FF0000 bg=FFFFFF mix=0D0D la=1")));
  SelectObject(hdc, GetStockObject(BLACK_PEN));
  DeleteObject(pen);
}

}  // namespace

namespace {

// SRCPAINT of a one-bit image onto a driver that refuses it: the black
// pixels (which leave the page as it is) are clipped away.
TEST_F(EngineTest, RefusedSrcPaintSendsOnlyThePixelsThatChangeThePage) {
  rec->refuseBitBlt = true;
  OpenPage();
  struct {
    BITMAPINFOHEADER h{40, 4, -1, 1, 1, BI_RGB, 0, 0, 0, 0, 0};
    RGBQUAD colors[2] = {{0, 0, 0, 0}, {255, 255, 255, 0}};
    // 0x60 is 0, 1, 1, 0. OR with white gives white whatever is on the page, so a plain copy gives
    // the same result for those two pixels. They are adjacent, at x 11 and 12, and so form a
    // single rectangle clip.
    DWORD row = 0x60;  // black, white, white, black
  } dib;
  StretchDIBits(hdc, 10, 10, 4, 1, 0, 0, 4, 1, &dib.row, reinterpret_cast<const BITMAPINFO*>(&dib), DIB_RGB_COLORS,
                SRCPAINT);
  EXPECT_THAT(Drawing(), ElementsAre(StartsWith("BitBlt! trg=10,10,14,11 clip=T rop=EEEE"),
                                     StartsWith("CopyBits dest=10,10,14,11 clip=R(11,10,13,11) ")));
}

}  // namespace

namespace {

// A driver with DrvTextOut receives the string with its glyphs as paths, and
// may hand it back to EngTextOut.
TEST_F(EngineTest, HookedTextOutGetsGlyphPathsAndCanHandThemBack) {
  // With nothing omitted the driver also receives TextOut. With the default list, text reaches it
  // as filled paths.
  rec->omit.clear();
  OpenPage();
  HFONT font = CreateFontW(-100, 0, 0, 0, FW_NORMAL, 0, 0, 0, 0, 0, 0, 0, 0, u"DejaVu Sans");
  SelectObject(hdc, font);
  SetBkMode(hdc, TRANSPARENT);
  // Puts the reference point on the baseline, so the first glyph's position is exactly the
  // (100,200) passed to TextOutW.
  SetTextAlign(hdc, TA_BASELINE);
  TextOutW(hdc, 100, 200, u"II", 2);
  const auto calls = Drawing();
  ASSERT_EQ(calls.size(), 3u);
  EXPECT_THAT(calls[0], StartsWith("TextOut clip=T fore=solid:000000 opaque=none glyphs=(100,200),("));
  // No "!" means the driver accepted the call, even though it let the engine do the drawing. That
  // produces one fill for each of the two glyphs.
  EXPECT_EQ(calls[0].find('!'), std::string::npos);
  EXPECT_THAT(calls[1], StartsWith("FillPath clip=T brush=solid:000000"));
  EXPECT_THAT(calls[2], StartsWith("FillPath clip=T brush=solid:000000"));
  SelectObject(hdc, GetStockObject(SYSTEM_FONT));
  DeleteObject(font);
}

}  // namespace

namespace {

// The kernel-mode text conversions cut at the buffer's end instead of
// failing, add no NUL, and use Windows-1252 (0x80 is the euro sign).
TEST(EngTextConversion, CutsAtTheBufferAndUsesTheAnsiCodePage) {
  struct Case {
    std::u16string text;
    ULONG maxBytes;
    std::string expected;
  };
  // The euro case splits its literal after \x80, because the digit 5 would otherwise be read as
  // part of the hex escape.
  const Case cases[] = {
      {u"Plot", 8, "Plot"},
      {u"Plot", 4, "Plot"},
      {u"Plot", 3, "Plo"},
      {u"Plot", 0, ""},
      {u"\u20AC5 \u0416", 8, "\x80" "5 ?"},  // the euro sign is 0x80; Cyrillic is not in the code page
      {u"", 8, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(platform::base::ToUtf8(c.text) + " into " + std::to_string(c.maxBytes));
    // One byte more than the largest maxBytes, so out[stored] stays inside the array even when a
    // conversion fills all 8 bytes.
    char out[9];
    std::memset(out, '#', sizeof out);
    // A value no case expects, so a call that stores no count is noticed, even where the result is
    // empty.
    ULONG stored = 99;
    std::u16string text = c.text;
    EngUnicodeToMultiByteN(out, c.maxBytes, &stored, text.data(), static_cast<ULONG>(text.size() * 2));
    EXPECT_EQ(stored, c.expected.size());
    EXPECT_EQ(std::string(out, stored), c.expected);
    EXPECT_EQ(out[stored], '#');  // nothing written past the text
  }
  // An odd byte count converts the whole characters only.
  char out[4] = {};
  ULONG stored = 0;
  std::u16string text = u"ab";
  // Three bytes are one and a half UTF-16 characters, so just "a" is converted.
  EngUnicodeToMultiByteN(out, sizeof out, &stored, text.data(), 3);
  EXPECT_EQ(std::string(out, stored), "a");

  WCHAR wide[4];
  // The marker shows where writing stops. The 6-byte limit holds three characters, so the fourth
  // element must still be '#' although there is a fourth input byte.
  std::fill(std::begin(wide), std::end(wide), u'#');
  char ansi[] = "\x80xyz";
  EngMultiByteToUnicodeN(wide, 6, &stored, ansi, 4);  // room for three characters
  EXPECT_EQ(stored, 6u);
  EXPECT_EQ(std::u16string(wide, 4), u"\u20ACxy#");
  EngMultiByteToUnicodeN(wide, 8, nullptr, ansi, 0);  // a NULL count is allowed
}

}  // namespace
