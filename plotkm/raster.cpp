// Bitmaps: DrvBitBlt with a source, DrvCopyBits, DrvStretchBlt.
#include <algorithm>
#include <cstring>
#include <vector>

#include "plotkm/pdev.h"
#include "plotkm/vector_paths.h"

namespace orv::plotkm {
namespace {

int32_t BitCountOf(ULONG format) {
  switch (format) {
    case BMF_1BPP: return 1;
    case BMF_4BPP: return 4;
    case BMF_8BPP: return 8;
    case BMF_16BPP: return 16;
    case BMF_24BPP: return 24;
    case BMF_32BPP: return 32;
    default: return 0;
  }
}

// The entry points test this before PrepareSource and give run-length bitmaps to the engine.
// CopyBits depends on that order, because a refusal by PrepareSource there ends the call with
// FALSE.
bool IsRle(ULONG format) { return format == BMF_4RLE || format == BMF_8RLE; }

// A source bitmap as DrawImage reads it: the colour table, the bits and
// which way the memory rows run. 16- and 32-bit sources become a private
// 24-bit copy through the colour translation, so they keep their colours.
struct RasterSource {
  RasterImageInfo info;
  // Points either into the surface's own memory or into converted, so it stays valid only while
  // that storage does. A copy of the struct would still point into the first one's vector.
  const BYTE* bits = nullptr;
  size_t size = 0;
  bool bottomUp = false;
  std::vector<BYTE> converted;

  // An image-order rectangle (top-down rows) in memory rows.
  RECTL MemoryRect(const RECTL& image) const {
    if (!bottomUp) return image;
    // Bottom-up memory starts with the lowest image row, so the vertical edges swap and count from
    // the other end: in a bitmap 100 rows high, image rows 10 to 30 are memory rows 70 to 90.
    return RECTL{image.left, info.height - image.bottom, image.right, info.height - image.top};
  }
};

// Fills out with bits DrawImage can take, or returns false for a bitmap it cannot read. Pixels of
// up to 8 bits and of 24 bits are borrowed in place when the row stride fits and repacked
// otherwise; 16- and 32-bit pixels are converted one by one. Only the borrowed case can set
// bottomUp.
bool PrepareSource(SURFOBJ* pso, XLATEOBJ* pxlo, RasterSource& out) {
  if (pso == nullptr || pso->pvScan0 == nullptr || pso->pvBits == nullptr) return false;
  const int32_t bpp = BitCountOf(pso->iBitmapFormat);
  const LONG w = pso->sizlBitmap.cx;
  const LONG h = pso->sizlBitmap.cy;
  if (bpp == 0 || w <= 0 || h <= 0) return false;
  const size_t absDelta = static_cast<size_t>(pso->lDelta < 0 ? -static_cast<int64_t>(pso->lDelta) : pso->lDelta);
  out.info.width = w;
  out.info.height = h;
  out.info.compression = 0;
  out.info.sizeImage = pso->cjBits;
  if (bpp <= 8) {
    for (int i = 0; i < (1 << bpp); ++i) {
      // The translated colour is read as 0x00BBGGRR and stored blue first: 0x00112233 gives the
      // entry 0x11, 0x22, 0x33, 0.
      ULONG c = XLATEOBJ_iXlate(pxlo, static_cast<ULONG>(i));
      out.info.colors[i] = {static_cast<uint8_t>((c >> 16) & 0xFF), static_cast<uint8_t>((c >> 8) & 0xFF),
                            static_cast<uint8_t>(c & 0xFF), 0};
    }
  }
  // Rows are padded to whole 32-bit words: 5 pixels at 24 bits give 151 / 8 = 18, rounded down to
  // 16, which holds the 15 bytes needed.
  const size_t stride = static_cast<size_t>((int64_t{bpp} * w + 31) / 8) & ~size_t{3};
  // pvScan0 is the top image row, and the signed lDelta steps backwards through memory for a
  // bottom-up bitmap, so y counts from the top either way.
  auto row = [&](LONG y) { return static_cast<const BYTE*>(pso->pvScan0) + static_cast<ptrdiff_t>(y) * pso->lDelta; };
  if (bpp != 16 && bpp != 32) {
    out.info.bitCount = bpp;
    // cjBits must cover all rows before the surface memory is lent out, because DrawImage is told
    // the full size.
    if (absDelta == stride && pso->cjBits >= stride * static_cast<size_t>(h)) {
      out.bits = static_cast<const BYTE*>(pso->pvBits);
      out.size = stride * static_cast<size_t>(h);
      out.bottomUp = pso->lDelta < 0;
      return true;
    }
    // Another row stride: repack top-down with the natural one.
    if (absDelta < (static_cast<size_t>(bpp) * w + 7) / 8) return false;
    out.converted.assign(stride * static_cast<size_t>(h), 0);
    // Copying the smaller stride keeps the read inside the source row and the write inside the
    // destination row; padding that is not covered stays zero from assign.
    for (LONG y = 0; y < h; ++y) std::memcpy(&out.converted[static_cast<size_t>(y) * stride], row(y), std::min(stride, absDelta));
    out.bits = out.converted.data();
    out.size = out.converted.size();
    out.bottomUp = false;
    return true;
  }
  out.info.bitCount = 24;
  const size_t outStride = static_cast<size_t>((24 * int64_t{w} + 31) / 8) & ~size_t{3};
  out.converted.assign(outStride * static_cast<size_t>(h), 0);
  const bool trivial = pxlo == nullptr || (pxlo->flXlate & XO_TRIVIAL) != 0;
  for (LONG y = 0; y < h; ++y) {
    const BYTE* src = row(y);
    BYTE* dst = &out.converted[static_cast<size_t>(y) * outStride];
    for (LONG x = 0; x < w; ++x, dst += 3) {
      ULONG value;
      BYTE red, green, blue;
      if (bpp == 16) {
        value = src[2 * x] | ULONG{src[2 * x + 1]} << 8;
      } else {
        value = src[4 * x] | ULONG{src[4 * x + 1]} << 8 | ULONG{src[4 * x + 2]} << 16 | ULONG{src[4 * x + 3]} << 24;
      }
      if (!trivial) {
        ULONG c = XLATEOBJ_iXlate(pxlo, value);  // 0x00BBGGRR on this device
        red = c & 0xFF;
        green = (c >> 8) & 0xFF;
        blue = (c >> 16) & 0xFF;
      } else if (bpp == 16) {  // 5-5-5, the 16-bit layout of a Windows bitmap
        // Scales 0 to 31 onto 0 to 255 with both ends exact: 31 gives 255 and 16 gives 4080 / 31 =
        // 131.
        red = static_cast<BYTE>(((value >> 10) & 0x1F) * 255 / 31);
        green = static_cast<BYTE>(((value >> 5) & 0x1F) * 255 / 31);
        blue = static_cast<BYTE>((value & 0x1F) * 255 / 31);
      } else {  // blue, green, red, unused
        blue = src[4 * x];
        green = src[4 * x + 1];
        red = src[4 * x + 2];
      }
      // Windows 24-bit order: blue, green, red.
      dst[0] = blue;
      dst[1] = green;
      dst[2] = red;
    }
  }
  out.bits = out.converted.data();
  out.size = out.converted.size();
  out.bottomUp = false;
  return true;
}

// A complex clip also yields the whole target here, so both callers hand that case to the engine
// first. The bounds may reach beyond the target, so callers intersect the result with it.
RECTL ClipBounds(CLIPOBJ* pco, const RECTL& target) {
  if (pco != nullptr && pco->iDComplexity == DC_RECT) return pco->rclBounds;
  return target;
}

// The raster operation of the next images, in HP-GL/2 (TR, MC) and in the
// raster's own source transparency.
void ApplyRasterRop(PDEV& pdev, RopCode code) {
  pdev.hpgl->ApplyRopCode(code);
  // The top byte of the code decides: 1 makes the source transparent, any other value opaque.
  // Setting it on each call keeps one image's choice from carrying over to the next.
  pdev.rtl->SetSourceTransparent(((static_cast<uint32_t>(code) >> 24) & 0xFF) == 1);
}

// CopyBits and StretchBlt: transparent while the CAD escape asks for it,
// opaque otherwise (also after "back to normal" and after a vector ROP).
void ApplyTransparencyRop(PDEV& pdev) {
  ApplyRasterRop(pdev, pdev.RasterTransparencyRop != 0
                           ? RtlWriter::MapRasterRop(static_cast<uint32_t>(pdev.RasterTransparencyRop))
                           : RopCode{0});
}

// Rectangles that do not meet give an inverted result, such as left 20 and right 10 for the spans
// 0 to 10 and 20 to 30. Test it with IsEmpty before using its sizes.
RECTL Intersection(const RECTL& a, const RECTL& b) {
  return RECTL{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
               std::min(a.bottom, b.bottom)};
}

bool IsEmpty(const RECTL& r) { return r.left >= r.right || r.top >= r.bottom; }

}  // namespace

// Copies at one source pixel per destination pixel. Complex clips, run-length sources, two pattern
// operations and unreadable bitmaps go to the engine before this method writes to the plot; the
// rest is cut to the clip bounds and sent as one image.
BOOL Driver::BitBltWithSource(PDEV& pdev, SURFOBJ* psoTrg, SURFOBJ* psoSrc, CLIPOBJ* pco, XLATEOBJ* pxlo,
                              RECTL* prclTrg, POINTL* pptlSrc, POINTL* pptlMask, BRUSHOBJ* pbo, POINTL* pptlBrush,
                              ROP4 rop4) {
  // The pattern raster operations need the brush: the engine draws them.
  if ((pco != nullptr && pco->iDComplexity == DC_COMPLEX) || IsRle(psoSrc->iBitmapFormat) ||
      (rop4 & 0xFFFF) == 0xF0F0 || (rop4 & 0xFFFF) == 0xFBFB)
    return EngBitBlt(psoTrg, psoSrc, nullptr, pco, pxlo, prclTrg, pptlSrc, pptlMask, pbo, pptlBrush, rop4);
  if (prclTrg == nullptr || pptlSrc == nullptr) return FALSE;
  RasterSource source;
  if (!PrepareSource(psoSrc, pxlo, source))
    return EngBitBlt(psoTrg, psoSrc, nullptr, pco, pxlo, prclTrg, pptlSrc, pptlMask, pbo, pptlBrush, rop4);
  HpglWriter& hpgl = *pdev.hpgl;
  hpgl.ClosePolylineEncoded();
  ApplyRasterRop(pdev, RtlWriter::MapRasterRop(rop4 & 0xFFFF));
  const RECTL dest = *prclTrg;
  // An input window does not clip raster: only the visible part is sent,
  // with the source pixels of exactly its size.
  const RECTL part = Intersection(dest, ClipBounds(pco, dest));
  if (IsEmpty(part)) return TRUE;
  // The part's distance from the destination corner is added to the source point. With dest.left
  // 100, part.left 120 and a source x of 5, the image starts at column 25.
  const RECTL image{pptlSrc->x + (part.left - dest.left), pptlSrc->y + (part.top - dest.top),
                    pptlSrc->x + (part.right - dest.left), pptlSrc->y + (part.bottom - dest.top)};
  int result = pdev.rtl->DrawImage(part, source.MemoryRect(image), source.bits, source.size, source.info,
                                   source.bottomUp, false);
  return result != 0 ? TRUE : FALSE;
}

BOOL Driver::CopyBits(SURFOBJ* psoDest, SURFOBJ* psoSrc, CLIPOBJ* pco, XLATEOBJ* pxlo, RECTL* prclDest,
                      POINTL* pptlSrc) {
  PDEV* pdev = PdevFromSurface(psoDest);
  if (pdev == nullptr || !pdev->InPage()) return FALSE;
  if (prclDest == nullptr || prclDest->right <= prclDest->left || prclDest->bottom <= prclDest->top) return FALSE;
  // A complex clip goes to the engine only while RasterMode() is nonzero; in mode 0 the batches
  // below draw it piece by piece.
  if (pco != nullptr && pco->iDComplexity == DC_COMPLEX && pdev->rtl->RasterMode() != 0)
    return EngCopyBits(psoDest, psoSrc, pco, pxlo, prclDest, pptlSrc);
  if (psoSrc == nullptr || pptlSrc == nullptr) return FALSE;
  if (IsRle(psoSrc->iBitmapFormat)) return EngCopyBits(psoDest, psoSrc, pco, pxlo, prclDest, pptlSrc);
  RasterSource source;
  if (!PrepareSource(psoSrc, pxlo, source)) return FALSE;
  HpglWriter& hpgl = *pdev->hpgl;
  hpgl.ClosePolylineEncoded();
  ApplyTransparencyRop(*pdev);
  const RECTL dest = *prclDest;
  auto draw = [&](const RECTL& part) {
    const RECTL image{pptlSrc->x + (part.left - dest.left), pptlSrc->y + (part.top - dest.top),
                      pptlSrc->x + (part.right - dest.left), pptlSrc->y + (part.bottom - dest.top)};
    return pdev->rtl->DrawImage(part, source.MemoryRect(image), source.bits, source.size, source.info,
                                source.bottomUp, false);
  };
  // Starts as success, so clip rectangles that miss the destination still give TRUE.
  int result = 1;
  ForEachClipBatch(
      pco, [&] { result = draw(dest); },
      [&](const ClipBatch& batch) {
        for (ULONG i = 0; i < batch.c && result != 0; ++i) {
          const RECTL& r = batch.rects[i];
          // A rectangle above the destination ends the whole walk.
          if (r.bottom <= dest.top) return false;
          RECTL part{std::max(r.left, dest.left), std::max(r.top, dest.top), std::min(r.right, dest.right),
                     std::min(r.bottom, dest.bottom)};
          if (part.left >= part.right || part.top >= part.bottom) continue;
          // The window is reset right after drawing, before the loop looks at the result, so a
          // failed draw leaves no window behind.
          hpgl.SetClipWindow(dest, part);
          result = draw(part);
          hpgl.ResetClipWindow();
        }
        return result != 0;
      });
  return result != 0 ? TRUE : FALSE;
}

// Settles the visible part first, then prepares the source, then sends a grid of tiles, each a
// source rectangle with the destination rectangle it is scaled to. Each fallback to the engine
// comes before the first output, so nothing is drawn twice.
BOOL Driver::StretchBlt(SURFOBJ* psoDest, SURFOBJ* psoSrc, SURFOBJ* psoMask, CLIPOBJ* pco, XLATEOBJ* pxlo,
                        COLORADJUSTMENT* pca, POINTL* pptlHTOrg, RECTL* prclDest, RECTL* prclSrc, POINTL* pptlMask,
                        ULONG iMode) {
  PDEV* pdev = PdevFromSurface(psoDest);
  if (pdev == nullptr || !pdev->InPage() || prclDest == nullptr) return FALSE;
  if (prclDest->right == prclDest->left || prclDest->bottom == prclDest->top) return FALSE;
  // Captures the caller's own arguments, so the engine gets the rectangles as they came, not the
  // swapped or cut copies made below.
  auto engine = [&] {
    return EngStretchBlt(psoDest, psoSrc, psoMask, pco, pxlo, pca, pptlHTOrg, prclDest, prclSrc, pptlMask, iMode);
  };
  if (psoSrc == nullptr || prclSrc == nullptr) return FALSE;
  if (psoMask != nullptr || (pco != nullptr && pco->iDComplexity == DC_COMPLEX) || IsRle(psoSrc->iBitmapFormat))
    return engine();
  // Mirrored stretches cannot be said in HP-RTL, except top to bottom,
  // which reverses the row order.
  if (prclDest->left > prclDest->right || prclSrc->left >= prclSrc->right || prclSrc->top >= prclSrc->bottom)
    return engine();
  RECTL dest = *prclDest;
  bool flipped = false;
  if (dest.top > dest.bottom) {
    std::swap(dest.top, dest.bottom);
    flipped = true;
  }
  RECTL src = *prclSrc;
  // An input window does not clip raster: only the visible part is sent.
  // That part is a whole number of source pixels when its edges fall on
  // source pixel edges; otherwise the engine scales the image and hands the
  // visible pixels back through DrvCopyBits.
  const RECTL visible = Intersection(dest, ClipBounds(pco, dest));
  if (IsEmpty(visible)) return TRUE;
  if (visible.left != dest.left || visible.top != dest.top || visible.right != dest.right ||
      visible.bottom != dest.bottom) {
    const int64_t dw = dest.right - dest.left, dh = dest.bottom - dest.top;
    const int64_t sw = src.right - src.left, sh = src.bottom - src.top;
    // Offsets into the destination, and for a flipped one from its bottom.
    const int64_t x0 = visible.left - dest.left, x1 = visible.right - dest.left;
    // A flipped image shows its last source rows at the top. With a destination of 30 rows, a
    // source of 10 and the top 12 visible, y0 is 18 and y1 is 30, which selects source rows 6 to
    // 10.
    const int64_t y0 = flipped ? dest.bottom - visible.bottom : visible.top - dest.top;
    const int64_t y1 = flipped ? dest.bottom - visible.top : visible.bottom - dest.top;
    // For 10 source columns on 30, a visible span of 6 to 18 gives 60 and 180, both multiples of
    // 30, thus source columns 2 to 6. An edge at 5 gives 50, which leaves 20, so the engine takes
    // over.
    for (int64_t edge : {x0 * sw, x1 * sw})
      if (edge % dw != 0) return engine();
    for (int64_t edge : {y0 * sh, y1 * sh})
      if (edge % dh != 0) return engine();
    src = RECTL{static_cast<LONG>(src.left + x0 * sw / dw), static_cast<LONG>(src.top + y0 * sh / dh),
                static_cast<LONG>(src.left + x1 * sw / dw), static_cast<LONG>(src.top + y1 * sh / dh)};
    dest = visible;
  }
  RasterSource source;
  if (!PrepareSource(psoSrc, pxlo, source)) return engine();
  HpglWriter& hpgl = *pdev->hpgl;
  hpgl.ClosePolylineEncoded();
  ApplyTransparencyRop(*pdev);
  RtlWriter& rtl = *pdev->rtl;
  const int64_t dw = dest.right - dest.left;
  const int64_t dh = dest.bottom - dest.top;
  const int64_t sw = src.right - src.left;
  const int64_t sh = src.bottom - src.top;
  const int64_t columns = rtl.Decipoints(dw) / RtlWriter::kMaxDecipoints + 1;
  const int64_t rows = rtl.Decipoints(dh) / RtlWriter::kMaxDecipoints + 1;
  int64_t srcStepX = sw / columns;
  if (source.info.bitCount < 8) {
    const int64_t aligned = (srcStepX - 1) & ~int64_t{7};
    if (aligned > 0) srcStepX = aligned;
  }
  const int64_t srcStepY = sh / rows;
  const int64_t destStepX = dw / columns;
  const int64_t destStepY = dh / rows;
  int result = 1;
  for (int64_t j = 0; j < rows && result != 0; ++j) {
    // With 3 bands and a flip, the top destination band takes source band 2 and the bottom one
    // band 0. So k, not j, decides which source band ends at src.bottom.
    const int64_t k = flipped ? rows - 1 - j : j;
    const LONG dTop = static_cast<LONG>(dest.top + j * destStepY);
    // The division drops a remainder, so the last band runs to the true edge: 100 rows in 3 bands
    // become 33, 33 and 34.
    const LONG dBottom = j == rows - 1 ? dest.bottom : static_cast<LONG>(dTop + destStepY);
    const LONG sTop = static_cast<LONG>(src.top + k * srcStepY);
    const LONG sBottom = k == rows - 1 ? src.bottom : static_cast<LONG>(sTop + srcStepY);
    for (int64_t i = 0; i < columns && result != 0; ++i) {
      const LONG dLeft = static_cast<LONG>(dest.left + i * destStepX);
      const LONG dRight = i == columns - 1 ? dest.right : static_cast<LONG>(dLeft + destStepX);
      const LONG sLeft = static_cast<LONG>(src.left + i * srcStepX);
      const LONG sRight = i == columns - 1 ? src.right : static_cast<LONG>(sLeft + srcStepX);
      const RECTL tile{dLeft, dTop, dRight, dBottom};
      const RECTL image{sLeft, sTop, sRight, sBottom};
      // A flip reverses the direction in which the rows are read, and for a bottom-up source the
      // two cancel. MemoryRect still uses the real bottomUp, because it has to find the rows where
      // they lie.
      result = rtl.DrawImage(tile, source.MemoryRect(image), source.bits, source.size, source.info,
                             source.bottomUp != flipped, false);
    }
  }
  return result != 0 ? TRUE : FALSE;
}

// Stores the transparency setting for later CopyBits and StretchBlt calls and draws nothing
// itself. It returns 0 and changes nothing unless the escape code, the buffer size and the first
// three words are all accepted.
ULONG Driver::Escape(SURFOBJ* pso, ULONG iEsc, ULONG cjIn, PVOID pvIn, ULONG, PVOID) {
  constexpr ULONG kRasterEscape = 4115;
  constexpr uint32_t kMagic = 0x4F525658;  // the bytes X, V, R, O
  constexpr uint32_t kVersion = 0x11311999;
  if ((iEsc & 0xFFFF) != kRasterEscape) return 0;
  PDEV* pdev = PdevFromSurface(pso);
  // The five words read must all be there.
  if (pdev == nullptr || pvIn == nullptr || cjIn < 5 * sizeof(uint32_t)) return 0;
  uint32_t words[5];
  std::memcpy(words, pvIn, sizeof words);
  if (words[0] != kMagic || words[1] != kVersion || words[2] != 1) return 0;
  // Word 3 is the switch and word 4 the operation: a zero switch clears the setting whatever word
  // 4 holds.
  pdev->RasterTransparencyRop = words[3] != 0 ? static_cast<int32_t>(words[4]) : 0;
  return 1;
}

}  // namespace orv::plotkm
