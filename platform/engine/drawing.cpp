// Which drawing calls reach the driver, and what the engine does itself.
//
// A drawing call on a device surface goes to the driver's function when the
// surface was associated with its hook flag and the driver's table has the
// function. When the driver refuses (FALSE), the engine simplifies the call
// in the least form that still gives the right picture, in this order:
//   1. a path with Béziers is flattened to lines and the call made again;
//   2. a complex clip region is split into one call per rectangle (DC_RECT);
//   3. the engine's own routine (Eng*) draws it with simpler driver calls:
//      a fill becomes a paint of the filled pixels, a paint becomes brush
//      fills (DrvBitBlt without a source), a stroke becomes the fill of its
//      widened outline, a stretch or a blit with a raster operation is
//      rendered into a bitmap that DrvCopyBits receives, and a mask that
//      keeps the destination becomes a clip region.
// DDI_ERROR from the driver ends the call as a failure, without fallback.
// On bitmap surfaces (memory DCs) the Eng* routines draw the pixels.
#include <algorithm>
#include <cmath>

#include "platform/include/host/base.h"
#include "platform/include/host/export_guard.h"
#include "platform/engine/engine_internal.h"

namespace platform::engine {
namespace {

// Fallbacks call each other and the driver may call back into them; this
// bounds any cycle a driver could set up.
thread_local int fallbackDepth = 0;
struct DepthGuard {
  bool ok;
  DepthGuard() : ok(++fallbackDepth <= 12) {}
  ~DepthGuard() { --fallbackDepth; }
};

constexpr BOOL kDdiError = static_cast<BOOL>(DDI_ERROR);

bool IsDevice(SURFOBJ* pso) { return pso && pso->iType != STYPE_BITMAP; }

RECTL SurfaceRect(SURFOBJ* pso) { return RECTL{0, 0, pso->sizlBitmap.cx, pso->sizlBitmap.cy}; }

RECTL Normalized(const RECTL& r) {
  return RECTL{std::min(r.left, r.right), std::min(r.top, r.bottom), std::max(r.left, r.right),
               std::max(r.top, r.bottom)};
}

RECTL PathPixelBounds(const PathObject& p) {
  const RECTFX b = p.Bounds();
  auto px = [](FIX v) { return ((v >> 3) + 1) >> 1; };
  return RECTL{px(b.xLeft), px(b.yTop), px(b.xRight) + 1, px(b.yBottom) + 1};
}

// The pixels a glyph inks on a bitmap: those its outline covers by at least a
// quarter, counted on a 4x4 grid of samples per pixel. Sampling pixel centres
// alone (the fill rule of RasterizePath) loses strokes thinner than a pixel,
// such as the bar of a hyphen at dialog sizes.
Region GlyphCoverage(const PathObject& glyph) {
  constexpr int kSub = 4;
  constexpr int kInked = kSub * kSub / 4;
  PathObject fine = glyph.HasBeziers() ? glyph.Flattened() : glyph;
  for (auto& figure : fine.figures)
    for (POINTFIX& p : figure.pts) {
      p.x *= kSub;
      p.y *= kSub;
    }
  const Region samples = RasterizePath(fine, true);
  if (samples.Empty()) return {};
  const RECTL sb = samples.Bounds();
  auto down = [](LONG v) { return v >= 0 ? v / kSub : -((-v + kSub - 1) / kSub); };
  const LONG left = down(sb.left), top = down(sb.top);
  const LONG width = down(sb.right - 1) - left + 1, height = down(sb.bottom - 1) - top + 1;
  std::vector<int> count(static_cast<size_t>(width) * static_cast<size_t>(height), 0);
  for (const auto& band : samples.Bands()) {
    for (LONG y = band.top; y < band.bottom; ++y) {
      int* row = &count[static_cast<size_t>(down(y) - top) * static_cast<size_t>(width)];
      for (size_t i = 0; i + 1 < band.xs.size(); i += 2) {
        for (LONG px = down(band.xs[i]); px * kSub < band.xs[i + 1]; ++px) {
          const LONG from = std::max(band.xs[i], px * kSub), to = std::min(band.xs[i + 1], (px + 1) * kSub);
          row[px - left] += static_cast<int>(to - from);
        }
      }
    }
  }
  Region inked;
  for (LONG y = 0; y < height; ++y) {
    std::vector<LONG> xs;
    for (LONG x = 0; x < width; ++x) {
      if (count[static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)] < kInked) continue;
      if (!xs.empty() && xs.back() == left + x) xs.back() = left + x + 1;
      else {
        xs.push_back(left + x);
        xs.push_back(left + x + 1);
      }
    }
    if (!xs.empty()) inked.AppendBand(top + y, top + y + 1, std::move(xs));
  }
  return inked;
}

// The clip region a CLIPOBJ stands for, within the surface.
Region FullClip(SURFOBJ* pso, CLIPOBJ* pco) {
  const RECTL all = SurfaceRect(pso);
  if (!pco || pco->iDComplexity == DC_TRIVIAL) return Region::FromRect(all);
  if (pco->iDComplexity == DC_RECT) return Region::FromRect(pco->rclBounds).Intersect(all);
  return AsClip(pco)->full.Intersect(all);
}

ULONG Mask(SURFOBJ* pso) {
  const int bpp = BitsPerPixel(pso->iBitmapFormat);
  return bpp >= 32 ? 0xFFFFFFFFu : ((1u << bpp) - 1);
}

// Software raster operation on the pixels of a bitmap surface.
void BlitPixels(SURFOBJ* dst, const Region& where, BRUSHOBJ* pbo, POINTL* org, SURFOBJ* src, XLATEOBJ* pxlo,
                LONG srcDx, LONG srcDy, SURFOBJ* mask, LONG maskDx, LONG maskDy, ROP4 rop4) {
  const ULONG m = Mask(dst);
  for (const RECTL& r : where.Intersect(SurfaceRect(dst)).Rects(CD_RIGHTDOWN)) {
    for (LONG y = r.top; y < r.bottom; ++y) {
      for (LONG x = r.left; x < r.right; ++x) {
        ULONG rop3 = rop4 & 0xFF;
        if (mask) {
          const LONG mx = x + maskDx, my = y + maskDy;
          const bool bit = mx >= 0 && my >= 0 && mx < mask->sizlBitmap.cx && my < mask->sizlBitmap.cy &&
                           ReadPixel(mask, mx, my);
          if (!bit) rop3 = (rop4 >> 8) & 0xFF;
        }
        ULONG p = 0, s = 0;
        if (pbo) p = AsBrush(pbo)->ValueAt(x, y, org);
        if (src) {
          const LONG sx = x + srcDx, sy = y + srcDy;
          if (sx < 0 || sy < 0 || sx >= src->sizlBitmap.cx || sy >= src->sizlBitmap.cy) continue;
          s = XLATEOBJ_iXlate(pxlo, ReadPixel(src, sx, sy));
        }
        const ULONG d = ReadPixel(dst, x, y);
        WritePixel(dst, x, y, ApplyRop3(rop3, p, s, d) & m);
      }
    }
  }
}

// The dashes of a styled line: the path cut into open figures by the style
// array (lengths in device pixels, dash first unless the line starts with a
// gap). Every figure starts the style afresh.
PathObject Dashes(const PathObject& source, const std::vector<double>& pattern, bool startGap) {
  const PathObject path = source.HasBeziers() ? source.Flattened() : source;
  PathObject out;
  for (const auto& fig : path.figures) {
    size_t index = 0;
    double remaining = pattern[0];
    bool on = !startGap;
    bool open = false;
    const size_t n = fig.pts.size();
    const size_t segments = fig.closed ? n : n - 1;
    for (size_t s = 0; s < segments; ++s) {
      const POINTFIX a = fig.pts[s], b = fig.pts[(s + 1) % n];
      const double dx = (b.x - a.x) / 16.0, dy = (b.y - a.y) / 16.0;
      const double length = std::hypot(dx, dy);
      double pos = 0;
      auto at = [&](double t) {
        return POINTFIX{static_cast<FIX>(std::lround(a.x + (b.x - a.x) * (t / length))),
                        static_cast<FIX>(std::lround(a.y + (b.y - a.y) * (t / length)))};
      };
      while (length > 0 && pos < length) {
        const double step = std::min(remaining, length - pos);
        if (on) {
          if (!open) {
            out.MoveTo(at(pos));
            open = true;
          }
          const POINTFIX end = at(pos + step);
          out.LineTo(&end, 1);
        }
        pos += step;
        remaining -= step;
        if (remaining <= 1e-9) {
          index = (index + 1) % pattern.size();
          remaining = pattern[index];
          on = !on;
          open = false;
        }
      }
    }
  }
  out.Finish();
  return out;
}

template <class F>
BOOL PerRectangle(ClipObject* pco, F call) {
  BOOL ok = TRUE;
  for (const RECTL& r : pco->region.Rects(CD_RIGHTDOWN)) {
    ClipObject c;
    c.SetRect(r);
    if (!call(&c)) ok = FALSE;
  }
  return ok;
}

}  // namespace

bool HasCaps(SURFOBJ* pso, FLONG caps) {
  Surface* s = AsSurface(pso);
  return !s->device || (s->device->devInfo.flGraphicsCaps & caps) == caps;
}

PFN HookedFunction(SURFOBJ* pso, FLONG hook, ULONG index) {
  if (!pso) return nullptr;
  Surface* s = AsSurface(pso);
  if (!s->device || !(s->hooks & hook)) return nullptr;
  return s->device->Get(index);
}

BOOL DoFillPath(SURFOBJ* pso, PathObject* ppo, ClipObject* pco, BRUSHOBJ* pbo, POINTL* org, MIX mix,
                FLONG flOptions) {
  DepthGuard guard;
  if (!guard.ok || !pso || !ppo) return FALSE;
  if (ppo->Empty() || (pco && pco->Invisible())) return TRUE;
  // A fill rule the device does not claim (GCAPS_ALTERNATEFILL,
  // GCAPS_WINDINGFILL) never reaches its DrvFillPath.
  const FLONG ruleCap = (flOptions & FP_ALTERNATEMODE) ? GCAPS_ALTERNATEFILL : GCAPS_WINDINGFILL;
  PFN fill = HasCaps(pso, ruleCap) ? HookedFunction(pso, HOOK_FILLPATH, INDEX_DrvFillPath) : nullptr;
  if (PFN f = fill) {
    const BOOL r = reinterpret_cast<PFN_DrvFillPath>(f)(pso, ppo, pco, pbo, org, mix, flOptions);
    if (r == TRUE) return TRUE;
    if (r == kDdiError) return FALSE;
    if (ppo->HasBeziers()) {
      PathObject flat = ppo->Flattened();
      return DoFillPath(pso, &flat, pco, pbo, org, mix, flOptions);
    }
    if (pco && pco->iDComplexity == DC_COMPLEX)
      return PerRectangle(pco, [&](ClipObject* c) { return DoFillPath(pso, ppo, c, pbo, org, mix, flOptions); });
  }
  return EngFillPath(pso, ppo, pco, pbo, org, mix, flOptions);
}

BOOL DoStrokePath(SURFOBJ* pso, PathObject* ppo, ClipObject* pco, XFORMOBJ* pxo, BRUSHOBJ* pbo, POINTL* org,
                  LINEATTRS* pla, MIX mix) {
  DepthGuard guard;
  if (!guard.ok || !pso || !ppo) return FALSE;
  if (ppo->Empty() || (pco && pco->Invisible())) return TRUE;
  // Wide geometric lines go to the driver only with GCAPS_GEOMETRICWIDE.
  const bool wide = pla && (pla->fl & LA_GEOMETRIC);
  PFN stroke = !wide || HasCaps(pso, GCAPS_GEOMETRICWIDE) ? HookedFunction(pso, HOOK_STROKEPATH, INDEX_DrvStrokePath)
                                                          : nullptr;
  if (PFN f = stroke) {
    const BOOL r = reinterpret_cast<PFN_DrvStrokePath>(f)(pso, ppo, pco, pxo, pbo, org, pla, mix);
    if (r == TRUE) return TRUE;
    if (r == kDdiError) return FALSE;
    if (ppo->HasBeziers()) {
      PathObject flat = ppo->Flattened();
      return DoStrokePath(pso, &flat, pco, pxo, pbo, org, pla, mix);
    }
    if (pco && pco->iDComplexity == DC_COMPLEX)
      return PerRectangle(pco, [&](ClipObject* c) { return DoStrokePath(pso, ppo, c, pxo, pbo, org, pla, mix); });
  }
  return EngStrokePath(pso, ppo, pco, pxo, pbo, org, pla, mix);
}

BOOL DoStrokeAndFillPath(SURFOBJ* pso, PathObject* ppo, ClipObject* pco, XFORMOBJ* pxo, BRUSHOBJ* pboStroke,
                         LINEATTRS* pla, BRUSHOBJ* pboFill, POINTL* org, MIX mixFill, FLONG flOptions) {
  DepthGuard guard;
  if (!guard.ok || !pso || !ppo) return FALSE;
  if (ppo->Empty() || (pco && pco->Invisible())) return TRUE;
  if (PFN f = HookedFunction(pso, HOOK_STROKEANDFILLPATH, INDEX_DrvStrokeAndFillPath)) {
    const BOOL r = reinterpret_cast<PFN_DrvStrokeAndFillPath>(f)(pso, ppo, pco, pxo, pboStroke, pla, pboFill, org,
                                                                 mixFill, flOptions);
    if (r == TRUE) return TRUE;
    if (r == kDdiError) return FALSE;
    if (ppo->HasBeziers()) {
      PathObject flat = ppo->Flattened();
      return DoStrokeAndFillPath(pso, &flat, pco, pxo, pboStroke, pla, pboFill, org, mixFill, flOptions);
    }
    if (pco && pco->iDComplexity == DC_COMPLEX)
      return PerRectangle(pco, [&](ClipObject* c) {
        return DoStrokeAndFillPath(pso, ppo, c, pxo, pboStroke, pla, pboFill, org, mixFill, flOptions);
      });
  }
  return EngStrokeAndFillPath(pso, ppo, pco, pxo, pboStroke, pla, pboFill, org, mixFill, flOptions);
}

BOOL DoPaint(SURFOBJ* pso, ClipObject* pco, BRUSHOBJ* pbo, POINTL* org, MIX mix) {
  DepthGuard guard;
  if (!guard.ok || !pso) return FALSE;
  if (pco && pco->Invisible()) return TRUE;
  if (PFN f = HookedFunction(pso, HOOK_PAINT, INDEX_DrvPaint)) {
    const BOOL r = reinterpret_cast<PFN_DrvPaint>(f)(pso, pco, pbo, org, mix);
    if (r == TRUE) return TRUE;
    if (r == kDdiError) return FALSE;
    if (pco && pco->iDComplexity == DC_COMPLEX)
      return PerRectangle(pco, [&](ClipObject* c) { return DoPaint(pso, c, pbo, org, mix); });
  }
  return EngPaint(pso, pco, pbo, org, mix);
}

BOOL DoBitBlt(SURFOBJ* psoTrg, SURFOBJ* psoSrc, SURFOBJ* psoMask, ClipObject* pco, XLATEOBJ* pxlo,
              RECTL* prclTrg, POINTL* pptlSrc, POINTL* pptlMask, BRUSHOBJ* pbo, POINTL* pptlBrush, ROP4 rop4) {
  DepthGuard guard;
  if (!guard.ok || !psoTrg || !prclTrg) return FALSE;
  if (pco && pco->Invisible()) return TRUE;
  if (PFN f = HookedFunction(psoTrg, HOOK_BITBLT, INDEX_DrvBitBlt)) {
    const BOOL r = reinterpret_cast<PFN_DrvBitBlt>(f)(psoTrg, psoSrc, psoMask, pco, pxlo, prclTrg, pptlSrc, pptlMask,
                                                      pbo, pptlBrush, rop4);
    if (r == TRUE) return TRUE;
    if (r == kDdiError) return FALSE;
    if (pco && pco->iDComplexity == DC_COMPLEX)
      return PerRectangle(pco, [&](ClipObject* c) {
        return DoBitBlt(psoTrg, psoSrc, psoMask, c, pxlo, prclTrg, pptlSrc, pptlMask, pbo, pptlBrush, rop4);
      });
  }
  return EngBitBlt(psoTrg, psoSrc, psoMask, pco, pxlo, prclTrg, pptlSrc, pptlMask, pbo, pptlBrush, rop4);
}

BOOL DoCopyBits(SURFOBJ* psoDest, SURFOBJ* psoSrc, ClipObject* pco, XLATEOBJ* pxlo, RECTL* prclDest,
                POINTL* pptlSrc) {
  DepthGuard guard;
  if (!guard.ok || !psoDest || !psoSrc || !prclDest) return FALSE;
  if (pco && pco->Invisible()) return TRUE;
  if (PFN f = HookedFunction(psoDest, HOOK_COPYBITS, INDEX_DrvCopyBits)) {
    const BOOL r = reinterpret_cast<PFN_DrvCopyBits>(f)(psoDest, psoSrc, pco, pxlo, prclDest, pptlSrc);
    if (r == TRUE) return TRUE;
    if (r == kDdiError) return FALSE;
    if (pco && pco->iDComplexity == DC_COMPLEX)
      return PerRectangle(pco, [&](ClipObject* c) { return DoCopyBits(psoDest, psoSrc, c, pxlo, prclDest, pptlSrc); });
    return FALSE;
  }
  return EngCopyBits(psoDest, psoSrc, pco, pxlo, prclDest, pptlSrc);
}

BOOL DoStretchBlt(SURFOBJ* psoDest, SURFOBJ* psoSrc, SURFOBJ* psoMask, ClipObject* pco, XLATEOBJ* pxlo,
                  RECTL* prclDest, RECTL* prclSrc, POINTL* pptlMask, ULONG iMode) {
  DepthGuard guard;
  if (!guard.ok || !psoDest || !psoSrc || !prclDest || !prclSrc) return FALSE;
  if (pco && pco->Invisible()) return TRUE;
  COLORADJUSTMENT ca{};
  ca.caSize = sizeof ca;
  ca.caRedGamma = ca.caGreenGamma = ca.caBlueGamma = 10000;
  ca.caReferenceWhite = 10000;
  POINTL htOrigin{0, 0};
  if (PFN f = HookedFunction(psoDest, HOOK_STRETCHBLT, INDEX_DrvStretchBlt)) {
    const BOOL r = reinterpret_cast<PFN_DrvStretchBlt>(f)(psoDest, psoSrc, psoMask, pco, pxlo, &ca, &htOrigin,
                                                          prclDest, prclSrc, pptlMask, iMode);
    if (r == TRUE) return TRUE;
    if (r == kDdiError) return FALSE;
    if (pco && pco->iDComplexity == DC_COMPLEX)
      return PerRectangle(pco, [&](ClipObject* c) {
        return DoStretchBlt(psoDest, psoSrc, psoMask, c, pxlo, prclDest, prclSrc, pptlMask, iMode);
      });
  }
  return EngStretchBlt(psoDest, psoSrc, psoMask, pco, pxlo, &ca, &htOrigin, prclDest, prclSrc, pptlMask, iMode);
}

BOOL DoTextOut(SURFOBJ* pso, STROBJ* pstro, FONTOBJ* pfo, ClipObject* pco, RECTL* prclExtra, RECTL* prclOpaque,
               BRUSHOBJ* pboFore, BRUSHOBJ* pboOpaque, POINTL* org, MIX mix) {
  DepthGuard guard;
  if (!guard.ok || !pso || !pstro) return FALSE;
  if (pco && pco->Invisible()) return TRUE;
  if (PFN f = HookedFunction(pso, HOOK_TEXTOUT, INDEX_DrvTextOut)) {
    const BOOL r = reinterpret_cast<PFN_DrvTextOut>(f)(pso, pstro, pfo, pco, prclExtra, prclOpaque, pboFore,
                                                       pboOpaque, org, mix);
    if (r == TRUE) return TRUE;
    if (r == kDdiError) return FALSE;
  }
  return EngTextOut(pso, pstro, pfo, pco, prclExtra, prclOpaque, pboFore, pboOpaque, org, mix);
}

namespace {

// Paints the given pixels with the brush: directly on a bitmap, through the
// device's paint on a device surface.
BOOL FillPixels(SURFOBJ* pso, const Region& pixels, BRUSHOBJ* pbo, POINTL* org, MIX mix) {
  if (pixels.Empty()) return TRUE;
  if (!IsDevice(pso)) {
    BlitPixels(pso, pixels, pbo, org, nullptr, nullptr, 0, 0, nullptr, 0, 0, MixToRop4(mix));
    return TRUE;
  }
  ClipObject clip;
  clip.SetExact(pixels);
  return DoPaint(pso, &clip, pbo, org, mix);
}

}  // namespace
}  // namespace platform::engine

using namespace platform::engine;

// Fill: the pixels of the path under the fill rule, painted with the brush.
BOOL EngFillPath(SURFOBJ* pso, PATHOBJ* ppo, CLIPOBJ* pco, BRUSHOBJ* pbo, POINTL* pptlBrushOrg, MIX mix,
                 FLONG flOptions) {
  return ExportGuard(0, [&]() -> BOOL {
    if (!pso || !ppo) return FALSE;
    DepthGuard guard;
    if (!guard.ok) return FALSE;
    const Region fill = RasterizePath(*AsPath(ppo), (flOptions & FP_ALTERNATEMODE) == 0);
    return FillPixels(pso, fill.Intersect(FullClip(pso, pco)), pbo, pptlBrushOrg, mix);
  });
}

// Stroke: the outline of the line at its width (one pixel for cosmetic
// lines), cut into dashes for styled lines, filled with the pen's brush
// under the winding rule.
BOOL EngStrokePath(SURFOBJ* pso, PATHOBJ* ppo, CLIPOBJ* pco, XFORMOBJ* pxo, BRUSHOBJ* pbo, POINTL* pptlBrushOrg,
                   LINEATTRS* plineattrs, MIX mix) {
  return ExportGuard(0, [&]() -> BOOL {
    if (!pso || !ppo) return FALSE;
    DepthGuard guard;
    if (!guard.ok) return FALSE;
    double width = 1;
    ULONG cap = ENDCAP_ROUND, join = JOIN_ROUND;
    if (plineattrs && (plineattrs->fl & LA_GEOMETRIC)) {
      width = plineattrs->elWidth.e;
      if (pxo) {
        const Matrix& m = static_cast<XformObject*>(pxo)->m;
        width *= std::sqrt(std::fabs(m.m11 * m.m22 - m.m12 * m.m21));
      }
      cap = plineattrs->iEndCap;
      join = plineattrs->iJoin;
    } else {
      cap = ENDCAP_SQUARE;
      join = JOIN_BEVEL;
    }
    // Styled lines are cut into their dashes first. Geometric style lengths
    // are in world units; cosmetic ones in style steps of the device
    // (denStyleStep / xStyleStep pixels each, one pixel when not given).
    const PathObject* outline = AsPath(ppo);
    PathObject dashed;
    if (plineattrs && (plineattrs->fl & LA_STYLED) && plineattrs->cstyle && plineattrs->pstyle) {
      double unit = 1;
      const bool geometric = (plineattrs->fl & LA_GEOMETRIC) != 0;
      if (geometric && pxo) {
        const Matrix& m = static_cast<XformObject*>(pxo)->m;
        unit = std::sqrt(std::fabs(m.m11 * m.m22 - m.m12 * m.m21));
      } else if (!geometric) {
        const Surface* s = AsSurface(pso);
        if (s->device && s->device->gdiInfo.xStyleStep > 0 && s->device->gdiInfo.denStyleStep > 0)
          unit = double(s->device->gdiInfo.denStyleStep) / s->device->gdiInfo.xStyleStep;
      }
      std::vector<double> pattern;
      double total = 0;
      for (ULONG i = 0; i < plineattrs->cstyle && i < 64; ++i) {
        const double v = (geometric ? plineattrs->pstyle[i].e : plineattrs->pstyle[i].l) * unit;
        pattern.push_back(v > 0 ? v : 0);
        total += pattern.back();
      }
      if (pattern.size() % 2) pattern.insert(pattern.end(), pattern.begin(), pattern.end());
      if (total > 0) {
        dashed = Dashes(*outline, pattern, (plineattrs->fl & LA_STARTGAP) != 0);
        outline = &dashed;
      }
    }
    PathObject wide = WidenPath(*outline, width, cap, join);
    ClipObject clip;
    clip.Set(FullClip(pso, pco), PathPixelBounds(wide));
    if (clip.Invisible()) return TRUE;
    // The outline is filled by the engine's routine rather than the driver's
    // fill, so that strokes stay strokes wherever the driver can draw them.
    if (!IsDevice(pso)) return EngFillPath(pso, &wide, &clip, pbo, pptlBrushOrg, mix, FP_WINDINGMODE);
    return DoFillPath(pso, &wide, &clip, pbo, pptlBrushOrg, mix, FP_WINDINGMODE);
  });
}

BOOL EngStrokeAndFillPath(SURFOBJ* pso, PATHOBJ* ppo, CLIPOBJ* pco, XFORMOBJ* pxo, BRUSHOBJ* pboStroke,
                          LINEATTRS* plineattrs, BRUSHOBJ* pboFill, POINTL* pptlBrushOrg, MIX mixFill,
                          FLONG flOptions) {
  return ExportGuard(0, [&]() -> BOOL {
    if (!pso || !ppo) return FALSE;
    auto* path = AsPath(ppo);
    ClipObject clip;
    clip.Set(FullClip(pso, pco), PathPixelBounds(*path));
    const BOOL filled = DoFillPath(pso, path, &clip, pboFill, pptlBrushOrg, mixFill, flOptions);
    const MIX strokeMix = (mixFill & 0xFF) | ((mixFill & 0xFF) << 8);
    const BOOL stroked = DoStrokePath(pso, path, &clip, pxo, pboStroke, pptlBrushOrg, plineattrs, strokeMix);
    return filled && stroked;
  });
}

// Paint: the clip region filled with the brush. On a device, brush fills of
// the region's bounds under the same clip (DrvBitBlt without a source).
BOOL EngPaint(SURFOBJ* pso, CLIPOBJ* pco, BRUSHOBJ* pbo, POINTL* pptlBrushOrg, MIX mix) {
  return ExportGuard(0, [&]() -> BOOL {
    if (!pso) return FALSE;
    DepthGuard guard;
    if (!guard.ok) return FALSE;
    const Region where = FullClip(pso, pco);
    if (where.Empty()) return TRUE;
    if (!IsDevice(pso)) {
      BlitPixels(pso, where, pbo, pptlBrushOrg, nullptr, nullptr, 0, 0, nullptr, 0, 0, MixToRop4(mix));
      return TRUE;
    }
    RECTL bounds = where.Bounds();
    ClipObject clip;
    clip.Set(where, bounds);
    return DoBitBlt(pso, nullptr, nullptr, &clip, nullptr, &bounds, nullptr, nullptr, pbo, pptlBrushOrg,
                    MixToRop4(mix));
  });
}

// BitBlt on a device: a complex clip goes to the driver rectangle by
// rectangle; otherwise the result is rendered into a 24-bit bitmap of the
// target rectangle and given to DrvCopyBits. The device's own pixels cannot
// be read: where the result would be the destination unchanged, nothing is
// sent; elsewhere operations that use the destination see white.
BOOL EngBitBlt(SURFOBJ* psoTrg, SURFOBJ* psoSrc, SURFOBJ* psoMask, CLIPOBJ* pco, XLATEOBJ* pxlo, RECTL* prclTrg,
               POINTL* pptlSrc, POINTL* pptlMask, BRUSHOBJ* pbo, POINTL* pptlBrush, ROP4 rop4) {
  return ExportGuard(0, [&]() -> BOOL {
    if (!psoTrg || !prclTrg) return FALSE;
    DepthGuard guard;
    if (!guard.ok) return FALSE;
    const RECTL trg = Normalized(*prclTrg);
    const POINTL src = pptlSrc ? *pptlSrc : POINTL{0, 0};
    const POINTL msk = pptlMask ? *pptlMask : POINTL{0, 0};
    if (psoSrc && IsDevice(psoSrc)) return FALSE;  // device pixels cannot be read
    if (!IsDevice(psoTrg)) {
      const Region where = FullClip(psoTrg, pco).Intersect(trg);
      BlitPixels(psoTrg, where, pbo, pptlBrush, psoSrc, pxlo, src.x - trg.left, src.y - trg.top, psoMask,
                 msk.x - trg.left, msk.y - trg.top, rop4);
      return TRUE;
    }
    // A mask whose other half leaves the destination as it is (0xAA) becomes
    // a clip: the pixels of the mask's drawing half, drawn without a mask.
    const ULONG fore = rop4 & 0xFF, back = (rop4 >> 8) & 0xFF;
    if (psoMask && fore != back && (fore == 0xAA || back == 0xAA)) {
      const bool drawOnes = back == 0xAA;
      Region where;
      for (LONG y = trg.top; y < trg.bottom; ++y) {
        std::vector<LONG> xs;
        const LONG my = msk.y + (y - trg.top);
        bool in = false;
        for (LONG x = trg.left; x <= trg.right; ++x) {
          const LONG mx = msk.x + (x - trg.left);
          bool bit = false;
          if (x < trg.right && mx >= 0 && my >= 0 && mx < psoMask->sizlBitmap.cx && my < psoMask->sizlBitmap.cy)
            bit = (ReadPixel(psoMask, mx, my) != 0) == drawOnes;
          if (bit != in) {
            xs.push_back(x);
            in = bit;
          }
        }
        where.AppendBand(y, y + 1, std::move(xs));
      }
      where = where.Intersect(FullClip(psoTrg, pco));
      if (where.Empty()) return TRUE;
      ClipObject clip;
      clip.Set(where, trg);
      const ULONG drawn = drawOnes ? fore : back;
      RECTL t = trg;
      return DoBitBlt(psoTrg, psoSrc, nullptr, &clip, pxlo, &t, pptlSrc, nullptr, pbo, pptlBrush, (drawn << 8) | drawn);
    }
    if (pco && pco->iDComplexity == DC_COMPLEX && HookedFunction(psoTrg, HOOK_BITBLT, INDEX_DrvBitBlt)) {
      return PerRectangle(AsClip(pco), [&](ClipObject* c) {
        return DoBitBlt(psoTrg, psoSrc, psoMask, c, pxlo, prclTrg, pptlSrc, pptlMask, pbo, pptlBrush, rop4);
      });
    }
    const SIZEL size{trg.right - trg.left, trg.bottom - trg.top};
    if (size.cx <= 0 || size.cy <= 0) return TRUE;
    BitmapHolder tmp(size, BMF_24BPP, StockPalette(PAL_BGR));
    if (!tmp.so) return FALSE;
    EngEraseSurface(tmp.so, nullptr, 0xFFFFFF);
    // The temporary bitmap works in its own BGR values: translate the brush
    // and source into it.
    XlateObject toTmp;
    const Palette* tmpPal = SurfacePalette(tmp.so);
    if (psoSrc) {
      const Palette* srcPal = pxlo ? static_cast<XlateObject*>(pxlo)->src : nullptr;
      if (!srcPal) srcPal = SurfacePalette(psoSrc);
      toTmp.Build(srcPal, tmpPal, srcPal->mode == PAL_INDEXED ? srcPal->colors.size() : 0);
    }
    BrushObject tmpBrush;
    BRUSHOBJ* brush = nullptr;
    if (pbo) {
      auto* b = AsBrush(pbo);
      if (b->desc && (b->desc->kind == BrushDesc::Hatch || b->desc->kind == BrushDesc::Pattern)) {
        tmpBrush.SetDesc(tmp.so, b->desc, b->back, nullptr);
        tmpBrush.fore = b->fore;
      } else {
        tmpBrush.SetSolid(tmp.so, PaletteToColor(SurfacePalette(psoTrg), pbo->iSolidColor));
      }
      brush = &tmpBrush;
    }
    POINTL brushOrg{(pptlBrush ? pptlBrush->x : 0) - trg.left, (pptlBrush ? pptlBrush->y : 0) - trg.top};
    const Region all = Region::FromRect(RECTL{0, 0, size.cx, size.cy});
    BlitPixels(tmp.so, all, brush, &brushOrg, psoSrc, psoSrc ? &toTmp : nullptr, src.x, src.y, psoMask, msk.x, msk.y,
               rop4);
    Region visible = FullClip(psoTrg, pco).Intersect(trg);
    // An operation that uses the destination is rendered a second time over
    // black: pixels where both renderings agree do not depend on the
    // destination and are drawn; pixels that came out as the destination
    // itself (white over white, black over black) are left out, so that
    // SRCPAINT, SRCAND and the like stay transparent there. Other pixels keep
    // the rendering over white.
    auto usesDest = [](ULONG r3) { return ((r3 >> 1) & 0x55) != (r3 & 0x55); };
    if (usesDest(rop4 & 0xFF) || usesDest((rop4 >> 8) & 0xFF)) {
      BitmapHolder overBlack(size, BMF_24BPP, StockPalette(PAL_BGR));
      if (!overBlack.so) return FALSE;
      BlitPixels(overBlack.so, all, brush, &brushOrg, psoSrc, psoSrc ? &toTmp : nullptr, src.x, src.y, psoMask, msk.x,
                 msk.y, rop4);
      Region drawn;
      for (LONG y = 0; y < size.cy; ++y) {
        std::vector<LONG> xs;
        bool in = false;
        for (LONG x = 0; x <= size.cx; ++x) {
          bool draw = false;
          if (x < size.cx) {
            const ULONG w = ReadPixel(tmp.so, x, y), b = ReadPixel(overBlack.so, x, y);
            draw = w == b || !(w == 0xFFFFFF && b == 0);
          }
          if (draw != in) {
            xs.push_back(trg.left + x);
            in = draw;
          }
        }
        drawn.AppendBand(trg.top + y, trg.top + y + 1, std::move(xs));
      }
      visible = visible.Intersect(drawn);
      if (visible.Empty()) return TRUE;
    }
    XlateObject toDevice;
    toDevice.Build(tmpPal, SurfacePalette(psoTrg), 0);
    ClipObject clip;
    clip.Set(visible, trg);
    RECTL dest = trg;
    POINTL origin{0, 0};
    return DoCopyBits(psoTrg, tmp.so, &clip, &toDevice, &dest, &origin);
  });
}

// CopyBits between bitmaps converts pixels through the translation. Onto a
// device, a complex clip is split for the driver; the engine cannot write
// device pixels itself.
BOOL EngCopyBits(SURFOBJ* psoDest, SURFOBJ* psoSrc, CLIPOBJ* pco, XLATEOBJ* pxlo, RECTL* prclDest,
                 POINTL* pptlSrc) {
  return ExportGuard(0, [&]() -> BOOL {
    if (!psoDest || !psoSrc || !prclDest) return FALSE;
    DepthGuard guard;
    if (!guard.ok) return FALSE;
    const POINTL src = pptlSrc ? *pptlSrc : POINTL{0, 0};
    if (IsDevice(psoSrc)) return FALSE;
    if (!IsDevice(psoDest)) {
      const RECTL d = Normalized(*prclDest);
      const Region where = FullClip(psoDest, pco).Intersect(d);
      BlitPixels(psoDest, where, nullptr, nullptr, psoSrc, pxlo, src.x - d.left, src.y - d.top, nullptr, 0, 0, 0xCCCC);
      return TRUE;
    }
    PFN f = HookedFunction(psoDest, HOOK_COPYBITS, INDEX_DrvCopyBits);
    if (!f || !pco || pco->iDComplexity != DC_COMPLEX) return FALSE;
    BOOL ok = TRUE;
    for (const RECTL& r : AsClip(pco)->region.Rects(CD_RIGHTDOWN)) {
      ClipObject c;
      c.SetRect(r);
      RECTL d = *prclDest;
      POINTL s = src;
      if (!reinterpret_cast<PFN_DrvCopyBits>(f)(psoDest, psoSrc, &c, pxlo, &d, &s)) ok = FALSE;
    }
    return ok;
  });
}

// StretchBlt: the source scaled (nearest pixel; a mirrored destination
// mirrors the image) into a bitmap of the destination's size and format,
// which then goes on as CopyBits; a mask goes along as a masked blit.
BOOL EngStretchBlt(SURFOBJ* psoDest, SURFOBJ* psoSrc, SURFOBJ* psoMask, CLIPOBJ* pco, XLATEOBJ* pxlo,
                   COLORADJUSTMENT*, POINTL*, RECTL* prclDest, RECTL* prclSrc, POINTL* pptlMask, ULONG iMode) {
  return ExportGuard(0, [&]() -> BOOL {
    if (!psoDest || !psoSrc || !prclDest || !prclSrc) return FALSE;
    DepthGuard guard;
    if (!guard.ok) return FALSE;
    if (IsDevice(psoSrc) || psoSrc->iBitmapFormat == BMF_4RLE || psoSrc->iBitmapFormat == BMF_8RLE) return FALSE;
    const RECTL d = Normalized(*prclDest);
    const bool flipX = prclDest->right < prclDest->left, flipY = prclDest->bottom < prclDest->top;
    const LONG dw = d.right - d.left, dh = d.bottom - d.top;
    const LONG sw = prclSrc->right - prclSrc->left, sh = prclSrc->bottom - prclSrc->top;
    if (dw <= 0 || dh <= 0 || sw == 0 || sh == 0) return TRUE;
    if (static_cast<int64_t>(dw) * dh > 64 * 1024 * 1024) return FALSE;
    BitmapHolder tmp(SIZEL{dw, dh}, psoSrc->iBitmapFormat, AsSurface(psoSrc)->palette);
    if (!tmp.so) return FALSE;
    std::unique_ptr<BitmapHolder> tmpMask;
    if (psoMask) tmpMask = std::make_unique<BitmapHolder>(SIZEL{dw, dh}, BMF_1BPP, nullptr);
    const POINTL mo = pptlMask ? *pptlMask : POINTL{0, 0};
    // Shrinking in BLACKONWHITE or WHITEONBLACK mode combines every source
    // pixel a destination pixel covers (AND keeps black lines of one-bit
    // images, OR keeps white ones); other modes take the nearest pixel.
    const bool combine = (iMode == BLACKONWHITE || iMode == WHITEONBLACK) && (std::abs(sw) > dw || std::abs(sh) > dh);
    auto sourceSpan = [](LONG t, LONG d, LONG s, LONG origin, LONG limit, LONG& first, LONG& last) {
      LONG a = origin + static_cast<LONG>((static_cast<int64_t>(t) * s) / d);
      LONG b = origin + static_cast<LONG>((static_cast<int64_t>(t + 1) * s) / d);
      if (s < 0) std::swap(a, b);
      if (b <= a) b = a + 1;
      first = std::clamp<LONG>(a, 0, limit - 1);
      last = std::clamp<LONG>(b - 1, first, limit - 1);
    };
    for (LONG y = 0; y < dh; ++y) {
      const LONG ty = flipY ? dh - 1 - y : y;
      LONG sy = prclSrc->top + static_cast<LONG>((static_cast<int64_t>(2 * ty + 1) * sh) / (2 * dh));
      sy = std::clamp<LONG>(sy, 0, psoSrc->sizlBitmap.cy - 1);
      LONG y0 = sy, y1 = sy;
      if (combine) sourceSpan(ty, dh, sh, prclSrc->top, psoSrc->sizlBitmap.cy, y0, y1);
      for (LONG x = 0; x < dw; ++x) {
        const LONG tx = flipX ? dw - 1 - x : x;
        LONG sx = prclSrc->left + static_cast<LONG>((static_cast<int64_t>(2 * tx + 1) * sw) / (2 * dw));
        sx = std::clamp<LONG>(sx, 0, psoSrc->sizlBitmap.cx - 1);
        ULONG value = ReadPixel(psoSrc, sx, sy);
        if (combine) {
          LONG x0, x1;
          sourceSpan(tx, dw, sw, prclSrc->left, psoSrc->sizlBitmap.cx, x0, x1);
          value = iMode == BLACKONWHITE ? 0xFFFFFFFFu : 0;
          for (LONG yy = y0; yy <= y1; ++yy)
            for (LONG xx = x0; xx <= x1; ++xx) {
              const ULONG v = ReadPixel(psoSrc, xx, yy);
              value = iMode == BLACKONWHITE ? (value & v) : (value | v);
            }
        }
        WritePixel(tmp.so, x, y, value);
        if (tmpMask && tmpMask->so) {
          const LONG mx = mo.x + (sx - prclSrc->left), my = mo.y + (sy - prclSrc->top);
          const bool bit = mx >= 0 && my >= 0 && mx < psoMask->sizlBitmap.cx && my < psoMask->sizlBitmap.cy &&
                           ReadPixel(psoMask, mx, my);
          WritePixel(tmpMask->so, x, y, bit ? 1 : 0);
        }
      }
    }
    RECTL dest = d;
    POINTL origin{0, 0};
    ClipObject clip;
    clip.Set(FullClip(psoDest, pco), d);
    if (!IsDevice(psoDest)) {
      if (tmpMask && tmpMask->so) {
        return EngBitBlt(psoDest, tmp.so, tmpMask->so, &clip, pxlo, &dest, &origin, &origin, nullptr, nullptr, 0xAACC);
      }
      return EngCopyBits(psoDest, tmp.so, &clip, pxlo, &dest, &origin);
    }
    if (tmpMask && tmpMask->so)
      return EngBitBlt(psoDest, tmp.so, tmpMask->so, &clip, pxlo, &dest, &origin, &origin, nullptr, nullptr, 0xAACC);
    return DoCopyBits(psoDest, tmp.so, &clip, pxlo, &dest, &origin);
  });
}

// Text: the opaque rectangle painted with the background brush, every glyph
// filled as its outline path (DrvFillPath when hooked, with the fallbacks
// above), and the extra rectangles (underline, strike-out) filled with the
// text brush.
BOOL EngTextOut(SURFOBJ* pso, STROBJ* pstro, FONTOBJ* pfo, CLIPOBJ* pco, RECTL* prclExtra, RECTL* prclOpaque,
                BRUSHOBJ* pboFore, BRUSHOBJ* pboOpaque, POINTL* pptlOrg, MIX mix) {
  return ExportGuard(0, [&]() -> BOOL {
    if (!pso || !pstro) return FALSE;
    DepthGuard guard;
    if (!guard.ok) return FALSE;
    const Region clipRegion = FullClip(pso, pco);
    BOOL ok = TRUE;
    auto fillRect = [&](const RECTL& r, BRUSHOBJ* brush, MIX m) {
      ClipObject c;
      c.Set(clipRegion, r);
      if (c.Invisible()) return;
      RECTL t = r;
      if (HookedFunction(pso, HOOK_BITBLT, INDEX_DrvBitBlt) || !HookedFunction(pso, HOOK_PAINT, INDEX_DrvPaint)) {
        ok = DoBitBlt(pso, nullptr, nullptr, &c, nullptr, &t, nullptr, nullptr, brush, pptlOrg, MixToRop4(m)) && ok;
      } else {
        ok = DoPaint(pso, &c, brush, pptlOrg, m) && ok;
      }
    };
    if (prclOpaque && pboOpaque) fillRect(*prclOpaque, pboOpaque, R2_COPYPEN | (R2_COPYPEN << 8));
    STROBJ_vEnumStart(pstro);
    ULONG count = 0;
    GLYPHPOS* pos = nullptr;
    BOOL more = TRUE;
    while (more) {
      more = STROBJ_bEnum(pstro, &count, &pos);
      for (ULONG i = 0; i < count; ++i) {
        const GlyphOutline* glyph = GlyphOf(pfo, pos[i].hg);
        if (!glyph || glyph->path.Empty()) continue;
        PathObject path = glyph->path;
        path.Offset(pos[i].ptl.x * 16, pos[i].ptl.y * 16);
        ClipObject c;
        c.Set(clipRegion, PathPixelBounds(path));
        if (c.Invisible()) continue;
        const MIX fillMix = (mix & 0xFF) | ((mix & 0xFF) << 8);
        if (HasCaps(pso, GCAPS_WINDINGFILL) && HookedFunction(pso, HOOK_FILLPATH, INDEX_DrvFillPath)) {
          ok = DoFillPath(pso, &path, &c, pboFore, pptlOrg, fillMix, FP_WINDINGMODE) && ok;
        } else {
          ok = FillPixels(pso, GlyphCoverage(path).Intersect(clipRegion), pboFore, pptlOrg, fillMix) && ok;
        }
      }
    }
    if (prclExtra) {
      for (RECTL* r = prclExtra; r->left || r->top || r->right || r->bottom; ++r) fillRect(*r, pboFore, mix);
    }
    return ok;
  });
}
