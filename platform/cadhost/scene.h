// The scene files the cadplot host program plots: one element a line, `#`
// starts a comment, coordinates in the scene's units from the lower left
// corner of the printable area.
//
//   units mm|inch                       (before the first element; mm when missing)
//   polyline X Y X Y ...                (at least two points)
//   widepolyline WIDTH X Y X Y ...
//   polygon X Y X Y ...                 (filled; at least three points)
//   image FILE.png X Y WIDTH HEIGHT [transparent]
#pragma once

#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/include/cadhost/heidi.h"

namespace platform::cadhost {

struct ScenePoint {
  double x, y;
};

struct SceneElement {
  enum Kind { Polyline, WidePolyline, Polygon, Image } kind;
  int line = 0;
  double width = 0;  // wide polylines
  std::vector<ScenePoint> points;
  // Images: the file (relative paths from the scene's folder), the lower
  // left corner, the size, and whether white is transparent.
  std::filesystem::path file;
  double imageWidth = 0, imageHeight = 0;
  bool transparent = false;
};

struct Scene {
  std::string name;  // the file name errors are reported with
  double unitsPerInch = 25.4;  // mm
  bool metric = true;
  std::vector<SceneElement> elements;
};

// A scene line that cannot be read: "FILE:LINE: reason".
class SceneError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

Scene ParseScene(const std::string& text, const std::string& fileName, const std::filesystem::path& folder);
Scene ReadScene(const std::filesystem::path& file);

// A PNG as a host image of its own kind: 1-bit grey as one-bit, palette
// images as indexed, everything else as true colour (alpha laid on white).
// Throws SceneError with `where` in front of the reason.
HT_Smart_Pointer<HT_Image> LoadPngImage(const std::filesystem::path& file, const std::string& where);

}  // namespace platform::cadhost
