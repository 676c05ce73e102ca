/*
 * Draws a parsed scene on the plotter device, one drawing call per element in scene order.
 * SceneMapping scales the points to pixels and flips the vertical axis, then the element's kind
 * picks the device entry. Images are decoded inside the loop, so a SceneError from one leaves the
 * earlier elements already drawn.
 */
#include "platform/cadhost/plot.h"

#include <algorithm>
#include <cmath>

namespace platform::cadhost {

HT_DCI_Point SceneMapping::Map(const ScenePoint& p) const {
  // With 25.4 units per inch at 300 dpi, y = 25.4 is 300 pixels up, so a printableHeight of 3000
  // puts it on device row 2700.
  return HT_DCI_Point{Length(p.x, dpiX), printableHeight - Length(p.y, dpiY)};
}

int SceneMapping::Length(double units, int dpi) const {
  return static_cast<int>(std::lround(units / unitsPerInch * dpi));
}

void DrawScene(GDI_Plotter_Device& device, const Scene& scene, const SceneMapping& mapping) {
  // One solid style and one thin line rendition, shared by the elements, as
  // the host shares renditions between the objects of a drawing.
  HT_Smart_Pointer<HT_Line_Style> solid(new HT_Line_Style(HT_Line_Style::Solid, kSolidPenLimit));
  HT_Smart_Pointer<HT_Line_Rendition> thin(new HT_Line_Rendition);
  thin->style = solid;
  for (const SceneElement& e : scene.elements) {
    HT_Net_Rendition nr;
    nr.line = thin;
    std::vector<HT_DCI_Point> points;
    for (const ScenePoint& p : e.points) points.push_back(mapping.Map(p));
    switch (e.kind) {
      case SceneElement::Polyline:
        device.draw_polyline(nr, points);
        break;
      case SceneElement::WidePolyline: {
        HT_Smart_Pointer<HT_Line_Rendition> wide(new HT_Line_Rendition);
        wide->style = solid;
        // A width of 2.54 mm at 300 dpi is 30 pixels, scaled to weight units before rounding so
        // that fractions of a pixel count.
        wide->weight = static_cast<int>(std::lround(e.width / mapping.unitsPerInch * mapping.dpiX *
                                                    HT_Weight_Units_Per_Pixel));
        nr.line = wide;
        device.draw_polyline(nr, points);
        break;
      }
      case SceneElement::Polygon:
        device.draw_polygon(nr, points);
        break;
      case SceneElement::Image: {
        HT_Smart_Pointer<HT_Image> image = LoadPngImage(e.file, scene.name + ":" + std::to_string(e.line));
        // 0.04 mm at 300 dpi is 0.47 pixels and rounds to 0; the lower bound keeps such an image
        // one pixel wide.
        image->device_width = std::max(1, mapping.Length(e.imageWidth, mapping.dpiX));
        image->device_height = std::max(1, mapping.Length(e.imageHeight, mapping.dpiY));
        if (e.transparent) image->flags |= HT_Image::Transparent;
        // The anchor is the image's top left corner on the device.
        const HT_DCI_Point lowerLeft = mapping.Map(e.points[0]);
        // Device rows grow downwards: a lower left corner on row 2700 and a height of 300 anchor
        // the image at row 2400.
        device.draw_image(nr, HT_DCI_Point{lowerLeft.x, lowerLeft.y - image->device_height}, image);
        break;
      }
    }
  }
}

}  // namespace platform::cadhost
