/*
 * Turns pens, polylines, polygons, clip windows and raster operations into HP-GL/2 commands,
 * leaving out most settings that match the state recorded as already sent. SetPageGeometry must
 * come before BeginPage, which sends that geometry and makes the records match the page's opening
 * commands. Drawing then goes through SetPen and, for polygons, SelectFill before the coordinates.
 * These go out y first, as plain text or inside a PE command; a PE may stay open between
 * polylines, so a plain command has to close it first.
 */
#include "plotkm/hpgl_writer.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "plotkm/hpgl_format.h"

namespace orv::plotkm {
namespace {

// A Measure (inches × 1000) times a whole number, back to an integer the way
// the settings library rounds: (v + 500) / 1000.
int32_t MeasureTimes(int32_t raw, int32_t factor) {
  // Half an inch is raw 500: times 1016 it is 508000, and (508000 + 500) / 1000 gives 508. The
  // product is 64-bit so that it cannot overflow.
  int64_t v = static_cast<int64_t>(raw) * factor;
  return static_cast<int32_t>((v + 500) / 1000);
}

}  // namespace

HpglWriter::HpglWriter(OutputStream& out, Devmode& devmodeRef, ModelInfo& modelRef)
    : stream(out), devmode(devmodeRef), model(modelRef) {}

HpglWriter::~HpglWriter() = default;

bool HpglWriter::Darkening() const { return DevmodeRefs(devmode).dmx.dmxColorDarkening != 0; }

// The margin is added after scaling and so is not scaled itself; the division drops the fraction.
int32_t HpglWriter::MapX(int32_t x) const {
  return static_cast<int32_t>(static_cast<int64_t>(x) * scale / 100) + marginLeftPx;
}
int32_t HpglWriter::MapY(int32_t y) const {
  return static_cast<int32_t>(static_cast<int64_t>(y) * scale / 100) + marginTopPx;
}

// w and h are in 1/1016 inch. The scale is the inverse of percent: 50 gives 200, so a width of
// 10160 at 400 dpi is 4000 pixels, which MapX turns into 8000 plus the left margin. A percent of 0
// means no scaling.
void HpglWriter::SetPageGeometry(int32_t w, int32_t h, int32_t dpi, int32_t percent) {
  DevmodeRefs d(devmode);
  pageWidth = w;
  pageHeight = h;
  resolution = dpi;
  scale = percent != 0 ? 10000 / percent : 100;
  scalePlu = scale * 1016;
  marginTopPlu = MeasureTimes(MeasureRaw(d.dmx.dmxTopMargin), 1016);
  marginLeftPlu = MeasureTimes(MeasureRaw(d.dmx.dmxLeftMargin), 1016);
  marginTopPx = MeasureTimes(MeasureRaw(d.dmx.dmxTopMargin), dpi);
  marginLeftPx = MeasureTimes(MeasureRaw(d.dmx.dmxLeftMargin), dpi);
  // MapX and MapY read the scale and the pixel margins, so those must be set by now.
  pageWindow[0] = MapX(0);
  pageWindow[1] = MapY(0);
  pageWindow[2] = MapX(static_cast<int32_t>(static_cast<int64_t>(w) * dpi / 1016));
  pageWindow[3] = MapY(static_cast<int32_t>(static_cast<int64_t>(h) * dpi / 1016));
  windowIsPage = 1;
}

// Writes the opening state directly: the setters skip whatever equals the record, and the records
// may still describe an earlier page.
int HpglWriter::BeginPage() {
  DevmodeRefs d(devmode);
  // The printer's IN forgets every raster fill definition.
  std::fill(std::begin(patternSlot), std::end(patternSlot), uint8_t{0});
  std::fill(std::begin(slotPattern), std::end(slotPattern), 0);
  std::fill(std::begin(slotUsed), std::end(slotUsed), 0u);
  stream << "\x1b%0B" << "BPINWU0NP256";
  const int32_t paper = d.dm.dmPaperSize;
  bool plotSize = false;
  if (paper >= 257 && paper <= 280) {
    stream << "PS" << pageHeight << "," << pageWidth;
    plotSize = true;
  } else if (d.dmx.dmxMapOutput == 4 &&
             (paper == 256 || (paper >= 281 && paper - 281 < UserFormCount(model) &&
                               UserFormOutputSize(model, paper - 281) == 4))) {
    // Here the margins and two more units come off the plot size. Paper 281 is user form 0; the
    // condition checks the index against UserFormCount before UserFormOutputSize uses it.
    const int32_t top = MeasureTimes(MeasureRaw(d.dmx.dmxTopMargin), 1016);
    const int32_t bottom = MeasureTimes(MeasureRaw(d.dmx.dmxBottomMargin), 1016);
    const int32_t left = MeasureTimes(MeasureRaw(d.dmx.dmxLeftMargin), 1016);
    const int32_t right = MeasureTimes(MeasureRaw(d.dmx.dmxRightMargin), 1016);
    stream << "PS" << int32_t(pageHeight - top - bottom - 2) << "," << int32_t(pageWidth - left - right - 2);
    plotSize = true;
  }
  if (plotSize && pageHeight < pageWidth) stream << "RO90";
  // IP and SC make `resolution` user units span 1016 plotter units, one inch, so the coordinates
  // from IW onwards can be device pixels.
  stream << "SC;" << "IP0,0,1016,1016" << "SC0," << resolution << ",0," << resolution << "AC0,0"
         << "CO\"BeginPageIW\"";
  stream << "IW" << pageWindow[1] << "," << pageWindow[0] << "," << pageWindow[3] << "," << pageWindow[2];
  windowIsPage = 1;
  currentWindow = RECTL{pageWindow[0], pageWindow[1], pageWindow[2], pageWindow[3]};
  stream << "LA1,4,2,4";
  lineCap = 4;
  lineJoin = 4;
  miterLimit = 5;
  stream << "MC0" << "TR0";
  mergeControl = 0;
  transparency = 0;
  // MC0TR0 is the opaque copy with no colour override.
  ropCode = 0;
  // Has to be cleared along with ropCode: ApplyRopCode returns early on an equal code and would
  // leave an old override in force.
  colorOverride = 0;
  stream << "PP1" << "PC" << uint16_t{0} << ",255,255,255" << "PC" << uint16_t{1} << ",0,0,0" << "PC" << uint16_t{2}
         << ",0,0,0" << "SP" << uint16_t{2} << "LTFT2PW0.0,0";
  penX = penY = -9999;
  // Must be 0 before the MoveTo below, which would otherwise write the encoded form with no PE
  // open.
  peOpen = 0;
  peEnabled = 1;
  MoveTo(POINTL{0, 0});
  selectedPen = 2;
  lineStyle = 0;
  // "PW0.0,0" sets pen 0 only; the pen the drawing uses keeps the width IN
  // gave it, so the first SetPen of the page writes its width.
  penWidth = kPenWidthUnknown;
  // Matches the PC commands above: pens 1 and 2 are black, so a first black pen or solid brush
  // needs no PC.
  penColor = 0;
  fillType = 0;
  fillColor = 0;
  patternIndex = 0;
  return 1;
}

void HpglWriter::EndPage() {
  ClosePolylineEncoded();
  stream << "PG;";
}

// Inside PE, bytes are read as encoded numbers and flags, so a text command can only follow this
// ';'. With no PE open it writes nothing.
void HpglWriter::ClosePolylineEncoded() {
  if (peOpen) {
    stream.Put(';');
    peOpen = 0;
  }
}

void HpglWriter::OpenPolylineEncoded() {
  if (peEnabled && !peOpen) {
    stream.Write("PE", 2);
    peOpen = 1;
  }
}

void HpglWriter::WritePe(int32_t value) {
  uint8_t bytes[8];
  size_t n = EncodePeNumber(value, bytes);
  stream.Write(bytes, n);
}

void HpglWriter::WritePePair(int32_t first, int32_t second) {
  uint8_t bytes[16];
  size_t n = EncodePeNumber(first, bytes);
  n += EncodePeNumber(second, bytes + n);
  stream.Write(bytes, n);
}

// In PE, '<' lifts the pen and '=' makes the next pair absolute. The recorded position stays
// unmapped, because relative moves scale the difference of two unmapped points.
void HpglWriter::MoveTo(const POINTL& p) {
  if (peOpen) {
    stream.Write("<=", 2);
    WritePePair(MapY(p.y), MapX(p.x));
  } else {
    stream << "PUPA" << MapY(p.y) << "," << MapX(p.x);
  }
  penX = p.x;
  penY = p.y;
}

void HpglWriter::SelectPen(int32_t n) {
  if (peOpen) {
    stream.Put(':');
    WritePe(n);
  } else {
    stream << "SP" << static_cast<uint16_t>(n);
  }
  selectedPen = n;
}

// `recorded` receives the colour really sent, not the one asked for. After override 2 it is white,
// so once the override ends a red pen differs from the record and is written again. The low byte
// is red: 0x0000FF gives 255,0,0.
void HpglWriter::ChooseColor(int32_t color, int32_t& r, int32_t& g, int32_t& b, int32_t& recorded) const {
  if (colorOverride == 2) {
    r = g = b = 255;
    recorded = 0xFFFFFF;
  } else if (colorOverride != 0) {
    r = g = b = 0;
    recorded = 0;
  } else if (Darkening() && (color & 0xFFFFFF) != 0xFFFFFF) {
    r = g = b = 0;
    recorded = 0;
  } else {
    r = color & 0xFF;
    g = (color >> 8) & 0xFF;
    b = (color >> 16) & 0xFF;
    recorded = color;
  }
}

void HpglWriter::WritePenColor(int pen, int32_t r, int32_t g, int32_t b) {
  stream << "PC" << static_cast<uint16_t>(pen) << "," << r << "," << g << "," << b;
}

void HpglWriter::SetPen(const PenSpec& pen, const LineAttrSpec* lineAttrs) {
  if (pen.width != penWidth) {
    ClosePolylineEncoded();
    char text[24];
    int n = FormatPenWidth(pen.width, resolution, text);
    stream << "PW";
    stream.Write(text, static_cast<size_t>(n));
    penWidth = pen.width;
  }
  // Under an override the colour is written at each call, since pen.color then says nothing about
  // what pen 2 holds.
  if (pen.color != penColor || colorOverride != 0) {
    ClosePolylineEncoded();
    int32_t r, g, b;
    ChooseColor(pen.color, r, g, b, penColor);
    WritePenColor(2, r, g, b);
  }
  if (pen.style != lineStyle) {
    lineStyle = pen.style;
    ClosePolylineEncoded();
    switch (pen.style) {
      case 0:
      case 6: stream << "LT"; break;
      case 1: stream << "LT2"; break;
      case 2: stream << "LT1"; break;
      case 3: stream << "LT4"; break;
      case 4: stream << "LT7"; break;
      default: break;
    }
  }
  if (lineAttrs != nullptr) SetLineAttributes(lineAttrs->cap, lineAttrs->join, lineAttrs->miterLimit);
  else SetLineAttributes(4, 4, 5);
}

// Writes only the attributes that changed, in one LA: going from 4, 4, 5 to 4, 2, 5 gives
// "LA2,2;".
void HpglWriter::SetLineAttributes(int16_t cap, int16_t join, int16_t miter) {
  if (cap == lineCap && join == lineJoin && miter == miterLimit) return;
  ClosePolylineEncoded();
  bool any = false;
  auto item = [&](int kind, int16_t value) {
    if (!any) stream << "LA" << static_cast<uint16_t>(kind) << ",";
    else stream << "," << static_cast<uint16_t>(kind) << ",";
    stream << static_cast<uint16_t>(value);
    any = true;
  };
  if (cap != lineCap) item(1, cap);
  if (join != lineJoin) item(2, join);
  if (miter != miterLimit) item(3, miter);
  stream << ";";
  lineCap = cap;
  lineJoin = join;
  miterLimit = miter;
}

// The marker replaces a recorded style other than 0, so the next SetPen does not take that style
// as already sent.
void HpglWriter::ResetLineStyle() {
  if (lineStyle != 0) lineStyle = kLineStyleUnwritten;
}

void HpglWriter::SetMergeControl(bool on) {
  if (static_cast<int32_t>(on) == mergeControl) return;
  ClosePolylineEncoded();
  stream << (on ? "MC1" : "MC0");
  mergeControl = on;
}

void HpglWriter::SetTransparency(bool on) {
  if (static_cast<int32_t>(on) == transparency) return;
  ClosePolylineEncoded();
  stream << (on ? "TR1" : "TR0");
  transparency = on;
}

// The code packs three settings: bits 24-31 transparency, bits 16-23 colour override, bits 0-15
// merge control. The values returned here leave the override at 0.
RopCode HpglWriter::MapRop4(uint32_t rop4) {
  switch (rop4 & 0xFFFF) {
    // Transparent background: NOP where the pattern is 0, COPYPEN where it is 1.
    case 0xAAF0: return 0x01000000;
    case 0xF0F0: return 0;
    default: return 0x01000001;
  }
}

// 0x01000001 gives TR1 and MC1 with no override. An override writes nothing here; it acts at the
// next SetPen or SelectFill.
void HpglWriter::ApplyRopCode(RopCode code) {
  if (code == ropCode) return;
  SetTransparency(((static_cast<uint32_t>(code) >> 24) & 0xFF) == 1);
  SetMergeControl((code & 0xFFFF) != 0);
  int override = (code >> 16) & 0xFF;
  colorOverride = override == 1 ? 1 : override == 2 ? 2 : 0;
  ropCode = code;
}

void HpglWriter::WriteWindow(int32_t y0, int32_t x0, int32_t y1, int32_t x1) {
  ClosePolylineEncoded();
  stream << "IW" << y0 << "," << x0 << "," << y1 << "," << x1;
}

void HpglWriter::SetClipWindow(const RECTL* clip, const RECTL& bounds) {
  if (clip == nullptr) {
    if (!windowIsPage) {
      WriteWindow(pageWindow[1], pageWindow[0], pageWindow[3], pageWindow[2]);
      windowIsPage = 1;
      currentWindow = RECTL{pageWindow[0], pageWindow[1], pageWindow[2], pageWindow[3]};
    }
    return;
  }
  if (clip->left <= bounds.left && clip->top <= bounds.top && clip->right >= bounds.right &&
      clip->bottom >= bounds.bottom)
    return;
  if (clip->left == currentWindow.left && clip->top == currentWindow.top && clip->right == currentWindow.right &&
      clip->bottom == currentWindow.bottom)
    return;
  currentWindow = *clip;
  windowIsPage = 0;
  POINTL lo{std::min(clip->left, clip->right), std::min(clip->top, clip->bottom)};
  POINTL hi{std::max(clip->left, clip->right), std::max(clip->top, clip->bottom)};
  // A clip whose corners coincide is widened by one pixel each way, so (10,10)-(10,10) becomes
  // (10,10)-(11,11) before mapping.
  if (lo.x == hi.x && lo.y == hi.y) {
    hi.x += 1;
    hi.y += 1;
  }
  WriteWindow(MapY(lo.y), MapX(lo.x), MapY(hi.y), MapX(hi.x));
}

// IW without parameters drops the window. Clearing windowIsPage makes the next null clip write the
// page window again.
void HpglWriter::ResetClipWindow() {
  currentWindow = RECTL{};
  windowIsPage = 0;
  ClosePolylineEncoded();
  stream << "IW";
}

// Starts at index 1 and works from penX and penY, so the caller must have moved to points[0]
// first.
void HpglWriter::WriteRelativePoints(int32_t count, const POINTL* points) {
  // Batches of pairs go to the stream in one write.
  uint8_t bytes[512];
  size_t n = 0;
  for (int32_t i = 1; i < count; ++i) {
    int32_t dx = static_cast<int32_t>(static_cast<int64_t>(points[i].x - penX) * scale / 100);
    int32_t dy = static_cast<int32_t>(static_cast<int64_t>(points[i].y - penY) * scale / 100);
    n += EncodePeNumber(dy, bytes + n);
    n += EncodePeNumber(dx, bytes + n);
    penX = points[i].x;
    penY = points[i].y;
    // A pair takes at most 14 bytes, so flushing above 496 leaves room for the next: 496 + 14 =
    // 510.
    if (n > sizeof bytes - 16) {
      stream.Write(bytes, n);
      n = 0;
    }
  }
  if (n != 0) stream.Write(bytes, n);
}

void HpglWriter::WritePlainRelative(int32_t count, const POINTL* points) {
  stream << "PD;PR";
  for (int32_t i = 1; i < count; ++i) {
    int32_t dx = static_cast<int32_t>(static_cast<int64_t>(points[i].x - penX) * scale / 100);
    int32_t dy = static_cast<int32_t>(static_cast<int64_t>(points[i].y - penY) * scale / 100);
    if (i > 1) stream << ",";
    stream << dy << "," << dx;
    penX = points[i].x;
    penY = points[i].y;
  }
  stream << ";PA;";
}

// SetPen goes first because its changes close PE. The PE is left open at the end, so a following
// polyline with the same settings continues it.
void HpglWriter::DrawPolyline(int32_t count, const POINTL* points, const PenSpec& pen, const LineAttrSpec* lineAttrs) {
  SetPen(pen, lineAttrs);
  if (lineStyle == kPenNull || count <= 0 || points == nullptr) return;
  if (peEnabled) {
    OpenPolylineEncoded();
    MoveTo(points[0]);
    SelectPen(2);
    WriteRelativePoints(count, points);
  } else {
    MoveTo(points[0]);
    SelectPen(2);
    WritePlainRelative(count, points);
  }
}

// The move to points[0] precedes PM because polygon mode takes the current pen position as its
// first vertex. Without points PM is still written, so the caller's PM2 has its match.
void HpglWriter::BeginPolygon(int32_t count, const POINTL* points, const PenSpec& pen, const RealizedBrush& brush,
                              const LineAttrSpec* lineAttrs) {
  SetPen(pen, lineAttrs);
  SelectFill(brush);
  if (count > 0 && points != nullptr) MoveTo(points[0]);
  ClosePolylineEncoded();
  stream << "PM";
  if (count <= 0 || points == nullptr) return;
  if (peEnabled) {
    OpenPolylineEncoded();
    WriteRelativePoints(count, points);
    ClosePolylineEncoded();
  } else {
    WritePlainRelative(count, points);
  }
}

// Runs after PM2, on the stored polygon: EP draws its edge unless the pen is null, and FP fills it
// unless the brush is hollow, with FP1 for the winding rule and FP for even-odd.
void HpglWriter::FinishPolygon(bool winding) {
  if (lineStyle != kPenNull) {
    SelectPen(2);
    stream << "EP";
  }
  if (fillType != kBrushHollow) {
    SelectFillPen();
    stream << (winding ? "FP1" : "FP");
  }
  stream << ";";
}

void HpglWriter::DrawPolygon(bool winding, int32_t count, const POINTL* points, const PenSpec& pen,
                             const RealizedBrush& brush, const LineAttrSpec* lineAttrs) {
  BeginPolygon(count, points, pen, brush, lineAttrs);
  stream << "PM2";
  FinishPolygon(winding);
}

// Stage 0 opens the polygon, stage 2 ends it, and other stages add a subpolygon. Stages 0, 1, 2
// give PM, PM1, PM1, PM2, then one edge and fill for all the parts. A later part without points
// still writes its PM1 or PM2.
void HpglWriter::DrawPolygonPart(bool winding, int32_t count, const POINTL* points, const PenSpec& pen,
                                 const RealizedBrush& brush, const LineAttrSpec* lineAttrs, int stage) {
  if (stage == 0) {
    BeginPolygon(count, points, pen, brush, lineAttrs);
  } else if (count > 0 && points != nullptr) {
    if (peEnabled) {
      OpenPolylineEncoded();
      MoveTo(points[0]);
      WriteRelativePoints(count, points);
      ClosePolylineEncoded();
    } else {
      MoveTo(points[0]);
      WritePlainRelative(count, points);
    }
  }
  ClosePolylineEncoded();
  if (stage != 2) {
    stream << "PM1";
    return;
  }
  stream << "PM2";
  FinishPolygon(winding);
}

}  // namespace orv::plotkm
