// The HP-GL/2 command writer: page set-up and end, coordinate mapping,
// pens, line attributes, merge control and transparency, the input window,
// polylines and polygons in plain and Polyline Encoded form, fills and the
// raster fill pattern table.
#pragma once

#include <cstdint>
#include <string>

#include "platform/include/windef.h"
#include "platform/include/wingdi_types.h"
#include "plotkm/devmode_access.h"
#include "plotkm/job_stream.h"

namespace orv::plotkm {

// Windows pen styles as the writer uses them.
constexpr int32_t kPenSolid = 0;
constexpr int32_t kPenNull = 5;
// Kept as the last line type to make the next SetPen write it again, which
// restarts the dash pattern; no Windows pen style has this value.
constexpr int32_t kLineStyleUnwritten = 9876;
// The pen width the printer holds is not known: the next SetPen writes PW.
constexpr int32_t kPenWidthUnknown = INT32_MIN;

struct PenSpec {
  int32_t style;
  int32_t width;  // device pixels
  int32_t color;  // 0x00BBGGRR
};

struct LineAttrSpec {
  int16_t cap;
  int16_t join;
  int16_t miterLimit;
};

// A raster operation reduced to what HP-GL/2 can do: top byte 1 = TR1, low
// 16 bits non-zero = MC1, bits 16-23 = 1 black / 2 white colour override.
using RopCode = int32_t;

// The driver's realization of a brush (the engine owns its 20 bytes).
struct RealizedBrush {
  int32_t kind;        // 0 solid, 1 hollow, 2 hatch, 3 raster pattern
  int32_t foreground;  // 0x00BBGGRR
  int32_t background;
  int32_t index;       // hatch style or pattern number
  int32_t valid;
};
static_assert(sizeof(RealizedBrush) == 20);

constexpr int32_t kBrushSolid = 0;
constexpr int32_t kBrushHollow = 1;
constexpr int32_t kBrushHatch = 2;
constexpr int32_t kBrushPattern = 3;

// The Windows BITMAP record handed to DefineRasterPattern.
using PatternBitmap = BITMAP;

class HpglWriter {
 public:
  // Pattern numbers 2-7 are the hatches; downloaded patterns get 8-255.
  // These numbers name a pattern for the whole document; on the page each
  // one is defined into one of the HP-GL/2 raster fill slots 1-8 (RF allows
  // no others), a slot being redefined when a ninth pattern is needed.
  static constexpr int kFirstPattern = 8;
  static constexpr int kPatternSlots = 256;
  static constexpr int kFillSlots = 8;
  // Returned by DefineRasterPattern when no pattern could be defined.
  static constexpr int kNoPattern = 1;
  // Largest pattern side and colour count the writer downloads; larger ones
  // are left to the graphics engine.
  static constexpr int kMaxPatternSide = 256;
  static constexpr int kMaxPatternColors = 64;

  HpglWriter(OutputStream& stream, Devmode& devmode, ModelInfo& model);
  virtual ~HpglWriter();
  HpglWriter(const HpglWriter&) = delete;
  HpglWriter& operator=(const HpglWriter&) = delete;

  void SetPageGeometry(int32_t widthPlu, int32_t heightPlu, int32_t dpi, int32_t scalePercent);
  void BeginDocument() {}
  void EndDocument() {}
  int BeginPage();
  void EndPage();
  void ClosePolylineEncoded();
  void SetMergeControl(bool on);
  void SetTransparency(bool on);
  void SetClipWindow(const RECTL* clip, const RECTL& bounds);
  void SetClipWindow(RECTL clip, const RECTL& bounds) { SetClipWindow(&clip, bounds); }
  void ResetClipWindow();
  static RopCode MapRop4(uint32_t rop4);
  void ApplyRopCode(RopCode code);
  void SetLineAttributes(int16_t cap, int16_t join, int16_t miterLimit);
  int DefineRasterPattern(const PatternBitmap& bitmap);
  void SetPatternColors(int32_t foreground, int32_t background);
  void ResetLineStyle();
  void DrawPolygon(bool winding, int32_t count, const POINTL* points, const PenSpec& pen, const RealizedBrush& brush,
                   const LineAttrSpec* lineAttrs);
  void DrawPolygonPart(bool winding, int32_t count, const POINTL* points, const PenSpec& pen,
                       const RealizedBrush& brush, const LineAttrSpec* lineAttrs, int stage);
  void DrawPolyline(int32_t count, const POINTL* points, const PenSpec& pen, const LineAttrSpec* lineAttrs);

  int32_t Resolution() const { return resolution; }
  int32_t PatternCounter() const { return patternCounter; }
  // A pattern number this document defined.
  bool HasPattern(int number) const {
    return number >= kFirstPattern && number <= patternCounter && number < kPatternSlots && !patternBody[number].empty();
  }

 private:
  void MoveTo(const POINTL& p);
  void SelectPen(int32_t n);
  void SetPen(const PenSpec& pen, const LineAttrSpec* lineAttrs);
  void SelectFill(const RealizedBrush& brush);
  void SelectFillPen();
  void BeginPolygon(int32_t count, const POINTL* points, const PenSpec& pen, const RealizedBrush& brush,
                    const LineAttrSpec* lineAttrs);
  void FinishPolygon(bool winding);
  void OpenPolylineEncoded();
  void WriteRelativePoints(int32_t count, const POINTL* points);
  void WritePlainRelative(int32_t count, const POINTL* points);
  void WritePe(int32_t value);
  void WritePePair(int32_t first, int32_t second);
  void WriteWindow(int32_t y0, int32_t x0, int32_t y1, int32_t x1);
  void ChooseColor(int32_t color, int32_t& r, int32_t& g, int32_t& b, int32_t& recorded) const;
  void WritePenColor(int pen, int32_t r, int32_t g, int32_t b);
  void WriteHatchDefinition(int slot, int style);
  // The RF slot for a pattern number on this page; defined is set when the
  // slot already holds its definition.
  int FillSlotFor(int number, int preferred, bool& defined);
  int32_t MapX(int32_t x) const;
  int32_t MapY(int32_t y) const;
  bool Darkening() const;

  OutputStream& stream;
  Devmode& devmode;
  ModelInfo& model;
  int32_t pageWidth = 8636;
  int32_t pageHeight = 11176;
  int32_t resolution = 400;
  int32_t scale = 100;
  int32_t scalePlu = 101600;
  int32_t penX = 0;
  int32_t penY = 0;
  int32_t selectedPen = -1;
  int32_t lineStyle = 0;
  int32_t penWidth = 0;
  int32_t penColor = 0;
  int32_t fillType = 0;
  int32_t fillColor = 0;
  int32_t patternIndex = 0;
  int32_t patternForeground = 0;
  int32_t patternBackground = 0;
  int32_t mergeControl = 0;
  int32_t transparency = 0;
  RopCode ropCode = 0;
  int32_t peOpen = 0;
  int32_t peEnabled = 0;
  int16_t lineCap = 0;
  int16_t lineJoin = 0;
  int16_t miterLimit = 0;
  int32_t marginLeftPlu = 0;
  int32_t marginTopPlu = 0;
  int32_t marginLeftPx = 0;
  int32_t marginTopPx = 0;
  int32_t pageWindow[4] = {};
  int32_t windowIsPage = 0;
  RECTL currentWindow = {};
  int16_t colorOverride = 0;
  uint16_t patternCounter = kFirstPattern - 1;
  // The slot (1-8) that holds each pattern number on this page, 0 for none;
  // what each slot holds and when it was last selected.
  uint8_t patternSlot[kPatternSlots] = {};
  int32_t slotPattern[kFillSlots + 1] = {};
  uint32_t slotUsed[kFillSlots + 1] = {};
  uint32_t slotClock = 0;
  // A downloaded pattern: the pens of a colour pattern ("PC3,...;", empty
  // for one bit per pixel) and the RF text after the slot number.
  std::string patternPens[kPatternSlots];
  std::string patternBody[kPatternSlots];
};

}  // namespace orv::plotkm
