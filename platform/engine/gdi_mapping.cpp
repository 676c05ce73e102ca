// Mapping and transforms: the graphics and mapping modes, window and
// viewport origins and extents, the world transform, and the matrix that
// takes logical coordinates to device pixels (28.4 fixed point for paths).
#include <algorithm>
#include <cmath>

#include "platform/include/host/base.h"
#include "platform/include/host/export_guard.h"
#include "platform/engine/gdi_internal.h"

namespace platform::engine {

// FIX carries four fractional bits, so the mapped point is scaled by 16 before rounding: a device
// x of 2.5 becomes 40.
POINTFIX ToFix(const Matrix& m, double x, double y) {
  double ox, oy;
  m.Apply(x, y, ox, oy);
  return POINTFIX{static_cast<FIX>(std::lround(ox * 16)), static_cast<FIX>(std::lround(oy * 16))};
}

// Maps two opposite corners and rounds each to whole pixels. The corners are not sorted: a mapping
// that flips y gives a top greater than the bottom. The sums are made in double so that x + w
// cannot overflow an int.
RECTL DeviceRect(const Dc& dc, int x, int y, int w, int h) {
  const Matrix m = DeviceMatrix(dc);
  double x0, y0, x1, y1;
  m.Apply(x, y, x0, y0);
  m.Apply(static_cast<double>(x) + w, static_cast<double>(y) + h, x1, y1);
  return RECTL{static_cast<LONG>(std::lround(x0)), static_cast<LONG>(std::lround(y0)),
               static_cast<LONG>(std::lround(x1)), static_cast<LONG>(std::lround(y1))};
}

// Combines the world transform with a page transform made from the mapping mode and the origins;
// the world transform is applied first. In MM_LOMETRIC at 96 dpi, 254 units span 96 pixels, and y
// is negated because that mode counts upwards.
Matrix DeviceMatrix(const Dc& dc) {
  const DcState& s = dc.st;
  const GDIINFO& caps = Caps(dc);
  // A device that reports no resolution is taken as 96 dpi, which keeps the metric and English
  // scales from becoming zero.
  const double dpiX = caps.ulLogPixelsX ? caps.ulLogPixelsX : 96, dpiY = caps.ulLogPixelsY ? caps.ulLogPixelsY : 96;
  double sx = 1, sy = 1;
  switch (s.mapMode) {
    case MM_LOMETRIC: sx = dpiX / 254; sy = -dpiY / 254; break;
    case MM_HIMETRIC: sx = dpiX / 2540; sy = -dpiY / 2540; break;
    case MM_LOENGLISH: sx = dpiX / 100; sy = -dpiY / 100; break;
    case MM_HIENGLISH: sx = dpiX / 1000; sy = -dpiY / 1000; break;
    case MM_TWIPS: sx = dpiX / 1440; sy = -dpiY / 1440; break;
    case MM_ISOTROPIC:
    case MM_ANISOTROPIC:
      // A zero window extent gives a scale of 1 instead of a division by zero.
      sx = s.winExt.cx ? double(s.vpExt.cx) / s.winExt.cx : 1;
      sy = s.winExt.cy ? double(s.vpExt.cy) / s.winExt.cy : 1;
      if (s.mapMode == MM_ISOTROPIC) {
        // Both axes take the smaller magnitude but keep their own signs. A window of 100 by 100
        // and a viewport of 200 by -50 give scales 2 and -0.5, which become 0.5 and -0.5.
        const double k = std::min(std::fabs(sx), std::fabs(sy));
        sx = std::copysign(k, sx);
        sy = std::copysign(k, sy);
      }
      break;
    default: break;
  }
  Matrix page;
  page.m11 = sx;
  page.m22 = sy;
  // The offset makes the window origin land on the viewport origin. With winOrg.x 10, vpOrg.x 100
  // and a scale of 2, dx is 80, so logical 10 maps to 100.
  page.dx = s.vpOrg.x - s.winOrg.x * sx;
  page.dy = s.vpOrg.y - s.winOrg.y * sy;
  return s.world.Then(page);
}

Matrix FromXform(const XFORM& x) {
  Matrix m;
  m.m11 = x.eM11;
  m.m12 = x.eM12;
  m.m21 = x.eM21;
  m.m22 = x.eM22;
  m.dx = x.eDx;
  m.dy = x.eDy;
  return m;
}

}  // namespace platform::engine

using namespace platform::engine;

int WINAPI SetGraphicsMode(HDC hdc, int iMode) {
  return ExportGuard(0, [&]() -> int {
    DcRef dc = Get(hdc);
    if (!dc || (iMode != GM_COMPATIBLE && iMode != GM_ADVANCED)) return 0;
    const int old = dc->st.graphicsMode;
    // DeviceMatrix applies the world transform in either graphics mode, so it must be reset here
    // or it would go on acting in compatible mode.
    if (iMode == GM_COMPATIBLE) dc->st.world = Matrix{};
    dc->st.graphicsMode = iMode;
    return old;
  });
}

int WINAPI SetMapMode(HDC hdc, int iMode) {
  return ExportGuard(0, [&]() -> int {
    DcRef dc = Get(hdc);
    if (!dc || iMode < MM_TEXT || iMode > MM_ANISOTROPIC) return 0;
    const int old = dc->st.mapMode;
    // The extents are left as they are. DeviceMatrix ignores them in the fixed modes, and they
    // count again once an isotropic or anisotropic mode is set.
    dc->st.mapMode = iMode;
    return old;
  });
}

int WINAPI GetMapMode(HDC hdc) { DcRef dc = Get(hdc); return dc ? dc->st.mapMode : 0; }

BOOL WINAPI SetWindowOrgEx(HDC hdc, int x, int y, LPPOINT lppt) {
  return ExportGuard(0, [&] { return SetStatePoint(hdc, &DcState::winOrg, x, y, lppt); });
}

BOOL WINAPI SetViewportOrgEx(HDC hdc, int x, int y, LPPOINT lppt) {
  return ExportGuard(0, [&] { return SetStatePoint(hdc, &DcState::vpOrg, x, y, lppt); });
}

// An extent of the window or viewport: zero is refused; outside the
// isotropic and anisotropic modes the call succeeds and changes nothing.
static BOOL SetExtent(HDC hdc, SIZE DcState::*field, int x, int y, LPSIZE old) {
  DcRef dc = Get(hdc);
  if (!dc || !x || !y) return FALSE;
  // The old extent is reported even when the mode keeps it from being changed.
  if (old) *old = dc->st.*field;
  if (dc->st.mapMode == MM_ISOTROPIC || dc->st.mapMode == MM_ANISOTROPIC) dc->st.*field = SIZE{x, y};
  return TRUE;
}

BOOL WINAPI SetWindowExtEx(HDC hdc, int x, int y, LPSIZE lpsz) {
  return ExportGuard(0, [&] { return SetExtent(hdc, &DcState::winExt, x, y, lpsz); });
}

BOOL WINAPI SetViewportExtEx(HDC hdc, int x, int y, LPSIZE lpsz) {
  return ExportGuard(0, [&] { return SetExtent(hdc, &DcState::vpExt, x, y, lpsz); });
}

BOOL WINAPI SetWorldTransform(HDC hdc, const XFORM* lpxf) {
  return ExportGuard(0, [&]() -> BOOL {
    DcRef dc = Get(hdc);
    if (!dc || !lpxf || dc->st.graphicsMode != GM_ADVANCED) return FALSE;
    const Matrix m = FromXform(*lpxf);
    // A matrix without an inverse is refused before the state is touched, so the previous
    // transform stays in force.
    if (!m.Inverse()) return FALSE;
    dc->st.world = m;
    return TRUE;
  });
}

BOOL WINAPI ModifyWorldTransform(HDC hdc, const XFORM* lpxf, DWORD mode) {
  return ExportGuard(0, [&]() -> BOOL {
    DcRef dc = Get(hdc);
    if (!dc || dc->st.graphicsMode != GM_ADVANCED) return FALSE;
    // The identity mode does not use lpxf, so it is handled before the null check.
    if (mode == MWT_IDENTITY) {
      dc->st.world = Matrix{};
      return TRUE;
    }
    if (!lpxf) return FALSE;
    const Matrix m = FromXform(*lpxf);
    // A left multiply applies the new matrix before the current one. With a current shift of 10
    // and a new scale of 2, x = 1 gives 12 by left multiply and 22 the other way round.
    dc->st.world = mode == MWT_LEFTMULTIPLY ? m.Then(dc->st.world) : dc->st.world.Then(m);
    return TRUE;
  });
}

BOOL WINAPI GetWorldTransform(HDC hdc, LPXFORM lpxf) {
  return ExportGuard(0, [&]() -> BOOL {
    DcRef dc = Get(hdc);
    if (!dc || !lpxf) return FALSE;
    // The matrix is held in double and returned in float, so a transform built up by
    // multiplication can lose precision here.
    const Matrix& m = dc->st.world;
    *lpxf = XFORM{FLOAT(m.m11), FLOAT(m.m12), FLOAT(m.m21), FLOAT(m.m22), FLOAT(m.dx), FLOAT(m.dy)};
    return TRUE;
  });
}

BOOL WINAPI LPtoDP(HDC hdc, LPPOINT lppt, int c) {
  return ExportGuard(0, [&]() -> BOOL {
    DcRef dc = Get(hdc);
    // A null array is accepted only with a count of zero.
    if (!dc || (!lppt && c)) return FALSE;
    const Matrix m = DeviceMatrix(*dc);
    for (int i = 0; i < c; ++i) {
      double x, y;
      m.Apply(lppt[i].x, lppt[i].y, x, y);
      lppt[i] = POINT{LONG(std::lround(x)), LONG(std::lround(y))};
    }
    return TRUE;
  });
}

BOOL WINAPI DPtoLP(HDC hdc, LPPOINT lppt, int c) {
  return ExportGuard(0, [&]() -> BOOL {
    DcRef dc = Get(hdc);
    if (!dc || (!lppt && c)) return FALSE;
    // The inverse is found before any point is written, so a failing call leaves the array
    // unchanged.
    auto inv = DeviceMatrix(*dc).Inverse();
    if (!inv) return FALSE;
    for (int i = 0; i < c; ++i) {
      double x, y;
      inv->Apply(lppt[i].x, lppt[i].y, x, y);
      lppt[i] = POINT{LONG(std::lround(x)), LONG(std::lround(y))};
    }
    return TRUE;
  });
}
