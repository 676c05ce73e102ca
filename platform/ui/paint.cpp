// Painting: device contexts of windows, the user-interface drawing calls
// (frames, edges, text in a rectangle, icons), the plain flat look of the
// built-in controls, pictures of whole windows and PNG files of them.
#include <png.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>

#include "platform/include/host/button_kind.h"
#include "platform/include/host/export_guard.h"
#include "platform/include/host/engine.h"
#include "platform/include/host/resources.h"
#include "platform/ui/ui_internal.h"

namespace platform::ui {
namespace {

// The picture being painted: windows inside it paint into its DC.
struct Snapshot {
  // Null except while Paint runs; windows then get scratch contexts instead.
  HDC dc = nullptr;
  HWND root = nullptr;
};
// Kept per thread, so taking a picture on one thread does not redirect painting on another.
thread_local Snapshot snapshot;

// What a scratch context needs for its release: the bitmap it owns and the object that bitmap
// displaced.
struct Scratch {
  HBITMAP bitmap = nullptr;
  HGDIOBJ previous = nullptr;
};
std::mutex scratchMutex;
std::map<HDC, Scratch>& Scratches() {
  static auto* s = new std::map<HDC, Scratch>;
  return *s;
}

// Makes a memory context with its own bitmap and registers it, which is how FreeScratch later
// recognises it. Sizes are raised to at least 1, because a window's client area may be empty.
HDC ScratchDc(int width, int height, int bits) {
  HDC dc = CreateCompatibleDC(nullptr);
  if (!dc) return nullptr;
  HBITMAP bitmap = CreateBitmap(std::max(1, width), std::max(1, height), 1, static_cast<UINT>(bits), nullptr);
  HGDIOBJ previous = SelectObject(dc, bitmap);
  std::lock_guard lock(scratchMutex);
  Scratches()[dc] = {bitmap, previous};
  return dc;
}

// Returns false for a context that is not registered. That is what lets EndPaint and ReleaseDC be
// called with the picture's shared context without destroying it.
bool FreeScratch(HDC dc) {
  Scratch s;
  {
    std::lock_guard lock(scratchMutex);
    auto it = Scratches().find(dc);
    if (it == Scratches().end()) return false;
    s = it->second;
    Scratches().erase(it);
  }
  // GDI does not delete a bitmap properly while it is selected, so the previous one goes back
  // first.
  SelectObject(dc, s.previous);
  DeleteObject(s.bitmap);
  DeleteDC(dc);
  return true;
}

bool InSnapshot(HWND window) {
  return snapshot.dc && window && (window == snapshot.root || IsChild(snapshot.root, window));
}

// While a picture is taken, its windows share the picture's context. Otherwise a window gets a
// throwaway bitmap of its client size, and what is drawn there is discarded on release.
HDC WindowDc(HWND window) {
  if (InSnapshot(window)) return snapshot.dc;
  RECT r{0, 0, 1, 1};
  if (window) GetClientRect(window, &r);
  return ScratchDc(r.right, r.bottom, 24);
}

// The text without its "&" prefixes ("&&" stands for one "&"); *mnemonic,
// when given, becomes the index in the result of the character after the
// last single "&" (the one Windows underlines), or npos.
std::u16string StripPrefix(std::u16string_view text, size_t* mnemonic = nullptr) {
  std::u16string out;
  if (mnemonic) *mnemonic = std::u16string::npos;
  // "&File" gives "File" with mnemonic 0, "A&&B" gives "A&B" with npos, and a lone "&" at the end
  // is dropped. With several single prefixes the last one sets the mnemonic.
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == u'&') {
      if (i + 1 < text.size() && text[i + 1] == u'&') out += u'&';
      ++i;
      if (i < text.size() && text[i] != u'&') {
        if (mnemonic) *mnemonic = out.size();
        out += text[i];
      }
      continue;
    }
    out += text[i];
  }
  return out;
}

SIZE Extent(HDC dc, std::u16string_view text) {
  SIZE s{0, 0};
  if (!text.empty()) GetTextExtentPoint32W(dc, text.data(), static_cast<int>(text.size()), &s);
  return s;
}

// Falls back to the measured height of a sample, then to 13, so callers that space rows by it get
// a positive number.
int LineHeight(HDC dc) {
  TEXTMETRICW tm{};
  if (GetTextMetricsW(dc, &tm) && tm.tmHeight > 0) return tm.tmHeight;
  SIZE s = Extent(dc, u"Ag");
  return s.cy > 0 ? s.cy : 13;
}

void Fill(HDC dc, RECT r, COLORREF colour) {
  HBRUSH b = CreateSolidBrush(colour);
  FillRect(dc, &r, b);
  DeleteObject(b);
}

void Frame(HDC dc, RECT r, COLORREF colour) {
  HBRUSH b = CreateSolidBrush(colour);
  FrameRect(dc, &r, b);
  DeleteObject(b);
}

// Four rows of 1, 3, 5 and 7 pixels around cx. Pointing up, the tip is at cy - 2 and the rows
// widen downwards; pointing down, the tip is at cy + 1 and they widen upwards.
void Triangle(HDC dc, int cx, int cy, bool up, COLORREF colour) {
  for (int i = 0; i < 4; ++i) {
    int y = up ? cy - 2 + i : cy + 1 - i;
    RECT r{cx - i, y, cx + i + 1, y + 1};
    Fill(dc, r, colour);
  }
}

void Text(HDC dc, std::u16string_view text, RECT r, UINT format, COLORREF colour) {
  // Keeps the fill beneath visible between the letters.
  SetBkMode(dc, TRANSPARENT);
  SetTextColor(dc, colour);
  std::u16string t(text);
  DrawTextW(dc, t.c_str(), static_cast<int>(t.size()), &r, format);
}

// Paints the image at its own size from the top left corner of r; the other two edges are not
// used. PNG data and unknown handles paint nothing.
void DrawImage(HDC dc, HANDLE image, RECT r) {
  const platform::modules::ImageData* data = platform::modules::LookupImage(image);
  if (!data || data->png || data->bits.size() < sizeof(BITMAPINFOHEADER)) return;
  BITMAPINFOHEADER h;
  // Copied out because the resource bytes need not be aligned for the structure.
  std::memcpy(&h, data->bits.data(), sizeof h);
  // With no explicit count, depths up to 8 bits have a full palette. For 8 bits that is 256
  // entries of 4 bytes, so after a 40-byte header the pixels start at 1064.
  size_t colours = h.biClrUsed ? h.biClrUsed : (h.biBitCount <= 8 ? (size_t{1} << h.biBitCount) : 0);
  size_t offset = h.biSize + colours * 4;
  if (offset > data->bits.size()) return;
  int width = data->width, height = data->height;
  // The header's size must be backed by the bytes there are: a damaged or
  // cut-off image paints nothing rather than being read past its end.
  size_t xorStride = ((static_cast<size_t>(width) * h.biBitCount + 31) / 32) * 4;
  size_t available = data->bits.size() - offset;
  // Dividing the available bytes avoids an overflow that multiplying stride by height could cause,
  // and testing the height first avoids a division by zero. Strides are padded to four bytes: 10
  // pixels of 24 bits take 32.
  if (height <= 0 || xorStride > available / static_cast<size_t>(height)) return;
  if (data->type == IMAGE_BITMAP) {
    StretchDIBits(dc, r.left, r.top, width, height, 0, 0, width, height, data->bits.data() + offset,
                  reinterpret_cast<const BITMAPINFO*>(data->bits.data()), DIB_RGB_COLORS, SRCCOPY);
    return;
  }
  // An icon image: the XOR pixels, then the AND mask (1 = transparent).
  size_t andStride = ((static_cast<size_t>(width) + 31) / 32) * 4;
  // The mask has one bit per pixel and is also padded to four bytes, so a 48-pixel row takes 8.
  // The check above keeps this offset within the data, so the subtraction below cannot wrap.
  size_t andOffset = offset + xorStride * static_cast<size_t>(height);
  // The loop reads colour bytes directly and knows no palette, hence the lower limit of 24 bits.
  if (andStride > (data->bits.size() - andOffset) / static_cast<size_t>(height) || h.biBitCount < 24) return;
  const BYTE* bits = data->bits.data();
  for (int y = 0; y < height; ++y) {
    // Rows are stored bottom up: in a 32-row icon the top line is row 31.
    int row = height - 1 - y;
    for (int x = 0; x < width; ++x) {
      // The highest bit is the leftmost pixel: x = 10 looks at byte 1 with mask 0x20.
      if (bits[andOffset + static_cast<size_t>(row) * andStride + static_cast<size_t>(x / 8)] & (0x80 >> (x % 8))) continue;
      const BYTE* p = bits + offset + static_cast<size_t>(row) * xorStride + static_cast<size_t>(x) * (h.biBitCount / 8);
      // Pixels are stored blue, green, red. A fourth byte at 32 bits is stepped over, not blended.
      SetPixel(dc, r.left + x, r.top + y, RGB(p[2], p[1], p[0]));
    }
  }
}

// GetSysColor hands out these same values, so program-drawn parts match the built-in controls.
const COLORREF kFace = RGB(212, 208, 200), kShadow = RGB(128, 128, 128), kDark = RGB(64, 64, 64),
               kWhite = RGB(255, 255, 255), kBlack = 0, kSelect = RGB(10, 36, 106);

// The checked state comes from info, which the control filled in, not from the style bits.
// Disabled buttons differ in the text colour, and check boxes and radios also in their fill.
void PaintButton(HWND window, HDC dc, const Window& w, const WindowInfo& info, RECT r) {
  const ButtonKind kind = ButtonKindOf(w.style);
  bool enabled = IsWindowEnabled(window);
  COLORREF text = enabled ? kBlack : kShadow;
  int line = LineHeight(dc);
  switch (kind) {
    case ButtonKind::kGroupBox: {
      // The frame starts half a line down so that the caption sits across its top edge.
      RECT box{r.left, r.top + line / 2, r.right, r.bottom};
      Frame(dc, box, kShadow);
      std::u16string t = StripPrefix(w.text);
      // Measured without the prefixes, since DrawTextW removes them when it draws. The patch then
      // hides the frame behind the caption: a 40-pixel text clears from 6 to 50.
      SIZE s = Extent(dc, t);
      Fill(dc, {r.left + 6, r.top, r.left + 10 + s.cx, r.top + line}, kFace);
      Text(dc, w.text, {r.left + 8, r.top, r.right, r.top + line}, DT_LEFT | DT_SINGLELINE, text);
      return;
    }
    case ButtonKind::kCheckBox:
    case ButtonKind::kRadio: {
      bool radio = kind == ButtonKind::kRadio;
      int cy = (r.top + r.bottom) / 2;
      RECT box{r.left, cy - 6, r.left + 13, cy + 7};
      Fill(dc, box, enabled ? kWhite : kFace);
      if (radio) {
        // Without a brush the ellipse draws only its outline and keeps the fill beneath.
        SelectObject(dc, GetStockObject(NULL_BRUSH));
        Ellipse(dc, box.left, box.top, box.right, box.bottom);
        if (info.check == BST_CHECKED) Fill(dc, {box.left + 4, box.top + 4, box.right - 4, box.bottom - 4}, text);
      } else {
        Frame(dc, box, kDark);
        if (info.check == BST_CHECKED) Fill(dc, {box.left + 3, box.top + 3, box.right - 3, box.bottom - 3}, text);
        // The third state shows as a grey mark instead of a black one.
        if (info.check == BST_INDETERMINATE) Fill(dc, {box.left + 3, box.top + 3, box.right - 3, box.bottom - 3}, kShadow);
      }
      Text(dc, w.text, {r.left + 18, r.top, r.right, r.bottom}, DT_LEFT | DT_VCENTER | DT_SINGLELINE, text);
      return;
    }
    case ButtonKind::kPush: {
      Fill(dc, r, kFace);
      Frame(dc, r, kDark);
      // A second ring inside the first marks the default button.
      if ((w.style & BS_TYPEMASK) == BS_DEFPUSHBUTTON) Frame(dc, {r.left + 1, r.top + 1, r.right - 1, r.bottom - 1}, kBlack);
      Text(dc, w.text, r, DT_CENTER | DT_VCENTER | DT_SINGLELINE, text);
    }
  }
}

void PaintStatic(HWND window, HDC dc, const Window& w, const WindowInfo& info, RECT r) {
  // These bits hold a type number, not separate flags, so they are masked out and compared as a
  // whole.
  DWORD type = w.style & SS_TYPEMASK;
  if (type == SS_ICON || type == SS_BITMAP) {
    DrawImage(dc, info.image, r);
    return;
  }
  if (type == SS_BLACKFRAME || type == SS_GRAYFRAME || type == SS_ETCHEDFRAME) {
    Frame(dc, r, type == SS_BLACKFRAME ? kBlack : kShadow);
    return;
  }
  // The text area shrinks by 2 on each side so that letters keep clear of the frame.
  if (w.style & SS_SUNKEN) {
    Frame(dc, r, kShadow);
    InflateRect(&r, -2, -2);
  }
  UINT format = type == SS_CENTER ? DT_CENTER : type == SS_RIGHT ? DT_RIGHT : DT_LEFT;
  // Two types keep long text on its line; the others that reach here wrap at spaces.
  if (type != SS_SIMPLE && type != SS_LEFTNOWORDWRAP) format |= DT_WORDBREAK;
  if (w.style & SS_NOPREFIX) format |= DT_NOPREFIX;
  Text(dc, w.text, r, format, IsWindowEnabled(window) ? kBlack : kShadow);
}

void PaintField(HDC dc, RECT r, bool enabled) {
  Fill(dc, r, enabled ? kWhite : kFace);
  Frame(dc, r, kShadow);
}

// Chooses the look by class name and takes text, items and selection from Inspect, so the picture
// and the text description agree. A class without its own look gets a plain frame.
void PaintBuiltinInto(HWND window, HDC dc) {
  auto w = Lookup(window, true);
  if (!w) return;
  WindowInfo info = Inspect(window);
  RECT r;
  GetClientRect(window, &r);
  if (w->font) SelectObject(dc, w->font);
  bool enabled = IsWindowEnabled(window);
  std::u16string cls = LowerCase(w->cls->name);
  if (cls == u"button") {
    PaintButton(window, dc, *w, info, r);
  } else if (cls == u"static") {
    PaintStatic(window, dc, *w, info, r);
  } else if (cls == u"edit") {
    // A read-only field turns grey like a disabled one, but its text stays black.
    PaintField(dc, r, enabled && !(w->style & ES_READONLY));
    std::u16string t = info.text;
    // Changes the local copy only: one asterisk for each UTF-16 unit.
    if (w->style & ES_PASSWORD) t.assign(t.size(), u'*');
    std::erase(t, u'\r');
    RECT inner{r.left + 3, r.top + 2, r.right - 2, r.bottom - 1};
    UINT format = DT_NOPREFIX | ((w->style & ES_MULTILINE) ? DT_WORDBREAK : DT_SINGLELINE | DT_VCENTER);
    if (w->style & ES_CENTER) format |= DT_CENTER;
    if (w->style & ES_RIGHT) format |= DT_RIGHT;
    Text(dc, t, inner, format, enabled ? kBlack : kShadow);
  } else if (cls == u"combobox") {
    // A combo box's rectangle may include room for its drop-down list, so only the field is
    // painted: a 13-pixel line gives 21, limited to the window's height.
    int line = LineHeight(dc) + 8;
    RECT field{r.left, r.top, r.right, std::min<LONG>(r.bottom, r.top + line)};
    PaintField(dc, field, enabled);
    RECT button{field.right - 16, field.top + 1, field.right - 1, field.bottom - 1};
    Fill(dc, button, kFace);
    Triangle(dc, (button.left + button.right) / 2, (button.top + button.bottom) / 2, false, enabled ? kBlack : kShadow);
    Text(dc, info.text, {field.left + 3, field.top, button.left - 1, field.bottom}, DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX,
         enabled ? kBlack : kShadow);
  } else if (cls == u"listbox") {
    PaintField(dc, r, enabled);
    int line = LineHeight(dc);
    for (size_t i = 0; i < info.items.size(); ++i) {
      // Rows start one pixel inside the frame; with 13-pixel lines the third item spans 27 to 40.
      // The loop stops at the first row that begins below the window, so a partly visible row is
      // still painted.
      RECT row{r.left + 1, r.top + 1 + static_cast<LONG>(i) * line, r.right - 1, r.top + 1 + static_cast<LONG>(i + 1) * line};
      if (row.top >= r.bottom) break;
      bool selected = static_cast<int>(i) == info.selection;
      if (selected) Fill(dc, row, kSelect);
      Text(dc, info.items[i], {row.left + 2, row.top, row.right, row.bottom}, DT_LEFT | DT_SINGLELINE | DT_NOPREFIX,
           selected ? kWhite : kBlack);
    }
  } else if (cls == u"msctls_updown32") {
    // The lower half starts where the upper one ends, so an odd height leaves no gap.
    RECT up{r.left, r.top, r.right, (r.top + r.bottom) / 2};
    RECT down{r.left, up.bottom, r.right, r.bottom};
    for (RECT half : {up, down}) {
      Fill(dc, half, kFace);
      Frame(dc, half, kShadow);
    }
    Triangle(dc, (r.left + r.right) / 2, (up.top + up.bottom) / 2, true, enabled ? kBlack : kShadow);
    Triangle(dc, (r.left + r.right) / 2, (down.top + down.bottom) / 2, false, enabled ? kBlack : kShadow);
  } else if (cls == u"msctls_trackbar32") {
    int lo = static_cast<int>(SendMessageW(window, TBM_GETRANGEMIN, 0, 0));
    int hi = static_cast<int>(SendMessageW(window, TBM_GETRANGEMAX, 0, 0));
    int cy = (r.top + r.bottom) / 2;
    Fill(dc, {r.left + 6, cy - 2, r.right - 6, cy + 2}, kShadow);
    // At least 1, which keeps an empty range from dividing by zero.
    int span = std::max(1, hi - lo);
    // The thumb travels the width less 6 pixels at each end. Width 112, range 0 to 10 and position
    // 5 give 6 + 100 * 5 / 10 = 56.
    int x = r.left + 6 + (static_cast<int>(r.right - r.left) - 12) * (info.selection - lo) / span;
    RECT thumb{x - 4, r.top + 2, x + 5, r.bottom - 2};
    Fill(dc, thumb, enabled ? kFace : kShadow);
    Frame(dc, thumb, kDark);
  } else {
    Frame(dc, r, kShadow);
  }
}

// Paints a window before its children, so the children end up on top. The clip narrows at each
// level, which cuts a child off at its parent's client edge. A hidden window ends its branch.
void PaintTree(HWND window, RECT clip, POINT rootOrigin) {
  auto w = Lookup(window, true);
  if (!w || !(w->style & WS_VISIBLE)) return;
  POINT origin = ClientOrigin(*w);
  // Turns screen coordinates into positions within the picture.
  origin.x -= rootOrigin.x;
  origin.y -= rootOrigin.y;
  RECT client;
  GetClientRect(window, &client);
  OffsetRect(&client, origin.x, origin.y);
  RECT visible;
  // Nothing of this window can show, and its children could not show either.
  if (!IntersectRect(&visible, &clip, &client)) return;
  HDC dc = snapshot.dc;
  // The window may change font, colours, origin or clipping; restoring afterwards keeps that from
  // its siblings and children.
  int saved = SaveDC(dc);
  SetViewportOrgEx(dc, origin.x, origin.y, nullptr);
  // A clip region is in device units, so it takes the picture coordinates and ignores the viewport
  // origin just set.
  HRGN region = CreateRectRgnIndirect(&visible);
  SelectClipRgn(dc, region);
  DeleteObject(region);
  SendMessageW(window, WM_ERASEBKGND, reinterpret_cast<WPARAM>(dc), 0);
  // No context is passed along: the window's own BeginPaint reaches the picture through WindowDc.
  // Both messages are sent, so the painting is finished before RestoreDC.
  SendMessageW(window, WM_PAINT, 0, 0);
  RestoreDC(dc, saved);
  // Works on a copy, as a paint handler may change the child list.
  for (HWND child : std::vector<HWND>(w->children)) PaintTree(child, visible, rootOrigin);
}

void PaintFrame(HDC dc, const Window& w, int width, int height) {
  RECT all{0, 0, width, height};
  Fill(dc, all, kFace);
  Frame(dc, all, kDark);
  RECT f = FrameOf(w);
  // A top border thicker than the side border means there is a caption. With 3 at the side and 22
  // on top it fills rows 3 to 20.
  if (f.top > f.left) {
    RECT caption{f.left, f.left, width - f.right, f.top - 1};
    Fill(dc, caption, kSelect);
    // Without a font of its own, the window borrows that of its first child for the title.
    if (w.font) SelectObject(dc, w.font);
    else if (HWND child = w.children.empty() ? nullptr : w.children.front())
      if (auto c = Lookup(child, true); c && c->font) SelectObject(dc, c->font);
    Text(dc, w.text, {caption.left + 4, caption.top, caption.right - 20, caption.bottom}, DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX,
         kWhite);
    RECT close{caption.right - 17, caption.top + 2, caption.right - 3, caption.bottom - 2};
    Fill(dc, close, kFace);
    // Two diagonals of six pixels form the cross of the close box.
    for (int i = 0; i < 6; ++i) {
      SetPixel(dc, close.left + 4 + i, close.top + 3 + i, kBlack);
      SetPixel(dc, close.left + 9 - i, close.top + 3 + i, kBlack);
    }
  }
}

}  // namespace

// EndPaint is called even without a context; it copes with a null hdc.
void PaintBuiltin(HWND window) {
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(window, &ps);
  if (dc) PaintBuiltinInto(window, dc);
  EndPaint(window, &ps);
}

// Takes a picture by letting the window and its descendants paint themselves into one bitmap. The
// picture stays empty when the handle is unknown or GDI resources cannot be made.
Picture Paint(HWND window) {
  Picture picture;
  auto w = Lookup(window, true);
  if (!w) return picture;
  RECT wr = ScreenRect(*w);
  int width = std::max<int>(1, wr.right - wr.left), height = std::max<int>(1, wr.bottom - wr.top);
  BITMAPINFO bmi{};
  bmi.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  bmi.bmiHeader.biWidth = width;
  // A negative height makes the rows run top down, so the pixels can be copied in reading order.
  bmi.bmiHeader.biHeight = -height;
  bmi.bmiHeader.biPlanes = 1;
  bmi.bmiHeader.biBitCount = 32;
  bmi.bmiHeader.biCompression = BI_RGB;
  // Declared before the bitmap, so it is destroyed after it.
  engine::UniqueDc owner(CreateCompatibleDC(nullptr));
  const HDC dc = owner.get();
  void* bits = nullptr;
  engine::UniqueGdiObject<HBITMAP> bitmap(CreateDIBSection(dc, &bmi, DIB_RGB_COLORS, &bits, nullptr, 0));
  if (!dc || !bitmap || !bits) return picture;
  HGDIOBJ previous = SelectObject(dc, bitmap.get());
  // Saved and put back, so a paint handler that itself takes a picture does not disturb the outer
  // one.
  Snapshot saved = snapshot;
  snapshot = {dc, window};
  // Only a window without a parent gets a border and caption from here.
  if (!w->parent) PaintFrame(dc, *w, width, height);
  PaintTree(window, RECT{0, 0, width, height}, POINT{wr.left, wr.top});
  snapshot = saved;
  picture.width = width;
  picture.height = height;
  picture.pixels.resize(static_cast<size_t>(width) * static_cast<size_t>(height));
  const BYTE* p = static_cast<const BYTE*>(bits);
  // The bitmap stores four bytes per pixel as blue, green, red and an unused one.
  for (size_t i = 0; i < picture.pixels.size(); ++i, p += 4) picture.pixels[i] = RGB(p[2], p[1], p[0]);
  SelectObject(dc, previous);
  return picture;
}

// Writes 8-bit RGB without alpha. An empty picture is refused before the file is created.
bool WritePng(const Picture& picture, const std::string& hostPath) {
  if (picture.width <= 0 || picture.height <= 0) return false;
  FILE* file = std::fopen(hostPath.c_str(), "wb");
  if (!file) return false;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  // Built before setjmp, so a jump back from libpng does not skip its destructor.
  std::vector<png_byte> row(static_cast<size_t>(picture.width) * 3);
  bool ok = png && info;
  // libpng reports an error by jumping back here with a non-zero result; the writing branch is
  // then left and the cleanup below still runs.
  if (ok && setjmp(png_jmpbuf(png))) ok = false;
  else if (ok) {
    png_init_io(png, file);
    png_set_IHDR(png, info, static_cast<png_uint_32>(picture.width), static_cast<png_uint_32>(picture.height), 8,
                 PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int y = 0; y < picture.height; ++y) {
      for (int x = 0; x < picture.width; ++x) {
        COLORREF c = picture.At(x, y);
        row[static_cast<size_t>(x) * 3] = GetRValue(c);
        row[static_cast<size_t>(x) * 3 + 1] = GetGValue(c);
        row[static_cast<size_t>(x) * 3 + 2] = GetBValue(c);
      }
      png_write_row(png, row.data());
    }
    png_write_end(png, nullptr);
  }
  png_destroy_write_struct(png ? &png : nullptr, info ? &info : nullptr);
  // Closing writes out buffered data, so its failure counts too. It stands first so that the file
  // is closed even when ok is false.
  return std::fclose(file) == 0 && ok;
}

}  // namespace platform::ui

using namespace platform::ui;

HDC WINAPI BeginPaint(HWND window, LPPAINTSTRUCT paint) {
  return ExportGuard<HDC>(nullptr, [&]() -> HDC {
    if (!paint || !IsWindow(window)) return nullptr;
    *paint = {};
    // Either the shared picture context or a new scratch one, which EndPaint must release.
    paint->hdc = WindowDc(window);
    // No smaller update area is worked out: the whole client area is reported as needing paint.
    GetClientRect(window, &paint->rcPaint);
    return paint->hdc;
  });
}

BOOL WINAPI EndPaint(HWND, const PAINTSTRUCT* paint) {
  return ExportGuard(FALSE, [&]() -> BOOL {
    if (paint && paint->hdc) FreeScratch(paint->hdc);
    return TRUE;
  });
}

HDC WINAPI GetDC(HWND window) {
  return ExportGuard<HDC>(nullptr, [&]() -> HDC {
    // Without a window the context serves for measuring and device queries, so one pixel at the
    // display's depth is enough.
    if (!window) return ScratchDc(1, 1, DisplayBitsPerPixel());
    if (!IsWindow(window)) return nullptr;
    return WindowDc(window);
  });
}

// Reports success for a context it does not know as well, such as the picture's, which is left
// alone.
int WINAPI ReleaseDC(HWND, HDC dc) {
  return ExportGuard(0, [&]() -> int {
    FreeScratch(dc);
    return 1;
  });
}

DWORD WINAPI GetSysColor(int index) {
  return ExportGuard<DWORD>(0, [&]() -> DWORD {
    switch (index) {
      case COLOR_WINDOW:
      case COLOR_BTNHIGHLIGHT:
      case 14:  // COLOR_HIGHLIGHTTEXT
      case 9:   // COLOR_CAPTIONTEXT
        return kWhite;
      case COLOR_WINDOWTEXT:
      case COLOR_BTNTEXT:
        return kBlack;
      case COLOR_BTNFACE: return kFace;
      case COLOR_BTNSHADOW:
      case COLOR_GRAYTEXT: return kShadow;
      case 21: return kDark;  // COLOR_3DDKSHADOW
      case 2:                 // COLOR_ACTIVECAPTION
      case 13:                // COLOR_HIGHLIGHT
        return kSelect;
      case COLOR_BACKGROUND: return RGB(58, 110, 165);
    }
    // An index not listed above gets the face colour.
    return kFace;
  });
}

HBRUSH WINAPI GetSysColorBrush(int index) {
  return ExportGuard<HBRUSH>(nullptr, [&]() -> HBRUSH {
    static std::mutex mutex;
    static auto* brushes = new std::map<int, HBRUSH>;
    std::lock_guard lock(mutex);
    // One brush per index is made on demand and handed out again, so a caller that deleted it
    // would spoil it for later ones.
    HBRUSH& b = (*brushes)[index];
    if (!b) b = CreateSolidBrush(GetSysColor(index));
    return b;
  });
}

int WINAPI FrameRect(HDC dc, const RECT* r, HBRUSH brush) {
  return ExportGuard(0, [&]() -> int {
    if (!r || r->right <= r->left || r->bottom <= r->top) return 0;
    // Four strips one pixel thick, all inside the rectangle. They overlap at the corners.
    RECT sides[] = {{r->left, r->top, r->right, r->top + 1},
                    {r->left, r->bottom - 1, r->right, r->bottom},
                    {r->left, r->top, r->left + 1, r->bottom},
                    {r->right - 1, r->top, r->right, r->bottom}};
    for (auto& s : sides) FillRect(dc, &s, brush);
    return 1;
  });
}

BOOL WINAPI DrawEdge(HDC dc, LPRECT rect, UINT edge, UINT flags) {
  return ExportGuard(FALSE, [&]() -> BOOL {
    if (!rect) return FALSE;
    // Drawing shrinks this copy; the caller's rectangle changes only with BF_ADJUST.
    RECT r = *rect;
    // Draws one ring, then moves in only the sides it drew, so the next ring lies inside it. With
    // all four sides, 0,0,20,10 becomes 1,1,19,9 after one ring and 2,2,18,8 after two.
    auto ring = [&](COLORREF topLeft, COLORREF bottomRight) {
      if (flags & BF_TOP) Fill(dc, {r.left, r.top, r.right, r.top + 1}, topLeft);
      if (flags & BF_LEFT) Fill(dc, {r.left, r.top, r.left + 1, r.bottom}, topLeft);
      if (flags & BF_BOTTOM) Fill(dc, {r.left, r.bottom - 1, r.right, r.bottom}, bottomRight);
      if (flags & BF_RIGHT) Fill(dc, {r.right - 1, r.top, r.right, r.bottom}, bottomRight);
      if (flags & BF_TOP) ++r.top;
      if (flags & BF_LEFT) ++r.left;
      if (flags & BF_BOTTOM) --r.bottom;
      if (flags & BF_RIGHT) --r.right;
    };
    if (edge & BDR_RAISEDOUTER) ring(kFace, kDark);
    else if (edge & BDR_SUNKENOUTER) ring(kShadow, kWhite);
    if (edge & BDR_RAISEDINNER) ring(kWhite, kShadow);
    else if (edge & BDR_SUNKENINNER) ring(kDark, kFace);
    if (flags & BF_ADJUST) *rect = r;
    return TRUE;
  });
}

// Splits the text into lines, then either measures them or draws them with the mnemonic
// underlined. The result is the height of the lines together; even empty text counts as one line.
int WINAPI DrawTextW(HDC dc, LPCWSTR text, int count, LPRECT rect, UINT format) {
  return ExportGuard(0, [&]() -> int {
    if (!text || !rect) return 0;
    std::u16string_view all = count < 0 ? std::u16string_view(text) : std::u16string_view(text, static_cast<size_t>(count));
    size_t mnemonic = std::u16string::npos;
    std::u16string plain = (format & DT_NOPREFIX) ? std::u16string(all) : StripPrefix(all, &mnemonic);
    // Carriage returns are erased next, so the index drops by the number before it. "a\r\n&b" has
    // its mnemonic at 3, which becomes 2 in "a\nb".
    if (mnemonic != std::u16string::npos)
      mnemonic -= static_cast<size_t>(std::count(plain.begin(), plain.begin() + static_cast<ptrdiff_t>(mnemonic), u'\r'));
    std::erase(plain, u'\r');
    // Each line with the offset in plain of its first character, so that the
    // mnemonic is underlined on the line it ends up on.
    std::vector<std::u16string> lines;
    std::vector<size_t> starts;
    if (format & DT_SINGLELINE) {
      // Swapped one for one, so the mnemonic's index still fits.
      std::replace(plain.begin(), plain.end(), u'\n', u' ');
      lines.push_back(plain);
      starts.push_back(0);
    } else {
      size_t start = 0;
      for (;;) {
        size_t nl = plain.find(u'\n', start);
        std::u16string para = plain.substr(start, nl == std::u16string::npos ? std::u16string::npos : nl - start);
        if (format & DT_WORDBREAK) {
          std::u16string line;
          size_t lineStart = 0;
          size_t i = 0;
          // Adds words while they fit. If "one two" fits but "one two six" does not, the lines are
          // "one two" from 0 and "six" from 8. A word wider than the rectangle gets a line of its
          // own and is not split.
          while (i <= para.size()) {
            size_t sp = para.find(u' ', i);
            std::u16string word = para.substr(i, sp == std::u16string::npos ? std::u16string::npos : sp - i);
            std::u16string candidate = line.empty() ? word : line + u" " + word;
            if (!line.empty() && Extent(dc, candidate).cx > rect->right - rect->left) {
              lines.push_back(line);
              starts.push_back(start + lineStart);
              line = word;
              lineStart = i;
            } else {
              line = candidate;
            }
            if (sp == std::u16string::npos) break;
            i = sp + 1;
          }
          lines.push_back(line);
          starts.push_back(start + lineStart);
        } else {
          lines.push_back(para);
          starts.push_back(start);
        }
        if (nl == std::u16string::npos) break;
        start = nl + 1;
      }
    }
    int lineHeight = LineHeight(dc);
    int total = lineHeight * static_cast<int>(lines.size());
    // Only measures: right and bottom are set to fit the text and nothing is drawn.
    if (format & DT_CALCRECT) {
      LONG widest = 0;
      for (auto& l : lines) widest = std::max(widest, Extent(dc, l).cx);
      rect->right = rect->left + widest;
      rect->bottom = rect->top + total;
      return total;
    }
    int y = rect->top;
    // Vertical alignment applies to single-line text only. A 13-pixel line in a rectangle from 0
    // to 30 starts at 8.
    if ((format & DT_SINGLELINE) && (format & DT_VCENTER)) y = (rect->top + rect->bottom - lineHeight) / 2;
    else if ((format & DT_SINGLELINE) && (format & DT_BOTTOM)) y = rect->bottom - lineHeight;
    TEXTMETRICW tm{};
    if (!GetTextMetricsW(dc, &tm)) tm.tmAscent = lineHeight;
    for (size_t n = 0; n < lines.size(); ++n) {
      const std::u16string& l = lines[n];
      LONG width = Extent(dc, l).cx;
      int x = rect->left;
      if (format & DT_CENTER) x = rect->left + (rect->right - rect->left - width) / 2;
      else if (format & DT_RIGHT) x = rect->right - width;
      if (!l.empty()) ExtTextOutW(dc, x, y, ETO_CLIPPED, rect, l.data(), static_cast<UINT>(l.size()), nullptr);
      // The mnemonic's underline: one pixel below the baseline, as wide as
      // its character, in the text colour.
      if (mnemonic != std::u16string::npos && mnemonic >= starts[n] && mnemonic - starts[n] < l.size()) {
        const size_t k = mnemonic - starts[n];
        // The width of the text before the character gives the left end: in "Save &As" the bar
        // starts after "Save ".
        const LONG from = x + Extent(dc, std::u16string_view(l).substr(0, k)).cx;
        const LONG to = from + Extent(dc, std::u16string_view(l).substr(k, 1)).cx;
        RECT bar{from, y + tm.tmAscent + 1, to, y + tm.tmAscent + 2};
        RECT shown{};
        // The clipping of ExtTextOutW does not cover this fill, so the bar is cut to the rectangle
        // by hand.
        if (IntersectRect(&shown, &bar, rect)) Fill(dc, shown, GetTextColor(dc));
      }
      y += lineHeight;
    }
    return total;
  });
}

// The icon keeps its own size, since DrawImage uses only the corner of the rectangle.
BOOL WINAPI DrawIconEx(HDC dc, int x, int y, HICON icon, int cx, int cy, UINT, HBRUSH, UINT) {
  return ExportGuard(FALSE, [&]() -> BOOL {
    if (!icon) return FALSE;
    DrawImage(dc, icon, {x, y, x + cx, y + cy});
    return TRUE;
  });
}

// Negative amounts shrink the rectangle; each side moves, so the width changes by twice dx.
BOOL WINAPI InflateRect(LPRECT r, int dx, int dy) {
  return ExportGuard(FALSE, [&]() -> BOOL {
    if (!r) return FALSE;
    r->left -= dx;
    r->right += dx;
    r->top -= dy;
    r->bottom += dy;
    return TRUE;
  });
}

BOOL WINAPI OffsetRect(LPRECT r, int dx, int dy) {
  return ExportGuard(FALSE, [&]() -> BOOL {
    if (!r) return FALSE;
    r->left += dx;
    r->right += dx;
    r->top += dy;
    r->bottom += dy;
    return TRUE;
  });
}

BOOL WINAPI SetRect(LPRECT r, int left, int top, int right, int bottom) {
  return ExportGuard(FALSE, [&]() -> BOOL {
    if (!r) return FALSE;
    *r = {left, top, right, bottom};
    return TRUE;
  });
}

// The result is worked out before out is written, so out may be one of the inputs. Rectangles that
// only touch, such as 0 to 10 and 10 to 20, do not intersect, and out is then zeroed.
BOOL WINAPI IntersectRect(LPRECT out, const RECT* a, const RECT* b) {
  return ExportGuard(FALSE, [&]() -> BOOL {
    if (!out || !a || !b) return FALSE;
    RECT r{std::max(a->left, b->left), std::max(a->top, b->top), std::min(a->right, b->right), std::min(a->bottom, b->bottom)};
    if (r.left >= r.right || r.top >= r.bottom) {
      *out = {0, 0, 0, 0};
      return FALSE;
    }
    *out = r;
    return TRUE;
  });
}

// Left and top belong to the rectangle, right and bottom do not, so a point on a shared edge falls
// into one neighbour only.
BOOL WINAPI PtInRect(const RECT* r, POINT p) {
  return ExportGuard(FALSE, [&]() -> BOOL {
    return r && p.x >= r->left && p.x < r->right && p.y >= r->top && p.y < r->bottom;
  });
}
