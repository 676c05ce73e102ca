// CLIPOBJ, XFORMOBJ and BRUSHOBJ, and the raster operation helpers.
#include <algorithm>
#include <cmath>
#include <new>

#include "platform/include/host/base.h"
#include "platform/include/host/export_guard.h"
#include "platform/include/host/engine.h"
#include "platform/engine/engine_internal.h"

namespace platform::engine {

// ---- Clipping ----------------------------------------------------------------

void ClipObject::Set(const Region& clip, const RECTL& bounds) {
  // A clip object kept for many calls copies its clip only when it changes.
  if (!(full == clip)) full = clip;
  // Rectangles gathered by CLIPOBJ_cEnumStart belong to the previous clip, so CLIPOBJ_bEnum must
  // not hand out the rest of them.
  enumRects.clear();
  enumPos = 0;
  iFComplexity = FC_RECT;
  iMode = TC_RECTANGLES;
  if (clip.IsRect() || clip.Empty()) {
    // One rectangle (a page, a window): the same sets by rectangle arithmetic.
    const RECTL c = clip.Bounds();
    const bool emptyBounds = bounds.left >= bounds.right || bounds.top >= bounds.bottom;
    // A clip that covers the whole bounds cuts nothing off, so it is reported as DC_TRIVIAL. With
    // bounds 0, 0, 100, 100 a clip of 0, 0, 200, 200 is trivial, while 10, 10, 50, 200 becomes
    // DC_RECT with 10, 10, 50, 100.
    if (emptyBounds || (!clip.Empty() && c.left <= bounds.left && c.top <= bounds.top && c.right >= bounds.right &&
                        c.bottom >= bounds.bottom)) {
      iDComplexity = DC_TRIVIAL;
      rclBounds = bounds;
      region.AssignRect(bounds);
    } else {
      iDComplexity = DC_RECT;
      region.AssignRect(RECTL{std::max(c.left, bounds.left), std::max(c.top, bounds.top),
                              std::min(c.right, bounds.right), std::min(c.bottom, bounds.bottom)});
      // Read back from the region and not from the rectangle above, which is inside out when clip
      // and bounds don't meet: 0 to 10 against 20 to 30 gives left 20 and right 10.
      rclBounds = region.Bounds();
    }
    return;
  }
  // region is the clip cut to the bounds, while full keeps the whole clip for ClipRegionOf and for
  // enumerations with bAll.
  region = clip.Intersect(bounds);
  if (clip.ContainsRect(bounds)) {
    iDComplexity = DC_TRIVIAL;
    rclBounds = bounds;
    region = Region::FromRect(bounds);
  } else if (region.IsRect() || region.Empty()) {
    // A complex clip can shrink to one rectangle, or to nothing, inside these bounds; the driver
    // is then spared the enumeration of a complex region.
    iDComplexity = DC_RECT;
    rclBounds = region.Bounds();
  } else {
    iDComplexity = DC_COMPLEX;
    iFComplexity = FC_COMPLEX;
    rclBounds = region.Bounds();
  }
}

// Reports DC_RECT without comparing r with any drawing bounds, so the rectangle is always given as
// a real clip.
void ClipObject::SetRect(const RECTL& r) {
  full = region = Region::FromRect(r);
  iDComplexity = DC_RECT;
  iFComplexity = FC_RECT;
  rclBounds = r;
  enumRects.clear();
  enumPos = 0;
}

// Takes the region as it is, without cutting it to bounds; a single rectangle or an empty region
// goes through SetRect so that it isn't marked complex.
void ClipObject::SetExact(const Region& r) {
  if (r.IsRect() || r.Empty()) {
    SetRect(r.Bounds());
    return;
  }
  full = region = r;
  iDComplexity = DC_COMPLEX;
  iFComplexity = FC_COMPLEX;
  rclBounds = r.Bounds();
  enumRects.clear();
  enumPos = 0;
}

void ClipObject::SetTrivial(const RECTL& bounds) {
  full = region = Region::FromRect(bounds);
  iDComplexity = DC_TRIVIAL;
  rclBounds = bounds;
  enumRects.clear();
  enumPos = 0;
}

// A null clip object means no clipping. For a complex clip the full region is used, so bounds that
// differ from those given to Set still get the right part of it.
Region ClipRegionOf(CLIPOBJ* pco, const RECTL& bounds) {
  if (!pco || pco->iDComplexity == DC_TRIVIAL) return Region::FromRect(bounds);
  if (pco->iDComplexity == DC_RECT) return Region::FromRect(pco->rclBounds).Intersect(bounds);
  return AsClip(pco)->full.Intersect(bounds);
}

void SetClipRegion(CLIPOBJ* pco, const std::vector<RECTL>& rects, const RECTL& bounds) {
  if (pco) AsClip(pco)->Set(Region::FromRects(rects), bounds);
}

// ---- Transforms ------------------------------------------------------------

Matrix Matrix::Then(const Matrix& b) const {
  // Points are row vectors, so the result applies this matrix first and b second. Scaling by 2 and
  // then moving by 5 takes x = 3 to 11; the other order gives 16.
  Matrix r;
  r.m11 = m11 * b.m11 + m12 * b.m21;
  r.m12 = m11 * b.m12 + m12 * b.m22;
  r.m21 = m21 * b.m11 + m22 * b.m21;
  r.m22 = m21 * b.m12 + m22 * b.m22;
  r.dx = dx * b.m11 + dy * b.m21 + b.dx;
  r.dy = dx * b.m12 + dy * b.m22 + b.dy;
  return r;
}

std::optional<Matrix> Matrix::Inverse() const {
  const double det = m11 * m22 - m12 * m21;
  // A transform that flattens the plane to a line or a point has no inverse, and one with an
  // overflowing determinant is refused too.
  if (det == 0 || !std::isfinite(det)) return std::nullopt;
  Matrix r;
  r.m11 = m22 / det;
  r.m12 = -m12 / det;
  r.m21 = -m21 / det;
  r.m22 = m11 / det;
  // Uses the inverted coefficients set just above, so it must follow them. For a scale of 2 with
  // dx = 10, r.m11 is 0.5 and r.dx is -5, which takes 30 back to 10.
  r.dx = -(dx * r.m11 + dy * r.m21);
  r.dy = -(dx * r.m12 + dy * r.m22);
  return r;
}

// Tested from the most general kind down, with exact comparisons. A scale with an offset yields
// GX_SCALE, so a caller must still apply dx and dy for that kind.
ULONG XformObject::Kind() const {
  if (m.m12 != 0 || m.m21 != 0) return GX_GENERAL;
  if (m.m11 != 1 || m.m22 != 1) return GX_SCALE;
  if (m.dx != 0 || m.dy != 0) return GX_OFFSET;
  return GX_IDENTITY;
}

// ---- Brushes ---------------------------------------------------------------

namespace {

// Indexed by hatch style and then by y; in each byte the highest bit is the pixel at x = 0.
constexpr BYTE kHatches[6][8] = {
    {0x00, 0x00, 0x00, 0xFF, 0x00, 0x00, 0x00, 0x00},  // HS_HORIZONTAL
    {0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10},  // HS_VERTICAL
    {0x80, 0x40, 0x20, 0x10, 0x08, 0x04, 0x02, 0x01},  // HS_FDIAGONAL
    {0x01, 0x02, 0x04, 0x08, 0x10, 0x20, 0x40, 0x80},  // HS_BDIAGONAL
    {0x10, 0x10, 0x10, 0xFF, 0x10, 0x10, 0x10, 0x10},  // HS_CROSS
    {0x81, 0x42, 0x24, 0x18, 0x18, 0x24, 0x42, 0x81},  // HS_DIAGCROSS
};

constexpr ULONG kTag = 0x68737262;  // "brsh"

}  // namespace

// A style outside 0 to 5 falls back to row 0, so the table is never read out of range.
const BYTE* HatchBits(int style) { return kHatches[style < 0 || style > 5 ? 0 : style]; }

BrushCache::~BrushCache() { Clear(); }

// Frees the realizations that the cache owns. A BrushObject whose pvRbrush came from here points
// to freed memory afterwards and must not be used with it.
void BrushCache::Clear() {
  for (auto& [key, entry] : entries) EngFreeMem(entry.realization);
  entries.clear();
}

// allocated is set only while the brush itself owns the memory; a realization handed to the cache
// has been cleared from it and is freed there.
BrushObject::~BrushObject() {
  if (allocated) EngFreeMem(allocated);
}

void BrushObject::SetSolid(SURFOBJ* so, COLORREF color) {
  desc = nullptr;
  target = so;
  fore = color & 0xFFFFFF;
  iSolidColor = ColorToPalette(SurfacePalette(so), fore);
  pvRbrush = nullptr;
  flColorType = 0;
}

void BrushObject::SetDesc(SURFOBJ* so, const BrushDesc* s, COLORREF background, BrushCache* c) {
  if (s->kind == BrushDesc::Solid || s->kind == BrushDesc::Null) {
    SetSolid(so, s->color);
    // Must come after SetSolid, which resets desc to null.
    desc = s;
    return;
  }
  desc = s;
  target = so;
  fore = s->color & 0xFFFFFF;
  back = background & 0xFFFFFF;
  cache = c;
  // This value marks a brush without a single colour; BRUSHOBJ_ulGetBrushColor tests for it.
  iSolidColor = 0xFFFFFFFFu;
  pvRbrush = nullptr;
  if (cache) {
    // Both colours are part of the key because they go into the realization: the same hatch on a
    // white and on a blue background makes two entries. A hit here saves the call to
    // DrvRealizeBrush.
    auto it = cache->entries.find({s->uniq, fore, back});
    if (it != cache->entries.end()) pvRbrush = it->second.realization;
  }
}

ULONG BrushObject::ValueAt(LONG x, LONG y, const POINTL* origin) const {
  if (!desc || desc->kind == BrushDesc::Solid || desc->kind == BrushDesc::Null) return iSolidColor;
  const LONG ox = origin ? origin->x : 0, oy = origin ? origin->y : 0;
  const Palette* pal = SurfacePalette(target);
  if (desc->kind == BrushDesc::Hatch) {
    // The remainder of a negative number is negative in C++, so 8 is added and the remainder taken
    // again: an offset of -3 gives -3, then 5, which keeps the pattern continuous to the left of
    // and above the origin.
    const LONG px = ((x - ox) % 8 + 8) % 8, py = ((y - oy) % 8 + 8) % 8;
    const bool on = (HatchBits(desc->hatch)[py] >> (7 - px)) & 1;
    return ColorToPalette(pal, on ? fore : back);
  }
  Surface* pat = LookupSurface(desc->pattern);
  // If the pattern surface can't be found, the foreground colour stands in for it.
  if (!pat) return ColorToPalette(pal, fore);
  const LONG w = pat->sizlBitmap.cx, h = pat->sizlBitmap.cy;
  const LONG px = ((x - ox) % w + w) % w, py = ((y - oy) % h + h) % h;
  // The pixel goes through the pattern's own palette to a colour and from there to the target's
  // palette, since the two surfaces may use different formats.
  return ColorToPalette(pal, PaletteToColor(SurfacePalette(pat), ReadPixel(pat, px, py)));
}

ROP4 MixToRop4(MIX mix) {
  static constexpr BYTE T[16] = {0xFF, 0x00, 0x05, 0x0A, 0x0F, 0x50, 0x55, 0x5A,
                                 0x5F, 0xA0, 0xA5, 0xAA, 0xAF, 0xF0, 0xF5, 0xFA};
  // The low byte of the mix is the foreground and the next byte the background; each selects a
  // raster operation. Mixes run from 1 to 16 and 16 masks to 0, which is why its entry stands
  // first. A mix of 0x0B0D gives 0xAAF0.
  return (ROP4(T[(mix >> 8) & 15]) << 8) | T[mix & 15];
}

ULONG ApplyRop3(ULONG rop3, ULONG p, ULONG s, ULONG d) {
  ULONG result = 0;
  // Each bit of rop3 is the result for one combination of inputs, numbered 4 · pattern + 2 ·
  // source + destination. The set bits are ORed together for all 32 bit positions at once. For
  // 0xCC bits 2, 3, 6 and 7 are set, exactly those with the source bit on, so the result is s.
  for (int idx = 0; idx < 8; ++idx) {
    if (!((rop3 >> idx) & 1)) continue;
    const ULONG mp = (idx & 4) ? p : ~p;
    const ULONG ms = (idx & 2) ? s : ~s;
    const ULONG md = (idx & 1) ? d : ~d;
    result |= mp & ms & md;
  }
  return result;
}

}  // namespace platform::engine

using namespace platform::engine;

// Collects the rectangles and rewinds the position, so it must run before CLIPOBJ_bEnum; calling
// it again starts over.
ULONG CLIPOBJ_cEnumStart(CLIPOBJ* pco, BOOL bAll, ULONG, ULONG iDirection, ULONG cLimit) {
  return ExportGuard<ULONG>(0, [&]() -> ULONG {
    if (!pco) return 0;
    auto* c = AsClip(pco);
    if (iDirection > CD_ANY) iDirection = CD_ANY;
    if (c->iDComplexity == DC_TRIVIAL || c->iDComplexity == DC_RECT) {
      c->enumRects.assign(1, c->rclBounds);
    } else {
      // bAll selects the whole clip instead of the part inside the drawing bounds.
      c->enumRects = (bAll ? c->full : c->region).Rects(iDirection == CD_ANY ? CD_RIGHTDOWN : iDirection);
    }
    c->enumPos = 0;
    const ULONG n = static_cast<ULONG>(c->enumRects.size());
    // The count is too large for the caller's limit, but the enumeration is ready all the same. A
    // limit of 0 means no limit.
    if (cLimit && n > cLimit) return 0xFFFFFFFFu;
    return n;
  });
}

// Returns TRUE while rectangles remain, so the last batch comes with FALSE and its count must
// still be used. Five rectangles with a 36-byte buffer, room for two, arrive as 2 and TRUE, 2 and
// TRUE, 1 and FALSE.
BOOL CLIPOBJ_bEnum(CLIPOBJ* pco, ULONG cj, ULONG* pul) {
  return ExportGuard(0, [&]() -> BOOL {
    if (!pco || !pul || cj < sizeof(ULONG)) return FALSE;
    auto* c = AsClip(pco);
    auto* e = reinterpret_cast<ENUMRECTS*>(pul);
    const size_t room = (cj - sizeof(ULONG)) / sizeof(RECTL);
    e->c = 0;
    RECTL* out = e->arcl;  // the buffer holds room rectangles after the count
    while (c->enumPos < c->enumRects.size() && e->c < room) out[e->c++] = c->enumRects[c->enumPos++];
    // A buffer with no room for a rectangle ends the enumeration rather than
    // reporting "more" forever.
    if (room == 0) return FALSE;
    return c->enumPos < c->enumRects.size();
  });
}

// Returns null when memory runs out, instead of throwing into the driver.
CLIPOBJ* EngCreateClip() { return new (std::nothrow) ClipObject(); }
void EngDeleteClip(CLIPOBJ* pco) { delete AsClip(pco); }

ULONG XFORMOBJ_iGetXform(XFORMOBJ* pxo, XFORML* pxform) {
  return ExportGuard<ULONG>(DDI_ERROR, [&]() -> ULONG {
    if (!pxo) return DDI_ERROR;
    auto* x = static_cast<XformObject*>(pxo);
    // The matrix is optional; with a null pointer the caller just learns the kind of transform.
    if (pxform) {
      pxform->eM11 = static_cast<FLOATL>(x->m.m11);
      pxform->eM12 = static_cast<FLOATL>(x->m.m12);
      pxform->eM21 = static_cast<FLOATL>(x->m.m21);
      pxform->eM22 = static_cast<FLOATL>(x->m.m22);
      pxform->eDx = static_cast<FLOATL>(x->m.dx);
      pxform->eDy = static_cast<FLOATL>(x->m.dy);
    }
    return x->Kind();
  });
}

ULONG XFORMOBJ_iGetFloatObjXform(XFORMOBJ* pxo, FLOATOBJ_XFORM* pfxo) {
  return ExportGuard<ULONG>(DDI_ERROR, [&]() -> ULONG {
    if (!pxo) return DDI_ERROR;
    auto* x = static_cast<XformObject*>(pxo);
    if (pfxo) {
      // Stored through FLOATOBJ_SetFloat because the fields are FLOATOBJ values, not plain floats.
      FLOATOBJ_SetFloat(&pfxo->eM11, static_cast<FLOATL>(x->m.m11));
      FLOATOBJ_SetFloat(&pfxo->eM12, static_cast<FLOATL>(x->m.m12));
      FLOATOBJ_SetFloat(&pfxo->eM21, static_cast<FLOATL>(x->m.m21));
      FLOATOBJ_SetFloat(&pfxo->eM22, static_cast<FLOATL>(x->m.m22));
      FLOATOBJ_SetFloat(&pfxo->eDx, static_cast<FLOATL>(x->m.dx));
      FLOATOBJ_SetFloat(&pfxo->eDy, static_cast<FLOATL>(x->m.dy));
    }
    return x->Kind();
  });
}

BOOL XFORMOBJ_bApplyXform(XFORMOBJ* pxo, ULONG iMode, ULONG cPoints, PVOID pvIn, PVOID pvOut) {
  return ExportGuard(0, [&]() -> BOOL {
    if (!pxo || (!pvIn && cPoints) || (!pvOut && cPoints)) return FALSE;
    auto* x = static_cast<XformObject*>(pxo);
    Matrix m = x->m;
    // Both inverse modes share one inverted matrix; a transform without an inverse fails before
    // any point is written.
    if (iMode == XF_INV_LTOL || iMode == XF_INV_FXTOL) {
      auto inv = m.Inverse();
      if (!inv) return FALSE;
      m = *inv;
    }
    for (ULONG i = 0; i < cPoints; ++i) {
      double ix, iy, ox, oy;
      // Each point is read into locals before its result is stored, so pvIn and pvOut may be the
      // same array. Fixed-point input has four fraction bits: 24 stands for 1.5.
      if (iMode == XF_INV_FXTOL) {
        const auto* in = static_cast<const POINTFIX*>(pvIn) + i;
        ix = in->x / 16.0;
        iy = in->y / 16.0;
      } else {
        const auto* in = static_cast<const POINTL*>(pvIn) + i;
        ix = in->x;
        iy = in->y;
      }
      m.Apply(ix, iy, ox, oy);
      if (iMode == XF_LTOFX) {
        auto* out = static_cast<POINTFIX*>(pvOut) + i;
        out->x = static_cast<FIX>(std::lround(ox * 16));
        out->y = static_cast<FIX>(std::lround(oy * 16));
      } else {
        auto* out = static_cast<POINTL*>(pvOut) + i;
        // Halves round away from zero: 2.5 becomes 3 and -2.5 becomes -3.
        out->x = static_cast<LONG>(std::lround(ox));
        out->y = static_cast<LONG>(std::lround(oy));
      }
    }
    return TRUE;
  });
}

PVOID BRUSHOBJ_pvAllocRbrush(BRUSHOBJ* pbo, ULONG cj) {
  return ExportGuard<PVOID>(nullptr, [&]() -> PVOID {
    if (!pbo) return nullptr;
    auto* b = AsBrush(pbo);
    PVOID p = EngAllocMem(FL_ZERO_MEMORY, cj, kTag);
    if (!p) return nullptr;
    // The old block is freed only after the new one exists, so a failed allocation leaves the
    // brush as it was.
    if (b->allocated) EngFreeMem(b->allocated);
    b->allocated = p;
    pbo->pvRbrush = p;
    return p;
  });
}

// Realizes the brush on first use: DrvRealizeBrush gets the pattern (the
// 8 × 8 hatch bitmap with index 0 = background and 1 = hatch colour, or the
// pattern bitmap with its colours) and the translation to the device's
// colours. The realization is kept for the device context, so a brush is
// realized once however often it is used.
PVOID BRUSHOBJ_pvGetRbrush(BRUSHOBJ* pbo) {
  return ExportGuard<PVOID>(nullptr, [&]() -> PVOID {
    if (!pbo) return nullptr;
    auto* b = AsBrush(pbo);
    if (pbo->pvRbrush) return pbo->pvRbrush;
    if (!b->desc || b->realizeTried || !b->target) return nullptr;
    if (b->desc->kind != BrushDesc::Hatch && b->desc->kind != BrushDesc::Pattern) return nullptr;
    // Set before the driver runs, so a failed realization isn't tried again for each drawing call,
    // and a nested call from within DrvRealizeBrush returns null instead of recursing.
    b->realizeTried = true;
    Surface* target = AsSurface(b->target);
    PFN fn = target->device ? target->device->Get(INDEX_DrvRealizeBrush) : nullptr;
    if (!fn) return nullptr;
    const Palette* devicePalette = SurfacePalette(target);
    XlateObject xlate;
    ULONG iHatch = 0xFFFFFFFFu;
    SURFOBJ* pattern = nullptr;
    std::unique_ptr<BitmapHolder> hatchBitmap;
    Palette twoColours;
    if (b->desc->kind == BrushDesc::Hatch) {
      iHatch = static_cast<ULONG>(b->desc->hatch);
      hatchBitmap = std::make_unique<BitmapHolder>(SIZEL{8, 8}, BMF_1BPP, nullptr);
      if (!hatchBitmap->so) return nullptr;
      for (LONG y = 0; y < 8; ++y)
        for (LONG x = 0; x < 8; ++x) WritePixel(hatchBitmap->so, x, y, (HatchBits(b->desc->hatch)[y] >> (7 - x)) & 1);
      twoColours.mode = PAL_INDEXED;
      // The order matches the bitmap bits written above: 0 selects the background and 1 the hatch
      // colour.
      twoColours.colors = {b->back, b->fore};
      xlate.Build(&twoColours, devicePalette, 2);
      pattern = hatchBitmap->so;
    } else {
      pattern = LookupSurface(b->desc->pattern);
      if (!pattern) return nullptr;
      const Palette* pp = SurfacePalette(pattern);
      // A pattern without an indexed palette has no colour table to translate, so the count is 0.
      xlate.Build(pp, devicePalette, pp && pp->mode == PAL_INDEXED ? pp->colors.size() : 0);
    }
    auto drvRealizeBrush = reinterpret_cast<PFN_DrvRealizeBrush>(fn);
    const BOOL ok = drvRealizeBrush(pbo, b->target, pattern, nullptr, &xlate, iHatch);
    // TRUE from the driver isn't enough: it must also have called BRUSHOBJ_pvAllocRbrush, which
    // fills allocated. Otherwise the brush is left without a realization.
    if (!ok || !b->allocated) {
      if (b->allocated) EngFreeMem(b->allocated);
      b->allocated = nullptr;
      pbo->pvRbrush = nullptr;
      return nullptr;
    }
    pbo->pvRbrush = b->allocated;
    // Without a cache the brush keeps the memory and frees it in its destructor.
    if (b->cache) {
      b->cache->entries[{b->desc->uniq, b->fore, b->back}] = BrushCache::Entry{b->allocated};
      b->allocated = nullptr;  // the cache owns it now
    }
    return pbo->pvRbrush;
  });
}

ULONG BRUSHOBJ_ulGetBrushColor(BRUSHOBJ* pbo) {
  return ExportGuard<ULONG>(0, [&]() -> ULONG {
    if (!pbo) return 0xFFFFFFFFu;
    if (pbo->iSolidColor == 0xFFFFFFFFu) return 0xFFFFFFFFu;
    // Returns the RGB colour, not iSolidColor, which is already translated to the target's
    // palette.
    return AsBrush(pbo)->fore;
  });
}
