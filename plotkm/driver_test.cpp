// The DDI entry points through the exported function table, on engine
// objects made with the engine's own services and a spooler printer in a
// temporary root.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/include/winddi.h"
#include "platform/include/host/engine.h"
#include "platform/include/host/test_root.h"
#include "platform/include/winreg.h"
#include "platform/include/host/spooler.h"
#include "plotkm/pdev.h"
#include "testing/stream_matchers.h"
#include "settings/devmode.h"
#include "testing/job_stream.h"
#include "testing/printers.h"

// Drives the driver as the engine would and checks the bytes that reach the spooler.
// DrvEnableDriver is the one entry point called by name; the others are looked up by index in a
// map that the fixture fills from the returned table. The fixture also puts a sink in the
// spooler's place that collects the writes. A typical test runs StartJob, StartPage, drawing
// calls, SendPage and EndDoc, then reads the stream with All, Drawing or PeNumbers. Output is
// buffered, so the stream is complete only after EndDoc.
ORV_EXTERN_C BOOL DrvEnableDriver(ULONG iEngineVersion, ULONG cj, DRVENABLEDATA* pded);

namespace orv::plotkm {
namespace {

using orv::testing::DefaultJobHeader;
using orv::testing::DefaultLetterSetUp;
using orv::testing::DefaultPageHeader;
using orv::testing::kUelLine;
using orv::testing::PjlLines;


// The job of a default T50 devmode at firmware level 10, named "Job 1".
const std::string kJobHeader = DefaultJobHeader("Job 1");
// Expected streams are put together from these parts: the job header once, then page header,
// set-up, drawing and page end for each page, and the job trailer last.
const std::string kPageHeader = DefaultPageHeader();
const std::string kLetterSetUp = DefaultLetterSetUp();
const std::string kPageEnd = "PG;" + kUelLine;
const std::string kJobTrailer = "@PJL EOJ" + kUelLine;

class Ddi : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(orv::testing::InstallTestPrinter(u"Plotter", u"Lumeno Print System T50", u"FILE:", &printer));
    // The sink is engine-wide and captures this fixture, so TearDown has to take it away again.
    platform::engine::SetPrintSink([this](HANDLE, const void* data, DWORD size, DWORD* written) -> BOOL {
      // Thrown before the bytes are recorded, so a failed write leaves no entry in writes.
      if (throwOnWrite) throw std::runtime_error("spooler gone");
      writes.emplace_back(static_cast<const char*>(data), size);
      *written = size;
      return TRUE;
    });
    DRVENABLEDATA ded{};
    ASSERT_TRUE(DrvEnableDriver(ENGINE_VERSION, sizeof ded, &ded));
    // The table has no end marker; its length is in ded.c. Keying by iFunc makes the tests
    // independent of the table's order.
    for (ULONG i = 0; i < ded.c; ++i) fn[ded.pdrvfn[i].iFunc] = ded.pdrvfn[i].pfn;
  }
  void TearDown() override {
    // Goes first, while the printer handle and the sink still exist. The null checks matter
    // because TearDown also runs when an ASSERT in SetUp has failed.
    if (pdev != nullptr) Call<PFN_DrvDisablePDEV>(INDEX_DrvDisablePDEV)(pdev);
    platform::engine::SetPrintSink(platform::engine::PrintSink{});
    if (printer != nullptr) ClosePrinter(printer);
  }

  template <typename F>
  F Call(ULONG index) {
    // An index that is not in the table makes at() throw, which fails the test instead of calling
    // a null pointer. F is not checked against the index, so the two have to be paired with care.
    return reinterpret_cast<F>(reinterpret_cast<void (*)()>(fn.at(index)));
  }

  DHPDEV Enable(DEVMODEW* dm, GDIINFO* caps = nullptr, DEVINFO* info = nullptr) {
    // Callers that don't look at the capabilities leave out caps and info; the driver still gets
    // full-size records to fill.
    GDIINFO localCaps{};
    DEVINFO localInfo{};
    HSURF patterns[6] = {};
    DHPDEV d = Call<PFN_DrvEnablePDEV>(INDEX_DrvEnablePDEV)(
        dm, const_cast<LPWSTR>(u"FILE:"), 6, patterns, sizeof(GDIINFO), reinterpret_cast<ULONG*>(caps ? caps : &localCaps),
        sizeof(DEVINFO), info ? info : &localInfo, fakeHdev, const_cast<LPWSTR>(u"Plotter"), printer);
    return d;
  }
  // A device surface head for the calls that take one: the driver only
  // finds its PDEV through it.
  SURFOBJ* Surface(DHPDEV d) {
    // One member serves all calls, so a new call resets what an earlier pointer refers to; two
    // different surfaces can't be in use at once.
    surface = SURFOBJ{};
    surface.dhpdev = d;
    // Letter at 400 dpi: 8.5 × 400 = 3400 and 11 × 400 = 4400 pixels.
    surface.sizlBitmap = SIZEL{3400, 4400};
    surface.iType = STYPE_DEVICE;
    return &surface;
  }
  void StartJob(const char16_t* name = u"Job 1") {
    // Overwrites pdev, so a test that starts a second job on a new device disables the old one
    // first.
    pdev = Enable(wrapper.Devmode());
    ASSERT_NE(pdev, nullptr);
    ASSERT_TRUE(Call<PFN_DrvStartDoc>(INDEX_DrvStartDoc)(Surface(pdev), const_cast<LPWSTR>(name), 1));
  }
  BOOL StartPage() { return Call<PFN_DrvStartPage>(INDEX_DrvStartPage)(Surface(pdev)); }
  BOOL SendPage() { return Call<PFN_DrvSendPage>(INDEX_DrvSendPage)(Surface(pdev)); }
  BOOL EndDoc(FLONG fl = 0) { return Call<PFN_DrvEndDoc>(INDEX_DrvEndDoc)(Surface(pdev), fl); }
  // Where one write ends and the next begins depends on the buffer, so content is compared on the
  // joined stream.
  std::string All() const {
    std::string all;
    for (const auto& w : writes) all += w;
    return all;
  }

  BOOL Stroke(const std::vector<POINTL>& points, ULONG color = 0, CLIPOBJ* clip = nullptr, bool close = false) {
    PATHOBJ* path = EngCreatePath();
    // Paths are in 28.4 fixed point, so a pixel is 16 units: (10, 20) becomes (160, 320). points
    // must hold at least one point.
    PATHOBJ_bMoveTo(path, POINTFIX{points[0].x * 16, points[0].y * 16});
    std::vector<POINTFIX> rest;
    for (size_t i = 1; i < points.size(); ++i) rest.push_back(POINTFIX{points[i].x * 16, points[i].y * 16});
    if (!rest.empty()) PATHOBJ_bPolyLineTo(path, rest.data(), static_cast<ULONG>(rest.size()));
    if (close) PATHOBJ_bCloseFigure(path);
    BRUSHOBJ brush{};
    brush.iSolidColor = color;
    LINEATTRS la{};
    // Without LA_GEOMETRIC in fl the line is cosmetic and its width is read from the union's
    // integer member.
    la.elWidth.l = 1;
    BOOL ok = Call<PFN_DrvStrokePath>(INDEX_DrvStrokePath)(Surface(pdev), path, clip, nullptr, &brush, nullptr, &la,
                                                         0x0D0D);
    EngDeletePath(path);
    return ok;
  }

  // A bitmap of the engine's as the source of a copy or a stretch, locked
  // while the object lives.
  struct SourceBitmap {
    // With no bits passed in, the engine allocates the pixels itself. Top-down order puts the
    // first row at pvScan0, where a test can write it.
    SourceBitmap(SIZEL size, ULONG format)
        : bitmap(EngCreateBitmap(size, 0, format, BMF_TOPDOWN, nullptr)),
          surface(EngLockSurface(reinterpret_cast<HSURF>(bitmap))) {}
    // A copy would unlock and delete the same bitmap a second time.
    SourceBitmap(const SourceBitmap&) = delete;
    SourceBitmap& operator=(const SourceBitmap&) = delete;
    ~SourceBitmap() {
      // The lock has to be given back before the surface is deleted; surface is null when locking
      // failed.
      if (surface != nullptr) EngUnlockSurface(surface);
      EngDeleteSurface(reinterpret_cast<HSURF>(bitmap));
    }
    // Must stay declared before surface: members are initialised in declaration order, and the
    // lock needs this handle.
    HBITMAP bitmap;
    SURFOBJ* surface;
  };

  // Declared first, so the temporary root is in place before the other members are built and is
  // removed after they are gone.
  platform::files::ScopedTestRoot root;
  HANDLE printer = nullptr;
  std::map<ULONG, PFN> fn;
  std::vector<std::string> writes;
  bool throwOnWrite = false;
  // Starts out as the default devmode; a test changes it before StartJob or Enable, which pass it
  // to the driver.
  settings::DevmodeWrapper wrapper;
  // Just a non-null value to pass as the engine's handle. Only the address of surface is taken, so
  // it doesn't matter that surface is initialised later.
  HDEV fakeHdev = reinterpret_cast<HDEV>(&surface);
  SURFOBJ surface{};
  DHPDEV pdev = nullptr;
};

TEST_F(Ddi, EnableDriverChecksVersionAndSizeAndListsTwentyFunctions) {
  DRVENABLEDATA ded{};
  EngSetLastError(0);
  // The size and the pointer are good here, so the refusal comes from the version alone.
  EXPECT_FALSE(DrvEnableDriver(0x10000, sizeof ded, &ded));
  EXPECT_EQ(EngGetLastError(), 119u);
  // Eight bytes are below the smallest record of 12, which gives error 87 in place of 119.
  EXPECT_FALSE(DrvEnableDriver(ENGINE_VERSION, 8, &ded));
  EXPECT_EQ(EngGetLastError(), 87u);
  ASSERT_TRUE(DrvEnableDriver(ENGINE_VERSION, sizeof ded, &ded));
  EXPECT_EQ(ded.iDriverVersion, 0x20000u);
  std::vector<ULONG> order;
  for (ULONG i = 0; i < ded.c; ++i) order.push_back(ded.pdrvfn[i].iFunc);
  // Positions match the table: 0, 1, 7, 2 are enable, complete, reset and disable of the PDEV, and
  // 33, 32 at the end are start page and send page.
  EXPECT_EQ(order, (std::vector<ULONG>{0, 1, 7, 2, 3, 4, 14, 15, 16, 17, 18, 19, 20, 37, 12, 24, 35, 34, 33, 32}));
}

TEST_F(Ddi, EnablePdevRefusesMissingArgumentsAndRunsWithoutADevmode) {
  HSURF patterns[1] = {};
  GDIINFO caps{};
  DEVINFO info{};
  auto enable = Call<PFN_DrvEnablePDEV>(INDEX_DrvEnablePDEV);
  // The log address is missing here. The next call has the address but a pattern count of 0, with
  // the array pointer still valid, so it is the count that is refused.
  EXPECT_EQ(enable(nullptr, nullptr, 1, patterns, sizeof caps, reinterpret_cast<ULONG*>(&caps), sizeof info, &info,
                   fakeHdev, const_cast<LPWSTR>(u"Plotter"), printer),
            nullptr);
  EXPECT_EQ(enable(nullptr, const_cast<LPWSTR>(u"FILE:"), 0, patterns, sizeof caps, reinterpret_cast<ULONG*>(&caps),
                   sizeof info, &info, fakeHdev, const_cast<LPWSTR>(u"Plotter"), printer),
            nullptr);
  // A null devmode is accepted; the device then comes up at 400 dpi with a palette of its own.
  pdev = Enable(nullptr, &caps, &info);
  ASSERT_NE(pdev, nullptr);
  EXPECT_EQ(caps.ulLogPixelsX, 400u);
  EXPECT_NE(info.hpalDefault, nullptr);
}

TEST_F(Ddi, CapabilitiesOfLetterAt400DpiAndTheirLandscapeExchange) {
  struct Case {
    SHORT orientation;
    LONG leftMargin;
    ULONG horzSize, vertSize, horzRes, vertRes;
    POINTL offset;
    SIZEL phys;
  } cases[] = {
      {1, 0, 215, 279, 3400, 4400, {0, 0}, {3400, 4400}},
      {2, 0, 279, 215, 4400, 3400, {0, 0}, {4400, 3400}},
      // Half an inch on the left: 12.7 mm off the width, 200 pixels of offset.
      {1, 500, 203, 279, 3200, 4400, {200, 0}, {3400, 4400}},
      {2, 500, 279, 203, 4400, 3200, {0, 200}, {4400, 3400}},
  };
  for (const auto& c : cases) {
    // Names the failing case: landscape with the half-inch margin is 2 × 1000 + 500 = 2500.
    SCOPED_TRACE(c.orientation * 1000 + c.leftMargin);
    wrapper.Devmode()->dmOrientation = c.orientation;
    wrapper.Extra()->dmxLeftMargin = c.leftMargin;
    wrapper.Devmode()->dmScale = 50;  // reset to 100 by the paper lookup
    GDIINFO caps{};
    DEVINFO info{};
    DHPDEV d = Enable(wrapper.Devmode(), &caps, &info);
    ASSERT_NE(d, nullptr);
    // Millimetres are cut, not rounded: letter is 215.9 wide and gives 215, and with the margin
    // 215.9 - 12.7 = 203.2 gives 203. Landscape swaps the pair after the margin has been taken
    // off.
    EXPECT_EQ(caps.ulHorzSize, c.horzSize);
    EXPECT_EQ(caps.ulVertSize, c.vertSize);
    EXPECT_EQ(caps.ulHorzRes, c.horzRes);
    EXPECT_EQ(caps.ulVertRes, c.vertRes);
    EXPECT_EQ(caps.ptlPhysOffset.x, c.offset.x);
    EXPECT_EQ(caps.ptlPhysOffset.y, c.offset.y);
    // The sheet keeps its full size when a margin is set; only the printable resolution and the
    // offset change.
    EXPECT_EQ(caps.szlPhysSize.cx, c.phys.cx);
    EXPECT_EQ(caps.szlPhysSize.cy, c.phys.cy);
    // The diagonal of 400 by 400 is 565.68, cut to 565.
    EXPECT_EQ(caps.ulAspectXY, 565u);
    EXPECT_EQ(caps.denStyleStep, 16);
    EXPECT_EQ(caps.flTextCaps, 0x19F7u);
    EXPECT_EQ(caps.ulHTOutputFormat, 6u);
    EXPECT_EQ(info.flGraphicsCaps, 0x11Eu);
    EXPECT_EQ(info.lfDefaultFont.lfHeight, -56);
    EXPECT_EQ(info.lfAnsiVarFont.lfPitchAndFamily, 0x22);
    EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(info.lfAnsiVarFont.lfFaceName)), u"Helvetica");
    EXPECT_EQ(info.iDitherFormat, BMF_24BPP);
    // This device is not in pdev, so TearDown would not release it.
    Call<PFN_DrvDisablePDEV>(INDEX_DrvDisablePDEV)(d);
  }
}

TEST_F(Ddi, UnsupportedResolutionOfTheCallersDevmodeIsReplaced) {
  wrapper.Devmode()->dmPrintQuality = 720;
  wrapper.Devmode()->dmYResolution = 720;
  pdev = Enable(wrapper.Devmode());
  ASSERT_NE(pdev, nullptr);
  // The correction is written into the caller's own devmode, not just into the driver's state.
  EXPECT_EQ(wrapper.Devmode()->dmPrintQuality, 400);
  EXPECT_EQ(wrapper.Devmode()->dmYResolution, 400);
}

TEST_F(Ddi, PageCallsOutsideTheirStatesFailAndWriteNothing) {
  pdev = Enable(wrapper.Devmode());
  ASSERT_NE(pdev, nullptr);
  EXPECT_FALSE(StartPage());
  EXPECT_FALSE(SendPage());
  EXPECT_FALSE(EndDoc());
  ASSERT_TRUE(Call<PFN_DrvStartDoc>(INDEX_DrvStartDoc)(Surface(pdev), const_cast<LPWSTR>(u"Job 1"), 1));
  // A document is open but no page is, so sending still fails, while ending the document succeeds.
  EXPECT_FALSE(SendPage());
  EXPECT_TRUE(EndDoc());
  // A job without pages may leave a lone trailer or nothing. In neither case is there a job
  // header, so that header can't be sent by DrvStartDoc.
  EXPECT_TRUE(writes.empty() || All() == kJobTrailer);
}

TEST_F(Ddi, TwoPageJobWritesHeadersOnceAndReachesThePrinterInOneCall) {
  StartJob();
  ASSERT_TRUE(StartPage());
  ASSERT_TRUE(SendPage());
  ASSERT_TRUE(StartPage());
  ASSERT_TRUE(SendPage());
  // Two empty pages fit in the buffer, so nothing has left before the document ends.
  EXPECT_TRUE(writes.empty());
  ASSERT_TRUE(EndDoc(ED_ABORTDOC));  // an aborted job gets the same trailer
  ASSERT_EQ(writes.size(), 1u);
  const std::string page = kPageHeader + kLetterSetUp + kPageEnd;
  EXPECT_STREAM_EQ(writes[0], kJobHeader + page + page + kJobTrailer);
}

// Decodes the numbers of PE commands: one vector per PE, pen selections and
// flags left out.
std::vector<std::vector<int32_t>> PeNumbers(const std::string& stream) {
  std::vector<std::vector<int32_t>> out;
  for (const std::string& token : orv::testing::SplitStream(stream)) {
    if (token.rfind("PE", 0) != 0) continue;
    std::vector<int32_t> numbers;
    // Numbers are base 64 with the lowest digit first; scale is the weight of the digit being
    // read.
    uint64_t value = 0, scale = 1;
    bool pen = false;
    for (size_t i = 2; i < token.size(); ++i) {
      unsigned char b = static_cast<unsigned char>(token[i]);
      // The number after a colon is a pen, which is decoded like the rest and then dropped.
      if (b == ':') {
        pen = true;
        continue;
      }
      if (b == '<' || b == '=' || b == ';') continue;
      // Digits from 63 up continue a number, and those from 191 up end it. The bytes 0x47 0xC2
      // give 8 + 3 × 64 = 200, which stands for 100.
      if (b >= 63 && b < 127) {
        value += (b - 63) * scale;
        scale *= 64;
        continue;
      }
      value += (b - 191) * scale;
      // The lowest bit is the sign and the rest the size: 200 is 100, and 201 is -100.
      int32_t v = static_cast<int32_t>(value % 2 == 0 ? value / 2 : -static_cast<int64_t>(value / 2));
      if (!pen) numbers.push_back(v);
      pen = false;
      value = 0;
      scale = 1;
    }
    out.push_back(numbers);
  }
  return out;
}

TEST_F(Ddi, StrokesShareOnePeAndLongOnesSplitAt4095Points) {
  StartJob();
  ASSERT_TRUE(StartPage());
  ASSERT_TRUE(Stroke({{10, 20}, {30, 20}}));
  ASSERT_TRUE(Stroke({{30, 20}, {30, 50}}));
  ASSERT_TRUE(SendPage());
  ASSERT_TRUE(EndDoc());
  // Traced: 0xE7 is 231 - 191 = 40, so y 20, and 0xD3 is 20, so x 10. After the pen come the
  // relative steps 0 and +20. The second stroke goes on in the same PE with a new absolute move to
  // y 20, x 30.
  const std::string expectedPage =
      kLetterSetUp + "PW0.00LA1,1,2,1;PE<=\xe7\xd3:\xc3\xbf\xe7<=\xe7\xfb:\xc3\xfb\xbf;PG;" + kUelLine;
  EXPECT_STREAM_EQ(All(), kJobHeader + kPageHeader + expectedPage + kJobTrailer);

  writes.clear();
  Call<PFN_DrvDisablePDEV>(INDEX_DrvDisablePDEV)(pdev);
  StartJob();
  ASSERT_TRUE(StartPage());
  std::vector<POINTL> points;
  // y equals the point's index, so the first number of a PE tells which point it starts at.
  for (int i = 0; i < 10000; ++i) points.push_back(POINTL{i % 2 == 0 ? 0 : 100, i});
  ASSERT_TRUE(Stroke(points));
  ASSERT_TRUE(SendPage());
  ASSERT_TRUE(EndDoc());
  auto pe = PeNumbers(All());
  // Polylines of 4095, 4095 and 1812 points, each starting at the last point
  // of the one before: a move (2 numbers) and the relative pairs.
  ASSERT_EQ(pe.size(), 3u);
  // n points make one move and n - 1 pairs. The joints are counted once, so 4095 + 4094 + 1811
  // gives the 10000 points back.
  EXPECT_EQ(pe[0].size(), 2u + 2 * 4094);
  EXPECT_EQ(pe[1].size(), 2u + 2 * 4094);
  EXPECT_EQ(pe[2].size(), 2u + 2 * 1811);
  EXPECT_EQ(pe[1][0], 4094);  // y of point 4094, written first
  EXPECT_EQ(pe[2][0], 8188);
  // The stream left in pieces: every write-out but the last near the buffer size.
  ASSERT_GT(writes.size(), 5u);
  // The last write is left out because it holds whatever remained when the document ended.
  for (size_t i = 0; i + 1 < writes.size(); ++i) EXPECT_GE(writes[i].size(), 3400u) << i;
  for (const auto& w : writes) EXPECT_LE(w.size(), 3999u);
}

TEST_F(Ddi, ClosedStrokeRepeatsItsFirstPointAndClipRunsBecomeTwoPointLines) {
  StartJob();
  ASSERT_TRUE(StartPage());
  // The path holds three points and a close flag, so the last step back to (0, 0) has to come from
  // the driver.
  ASSERT_TRUE(Stroke({{0, 0}, {10, 0}, {10, 10}}, 0, nullptr, true));
  ASSERT_TRUE(SendPage());
  ASSERT_TRUE(EndDoc());
  auto pe = PeNumbers(All());
  ASSERT_EQ(pe.size(), 1u);
  // Move to (0, 0), then (0, +10), (+10, 0), (-10, -10) as y, x pairs.
  EXPECT_EQ(pe[0], (std::vector<int32_t>{0, 0, 0, 10, 10, 0, -10, -10}));

  writes.clear();
  Call<PFN_DrvDisablePDEV>(INDEX_DrvDisablePDEV)(pdev);
  StartJob();
  ASSERT_TRUE(StartPage());
  CLIPOBJ* clip = EngCreateClip();
  // With DC_RECT the clip is the bounds rectangle alone, so no region has to be built.
  clip->iDComplexity = DC_RECT;
  clip->rclBounds = RECTL{20, 0, 60, 100};
  ASSERT_TRUE(Stroke({{0, 10}, {100, 10}}, 0, clip));
  EngDeleteClip(clip);
  ASSERT_TRUE(SendPage());
  ASSERT_TRUE(EndDoc());
  pe = PeNumbers(All());
  ASSERT_EQ(pe.size(), 1u);
  // One run inside the rectangle: a two-point line from x 20 to about x 60.
  ASSERT_EQ(pe[0].size(), 4u);
  EXPECT_EQ(pe[0][0], 10);
  EXPECT_EQ(pe[0][1], 20);
  EXPECT_EQ(pe[0][2], 0);
  // The right edge 60 is outside the rectangle, so the last pixel is 59 and the step from 20 is
  // 39; the tolerance allows for an end on the edge.
  EXPECT_NEAR(pe[0][3], 39, 1);
}

TEST_F(Ddi, ResetPdevEndsTheOldJobWithoutTrailersAndCarriesTheName) {
  StartJob(u"Drawing A");
  ASSERT_TRUE(StartPage());
  DHPDEV fresh = Enable(wrapper.Devmode());
  ASSERT_NE(fresh, nullptr);
  EXPECT_TRUE(Call<PFN_DrvResetPDEV>(INDEX_DrvResetPDEV)(pdev, fresh));
  ASSERT_EQ(writes.size(), 1u);  // what was buffered, no trailer
  // These seven characters end the page set-up, so the old job stops there, without page end or
  // job trailer.
  EXPECT_EQ(writes[0].substr(writes[0].size() - 7), "PUPA0,0");
  Call<PFN_DrvDisablePDEV>(INDEX_DrvDisablePDEV)(pdev);
  // Hands the new device to the fixture, which disables it in TearDown.
  pdev = fresh;
  writes.clear();
  // The new context is not in a job; its next job keeps the name and page count.
  EXPECT_FALSE(StartPage());
  ASSERT_TRUE(Call<PFN_DrvStartDoc>(INDEX_DrvStartDoc)(Surface(pdev), nullptr, 2));
  ASSERT_TRUE(StartPage());
  // The page is still open here, and ending the document is accepted all the same.
  ASSERT_TRUE(EndDoc());
  EXPECT_EQ(All().find("JOB NAME"), std::string::npos);  // no job header: the page count was carried
  EXPECT_EQ(All().substr(0, kPageHeader.size()), kPageHeader);
}

TEST_F(Ddi, AnExceptionInsideAnEntryPointReturnsItsFailureValue) {
  StartJob();
  ASSERT_TRUE(StartPage());
  throwOnWrite = true;
  std::vector<POINTL> points;
  // 3000 points are more than the buffer holds, so a write, and with it the exception, happens
  // inside the stroke call.
  for (int i = 0; i < 3000; ++i) points.push_back(POINTL{i, i % 7});
  EXPECT_FALSE(Stroke(points));
  // The last write-out throws too: it is lost, the job ends, and the
  // application is told the job did not reach the spooler whole.
  EXPECT_FALSE(EndDoc());
  // Lets anything written while TearDown disables the device go through.
  throwOnWrite = false;
}

TEST_F(Ddi, EscapeSetsTheRasterTransparencyOnlyForAWellFormedRecord) {
  StartJob();
  auto escape = Call<PFN_DrvEscape>(INDEX_DrvEscape);
  // The first two words identify the record, and word 3 switches transparency on with 1 and off
  // with 0.
  uint32_t record[6] = {0x4F525658, 0x11311999, 1, 1, 0x00EE0086, 0};
  EXPECT_EQ(escape(Surface(pdev), 4115, sizeof record, record, 0, nullptr), 1u);
  // Differs from the good record in the last digit of the second word, which is enough to refuse
  // it.
  uint32_t wrong[6] = {0x4F525658, 0x1131199A, 1, 0, 0, 0};
  EXPECT_EQ(escape(Surface(pdev), 4115, sizeof wrong, wrong, 0, nullptr), 0u);
  uint32_t off[6] = {0x4F525658, 0x11311999, 1, 0, 0x00CC0020, 0};
  EXPECT_EQ(escape(Surface(pdev), 4115, 16, off, 0, nullptr), 0u);  // too short to hold word 4
  // 20 bytes cover words 0 to 4, so the sixth word may be left out.
  EXPECT_EQ(escape(Surface(pdev), 4115, 20, off, 0, nullptr), 1u);
  // Bits above the low 16 of the escape number are ignored.
  EXPECT_EQ(escape(Surface(pdev), 0x10000 | 4115, 20, off, 0, nullptr), 1u);
  EXPECT_EQ(escape(Surface(pdev), 8, 20, off, 0, nullptr), 0u);  // QUERYESCSUPPORT
  EXPECT_EQ(Call<PFN_DrvGetGlyphMode>(INDEX_DrvGetGlyphMode)(pdev, nullptr), ULONG{FO_PATHOBJ});
  EXPECT_TRUE(EndDoc());
}


// Builds a path of closed figures from pixel coordinates. A figure needs at least one point, and
// the caller deletes the path.
PATHOBJ* Figures(std::initializer_list<std::vector<POINTL>> figures) {
  PATHOBJ* path = EngCreatePath();
  for (const auto& f : figures) {
    PATHOBJ_bMoveTo(path, POINTFIX{f[0].x * 16, f[0].y * 16});
    std::vector<POINTFIX> rest;
    for (size_t i = 1; i < f.size(); ++i) rest.push_back(POINTFIX{f[i].x * 16, f[i].y * 16});
    PATHOBJ_bPolyLineTo(path, rest.data(), static_cast<ULONG>(rest.size()));
    PATHOBJ_bCloseFigure(path);
  }
  return path;
}

// The page's drawing: what follows the page set-up, up to the page end.
std::string Drawing(const std::string& all) {
  // The first match ends the set-up; fills contain the same text again further on. With several
  // pages only the first page's drawing is returned.
  size_t from = all.find("PUPA0,0") + 7;
  return all.substr(from, all.find("PG;") - from);
}

TEST_F(Ddi, FillsAreSentAsPolygonsOneMultiPartPolygonPerPath) {
  StartJob();
  ASSERT_TRUE(StartPage());
  auto fill = Call<PFN_DrvFillPath>(INDEX_DrvFillPath);
  BRUSHOBJ red{};
  red.iSolidColor = 0x0000FF;
  PATHOBJ* one = Figures({{{0, 0}, {100, 0}, {100, 100}}});
  // Winding mode shows as FP1 at the end of the polygon, alternate mode as a plain FP.
  ASSERT_TRUE(fill(Surface(pdev), one, nullptr, &red, nullptr, 0x0D0D, FP_WINDINGMODE));
  PATHOBJ* two = Figures({{{0, 0}, {100, 0}, {100, 100}, {0, 100}}, {{25, 25}, {75, 25}, {75, 75}, {25, 75}}});
  ASSERT_TRUE(fill(Surface(pdev), two, nullptr, &red, nullptr, 0x0D0D, FP_ALTERNATEMODE));
  CLIPOBJ* complex = EngCreateClip();
  complex->iDComplexity = DC_COMPLEX;
  // FALSE leaves a complex clip to the engine. The null path below is an error instead, and is
  // compared as ULONG because DDI_ERROR doesn't fit a plain TRUE or FALSE.
  EXPECT_FALSE(fill(Surface(pdev), two, complex, &red, nullptr, 0x0D0D, FP_ALTERNATEMODE));
  EngDeleteClip(complex);
  EXPECT_EQ(static_cast<ULONG>(fill(Surface(pdev), nullptr, nullptr, &red, nullptr, 0x0D0D, 0)), DDI_ERROR);
  EngDeletePath(one);
  EngDeletePath(two);
  ASSERT_TRUE(SendPage());
  ASSERT_TRUE(EndDoc());
  // The null outline pen of width 2 and the solid red fill pens, a closed
  // triangle without its first point repeated, then the square with a hole.
  EXPECT_STREAM_EQ(Drawing(All()),
                   "PW0.13PC2,255,0,0PC1,255,0,0PC0,255,0,0PUPA0,0PMPE\xbf\x47\xc2\x47\xc2\xbf;PM2SP1FP1;"
                   "PUPA0,0PMPE\xbf\x47\xc2\x47\xc2\xbf\xbf\x48\xc2;PM1"
                   "PE<=\xf1\xf1\xbf\x63\xc0\x63\xc0\xbf\xbf\x64\xc0;PM2SP1FP;");
}

TEST_F(Ddi, NothingIsDrawnBetweenPages) {
  StartJob();
  ASSERT_TRUE(StartPage());
  ASSERT_TRUE(SendPage());
  // After the page's PG and trailer no drawing call may write anything.
  auto fill = Call<PFN_DrvFillPath>(INDEX_DrvFillPath);
  auto strokeAndFill = Call<PFN_DrvStrokeAndFillPath>(INDEX_DrvStrokeAndFillPath);
  BRUSHOBJ black{};
  LINEATTRS la{};
  PATHOBJ* tri = Figures({{{0, 0}, {10, 0}, {0, 10}}});
  // The whole stream is compared at the end, so even a pen selection from one of these refused
  // calls would show.
  EXPECT_FALSE(Stroke({{0, 0}, {10, 10}}));
  EXPECT_FALSE(fill(Surface(pdev), tri, nullptr, &black, nullptr, 0x0D0D, 0));
  EXPECT_FALSE(strokeAndFill(Surface(pdev), tri, nullptr, nullptr, &black, &la, &black, nullptr, 0x0D0D, 0));
  EngDeletePath(tri);
  ASSERT_TRUE(EndDoc());
  EXPECT_STREAM_EQ(All(), kJobHeader + kPageHeader + kLetterSetUp + kPageEnd + kJobTrailer);
}

TEST_F(Ddi, ASpoolerThatRefusesBytesFailsThePageAndTheDocument) {
  // Replaces the fixture's sink for this test. It returns TRUE even for the short write, so the
  // driver can notice the loss only by comparing the written count with the size.
  platform::engine::SetPrintSink([this](HANDLE, const void* data, DWORD size, DWORD* written) -> BOOL {
    writes.emplace_back(static_cast<const char*>(data), size);
    *written = writes.size() == 1 ? size / 2 : size;  // the first write-out is cut short
    return TRUE;
  });
  StartJob();
  ASSERT_TRUE(StartPage());
  std::vector<POINTL> points;
  for (int i = 0; i < 3000; ++i) points.push_back(POINTL{i % 2 == 0 ? 0 : 100, i});
  // The stroke itself succeeds; the loss is remembered and reported by the page and again by the
  // document.
  ASSERT_TRUE(Stroke(points));  // more than the buffer: a write-out
  ASSERT_GE(writes.size(), 1u);
  EXPECT_FALSE(SendPage());
  EXPECT_FALSE(EndDoc());
  EXPECT_GE(writes.size(), 2u);  // the rest still went out
}

TEST_F(Ddi, RectangleFillWithoutClippingIsOneFivePointPolygon) {
  StartJob();
  ASSERT_TRUE(StartPage());
  auto blt = Call<PFN_DrvBitBlt>(INDEX_DrvBitBlt);
  BRUSHOBJ blue{};
  blue.iSolidColor = 0xFF0000;
  RECTL target{10, 20, 30, 40};
  // A fill with the brush alone needs no source, mask or source point.
  ASSERT_TRUE(blt(Surface(pdev), nullptr, nullptr, nullptr, nullptr, &target, nullptr, nullptr, &blue, nullptr, 0xF0F0));
  // Left and right are both 10, so the rectangle has no width; it is refused and adds nothing to
  // the drawing.
  RECTL empty{10, 20, 10, 40};
  EXPECT_FALSE(blt(Surface(pdev), nullptr, nullptr, nullptr, nullptr, &empty, nullptr, nullptr, &blue, nullptr, 0xF0F0));
  ASSERT_TRUE(SendPage());
  ASSERT_TRUE(EndDoc());
  // Corners (10,20) (30,20) (30,40) (10,40) and back; y first; no edge.
  EXPECT_STREAM_EQ(Drawing(All()),
                   "PW0.06PC1,0,0,255PC0,0,0,255PUPA20,10PMPE\xbf\xe7\xe7\xbf\xbf\xe8\xe8\xbf;"
                   "PM2SP1FP1;");
}

TEST_F(Ddi, EscapeMakesLaterCopyBitsTransparent) {
  StartJob();
  ASSERT_TRUE(StartPage());
  SourceBitmap bitmap(SIZEL{8, 8}, BMF_1BPP);
  SURFOBJ* source = bitmap.surface;
  ASSERT_NE(source, nullptr);
  auto copy = Call<PFN_DrvCopyBits>(INDEX_DrvCopyBits);
  auto escape = Call<PFN_DrvEscape>(INDEX_DrvEscape);
  RECTL dest{100, 50, 108, 58};
  POINTL origin{0, 0};
  uint32_t on[6] = {0x4F525658, 0x11311999, 1, 1, 0x00EE0086, 0};
  uint32_t off[6] = {0x4F525658, 0x11311999, 1, 0, 0x00CC0020, 0};
  ASSERT_EQ(escape(Surface(pdev), 4115, sizeof on, on, 0, nullptr), 1u);
  ASSERT_TRUE(copy(Surface(pdev), source, nullptr, nullptr, &dest, &origin));
  ASSERT_EQ(escape(Surface(pdev), 4115, sizeof off, off, 0, nullptr), 1u);
  ASSERT_TRUE(copy(Surface(pdev), source, nullptr, nullptr, &dest, &origin));
  ASSERT_TRUE(SendPage());
  ASSERT_TRUE(EndDoc());
  std::string drawing = Drawing(All());
  const std::string block = "\x1b%0A\x1b*p0P\x1b*t400R";
  ASSERT_EQ(drawing.find("TR1" + block), 0u);
  // The first image is transparent in the raster too: white source pixels
  // let the vectors beneath show.
  const size_t firstMode = drawing.find("\x1b*v", drawing.find("I", block.size()));
  EXPECT_EQ(drawing.substr(firstMode, 5), "\x1b*v0N");
  // Starts behind the first image's TR1, three characters, and its block, so the same block is not
  // found twice.
  size_t second = drawing.find(block, 3 + block.size());
  // The twelve characters before the second block are the return to HP-GL/2 and TR0, which must
  // precede the image to affect it.
  ASSERT_NE(second, std::string::npos);
  // "Back to normal": the next image is opaque again, in HP-GL/2 and raster.
  EXPECT_EQ(drawing.substr(second - 12, 12), "\x1b*p1P\x1b%0BTR0");
  const size_t secondMode = drawing.find("\x1b*v", drawing.find("I", second + block.size()));
  EXPECT_EQ(drawing.substr(secondMode, 5), "\x1b*v1N");
}


TEST_F(Ddi, StrokeAndFillDrawsTheEdgeWithTheStrokePen) {
  StartJob();
  auto strokeAndFill = Call<PFN_DrvStrokeAndFillPath>(INDEX_DrvStrokeAndFillPath);
  auto paint = Call<PFN_DrvPaint>(INDEX_DrvPaint);
  BRUSHOBJ black{};
  BRUSHOBJ red{};
  red.iSolidColor = 0x0000FF;
  BRUSHOBJ pattern{};
  // All bits set means that the brush has no solid colour.
  pattern.iSolidColor = 0xFFFFFFFF;
  LINEATTRS la{};
  la.elWidth.l = 1;
  EXPECT_FALSE(paint(Surface(pdev), nullptr, &red, nullptr, 0x0D0D));  // no page open
  ASSERT_TRUE(StartPage());
  PATHOBJ* tri = Figures({{{0, 0}, {1, 0}, {0, 1}}});
  ASSERT_TRUE(strokeAndFill(Surface(pdev), tri, nullptr, nullptr, &black, &la, &red, nullptr, 0x0D0D, 0));
  // A stroke brush without a solid colour and a geometric edge without a
  // transform are left to the engine.
  EXPECT_FALSE(strokeAndFill(Surface(pdev), tri, nullptr, nullptr, &pattern, &la, &red, nullptr, 0x0D0D, 0));
  la.fl = LA_GEOMETRIC;
  EXPECT_FALSE(strokeAndFill(Surface(pdev), tri, nullptr, nullptr, &black, &la, &red, nullptr, 0x0D0D, 0));
  EngDeletePath(tri);
  ASSERT_TRUE(SendPage());
  ASSERT_TRUE(EndDoc());
  // One polygon serves both steps: EP draws its edge with pen 2, then FP1 fills it with pen 1. The
  // two refused calls leave no trace here.
  EXPECT_STREAM_EQ(Drawing(All()), "PW0.00LA1,1,2,1;PC1,255,0,0PC0,255,0,0PUPA0,0PMPE\xbf\xc1\xc1\xc2;PM2SP2EPSP1FP1;");
}

TEST_F(Ddi, ThirtyTwoBitSourcesKeepTheirColours) {
  StartJob();
  ASSERT_TRUE(StartPage());
  SourceBitmap bitmap(SIZEL{2, 1}, BMF_32BPP);
  SURFOBJ* source = bitmap.surface;
  ASSERT_NE(source, nullptr);
  const BYTE pixels[8] = {0x10, 0x20, 0x30, 0, 0xFF, 0xFF, 0xFF, 0};  // blue, green, red, unused
  // One row of two four-byte pixels. The fourth byte of each is not sent, so the row goes out as
  // six bytes.
  std::memcpy(source->pvScan0, pixels, sizeof pixels);
  RECTL dest{0, 0, 2, 1};
  POINTL origin{0, 0};
  ASSERT_TRUE(Call<PFN_DrvCopyBits>(INDEX_DrvCopyBits)(Surface(pdev), source, nullptr, nullptr, &dest, &origin));
  ASSERT_TRUE(SendPage());
  ASSERT_TRUE(EndDoc());
  std::string drawing = Drawing(All());
  EXPECT_NE(drawing.find(std::string("\x1b*v6W\0\x03\x03\x08\x08\x08", 10)), std::string::npos);
  // Sent red, green, blue.
  EXPECT_NE(drawing.find("\x1b*b0M\x1b*b6W\x30\x20\x10\xff\xff\xff\x1b*rC"), std::string::npos);
}

TEST_F(Ddi, StretchTallerThan65535DecipointsIsDrawnAsTwoTileRows) {
  StartJob();
  ASSERT_TRUE(StartPage());
  SourceBitmap bitmap(SIZEL{8, 8}, BMF_1BPP);
  SURFOBJ* source = bitmap.surface;
  ASSERT_NE(source, nullptr);
  auto stretch = Call<PFN_DrvStretchBlt>(INDEX_DrvStretchBlt);
  // 55556 pixels at 400 dpi are 100000 decipoints.
  RECTL dest{0, 0, 80, 55556};
  RECTL src{0, 0, 8, 8};
  // At 720 decipoints to the inch, 80 pixels are 144 and half the height, 27778 pixels, is 50000,
  // which fits below 65535.
  ASSERT_TRUE(stretch(Surface(pdev), source, nullptr, nullptr, nullptr, nullptr, nullptr, &dest, &src, nullptr, 3));
  RECTL zero{0, 0, 0, 10};
  EXPECT_FALSE(stretch(Surface(pdev), source, nullptr, nullptr, nullptr, nullptr, nullptr, &zero, &src, nullptr, 3));
  ASSERT_TRUE(SendPage());
  ASSERT_TRUE(EndDoc());
  std::string drawing = Drawing(All());
  // Two tiles of 27778 pixels (50000 decipoints) from four source rows each;
  // the second starts 27778 pixels lower.
  EXPECT_NE(drawing.find("\x1b*p0x0Y\x1b*r8s4T\x1b*t144h50000V\x1b*r3A"), std::string::npos);
  EXPECT_NE(drawing.find("\x1b*p0x0Y\x1b*p+0x+27778Y\x1b*r8s4T\x1b*t144h50000V\x1b*r3A"), std::string::npos);
}


void SetText(HANDLE printer, const char16_t* name, const std::u16string& text) {
  // The size is in bytes, two for each character and none for a closing zero: "7.0" is 6 bytes.
  SetPrinterDataW(printer, const_cast<LPWSTR>(name), REG_SZ,
                  reinterpret_cast<LPBYTE>(const_cast<char16_t*>(text.data())), static_cast<DWORD>(text.size() * 2));
}

TEST_F(Ddi, DeviceSettingsComeFromThePrinterDataAndFindTheirFinisher) {
  // The printer data has to be in place before StartJob, which creates the device and opens the
  // document.
  SetText(printer, u"Default Finisher Type", u"Gera Iso");
  SetText(printer, u"Printer Firmware Version Last Used", u"7.0");
  // The application's devmode says otherwise; the printer data wins.
  wrapper.Extra()->dmxFirmwareRevision = 10;
  wrapper.Extra()->dmxFinisherType[0] = 0;
  wrapper.Extra()->dmxFinisherOptions = 2;
  // The finisher's type comes from the printer data, but the program to run is still picked by
  // this index in the devmode.
  wrapper.Extra()->dmxFinishingProgIndex = 1;
  StartJob();
  ASSERT_TRUE(StartPage());
  ASSERT_TRUE(SendPage());
  ASSERT_TRUE(EndDoc());
  std::string all = All();
  // The ISO folder is the first description of the list (type 5); its
  // program 1 is named by the folder line.
  EXPECT_NE(all.find(PjlLines({"@PJL SET COPIES=1", "@PJL SET FOLDER_GERA=FOLD_210", "@PJL SET TITLEBLOCK=DONTCARE",
                            "@PJL SET PRIORITY=5"})),
            std::string::npos)
      << orv::testing::Escaped(all.substr(0, 800));
  EXPECT_NE(all.find("@PJL SET MEDIATYPE=PAPER\r\n"), std::string::npos);
  EXPECT_EQ(all.find("DOCUMENTTYPE"), std::string::npos);
}


TEST(FixedPoint, PathPointsRoundHalfUpToPixels) {
  struct Case {
    FIX fix;
    int32_t pixel;
  } cases[] = {{0, 0}, {7, 0}, {8, 1}, {24, 2}, {-24, -1}, {-8, 0}, {-9, -1}, {16 * 4400, 4400}};
  for (const auto& c : cases) EXPECT_EQ(FixToPixel(c.fix), c.pixel) << c.fix;
}

}  // namespace
}  // namespace orv::plotkm
