// Text: fonts found with fontconfig, glyph outlines read with FreeType, and
// the STROBJ/FONTOBJ that EngTextOut and the driver see. Glyphs reach the
// driver as paths (the outline of each glyph, contours closed, quadratic
// segments raised to cubic Béziers), whatever DrvGetGlyphMode answers: the
// engine renders no glyph bitmaps.
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H
#include <fontconfig/fontconfig.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <map>
#include <mutex>

#include "platform/include/host/base.h"
#include "platform/include/host/export_guard.h"
#include "platform/engine/gdi_internal.h"
#include "platform/engine/symbol_face.h"

namespace platform::engine {
namespace {

// Turns strings into placed glyph outlines and measures them. Realize picks a face through
// FindFace and keeps a FontInstance per size and transform; LoadGlyph fills its glyph cache by
// running FreeType's outline through OutlineSink. DrawText lays out the glyphs in a StrObject and
// passes it to DoTextOut, and a driver reads it back with STROBJ_bEnum and FONTOBJ_cGetGlyphs.
// fontMutex guards the library, both tables and the glyph caches. It is not recursive, so DrawText
// lets go of it before a driver is called.
std::mutex fontMutex;
// Started by the first FindFace. ReleaseFonts sets it back to null, so a later lookup starts it
// again.
FT_Library library = nullptr;

// Owns one open FreeType face. A null pointer inside records that opening failed, so the file is
// not tried again.
struct Face {
  FT_Face face = nullptr;
  ~Face() {
    if (face) FT_Done_Face(face);
  }
};
// Keyed by file path and face index. The table is never destroyed at exit; ReleaseFonts empties it
// while the library is still there.
std::map<std::pair<std::string, int>, std::unique_ptr<Face>>& Faces() {
  static auto* table = new std::map<std::pair<std::string, int>, std::unique_ptr<Face>>;
  return *table;
}

// Common Windows face names and the generic families fontconfig knows.
std::string FamilyFor(const LOGFONTW& lf) {
  std::string name = platform::base::ToUtf8(platform::base::FieldView(lf.lfFaceName, LF_FACESIZE));
  if (!name.empty()) return name;
  // The high four bits hold the family and the low two the pitch: 0x31 is fixed pitch and
  // FF_MODERN and gives "monospace", 0x12 is FF_ROMAN and gives "serif".
  const int family = lf.lfPitchAndFamily & 0xF0;
  if ((lf.lfPitchAndFamily & 3) == FIXED_PITCH || family == FF_MODERN) return "monospace";
  if (family == FF_ROMAN) return "serif";
  return "sans-serif";
}

// The engine's own fontconfig configuration, released when the process
// ends so that nothing of it is left behind.
struct FontConfig {
  FcConfig* config = FcInitLoadConfigAndFonts();
  ~FontConfig() {
    if (config) FcConfigDestroy(config);
  }
};

// Finds or opens the face for a LOGFONT, or returns null. The caller holds fontMutex. The result
// belongs to Faces() and stays valid until ReleaseFonts.
FT_Face FindFace(const LOGFONTW& lf) {
  if (!library && FT_Init_FreeType(&library) != 0) return nullptr;
  // Checked before fontconfig is touched, so the symbol face works even where no configuration can
  // be loaded.
  if (IsSymbolFaceName(FamilyFor(lf))) {
    // The window system's own symbol face, read in place from memory.
    auto& slot = Faces()[{"(symbol face)", 0}];
    if (!slot) {
      slot = std::make_unique<Face>();
      const std::vector<unsigned char>& bytes = SymbolFaceBytes();
      if (FT_New_Memory_Face(library, bytes.data(), static_cast<FT_Long>(bytes.size()), 0, &slot->face) != 0)
        slot->face = nullptr;
    }
    return slot->face;
  }
  // Loaded by the first lookup of an ordinary font and reused from then on.
  static FontConfig fc;
  FcConfig* config = fc.config;
  if (!config) return nullptr;
  FcPattern* pattern = FcPatternCreate();
  const std::string family = FamilyFor(lf);
  FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
  // Weight 0 means "don't care" and is taken as normal. Fontconfig has its own weight scale, hence
  // the conversion: 400 becomes 80.
  const int weight = lf.lfWeight ? static_cast<int>(lf.lfWeight) : FW_NORMAL;
  FcPatternAddInteger(pattern, FC_WEIGHT, FcWeightFromOpenType(weight));
  FcPatternAddInteger(pattern, FC_SLANT, lf.lfItalic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
  // Only outlines can become paths, so scalable fonts are asked for.
  FcPatternAddBool(pattern, FC_SCALABLE, FcTrue);
  // FcFontMatch expects both substitutions to have run on the pattern, this one for the configured
  // aliases and the next for defaults.
  FcConfigSubstitute(config, pattern, FcMatchPattern);
  FcDefaultSubstitute(pattern);
  FcResult result = FcResultNoMatch;
  // Gives the closest font rather than an exact one, so an unknown family name usually still
  // yields a face.
  FcPattern* match = FcFontMatch(config, pattern, &result);
  FcPatternDestroy(pattern);
  if (!match) return nullptr;
  FcChar8* file = nullptr;
  int index = 0;
  std::string path;
  // Copied at once, because the string belongs to the match, which is destroyed below.
  if (FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch) path = reinterpret_cast<const char*>(file);
  FcPatternGetInteger(match, FC_INDEX, 0, &index);
  FcPatternDestroy(match);
  if (path.empty()) return nullptr;
  // The key is the file, not the requested name, so several names that lead to one file share a
  // face.
  auto& slot = Faces()[{path, index}];
  if (!slot) {
    slot = std::make_unique<Face>();
    if (FT_New_Face(library, path.c_str(), index, &slot->face) != 0) {
      slot->face = nullptr;
      platform::base::DebugLog("engine: cannot open font " + path);
    }
  }
  return slot->face;
}

// One realized font: a face at a device size, with its transform.
struct FontInstance : FONTOBJ {
  // Borrowed from Faces(), which must outlive this instance.
  FT_Face face = nullptr;
  double scale = 1;        // font units to device pixels
  double xScale = 1;       // lfWidth stretch
  double angle = 0;        // escapement, radians counter-clockwise
  Matrix deviceLinear;     // linear part of the world-to-device transform
  bool transformed = false;
  // Outlines are held by pointer, so their addresses stay fixed while the map grows. Glyph
  // positions and drivers keep pointers to the paths.
  std::map<HGLYPH, std::unique_ptr<GlyphOutline>> glyphs;
  // Ascent and descent are both distances from the baseline, positive for a face whose descender
  // is negative.
  double ascent = 0, descent = 0, emHeight = 0;
};

std::map<std::string, std::unique_ptr<FontInstance>>& Instances() {
  static auto* table = new std::map<std::string, std::unique_ptr<FontInstance>>;
  return *table;
}
// Not reset by ReleaseFonts, so a font built again gets a new number and is not taken for the old
// one.
std::atomic<ULONG> fontUniq{1};

// Carries state between FreeType's outline callbacks. The last point is kept in font units,
// because ConicTo works out its control points before they are mapped.
struct OutlineSink {
  PathObject* path;
  const FontInstance* font;
  double lastX = 0, lastY = 0;
  bool open = false;
  // The result is 28.4 fixed point. With scale 0.01 and no rotation, (500, 700) becomes 5 and -7
  // pixels, so (80, -112).
  POINTFIX Map(double fx, double fy) const {
    // Font units, y up, to device pixels, y down; then the glyph's rotation
    // and the DC's transform.
    double x = fx * font->scale * font->xScale, y = -fy * font->scale;
    if (font->angle != 0) {
      const double c = std::cos(font->angle), s = std::sin(font->angle);
      // With y pointing down these signs turn counter-clockwise: at 90 degrees the point (5, 0)
      // moves to (0, -5), straight up.
      const double rx = x * c + y * s, ry = -x * s + y * c;
      x = rx;
      y = ry;
    }
    if (font->transformed) {
      const Matrix& m = font->deviceLinear;
      const double tx = x * m.m11 + y * m.m21, ty = x * m.m12 + y * m.m22;
      x = tx;
      y = ty;
    }
    return POINTFIX{static_cast<FIX>(std::lround(x * 16)), static_cast<FIX>(std::lround(y * 16))};
  }
};

int MoveTo(const FT_Vector* to, void* user) {
  auto* s = static_cast<OutlineSink*>(user);
  // FreeType reports no end of a contour, so the start of the next one closes it. LoadGlyph closes
  // the last.
  if (s->open) s->path->CloseFigure();
  s->path->MoveTo(s->Map(to->x, to->y));
  s->lastX = to->x;
  s->lastY = to->y;
  s->open = true;
  return 0;
}
int LineTo(const FT_Vector* to, void* user) {
  auto* s = static_cast<OutlineSink*>(user);
  const POINTFIX p = s->Map(to->x, to->y);
  s->path->LineTo(&p, 1);
  s->lastX = to->x;
  s->lastY = to->y;
  return 0;
}
// Raises a quadratic curve to a cubic with the same shape: each new control point lies two thirds
// of the way from an end point to the old one. For x values 0, 30 and 60 the result is 20, 40, 60.
int ConicTo(const FT_Vector* c, const FT_Vector* to, void* user) {
  auto* s = static_cast<OutlineSink*>(user);
  const double x0 = s->lastX, y0 = s->lastY;
  const POINTFIX pts[3] = {s->Map(x0 + 2.0 / 3 * (c->x - x0), y0 + 2.0 / 3 * (c->y - y0)),
                           s->Map(to->x + 2.0 / 3 * (c->x - to->x), to->y + 2.0 / 3 * (c->y - to->y)),
                           s->Map(to->x, to->y)};
  s->path->BezierTo(pts, 3);
  s->lastX = to->x;
  s->lastY = to->y;
  return 0;
}
int CubicTo(const FT_Vector* c1, const FT_Vector* c2, const FT_Vector* to, void* user) {
  auto* s = static_cast<OutlineSink*>(user);
  const POINTFIX pts[3] = {s->Map(c1->x, c1->y), s->Map(c2->x, c2->y), s->Map(to->x, to->y)};
  s->path->BezierTo(pts, 3);
  s->lastX = to->x;
  s->lastY = to->y;
  return 0;
}

// Returns the cached outline or builds it, and never returns null. A glyph that fails to load
// leaves its new entry in the cache and is not tried again. The caller holds fontMutex.
const GlyphOutline* LoadGlyph(FontInstance* f, HGLYPH hg) {
  auto& slot = f->glyphs[hg];
  if (slot) return slot.get();
  slot = std::make_unique<GlyphOutline>();
  // Unscaled loading gives font units, which the instance's own scale then turns into pixels; one
  // open face can thus serve many sizes.
  if (FT_Load_Glyph(f->face, hg, FT_LOAD_NO_SCALE | FT_LOAD_NO_BITMAP | FT_LOAD_NO_HINTING) != 0) return slot.get();
  FT_GlyphSlot g = f->face->glyph;
  const double adv = g->advance.x * f->scale * f->xScale;
  slot->advanceX = adv * std::cos(f->angle);
  // Negative because the angle runs counter-clockwise while device y grows downwards.
  slot->advanceY = -adv * std::sin(f->angle);
  if (g->format == FT_GLYPH_FORMAT_OUTLINE) {
    FT_Outline_Funcs funcs{};
    funcs.move_to = MoveTo;
    funcs.line_to = LineTo;
    funcs.conic_to = ConicTo;
    funcs.cubic_to = CubicTo;
    OutlineSink sink{&slot->path, f};
    FT_Outline_Decompose(&g->outline, &funcs, &sink);
    if (sink.open) slot->path.CloseFigure();
    slot->path.Finish();
  }
  return slot.get();
}

// The font of the DC realized at device size. Heights follow LOGFONT: a
// negative height is the em height, a positive one the cell height (ascent
// plus descent), both in logical units.
FontInstance* Realize(Dc& dc) {
  // The selected font comes first, then the device's default font, then a plain 16 unit em height.
  auto* fo = LookupAs<FontObj>(dc.st.font, OBJ_FONT);
  LOGFONTW lf{};
  if (fo) {
    lf = fo->lf;
  } else if (dc.device) {
    lf = dc.device->devInfo.lfDefaultFont;
  } else {
    lf.lfHeight = -16;
  }
  const Matrix m = DeviceMatrix(dc);
  const double yScale = std::sqrt(m.m12 * m.m12 + m.m22 * m.m22);
  // Rotation or shear counts only in advanced mode. Otherwise the glyph points do not go through
  // the matrix.
  const bool transformed = dc.st.graphicsMode == GM_ADVANCED && !(m.m12 == 0 && m.m21 == 0);
  FT_Face face = FindFace(lf);
  if (!face) return nullptr;
  // A face without an em size would lead to a division by zero below.
  const double units = face->units_per_EM ? face->units_per_EM : 2048;
  const double cell = static_cast<double>(face->ascender - face->descender);
  double height = lf.lfHeight ? std::fabs(static_cast<double>(lf.lfHeight)) : 16;
  // With 1000 units per em, ascender 900 and descender -300, the cell is 1200 units. A height of
  // 24 then gives an em of 20, while -24 gives 24.
  double em = lf.lfHeight > 0 && cell > 0 ? height * units / cell : height;
  // A transformed font keeps its logical size here, because OutlineSink::Map applies the matrix to
  // every point; scaling now as well would do it twice.
  if (!transformed) em *= yScale;
  // Equal keys share one instance and its glyph cache. The matrix takes part only if the glyph
  // points go through it.
  const std::string key = std::to_string(reinterpret_cast<uintptr_t>(face)) + "/" + std::to_string(em) + "/" +
                          std::to_string(lf.lfWidth) + "/" + std::to_string(lf.lfEscapement) + "/" +
                          (transformed ? std::to_string(m.m11) + "," + std::to_string(m.m12) + "," +
                                             std::to_string(m.m21) + "," + std::to_string(m.m22)
                                       : std::string("-"));
  auto& slot = Instances()[key];
  if (!slot) {
    slot = std::make_unique<FontInstance>();
    *static_cast<FONTOBJ*>(slot.get()) = FONTOBJ{};
    slot->iUniq = fontUniq++;
    slot->flFontType = FO_TYPE_TRUETYPE;
    slot->sizLogResPpi = SIZE{static_cast<LONG>(DeviceMatrix(dc).m11 * 0 + (dc.device ? dc.device->gdiInfo.ulLogPixelsX : 96)),
                              static_cast<LONG>(dc.device ? dc.device->gdiInfo.ulLogPixelsY : 96)};
    slot->face = face;
    slot->scale = em / units;
    slot->emHeight = em;
    slot->ascent = face->ascender * slot->scale;
    // Changes the sign of the descender. In the example above the scale is 0.02, so ascent 18 and
    // descent 6 add up to the cell height of 24.
    slot->descent = -face->descender * slot->scale;
    if (lf.lfWidth > 0 && face->max_advance_width > 0) {
      // lfWidth asks for an average character width; scale the em square
      // horizontally by the ratio to the face's own average at this size.
      const double average = face->max_advance_width * slot->scale / 2;
      // Half the widest advance stands in for the average. If that is 10 pixels, lfWidth 15 at a
      // horizontal scale of 1 stretches by 1.5.
      slot->xScale = average > 0 ? lf.lfWidth * std::fabs(m.m11) / average : 1;
    }
    // Escapement is in tenths of a degree, so 900 is a quarter turn.
    slot->angle = lf.lfEscapement / 10.0 * M_PI / 180.0;
    if (transformed) {
      slot->transformed = true;
      slot->deviceLinear = m;
      // The glyph positions already include the translation; keeping it would move each outline a
      // second time.
      slot->deviceLinear.dx = slot->deviceLinear.dy = 0;
    }
    slot->cxMax = static_cast<ULONG>(face->max_advance_width * slot->scale);
  }
  return slot.get();
}

// The string as a driver sees it. It lives on DrawText's stack, so it and its pointers are valid
// only during that call.
struct StrObject : STROBJ {
  std::vector<GLYPHPOS> positions;
  std::vector<GLYPHDEF> defs;
  std::u16string text;
  bool enumerated = false;
};

}  // namespace

// Takes fontMutex itself, so it must not be called by code that already holds it.
const GlyphOutline* GlyphOf(FONTOBJ* pfo, HGLYPH hg) {
  if (!pfo) return nullptr;
  std::lock_guard lock(fontMutex);
  return LoadGlyph(static_cast<FontInstance*>(pfo), hg);
}

BOOL DrawText(Dc& dc, double x, double y, UINT options, const RECT* rect, const WCHAR* text, UINT count,
              const INT* dx) {
  SURFOBJ* so = dc.Surface();
  if (!so) return FALSE;
  FontInstance* font;
  StrObject str;
  *static_cast<STROBJ*>(&str) = STROBJ{};
  const Matrix m = DeviceMatrix(dc);
  double ox, oy;
  // In this mode the text starts at the DC's current position and the x and y passed in are
  // ignored.
  if (dc.st.textAlign & TA_UPDATECP) {
    x = dc.st.curX;
    y = dc.st.curY;
  }
  m.Apply(x, y, ox, oy);
  double totalX = 0, totalY = 0;
  {
    // Held for the layout only. The driver called further down may ask for glyph paths, which
    // locks the same mutex again.
    std::lock_guard lock(fontMutex);
    font = Realize(dc);
    if (!font) return FALSE;
    // Pen positions along the baseline, in device pixels from the origin.
    std::vector<std::pair<double, double>> pen;
    for (UINT i = 0; i < count; ++i) {
      // Each UTF-16 unit gives one glyph, so glyph i belongs to text[i]. A character the face
      // lacks maps to glyph 0.
      const HGLYPH hg = (options & ETO_GLYPH_INDEX) ? text[i] : FT_Get_Char_Index(font->face, text[i]);
      const GlyphOutline* g = LoadGlyph(font, hg);
      pen.push_back({totalX, totalY});
      GLYPHPOS gp{};
      gp.hg = hg;
      str.positions.push_back(gp);
      // Caller's spacing replaces the advances. It is in logical units, so its device length is
      // found first and then laid along the baseline: 10 at a scale of 2 moves the pen 20 pixels.
      if (dx) {
        double ax, ay;
        Matrix lin = m;
        lin.dx = lin.dy = 0;
        lin.Apply(dx[i], 0, ax, ay);
        const double len = std::hypot(ax, ay);
        totalX += len * std::cos(font->angle);
        totalY -= len * std::sin(font->angle);
      } else {
        totalX += g->advanceX;
        totalY += g->advanceY;
      }
    }
    // Alignment: the reference point is the left, right or centre of the
    // string, at its top, baseline or bottom.
    double shiftX = 0, shiftY = 0;
    // TA_CENTER (6) contains the bit of TA_RIGHT (2), so the masked value is compared as a whole
    // and not bit by bit.
    const UINT h = dc.st.textAlign & (TA_CENTER | TA_RIGHT);
    if (h == TA_CENTER) {
      shiftX = -totalX / 2;
      shiftY = -totalY / 2;
    } else if (h == TA_RIGHT) {
      shiftX = -totalX;
      shiftY = -totalY;
    }
    const UINT v = dc.st.textAlign & TA_BASELINE;
    double down = 0;
    // Moves from the reference point to the baseline: for top alignment at y = 100 with ascent 18,
    // the baseline is at 118.
    if (v == TA_TOP) down = font->ascent;
    if (v == TA_BOTTOM) down = -font->descent;
    shiftX += down * std::sin(font->angle);
    shiftY += down * std::cos(font->angle);
    // Sized before the loop, because the positions store pointers into it and a later resize would
    // break them.
    str.defs.resize(count);
    for (UINT i = 0; i < count; ++i) {
      // Rounds the full pen position, so errors do not add up: advances of 7.4 put the pens at 0,
      // 7 and 15, not at 0, 7 and 14.
      str.positions[i].ptl = POINTL{static_cast<LONG>(std::lround(ox + shiftX + pen[i].first)),
                                    static_cast<LONG>(std::lround(oy + shiftY + pen[i].second))};
      // The first loop has loaded this glyph, so the lookup finds an existing entry.
      str.defs[i].ppo = &font->glyphs[str.positions[i].hg]->path;
      str.positions[i].pgdf = &str.defs[i];
    }
    // From here on the origin is the start of the baseline, which the background and the lines are
    // measured from.
    ox += shiftX;
    oy += shiftY;
  }
  str.cGlyphs = count;
  str.pgp = str.positions.data();
  str.text.assign(text, count);
  str.pwszOrg = str.text.data();
  // Background, underline and strike-out are plain rectangles, which fit only text that is neither
  // rotated nor transformed.
  const bool upright = font->angle == 0 && !font->transformed;
  const LONG left = static_cast<LONG>(std::floor(std::min(ox, ox + totalX)));
  const LONG right = static_cast<LONG>(std::ceil(std::max(ox, ox + totalX)));
  const LONG top = static_cast<LONG>(std::floor(oy - font->ascent));
  const LONG bottom = static_cast<LONG>(std::ceil(oy + font->descent));
  str.rclBkGround = RECTL{left, top, right, bottom};
  str.flAccel = 0;
  if (dc.device) {
    if (auto f = reinterpret_cast<PFN_DrvGetGlyphMode>(dc.device->Get(INDEX_DrvGetGlyphMode)))
      f(dc.device->dhpdev, font);
  }
  // Clip: the DC's region, and the rectangle for ETO_CLIPPED.
  Region clipRegion = Region::FromRect(RECTL{0, 0, so->sizlBitmap.cx, so->sizlBitmap.cy});
  if (dc.st.clip) clipRegion = clipRegion.Intersect(*dc.st.clip);
  RECTL devRect{};
  if (rect) {
    double x0, y0, x1, y1;
    m.Apply(rect->left, rect->top, x0, y0);
    m.Apply(rect->right, rect->bottom, x1, y1);
    // A mapping that flips an axis swaps the corners, so they are sorted again after the
    // transform.
    devRect = RECTL{static_cast<LONG>(std::lround(std::min(x0, x1))), static_cast<LONG>(std::lround(std::min(y0, y1))),
                    static_cast<LONG>(std::lround(std::max(x0, x1))), static_cast<LONG>(std::lround(std::max(y0, y1)))};
    if (options & ETO_CLIPPED) clipRegion = clipRegion.Intersect(devRect);
  }
  RECTL bounds = str.rclBkGround;
  if (rect && (options & ETO_OPAQUE)) {
    // The drawing area must also take in the opaque rectangle, which can be larger than the text.
    bounds = RECTL{std::min(bounds.left, devRect.left), std::min(bounds.top, devRect.top),
                   std::max(bounds.right, devRect.right), std::max(bounds.bottom, devRect.bottom)};
  }
  ClipObject clip;
  clip.Set(clipRegion, RECTL{bounds.left - 2, bounds.top - 2, bounds.right + 2, bounds.bottom + 2});
  BrushObject fore, opaque;
  fore.SetSolid(so, ResolveColor(dc, dc.st.textColor));
  opaque.SetSolid(so, ResolveColor(dc, dc.st.bkColor));
  RECTL opaqueRect{};
  RECTL* prclOpaque = nullptr;
  // The caller's rectangle wins over the text's own background. If neither applies, the pointer
  // stays null and no opaque brush is passed on.
  if (rect && (options & ETO_OPAQUE)) {
    opaqueRect = devRect;
    prclOpaque = &opaqueRect;
  } else if (dc.st.bkMode == OPAQUE && upright && count) {
    opaqueRect = str.rclBkGround;
    prclOpaque = &opaqueRect;
  }
  // Underline and strike-out as extra rectangles, ended by an empty one.
  auto* fo = LookupAs<FontObj>(dc.st.font, OBJ_FONT);
  // Room for two lines and the empty rectangle that ends the list.
  RECTL extra[3] = {};
  int nExtra = 0;
  // At least one pixel: an em of 20 gives 1, an em of 42 gives 3.
  const LONG thickness = std::max<LONG>(1, static_cast<LONG>(std::lround(font->emHeight / 14)));
  if (fo && upright && count) {
    if (fo->lf.lfUnderline) {
      const LONG y0 = static_cast<LONG>(std::lround(oy + font->emHeight / 10));
      extra[nExtra++] = RECTL{left, y0, right, y0 + thickness};
    }
    if (fo->lf.lfStrikeOut) {
      const LONG y0 = static_cast<LONG>(std::lround(oy - font->emHeight * 0.3));
      extra[nExtra++] = RECTL{left, y0, right, y0 + thickness};
    }
  }
  POINTL org{0, 0};
  // The low byte is the foreground mix and the high byte the background mix, which leaves the
  // target as it is.
  const MIX mix = static_cast<MIX>(dc.st.rop2) | (R2_NOP << 8);
  const BOOL ok = DoTextOut(so, &str, font, &clip, nExtra ? extra : nullptr, prclOpaque, &fore,
                            prclOpaque ? &opaque : nullptr, &org, mix);
  if (dc.st.textAlign & TA_UPDATECP) {
    auto inv = m.Inverse();
    if (inv) {
      double nx, ny;
      // Back to logical units, where the current position is kept. If the matrix has no inverse,
      // the position stays unchanged.
      inv->Apply(ox + totalX, oy + totalY, nx, ny);
      dc.st.curX = nx;
      dc.st.curY = ny;
    }
  }
  return ok;
}

BOOL TextExtent(Dc& dc, const WCHAR* text, int count, SIZE* size) {
  std::lock_guard lock(fontMutex);
  FontInstance* font = Realize(dc);
  if (!font) return FALSE;
  double w = 0;
  // hypot gives the advance along the baseline whatever the rotation. The second LoadGlyph just
  // reads the cache.
  for (int i = 0; i < count; ++i) w += std::hypot(LoadGlyph(font, FT_Get_Char_Index(font->face, text[i]))->advanceX,
                                                  LoadGlyph(font, FT_Get_Char_Index(font->face, text[i]))->advanceY);
  const Matrix m = DeviceMatrix(dc);
  // Lengths of the transformed unit vectors, used to go back to logical units: 200 pixels at a
  // scale of 2 are 100 units.
  const double sx = std::hypot(m.m11, m.m12), sy = std::hypot(m.m21, m.m22);
  size->cx = static_cast<LONG>(std::lround(w / (sx ? sx : 1)));
  size->cy = static_cast<LONG>(std::lround((font->ascent + font->descent) / (sy ? sy : 1)));
  return TRUE;
}

BOOL TextMetrics(Dc& dc, TEXTMETRICW* tm) {
  std::lock_guard lock(fontMutex);
  FontInstance* font = Realize(dc);
  if (!font) return FALSE;
  const Matrix m = DeviceMatrix(dc);
  const double sy = std::hypot(m.m21, m.m22) ? std::hypot(m.m21, m.m22) : 1;
  std::memset(tm, 0, sizeof *tm);
  tm->tmAscent = static_cast<LONG>(std::lround(font->ascent / sy));
  tm->tmDescent = static_cast<LONG>(std::lround(font->descent / sy));
  // Added after rounding, so that height is exactly ascent plus descent.
  tm->tmHeight = tm->tmAscent + tm->tmDescent;
  // What the cell has beyond the em: 24 - 20 = 4 in the example in Realize.
  tm->tmInternalLeading = std::max<LONG>(0, tm->tmHeight - static_cast<LONG>(std::lround(font->emHeight / sy)));
  tm->tmAveCharWidth = static_cast<LONG>(std::lround(font->cxMax / 2 / sy));
  tm->tmMaxCharWidth = static_cast<LONG>(std::lround(font->cxMax / sy));
  auto* fo = LookupAs<FontObj>(dc.st.font, OBJ_FONT);
  // Weight, slant and pitch repeat what was asked for, not what the matched face has.
  tm->tmWeight = fo && fo->lf.lfWeight ? fo->lf.lfWeight : FW_NORMAL;
  tm->tmItalic = fo ? fo->lf.lfItalic : 0;
  tm->tmFirstChar = 0x20;
  tm->tmLastChar = 0xFFFC;
  tm->tmDefaultChar = 0x20;
  tm->tmBreakChar = 0x20;
  tm->tmPitchAndFamily = fo ? fo->lf.lfPitchAndFamily : 0;
  return TRUE;
}

// The order matters: instances borrow faces, and faces must be closed before the library, which
// would otherwise free them itself. FONTOBJ and path pointers given out earlier are invalid
// afterwards.
void ReleaseFonts() {
  std::lock_guard lock(fontMutex);
  Instances().clear();
  Faces().clear();
  if (library) FT_Done_FreeType(library);
  library = nullptr;
}

}  // namespace platform::engine

using namespace platform::engine;

void STROBJ_vEnumStart(STROBJ* pstro) {
  ExportGuardVoid([&] {
    if (pstro) static_cast<StrObject*>(pstro)->enumerated = false;
  });
}

// Hands out the whole string in one batch and returns FALSE, since nothing follows; callers must
// read the batch before they test the result. Another call without STROBJ_vEnumStart gives a count
// of 0.
BOOL STROBJ_bEnum(STROBJ* pstro, ULONG* pc, PGLYPHPOS* ppgpos) {
  return ExportGuard(0, [&]() -> BOOL {
    if (!pstro || !pc || !ppgpos) return FALSE;
    auto* s = static_cast<StrObject*>(pstro);
    if (s->enumerated) {
      *pc = 0;
      *ppgpos = nullptr;
      return FALSE;
    }
    s->enumerated = true;
    *pc = s->cGlyphs;
    *ppgpos = s->pgp;
    return FALSE;
  });
}

// Serves one glyph per call, phg[0], and only as a path. The path stays in the font's cache, so
// the caller must not free it.
ULONG FONTOBJ_cGetGlyphs(FONTOBJ* pfo, ULONG iMode, ULONG cGlyph, HGLYPH* phg, PVOID* ppvGlyph) {
  return ExportGuard<ULONG>(0, [&]() -> ULONG {
    if (!pfo || !phg || !ppvGlyph || cGlyph == 0 || iMode != FO_PATHOBJ) return 0;
    const GlyphOutline* g = GlyphOf(pfo, phg[0]);
    if (!g) return 0;
    *ppvGlyph = const_cast<PathObject*>(&g->path);
    return 1;
  });
}
