// Lines and curves: the current position, LineTo, polylines and Béziers.
// Each call builds a device path and draws it with the DC's pen.
#include <algorithm>
#include <cmath>
#include <vector>

#include "platform/include/host/base.h"
#include "platform/include/host/export_guard.h"
#include "platform/engine/gdi_internal.h"

namespace platform::engine {

// Turns logical points into device paths and either adds them to the DC's open path or strokes
// them at once. Points pass through the DC's matrix into 28.4 fixed point, and the resulting
// figure goes to Emit or DrawPath with filling off. The calls that draw from the current position
// read it before they replace it, whereas Polyline, PolyBezier and PolyPolyline neither use nor
// move it. The figure builder reads the first point unconditionally, so it needs at least one
// point; its callers ensure two or more.
PathObject OpenFigure(const Dc& dc, const POINT* apt, size_t n, bool bezier, bool close) {
  const Matrix m = DeviceMatrix(dc);
  PathObject p;
  p.MoveTo(ToFix(m, apt[0].x, apt[0].y));
  std::vector<POINTFIX> pts(n - 1);
  for (size_t i = 1; i < n; ++i) pts[i - 1] = ToFix(m, apt[i].x, apt[i].y);
  bezier ? p.BezierTo(pts.data(), pts.size()) : p.LineTo(pts.data(), pts.size());
  if (close) p.CloseFigure();
  return p;
}

}  // namespace platform::engine

using namespace platform::engine;

// The position is kept as doubles and rounded for the caller, halves away from zero, so 2.5 is
// reported as 3. With a path open, the move also starts a new figure there.
BOOL WINAPI MoveToEx(HDC hdc, int x, int y, LPPOINT lppt) {
  return ExportGuard(0, [&]() -> BOOL {
    DcRef dc = Get(hdc);
    if (!dc) return FALSE;
    if (lppt) *lppt = POINT{LONG(std::lround(dc->st.curX)), LONG(std::lround(dc->st.curY))};
    dc->st.curX = x;
    dc->st.curY = y;
    if (dc->inPath) dc->path.MoveTo(ToFix(DeviceMatrix(*dc), x, y));
    return TRUE;
  });
}

// Returns TRUE only when an open path took the points; FALSE tells the caller to draw them itself.
// The current position moves to the last point in both cases, so callers save the old one first.
static BOOL LinesFromCurrent(Dc& dc, const POINT* apt, size_t n, bool bezier) {
  const Matrix m = DeviceMatrix(dc);
  std::vector<POINTFIX> pts(n);
  for (size_t i = 0; i < n; ++i) pts[i] = ToFix(m, apt[i].x, apt[i].y);
  dc.st.curX = apt[n - 1].x;
  dc.st.curY = apt[n - 1].y;
  if (dc.inPath) {
    if (dc.path.figures.empty() || dc.path.figures.back().closed) dc.path.MoveTo(ToFix(m, dc.st.curX, dc.st.curY));
    bezier ? dc.path.BezierTo(pts.data(), n) : dc.path.LineTo(pts.data(), n);
    return TRUE;
  }
  return FALSE;
}

BOOL WINAPI LineTo(HDC hdc, int x, int y) {
  return ExportGuard(0, [&]() -> BOOL {
    DcRef dc = Get(hdc);
    if (!dc) return FALSE;
    const Matrix m = DeviceMatrix(*dc);
    // The start has to be computed before the position is overwritten below.
    const POINTFIX from = ToFix(m, dc->st.curX, dc->st.curY);
    const POINTFIX to = ToFix(m, x, y);
    dc->st.curX = x;
    dc->st.curY = y;
    if (dc->inPath) {
      // A new figure is begun only if there is none to continue; otherwise the line extends the
      // last open figure.
      if (dc->path.figures.empty() || dc->path.figures.back().closed) dc->path.MoveTo(from);
      dc->path.LineTo(&to, 1);
      return TRUE;
    }
    PathObject p;
    p.MoveTo(from);
    p.LineTo(&to, 1);
    return DrawPath(*dc, p, false, true);
  });
}

BOOL WINAPI Polyline(HDC hdc, const POINT* apt, int cpt) {
  return ExportGuard(0, [&]() -> BOOL {
    DcRef dc = Get(hdc);
    if (!dc || !apt || cpt < 2) return FALSE;
    return Emit(*dc, OpenFigure(*dc, apt, cpt, false, false), false, true);
  });
}

BOOL WINAPI PolylineTo(HDC hdc, const POINT* apt, DWORD cpt) {
  return ExportGuard(0, [&]() -> BOOL {
    DcRef dc = Get(hdc);
    if (!dc || !apt || cpt < 1) return FALSE;
    const double fx = dc->st.curX, fy = dc->st.curY;
    if (LinesFromCurrent(*dc, apt, cpt, false)) return TRUE;
    // The old position becomes the first point: from (10,10), the points (20,10) and (20,20) give
    // a figure of three points and two lines.
    std::vector<POINT> all{POINT{LONG(fx), LONG(fy)}};
    all.insert(all.end(), apt, apt + cpt);
    return Emit(*dc, OpenFigure(*dc, all.data(), all.size(), false, false), false, true);
  });
}

BOOL WINAPI PolyBezier(HDC hdc, const POINT* apt, DWORD cpt) {
  return ExportGuard(0, [&]() -> BOOL {
    DcRef dc = Get(hdc);
    // One start point plus three per curve, so 4, 7 or 10 points pass and 5 or 6 are refused.
    if (!dc || !apt || cpt < 4 || (cpt - 1) % 3) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return FALSE;
    }
    return Emit(*dc, OpenFigure(*dc, apt, cpt, true, false), false, true);
  });
}

BOOL WINAPI PolyBezierTo(HDC hdc, const POINT* apt, DWORD cpt) {
  return ExportGuard(0, [&]() -> BOOL {
    DcRef dc = Get(hdc);
    // The start is the current position, so the count is a plain multiple of three. Six points
    // become seven with the start added, which makes two curves.
    if (!dc || !apt || cpt < 3 || cpt % 3) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return FALSE;
    }
    const double fx = dc->st.curX, fy = dc->st.curY;
    if (LinesFromCurrent(*dc, apt, cpt, true)) return TRUE;
    std::vector<POINT> all{POINT{LONG(fx), LONG(fy)}};
    all.insert(all.end(), apt, apt + cpt);
    return Emit(*dc, OpenFigure(*dc, all.data(), all.size(), true, false), false, true);
  });
}

BOOL WINAPI PolyPolyline(HDC hdc, const POINT* apt, const DWORD* asz, DWORD csz) {
  return ExportGuard(0, [&]() -> BOOL {
    DcRef dc = Get(hdc);
    if (!dc || !apt || !asz) return FALSE;
    // Counts of 3 and 2 use points 0 to 2 and 3 to 4. All figures are built before any is drawn,
    // so a single count below two means that nothing is drawn.
    std::optional<PathObject> all = OpenFigures(*dc, apt, asz, csz, false);
    return all ? Emit(*dc, std::move(*all), false, true) : FALSE;
  });
}

// Reports the position in logical units, rounded as in MoveToEx.
BOOL WINAPI GetCurrentPositionEx(HDC hdc, LPPOINT lppt) {
  return ExportGuard(0, [&]() -> BOOL {
    DcRef dc = Get(hdc);
    if (!dc || !lppt) return FALSE;
    *lppt = POINT{LONG(std::lround(dc->st.curX)), LONG(std::lround(dc->st.curY))};
    return TRUE;
  });
}
