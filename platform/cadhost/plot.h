// The host's plot of a scene: the plot module loaded by path, its device
// configured for a system printer, and the scene's elements drawn through
// the device's drawing entries.
#pragma once

#include <string>
#include <vector>

#include "platform/cadhost/scene.h"
#include "platform/include/cadhost/gdiplot.h"

namespace platform::cadhost {

// Scene coordinates to device pixels: the scene's origin is the lower left
// corner of the printable area, the device's the upper left.
struct SceneMapping {
  double unitsPerInch = 25.4;
  int dpiX = 300, dpiY = 300;
  int printableHeight = 0;
  HT_DCI_Point Map(const ScenePoint& p) const;
  int Length(double units, int dpi) const;
};

// Draws the scene onto a started picture. Images are loaded when reached.
void DrawScene(GDI_Plotter_Device& device, const Scene& scene, const SceneMapping& mapping);

// The pen limit of the host's solid style, in device pixels.
inline constexpr double kSolidPenLimit = 1000.0;

}  // namespace platform::cadhost
