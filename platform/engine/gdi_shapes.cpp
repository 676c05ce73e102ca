// Fills and shapes: polygons, rectangles, ellipses, arcs, pies, chords and
// rounded rectangles (outlined with the pen, filled with the brush), and the
// pattern fills PatBlt and FillRect.
#include <algorithm>
#include <cmath>

#include "platform/include/host/base.h"
#include "platform/include/host/export_guard.h"
#include "platform/engine/gdi_internal.h"

using namespace platform::engine;

// Builds each shape as a path in device coordinates and hands it to Emit, or works out a device
// rectangle and hands it to Blit for the pattern fills. Rectangle and Ellipse take their corners
// from BoxCorners, while arcs, pies, chords and rounded rectangles are put together by AddArc.
// ArcAngles turns the two end points of an arc into a start angle and a signed sweep, following
// the direction that SetArcDirection stored in the DC. Apart from the open arc, shapes are emitted
// with both the fill and the outline flag set.
BOOL WINAPI Polygon(HDC hdc, const POINT* apt, int cpt) {
  return ExportGuard(0, [&]() -> BOOL {
    DcRef dc = Get(hdc);
    if (!dc || !apt || cpt < 2) return FALSE;
    return Emit(*dc, OpenFigure(*dc, apt, cpt, false, true), true, true);
  });
}

BOOL WINAPI PolyPolygon(HDC hdc, const POINT* apt, const INT* asz, int csz) {
  return ExportGuard(0, [&]() -> BOOL {
    DcRef dc = Get(hdc);
    if (!dc || !apt || !asz || csz < 1) return FALSE;
    // The figures share one path and one Emit call, so overlapping polygons are filled as a single
    // area under the fill mode instead of being painted over each other.
    std::optional<PathObject> all = OpenFigures(*dc, apt, asz, static_cast<size_t>(csz), true);
    return all ? Emit(*dc, std::move(*all), true, true) : FALSE;
  });
}

// In the compatible graphics mode a rectangle excludes its right and bottom
// edges: the device outline runs through right - 1 and bottom - 1.
static void BoxCorners(const Dc& dc, int left, int top, int right, int bottom, POINTFIX out[4]) {
  const Matrix m = DeviceMatrix(dc);
  if (dc.st.graphicsMode == GM_COMPATIBLE && m.AxisAligned()) {
    double x0, y0, x1, y1;
    m.Apply(left, top, x0, y0);
    m.Apply(right, bottom, x1, y1);
    // Sorting comes first because a mirroring transform swaps the edges, and the edge to shorten
    // is the right or bottom one on the device. With an identity transform, 10, 20, 110, 70 gives
    // 10, 20, 109, 69, stored in sixteenths of a pixel as 160, 320, 1744, 1104.
    double l = std::min(x0, x1), r = std::max(x0, x1) - 1, t = std::min(y0, y1), b = std::max(y0, y1) - 1;
    // A box without width would end up one pixel inside out (r = l - 1); it becomes a line at l
    // instead, and likewise for the height.
    if (r < l) r = l;
    if (b < t) b = t;
    auto fx = [](double v) { return static_cast<FIX>(std::lround(v * 16)); };
    out[0] = POINTFIX{fx(l), fx(t)};
    out[1] = POINTFIX{fx(r), fx(t)};
    out[2] = POINTFIX{fx(r), fx(b)};
    out[3] = POINTFIX{fx(l), fx(b)};
    return;
  }
  // Under any other transform the corners are converted one by one, so a rotated or sheared box
  // keeps its shape as a parallelogram.
  out[0] = ToFix(m, left, top);
  out[1] = ToFix(m, right, top);
  out[2] = ToFix(m, right, bottom);
  out[3] = ToFix(m, left, bottom);
}

BOOL WINAPI Rectangle(HDC hdc, int left, int top, int right, int bottom) {
  return ExportGuard(0, [&]() -> BOOL {
    DcRef dc = Get(hdc);
    if (!dc) return FALSE;
    POINTFIX c[4];
    BoxCorners(*dc, left, top, right, bottom, c);
    PathObject p;
    p.MoveTo(c[0]);
    p.LineTo(c + 1, 3);
    p.CloseFigure();
    return Emit(*dc, std::move(p), true, true);
  });
}

// An ellipse is four Bézier quarters, as the engine builds it.
BOOL WINAPI Ellipse(HDC hdc, int left, int top, int right, int bottom) {
  return ExportGuard(0, [&]() -> BOOL {
    DcRef dc = Get(hdc);
    if (!dc) return FALSE;
    POINTFIX c[4];
    BoxCorners(*dc, left, top, right, bottom, c);
    // These are already fixed-point device values, so P only rounds and does not multiply by 16
    // again.
    const double l = c[0].x, t = c[0].y, r = c[2].x, b = c[2].y;
    const double cx = (l + r) / 2, cy = (t + b) / 2, rx = (r - l) / 2, ry = (b - t) / 2;
    // Length of a control arm relative to the radius for a quarter turn; it equals AddArc's 4/3 ·
    // tan(step / 4) with step = π/2.
    constexpr double k = 0.5522847498;
    auto P = [](double x, double y) { return POINTFIX{static_cast<FIX>(std::lround(x)), static_cast<FIX>(std::lround(y))}; };
    PathObject p;
    p.MoveTo(P(r, cy));
    const POINTFIX pts[12] = {P(r, cy + k * ry), P(cx + k * rx, b), P(cx, b),  P(cx - k * rx, b),
                              P(l, cy + k * ry), P(l, cy),          P(l, cy - k * ry), P(cx - k * rx, t),
                              P(cx, t),          P(cx + k * rx, t), P(r, cy - k * ry), P(r, cy)};
    p.BezierTo(pts, 12);
    p.CloseFigure();
    return Emit(*dc, std::move(p), true, true);
  });
}

// Arcs are Bézier pieces of at most a quarter turn, built in logical space
// and transformed, so that rotated and scaled arcs stay exact.
static void AddArc(const Dc& dc, PathObject& p, double l, double t, double r, double b, double a0, double sweep,
                   bool moveFirst) {
  const Matrix m = DeviceMatrix(dc);
  const double cx = (l + r) / 2, cy = (t + b) / 2, rx = std::fabs(r - l) / 2, ry = std::fabs(b - t) / 2;
  // Angles run counter-clockwise as seen on the page; the sine is subtracted because y grows
  // downwards.
  auto E = [&](double a, double& x, double& y) {
    x = cx + rx * std::cos(a);
    y = cy - ry * std::sin(a);
  };
  // Small rounding errors must not split an exact quarter in two, hence the 1e-9. A sweep of 200°
  // gives ceil(2.22) = 3 pieces of about 66.7° each.
  const int pieces = std::max(1, static_cast<int>(std::ceil(std::fabs(sweep) / (M_PI / 2) - 1e-9)));
  const double step = sweep / pieces;
  // Takes the sign of step, so the same control point formulas serve clockwise and
  // counter-clockwise arcs.
  const double k = 4.0 / 3.0 * std::tan(step / 4);
  double x0, y0;
  E(a0, x0, y0);
  if (moveFirst) {
    p.MoveTo(ToFix(m, x0, y0));
  } else {
    // Joins the arc to the current point with a straight line: the first radius of a pie, or a
    // side of a rounded rectangle.
    const POINTFIX start = ToFix(m, x0, y0);
    p.LineTo(&start, 1);
  }
  for (int i = 0; i < pieces; ++i) {
    const double s0 = a0 + i * step, s1 = s0 + step;
    double x1, y1;
    E(s1, x1, y1);
    // The control points lie on the tangents at both ends, k times the derivative of E ahead of
    // the start and behind the end, so neighbouring pieces meet without a corner.
    const POINTFIX c[3] = {ToFix(m, x0 - k * rx * std::sin(s0), y0 - k * ry * std::cos(s0)),
                           ToFix(m, x1 + k * rx * std::sin(s1), y1 + k * ry * std::cos(s1)), ToFix(m, x1, y1)};
    p.BezierTo(c, 3);
    x0 = x1;
    y0 = y1;
  }
}

static void ArcAngles(const Dc& dc, int l, int t, int r, int b, int x3, int y3, int x4, int y4, double& a0,
                      double& sweep) {
  const double cx = (l + r) / 2.0, cy = (t + b) / 2.0;
  // The floor keeps the divisions below defined for a box without width or height.
  const double rx = std::max(std::fabs(r - l) / 2.0, 1e-9), ry = std::max(std::fabs(b - t) / 2.0, 1e-9);
  // The end points need not lie on the ellipse. Dividing by the radii maps it to a unit circle,
  // which gives the angle where the ray from the centre crosses the curve.
  a0 = std::atan2(-(y3 - cy) / ry, (x3 - cx) / rx);
  const double a1 = std::atan2(-(y4 - cy) / ry, (x4 - cx) / rx);
  sweep = a1 - a0;
  // The sweep is brought to the sign of the direction and never stays 0, so equal end points draw
  // a full turn. From 0 to π/2 it is π/2 counter-clockwise, but π/2 - 2π = -3π/2 clockwise.
  if (dc.st.arcDirection == AD_CLOCKWISE) {
    while (sweep >= 0) sweep -= 2 * M_PI;
  } else {
    while (sweep <= 0) sweep += 2 * M_PI;
  }
}

// What an arc is drawn as: the open curve, closed through the centre, or
// closed by its chord.
enum class ArcKind { Arc, Pie, Chord };

static BOOL ArcShape(HDC hdc, int l, int t, int r, int b, int x3, int y3, int x4, int y4, ArcKind kind) {
  DcRef dc = Get(hdc);
  if (!dc) return FALSE;
  double a0, sweep;
  ArcAngles(*dc, l, t, r, b, x3, y3, x4, y4, a0, sweep);
  PathObject p;
  if (kind == ArcKind::Pie) {  // from the centre
    p.MoveTo(ToFix(DeviceMatrix(*dc), (l + r) / 2.0, (t + b) / 2.0));
    AddArc(*dc, p, l, t, r, b, a0, sweep, false);
  } else {
    AddArc(*dc, p, l, t, r, b, a0, sweep, true);
  }
  // An open arc encloses no area, so it is emitted without the fill flag.
  const bool closed = kind != ArcKind::Arc;
  if (closed) p.CloseFigure();
  return Emit(*dc, std::move(p), closed, true);
}

BOOL WINAPI Arc(HDC hdc, int l, int t, int r, int b, int x3, int y3, int x4, int y4) {
  return ExportGuard(0, [&]() -> BOOL {
    return ArcShape(hdc, l, t, r, b, x3, y3, x4, y4, ArcKind::Arc);
  });
}

BOOL WINAPI Pie(HDC hdc, int l, int t, int r, int b, int x3, int y3, int x4, int y4) {
  return ExportGuard(0, [&]() -> BOOL {
    return ArcShape(hdc, l, t, r, b, x3, y3, x4, y4, ArcKind::Pie);
  });
}

BOOL WINAPI Chord(HDC hdc, int l, int t, int r, int b, int x3, int y3, int x4, int y4) {
  return ExportGuard(0, [&]() -> BOOL {
    return ArcShape(hdc, l, t, r, b, x3, y3, x4, y4, ArcKind::Chord);
  });
}

BOOL WINAPI RoundRect(HDC hdc, int left, int top, int right, int bottom, int width, int height) {
  return ExportGuard(0, [&]() -> BOOL {
    DcRef dc = Get(hdc);
    if (!dc) return FALSE;
    const double l = std::min(left, right), r = std::max(left, right), t = std::min(top, bottom),
                 b = std::max(top, bottom);
    // A corner ellipse can't be larger than the box: a width of 40 on a box 30 wide becomes 30,
    // and the two top corners then meet in the middle.
    const double w = std::min(std::fabs(double(width)), r - l), h = std::min(std::fabs(double(height)), b - t);
    if (w <= 0 || h <= 0) return Rectangle(hdc, left, top, right, bottom);
    PathObject p;
    // Clockwise on the page from the top edge; the four corners are quarter
    // arcs of the w × h ellipse.
    AddArc(*dc, p, r - w, t, r, t + h, M_PI / 2, -M_PI / 2, true);
    // With moveFirst false, each further corner first draws the straight side leading to it;
    // CloseFigure adds the last one, on the left.
    AddArc(*dc, p, r - w, b - h, r, b, 0, -M_PI / 2, false);
    AddArc(*dc, p, l, b - h, l + w, b, -M_PI / 2, -M_PI / 2, false);
    AddArc(*dc, p, l, t, l + w, t + h, M_PI, -M_PI / 2, false);
    p.CloseFigure();
    return Emit(*dc, std::move(p), true, true);
  });
}

int WINAPI SetArcDirection(HDC hdc, int dir) {
  return ExportGuard(0, [&]() -> int {
    DcRef dc = Get(hdc);
    if (!dc || (dir != AD_COUNTERCLOCKWISE && dir != AD_CLOCKWISE)) return 0;
    // Returned as the previous setting; 0 is neither direction, so it can mean failure. ArcAngles
    // reads the new value on the next arc, pie or chord.
    const int old = dc->st.arcDirection;
    dc->st.arcDirection = dir;
    return old;
  });
}

BOOL WINAPI PatBlt(HDC hdc, int x, int y, int w, int h, DWORD rop) {
  return ExportGuard(0, [&]() -> BOOL {
    DcRef dc = Get(hdc);
    if (!dc) return FALSE;
    // No source surface is passed to Blit, so a raster operation that reads one can't be carried
    // out.
    if (RopUsesSource(rop)) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return FALSE;
    }
    return Blit(*dc, DeviceRect(*dc, x, y, w, h), nullptr, nullptr, RECTL{}, rop, false);
  });
}

BOOL WINAPI FillRect(HDC hdc, const RECT* lprc, HBRUSH hbr) {
  return ExportGuard(0, [&]() -> BOOL {
    DcRef dc = Get(hdc);
    if (!dc || !lprc) return FALSE;
    // The given brush is put into the DC just for this Blit, which is passed no brush of its own,
    // and the old one is restored afterwards. A null hbr fills with the DC's current brush.
    HGDIOBJ old = dc->st.brush;
    if (hbr) dc->st.brush = hbr;
    const BOOL ok = Blit(*dc, Norm(DeviceRect(*dc, lprc->left, lprc->top, lprc->right - lprc->left, lprc->bottom - lprc->top)),
                         nullptr, nullptr, RECTL{}, PATCOPY, false);
    dc->st.brush = old;
    return ok;
  });
}
