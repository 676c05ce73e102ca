// Images through the printer device context: cut into bands of whole rows,
// each band fetched from the image source and stretched onto the page, so
// the driver receives them as raster.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/include/cadhost/gdiplot.h"

namespace orv::cadplot7 {

// Image actions 79 (device coordinates) and 81 (device-integer coordinates).
void DrawDcImage(HT_Renderer_Data& rd, HT_Net_Rendition& nr, const HT_DC_Point& anchor,
                 const HT_Smart_Pointer<HT_Image>& image);
void DrawDciImage(HT_Renderer_Data& rd, HT_Net_Rendition& nr, const HT_DC_Point& anchor,
                  const HT_Smart_Pointer<HT_Image>& image);

// Bytes of DIB rows one band may hold.
inline constexpr size_t kBandBudget = 4194304;
// Rows per band for DIB rows of `stride` bytes: the budget's worth, at least
// one row (a row wider than the budget is a band of its own), at most the
// image's height.
int BandRows(size_t stride, int height);

// The driver's private raster escape: the record of six little-endian words.
inline constexpr int kRasterEscape = 4115;
inline constexpr uint32_t kRasterEscapeMagic = 0x4F525658;  // "ORVX", most significant byte first
inline constexpr uint32_t kRasterEscapeVersion = 0x11311999;

class RasterImagePlotter {
 public:
  RasterImagePlotter(GDI_Device& device, HT_Net_Rendition& nr, const HT_Image& image, const RECT& destination);
  // Plots the whole image; throws HT_Error when the device refuses a band
  // or a band buffer cannot be had.
  void Plot();

 private:
  void PlotBands();
  [[noreturn]] void Fail(const char* what) const;
  GDI_Device& device;
  HT_Net_Rendition& nr;
  const HT_Image& image;
  RECT destination;
};

}  // namespace orv::cadplot7
