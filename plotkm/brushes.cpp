// Brush realization and rectangle fills (DrvBitBlt without a source).
#include <algorithm>
#include <cstring>
#include <vector>

#include "plotkm/engine_memory.h"
#include "plotkm/pdev.h"
#include "plotkm/vector_paths.h"

namespace orv::plotkm {
namespace {

ULONG Xlate(XLATEOBJ* pxlo, ULONG index) { return XLATEOBJ_iXlate(pxlo, index); }

// The row of a pattern surface in image order, top row first.
const BYTE* PatternRow(SURFOBJ* pso, LONG row) {
  return static_cast<const BYTE*>(pso->pvScan0) + static_cast<ptrdiff_t>(row) * pso->lDelta;
}

void StoreColor(BYTE* out, ULONG color) {
  out[0] = static_cast<BYTE>(color & 0xFF);
  out[1] = static_cast<BYTE>((color >> 8) & 0xFF);
  out[2] = static_cast<BYTE>((color >> 16) & 0xFF);
}

}  // namespace

BOOL Driver::RealizeBrush(BRUSHOBJ* pbo, SURFOBJ* psoTarget, SURFOBJ* psoPattern, SURFOBJ*, XLATEOBJ* pxlo,
                          ULONG iHatch) {
  if (pbo == nullptr) return FALSE;
  auto* brush = static_cast<RealizedBrush*>(BRUSHOBJ_pvAllocRbrush(pbo, sizeof(RealizedBrush)));
  if (brush == nullptr) return FALSE;
  *brush = RealizedBrush{};
  brush->foreground = static_cast<int32_t>(Xlate(pxlo, 1));
  brush->background = static_cast<int32_t>(Xlate(pxlo, 0));
  pbo->pvRbrush = brush;
  if (iHatch <= 5) {
    brush->kind = kBrushHatch;
    brush->index = static_cast<int32_t>(iHatch);
    brush->valid = 1;
    return TRUE;
  }
  PDEV* pdev = PdevFromSurface(psoTarget);
  // Patterns are downloaded into the document being written.
  if (psoPattern == nullptr || pdev == nullptr || !pdev->HasJob() || psoPattern->pvScan0 == nullptr) return TRUE;
  const LONG cx = psoPattern->sizlBitmap.cx;
  const LONG cy = psoPattern->sizlBitmap.cy;
  if (cx <= 0 || cy <= 0 || cx > HpglWriter::kMaxPatternSide || cy > HpglWriter::kMaxPatternSide) return TRUE;
  HpglWriter& hpgl = *pdev->hpgl;
  int number = HpglWriter::kNoPattern;
  const ULONG format = psoPattern->iBitmapFormat;
  if (format == BMF_1BPP) {
    number = hpgl.DefineRasterPattern(
        PatternBitmap{0, cx, cy, psoPattern->lDelta, 1, 1, psoPattern->pvScan0});
  } else if (format == BMF_4BPP || format == BMF_8BPP || format == BMF_24BPP) {
    // Every pixel through the colour translation into red, green, blue bytes,
    // so that the pattern prints in the colours the application asked for.
    const LONG stride = ((cx * 24 + 31) / 8) & ~3;
    std::vector<BYTE> image(static_cast<size_t>(stride) * cy);
    const bool trivial = pxlo == nullptr || (pxlo->flXlate & XO_TRIVIAL) != 0;
    for (LONG r = 0; r < cy; ++r) {
      const BYTE* src = PatternRow(psoPattern, r);
      BYTE* out = image.data() + static_cast<size_t>(r) * stride;
      for (LONG c = 0; c < cx; ++c) {
        ULONG color;
        if (format == BMF_4BPP) {
          color = Xlate(pxlo, (c % 2 == 0 ? src[c / 2] >> 4 : src[c / 2]) & 0x0F);
        } else if (format == BMF_8BPP) {
          color = Xlate(pxlo, src[c]);
        } else {
          const BYTE* px = src + 3 * c;  // blue, green, red
          const ULONG value = px[0] | ULONG{px[1]} << 8 | ULONG{px[2]} << 16;
          color = trivial ? RGB(px[2], px[1], px[0]) : Xlate(pxlo, value);
        }
        StoreColor(out + 3 * c, color);
      }
    }
    number = hpgl.DefineRasterPattern(PatternBitmap{0, cx, cy, stride, 1, 24, image.data()});
  } else {
    return TRUE;  // realized, not valid: the engine draws it
  }
  if (number == HpglWriter::kNoPattern) return TRUE;
  brush->kind = kBrushPattern;
  brush->index = number;
  brush->valid = 1;
  return TRUE;
}

namespace {

RECTL Intersect(const RECTL& a, const RECTL& b) {
  return RECTL{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
               std::min(a.bottom, b.bottom)};
}

bool Empty(const RECTL& r) { return r.left >= r.right || r.top >= r.bottom; }

// Does the rectangle stack on the one before it? Only a rectangle of the next
// band, edge to edge, whose x range overlaps: the outline down the left
// edges and up the right edges then stays a simple polygon. Rectangles side
// by side in one band, or with a gap between them, would cross or fill the
// gap.
bool Stacks(const RECTL& r, const RECTL& previous) {
  const bool adjacentBand = r.bottom == previous.top || r.top == previous.bottom;
  return adjacentBand && r.left < previous.right && previous.left < r.right;
}

// One polygon down the left edges of a run of stacked rectangles and back up
// their right edges.
void DrawRun(HpglWriter& hpgl, const std::vector<RECTL>& parts, const PenSpec& pen, const RealizedBrush& brush) {
  if (parts.empty()) return;
  std::vector<POINTL> points;
  points.reserve(parts.size() * 4 + 1);
  for (const RECTL& r : parts) {
    points.push_back(POINTL{r.left, r.bottom});
    points.push_back(POINTL{r.left, r.top});
  }
  for (size_t i = parts.size(); i-- > 0;) {
    points.push_back(POINTL{parts[i].right, parts[i].top});
    points.push_back(POINTL{parts[i].right, parts[i].bottom});
  }
  points.push_back(POINTL{parts[0].left, parts[0].bottom});
  hpgl.DrawPolygon(true, static_cast<int32_t>(points.size()), points.data(), pen, brush, nullptr);
}

}  // namespace

BOOL Driver::BitBlt(SURFOBJ* psoTrg, SURFOBJ* psoSrc, SURFOBJ* psoMask, CLIPOBJ* pco, XLATEOBJ* pxlo, RECTL* prclTrg,
                    POINTL* pptlSrc, POINTL* pptlMask, BRUSHOBJ* pbo, POINTL* pptlBrush, ROP4 rop4) {
  PDEV* pdev = PdevFromSurface(psoTrg);
  if (pdev == nullptr || !pdev->InPage()) return FALSE;
  // A mask cannot be said in HP-GL/2 or HP-RTL, with a source or without.
  if (psoMask != nullptr)
    return EngBitBlt(psoTrg, psoSrc, psoMask, pco, pxlo, prclTrg, pptlSrc, pptlMask, pbo, pptlBrush, rop4);
  if (psoSrc != nullptr)
    return BitBltWithSource(*pdev, psoTrg, psoSrc, pco, pxlo, prclTrg, pptlSrc, pptlMask, pbo, pptlBrush, rop4);
  if (prclTrg == nullptr || prclTrg->right == prclTrg->left || prclTrg->bottom == prclTrg->top) return FALSE;
  RealizedBrush local;
  const RealizedBrush* brush = nullptr;
  HpglWriter& hpgl = *pdev->hpgl;
  if (pbo == nullptr)
    return EngBitBlt(psoTrg, psoSrc, psoMask, pco, pxlo, prclTrg, pptlSrc, pptlMask, pbo, pptlBrush, rop4);
  if (pbo->iSolidColor != 0xFFFFFFFFu) {
    local = RealizedBrush{kBrushSolid, static_cast<int32_t>(pbo->iSolidColor), 0xFFFFFF, 0, 1};
    brush = &local;
  } else {
    auto* realized = static_cast<RealizedBrush*>(BRUSHOBJ_pvGetRbrush(pbo));
    if (realized == nullptr || realized->valid == 0 ||
        (realized->kind == kBrushPattern && !hpgl.HasPattern(realized->index)))
      return EngBitBlt(psoTrg, psoSrc, psoMask, pco, pxlo, prclTrg, pptlSrc, pptlMask, pbo, pptlBrush, rop4);
    brush = realized;
  }
  const PenSpec pen{kPenNull, 1, 0};
  if (brush->kind == kBrushPattern) hpgl.SetPatternColors(brush->foreground, brush->background);
  hpgl.ClosePolylineEncoded();
  hpgl.ApplyRopCode(HpglWriter::MapRop4(rop4));
  const RECTL target{std::min(prclTrg->left, prclTrg->right), std::min(prclTrg->top, prclTrg->bottom),
                     std::max(prclTrg->left, prclTrg->right), std::max(prclTrg->top, prclTrg->bottom)};
  ForEachClipBatch(
      pco,
      [&] {
        POINTL box[5] = {{target.left, target.top},
                         {target.right, target.top},
                         {target.right, target.bottom},
                         {target.left, target.bottom},
                         {target.left, target.top}};
        hpgl.DrawPolygon(true, 5, box, pen, *brush, nullptr);
      },
      [&](const ClipBatch& batch) {
        // Runs are built from the parts inside the target, so that a rectangle
        // outside it never holds two others together.
        std::vector<RECTL> run;
        for (ULONG i = 0; i < batch.c; ++i) {
          const RECTL& r = batch.rects[i];
          if (r.bottom <= target.top) break;
          const RECTL part = Intersect(r, target);
          if (Empty(part)) continue;
          if (!run.empty() && !Stacks(part, run.back())) {
            DrawRun(hpgl, run, pen, *brush);
            run.clear();
          }
          run.push_back(part);
        }
        if (!run.empty()) DrawRun(hpgl, run, pen, *brush);
        // A batch ends its own walk at the target's top; the next one is
        // still read.
        return true;
      });
  return TRUE;
}

}  // namespace orv::plotkm
