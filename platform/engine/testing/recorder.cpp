// A printer driver that records the DDI calls it receives. Built as a
// driver module for the engine tests; see recorder.h.
#include "testing/ddi_recorder.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "platform/include/winddi.h"

namespace {

// Turns driver calls into lines of text that a test reads back through RecorderControl.
// DrvEnableDriver hands the engine the entry points the test has not left out; EnablePDEV then
// makes the Pdev that later calls get back, CompletePDEV gives it the engine's handle, and
// EnableSurface needs that handle. A drawing call asks Refuse for its answer, builds its line from
// Clip, Brush, Path and Source, and logs it. The one RecorderState holds both the log and the
// settings, so a test sets it before the calls it should affect.
RecorderState state;

// One per enabled device. The engine carries it as the opaque DHPDEV and also as the handle of the
// device surface, and PdevOf gets it back from a surface.
struct Pdev {
  HDEV hdev;
  HSURF hsurf;
  HPALETTE palette;
  HANDLE printer;
  ULONG pages;
};

// Declared apart from its definition because GCC does not accept the attribute on a definition.
// With it the compiler checks the arguments against the format string.
std::string Format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
std::string Format(const char* fmt, ...) {
  // Text past 511 characters is cut off without an error. Path text, which can grow long, is
  // joined on outside Format and so stays whole.
  char buf[512];
  va_list ap;
  va_start(ap, fmt);
  std::vsnprintf(buf, sizeof buf, fmt, ap);
  va_end(ap);
  return buf;
}

std::string Rect(const RECTL& r) { return Format("%d,%d,%d,%d", r.left, r.top, r.right, r.bottom); }

// Calls each(pd) for every record of the path, from its start.
template <class F>
void ForEachPathRecord(PATHOBJ* ppo, F&& each) {
  // Starts the enumeration afresh, so one path can be walked several times, as when Refuse looks
  // for curves and Path then prints the points.
  PATHDATA pd;
  PATHOBJ_vEnumStart(ppo);
  BOOL more;
  // PATHOBJ_bEnum returns whether more records follow, so the last record arrives together with
  // FALSE. Testing before the callback would lose it.
  do {
    more = PATHOBJ_bEnum(ppo, &pd);
    each(pd);
  } while (more);
}

// Writes flag letters and then the points of a record, with " | " between records. Coordinates
// stay in 28.4 fixed point: a closed triangle in one record reads "BEC 0,0 160,0 160,160", where
// 160 is 10 pixels.
std::string Path(PATHOBJ* ppo) {
  if (!ppo) return "none";
  std::string out;
  ForEachPathRecord(ppo, [&](const PATHDATA& pd) {
    // An empty record adds neither letters nor a separator.
    if (pd.count == 0) return;
    if (!out.empty()) out += " | ";
    if (pd.flags & PD_BEGINSUBPATH) out += "B";
    if (pd.flags & PD_ENDSUBPATH) out += "E";
    if (pd.flags & PD_RESETSTYLE) out += "R";
    if (pd.flags & PD_CLOSEFIGURE) out += "C";
    if (pd.flags & PD_BEZIERS) out += "Z";
    for (ULONG i = 0; i < pd.count; ++i) out += Format(" %d,%d", pd.pptfx[i].x, pd.pptfx[i].y);
  });
  return out;
}

bool HasBeziers(PATHOBJ* ppo) {
  bool any = false;
  ForEachPathRecord(ppo, [&](const PATHDATA& pd) {
    if (pd.flags & PD_BEZIERS) any = true;
  });
  return any;
}

// A missing clip and a trivial one both give "T". A rectangle comes from the bounds alone, and
// just the complex case needs an enumeration, in the direction the test has set.
std::string Clip(CLIPOBJ* pco) {
  if (!pco || pco->iDComplexity == DC_TRIVIAL) return "T";
  if (pco->iDComplexity == DC_RECT) return "R(" + Rect(pco->rclBounds) + ")";
  std::string out = "X[";
  CLIPOBJ_cEnumStart(pco, FALSE, CT_RECTANGLES, state.clipDirection, 0);
  // Has the layout of ENUMRECTS, a count followed by rectangles, so the engine can fill it
  // directly. At 4 + 3 * 16 = 52 bytes it holds three, so a region of seven needs at least three
  // calls.
  struct {
    ULONG c;
    RECTL r[3];
  } buf;  // a small buffer, so that long regions take several calls
  BOOL more;
  bool first = true;
  do {
    // FALSE means that nothing follows this batch, not that the batch is empty, so the rectangles
    // are still read before the loop ends.
    more = CLIPOBJ_bEnum(pco, sizeof buf, reinterpret_cast<ULONG*>(&buf));
    for (ULONG i = 0; i < buf.c; ++i) {
      if (!first) out += ";";
      out += Rect(buf.r[i]);
      first = false;
    }
  } while (more);
  return out + "]";
}

// The driver's own form of a brush: a description that RealizeBrush writes and Brush prints.
// Longer text is cut to fit.
struct Realized {
  char text[96];
};

std::string Brush(BRUSHOBJ* pbo) {
  if (!pbo) return "none";
  // 0xFFFFFFFF marks a brush that is not solid. For such a brush BRUSHOBJ_pvGetRbrush can make the
  // engine call RealizeBrush, so that line may come in the log before the line of the drawing call
  // that used the brush.
  if (pbo->iSolidColor != 0xFFFFFFFFu) return Format("solid:%06X", pbo->iSolidColor);
  auto* r = static_cast<Realized*>(BRUSHOBJ_pvGetRbrush(pbo));
  return r ? std::string("rb:") + r->text : "rb:none";
}

ULONG ReadPix(SURFOBJ* so, LONG x, LONG y) {
  // pvScan0 is the top row and lDelta is negative for a bottom-up bitmap, so the signed product
  // finds row y in both layouts.
  const BYTE* row = static_cast<const BYTE*>(so->pvScan0) + static_cast<ptrdiff_t>(y) * so->lDelta;
  switch (so->iBitmapFormat) {
    // The leftmost pixel is the highest bit: x = 10 reads byte 1 and shifts by 7 - 2 = 5.
    case BMF_1BPP: return (row[x >> 3] >> (7 - (x & 7))) & 1;
    // Two pixels share a byte, the even one in the high half.
    case BMF_4BPP: return (x & 1) ? (row[x >> 1] & 15) : (row[x >> 1] >> 4);
    case BMF_8BPP: return row[x];
    case BMF_16BPP: return row[2 * x] | (row[2 * x + 1] << 8);
    case BMF_24BPP: return row[3 * x] | (row[3 * x + 1] << 8) | (ULONG(row[3 * x + 2]) << 16);
    // The fourth byte of the pixel is left out, so what it holds does not show in the log.
    case BMF_32BPP: return row[4 * x] | (row[4 * x + 1] << 8) | (ULONG(row[4 * x + 2]) << 16);
    default: return 0;
  }
}

// Describes a source bitmap: format, size, up to four entries of a translation table and, if the
// test asks for it, the pixels of the w by h area at (x, y).
std::string Source(SURFOBJ* src, XLATEOBJ* pxlo, LONG x, LONG y, LONG w, LONG h) {
  if (!src) return "none";
  std::string out = Format("fmt%u %dx%d%s", src->iBitmapFormat, src->sizlBitmap.cx, src->sizlBitmap.cy,
                           (src->fjBitmap & BMF_TOPDOWN) ? " td" : "");
  if (pxlo && (pxlo->flXlate & XO_TABLE)) {
    out += " xlate";
    for (ULONG i = 0; i < pxlo->cEntries && i < 4; ++i) out += Format(" %06X", pxlo->pulXlate[i]);
  }
  // An area over 64 pixels, such as 9 by 8, is logged without its pixels. A zero or negative size
  // also skips them, which StretchBlt relies on.
  if (state.recordPixels && w > 0 && h > 0 && w * h <= 64) {
    out += " px";
    for (LONG j = 0; j < h; ++j) {
      out += j ? "/" : " ";
      for (LONG i = 0; i < w; ++i) {
        // Keeps ReadPix inside the bitmap when the rectangle reaches past its edges.
        if (x + i < 0 || y + j < 0 || x + i >= src->sizlBitmap.cx || y + j >= src->sizlBitmap.cy) continue;
        // Logs the colour after translation for the destination, not the raw source value.
        out += Format(i ? ",%06X" : "%06X", XLATEOBJ_iXlate(pxlo, ReadPix(src, x + i, y + j)));
      }
    }
  }
  return out;
}

void Log(std::string line) { state.log.push_back(std::move(line)); }

// ---- Entry points ------------------------------------------------------------

DHPDEV EnablePDEV(DEVMODEW* pdm, LPWSTR pwszLogAddress, ULONG cPat, HSURF* phsurfPatterns, ULONG cjCaps, ULONG* pdevcaps,
                  ULONG cjDevInfo, DEVINFO* pdi, HDEV, LPWSTR, HANDLE hDriver) {
  // Zeroed memory leaves the surface and engine handles null until EnableSurface and CompletePDEV
  // fill them. DisablePDEV frees the block.
  auto* p = static_cast<Pdev*>(EngAllocMem(FL_ZERO_MEMORY, sizeof(Pdev), 0x63657220));
  if (!p) return nullptr;
  p->printer = hDriver;
  state.logAddress = pwszLogAddress ? pwszLogAddress : u"";
  // Cleared first, so that a call without a DEVMODE does not leave the bytes of an earlier one.
  state.devmode.clear();
  if (pdm) {
    const BYTE* b = reinterpret_cast<const BYTE*>(pdm);
    // The driver's private data follows the public part directly, so the copy takes dmSize plus
    // dmDriverExtra bytes.
    state.devmode.assign(b, b + pdm->dmSize + pdm->dmDriverExtra);
  }
  GDIINFO gi{};
  gi.ulVersion = GDI_DRIVER_VERSION;
  gi.ulTechnology = DT_RASPRINTER;
  gi.ulHorzRes = static_cast<ULONG>(state.width);
  gi.ulVertRes = static_cast<ULONG>(state.height);
  // Pixels to whole millimetres. Multiplying first keeps the precision: 4800 pixels at 600 dpi
  // give 1219200 / 600 = 2032, then 203 mm.
  gi.ulHorzSize = static_cast<ULONG>(state.width * 254 / state.dpi / 10);
  gi.ulVertSize = static_cast<ULONG>(state.height * 254 / state.dpi / 10);
  gi.cBitsPixel = 8;
  gi.cPlanes = 3;
  gi.ulNumColors = 256;
  gi.ulLogPixelsX = gi.ulLogPixelsY = state.dpi;
  gi.flTextCaps = TC_OP_CHARACTER | TC_OP_STROKE | TC_CP_STROKE | TC_CR_ANY;
  gi.ulAspectX = gi.ulAspectY = state.dpi;
  // The diagonal resolution, dpi times the square root of two: 600 gives 848.
  gi.ulAspectXY = state.dpi * 1414 / 1000;
  gi.ptlPhysOffset = POINTL{30, 40};
  // The sheet is larger than the printable area by twice the offset, which leaves equal margins on
  // opposite sides.
  gi.szlPhysSize = SIZEL{state.width + 60, state.height + 80};
  // Copies no more than the caller's buffer holds, since the engine states the size it expects.
  std::memcpy(pdevcaps, &gi, cjCaps < sizeof gi ? cjCaps : sizeof gi);
  DEVINFO di{};
  di.flGraphicsCaps = state.graphicsCaps;
  di.lfDefaultFont.lfHeight = -40;
  di.iDitherFormat = BMF_24BPP;
  p->palette = EngCreatePalette(PAL_RGB, 0, nullptr, 0, 0, 0);
  di.hpalDefault = p->palette;
  std::memcpy(pdi, &di, cjDevInfo < sizeof di ? cjDevInfo : sizeof di);
  // No hatch surfaces are offered; each slot is set to null so that the engine does not read
  // leftover values.
  for (ULONG i = 0; i < cPat; ++i) phsurfPatterns[i] = nullptr;
  Log(Format("EnablePDEV dm=%s", pdm ? "yes" : "no"));
  return reinterpret_cast<DHPDEV>(p);
}

void CompletePDEV(DHPDEV dhpdev, HDEV hdev) {
  reinterpret_cast<Pdev*>(dhpdev)->hdev = hdev;
  Log("CompletePDEV");
}

void DisablePDEV(DHPDEV dhpdev) {
  auto* p = reinterpret_cast<Pdev*>(dhpdev);
  // Must come before the block is freed, because the palette handle is read from it.
  EngDeletePalette(p->palette);
  EngFreeMem(p);
  Log("DisablePDEV");
}

BOOL ResetPDEV(DHPDEV, DHPDEV) {
  Log("ResetPDEV");
  return TRUE;
}

HSURF EnableSurface(DHPDEV dhpdev) {
  auto* p = reinterpret_cast<Pdev*>(dhpdev);
  p->hsurf = EngCreateDeviceSurface(reinterpret_cast<DHSURF>(p), SIZEL{state.width, state.height}, BMF_24BPP);
  // The hook flags decide which drawing calls on this surface come to the driver; the test chooses
  // them.
  if (!p->hsurf || !EngAssociateSurface(p->hsurf, p->hdev, state.hooks)) return nullptr;
  Log("EnableSurface");
  return p->hsurf;
}

void DisableSurface(DHPDEV dhpdev) {
  auto* p = reinterpret_cast<Pdev*>(dhpdev);
  // The surface may never have been made. Clearing the handle afterwards keeps a second call from
  // deleting it twice.
  if (p->hsurf) EngDeleteSurface(p->hsurf);
  p->hsurf = nullptr;
  Log("DisableSurface");
}

Pdev* PdevOf(SURFOBJ* pso) { return reinterpret_cast<Pdev*>(pso->dhpdev); }

// Sends marker text through the spooler, so the output shows the order of calls: a document of one
// page gives "doc;page;end;".
void Write(SURFOBJ* pso, const std::string& text) {
  DWORD written = 0;
  EngWritePrinter(PdevOf(pso)->printer, const_cast<char*>(text.data()), static_cast<DWORD>(text.size()), &written);
}

BOOL StartDoc(SURFOBJ* pso, LPWSTR pwszDocName, DWORD dwJobId) {
  std::string name;
  // Narrows each character to one byte, so names stay readable as long as they are ASCII. A null
  // name gives an empty one.
  for (const WCHAR* c = pwszDocName; c && *c; ++c) name += static_cast<char>(*c);
  Log(Format("StartDoc %s job=%u", name.c_str(), dwJobId));
  Write(pso, "doc;");
  return TRUE;
}

BOOL EndDoc(SURFOBJ* pso, FLONG fl) {
  Log(Format("EndDoc%s", (fl & ED_ABORTDOC) ? " abort" : ""));
  Write(pso, "end;");
  return TRUE;
}

BOOL StartPage(SURFOBJ*) {
  Log("StartPage");
  return TRUE;
}

BOOL SendPage(SURFOBJ* pso) {
  Log("SendPage");
  Write(pso, "page;");
  return TRUE;
}

ULONG Escape(SURFOBJ*, ULONG iEsc, ULONG cjIn, PVOID, ULONG, PVOID) {
  Log(Format("Escape %u in=%u", iEsc, cjIn));
  return state.escapeResult;
}

ULONG GetGlyphMode(DHPDEV, FONTOBJ*) { return FO_PATHOBJ; }

BOOL RealizeBrush(BRUSHOBJ* pbo, SURFOBJ*, SURFOBJ* psoPattern, SURFOBJ*, XLATEOBJ* pxlo, ULONG iHatch) {
  // The engine owns this memory and ties it to the brush, so the driver does not free it.
  auto* r = static_cast<Realized*>(BRUSHOBJ_pvAllocRbrush(pbo, sizeof(Realized)));
  if (!r) return FALSE;
  const ULONG fg = XLATEOBJ_iXlate(pxlo, 1), bg = XLATEOBJ_iXlate(pxlo, 0);
  // Values up to HS_DIAGCROSS name a standard hatch. Above that the brush is a bitmap pattern, and
  // only then is psoPattern read.
  if (iHatch <= HS_DIAGCROSS) {
    std::snprintf(r->text, sizeof r->text, "hatch%u fg=%06X bg=%06X", iHatch, fg, bg);
  } else {
    std::snprintf(r->text, sizeof r->text, "pattern fmt%u %dx%d fg=%06X bg=%06X", psoPattern->iBitmapFormat,
                  psoPattern->sizlBitmap.cx, psoPattern->sizlBitmap.cy, fg, bg);
  }
  Log(std::string("RealizeBrush ") + r->text);
  return TRUE;
}

// Decides whether a drawing call returns FALSE, so that a test can watch what the engine tries
// next. Calls without a path pass null and skip the curve check; a plain rectangle does not count
// as a complex clip.
bool Refuse(bool always, PATHOBJ* ppo, CLIPOBJ* pco) {
  if (always) return true;
  if (state.refuseBeziers && ppo && HasBeziers(ppo)) return true;
  if (state.refuseComplexClip && pco && pco->iDComplexity == DC_COMPLEX) return true;
  return false;
}

std::string ClipLines(PATHOBJ* ppo, CLIPOBJ* pco, SURFOBJ* pso, LINEATTRS* pla) {
  std::string out;
  PATHOBJ_vEnumStartClipLines(ppo, pco, pso, pla);
  // CLIPLINE already ends in one RUN, so nine more make room for ten. The union gives the bytes
  // the alignment of the structure.
  union {
    CLIPLINE cl;
    BYTE bytes[sizeof(CLIPLINE) + 9 * sizeof(RUN)];
  } buf;
  BOOL more;
  do {
    more = PATHOBJ_bEnumClipLines(ppo, sizeof buf, &buf.cl);
    // In a do-while loop, continue goes to the condition, so an empty record does not end the
    // enumeration early.
    if (buf.cl.c == 0) continue;
    out += Format(" [%d,%d>%d,%d:", buf.cl.ptfxA.x, buf.cl.ptfxA.y, buf.cl.ptfxB.x, buf.cl.ptfxB.y);
    RUN* runs = buf.cl.arun;
    for (ULONG i = 0; i < buf.cl.c; ++i) out += Format(" %d-%d", runs[i].iStart, runs[i].iStop);
    out += "]";
  } while (more);
  return out;
}

void CountPoints(PATHOBJ* ppo) {
  ForEachPathRecord(ppo, [](const PATHDATA& pd) { state.pointsSeen += pd.count; });
}

BOOL StrokePath(SURFOBJ* pso, PATHOBJ* ppo, CLIPOBJ* pco, XFORMOBJ* pxo, BRUSHOBJ* pbo, POINTL*, LINEATTRS* pla,
                MIX mix) {
  // Quiet mode only counts points and returns before Refuse, so the refusal settings have no
  // effect and nothing is logged.
  if (state.quiet) {
    CountPoints(ppo);
    return TRUE;
  }
  const bool refuse = Refuse(state.refuseStrokePath, ppo, pco);
  std::string line = Format("StrokePath%s clip=%s brush=%s mix=%04X la=%X", refuse ? "!" : "", Clip(pco).c_str(),
                            Brush(pbo).c_str(), mix, pla ? pla->fl : 0);
  // elWidth is a union whose float member holds the width of geometric lines, hence the flag test
  // first.
  if (pla && (pla->fl & LA_GEOMETRIC)) line += Format(" w=%g", pla->elWidth.e);
  if (pla && pla->cstyle) line += Format(" styles=%u", pla->cstyle);
  // With a null matrix the call returns just the complexity class of the transform.
  if (pxo) line += Format(" gx=%u", XFORMOBJ_iGetXform(pxo, nullptr));
  line += " path=" + Path(ppo);
  // The runs are asked for only if the clip can cut the line and the stroke is accepted.
  if (state.recordClipLines && pco && pco->iDComplexity != DC_TRIVIAL && !refuse)
    line += " runs=" + ClipLines(ppo, pco, pso, pla);
  Log(line);
  return refuse ? FALSE : TRUE;
}

BOOL FillPath(SURFOBJ*, PATHOBJ* ppo, CLIPOBJ* pco, BRUSHOBJ* pbo, POINTL*, MIX mix, FLONG flOptions) {
  if (state.quiet) {
    CountPoints(ppo);
    return TRUE;
  }
  const bool refuse = Refuse(state.refuseFillPath, ppo, pco);
  Log(Format("FillPath%s clip=%s brush=%s mix=%04X fl=%s path=", refuse ? "!" : "", Clip(pco).c_str(),
             Brush(pbo).c_str(), mix, (flOptions & FP_ALTERNATEMODE) ? "alt" : "wind") +
      Path(ppo));
  return refuse ? FALSE : TRUE;
}

BOOL StrokeAndFillPath(SURFOBJ*, PATHOBJ* ppo, CLIPOBJ* pco, XFORMOBJ*, BRUSHOBJ* pboStroke, LINEATTRS*,
                       BRUSHOBJ* pboFill, POINTL*, MIX mixFill, FLONG) {
  // Has no refusal setting of its own; only curves or a complex clip can make it fail.
  const bool refuse = Refuse(false, ppo, pco);
  Log(Format("StrokeAndFillPath%s clip=%s stroke=%s fill=%s mix=%04X path=", refuse ? "!" : "", Clip(pco).c_str(),
             Brush(pboStroke).c_str(), Brush(pboFill).c_str(), mixFill) +
      Path(ppo));
  return refuse ? FALSE : TRUE;
}

BOOL Paint(SURFOBJ* pso, CLIPOBJ* pco, BRUSHOBJ* pbo, POINTL* org, MIX mix) {
  const bool refuse = Refuse(state.refusePaint, nullptr, pco);
  Log(Format("Paint%s clip=%s brush=%s mix=%04X", refuse ? "!" : "", Clip(pco).c_str(), Brush(pbo).c_str(), mix));
  if (refuse) return FALSE;
  // Logged before this call, so that whatever the engine does to paint comes later in the log.
  if (state.paintThroughEngine) return EngPaint(pso, pco, pbo, org, mix);
  return TRUE;
}

BOOL BitBlt(SURFOBJ*, SURFOBJ* psoSrc, SURFOBJ* psoMask, CLIPOBJ* pco, XLATEOBJ* pxlo, RECTL* prclTrg,
            POINTL* pptlSrc, POINTL*, BRUSHOBJ* pbo, POINTL*, ROP4 rop4) {
  const bool refuse = Refuse(state.refuseBitBlt, nullptr, pco);
  // The copy is not scaled, so the target's size is also the size of the source area to print.
  const LONG w = prclTrg->right - prclTrg->left, h = prclTrg->bottom - prclTrg->top;
  Log(Format("BitBlt%s trg=%s clip=%s rop=%04X brush=%s%s src=", refuse ? "!" : "", Rect(*prclTrg).c_str(),
             Clip(pco).c_str(), rop4, Brush(pbo).c_str(), psoMask ? " mask" : "") +
      (psoSrc ? Format("(%d,%d) ", pptlSrc ? pptlSrc->x : 0, pptlSrc ? pptlSrc->y : 0) : std::string()) +
      Source(psoSrc, pxlo, pptlSrc ? pptlSrc->x : 0, pptlSrc ? pptlSrc->y : 0, w, h));
  return refuse ? FALSE : TRUE;
}

BOOL CopyBits(SURFOBJ*, SURFOBJ* psoSrc, CLIPOBJ* pco, XLATEOBJ* pxlo, RECTL* prclDest, POINTL* pptlSrc) {
  const bool refuse = Refuse(false, nullptr, pco);
  const LONG w = prclDest->right - prclDest->left, h = prclDest->bottom - prclDest->top;
  Log(Format("CopyBits%s dest=%s clip=%s src=(%d,%d) ", refuse ? "!" : "", Rect(*prclDest).c_str(), Clip(pco).c_str(),
             pptlSrc ? pptlSrc->x : 0, pptlSrc ? pptlSrc->y : 0) +
      Source(psoSrc, pxlo, pptlSrc ? pptlSrc->x : 0, pptlSrc ? pptlSrc->y : 0, w, h));
  return refuse ? FALSE : TRUE;
}

BOOL StretchBlt(SURFOBJ*, SURFOBJ* psoSrc, SURFOBJ*, CLIPOBJ* pco, XLATEOBJ* pxlo, COLORADJUSTMENT*, POINTL*,
                RECTL* prclDest, RECTL* prclSrc, POINTL*, ULONG iMode) {
  const bool refuse = Refuse(state.refuseStretchBlt, nullptr, pco);
  // Passes Source an empty area, so the bitmap is described without its pixels.
  Log(Format("StretchBlt%s dest=%s srcrect=%s clip=%s mode=%u src=", refuse ? "!" : "", Rect(*prclDest).c_str(),
             Rect(*prclSrc).c_str(), Clip(pco).c_str(), iMode) +
      Source(psoSrc, pxlo, 0, 0, 0, 0));
  return refuse ? FALSE : TRUE;
}

// Records the string and hands it to the engine's text routine, as a driver
// without fonts of its own does.
BOOL TextOut(SURFOBJ* pso, STROBJ* pstro, FONTOBJ* pfo, CLIPOBJ* pco, RECTL* prclExtra, RECTL* prclOpaque,
             BRUSHOBJ* pboFore, BRUSHOBJ* pboOpaque, POINTL* pptlOrg, MIX mix) {
  std::string line = Format("TextOut clip=%s fore=%s opaque=%s glyphs=", Clip(pco).c_str(), Brush(pboFore).c_str(),
                            prclOpaque ? Rect(*prclOpaque).c_str() : "none");
  ULONG count = 0;
  GLYPHPOS* pos = nullptr;
  STROBJ_vEnumStart(pstro);
  BOOL more;
  do {
    more = STROBJ_bEnum(pstro, &count, &pos);
    for (ULONG i = 0; i < count; ++i) {
      line += Format("%s(%d,%d)", i ? "," : "", pos[i].ptl.x, pos[i].ptl.y);
      HGLYPH hg = pos[i].hg;
      PVOID glyph = nullptr;
      // The path from FONTOBJ_cGetGlyphs must be the very object the glyph position points to; "!"
      // marks a glyph where it is not.
      if (FONTOBJ_cGetGlyphs(pfo, FO_PATHOBJ, 1, &hg, &glyph) != 1 || glyph != pos[i].pgdf->ppo) line += "!";
    }
  } while (more);
  Log(line);
  return EngTextOut(pso, pstro, pfo, pco, prclExtra, prclOpaque, pboFore, pboOpaque, pptlOrg, mix);
}

template <class F>
PFN Fn(F f) {
  // The cast drops the signature and the engine casts back by index, so each function must match
  // the DDI prototype of its table entry exactly.
  return reinterpret_cast<PFN>(f);
}

DRVFN table[] = {
    {INDEX_DrvEnablePDEV, Fn(EnablePDEV)},
    {INDEX_DrvCompletePDEV, Fn(CompletePDEV)},
    {INDEX_DrvResetPDEV, Fn(ResetPDEV)},
    {INDEX_DrvDisablePDEV, Fn(DisablePDEV)},
    {INDEX_DrvEnableSurface, Fn(EnableSurface)},
    {INDEX_DrvDisableSurface, Fn(DisableSurface)},
    {INDEX_DrvStrokePath, Fn(StrokePath)},
    {INDEX_DrvFillPath, Fn(FillPath)},
    {INDEX_DrvStrokeAndFillPath, Fn(StrokeAndFillPath)},
    {INDEX_DrvPaint, Fn(Paint)},
    {INDEX_DrvBitBlt, Fn(BitBlt)},
    {INDEX_DrvCopyBits, Fn(CopyBits)},
    {INDEX_DrvStretchBlt, Fn(StretchBlt)},
    {INDEX_DrvGetGlyphMode, Fn(GetGlyphMode)},
    {INDEX_DrvRealizeBrush, Fn(RealizeBrush)},
    {INDEX_DrvEscape, Fn(Escape)},
    {INDEX_DrvStartDoc, Fn(StartDoc)},
    {INDEX_DrvEndDoc, Fn(EndDoc)},
    {INDEX_DrvStartPage, Fn(StartPage)},
    {INDEX_DrvSendPage, Fn(SendPage)},
    {INDEX_DrvTextOut, Fn(TextOut)},
};
// Static because the engine keeps using the pointer after DrvEnableDriver returns. Sized after the
// table, so it still fits when nothing is omitted.
DRVFN active[sizeof table / sizeof table[0]];

}  // namespace

ORV_EXPORT RecorderState* RecorderControl() { return &state; }

ORV_EXPORT BOOL DrvEnableDriver(ULONG iEngineVersion, ULONG cj, DRVENABLEDATA* pded) {
  // Declines engines older than NT4 and a structure too short to fill.
  if (iEngineVersion < DDI_DRIVER_VERSION_NT4 || cj < sizeof(DRVENABLEDATA)) return FALSE;
  ULONG n = 0;
  for (const DRVFN& f : table) {
    // An omitted function is missing from the list, which tells the engine that the driver does
    // not implement it. Leaving out one of the 21 entries gives n = 20.
    bool omitted = false;
    for (ULONG o : state.omit) omitted = omitted || o == f.iFunc;
    if (!omitted) active[n++] = f;
  }
  pded->iDriverVersion = DDI_DRIVER_VERSION_NT5;
  pded->c = n;
  pded->pdrvfn = active;
  return TRUE;
}

ORV_EXPORT void DrvDisableDriver() {}

// The configuration module side: the same module answers DeviceCapabilities.
ORV_EXPORT DWORD DrvDeviceCapabilities(HANDLE hPrinter, PWSTR, WORD iDevCap, PVOID pvOutput, DEVMODEW* pdm) {
  Log(Format("DeviceCapabilities %u printer=%p dm=%s", iDevCap, hPrinter, pdm ? "yes" : "no"));
  if (iDevCap == 16) {  // paper names, 64 characters each
    // Without a buffer just the count is returned, so a caller can size one first: two names of 64
    // characters. Zeroing the buffer ends and pads both names.
    if (pvOutput) {
      auto* names = static_cast<WCHAR*>(pvOutput);
      std::memset(names, 0, 2 * 64 * sizeof(WCHAR));
      std::memcpy(names, u"A4", 2 * sizeof(WCHAR));
      std::memcpy(names + 64, u"Rolle \u00fc", 7 * sizeof(WCHAR));
    }
    return 2;
  }
  return iDevCap == 20553 ? 2 : 1;
}
