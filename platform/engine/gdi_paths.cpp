// Paths: BeginPath/EndPath and the path calls, and how a finished device
// path is drawn with the DC's pen and brush (line attributes, styles, fill
// mode, mix) through DrvStrokePath, DrvFillPath and DrvStrokeAndFillPath.
// The line and shape calls draw through Emit.
#include <algorithm>
#include <cmath>
#include <vector>

#include "platform/include/host/base.h"
#include "platform/include/host/export_guard.h"
#include "platform/engine/gdi_internal.h"

namespace platform::engine {

namespace {

// The device pixels a path can touch: its points rounded as the driver
// rounds them, grown by the stroke's half width.
RECTL PixelBounds(const PathObject& p, double grow) {
  const RECTFX b = p.Bounds();
  // Rounds 28.4 to the nearest pixel, with halves going up: 24 (1.5) gives 2, while 23 gives 1.
  auto px = [](FIX v) { return ((v >> 3) + 1) >> 1; };
  const LONG g = static_cast<LONG>(std::ceil(grow));
  // Right and bottom are exclusive, hence the extra pixel.
  return RECTL{px(b.xLeft) - g, px(b.yTop) - g, px(b.xRight) + 1 + g, px(b.yBottom) + 1 + g};
}

// The low byte holds the foreground mix and the next byte the background mix. With R2_COPYPEN and
// a transparent background the result is 0x0B0D, where R2_NOP leaves gaps untouched; with an
// opaque one it is 0x0D0D.
MIX MixFor(const Dc& dc, bool usesBackground) {
  const MIX fore = static_cast<MIX>(dc.st.rop2);
  const MIX back = usesBackground && dc.st.bkMode != OPAQUE ? R2_NOP : fore;
  return fore | (back << 8);
}

// Style arrays of the cosmetic pen styles, in style steps.
const std::vector<LONG>& CosmeticStyle(DWORD style) {
  // Entries alternate between drawn and skipped, so a dash is 6 steps on and 2 off. Styles without
  // an array here get the empty list. The vectors are static because references to them are
  // returned.
  static const std::vector<LONG> none, dash{6, 2}, dot{1, 1}, dashDot{3, 1, 1, 1}, dashDotDot{3, 1, 1, 1, 1, 1};
  switch (style & PS_STYLE_MASK) {
    case PS_DASH: return dash;
    case PS_DOT: return dot;
    case PS_DASHDOT: return dashDot;
    case PS_DASHDOTDOT: return dashDotDot;
    default: return none;
  }
}

// Everything one stroke needs: the line attributes, the pen's brush and the
// transform.
struct StrokeSetup {
  LINEATTRS la{};
  // la.pstyle points into this vector, so it must not change, and the struct must not be copied,
  // once SetupStroke has run.
  std::vector<FLOAT_LONG> styles;
  BrushObject brush;
  XformObject xform;
  MIX mix = 0;
  double deviceWidth = 1;
};

bool SetupStroke(Dc& dc, StrokeSetup& s) {
  // LookupAs matches a single type, and the pen slot can hold either kind, so both are tried.
  auto* pen = LookupAs<PenObj>(dc.st.pen, OBJ_PEN);
  if (!pen) pen = LookupAs<PenObj>(dc.st.pen, OBJ_EXTPEN);
  if (!pen || (pen->style & PS_STYLE_MASK) == PS_NULL) return false;
  s.xform.m = DeviceMatrix(dc);
  const DWORD style = pen->style & PS_STYLE_MASK;
  if (pen->brush.kind == BrushDesc::Hatch) {
    s.brush.SetDesc(dc.Surface(), &pen->brush, ResolveColor(dc, dc.st.bkColor), &dc.brushCache);
    s.brush.fore = ResolveColor(dc, pen->color);
  } else {
    s.brush.SetSolid(dc.Surface(), ResolveColor(dc, pen->color));
  }
  if (pen->geometric) {
    s.la.fl = LA_GEOMETRIC;
    // elWidth is a union: geometric pens use the float member in logical units, cosmetic pens the
    // integer one. The style entries below follow the same rule.
    s.la.elWidth.e = static_cast<FLOATL>(pen->width);
    s.la.iEndCap = pen->endCap;
    s.la.iJoin = pen->join;
    const Matrix& m = s.xform.m;
    // The square root of the determinant is the average scale: axis scales of 2 and 8 give 4, so a
    // width of 3 becomes 12. DrawPath uses it only to grow the clip bounds.
    s.deviceWidth = pen->width * std::sqrt(std::fabs(m.m11 * m.m22 - m.m12 * m.m21));
  } else {
    s.la.fl = 0;
    s.la.elWidth.l = 1;
    s.la.iEndCap = ENDCAP_ROUND;
    s.la.iJoin = JOIN_ROUND;
  }
  s.la.eMiterLimit = dc.st.miterLimit;
  // The alternate style is passed as a flag, not an array, so LA_STYLED stays off for it.
  if (style == PS_ALTERNATE) s.la.fl |= LA_ALTERNATE;
  if (style == PS_USERSTYLE) {
    for (DWORD v : pen->userStyle) {
      FLOAT_LONG e{};
      if (pen->geometric) {
        e.e = static_cast<FLOATL>(v);
      } else {
        e.l = static_cast<LONG>(v);
      }
      s.styles.push_back(e);
    }
  } else {
    for (LONG v : CosmeticStyle(style)) {
      FLOAT_LONG e{};
      if (pen->geometric) {
        // Geometric dashes grow with the pen: at width 3, the dash 6, 2 becomes 18, 6.
        e.e = static_cast<FLOATL>(v * std::max(pen->width, 1.0));
      } else {
        e.l = v;
      }
      s.styles.push_back(e);
    }
  }
  if (!s.styles.empty()) {
    s.la.fl |= LA_STYLED;
    s.la.cstyle = static_cast<ULONG>(s.styles.size());
    // The pointer is taken only after the last push_back, since growth can move the vector's
    // storage.
    s.la.pstyle = s.styles.data();
  }
  s.mix = MixFor(dc, !s.styles.empty());
  return true;
}

FLONG FillOptions(const Dc& dc) { return dc.st.fillMode == WINDING ? FP_WINDINGMODE : FP_ALTERNATEMODE; }

}  // namespace

// Returns false for a missing or null brush, which DrawPath treats as nothing to fill, not as an
// error.
bool SetupFill(Dc& dc, BrushObject& bo, MIX& mix) {
  auto* brush = LookupAs<BrushObj>(dc.st.brush, OBJ_BRUSH);
  if (!brush || brush->desc.kind == BrushDesc::Null) return false;
  if (brush->desc.kind == BrushDesc::Solid) {
    bo.SetSolid(dc.Surface(), ResolveColor(dc, brush->desc.color));
    mix = MixFor(dc, false);
  } else {
    BrushDesc desc = brush->desc;
    bo.SetDesc(dc.Surface(), &brush->desc, ResolveColor(dc, dc.st.bkColor), &dc.brushCache);
    bo.fore = ResolveColor(dc, desc.color);
    // Only a hatch has gaps governed by the background mode; a pattern covers every pixel with the
    // foreground mix.
    mix = MixFor(dc, brush->desc.kind == BrushDesc::Hatch);
  }
  return true;
}

// Draws a device path with the DC's current pen and brush. An empty path, a missing surface, a pen
// and brush that draw nothing, or a fully clipped path all count as success.
BOOL DrawPath(Dc& dc, PathObject& path, bool fill, bool stroke) {
  path.Finish();
  SURFOBJ* so = dc.Surface();
  if (!so || path.Empty()) return TRUE;
  StrokeSetup ss;
  const bool doStroke = stroke && SetupStroke(dc, ss);
  BrushObject fillBrush;
  MIX fillMix = 0;
  const bool doFill = fill && SetupFill(dc, fillBrush, fillMix);
  if (!doStroke && !doFill) return TRUE;
  // The DC's clip object, unless a drawing on this DC is under way already.
  ClipObject local;
  const bool reuse = !dc.drawClipInUse;
  ClipObject& clip = reuse ? dc.drawClip : local;
  // Releases the DC's clip object on every way out, but only if this call took it. A nested
  // drawing uses the local one and must leave the flag set for the outer drawing.
  struct InUse {
    Dc& dc;
    bool held;
    ~InUse() {
      if (held) dc.drawClipInUse = false;
    }
  } inUse{dc, reuse};
  dc.drawClipInUse = true;
  clip.Set(ClipOf(dc), PixelBounds(path, doStroke && ss.la.fl & LA_GEOMETRIC ? ss.deviceWidth / 2 : 0));
  if (clip.Invisible()) return TRUE;
  POINTL org{dc.st.brushOrg.x, dc.st.brushOrg.y};
  if (doFill && doStroke) {
    // The combined call takes a single mix, so the fill's is passed and ss.mix is not used.
    return DoStrokeAndFillPath(so, &path, &clip, &ss.xform, &ss.brush, &ss.la, &fillBrush, &org, fillMix,
                               FillOptions(dc));
  }
  if (doFill) return DoFillPath(so, &path, &clip, &fillBrush, &org, fillMix, FillOptions(dc));
  return DoStrokePath(so, &path, &clip, &ss.xform, &ss.brush, &org, &ss.la, ss.mix);
}

// Between BeginPath and EndPath the figures are only collected and the fill and stroke flags are
// dropped; what gets drawn is decided later by the call that uses the path.
BOOL Emit(Dc& dc, PathObject&& figure, bool fill, bool stroke) {
  if (dc.inPath) {
    for (auto& f : figure.figures) dc.path.figures.push_back(std::move(f));
    return TRUE;
  }
  return DrawPath(dc, figure, fill, stroke);
}

}  // namespace platform::engine

using namespace platform::engine;

BOOL WINAPI BeginPath(HDC hdc) {
  return ExportGuard(0, [&]() -> BOOL {
    DcRef dc = Get(hdc);
    if (!dc) return FALSE;
    dc->path = PathObject();
    dc->inPath = true;
    dc->pathReady = false;
    // The path starts at the current position, already in device coordinates, so later changes to
    // the mapping do not move this point.
    dc->path.MoveTo(ToFix(DeviceMatrix(*dc), dc->st.curX, dc->st.curY));
    return TRUE;
  });
}

BOOL WINAPI EndPath(HDC hdc) {
  return ExportGuard(0, [&]() -> BOOL {
    DcRef dc = Get(hdc);
    if (!dc || !dc->inPath) return FALSE;
    dc->inPath = false;
    // UsePath and FlattenPath accept a path only in this state, and CloseFigure only before it.
    dc->pathReady = true;
    dc->path.Finish();
    return TRUE;
  });
}

BOOL WINAPI AbortPath(HDC hdc) {
  return ExportGuard(0, [&]() -> BOOL {
    DcRef dc = Get(hdc);
    if (!dc) return FALSE;
    dc->inPath = dc->pathReady = false;
    dc->path = PathObject();
    return TRUE;
  });
}

BOOL WINAPI CloseFigure(HDC hdc) {
  return ExportGuard(0, [&]() -> BOOL {
    DcRef dc = Get(hdc);
    if (!dc || !dc->inPath) return FALSE;
    dc->path.CloseFigure();
    return TRUE;
  });
}

// Consumes the finished path and draws it. Because filling closes the figures first,
// StrokeAndFillPath also strokes the closing edges.
static BOOL UsePath(HDC hdc, bool fill, bool stroke) {
  DcRef dc = Get(hdc);
  if (!dc || !dc->pathReady) {
    SetLastError(ERROR_CAN_NOT_COMPLETE);
    return FALSE;
  }
  // The path leaves the DC before it is drawn, so it is used up even if drawing fails, and a
  // second call needs a new path.
  PathObject p = std::move(dc->path);
  dc->path = PathObject();
  dc->pathReady = false;
  // Filling closes every open figure.
  if (fill)
    for (auto& f : p.figures)
      if (!f.runs.empty()) f.closed = true;
  return DrawPath(*dc, p, fill, stroke);
}

BOOL WINAPI StrokePath(HDC hdc) { return UsePath(hdc, false, true); }

BOOL WINAPI FillPath(HDC hdc) { return UsePath(hdc, true, false); }

BOOL WINAPI StrokeAndFillPath(HDC hdc) { return UsePath(hdc, true, true); }

BOOL WINAPI FlattenPath(HDC hdc) {
  return ExportGuard(0, [&]() -> BOOL {
    DcRef dc = Get(hdc);
    if (!dc || !dc->pathReady) return FALSE;
    // The flattened path replaces the old one and pathReady stays set, so it can still be stroked
    // or filled.
    dc->path = dc->path.Flattened();
    return TRUE;
  });
}
