// Lines and filled shapes: DrvStrokePath, DrvFillPath, DrvStrokeAndFillPath,
// DrvPaint.
#include <algorithm>
#include <cstring>

#include "plotkm/engine_memory.h"
#include "plotkm/pdev.h"
#include "plotkm/vector_paths.h"

namespace orv::plotkm {
namespace {

constexpr size_t kStrokeCapacity = 4096;
// What a stroke or fill buffer starts with before the path asks for more.
constexpr size_t kFirstCapacity = 64;
constexpr int32_t kSplitPoints = 4095;

// The R2 mix codes 1-16 as pattern ROP3 values; 16 wraps to index 0.
constexpr uint32_t kMixRop[16] = {0xFF, 0x00, 0x05, 0x0A, 0x0F, 0x50, 0x55, 0x5A,
                                  0x5F, 0xA0, 0xA5, 0xAA, 0xAF, 0xF0, 0xF5, 0xFA};

POINTL ToPixel(const POINTFIX& p) { return POINTL{FixToPixel(p.x), FixToPixel(p.y)}; }

RECTL PathBounds(PATHOBJ* ppo) {
  RECTFX fx{};
  PATHOBJ_vGetBounds(ppo, &fx);
  return RECTL{fx.xLeft >> 4, fx.yTop >> 4, fx.xRight >> 4, fx.yBottom >> 4};
}

bool IsGeometric(const LINEATTRS* la) { return la != nullptr && (la->fl & LA_GEOMETRIC) != 0; }

bool HasCurves(PATHOBJ* ppo) { return (ppo->fl & PO_BEZIERS) != 0; }

// Calls each(pd) for every record of the path that holds points, from the
// path's start; false as soon as one call gives false.
template <class Each>
bool EachRecord(PATHOBJ* ppo, Each&& each) {
  PATHOBJ_vEnumStart(ppo);
  BOOL more;
  do {
    PATHDATA pd{};
    more = PATHOBJ_bEnum(ppo, &pd);
    if (pd.count != 0 && pd.pptfx != nullptr && !each(pd)) return false;
  } while (more);
  return true;
}

// The Windows pen style of a cosmetic style array in style steps (the
// engine's arrays for PS_DASH, PS_DOT, PS_DASHDOT and PS_DASHDOTDOT), or
// -1 for any other array.
int32_t CosmeticPenStyle(const LINEATTRS& la) {
  static constexpr struct {
    int32_t style;
    ULONG count;
    LONG steps[6];
  } kStyles[] = {{1, 2, {6, 2}}, {2, 2, {1, 1}}, {3, 4, {3, 1, 1, 1}}, {4, 6, {3, 1, 1, 1, 1, 1}}};
  for (const auto& known : kStyles) {
    if (la.cstyle != known.count) continue;
    bool same = true;
    for (ULONG i = 0; i < known.count; ++i) same = same && la.pstyle[i].l == known.steps[i];
    if (same) return known.style;
  }
  return -1;
}

// Grows buf so that `held + more` points fit, as the enumeration needs.
bool Reserve(EngBuffer<POINTL>& buf, size_t held, size_t more, size_t extra) {
  if (held + more < buf.Capacity()) return true;
  return buf.Resize(held + more + extra, held);
}

}  // namespace

int32_t FixToPixel(FIX v) { return ((v >> 3) + 1) >> 1; }

RopCode MixToRopCode(MIX mix) {
  uint32_t rop4 = kMixRop[(mix >> 8) & 15] * 256 + kMixRop[mix & 15];
  return HpglWriter::MapRop4(rop4);
}

bool ConvertLineAttrs(const LINEATTRS* la, XFORMOBJ* pxo, int32_t& width, LineAttrSpec& attrs) {
  attrs = LineAttrSpec{1, 1, 5};
  width = 0;
  if (la == nullptr) return true;
  if ((la->fl & LA_ALTERNATE) != 0) return false;
  if ((la->fl & LA_GEOMETRIC) == 0) {
    width = static_cast<int32_t>(la->elWidth.e * 10.0f);
    return true;
  }
  if (la->iEndCap == ENDCAP_SQUARE) attrs.cap = 2;
  else if (la->iEndCap == ENDCAP_ROUND) attrs.cap = 4;
  if (la->iJoin == JOIN_ROUND) attrs.join = 4;
  else if (la->iJoin == JOIN_BEVEL) attrs.join = 5;
  attrs.miterLimit = static_cast<int16_t>(la->eMiterLimit);
  if (pxo == nullptr) return false;
  FLOATOBJ_XFORM xform{};
  ULONG kind = XFORMOBJ_iGetFloatObjXform(pxo, &xform);
  if (kind == GX_GENERAL) return false;
  if (kind == GX_IDENTITY) {
    width = static_cast<int32_t>(la->elWidth.e);
  } else {
    FLOATOBJ f;
    FLOATOBJ_SetFloat(&f, la->elWidth.e);
    FLOATOBJ_Mul(&f, &xform.eM11);
    FLOATOBJ_AddFloat(&f, 0.5f);
    width = FLOATOBJ_GetLong(&f);
  }
  return true;
}

bool EnumClip(CLIPOBJ* pco, ClipBatch* batch, bool first) {
  if (batch == nullptr) return false;
  if (pco == nullptr || pco->iDComplexity == DC_TRIVIAL) {
    batch->c = 0;
    return false;
  }
  if (pco->iDComplexity == DC_RECT) {
    batch->c = 1;
    batch->rects[0] = pco->rclBounds;
    return false;
  }
  if (first) CLIPOBJ_cEnumStart(pco, FALSE, CT_RECTANGLES, CD_RIGHTUP, 0);
  BOOL more;
  do {
    batch->c = 0;
    more = CLIPOBJ_bEnum(pco, sizeof(ClipBatch), reinterpret_cast<ULONG*>(batch));
  } while (more && batch->c == 0);
  if (batch->c > kClipBatchRects) batch->c = kClipBatchRects;
  return more != 0;
}

bool StrokeEnum(HpglWriter& hpgl, PATHOBJ* ppo, XFORMOBJ* pxo, bool split, const PenSpec& pen,
                const LineAttrSpec* attrs, bool geometric) {
  if (geometric) {
    XFORML xform{};
    if (pxo == nullptr || XFORMOBJ_iGetXform(pxo, &xform) == GX_GENERAL) return false;
  }
  // Refused before anything is drawn: the engine draws the whole path again.
  if (HasCurves(ppo)) return false;
  // The buffer grows to what the path needs (engine memory comes zeroed, so
  // a full-size buffer for a two-point line costs more than the line).
  EngBuffer<POINTL> buf;
  if (!buf.Resize(kFirstCapacity, 0)) return false;
  size_t n = 0;
  POINTL start{0, 0};
  return EachRecord(ppo, [&](const PATHDATA& pd) {
    // Split strokes never hold more than 4095 points; unsplit ones grow.
    const size_t more = split ? std::min<size_t>(pd.count + 1, kStrokeCapacity - n) : pd.count + 1;
    if (!Reserve(buf, n, more, 1)) return false;
    ULONG from = 0;
    if ((pd.flags & PD_BEGINSUBPATH) != 0) {
      if ((pd.flags & PD_RESETSTYLE) != 0) hpgl.ResetLineStyle();
      if (n == 1) n = 0;
      start = ToPixel(pd.pptfx[0]);
      buf[n++] = start;
      from = 1;
    }
    if ((pd.flags & PD_BEZIERS) != 0) return false;
    auto append = [&](POINTL p) {
      if (split && n >= static_cast<size_t>(kSplitPoints)) {
        hpgl.DrawPolyline(static_cast<int32_t>(n), buf.Data(), pen, attrs);
        hpgl.ClosePolylineEncoded();
        buf[0] = buf[n - 1];
        n = 1;
      }
      buf[n++] = p;
    };
    for (ULONG i = from; i < pd.count; ++i) append(ToPixel(pd.pptfx[i]));
    if ((pd.flags & PD_CLOSEFIGURE) != 0) append(start);
    hpgl.DrawPolyline(static_cast<int32_t>(n), buf.Data(), pen, attrs);
    buf[0] = buf[n - 1];
    n = 1;
    return true;
  });
}

bool StrokeClipLines(HpglWriter& hpgl, SURFOBJ* pso, PATHOBJ* ppo, CLIPOBJ* pco, LINEATTRS* la, const PenSpec& pen,
                     const LineAttrSpec* attrs) {
  if ((ppo->fl & PO_BEZIERS) != 0) return false;
  alignas(8) BYTE storage[432];
  auto* line = reinterpret_cast<CLIPLINE*>(storage);
  const ULONG maxRuns = static_cast<ULONG>((sizeof storage - offsetof(CLIPLINE, arun)) / sizeof(RUN));
  PATHOBJ_vEnumStartClipLines(ppo, pco, pso, la);
  BOOL more;
  do {
    std::memset(storage, 0, sizeof storage);
    more = PATHOBJ_bEnumClipLines(ppo, sizeof storage, line);
    const FIX dx = line->ptfxB.x - line->ptfxA.x;
    const FIX dy = line->ptfxB.y - line->ptfxA.y;
    const bool xMajor = (dx < 0 ? -dx : dx) >= (dy < 0 ? -dy : dy);
    const FIX dMajor = xMajor ? dx : dy;
    const FIX dMinor = xMajor ? dy : dx;
    const INT absMajor = dMajor < 0 ? -dMajor : dMajor;
    const INT absMinor = dMinor < 0 ? -dMinor : dMinor;
    const FIX aMajor = xMajor ? line->ptfxA.x : line->ptfxA.y;
    const FIX aMinor = xMajor ? line->ptfxA.y : line->ptfxA.x;
    const ULONG runs = line->c < maxRuns ? line->c : maxRuns;
    for (ULONG r = 0; r < runs; ++r) {
      FIX ends[2] = {line->arun[r].iStart * 16, line->arun[r].iStop * 16};
      POINTL points[2];
      for (int k = 0; k < 2; ++k) {
        const FIX sMajor = dMajor < 0 ? -ends[k] : ends[k];
        const FIX sMinor = dMinor < 0 ? -ends[k] : ends[k];
        const FIX major = aMajor + sMajor;
        // A line without length along its major axis has no minor offset.
        const FIX minor = aMinor + (absMajor == 0 ? 0 : EngMulDiv(sMinor, absMinor, absMajor));
        POINTFIX p = xMajor ? POINTFIX{major, minor} : POINTFIX{minor, major};
        points[k] = ToPixel(p);
      }
      hpgl.DrawPolyline(2, points, pen, attrs);
    }
  } while (more);
  return true;
}

bool FillEnum(HpglWriter& hpgl, PATHOBJ* ppo, FLONG flOptions, const LINEATTRS* la, const PenSpec& pen,
              const RealizedBrush& brush, const LineAttrSpec* attrs) {
  if (IsGeometric(la)) return false;  // fills carry no transform
  // Refused before a polygon is opened: a part sent would leave polygon mode open.
  if (HasCurves(ppo)) return false;
  const bool winding = (flOptions & FP_ALTERNATEMODE) == 0;
  EngBuffer<POINTL> buf;
  if (!buf.Resize(kFirstCapacity, 0)) return false;
  size_t n = 0;
  int sent = 0;
  bool firstSubpath = true;
  const bool read = EachRecord(ppo, [&](const PATHDATA& pd) {
    if (!Reserve(buf, n, pd.count, 0)) return false;
    if ((pd.flags & PD_BEZIERS) != 0) return false;
    ULONG from = 0;
    if ((pd.flags & PD_BEGINSUBPATH) != 0) {
      if ((pd.flags & PD_RESETSTYLE) != 0) hpgl.ResetLineStyle();
      if (!firstSubpath && n > 0) {
        hpgl.DrawPolygonPart(winding, static_cast<int32_t>(n), buf.Data(), pen, brush, attrs, sent == 0 ? 0 : 1);
        ++sent;
        n = 0;
      }
      firstSubpath = false;
      buf[n++] = ToPixel(pd.pptfx[0]);
      from = 1;
    }
    for (ULONG i = from; i < pd.count; ++i) buf[n++] = ToPixel(pd.pptfx[i]);
    return true;
  });
  if (!read) return false;
  if (sent == 0) hpgl.DrawPolygon(winding, static_cast<int32_t>(n), buf.Data(), pen, brush, attrs);
  else hpgl.DrawPolygonPart(winding, static_cast<int32_t>(n), buf.Data(), pen, brush, attrs, 2);
  return true;
}

BOOL Driver::StrokePath(SURFOBJ* pso, PATHOBJ* ppo, CLIPOBJ* pco, XFORMOBJ* pxo, BRUSHOBJ* pbo, POINTL*,
                        LINEATTRS* plineattrs, MIX mix) {
  if (pso == nullptr || ppo == nullptr) return static_cast<BOOL>(DDI_ERROR);
  PDEV* pdev = PdevFromSurface(pso);
  // Without a job there is no stream to draw into.
  // Drawing outside a page would land after its PG.
  if (pdev == nullptr || !pdev->InPage()) return FALSE;
  if (plineattrs != nullptr && plineattrs->cstyle > 20) return FALSE;
  if (pbo == nullptr || pbo->iSolidColor == 0xFFFFFFFFu) return FALSE;
  int32_t width;
  LineAttrSpec attrs;
  if (!ConvertLineAttrs(plineattrs, pxo, width, attrs)) return FALSE;
  const bool geometric = IsGeometric(plineattrs);
  int32_t style = kPenSolid;
  if (plineattrs != nullptr && (plineattrs->fl & LA_STYLED) != 0 && plineattrs->cstyle != 0 &&
      plineattrs->pstyle != nullptr) {
    // HP-GL/2 line types stand for the standard cosmetic styles; the engine
    // cuts any other style into its dashes.
    style = geometric ? -1 : CosmeticPenStyle(*plineattrs);
    if (style < 0) return FALSE;
  }
  HpglWriter& hpgl = *pdev->hpgl;
  const PenSpec pen{style, width, static_cast<int32_t>(pbo->iSolidColor)};
  hpgl.ApplyRopCode(MixToRopCode(mix));
  ClipBatch batch;
  EnumClip(pco, &batch, true);
  if (batch.c == 0) return StrokeEnum(hpgl, ppo, pxo, true, pen, &attrs, geometric) ? TRUE : FALSE;
  // The engine's clip runs are the centre line: they clip lines of one pixel
  // (curves are refused and come back flattened).
  if (width <= 1) return StrokeClipLines(hpgl, pso, ppo, pco, plineattrs, pen, &attrs) ? TRUE : FALSE;
  // A wider line inks beside its runs: the input window clips it where the
  // clip is one rectangle; the engine splits a region into rectangles.
  if (pco->iDComplexity != DC_RECT) return FALSE;
  RECTL bounds = PathBounds(ppo);
  // Caps and mitre joins reach past the path by up to half the width times
  // the mitre limit.
  const int32_t reach = width * std::max<int32_t>(attrs.miterLimit, 1) / 2 + 1;
  bounds = RECTL{bounds.left - reach, bounds.top - reach, bounds.right + reach, bounds.bottom + reach};
  hpgl.SetClipWindow(&batch.rects[0], bounds);
  const bool drawn = StrokeEnum(hpgl, ppo, pxo, true, pen, &attrs, geometric);
  hpgl.ResetClipWindow();
  return drawn ? TRUE : FALSE;
}

namespace {

// The brush of a fill: a local one for a solid colour, else the realization.
bool FillBrush(BRUSHOBJ* pbo, HpglWriter& hpgl, RealizedBrush& local, const RealizedBrush*& brush) {
  if (pbo == nullptr) return false;
  if (pbo->iSolidColor != 0xFFFFFFFFu) {
    local = RealizedBrush{kBrushSolid, static_cast<int32_t>(pbo->iSolidColor), 0xFFFFFF, 0, 1};
    brush = &local;
    return true;
  }
  auto* realized = static_cast<RealizedBrush*>(BRUSHOBJ_pvGetRbrush(pbo));
  if (realized == nullptr || realized->valid == 0) return false;
  // A pattern realized for another document is not defined in this one.
  if (realized->kind == kBrushPattern && !hpgl.HasPattern(realized->index)) return false;
  brush = realized;
  return true;
}

BOOL FillCommon(PDEV& pdev, SURFOBJ* pso, PATHOBJ* ppo, CLIPOBJ* pco, BRUSHOBJ* pbo, MIX mix, FLONG flOptions,
                const PenSpec& pen, const LINEATTRS* la, const LineAttrSpec* attrs) {
  if (pco != nullptr && pco->iDComplexity == DC_COMPLEX) return FALSE;
  HpglWriter& hpgl = *pdev.hpgl;
  RealizedBrush local;
  const RealizedBrush* brush = nullptr;
  if (!FillBrush(pbo, hpgl, local, brush)) return FALSE;
  if (pso == nullptr || ppo == nullptr) return static_cast<BOOL>(DDI_ERROR);
  if (brush->kind == kBrushPattern) hpgl.SetPatternColors(brush->foreground, brush->background);
  hpgl.ApplyRopCode(MixToRopCode(mix));
  const RECTL bounds = PathBounds(ppo);
  bool filled = true;
  ForEachClipBatch(
      pco, [&] { filled = FillEnum(hpgl, ppo, flOptions, la, pen, *brush, attrs); },
      [&](const ClipBatch& batch) {
        for (ULONG i = 0; i < batch.c && filled; ++i) {
          hpgl.SetClipWindow(&batch.rects[i], bounds);
          filled = FillEnum(hpgl, ppo, flOptions, la, pen, *brush, attrs);
          // The window goes whatever happened, or it clips what follows.
          hpgl.ResetClipWindow();
        }
        return filled;
      });
  return filled ? TRUE : FALSE;
}

}  // namespace

BOOL Driver::FillPath(SURFOBJ* pso, PATHOBJ* ppo, CLIPOBJ* pco, BRUSHOBJ* pbo, POINTL*, MIX mix, FLONG flOptions) {
  PDEV* pdev = PdevFromSurface(pso);
  if (pso == nullptr || ppo == nullptr) return static_cast<BOOL>(DDI_ERROR);
  if (pdev == nullptr || !pdev->InPage()) return FALSE;
  // The outline pen: null, two tenths as a cosmetic width.
  LINEATTRS local{};
  local.elWidth.e = 0.2f;
  local.iJoin = JOIN_ROUND;
  local.iEndCap = ENDCAP_ROUND;
  local.eMiterLimit = 5.0f;
  int32_t width;
  LineAttrSpec unused;
  ConvertLineAttrs(&local, nullptr, width, unused);
  const PenSpec pen{kPenNull, width, pbo != nullptr ? static_cast<int32_t>(pbo->iSolidColor) : 0};
  return FillCommon(*pdev, pso, ppo, pco, pbo, mix, flOptions, pen, &local, nullptr);
}

BOOL Driver::StrokeAndFillPath(SURFOBJ* pso, PATHOBJ* ppo, CLIPOBJ* pco, XFORMOBJ* pxo, BRUSHOBJ* pboStroke,
                               LINEATTRS* plineattrs, BRUSHOBJ* pboFill, POINTL*, MIX mixFill, FLONG flOptions) {
  PDEV* pdev = PdevFromSurface(pso);
  if (pso == nullptr || ppo == nullptr) return static_cast<BOOL>(DDI_ERROR);
  if (pdev == nullptr || !pdev->InPage()) return FALSE;
  if (pboStroke == nullptr || pboStroke->iSolidColor == 0xFFFFFFFFu) return FALSE;
  int32_t width;
  LineAttrSpec attrs;
  if (!ConvertLineAttrs(plineattrs, pxo, width, attrs)) return FALSE;
  const PenSpec pen{kPenSolid, width, static_cast<int32_t>(pboStroke->iSolidColor)};
  return FillCommon(*pdev, pso, ppo, pco, pboFill, mixFill, flOptions, pen, plineattrs, &attrs);
}

BOOL Driver::Paint(SURFOBJ* pso, CLIPOBJ* pco, BRUSHOBJ* pbo, POINTL* pptlBrushOrg, MIX mix) {
  PDEV* pdev = PdevFromSurface(pso);
  if (pdev == nullptr || !pdev->InPage()) return FALSE;
  return EngPaint(pso, pco, pbo, pptlBrushOrg, mix);
}

}  // namespace orv::plotkm
