#include "plotkm/hpgl_writer.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <vector>
#include <memory>
#include <string>

#include "plotkm/testing/memory_stream.h"
#include "testing/job_stream.h"
#include "testing/stream_matchers.h"
#include "settings/devmode.h"
#include "settings/model_info.h"

namespace orv::plotkm {
namespace {

using testing::MemoryStream;

class Writer : public ::testing::Test {
 protected:
  Writer() : model(settings::kModelT50) {}
  settings::DMEXTRA& dmx() { return *wrapper.Extra(); }
  HpglWriter& Make(int32_t widthPlu = 8636, int32_t heightPlu = 11176) {
    writer = std::make_unique<HpglWriter>(out, *wrapper.Devmode(), model);
    writer->SetPageGeometry(widthPlu, heightPlu, 400, 100);
    return *writer;
  }
  HpglWriter& Page() {
    Make().BeginPage();
    out.Take();
    return *writer;
  }

  settings::DevmodeWrapper wrapper;
  settings::ModelInfo model;
  MemoryStream out;
  std::unique_ptr<HpglWriter> writer;
};

const std::string kLetterSetUp = orv::testing::DefaultLetterSetUp();

TEST_F(Writer, LetterPageSetUpAt400Dpi) {
  Make().BeginPage();
  EXPECT_STREAM_EQ(out.Take(), kLetterSetUp);
  writer->EndPage();
  EXPECT_STREAM_EQ(out.Take(), "PG;");
}

TEST_F(Writer, PlotSizeRules) {
  struct Case {
    const char* name;
    int paper, mapOutput, formOutput;
    int32_t w, h;
    std::string ps;
  } cases[] = {
      {"landscape named paper turns the plot", 257, 4, 0, 11176, 8636, "PS8636,11176RO90"},
      // 1 inch margins all round: 1016 each, and 2 more units off.
      {"custom paper on any roll", 256, 4, 0, 8636, 11176, "PS9142,6602"},
      {"custom paper on a fixed size", 256, 2, 0, 8636, 11176, ""},
      {"user form on any roll", 281, 4, 4, 8636, 11176, "PS9142,6602"},
      {"user form on a roll width", 281, 4, 5, 8636, 11176, ""},
      {"unknown user form", 282, 4, 4, 8636, 11176, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    wrapper.Devmode()->dmPaperSize = static_cast<SHORT>(c.paper);
    dmx().dmxMapOutput = c.mapOutput;
    dmx().dmxTopMargin = dmx().dmxBottomMargin = dmx().dmxLeftMargin = dmx().dmxRightMargin = c.paper == 257 ? 0 : 1000;
    model.userFormCount = 1;
    model.userForms[0].outputSize = c.formOutput;
    Make(c.w, c.h).BeginPage();
    std::string s = out.Take();
    size_t from = s.find("NP256") + 5;
    EXPECT_EQ(s.substr(from, s.find("SC;") - from), c.ps);
  }
}

TEST_F(Writer, MarginsShiftTheWindowAndTheOrigin) {
  dmx().dmxTopMargin = 500;   // 0.5 inch: 200 pixels
  dmx().dmxLeftMargin = 250;  // 0.25 inch: 100 pixels
  Make().BeginPage();
  std::string s = out.Take();
  EXPECT_NE(s.find("IW200,100,4600,3500LA"), std::string::npos);
  EXPECT_EQ(s.substr(s.size() - 11), "PUPA200,100");
  POINTL p[2] = {{0, 0}, {10, -4}};
  writer->DrawPolyline(2, p, PenSpec{0, 0, 0}, nullptr);
  // Absolute points carry the margins (y first); relative ones do not.
  EXPECT_EQ(out.Take(), "PW0.00PE<=\x4f\xc5\x47\xc2:\xc3\xc8\xd3");
}

TEST_F(Writer, TwoPolylinesShareOnePeCommand) {
  HpglWriter& w = Page();
  POINTL a[2] = {{10, 20}, {30, 20}};
  POINTL b[2] = {{30, 20}, {30, 50}};
  PenSpec pen{0, 1, 0};
  w.DrawPolyline(2, a, pen, nullptr);
  w.DrawPolyline(2, b, pen, nullptr);
  w.EndPage();
  // PW once; "<=" absolute moves, ":" pen 2, relative dy,dx pairs; one ";" at the end.
  EXPECT_STREAM_EQ(out.Take(), "PW0.06PE<=\xe7\xd3:\xc3\xbf\xe7<=\xe7\xfb:\xc3\xfb\xbf;PG;");
}

TEST_F(Writer, AttributeCommandsCloseAnOpenPe) {
  HpglWriter& w = Page();
  POINTL a[2] = {{0, 0}, {1, 0}};
  auto openPe = [&] {
    w.DrawPolyline(2, a, PenSpec{0, 0, 0}, nullptr);
    EXPECT_EQ(out.bytes.back(), '\xc1');  // still inside the PE
    out.Take();
  };
  struct Case {
    const char* name;
    std::function<void()> call;
    std::string bytes;
  } cases[] = {
      {"MC", [&] { w.SetMergeControl(true); }, ";MC1"},
      {"TR", [&] { w.SetTransparency(true); }, ";TR1"},
      {"IW", [&] { w.ResetClipWindow(); }, ";IW"},
      {"LA", [&] { w.SetLineAttributes(1, 4, 5); }, ";LA1,1;"},
      {"PW, PC and LT before the points",
       [&] { w.DrawPolyline(2, a, PenSpec{1, 16, 0x00FF00}, nullptr); },
       ";PW1.02PC2,0,255,0LT2PE<=\xbf\xbf:\xc3\xbf\xc1"},
      {"PG", [&] { w.EndPage(); }, ";PG;"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    openPe();
    c.call();
    EXPECT_STREAM_EQ(out.Take(), c.bytes);
  }
}

TEST_F(Writer, LineTypesAndAttributes) {
  HpglWriter& w = Page();
  POINTL a[2] = {{0, 0}, {0, 0}};
  struct Case {
    int32_t style;
    const char* lt;
  } cases[] = {{1, "LT2"}, {2, "LT1"}, {3, "LT4"}, {4, "LT7"}, {6, "LT"}, {6, ""}};
  // The first line of the page also sets the width of the pen it uses.
  std::string width = "PW0.00";
  for (const auto& c : cases) {
    w.DrawPolyline(2, a, PenSpec{c.style, 0, 0}, nullptr);
    w.ClosePolylineEncoded();
    EXPECT_EQ(out.Take(), width + c.lt + "PE<=\xbf\xbf:\xc3\xbf\xbf;") << c.style;
    width.clear();
  }
  // Only the values that change are written, in the order cap, join, miter.
  LineAttrSpec attrs{1, 4, 10};
  w.DrawPolyline(2, a, PenSpec{0, 0, 0}, &attrs);
  w.ClosePolylineEncoded();
  EXPECT_EQ(out.Take(), "LTLA1,1,3,10;PE<=\xbf\xbf:\xc3\xbf\xbf;");  // style 6 back to 0
  w.SetLineAttributes(1, 5, 10);
  EXPECT_EQ(out.Take(), "LA2,5;");
  w.SetLineAttributes(1, 5, 10);
  EXPECT_EQ(out.Take(), "");
  // A style reset makes the next line type go out again.
  w.DrawPolyline(2, a, PenSpec{1, 0, 0}, &attrs);
  w.ClosePolylineEncoded();
  out.Take();
  w.ResetLineStyle();
  w.DrawPolyline(2, a, PenSpec{1, 0, 0}, &attrs);
  EXPECT_EQ(out.Take().substr(0, 3), "LT2");
}

TEST_F(Writer, NullPenWritesItsAttributesButNoPoints) {
  HpglWriter& w = Page();
  POINTL a[2] = {{0, 0}, {5, 5}};
  w.DrawPolyline(2, a, PenSpec{kPenNull, 2, 0x0000FF}, nullptr);
  EXPECT_EQ(out.Take(), "PW0.13PC2,255,0,0");
}

TEST_F(Writer, PlainFormBeforeTheFirstPage) {
  HpglWriter& w = Make();
  POINTL a[3] = {{10, 10}, {5, 20}, {5, 20}};
  w.DrawPolyline(3, a, PenSpec{0, 0, 0}, nullptr);
  w.DrawPolyline(1, a, PenSpec{0, 0, 0}, nullptr);
  EXPECT_EQ(out.Take(), "LA1,4,2,4,3,5;PUPA10,10SP2PD;PR10,-5,0,0;PA;PUPA10,10SP2PD;PR;PA;");
}

TEST_F(Writer, DarkeningTurnsEveryColourButWhiteBlack) {
  dmx().dmxColorDarkening = 1;
  HpglWriter& w = Page();
  POINTL a[1] = {{0, 0}};
  w.DrawPolyline(1, a, PenSpec{0, 0, 0x0000FF}, nullptr);
  w.ClosePolylineEncoded();
  EXPECT_EQ(out.Take().substr(0, 17), "PW0.00PC2,0,0,0PE");
  w.DrawPolyline(1, a, PenSpec{0, 0, 0xFFFFFF}, nullptr);
  w.ClosePolylineEncoded();
  EXPECT_EQ(out.Take().substr(0, 17), "PC2,255,255,255PE");
}

TEST_F(Writer, ClipWindows) {
  HpglWriter& w = Page();
  RECTL bounds{10, 10, 20, 20};
  RECTL point{5, 7, 5, 7};
  w.SetClipWindow(&point, bounds);
  EXPECT_EQ(out.Take(), "IW7,5,8,6");
  w.SetClipWindow(&point, bounds);
  EXPECT_EQ(out.Take(), "");
  RECTL around{0, 0, 30, 30};
  w.SetClipWindow(&around, bounds);
  EXPECT_EQ(out.Take(), "");
  RECTL flipped{30, 40, 15, 12};
  w.SetClipWindow(flipped, bounds);
  EXPECT_EQ(out.Take(), "IW12,15,40,30");
  w.SetClipWindow(nullptr, bounds);
  EXPECT_EQ(out.Take(), "IW0,0,4400,3400");
  w.SetClipWindow(nullptr, bounds);
  EXPECT_EQ(out.Take(), "");
  w.ResetClipWindow();
  EXPECT_EQ(out.Take(), "IW");
}

TEST_F(Writer, RopCodes) {
  // Transparent background (NOP under the zeros of the pattern, COPYPEN
  // under its ones) is transparency alone; the byte-swapped mix is not.
  EXPECT_EQ(HpglWriter::MapRop4(0xAAF0), 0x01000000);
  EXPECT_EQ(HpglWriter::MapRop4(0xF0AA), 0x01000001);
  EXPECT_EQ(HpglWriter::MapRop4(0xF0F0), 0);
  EXPECT_EQ(HpglWriter::MapRop4(0x5A5A), 0x01000001);
  HpglWriter& w = Page();
  w.ApplyRopCode(0x01000001);
  EXPECT_EQ(out.Take(), "TR1MC1");
  w.ApplyRopCode(0x01000001);
  EXPECT_EQ(out.Take(), "");
  // A white override repaints the pen at every use.
  w.ApplyRopCode(0x00020000);
  POINTL a[1] = {{0, 0}};
  w.DrawPolyline(1, a, PenSpec{0, 0, 0x123456}, nullptr);
  w.ClosePolylineEncoded();
  w.DrawPolyline(1, a, PenSpec{0, 0, 0x123456}, nullptr);
  EXPECT_EQ(out.Take(), "TR0MC0PW0.00PC2,255,255,255PE<=\xbf\xbf:\xc3;PC2,255,255,255PE<=\xbf\xbf:\xc3");
}

RealizedBrush Solid(int32_t color) { return RealizedBrush{kBrushSolid, color, 0xFFFFFF, 0, 1}; }

TEST_F(Writer, EveryPageStartsFromThePrintersStateAfterIn) {
  HpglWriter& w = Page();
  POINTL a[2] = {{0, 0}, {1, 0}};
  const RECTL clip{10, 10, 20, 20};
  const RECTL bounds{0, 0, 30, 30};
  w.ApplyRopCode(HpglWriter::MapRop4(0x5A5A));  // XOR
  w.SetClipWindow(&clip, bounds);
  w.DrawPolyline(2, a, PenSpec{0, 0, 0}, nullptr);
  w.EndPage();
  w.BeginPage();
  out.Take();
  // BeginPage wrote IW (the page), MC0TR0 and left pen 2 at its IN width:
  // the same XOR, clip and cosmetic pen must be written again.
  w.ApplyRopCode(HpglWriter::MapRop4(0x5A5A));
  EXPECT_EQ(out.Take(), "TR1MC1");
  w.SetClipWindow(&clip, bounds);
  EXPECT_EQ(out.Take(), "IW10,10,20,20");
  w.DrawPolyline(2, a, PenSpec{0, 0, 0}, nullptr);
  EXPECT_EQ(out.Take().substr(0, 8), "PW0.00PE");
}

TEST_F(Writer, SolidFillAfterAColourPatternSetsItsPen) {
  HpglWriter& w = Page();
  uint8_t bits[8] = {255, 0, 0, 0, 0, 255, 0, 0};  // 2 × 1: red, green
  const int n = w.DefineRasterPattern(PatternBitmap{0, 2, 1, 8, 1, 24, bits});
  POINTL sq[4] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
  PenSpec none{kPenNull, 0, 0};
  // The colour pattern's foreground is red, but its RF pens are 3 and 4:
  // pen 1 still holds black from the page set-up.
  w.SetPatternColors(0x0000FF, 0xFFFFFF);
  w.DrawPolygon(true, 4, sq, none, RealizedBrush{kBrushPattern, 0x0000FF, 0xFFFFFF, n, 1}, nullptr);
  EXPECT_EQ(out.Take().find("PC1,"), std::string::npos);
  w.DrawPolygon(true, 4, sq, none, Solid(0x0000FF), nullptr);
  EXPECT_EQ(out.Take().substr(0, 24), "PC1,255,0,0PC0,255,0,0FT");
}

// Reads RF definitions and FT11 selections as an interpreter does: the fill
// of FT11,n is the definition slot n holds when it is selected.
std::vector<std::string> SelectedRasterFills(const std::string& hpgl) {
  std::map<int, std::string> slots;
  std::vector<std::string> fills;
  for (size_t i = 0; i + 2 < hpgl.size(); ++i) {
    if (hpgl.compare(i, 2, "RF") == 0) {
      size_t comma = hpgl.find(',', i);
      size_t end = hpgl.find(';', i);
      int slot = std::stoi(hpgl.substr(i + 2, comma - i - 2));
      EXPECT_GE(slot, 1);
      EXPECT_LE(slot, 8);
      slots[slot] = hpgl.substr(comma, end - comma);
      i = end;
    } else if (hpgl.compare(i, 5, "FT11,") == 0) {
      int slot = std::stoi(hpgl.substr(i + 5));
      EXPECT_TRUE(slots.count(slot)) << "FT11," << slot << " without a definition";
      fills.push_back(slots[slot]);
    }
  }
  return fills;
}

TEST_F(Writer, MorePatternsThanRasterFillSlotsRedefineSlots) {
  HpglWriter& w = Page();
  POINTL sq[4] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
  PenSpec none{kPenNull, 0, 0};
  // Twelve 8 × 1 patterns whose single row is the bits of k, bit 0 first:
  // each RF declares height 1, width 8, then the eight values.
  std::vector<std::string> expected;
  std::vector<int> numbers;
  for (int k = 1; k <= 12; ++k) {
    uint8_t row[4] = {static_cast<uint8_t>(k), 0, 0, 0};
    numbers.push_back(w.DefineRasterPattern(PatternBitmap{0, 8, 1, 4, 1, 1, row}));
    std::string body = ",1,8";
    for (int bit = 0; bit < 8; ++bit) body += (k >> bit) & 1 ? ",1" : ",0";
    expected.push_back(body);
  }
  const RealizedBrush crossHatch{kBrushHatch, 0, 0xFFFFFF, 4, 1};
  std::vector<std::string> want;
  auto fill = [&](const RealizedBrush& brush) {
    w.SetPatternColors(brush.foreground, brush.background);
    w.DrawPolygon(true, 4, sq, none, brush, nullptr);
  };
  // Every pattern, the hatch between them, then the first ones again.
  for (int round = 0; round < 2; ++round) {
    for (size_t i = 0; i < numbers.size(); ++i) {
      fill(RealizedBrush{kBrushPattern, 0, 0xFFFFFF, numbers[i], 1});
      want.push_back(expected[i]);
      if (i % 4 == 0) {
        fill(crossHatch);
        want.push_back("");  // the hatch body, checked below
      }
    }
  }
  std::vector<std::string> got = SelectedRasterFills(out.Take());
  ASSERT_EQ(got.size(), want.size());
  for (size_t i = 0; i < got.size(); ++i) {
    if (want[i].empty()) EXPECT_EQ(got[i].substr(0, 6), ",16,16") << i;
    else EXPECT_EQ(got[i], want[i]) << i;
  }
}

TEST_F(Writer, TwoContourFill) {
  HpglWriter& w = Page();
  POINTL outer[4] = {{0, 0}, {100, 0}, {100, 100}, {0, 100}};
  POINTL inner[4] = {{25, 25}, {75, 25}, {75, 75}, {25, 75}};
  PenSpec pen{kPenNull, 2, 0x0000FF};
  w.DrawPolygonPart(false, 4, outer, pen, Solid(0x0000FF), nullptr, 0);
  w.DrawPolygonPart(false, 4, inner, pen, Solid(0x0000FF), nullptr, 2);
  EXPECT_STREAM_EQ(out.Take(),
                   "PW0.13PC2,255,0,0PC1,255,0,0PC0,255,0,0PUPA0,0PMPE\xbf\x47\xc2\x47\xc2\xbf\xbf\x48\xc2;PM1"
                   "PE<=\xf1\xf1\xbf\x63\xc0\x63\xc0\xbf\xbf\x64\xc0;PM2SP1FP;");
}

TEST_F(Writer, PolygonWithEdgeAndHollowFill) {
  HpglWriter& w = Page();
  POINTL tri[3] = {{0, 0}, {1, 0}, {0, 1}};
  w.DrawPolygon(true, 3, tri, PenSpec{0, 0, 0}, RealizedBrush{kBrushHollow, 0, 0, 0, 1}, nullptr);
  EXPECT_STREAM_EQ(out.Take(), "PW0.00PUPA0,0PMPE\xbf\xc1\xc1\xc2;PM2SP2EP;");
  w.DrawPolygon(true, 3, tri, PenSpec{kPenNull, 0, 0}, Solid(0), nullptr);
  EXPECT_STREAM_EQ(out.Take(), "FTPUPA0,0PMPE\xbf\xc1\xc1\xc2;PM2SP1FP1;");
}

std::string HatchDefinition(int number, const uint8_t bits[32]) {
  // Written by hand from the rule: pattern row r is source column r, bit 0
  // of each byte the first column.
  std::string s = "RF" + std::to_string(number) + ",16,16";
  for (int col = 0; col < 16; ++col)
    for (int row = 0; row < 16; ++row) s += (bits[row * 2 + col / 8] >> (col % 8)) & 1 ? ",1" : ",0";
  return s + ";";
}

TEST_F(Writer, HatchDefinedOncePerPage) {
  HpglWriter& w = Page();
  uint8_t cross[32];
  for (int i = 0; i < 30; i += 2) cross[i] = 0, cross[i + 1] = 1;
  cross[30] = cross[31] = 0xFF;
  RealizedBrush hatch{kBrushHatch, 0x00FF00, 0xFFFFFF, 4, 1};
  POINTL sq[4] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
  PenSpec none{kPenNull, 0, 0};
  w.DrawPolygon(true, 4, sq, none, hatch, nullptr);
  std::string first = out.Take();
  EXPECT_STREAM_EQ(first.substr(0, first.find("PUPA")),
                   "PW0.00PC1,0,255,0PC0,255,255,255" + HatchDefinition(6, cross) + "FT11,6");
  // A first definition: pattern row 8 is all ones, the others end in one.
  EXPECT_NE(first.find(",0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,0"), std::string::npos);
  EXPECT_EQ(first.substr(first.size() - 10), "PM2SP1FP1;");
  w.DrawPolygon(true, 4, sq, none, hatch, nullptr);
  EXPECT_EQ(out.Take().substr(0, 4), "PUPA");
  // Same style in another colour: the pens change, the definition stays.
  hatch.foreground = 0x0000FF;
  w.DrawPolygon(true, 4, sq, none, hatch, nullptr);
  EXPECT_EQ(out.Take().substr(0, 30), "PC1,255,0,0PC0,255,255,255PUPA");
  // Next page: defined again.
  w.EndPage();
  w.BeginPage();
  out.Take();
  w.DrawPolygon(true, 4, sq, none, hatch, nullptr);
  EXPECT_NE(out.Take().find(HatchDefinition(6, cross)), std::string::npos);
}

TEST_F(Writer, OneBitPatternDefinedOnceColouredAtEachChange) {
  HpglWriter& w = Page();
  // 2 × 2: row 0 = pixels 1,0 (bit 0 first), row 1 = 0,1... a non-square 3 × 2 too.
  uint8_t bits[8] = {0x01, 0, 0, 0, 0x02, 0, 0, 0};
  int n = w.DefineRasterPattern(PatternBitmap{0, 2, 2, 4, 1, 1, bits});
  EXPECT_EQ(n, 8);
  uint8_t wide[8] = {0x05, 0, 0, 0, 0x02, 0, 0, 0};
  EXPECT_EQ(w.DefineRasterPattern(PatternBitmap{0, 3, 2, 4, 1, 1, wide}), 9);
  RealizedBrush brush{kBrushPattern, 0x0000FF, 0xFFFFFF, 8, 1};
  POINTL sq[4] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
  PenSpec none{kPenNull, 0, 0};
  w.SetPatternColors(0x0000FF, 0xFFFFFF);
  w.DrawPolygon(true, 4, sq, none, brush, nullptr);
  std::string s = out.Take();
  EXPECT_EQ(s.substr(0, s.find("PUPA")), "PW0.00RF8,2,2,1,0,0,1;PC1,255,0,0PC0,255,255,255FT11,8");
  EXPECT_EQ(s.substr(s.size() - 7), "PM2FP1;");  // patterns carry their own pens: no SP1
  // Non-square: declared height first; pattern rows are the source columns.
  // Pattern 9 goes into raster fill slot 1: RF knows slots 1-8 only.
  brush.index = 9;
  w.DrawPolygon(true, 4, sq, none, brush, nullptr);
  s = out.Take();
  EXPECT_EQ(s.substr(0, s.find("PUPA")), "RF1,2,3,1,0,0,1,1,0;PC1,255,0,0PC0,255,255,255FT11,1");
  brush.index = 8;
  w.DrawPolygon(true, 4, sq, none, brush, nullptr);
  s = out.Take();
  EXPECT_EQ(s.substr(0, s.find("PUPA")), "PC1,255,0,0PC0,255,255,255FT11,8");
  // A solid fill after a pattern selects FT again.
  w.DrawPolygon(true, 4, sq, none, Solid(0), nullptr);
  EXPECT_EQ(out.Take().substr(0, 22), "PC1,0,0,0PC0,0,0,0FTPU");
}

TEST_F(Writer, ColourPatternCarriesItsPensAtEverySelection) {
  HpglWriter& w = Page();
  // 2 × 2, bytes red, green, blue per pixel; rows of 8 bytes.
  uint8_t bits[16] = {255, 0, 0, 0, 255, 0, 0, 0, 0, 0, 255, 255, 0, 0, 0, 0};
  int n = w.DefineRasterPattern(PatternBitmap{0, 2, 2, 8, 1, 24, bits});
  ASSERT_EQ(n, 8);
  POINTL sq[4] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
  PenSpec none{kPenNull, 0, 0};
  RealizedBrush brush{kBrushPattern, 0, 0xFFFFFF, 8, 1};
  RealizedBrush other{kBrushSolid, 0, 0xFFFFFF, 0, 1};
  const std::string definition = "PC3,255,0,0PC4,0,255,0PC5,0,0,255;RF8,2,2,3,5,4,3;";
  std::string width = "PW0.00";
  for (int i = 0; i < 2; ++i) {
    w.DrawPolygon(true, 4, sq, none, brush, nullptr);
    std::string s = out.Take();
    EXPECT_EQ(s.substr(0, s.find("PUPA")), width + definition + "FT11,8");
    width.clear();
    w.DrawPolygon(true, 4, sq, none, other, nullptr);
    out.Take();
  }
}

TEST_F(Writer, PatternsThatCannotPrintAsAskedAreNotDefined) {
  HpglWriter& w = Page();
  std::vector<uint8_t> many(65 * 3);
  for (int i = 0; i < 65; ++i) many[i * 3] = static_cast<uint8_t>(i);
  EXPECT_EQ(w.DefineRasterPattern(PatternBitmap{0, 65, 1, 65 * 3, 1, 24, many.data()}), HpglWriter::kNoPattern);
  uint8_t one[4] = {1, 0, 0, 0};
  for (int i = 9; i <= 255; ++i) ASSERT_EQ(w.DefineRasterPattern(PatternBitmap{0, 1, 1, 4, 1, 1, one}), i);
  EXPECT_EQ(w.DefineRasterPattern(PatternBitmap{0, 1, 1, 4, 1, 1, one}), HpglWriter::kNoPattern);
}

}  // namespace
}  // namespace orv::plotkm
