// Regions and clipping: region objects (rectangles, polygons, RGNDATA),
// combining and querying them, and the DC's clip region, which every drawing
// call intersects with the surface.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "platform/include/host/base.h"
#include "platform/include/host/export_guard.h"
#include "platform/engine/gdi_internal.h"

namespace platform::engine {

// Returns the visible region, the DC's clip cut to its surface, from a cache in the DC. The
// reference points into that cache and its contents change when a later call rebuilds it, so copy
// the region if it must outlast a clip or surface change.
const Region& ClipOf(const Dc& dc) {
  const RECTL surface = SurfaceRect(dc);
  Dc::ClipCache& cache = dc.clipCache;
  const bool sameSurface = cache.surface.left == surface.left && cache.surface.top == surface.top &&
                           cache.surface.right == surface.right && cache.surface.bottom == surface.bottom;
  // Rebuilds when either input differs from the one cached. Code that changes st.clip or selects
  // another surface need not reset the cache itself.
  if (!cache.valid || !sameSurface || cache.clip != dc.st.clip) {
    Region all = Region::FromRect(surface);
    // A DC with no clip set sees the whole surface.
    cache.visible = dc.st.clip ? dc.st.clip->Intersect(all) : std::move(all);
    cache.clip = dc.st.clip;
    cache.surface = surface;
    cache.valid = true;
  }
  return cache.visible;
}

}  // namespace platform::engine

using namespace platform::engine;

// Empty is tested first, so a region without area reports NULLREGION whatever its shape.
static int Complexity(const Region& r) { return r.Empty() ? NULLREGION : r.IsRect() ? SIMPLEREGION : COMPLEXREGION; }

// Combines r, in device units, into the DC's clip. It starts from the visible region, so a DC
// without a clip behaves as if clipped to its surface: RGN_DIFF then leaves the surface minus r.
// RGN_COPY stores r as it is, and ClipOf cuts it to the surface later.
static int CombineClip(Dc& dc, const Region& r, int mode) {
  const Region current = ClipOf(dc);
  switch (mode) {
    case RGN_AND: dc.st.clip = current.Intersect(r); break;
    case RGN_OR: dc.st.clip = Region::Combine(current, r, RegionOp::Or); break;
    case RGN_XOR: dc.st.clip = Region::Combine(current, r, RegionOp::Xor); break;
    case RGN_DIFF: dc.st.clip = Region::Combine(current, r, RegionOp::Diff); break;
    case RGN_COPY: dc.st.clip = r; break;
    // An unknown mode leaves the clip unchanged.
    default: return ERROR;
  }
  return Complexity(*dc.st.clip);
}

BOOL WINAPI SelectClipPath(HDC hdc, int mode) {
  return ExportGuard(0, [&]() -> BOOL {
    DcRef dc = Get(hdc);
    if (!dc || !dc->pathReady) return FALSE;
    // The path is used up: it is moved out, replaced by an empty one and marked not ready. This
    // comes before the mode is checked, so the path is gone even when mode is invalid.
    PathObject p = std::move(dc->path);
    dc->path = PathObject();
    dc->pathReady = false;
    return CombineClip(*dc, RasterizePath(p, dc->st.fillMode == WINDING), mode) != ERROR;
  });
}

static HRGN NewRegion(Region r) {
  auto o = Make<RgnObj>(OBJ_REGION);
  o->region = std::move(r);
  return reinterpret_cast<HRGN>(AddObject(std::move(o)));
}

// Allows corners in either order: (20,5) and (10,15) give (10,5)-(20,15).
static RECTL Ordered(int x1, int y1, int x2, int y2) {
  return RECTL{std::min(x1, x2), std::min(y1, y2), std::max(x1, x2), std::max(y1, y2)};
}

HRGN WINAPI CreateRectRgn(int x1, int y1, int x2, int y2) { return NewRegion(Region::FromRect(Ordered(x1, y1, x2, y2))); }

HRGN WINAPI CreateRectRgnIndirect(const RECT* r) {
  return ExportGuard<HRGN>(nullptr, [&]() -> HRGN {
    if (!r) return nullptr;
    return CreateRectRgn(r->left, r->top, r->right, r->bottom);
  });
}

HRGN WINAPI CreatePolygonRgn(const POINT* pptl, int cPoint, int iMode) {
  return ExportGuard<HRGN>(nullptr, [&]() -> HRGN {
    if (!pptl || cPoint < 2) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return nullptr;
    }
    PathObject p;
    // Path points are 28.4 fixed point, so whole pixels are multiplied by 16: x = 10 is stored as
    // 160.
    p.MoveTo(POINTFIX{pptl[0].x * 16, pptl[0].y * 16});
    std::vector<POINTFIX> pts;
    for (int i = 1; i < cPoint; ++i) pts.push_back(POINTFIX{pptl[i].x * 16, pptl[i].y * 16});
    p.LineTo(pts.data(), pts.size());
    // Joins the last point to the first, so callers need not repeat the starting point.
    p.CloseFigure();
    p.Finish();
    return NewRegion(RasterizePath(p, iMode == WINDING));
  });
}

HRGN WINAPI ExtCreateRegion(const XFORM* lpx, DWORD nCount, const RGNDATA* lpData) {
  return ExportGuard<HRGN>(nullptr, [&]() -> HRGN {
    // The header size is tested first so that the subtraction can't wrap. The count is checked by
    // division, because multiplying a huge nCount could overflow. With 64 bytes in all, 32 remain
    // after the header, enough for at most two 16-byte rectangles.
    if (!lpData || nCount < sizeof(RGNDATAHEADER) || lpData->rdh.iType != RDH_RECTANGLES ||
        lpData->rdh.nCount > (nCount - sizeof(RGNDATAHEADER)) / sizeof(RECT)) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return nullptr;
    }
    std::vector<RECTL> rects(lpData->rdh.nCount);
    // Copies raw bytes, which relies on RECT and RECTL having the same layout.
    std::memcpy(rects.data(), lpData->Buffer, rects.size() * sizeof(RECT));
    if (lpx) {
      for (RECTL& r : rects) {
        const Matrix m = FromXform(*lpx);
        double x0, y0, x1, y1;
        m.Apply(r.left, r.top, x0, y0);
        m.Apply(r.right, r.bottom, x1, y1);
        // A negative scale swaps the edges, so they are put in order again: left 10 and right 20
        // scaled by -1 give -10 and -20, stored as -20 to -10.
        r = Ordered(int(std::lround(x0)), int(std::lround(y0)), int(std::lround(x1)), int(std::lround(y1)));
      }
    }
    return NewRegion(Region::FromRects(rects));
  });
}

int WINAPI CombineRgn(HRGN hrgnDst, HRGN hrgnSrc1, HRGN hrgnSrc2, int iMode) {
  return ExportGuard(0, [&]() -> int {
    auto* dst = LookupAs<RgnObj>(hrgnDst, OBJ_REGION);
    auto* a = LookupAs<RgnObj>(hrgnSrc1, OBJ_REGION);
    auto* b = LookupAs<RgnObj>(hrgnSrc2, OBJ_REGION);
    // The second source may be missing only for RGN_COPY, where an empty region stands in for it.
    if (!dst || !a || (iMode != RGN_COPY && !b)) return ERROR;
    RegionOp op;
    switch (iMode) {
      case RGN_AND: op = RegionOp::And; break;
      case RGN_OR: op = RegionOp::Or; break;
      case RGN_XOR: op = RegionOp::Xor; break;
      case RGN_DIFF: op = RegionOp::Diff; break;
      case RGN_COPY: op = RegionOp::Copy; break;
      default: return ERROR;
    }
    // The result is computed in full before it is assigned, so hrgnDst may also be one of the
    // sources.
    dst->region = Region::Combine(a->region, b ? b->region : Region(), op);
    return Complexity(dst->region);
  });
}

int WINAPI OffsetRgn(HRGN hrgn, int x, int y) {
  return ExportGuard(0, [&]() -> int {
    auto* r = LookupAs<RgnObj>(hrgn, OBJ_REGION);
    if (!r) return ERROR;
    r->region.Offset(x, y);
    return Complexity(r->region);
  });
}

BOOL WINAPI SetRectRgn(HRGN hrgn, int left, int top, int right, int bottom) {
  return ExportGuard(0, [&]() -> BOOL {
    auto* r = LookupAs<RgnObj>(hrgn, OBJ_REGION);
    if (!r) return FALSE;
    // Replaces the contents of the existing object, so the handle stays valid.
    r->region = Region::FromRect(Ordered(left, top, right, bottom));
    return TRUE;
  });
}

int WINAPI GetRgnBox(HRGN hrgn, LPRECT lprc) {
  return ExportGuard(0, [&]() -> int {
    auto* r = LookupAs<RgnObj>(hrgn, OBJ_REGION);
    if (!r || !lprc) return ERROR;
    const RECTL b = r->region.Bounds();
    *lprc = RECT{b.left, b.top, b.right, b.bottom};
    return Complexity(r->region);
  });
}

BOOL WINAPI PtInRegion(HRGN hrgn, int x, int y) {
  return ExportGuard(0, [&]() -> BOOL {
    auto* r = LookupAs<RgnObj>(hrgn, OBJ_REGION);
    return r && r->region.Contains(x, y);
  });
}

BOOL WINAPI EqualRgn(HRGN a, HRGN b) {
  return ExportGuard(0, [&]() -> BOOL {
    auto* ra = LookupAs<RgnObj>(a, OBJ_REGION);
    auto* rb = LookupAs<RgnObj>(b, OBJ_REGION);
    // An invalid handle equals nothing, not even itself.
    return ra && rb && ra->region == rb->region;
  });
}

DWORD WINAPI GetRegionData(HRGN hrgn, DWORD nCount, LPRGNDATA lpRgnData) {
  return ExportGuard<DWORD>(0, [&]() -> DWORD {
    auto* r = LookupAs<RgnObj>(hrgn, OBJ_REGION);
    if (!r) return 0;
    // CD_RIGHTDOWN fixes the order of the rectangles: top to bottom, and left to right within a
    // band.
    const std::vector<RECTL> rects = r->region.Rects(CD_RIGHTDOWN);
    const DWORD needed = static_cast<DWORD>(sizeof(RGNDATAHEADER) + rects.size() * sizeof(RECT));
    // A null buffer asks for the size only. Three rectangles need 32 + 3 * 16 = 80 bytes.
    if (!lpRgnData) return needed;
    // A buffer that is too small is left untouched.
    if (nCount < needed) return 0;
    lpRgnData->rdh.dwSize = sizeof(RGNDATAHEADER);
    lpRgnData->rdh.iType = RDH_RECTANGLES;
    lpRgnData->rdh.nCount = static_cast<DWORD>(rects.size());
    // Counts the rectangles alone, without the header.
    lpRgnData->rdh.nRgnSize = static_cast<DWORD>(rects.size() * sizeof(RECT));
    const RECTL b = r->region.Bounds();
    lpRgnData->rdh.rcBound = RECT{b.left, b.top, b.right, b.bottom};
    std::memcpy(lpRgnData->Buffer, rects.data(), rects.size() * sizeof(RECT));
    return needed;
  });
}

// Replaces the clip, or removes it when hrgn is null.
int WINAPI SelectClipRgn(HDC hdc, HRGN hrgn) { return ExtSelectClipRgn(hdc, hrgn, RGN_COPY); }

int WINAPI ExtSelectClipRgn(HDC hdc, HRGN hrgn, int mode) {
  return ExportGuard(0, [&]() -> int {
    DcRef dc = Get(hdc);
    if (!dc) return ERROR;
    if (!hrgn) {
      // A null region has a meaning only for RGN_COPY, where it removes the clip and leaves just
      // the surface bounds.
      if (mode != RGN_COPY) return ERROR;
      dc->st.clip.reset();
      return SIMPLEREGION;
    }
    auto* r = LookupAs<RgnObj>(hrgn, OBJ_REGION);
    if (!r) return ERROR;
    // The region is taken as device units and stored by value, so the caller may change or delete
    // hrgn afterwards.
    return CombineClip(*dc, r->region, mode);
  });
}

int WINAPI IntersectClipRect(HDC hdc, int left, int top, int right, int bottom) {
  return ExportGuard(0, [&]() -> int {
    DcRef dc = Get(hdc);
    if (!dc) return ERROR;
    // Unlike a region, the rectangle is in logical units and is mapped to the device first. Norm
    // is needed because a mapping with a flipped axis reverses its edges.
    return CombineClip(*dc, Region::FromRect(Norm(DeviceRect(*dc, left, top, right - left, bottom - top))), RGN_AND);
  });
}

int WINAPI ExcludeClipRect(HDC hdc, int left, int top, int right, int bottom) {
  return ExportGuard(0, [&]() -> int {
    DcRef dc = Get(hdc);
    if (!dc) return ERROR;
    // On a DC without a clip this leaves the surface minus the rectangle, usually a complex
    // region.
    return CombineClip(*dc, Region::FromRect(Norm(DeviceRect(*dc, left, top, right - left, bottom - top))), RGN_DIFF);
  });
}

int WINAPI GetClipBox(HDC hdc, LPRECT lprect) {
  return ExportGuard(0, [&]() -> int {
    DcRef dc = Get(hdc);
    if (!dc || !lprect) return ERROR;
    // Reads the visible region, so a DC without a clip reports its surface rectangle.
    const Region r = ClipOf(*dc);
    const RECTL b = r.Bounds();
    *lprect = RECT{b.left, b.top, b.right, b.bottom};
    return Complexity(r);
  });
}
