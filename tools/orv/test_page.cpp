// The built-in test page, drawn with GDI calls like any application's
// document: lines of several widths with caps and joins, curves, filled
// polygons with both fill rules and a hole, the six hatches, a 1-bit and a
// colour pattern brush, text in two fonts and sizes, a 1-bit, an 8-bit and a
// 24-bit image, a clipped drawing, and a frame naming the printer, its model
// and the date. Everything is laid out in fractions of the printable area,
// so it fits every paper, portrait or landscape.
#include "tools/orv/test_page.h"

#include <algorithm>
#include <cstring>
#include <ctime>
#include <vector>

#include "platform/include/host/base.h"

namespace orv::tool {

namespace {

struct Cell {
  int left, top, width, height;
  int X(double f) const { return left + static_cast<int>(f * width); }
  int Y(double f) const { return top + static_cast<int>(f * height); }
};

HPEN GeometricPen(int width, DWORD cap, DWORD join, COLORREF colour) {
  LOGBRUSH lb{BS_SOLID, colour, 0};
  return ExtCreatePen(PS_GEOMETRIC | PS_SOLID | cap | join, static_cast<DWORD>(std::max(1, width)), &lb, 0, nullptr);
}

// A font whose measured extent of text fits maxWidth × maxHeight: tried at
// the box's height, then made smaller by what the measure says.
HFONT FittedFont(HDC dc, const char16_t* face, int weight, std::u16string_view text, int maxWidth, int maxHeight) {
  int height = std::max(1, maxHeight);
  for (int attempt = 0;; ++attempt) {
    HFONT font = CreateFontW(-height, 0, 0, 0, weight, 0, 0, 0, 0, 0, 0, 0, 0, face);
    HGDIOBJ old = SelectObject(dc, font);
    SIZE size{};
    GetTextExtentPoint32W(dc, text.data(), static_cast<int>(text.size()), &size);
    SelectObject(dc, old);
    if ((size.cx <= maxWidth && size.cy <= maxHeight) || height <= 1 || attempt == 6) return font;
    DeleteObject(font);
    const double scale = std::min(static_cast<double>(maxWidth) / std::max<LONG>(1, size.cx),
                                  static_cast<double>(maxHeight) / std::max<LONG>(1, size.cy));
    height = std::max(1, std::min(height - 1, static_cast<int>(height * scale * 0.97)));
  }
}

// Text fitted into a box, from its top left corner.
void FittedText(HDC dc, const RECT& box, const char16_t* face, int weight, std::u16string_view text) {
  // Glyph ink may reach a little past the advance of the text: a margin.
  const int width = (box.right - box.left) * 95 / 100, height = (box.bottom - box.top) * 95 / 100;
  HFONT font = FittedFont(dc, face, weight, text, width, height);
  HGDIOBJ old = SelectObject(dc, font);
  SetBkMode(dc, TRANSPARENT);
  TextOutW(dc, box.left, box.top, text.data(), static_cast<int>(text.size()));
  SelectObject(dc, old);
  DeleteObject(font);
}

void Lines(HDC dc, const Cell& c) {
  const DWORD caps[] = {PS_ENDCAP_ROUND, PS_ENDCAP_SQUARE, PS_ENDCAP_FLAT};
  const DWORD joins[] = {PS_JOIN_ROUND, PS_JOIN_BEVEL, PS_JOIN_MITER};
  const int unit = std::max(1, std::min(c.width, c.height) / 60);
  // Mitres of sharp joins are cut to a bevel at twice the half width, so
  // that they stay near their corner.
  FLOAT oldLimit = 10;
  SetMiterLimit(dc, 2, &oldLimit);
  for (int i = 0; i < 3; ++i) {
    HPEN pen = GeometricPen(unit * (1 + 2 * i), caps[i], joins[i], RGB(0, 0, 0));
    HGDIOBJ old = SelectObject(dc, pen);
    // Corners of about 60 degrees, kept a pen width and more inside the cell.
    const double x = 0.08 + 0.3 * i;
    POINT zigzag[4] = {{c.X(x), c.Y(0.7)}, {c.X(x + 0.08), c.Y(0.4)}, {c.X(x + 0.16), c.Y(0.7)},
                       {c.X(x + 0.22), c.Y(0.45)}};
    Polyline(dc, zigzag, 4);
    SelectObject(dc, old);
    DeleteObject(pen);
  }
  SetMiterLimit(dc, oldLimit, nullptr);
  // Cosmetic hairlines of three styles.
  const int styles[] = {PS_SOLID, PS_DASH, PS_DOT};
  for (int i = 0; i < 3; ++i) {
    HPEN pen = CreatePen(styles[i], 0, RGB(0, 0, 0));
    HGDIOBJ old = SelectObject(dc, pen);
    MoveToEx(dc, c.X(0.05), c.Y(0.82 + 0.05 * i), nullptr);
    LineTo(dc, c.X(0.95), c.Y(0.82 + 0.05 * i));
    SelectObject(dc, old);
    DeleteObject(pen);
  }
}

void Curves(HDC dc, const Cell& c) {
  HPEN pen = GeometricPen(std::max(1, c.height / 100), PS_ENDCAP_ROUND, PS_JOIN_ROUND, RGB(0, 0, 160));
  HGDIOBJ old = SelectObject(dc, pen);
  POINT bezier[7] = {{c.X(0.05), c.Y(0.7)}, {c.X(0.2), c.Y(0.1)},  {c.X(0.35), c.Y(1.0)}, {c.X(0.5), c.Y(0.4)},
                     {c.X(0.6), c.Y(0.1)},  {c.X(0.75), c.Y(0.9)}, {c.X(0.95), c.Y(0.3)}};
  PolyBezier(dc, bezier, 7);
  HGDIOBJ oldBrush = SelectObject(dc, GetStockObject(NULL_BRUSH));
  Ellipse(dc, c.X(0.55), c.Y(0.5), c.X(0.95), c.Y(0.95));
  SelectObject(dc, oldBrush);
  SelectObject(dc, old);
  DeleteObject(pen);
}

void Polygons(HDC dc, const Cell& c) {
  HBRUSH brush = CreateSolidBrush(RGB(200, 40, 40));
  HGDIOBJ oldBrush = SelectObject(dc, brush);
  HGDIOBJ oldPen = SelectObject(dc, GetStockObject(BLACK_PEN));
  // A five-pointed star twice: the centre is empty with ALTERNATE, filled with WINDING.
  for (int i = 0; i < 2; ++i) {
    const double cx = 0.18 + 0.32 * i, cy = 0.55, r = 0.14;
    const double pts[5][2] = {{0, -1}, {0.588, 0.809}, {-0.951, -0.309}, {0.951, -0.309}, {-0.588, 0.809}};
    POINT star[5];
    for (int k = 0; k < 5; ++k)
      star[k] = {c.X(cx + r * pts[k][0]), c.Y(cy + r * 2.2 * pts[k][1])};
    SetPolyFillMode(dc, i == 0 ? ALTERNATE : WINDING);
    Polygon(dc, star, 5);
  }
  // A square with a square hole: two rings in one polygon set.
  POINT rings[8] = {{c.X(0.7), c.Y(0.25)}, {c.X(0.95), c.Y(0.25)}, {c.X(0.95), c.Y(0.85)}, {c.X(0.7), c.Y(0.85)},
                    {c.X(0.77), c.Y(0.4)}, {c.X(0.88), c.Y(0.4)},  {c.X(0.88), c.Y(0.7)},  {c.X(0.77), c.Y(0.7)}};
  const INT counts[2] = {4, 4};
  SetPolyFillMode(dc, ALTERNATE);
  PolyPolygon(dc, rings, counts, 2);
  SelectObject(dc, oldPen);
  SelectObject(dc, oldBrush);
  DeleteObject(brush);
}

void Hatches(HDC dc, const Cell& c) {
  HGDIOBJ oldPen = SelectObject(dc, GetStockObject(BLACK_PEN));
  for (int i = 0; i < 6; ++i) {
    HBRUSH brush = CreateHatchBrush(i, RGB(0, 0, 0));
    HGDIOBJ old = SelectObject(dc, brush);
    const double x = 0.04 + (i % 3) * 0.32, y = 0.2 + (i / 3) * 0.4;
    Rectangle(dc, c.X(x), c.Y(y), c.X(x + 0.28), c.Y(y + 0.34));
    SelectObject(dc, old);
    DeleteObject(brush);
  }
  SelectObject(dc, oldPen);
}

void Patterns(HDC dc, const Cell& c) {
  // 1-bit: an 8 × 8 diagonal; rows are WORD-aligned for CreateBitmap.
  const BYTE mono[16] = {0x81, 0, 0x42, 0, 0x24, 0, 0x18, 0, 0x18, 0, 0x24, 0, 0x42, 0, 0x81, 0};
  HBITMAP bitmap = CreateBitmap(8, 8, 1, 1, mono);
  HBRUSH monoBrush = CreatePatternBrush(bitmap);
  // Colour: a packed 24-bit DIB of four coloured quarters.
  std::vector<BYTE> dib(sizeof(BITMAPINFOHEADER) + 8 * 8 * 3);
  BITMAPINFOHEADER header{sizeof(BITMAPINFOHEADER), 8, 8, 1, 24, BI_RGB, 0, 0, 0, 0, 0};
  std::memcpy(dib.data(), &header, sizeof header);
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x) {
      BYTE* p = dib.data() + sizeof header + (y * 8 + x) * 3;
      const bool right = x >= 4, top = y >= 4;
      p[0] = right ? 220 : 30;   // blue
      p[1] = top ? 200 : 60;     // green
      p[2] = right != top ? 230 : 20;  // red
    }
  HBRUSH colourBrush = CreateDIBPatternBrushPt(dib.data(), DIB_RGB_COLORS);
  HGDIOBJ oldPen = SelectObject(dc, GetStockObject(BLACK_PEN));
  HGDIOBJ old = SelectObject(dc, monoBrush);
  Rectangle(dc, c.X(0.05), c.Y(0.2), c.X(0.47), c.Y(0.9));
  SelectObject(dc, colourBrush);
  Rectangle(dc, c.X(0.53), c.Y(0.2), c.X(0.95), c.Y(0.9));
  SelectObject(dc, old);
  SelectObject(dc, oldPen);
  DeleteObject(monoBrush);
  DeleteObject(colourBrush);
  DeleteObject(bitmap);
}

void Texts(HDC dc, const Cell& c) {
  const struct {
    const char16_t* face;
    double size;  // share of the cell's height
    int weight;
    const char16_t* text;
  } lines[] = {
      {u"Sans", 0.3, FW_BOLD, u"Sans bold 0123456789"},
      {u"Sans", 0.2, FW_NORMAL, u"Sans regular: the quick brown fox"},
      {u"Serif", 0.3, FW_NORMAL, u"Serif ÄÖÜ äöü ß €"},
      {u"Serif", 0.2, FW_NORMAL, u"Serif small: jumps over the lazy dog"},
  };
  double y = 0;
  for (const auto& l : lines) {
    const RECT band{c.X(0.02), c.Y(y), c.X(0.98), c.Y(y + l.size)};
    FittedText(dc, band, l.face, l.weight, l.text);
    y += l.size;
  }
}

// One image of the given depth, stretched into part of the cell.
void Image(HDC dc, const Cell& c, int bits, double x0, double x1) {
  const int w = 32, h = 32;
  const int stride = ((w * bits + 31) / 32) * 4;
  struct {
    BITMAPINFOHEADER header;
    RGBQUAD colours[256];
  } info{};
  info.header = {sizeof(BITMAPINFOHEADER), w, h, 1, static_cast<WORD>(bits), BI_RGB, 0, 0, 0, 0, 0};
  std::vector<BYTE> pixels(static_cast<size_t>(stride) * h);
  if (bits == 1) {
    info.header.biClrUsed = 2;
    info.colours[0] = {0, 0, 0, 0};
    info.colours[1] = {255, 255, 255, 0};
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x)
        if (((x / 4) + (y / 4)) % 2) pixels[y * stride + x / 8] |= static_cast<BYTE>(0x80 >> (x % 8));
  } else if (bits == 8) {
    info.header.biClrUsed = 256;
    for (int i = 0; i < 256; ++i) info.colours[i] = {static_cast<BYTE>(i), static_cast<BYTE>(i), static_cast<BYTE>(i), 0};
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) pixels[y * stride + x] = static_cast<BYTE>(x * 8);
  } else {
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        BYTE* p = &pixels[y * stride + x * 3];
        p[0] = static_cast<BYTE>(y * 8);
        p[1] = static_cast<BYTE>(255 - x * 8);
        p[2] = static_cast<BYTE>(x * 8);
      }
  }
  StretchDIBits(dc, c.X(x0), c.Y(0.2), c.X(x1) - c.X(x0), c.Y(0.9) - c.Y(0.2), 0, 0, w, h, pixels.data(),
                reinterpret_cast<BITMAPINFO*>(&info), DIB_RGB_COLORS, SRCCOPY);
}

void Images(HDC dc, const Cell& c) {
  Image(dc, c, 1, 0.04, 0.32);
  Image(dc, c, 8, 0.36, 0.64);
  Image(dc, c, 24, 0.68, 0.96);
}

void Clipped(HDC dc, const Cell& c) {
  SaveDC(dc);
  // Lines fanned across the cell, seen only through a diamond.
  POINT diamond[4] = {{c.X(0.5), c.Y(0.15)}, {c.X(0.9), c.Y(0.55)}, {c.X(0.5), c.Y(0.95)}, {c.X(0.1), c.Y(0.55)}};
  HRGN region = CreatePolygonRgn(diamond, 4, ALTERNATE);
  SelectClipRgn(dc, region);
  HPEN pen = CreatePen(PS_SOLID, std::max(1, c.height / 150), RGB(0, 120, 0));
  HGDIOBJ old = SelectObject(dc, pen);
  for (int i = 0; i <= 20; ++i) {
    MoveToEx(dc, c.X(0.0), c.Y(0.15), nullptr);
    LineTo(dc, c.X(1.0), c.Y(0.15 + 0.04 * i));
  }
  SelectObject(dc, old);
  DeleteObject(pen);
  RestoreDC(dc, -1);
  DeleteObject(region);
}

}  // namespace

std::u16string TodayText() {
  std::time_t t = std::time(nullptr);
  std::tm tm{};
  localtime_r(&t, &tm);
  char buf[16];
  std::strftime(buf, sizeof buf, "%Y-%m-%d", &tm);
  return platform::base::FromUtf8(buf);
}

namespace {

struct Part {
  const char16_t* name;
  void (*draw)(HDC, const Cell&);
};
constexpr Part kParts[] = {{u"Lines, caps and joins", Lines},  {u"Curves", Curves},
                           {u"Fill rules and holes", Polygons}, {u"Hatches", Hatches},
                           {u"Pattern brushes", Patterns},      {u"Text", Texts},
                           {u"1, 8 and 24-bit images", Images}, {u"Clipping", Clipped}};

int MarginOf(int width, int height) { return std::max(4, std::min(width, height) / 40); }

}  // namespace

std::vector<RECT> TestPageBoxes(int width, int height) {
  const int margin = MarginOf(width, height);
  const int inner = margin * 2;
  const int titleHeight = std::max(12, (height - 2 * inner) / 16);
  std::vector<RECT> boxes;
  boxes.push_back(RECT{inner, inner, width - inner, inner + titleHeight * 4 / 5});
  // Three columns on tall paper, four on wide; the cells fill the rest.
  const bool wide = width > height;
  const int columns = wide ? 4 : 3, rows = wide ? 2 : 3;
  const int top = inner + titleHeight, areaW = width - 2 * inner, areaH = height - inner - top;
  const int count = static_cast<int>(std::size(kParts));
  const int rowCount = std::max(rows, (count + columns - 1) / columns);
  for (int i = 0; i < count; ++i) {
    const int left = inner + (i % columns) * areaW / columns, cellTop = top + (i / columns) * areaH / rowCount;
    boxes.push_back(RECT{left, cellTop, left + areaW / columns - margin / 2, cellTop + areaH / rowCount - margin / 2});
  }
  return boxes;
}

void DrawTestPageBox(HDC dc, size_t index, std::u16string_view printerName, std::u16string_view model,
                     std::u16string_view date) {
  const std::vector<RECT> boxes = TestPageBoxes(GetDeviceCaps(dc, HORZRES), GetDeviceCaps(dc, VERTRES));
  if (index >= boxes.size()) return;
  const RECT& box = boxes[index];
  if (index == 0) {
    const std::u16string heading = std::u16string(printerName) + u" \u2014 " + std::u16string(model) + u" \u2014 " +
                                   std::u16string(date);
    FittedText(dc, box, u"Sans", FW_BOLD, heading);
    return;
  }
  const int w = box.right - box.left, h = box.bottom - box.top;
  HGDIOBJ oldPen = SelectObject(dc, GetStockObject(BLACK_PEN));
  HGDIOBJ oldBrush = SelectObject(dc, GetStockObject(NULL_BRUSH));
  // A one-pixel pen centred on the edge may ink the pixel before it.
  Rectangle(dc, box.left + 1, box.top + 1, box.right, box.bottom);
  SelectObject(dc, oldPen);
  SelectObject(dc, oldBrush);
  // The name in a band along the top, the drawing below it, both inside
  // the frame.
  const Part& part = kParts[index - 1];
  const RECT label{box.left + w / 50, box.top + h / 50, box.right - w / 50, box.top + h / 10};
  FittedText(dc, label, u"Sans", FW_NORMAL, part.name);
  const Cell body{box.left + w / 25, box.top + h * 12 / 100, w - 2 * (w / 25), h * 84 / 100};
  part.draw(dc, body);
}

void DrawTestPage(HDC dc, std::u16string_view printerName, std::u16string_view model, std::u16string_view date) {
  const int width = GetDeviceCaps(dc, HORZRES), height = GetDeviceCaps(dc, VERTRES);
  const int margin = MarginOf(width, height);
  HPEN framePen = CreatePen(PS_SOLID, std::max(1, margin / 6), RGB(0, 0, 0));
  HGDIOBJ oldPen = SelectObject(dc, framePen);
  HGDIOBJ oldBrush = SelectObject(dc, GetStockObject(NULL_BRUSH));
  Rectangle(dc, margin, margin, width - margin, height - margin);
  SelectObject(dc, oldPen);
  SelectObject(dc, oldBrush);
  DeleteObject(framePen);
  const size_t boxes = TestPageBoxes(width, height).size();
  for (size_t i = 0; i < boxes; ++i) DrawTestPageBox(dc, i, printerName, model, date);
}

}  // namespace orv::tool
