// A MuPDF device of our own that draws what MuPDF interprets with GDI calls,
// as an application would: paths become GDI paths filled or stroked with
// the fill rule and a geometric pen, clips become clip paths, text becomes
// glyph outlines, images become StretchDIBits in their device rectangle.
// What GDI cannot express (shadings, soft masks, transparency, blend modes,
// tiling patterns, stencil masks, turned images) is rendered by MuPDF's
// draw device into an image of just that area and sent in bands.
//
// MuPDF reports errors with setjmp/longjmp: no object with a destructor
// lives inside an fz_try, and a C++ failure inside a callback is turned
// into fz_throw only by the thin callback wrappers, which own nothing.
#include "tools/documents/gdi_device.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>
#include <vector>

#include "platform/include/host/engine.h"
#include "tools/documents/image_bands.h"

namespace orv::documents {

namespace {

using platform::engine::UniqueGdiObject;

// What a push on the device left to undo at its pop.
enum class Push : char {
  SavedDc,    // SaveDC before a clip: RestoreDC
  Rendered,   // the area was rendered as an image; drawing inside it is skipped
  Nothing,    // pushed while skipping
};

struct State {
  HDC dc = nullptr;
  fz_display_list* list = nullptr;
  fz_matrix ctm{};
  fz_irect printable{};  // device pixels
  bool monochrome = false;
  size_t bandBytes = kBandBytes;
  std::vector<Push> stack;
  int skip = 0;
  std::string error;
};

struct GdiDevice {
  fz_device super;
  State* state;
};

State& StateOf(fz_device* dev) { return *reinterpret_cast<GdiDevice*>(dev)->state; }

LONG Sub(float v) { return static_cast<LONG>(std::lround(static_cast<double>(v) * kSubpixel)); }

// ---- paths ----------------------------------------------------------------

struct PathWalk {
  HDC dc;
  fz_matrix m;
  std::vector<POINT> lines;  // LineTo points not yet sent, as one PolylineTo
  bool any = false;
  void Flush() {
    if (!lines.empty()) PolylineTo(dc, lines.data(), static_cast<DWORD>(lines.size()));
    lines.clear();
  }
  POINT At(float x, float y) const {
    fz_point p = fz_transform_point_xy(x, y, m);
    return POINT{Sub(p.x), Sub(p.y)};
  }
};

void WalkMove(fz_context*, void* arg, float x, float y) {
  auto* w = static_cast<PathWalk*>(arg);
  w->Flush();
  POINT p = w->At(x, y);
  MoveToEx(w->dc, p.x, p.y, nullptr);
}
void WalkLine(fz_context*, void* arg, float x, float y) {
  auto* w = static_cast<PathWalk*>(arg);
  w->lines.push_back(w->At(x, y));
  w->any = true;
}
void WalkCurve(fz_context*, void* arg, float x1, float y1, float x2, float y2, float x3, float y3) {
  auto* w = static_cast<PathWalk*>(arg);
  w->Flush();
  POINT pts[3] = {w->At(x1, y1), w->At(x2, y2), w->At(x3, y3)};
  PolyBezierTo(w->dc, pts, 3);
  w->any = true;
}
void WalkClose(fz_context*, void* arg) {
  auto* w = static_cast<PathWalk*>(arg);
  w->Flush();
  CloseFigure(w->dc);
}

const fz_path_walker kWalker = {WalkMove, WalkLine, WalkCurve, WalkClose, nullptr, nullptr, nullptr, nullptr};

// Adds the path, mapped by m, to the DC's open path; false when it has no
// segment.
bool AddPath(fz_context* ctx, HDC dc, const fz_path* path, fz_matrix m) {
  PathWalk walk{dc, m, {}, false};
  fz_walk_path(ctx, path, &kWalker, &walk);
  walk.Flush();
  return walk.any;
}

// ---- colour -----------------------------------------------------------------

BYTE Channel(float v) { return static_cast<BYTE>(std::lround(std::clamp(v, 0.0f, 1.0f) * 255)); }

// The colour as the DC takes it: RGB, or grey on a monochrome model.
bool ColorOf(fz_context* ctx, const State& s, fz_colorspace* cs, const float* color, fz_color_params params,
             COLORREF* out) {
  float v[3] = {0, 0, 0};
  fz_colorspace* target = s.monochrome ? fz_device_gray(ctx) : fz_device_rgb(ctx);
  int ok = 1;
  fz_try(ctx) fz_convert_color(ctx, cs, color, target, v, nullptr, params);
  fz_catch(ctx) ok = 0;
  if (!ok) return false;
  *out = s.monochrome ? RGB(Channel(v[0]), Channel(v[0]), Channel(v[0])) : RGB(Channel(v[0]), Channel(v[1]), Channel(v[2]));
  return true;
}

// ---- pixels -----------------------------------------------------------------

// The rows of a grey (n 1) or RGB (n 3) pixmap; oneBit packs grey to one
// bit a pixel (the image had one bit per sample).
class PixmapRows final : public RowSource {
 public:
  PixmapRows(fz_context* ctx, fz_pixmap* pix, bool oneBit)
      : samples(fz_pixmap_samples(ctx, pix)), stride(fz_pixmap_stride(ctx, pix)), width(fz_pixmap_width(ctx, pix)),
        height(fz_pixmap_height(ctx, pix)),
        kind(oneBit ? PixelKind::OneBit : fz_pixmap_components(ctx, pix) == 1 ? PixelKind::Grey : PixelKind::Rgb) {}
  int Width() const override { return width; }
  int Height() const override { return height; }
  PixelKind Kind() const override { return kind; }
  bool Read(int rows, unsigned char* out, size_t outStride, std::string&) override {
    for (int r = 0; r < rows; ++r, ++next) {
      const unsigned char* src = samples + next * stride;
      unsigned char* dst = out + r * outStride;
      if (kind == PixelKind::OneBit) {
        for (int x = 0; x < width; ++x)
          if (src[x] >= 128) dst[x >> 3] |= static_cast<unsigned char>(0x80 >> (x & 7));
      } else if (kind == PixelKind::Grey) {
        std::memcpy(dst, src, width);
      } else {
        for (int x = 0; x < width; ++x) {
          dst[3 * x] = src[3 * x + 2];
          dst[3 * x + 1] = src[3 * x + 1];
          dst[3 * x + 2] = src[3 * x];
        }
      }
    }
    return true;
  }

 private:
  const unsigned char* samples;
  ptrdiff_t stride;
  int width, height;
  PixelKind kind;
  int next = 0;
};

// Runs f with the DC's world transform set to the identity (device pixels).
template <class F>
bool InPixels(HDC dc, F f) {
  XFORM sub{};
  GetWorldTransform(dc, &sub);
  ModifyWorldTransform(dc, nullptr, MWT_IDENTITY);
  const bool ok = f();
  SetWorldTransform(dc, &sub);
  return ok;
}

fz_pixmap* RenderBand(fz_context* ctx, const State& s, fz_irect band, std::string& error) {
  fz_pixmap* volatile pix = nullptr;
  fz_device* volatile draw = nullptr;
  fz_colorspace* cs = s.monochrome ? fz_device_gray(ctx) : fz_device_rgb(ctx);
  fz_var(pix);
  fz_var(draw);
  fz_try(ctx) {
    pix = fz_new_pixmap_with_bbox(ctx, cs, band, nullptr, 0);
    fz_clear_pixmap_with_value(ctx, pix, 255);
    draw = fz_new_draw_device(ctx, fz_identity, pix);
    fz_run_display_list(ctx, s.list, draw, s.ctm, fz_rect_from_irect(band), nullptr);
    fz_close_device(ctx, draw);
  }
  fz_always(ctx) fz_drop_device(ctx, draw);
  fz_catch(ctx) {
    fz_drop_pixmap(ctx, pix);
    pix = nullptr;
    error = fz_caught_message(ctx);
  }
  return pix;
}

// Renders the page within area (device pixels, inside the current clip and
// the printable area) and sends it as images, band by band.
bool RenderArea(fz_context* ctx, fz_device* dev, fz_rect area) {
  State& s = StateOf(dev);
  fz_irect box = fz_intersect_irect(fz_round_rect(fz_intersect_rect(area, fz_device_current_scissor(ctx, dev))),
                                    s.printable);
  if (fz_is_empty_irect(box)) return true;
  const int width = box.x1 - box.x0;
  const int bandRows = static_cast<int>(std::max<size_t>(1, s.bandBytes / (static_cast<size_t>(width) * 3)));
  for (int y = box.y0; y < box.y1; y += bandRows) {
    fz_irect band{box.x0, y, box.x1, std::min(box.y1, y + bandRows)};
    fz_pixmap* pix = RenderBand(ctx, s, band, s.error);
    if (!pix) return false;
    const RECT dest{band.x0, band.y0, band.x1, band.y1};
    PixmapRows rows(ctx, pix, false);
    const bool ok = InPixels(s.dc, [&] { return SendBands(s.dc, rows, dest, s.bandBytes, s.error); });
    fz_drop_pixmap(ctx, pix);
    if (!ok) return false;
  }
  return true;
}

// Renders area and skips the drawing calls up to the matching pop.
bool RenderAndSkip(fz_context* ctx, fz_device* dev, fz_rect area) {
  State& s = StateOf(dev);
  const bool ok = RenderArea(ctx, dev, area);
  s.stack.push_back(Push::Rendered);
  ++s.skip;
  return ok;
}

// ---- drawing ------------------------------------------------------------------

DWORD Cap(fz_linecap cap) {
  switch (cap) {
    case FZ_LINECAP_BUTT: return PS_ENDCAP_FLAT;
    case FZ_LINECAP_SQUARE: return PS_ENDCAP_SQUARE;
    default: return PS_ENDCAP_ROUND;  // round, and triangle as its nearest
  }
}

DWORD Join(fz_linejoin join) {
  switch (join) {
    case FZ_LINEJOIN_ROUND: return PS_JOIN_ROUND;
    case FZ_LINEJOIN_BEVEL: return PS_JOIN_BEVEL;
    default: return PS_JOIN_MITER;
  }
}

// A geometric pen for the stroke state under ctm, in logical units.
HPEN StrokePen(const fz_stroke_state* stroke, fz_matrix ctm, COLORREF color) {
  const double expansion = fz_matrix_expansion(ctm);
  // A zero width is the thinnest line the device draws: one pixel.
  const double width = std::max<double>(stroke->linewidth * expansion, 1.0) * kSubpixel;
  DWORD style = PS_GEOMETRIC | Cap(stroke->start_cap) | Join(stroke->linejoin);
  std::vector<DWORD> dashes;
  if (stroke->dash_len > 0) {
    bool visible = false;
    for (int i = 0; i < stroke->dash_len; ++i) {
      dashes.push_back(static_cast<DWORD>(std::max<long>(0, std::lround(stroke->dash_list[i] * expansion * kSubpixel))));
      visible = visible || dashes.back() > 0;
    }
    // An odd list repeats to make dash and gap pairs; GDI takes at most 16.
    if (dashes.size() % 2) dashes.insert(dashes.end(), dashes.begin(), dashes.end());
    if (dashes.size() > 16) dashes.resize(16);
    if (!visible) dashes.clear();
  }
  LOGBRUSH brush{BS_SOLID, color, 0};
  if (!dashes.empty())
    return ExtCreatePen(style | PS_USERSTYLE, static_cast<DWORD>(std::lround(width)), &brush,
                        static_cast<DWORD>(dashes.size()), dashes.data());
  return ExtCreatePen(style | PS_SOLID, static_cast<DWORD>(std::lround(width)), &brush, 0, nullptr);
}

// Fills or strokes the DC's closed path.
bool FillOpenPath(HDC dc, bool evenOdd, COLORREF color) {
  EndPath(dc);
  UniqueGdiObject<HBRUSH> brush(CreateSolidBrush(color));
  if (!brush) return false;
  SetPolyFillMode(dc, evenOdd ? ALTERNATE : WINDING);
  HGDIOBJ oldBrush = SelectObject(dc, brush.get());
  HGDIOBJ oldPen = SelectObject(dc, GetStockObject(NULL_PEN));
  const bool ok = FillPath(dc) != 0;
  SelectObject(dc, oldPen);
  SelectObject(dc, oldBrush);
  return ok;
}

bool StrokeOpenPath(HDC dc, const fz_stroke_state* stroke, fz_matrix ctm, COLORREF color) {
  EndPath(dc);
  UniqueGdiObject<HPEN> pen(StrokePen(stroke, ctm, color));
  if (!pen) return false;
  SetMiterLimit(dc, std::max(1.0f, stroke->miterlimit), nullptr);
  HGDIOBJ oldPen = SelectObject(dc, pen.get());
  const bool ok = StrokePath(dc) != 0;
  SelectObject(dc, oldPen);
  return ok;
}

bool SelectOpenPathAsClip(HDC dc, bool evenOdd, bool any) {
  if (!any) {
    AbortPath(dc);
    return IntersectClipRect(dc, 0, 0, 0, 0) != ERROR;
  }
  EndPath(dc);
  SetPolyFillMode(dc, evenOdd ? ALTERNATE : WINDING);
  return SelectClipPath(dc, RGN_AND) != 0;
}

fz_path* OutlineGlyph(fz_context* ctx, fz_font* font, int gid, fz_matrix m) {
  fz_path* volatile path = nullptr;
  fz_try(ctx) path = fz_outline_glyph(ctx, font, gid, m);
  fz_catch(ctx) path = nullptr;
  return path;
}

// Opens a path on the DC with the outlines of every glyph of the text and
// returns whether any segment was added; nullopt, with the path aborted,
// when a glyph has no outline (a Type 3 glyph, a bitmap font).
std::optional<bool> BeginTextPath(fz_context* ctx, HDC dc, const fz_text* text, fz_matrix ctm) {
  BeginPath(dc);
  bool any = false;
  for (const fz_text_span* span = text->head; span; span = span->next) {
    if (span->font->t3procs) {
      AbortPath(dc);
      return std::nullopt;
    }
    for (int i = 0; i < span->len; ++i) {
      const fz_text_item& item = span->items[i];
      if (item.gid < 0) continue;
      fz_matrix trm = span->trm;
      trm.e = item.x;
      trm.f = item.y;
      fz_path* path = OutlineGlyph(ctx, span->font, item.gid, fz_concat(trm, ctm));
      if (!path) {
        AbortPath(dc);
        return std::nullopt;
      }
      any = AddPath(ctx, dc, path, fz_identity) || any;
      fz_drop_path(ctx, path);
    }
  }
  return any;
}

fz_rect TextBounds(fz_context* ctx, const fz_text* text, const fz_stroke_state* stroke, fz_matrix ctm) {
  fz_rect r = fz_empty_rect;
  fz_try(ctx) r = fz_bound_text(ctx, text, stroke, ctm);
  fz_catch(ctx) r = fz_infinite_rect;
  return r;
}

fz_rect PathBounds(fz_context* ctx, const fz_path* path, const fz_stroke_state* stroke, fz_matrix ctm) {
  fz_rect r = fz_empty_rect;
  fz_try(ctx) r = fz_bound_path(ctx, path, stroke, ctm);
  fz_catch(ctx) r = fz_infinite_rect;
  return r;
}

// ---- the callbacks' bodies; false with s.error set on a failure -----------------

bool FillPathImpl(fz_context* ctx, fz_device* dev, const fz_path* path, int evenOdd, fz_matrix ctm, fz_colorspace* cs,
                  const float* color, float alpha, fz_color_params params) {
  State& s = StateOf(dev);
  if (s.skip) return true;
  if (alpha < 1) return RenderArea(ctx, dev, PathBounds(ctx, path, nullptr, ctm));
  COLORREF c;
  if (!ColorOf(ctx, s, cs, color, params, &c)) return RenderArea(ctx, dev, PathBounds(ctx, path, nullptr, ctm));
  BeginPath(s.dc);
  if (!AddPath(ctx, s.dc, path, ctm)) return AbortPath(s.dc), true;
  return FillOpenPath(s.dc, evenOdd != 0, c) || (s.error = "the driver refused a filled path", false);
}

bool StrokePathImpl(fz_context* ctx, fz_device* dev, const fz_path* path, const fz_stroke_state* stroke,
                    fz_matrix ctm, fz_colorspace* cs, const float* color, float alpha, fz_color_params params) {
  State& s = StateOf(dev);
  if (s.skip) return true;
  COLORREF c;
  if (alpha < 1 || !ColorOf(ctx, s, cs, color, params, &c)) return RenderArea(ctx, dev, PathBounds(ctx, path, stroke, ctm));
  BeginPath(s.dc);
  if (!AddPath(ctx, s.dc, path, ctm)) return AbortPath(s.dc), true;
  return StrokeOpenPath(s.dc, stroke, ctm, c) || (s.error = "the driver refused a stroked path", false);
}

bool ClipPathImpl(fz_context* ctx, fz_device* dev, const fz_path* path, int evenOdd, fz_matrix ctm) {
  State& s = StateOf(dev);
  if (s.skip) return s.stack.push_back(Push::Nothing), true;
  SaveDC(s.dc);
  s.stack.push_back(Push::SavedDc);
  BeginPath(s.dc);
  const bool any = AddPath(ctx, s.dc, path, ctm);
  return SelectOpenPathAsClip(s.dc, evenOdd != 0, any) || (s.error = "the driver refused a clip path", false);
}

bool TextImpl(fz_context* ctx, fz_device* dev, const fz_text* text, const fz_stroke_state* stroke, fz_matrix ctm,
              fz_colorspace* cs, const float* color, float alpha, fz_color_params params) {
  State& s = StateOf(dev);
  if (s.skip) return true;
  COLORREF c;
  if (alpha < 1 || !ColorOf(ctx, s, cs, color, params, &c)) return RenderArea(ctx, dev, TextBounds(ctx, text, stroke, ctm));
  const std::optional<bool> any = BeginTextPath(ctx, s.dc, text, ctm);
  if (!any) return RenderArea(ctx, dev, TextBounds(ctx, text, stroke, ctm));
  if (!*any) return AbortPath(s.dc), true;
  const bool ok = stroke ? StrokeOpenPath(s.dc, stroke, ctm, c) : FillOpenPath(s.dc, false, c);
  return ok || (s.error = "the driver refused a text outline", false);
}

bool ClipTextImpl(fz_context* ctx, fz_device* dev, const fz_text* text, fz_matrix ctm) {
  State& s = StateOf(dev);
  if (s.skip) return s.stack.push_back(Push::Nothing), true;
  const std::optional<bool> any = BeginTextPath(ctx, s.dc, text, ctm);
  if (!any) return RenderAndSkip(ctx, dev, TextBounds(ctx, text, nullptr, ctm));
  SaveDC(s.dc);
  s.stack.push_back(Push::SavedDc);
  return SelectOpenPathAsClip(s.dc, false, *any) || (s.error = "the driver refused a text clip", false);
}

// The unit square of an image under ctm, when it stays an upright rectangle.
bool UprightRect(fz_matrix ctm, RECT* out) {
  if (std::fabs(ctm.b) > 1e-6f || std::fabs(ctm.c) > 1e-6f || ctm.a <= 0 || ctm.d <= 0) return false;
  *out = RECT{static_cast<LONG>(std::lround(ctm.e)), static_cast<LONG>(std::lround(ctm.f)),
              static_cast<LONG>(std::lround(ctm.e + ctm.a)), static_cast<LONG>(std::lround(ctm.f + ctm.d))};
  return out->right > out->left && out->bottom > out->top;
}

// The image's pixels at no more than the resolution ctm needs, as grey or
// RGB without alpha; nullptr when that cannot be had.
fz_pixmap* ImagePixels(fz_context* ctx, fz_image* image, fz_matrix ctm, bool monochrome, fz_color_params params) {
  fz_pixmap* volatile pix = nullptr;
  fz_pixmap* volatile converted = nullptr;
  fz_var(pix);
  fz_var(converted);
  fz_try(ctx) {
    int w = 0, h = 0;
    fz_matrix m = ctm;
    pix = fz_get_pixmap_from_image(ctx, image, nullptr, &m, &w, &h);
    fz_colorspace* cs = fz_pixmap_colorspace(ctx, pix);
    fz_colorspace* want = monochrome || (cs && fz_colorspace_is_gray(ctx, cs)) ? fz_device_gray(ctx) : fz_device_rgb(ctx);
    if (fz_pixmap_alpha(ctx, pix) || !cs || !(cs == want || (fz_colorspace_is_gray(ctx, cs) && want == fz_device_gray(ctx)) ||
                                               (fz_colorspace_is_rgb(ctx, cs) && want == fz_device_rgb(ctx)))) {
      converted = fz_convert_pixmap(ctx, pix, want, nullptr, nullptr, params, 0);
      fz_drop_pixmap(ctx, pix);
      pix = converted;
      converted = nullptr;
    }
  }
  fz_catch(ctx) {
    fz_drop_pixmap(ctx, converted);
    fz_drop_pixmap(ctx, pix);
    pix = nullptr;
  }
  return pix;
}

// Whether the image is better read row by row from its compressed data
// than decoded whole: it is larger than a band, and its data is a filter
// chain MuPDF decodes as a stream into grey or RGB samples of one or eight
// bits, as they stand (no decode array but the inverted one of a one-bit
// image, no colour key, no turned orientation).
bool StreamsRows(fz_context* ctx, fz_image* image, size_t bandBytes) {
  fz_compressed_buffer* buffer = fz_compressed_image_buffer(ctx, image);
  if (!buffer || !image->colorspace || image->use_colorkey || image->mask || image->orientation > 1) return false;
  switch (buffer->params.type) {
    case FZ_IMAGE_RAW: case FZ_IMAGE_FAX: case FZ_IMAGE_FLATE: case FZ_IMAGE_LZW: case FZ_IMAGE_RLD: case FZ_IMAGE_JPEG:
      break;
    default: return false;
  }
  const bool grey = fz_colorspace_is_gray(ctx, image->colorspace) && image->n == 1;
  const bool rgb = fz_colorspace_is_rgb(ctx, image->colorspace) && image->n == 3;
  if (!(grey && (image->bpc == 1 || image->bpc == 8)) && !(rgb && image->bpc == 8)) return false;
  if (image->use_decode) {
    const bool inverted = grey && image->bpc == 1 && image->decode[0] == 1 && image->decode[1] == 0;
    bool plain = true;
    for (int i = 0; i < image->n; ++i) plain = plain && image->decode[2 * i] == 0 && image->decode[2 * i + 1] == 1;
    if (!inverted && !plain) return false;
  }
  const size_t bytes = static_cast<size_t>(image->w) * static_cast<size_t>(image->h) * image->n * image->bpc / 8;
  return bytes > bandBytes;
}

// The rows of an image read from its decompressing stream: one-bit grey
// stays one bit, RGB becomes grey on a monochrome model band by band.
class StreamRows final : public RowSource {
 public:
  StreamRows(fz_context* ctx, fz_image* image, bool monochrome, fz_color_params params)
      : ctx(ctx), image(image), params(params),
        kind(image->bpc == 1 ? PixelKind::OneBit
             : image->n == 1 || monochrome ? PixelKind::Grey : PixelKind::Rgb),
        rowBytes((static_cast<size_t>(image->w) * image->n * image->bpc + 7) / 8),
        invert(image->bpc == 1 && image->use_decode && image->decode[0] == 1) {}
  ~StreamRows() override { fz_drop_stream(ctx, stream); }
  bool Open(std::string& error) {
    fz_stream* volatile opened = nullptr;
    fz_try(ctx) opened = fz_open_image_decomp_stream_from_buffer(ctx, fz_compressed_image_buffer(ctx, image), nullptr);
    fz_catch(ctx) {
      error = std::string("the image cannot be read: ") + fz_caught_message(ctx);
      return false;
    }
    stream = opened;
    return true;
  }
  int Width() const override { return image->w; }
  int Height() const override { return image->h; }
  PixelKind Kind() const override { return kind; }
  bool Read(int rows, unsigned char* out, size_t stride, std::string& error) override {
    raw.resize(rowBytes * rows);
    size_t got = 0;
    fz_try(ctx) got = fz_read(ctx, stream, raw.data(), raw.size());
    fz_catch(ctx) {
      error = std::string("the image cannot be read: ") + fz_caught_message(ctx);
      return false;
    }
    // Data that ends early leaves the rest of the image white, as MuPDF's
    // own decoding does.
    std::fill(raw.begin() + static_cast<ptrdiff_t>(got), raw.end(), invert ? 0 : 0xFF);
    if (image->n == 3 && kind == PixelKind::Grey) return ToGrey(rows, out, stride, error);
    for (int r = 0; r < rows; ++r) {
      const unsigned char* src = raw.data() + r * rowBytes;
      unsigned char* dst = out + r * stride;
      if (kind == PixelKind::Rgb) {
        for (int x = 0; x < image->w; ++x) {
          dst[3 * x] = src[3 * x + 2];
          dst[3 * x + 1] = src[3 * x + 1];
          dst[3 * x + 2] = src[3 * x];
        }
      } else if (invert) {
        for (size_t i = 0; i < rowBytes; ++i) dst[i] = static_cast<unsigned char>(~src[i]);
      } else {
        std::memcpy(dst, src, rowBytes);
      }
    }
    return true;
  }

 private:
  bool ToGrey(int rows, unsigned char* out, size_t stride, std::string& error) {
    fz_pixmap* volatile band = nullptr;
    fz_pixmap* volatile grey = nullptr;
    fz_var(band);
    fz_var(grey);
    int ok = 1;
    fz_try(ctx) {
      band = fz_new_pixmap_with_data(ctx, image->colorspace, image->w, rows, nullptr, 0, static_cast<int>(rowBytes), raw.data());
      grey = fz_convert_pixmap(ctx, band, fz_device_gray(ctx), nullptr, nullptr, params, 0);
      for (int r = 0; r < rows; ++r)
        std::memcpy(out + r * stride, fz_pixmap_samples(ctx, grey) + r * fz_pixmap_stride(ctx, grey), image->w);
    }
    fz_always(ctx) {
      fz_drop_pixmap(ctx, grey);
      fz_drop_pixmap(ctx, band);
    }
    fz_catch(ctx) {
      error = std::string("the image cannot be converted to grey: ") + fz_caught_message(ctx);
      ok = 0;
    }
    return ok != 0;
  }

  fz_context* ctx;
  fz_image* image;
  fz_color_params params;
  PixelKind kind;
  size_t rowBytes;
  bool invert;
  fz_stream* stream = nullptr;
  std::vector<unsigned char> raw;
};

bool FillImageImpl(fz_context* ctx, fz_device* dev, fz_image* image, fz_matrix ctm, float alpha,
                   fz_color_params params) {
  State& s = StateOf(dev);
  if (s.skip) return true;
  const fz_rect bounds = fz_transform_rect(fz_unit_rect, ctm);
  RECT dest;
  if (alpha < 1 || image->mask || !UprightRect(ctm, &dest)) return RenderArea(ctx, dev, bounds);
  if (StreamsRows(ctx, image, s.bandBytes)) {
    StreamRows rows(ctx, image, s.monochrome, params);
    const bool ok = rows.Open(s.error) && InPixels(s.dc, [&] { return SendBands(s.dc, rows, dest, s.bandBytes, s.error); });
    return ok;
  }
  fz_pixmap* pix = ImagePixels(ctx, image, ctm, s.monochrome, params);
  if (!pix) return RenderArea(ctx, dev, bounds);
  const bool oneBit = fz_pixmap_components(ctx, pix) == 1 && image->bpc == 1;
  PixmapRows rows(ctx, pix, oneBit);
  const bool ok = InPixels(s.dc, [&] { return SendBands(s.dc, rows, dest, s.bandBytes, s.error); });
  fz_drop_pixmap(ctx, pix);
  return ok;
}

bool PopImpl(fz_device* dev) {
  State& s = StateOf(dev);
  if (s.stack.empty()) return true;
  const Push top = s.stack.back();
  s.stack.pop_back();
  if (top == Push::SavedDc) RestoreDC(s.dc, -1);
  if (top == Push::Rendered) --s.skip;
  return true;
}

bool BeginGroupImpl(fz_context* ctx, fz_device* dev, fz_rect area, int knockout, int blend, float alpha) {
  State& s = StateOf(dev);
  if (s.skip) return s.stack.push_back(Push::Nothing), true;
  // An opaque group in the normal blend mode draws as its contents do.
  if (alpha >= 1 && blend == FZ_BLEND_NORMAL && !knockout) return s.stack.push_back(Push::Nothing), true;
  return RenderAndSkip(ctx, dev, area);
}

// ---- the callbacks ---------------------------------------------------------------
// Each owns nothing, so that fz_throw may leave it.

[[noreturn]] void Throw(fz_context* ctx, fz_device* dev) {
  char message[256];
  std::snprintf(message, sizeof message, "%s", StateOf(dev).error.c_str());
  fz_throw(ctx, FZ_ERROR_GENERIC, "%s", message);
}

void OnFillPath(fz_context* ctx, fz_device* dev, const fz_path* path, int evenOdd, fz_matrix ctm, fz_colorspace* cs,
                const float* color, float alpha, fz_color_params params) {
  if (!FillPathImpl(ctx, dev, path, evenOdd, ctm, cs, color, alpha, params)) Throw(ctx, dev);
}
void OnStrokePath(fz_context* ctx, fz_device* dev, const fz_path* path, const fz_stroke_state* stroke, fz_matrix ctm,
                  fz_colorspace* cs, const float* color, float alpha, fz_color_params params) {
  if (!StrokePathImpl(ctx, dev, path, stroke, ctm, cs, color, alpha, params)) Throw(ctx, dev);
}
void OnClipPath(fz_context* ctx, fz_device* dev, const fz_path* path, int evenOdd, fz_matrix ctm, fz_rect) {
  if (!ClipPathImpl(ctx, dev, path, evenOdd, ctm)) Throw(ctx, dev);
}
// A clip to a stroke's outline, a stencil image or a stroked text's outline
// has no GDI form: what it encloses is rendered.
void OnClipStrokePath(fz_context* ctx, fz_device* dev, const fz_path* path, const fz_stroke_state* stroke,
                      fz_matrix ctm, fz_rect) {
  if (StateOf(dev).skip) return StateOf(dev).stack.push_back(Push::Nothing);
  if (!RenderAndSkip(ctx, dev, PathBounds(ctx, path, stroke, ctm))) Throw(ctx, dev);
}
void OnFillText(fz_context* ctx, fz_device* dev, const fz_text* text, fz_matrix ctm, fz_colorspace* cs,
                const float* color, float alpha, fz_color_params params) {
  if (!TextImpl(ctx, dev, text, nullptr, ctm, cs, color, alpha, params)) Throw(ctx, dev);
}
void OnStrokeText(fz_context* ctx, fz_device* dev, const fz_text* text, const fz_stroke_state* stroke, fz_matrix ctm,
                  fz_colorspace* cs, const float* color, float alpha, fz_color_params params) {
  if (!TextImpl(ctx, dev, text, stroke, ctm, cs, color, alpha, params)) Throw(ctx, dev);
}
void OnClipText(fz_context* ctx, fz_device* dev, const fz_text* text, fz_matrix ctm, fz_rect) {
  if (!ClipTextImpl(ctx, dev, text, ctm)) Throw(ctx, dev);
}
void OnClipStrokeText(fz_context* ctx, fz_device* dev, const fz_text* text, const fz_stroke_state* stroke,
                      fz_matrix ctm, fz_rect) {
  if (StateOf(dev).skip) return StateOf(dev).stack.push_back(Push::Nothing);
  if (!RenderAndSkip(ctx, dev, TextBounds(ctx, text, stroke, ctm))) Throw(ctx, dev);
}
void OnFillShade(fz_context* ctx, fz_device* dev, fz_shade* shade, fz_matrix ctm, float, fz_color_params) {
  if (StateOf(dev).skip) return;
  fz_rect bounds = fz_infinite_rect;
  fz_try(ctx) bounds = fz_bound_shade(ctx, shade, ctm);
  fz_catch(ctx) bounds = fz_infinite_rect;
  if (!RenderArea(ctx, dev, bounds)) Throw(ctx, dev);
}
void OnFillImage(fz_context* ctx, fz_device* dev, fz_image* image, fz_matrix ctm, float alpha, fz_color_params params) {
  if (!FillImageImpl(ctx, dev, image, ctm, alpha, params)) Throw(ctx, dev);
}
void OnFillImageMask(fz_context* ctx, fz_device* dev, fz_image*, fz_matrix ctm, fz_colorspace*, const float*, float,
                     fz_color_params) {
  if (StateOf(dev).skip) return;
  if (!RenderArea(ctx, dev, fz_transform_rect(fz_unit_rect, ctm))) Throw(ctx, dev);
}
void OnClipImageMask(fz_context* ctx, fz_device* dev, fz_image*, fz_matrix ctm, fz_rect) {
  if (StateOf(dev).skip) return StateOf(dev).stack.push_back(Push::Nothing);
  if (!RenderAndSkip(ctx, dev, fz_transform_rect(fz_unit_rect, ctm))) Throw(ctx, dev);
}
void OnPopClip(fz_context*, fz_device* dev) { PopImpl(dev); }
// A soft mask: the masked drawing is rendered; its mask and contents are skipped.
void OnBeginMask(fz_context* ctx, fz_device* dev, fz_rect area, int, fz_colorspace*, const float*, fz_color_params) {
  if (StateOf(dev).skip) return StateOf(dev).stack.push_back(Push::Nothing);
  if (!RenderAndSkip(ctx, dev, area)) Throw(ctx, dev);
}
void OnEndMask(fz_context*, fz_device*) {}
void OnBeginGroup(fz_context* ctx, fz_device* dev, fz_rect area, fz_colorspace*, int, int knockout, int blend,
                  float alpha) {
  if (!BeginGroupImpl(ctx, dev, area, knockout, blend, alpha)) Throw(ctx, dev);
}
void OnEndGroup(fz_context*, fz_device* dev) { PopImpl(dev); }
int OnBeginTile(fz_context* ctx, fz_device* dev, fz_rect area, fz_rect, float, float, fz_matrix, int) {
  if (StateOf(dev).skip) {
    StateOf(dev).stack.push_back(Push::Nothing);
    return 0;
  }
  if (!RenderAndSkip(ctx, dev, area)) Throw(ctx, dev);
  return 0;
}
void OnEndTile(fz_context*, fz_device* dev) { PopImpl(dev); }

fz_device* NewDevice(fz_context* ctx, State* state) {
  auto* dev = reinterpret_cast<GdiDevice*>(fz_new_device_of_size(ctx, sizeof(GdiDevice)));
  dev->state = state;
  fz_device& d = dev->super;
  d.fill_path = OnFillPath;
  d.stroke_path = OnStrokePath;
  d.clip_path = OnClipPath;
  d.clip_stroke_path = OnClipStrokePath;
  d.fill_text = OnFillText;
  d.stroke_text = OnStrokeText;
  d.clip_text = OnClipText;
  d.clip_stroke_text = OnClipStrokeText;
  d.fill_shade = OnFillShade;
  d.fill_image = OnFillImage;
  d.fill_image_mask = OnFillImageMask;
  d.clip_image_mask = OnClipImageMask;
  d.pop_clip = OnPopClip;
  d.begin_mask = OnBeginMask;
  d.end_mask = OnEndMask;
  d.begin_group = OnBeginGroup;
  d.end_group = OnEndGroup;
  d.begin_tile = OnBeginTile;
  d.end_tile = OnEndTile;
  return &d;
}

bool Run(fz_context* ctx, fz_display_list* list, fz_matrix ctm, State* state) {
  fz_device* volatile dev = nullptr;
  int ok = 1;
  fz_var(dev);
  fz_try(ctx) {
    dev = NewDevice(ctx, state);
    fz_run_display_list(ctx, list, dev, ctm, fz_infinite_rect, nullptr);
    fz_close_device(ctx, dev);
  }
  fz_always(ctx) fz_drop_device(ctx, dev);
  fz_catch(ctx) {
    ok = 0;
    if (state->error.empty()) state->error = fz_caught_message(ctx);
  }
  return ok != 0;
}

}  // namespace

bool RunOnDc(fz_context* ctx, fz_display_list* list, fz_matrix ctm, HDC dc, bool monochrome, size_t bandBytes,
             std::string& error) {
  State state;
  state.dc = dc;
  state.list = list;
  state.ctm = ctm;
  state.monochrome = monochrome;
  state.bandBytes = bandBytes;
  state.printable = fz_irect{0, 0, GetDeviceCaps(dc, HORZRES), GetDeviceCaps(dc, VERTRES)};
  const int saved = SaveDC(dc);
  SetGraphicsMode(dc, GM_ADVANCED);
  const XFORM sub{1.0f / kSubpixel, 0, 0, 1.0f / kSubpixel, 0, 0};
  SetWorldTransform(dc, &sub);
  const bool ok = Run(ctx, list, ctm, &state);
  RestoreDC(dc, saved);
  if (!ok) error = state.error.empty() ? "the page could not be drawn" : state.error;
  return ok;
}

}  // namespace orv::documents
