// The GDI device: drawing actions, the output buffer of thin lines, the
// host's own wide-line outlines and the standard draw routines.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/include/cadhost/gdiplot.h"

namespace {

// Draws polylines, polygons and images on a device context and owns the pen and brush selected
// there. A polyline is first offered to draw_dci_polyline; if that returns false,
// draw_host_polyline buffers it when thin, uses a geometric pen when wide and plain, and otherwise
// fills one outline per segment. Buffered lines are not yet on the page, so the other drawing
// paths call flush_before_stacking_up first to keep the stacking order. The serial number of the
// applied rendition tells apply_rendition when the pen and brush must be replaced.
POINT ToPoint(const HT_DCI_Point& p) { return POINT{p.x, p.y}; }
// Halves round away from zero: 2.5 becomes 3 and -2.5 becomes -3.
HT_DCI_Point Round(const HT_DC_Point& p) {
  return HT_DCI_Point{static_cast<int>(std::lround(p.x)), static_cast<int>(std::lround(p.y))};
}

// Converts the weight to whole pixels. The result may be 0, and the drawing code treats 0 and 1
// alike as a thin line.
int PenWidth(const HT_Line_Rendition& line) {
  return static_cast<int>(std::lround(static_cast<double>(line.weight) / HT_Weight_Units_Per_Pixel));
}

// A missing style and an unlisted pattern code both give a solid pen.
DWORD PenStyle(const HT_Line_Rendition& line) {
  const int pattern = line.style ? line.style->pattern_code() : HT_Line_Style::Solid;
  switch (pattern) {
    case HT_Line_Style::Dashed: return PS_DASH;
    case HT_Line_Style::Dotted: return PS_DOT;
    case HT_Line_Style::Dash_Dot: return PS_DASHDOT;
    default: return PS_SOLID;
  }
}

// A DIB header for `rows` top-down rows of the image's kind.
struct Dib {
  // The header must be directly followed by the colours, which is the layout of BITMAPINFO,
  // because the address of this struct is cast to that type.
  BITMAPINFOHEADER header;
  RGBQUAD colors[256];
};

void FillDib(Dib& dib, const HT_Image& image, int rows) {
  std::memset(&dib, 0, sizeof dib);
  dib.header.biSize = sizeof(BITMAPINFOHEADER);
  dib.header.biWidth = image.width;
  // A negative height marks the rows as running from top to bottom; a positive one would turn the
  // image upside down.
  dib.header.biHeight = -rows;
  dib.header.biPlanes = 1;
  dib.header.biBitCount = image.kind == HT_Image::One_Bit ? 1 : image.kind == HT_Image::Indexed ? 8 : 24;
  dib.header.biCompression = BI_RGB;
  // The cap keeps the copy inside the colour table and fits the bit depth: a One_Bit image with 5
  // palette entries passes on 2.
  const size_t entries = std::min<size_t>(image.palette.size(), image.kind == HT_Image::One_Bit ? 2 : 256);
  dib.header.biClrUsed = image.kind == HT_Image::True_Color ? 0 : static_cast<DWORD>(entries);
  std::copy_n(image.palette.begin(), image.kind == HT_Image::True_Color ? 0 : entries, dib.colors);
}

}  // namespace

GDI_Common::GDI_Common() : errors(new HT_Error_Handler) {}
GDI_Common::~GDI_Common() = default;

GDI_Device::GDI_Device() = default;
GDI_Device::~GDI_Device() { release_dc(); }

// The stock pen and brush go in first, since GDI objects should not be deleted while selected. The
// handles are cleared afterwards, so a second call, such as the one from the destructor, does
// nothing.
void GDI_Device::release_dc() {
  if (hdc) {
    SelectObject(hdc, GetStockObject(BLACK_PEN));
    SelectObject(hdc, GetStockObject(WHITE_BRUSH));
    DeleteDC(hdc);
    hdc = nullptr;
  }
  if (pen) DeleteObject(pen);
  if (brush) DeleteObject(brush);
  if (devicePalette) DeleteObject(devicePalette);
  pen = nullptr;
  brush = nullptr;
  devicePalette = nullptr;
}

// Takes ownership: the previous context is deleted now, and the new one by the next release_dc.
void GDI_Device::attach_dc(HDC dc) {
  release_dc();
  hdc = dc;
}

void GDI_Device::set_gdi_action(int action, HT_Image_Action routine) { actions[action] = routine; }

// Returns null when no routine was set, which makes draw_image use the standard one.
HT_Image_Action GDI_Device::gdi_action(int action) const {
  auto it = actions.find(action);
  return it == actions.end() ? nullptr : it->second;
}

// False means nothing was drawn, and in draw_polyline it hands the points to the host's own
// drawing.
bool GDI_Device::draw_dc_polyline(HT_Renderer_Data&, HT_Net_Rendition&, int, const HT_DC_Point*) { return false; }
bool GDI_Device::draw_dci_polyline(HT_Renderer_Data&, HT_Net_Rendition&, int, const HT_DCI_Point*) { return false; }

void GDI_Device::draw_polyline(HT_Net_Rendition& nr, const std::vector<HT_DCI_Point>& points) {
  if (points.size() < 2) return;
  HT_Renderer_Data rd{this, 0};
  if (!draw_dci_polyline(rd, nr, static_cast<int>(points.size()), points.data())) draw_host_polyline(nr, points);
}

void GDI_Device::draw_host_polyline(HT_Net_Rendition& nr, const std::vector<HT_DCI_Point>& points) {
  // Without a line rendition the width is 0, so the paths below that read nr.line are entered only
  // when it exists.
  const int width = nr.line ? PenWidth(*nr.line) : 0;
  if (width > 1 && (nr.line->flags & HT_Line_Rendition::Plain_Line)) {
    flush_before_stacking_up();
    apply_rendition(nr);
    std::vector<POINT> pts;
    for (const auto& p : points) pts.push_back(ToPoint(p));
    Polyline(hdc, pts.data(), static_cast<int>(pts.size()));
    return;
  }
  if (width <= 1) {
    // Thin lines of one rendition gather in the buffer.
    if (nr.serial() != appliedSerial) flush_before_stacking_up();
    // PolyPolyline draws with the pen selected at the time of the flush. Lines of an earlier
    // rendition must therefore be out before the pen changes here.
    apply_rendition(nr);
    for (const auto& p : points) pendingPoints.push_back(ToPoint(p));
    // The counts divide the shared point list: lines of 3 and 2 points leave 5 points and the
    // counts 3, 2.
    pendingCounts.push_back(static_cast<DWORD>(points.size()));
    return;
  }
  // A wide line: each segment is outlined as a filled quadrilateral.
  flush_before_stacking_up();
  HBRUSH fill = CreateSolidBrush(nr.line->color);
  HGDIOBJ oldBrush = SelectObject(hdc, fill);
  // Without a border pen the quadrilateral is as wide as the line and no wider.
  HGDIOBJ oldPen = SelectObject(hdc, GetStockObject(NULL_PEN));
  const double half = width / 2.0;
  for (size_t i = 1; i < points.size(); ++i) {
    const double dx = points[i].x - points[i - 1].x, dy = points[i].y - points[i - 1].y;
    const double length = std::hypot(dx, dy);
    // A repeated point has no direction, and its length would divide by zero below.
    if (length == 0) continue;
    // The offset is the segment's unit normal times half the width. For width 10 from (0,0) to
    // (30,40) the length is 50 and the offset (-4,3), giving the corners (-4,3), (26,43), (34,37)
    // and (4,-3).
    const int nx = static_cast<int>(std::lround(-dy / length * half)), ny = static_cast<int>(std::lround(dx / length * half));
    const POINT quad[4] = {{points[i - 1].x + nx, points[i - 1].y + ny},
                           {points[i].x + nx, points[i].y + ny},
                           {points[i].x - nx, points[i].y - ny},
                           {points[i - 1].x - nx, points[i - 1].y - ny}};
    Polygon(hdc, quad, 4);
  }
  // Puts back the pen and brush that apply_rendition knows about, and frees the fill brush from
  // the context so it can be deleted.
  SelectObject(hdc, oldPen);
  SelectObject(hdc, oldBrush);
  DeleteObject(fill);
}

// Draws the filled area only. The null pen is in place for one call, then the rendition's pen
// returns, so the applied serial number stays true. Fewer than three points draw nothing.
void GDI_Device::draw_polygon(HT_Net_Rendition& nr, const std::vector<HT_DCI_Point>& points) {
  if (points.size() < 3) return;
  flush_before_stacking_up();
  apply_rendition(nr);
  std::vector<POINT> pts;
  for (const auto& p : points) pts.push_back(ToPoint(p));
  HGDIOBJ oldPen = SelectObject(hdc, GetStockObject(NULL_PEN));
  Polygon(hdc, pts.data(), static_cast<int>(pts.size()));
  SelectObject(hdc, oldPen);
}

void GDI_Device::draw_image(HT_Net_Rendition& nr, const HT_DCI_Point& anchor, const HT_Smart_Pointer<HT_Image>& image) {
  if (!image) return;
  HT_Renderer_Data rd{this, HT_Action_DCI_Image};
  const HT_DC_Point at{static_cast<float>(anchor.x), static_cast<float>(anchor.y), 0};
  if (HT_Image_Action action = gdi_action(HT_Action_DCI_Image))
    action(rd, nr, at, image);
  else
    HD_Standard_Draw_DCI_Image(rd, nr, at, image);
}

// The buffer is emptied even when there is no context, so such lines do not appear on one attached
// later.
void GDI_Device::flush_before_stacking_up() {
  if (!pendingCounts.empty() && hdc)
    PolyPolyline(hdc, pendingPoints.data(), pendingCounts.data(), static_cast<DWORD>(pendingCounts.size()));
  pendingPoints.clear();
  pendingCounts.clear();
}

// Drops waiting lines without drawing them. Serial numbers start at 1, so 0 makes the next
// apply_rendition build its pen and brush anew.
void GDI_Device::reset_buffer() {
  pendingPoints.clear();
  pendingCounts.clear();
  appliedSerial = 0;
}

void GDI_Device::apply_rendition(const HT_Net_Rendition& nr) {
  if (!hdc || nr.serial() == appliedSerial) return;
  HPEN newPen = nullptr;
  if (nr.line) {
    const HT_Line_Rendition& line = *nr.line;
    const int width = PenWidth(line);
    if (width > 1) {
      LOGBRUSH lb{BS_SOLID, line.color, 0};
      newPen = ExtCreatePen(PS_GEOMETRIC | PenStyle(line) | PS_ENDCAP_ROUND | PS_JOIN_ROUND,
                            static_cast<DWORD>(width), &lb, 0, nullptr);
    } else {
      // Width 0 gives a pen of one pixel at any scale.
      newPen = CreatePen(static_cast<int>(PenStyle(line)), 0, line.color);
    }
  } else {
    newPen = CreatePen(PS_SOLID, 0, 0);
  }
  HBRUSH newBrush = CreateSolidBrush(nr.fill_color);
  // The new objects are selected before the old ones are deleted, so neither old one is still in
  // the context at that point.
  SelectObject(hdc, newPen);
  SelectObject(hdc, newBrush);
  if (pen) DeleteObject(pen);
  if (brush) DeleteObject(brush);
  pen = newPen;
  brush = newBrush;
  appliedSerial = nr.serial();
}

// Selects the existing pen and brush again without building new ones; start_picture calls it once
// the page is open.
void GDI_Device::push_attributes() {
  if (!hdc) return;
  if (pen) SelectObject(hdc, pen);
  if (brush) SelectObject(hdc, brush);
}

void GDI_Device::load_palette() {
  if (devicePalette) return;
  // The device palette is the colour cube of the pen colours.
  struct {
    WORD version, count;
    PALETTEENTRY entries[8];
  } cube{0x300, 8, {}};
  // Bits 0, 1 and 2 of the index switch red, green and blue: index 5 gives (255, 0, 255).
  for (int i = 0; i < 8; ++i)
    cube.entries[i] = PALETTEENTRY{static_cast<BYTE>(i & 1 ? 255 : 0), static_cast<BYTE>(i & 2 ? 255 : 0),
                                   static_cast<BYTE>(i & 4 ? 255 : 0), 0};
  devicePalette = CreatePalette(reinterpret_cast<const LOGPALETTE*>(&cube));
}

// ---- standard draw routines ---------------------------------------------------------

void HD_Standard_Draw_DCI_Polyline(HT_Renderer_Data& rd, HT_Net_Rendition& nr, int count,
                                   const HT_DCI_Point* points) {
  // Goes to draw_host_polyline and not draw_polyline, so a draw_dci_polyline that calls this
  // routine does not end up calling itself.
  if (count < 2 || !rd.device->dc()) return;
  rd.device->draw_host_polyline(nr, std::vector<HT_DCI_Point>(points, points + count));
}

void HD_Standard_Draw_DC_Polyline(HT_Renderer_Data& rd, HT_Net_Rendition& nr, int count, const HT_DC_Point* points) {
  std::vector<HT_DCI_Point> pts;
  for (int i = 0; i < count; ++i) pts.push_back(Round(points[i]));
  HD_Standard_Draw_DCI_Polyline(rd, nr, count, pts.data());
}

// The whole image in one StretchDIBits, opaque.
void HD_Standard_Draw_DCI_Image(HT_Renderer_Data& rd, HT_Net_Rendition&, const HT_DC_Point& anchor,
                                const HT_Smart_Pointer<HT_Image>& image) {
  GDI_Device& device = *rd.device;
  if (!image || image->width <= 0 || image->height <= 0 || !device.dc()) return;
  device.flush_before_stacking_up();
  const size_t row = image->row_bytes();
  // DIB rows are padded to 4 bytes: 5 pixels of 24 bits take 15 bytes and get a stride of 16.
  const size_t stride = (row + 3) / 4 * 4;
  std::vector<BYTE> bits(stride * static_cast<size_t>(image->height));
  if (image->format == HT_Image::Memory) {
    // Checked before the copy, which would otherwise read past the end of the pixels.
    if (image->pixels.size() < row * static_cast<size_t>(image->height))
      throw HT_Error("gdi", "HD_Standard_Draw_DCI_Image", "the image holds fewer pixels than its size");
    // Rows in memory are packed without padding, so each is copied to its own padded start.
    for (int r = 0; r < image->height; ++r)
      std::memcpy(bits.data() + r * stride, image->pixels.data() + r * row, row);
  } else if (image->source) {
    image->source->get_rows(*image, 0, image->height, bits.data(), static_cast<int>(stride));
  } else {
    return;
  }
  Dib dib;
  FillDib(dib, *image, image->height);
  // When a one-bit image shrinks, BLACKONWHITE lets black pixels win over white ones, so thin
  // black lines survive. COLORONCOLOR drops surplus rows and columns without mixing colours.
  SetStretchBltMode(device.dc(), image->kind == HT_Image::One_Bit ? BLACKONWHITE : COLORONCOLOR);
  if (StretchDIBits(device.dc(), static_cast<int>(std::lround(anchor.x)), static_cast<int>(std::lround(anchor.y)),
                    image->device_width, image->device_height, 0, 0, image->width, image->height, bits.data(),
                    reinterpret_cast<const BITMAPINFO*>(&dib), DIB_RGB_COLORS, SRCCOPY) == 0) {
    // The handler gets the system's reason, and the exception then ends the drawing.
    device.error_handler().report(HT_Message_Raster_Failed, HT_Error_Handler::system_message(GetLastError()));
    throw HT_Error("gdi", "HD_Standard_Draw_DCI_Image");
  }
}

void HD_Standard_Draw_DC_Image(HT_Renderer_Data& rd, HT_Net_Rendition& nr, const HT_DC_Point& anchor,
                               const HT_Smart_Pointer<HT_Image>& image) {
  const HT_DC_Point rounded{std::round(anchor.x), std::round(anchor.y), 0};
  HD_Standard_Draw_DCI_Image(rd, nr, rounded, image);
}
