/*
 * Turns scene text into a list of elements and decodes the PNG files that image elements name.
 * ReadScene loads a file and hands its text to ParseScene, which checks each line and stores
 * coordinates unconverted, with one unitsPerInch for the whole scene. Image files are not opened
 * while parsing; LoadPngImage does that later, given the element's path and a prefix for its
 * errors. Problems are thrown as SceneError, so the first bad line ends the parse and no partial
 * scene is returned.
 */
#include "platform/cadhost/scene.h"

#include <png.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>

namespace platform::cadhost {

namespace {

[[noreturn]] void Fail(const std::string& where, const std::string& reason) { throw SceneError(where + ": " + reason); }

// The whole word must be used up by strtod, so "12mm" fails because parsing stops at the m. The
// isfinite test also turns away "inf", "nan" and values that overflow, such as 1e999.
bool Number(const std::string& word, double& value) {
  if (word.empty()) return false;
  char* end = nullptr;
  value = std::strtod(word.c_str(), &end);
  return end == word.c_str() + word.size() && std::isfinite(value);
}

// Converts the words from index from onwards; callers pass 1 to step over the keyword. The first
// word that is not a number throws.
std::vector<double> Numbers(const std::vector<std::string>& words, size_t from, const std::string& where) {
  std::vector<double> values;
  for (size_t i = from; i < words.size(); ++i) {
    double v;
    if (!Number(words[i], v)) Fail(where, "\"" + words[i] + "\" is not a number");
    values.push_back(v);
  }
  return values;
}

// The minimum counts points, not values: with least = 2, three values fail for the missing Y and
// two values fail as a single point.
std::vector<ScenePoint> Points(const std::vector<double>& values, size_t least, const std::string& where,
                               const std::string& what) {
  if (values.size() % 2 != 0) Fail(where, what + " needs X Y pairs, the last point has no Y");
  if (values.size() / 2 < least) Fail(where, what + " needs at least " + std::to_string(least) + " points");
  std::vector<ScenePoint> points;
  for (size_t i = 0; i < values.size(); i += 2) points.push_back({values[i], values[i + 1]});
  return points;
}

}  // namespace

Scene ParseScene(const std::string& text, const std::string& fileName, const std::filesystem::path& folder) {
  Scene scene;
  scene.name = fileName;
  std::istringstream in(text);
  std::string raw;
  int number = 0;
  while (std::getline(in, raw)) {
    ++number;
    const std::string where = fileName + ":" + std::to_string(number);
    // The comment is cut before the line is split into words, so a # ends the line even inside an
    // image file name. Blanks always separate words, so a file name cannot contain them either.
    if (auto hash = raw.find('#'); hash != std::string::npos) raw.erase(hash);
    std::istringstream words(raw);
    std::vector<std::string> w;
    for (std::string word; words >> word;) w.push_back(word);
    // Blank and comment-only lines are skipped after number has been raised, which keeps the
    // reported line numbers equal to those in the file.
    if (w.empty()) continue;
    const std::string& keyword = w[0];
    SceneElement e{};
    e.line = number;
    if (keyword == "units") {
      // Elements keep their raw coordinates and the scale belongs to the scene, so a later change
      // of units would rescale the elements already read.
      if (!scene.elements.empty()) Fail(where, "units must come before the first element");
      if (w.size() != 2 || (w[1] != "mm" && w[1] != "inch")) Fail(where, "units must be mm or inch");
      scene.metric = w[1] == "mm";
      scene.unitsPerInch = scene.metric ? 25.4 : 1.0;
      continue;
    } else if (keyword == "polyline") {
      e.kind = SceneElement::Polyline;
      e.points = Points(Numbers(w, 1, where), 2, where, "a polyline");
    } else if (keyword == "widepolyline") {
      e.kind = SceneElement::WidePolyline;
      const std::vector<double> values = Numbers(w, 1, where);
      // The empty test also protects the begin() + 1 below, which needs at least one value.
      if (values.empty() || values[0] <= 0) Fail(where, "a wide polyline needs a width greater than 0");
      e.width = values[0];
      e.points = Points(std::vector<double>(values.begin() + 1, values.end()), 2, where, "a wide polyline");
    } else if (keyword == "polygon") {
      e.kind = SceneElement::Polygon;
      e.points = Points(Numbers(w, 1, where), 3, where, "a polygon");
    } else if (keyword == "image") {
      e.kind = SceneElement::Image;
      // Only six words, or seven ending in "transparent", get past the next check, so the range up
      // to w.begin() + 6 is always valid.
      const bool transparent = w.size() == 7 && w[6] == "transparent";
      if (w.size() != 6 && !transparent) Fail(where, "an image needs FILE.png X Y WIDTH HEIGHT [transparent]");
      const std::vector<double> values = Numbers(std::vector<std::string>(w.begin() + 2, w.begin() + 6), 0, where);
      if (values[2] <= 0 || values[3] <= 0) Fail(where, "an image needs a width and height greater than 0");
      e.file = std::filesystem::path(w[1]).is_absolute() ? std::filesystem::path(w[1]) : folder / w[1];
      // Just the lower left corner is stored; DrawScene reads it as points[0] and takes the extent
      // from imageWidth and imageHeight.
      e.points = {{values[0], values[1]}};
      e.imageWidth = values[2];
      e.imageHeight = values[3];
      e.transparent = transparent;
    } else {
      Fail(where, "unknown element \"" + keyword + "\"");
    }
    scene.elements.push_back(std::move(e));
  }
  return scene;
}

Scene ReadScene(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) throw SceneError(file.string() + ": cannot be read");
  std::ostringstream text;
  text << in.rdbuf();
  // The path as given becomes the prefix of error messages, and its parent folder is the base for
  // relative image names.
  return ParseScene(text.str(), file.string(), file.parent_path());
}

namespace {

// Releases the libpng structures and the file on every way out of LoadPngImage, including a throw
// halfway through. Members still null are skipped, so it may be destroyed at any stage of the
// setup.
struct PngReader {
  png_structp png = nullptr;
  png_infop info = nullptr;
  FILE* file = nullptr;
  ~PngReader() {
    png_destroy_read_struct(&png, info ? &info : nullptr, nullptr);
    if (file) std::fclose(file);
  }
};

// libpng requires that its error handler does not return; this one leaves by throwing. The error
// pointer is the errorContext string given to png_create_read_struct.
[[noreturn]] void PngFailed(png_structp png, png_const_charp message) {
  throw SceneError(*static_cast<std::string*>(png_get_error_ptr(png)) + ": " + message);
}
void PngWarning(png_structp, png_const_charp) {}

}  // namespace

HT_Smart_Pointer<HT_Image> LoadPngImage(const std::filesystem::path& path, const std::string& where) {
  const std::string context = where + ": image " + path.string();
  // Declared before the reader so that it is destroyed after it, since libpng holds its address.
  std::string errorContext = context;
  PngReader r;
  r.file = std::fopen(path.c_str(), "rb");
  if (!r.file) Fail(context, "cannot be opened");
  unsigned char signature[8];
  if (std::fread(signature, 1, 8, r.file) != 8 || png_sig_cmp(signature, 0, 8) != 0) Fail(context, "is not a PNG file");
  r.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &errorContext, PngFailed, PngWarning);
  if (!r.png) Fail(context, "cannot be read");
  r.info = png_create_info_struct(r.png);
  if (!r.info) Fail(context, "cannot be read");
  png_init_io(r.png, r.file);
  // The signature has already been read from the file, so libpng must be told to continue after
  // those 8 bytes instead of looking for them again.
  png_set_sig_bytes(r.png, 8);
  png_read_info(r.png, r.info);
  png_uint_32 width = 0, height = 0;
  int depth = 0, colorType = 0;
  png_get_IHDR(r.png, r.info, &width, &height, &depth, &colorType, nullptr, nullptr, nullptr);
  // With both sides at most 100000, the casts to int below cannot overflow.
  if (width == 0 || height == 0 || width > 100000 || height > 100000) Fail(context, "is too large to plot");

  HT_Smart_Pointer<HT_Image> image(new HT_Image);
  image->width = static_cast<int>(width);
  image->height = static_cast<int>(height);
  bool composite = false;
  if (colorType == PNG_COLOR_TYPE_GRAY && depth == 1) {
    image->kind = HT_Image::One_Bit;  // packed, MSB first, a set bit is white
    image->palette = {RGBQUAD{0, 0, 0, 0}, RGBQUAD{255, 255, 255, 0}};
  } else if (colorType == PNG_COLOR_TYPE_PALETTE) {
    image->kind = HT_Image::Indexed;
    // Spreads 1, 2 and 4 bit indices to one byte per pixel, so every indexed image has the same
    // layout.
    png_set_packing(r.png);
    png_colorp colors = nullptr;
    int count = 0;
    png_get_PLTE(r.png, r.info, &colors, &count);
    for (int i = 0; i < count; ++i) image->palette.push_back(RGBQUAD{colors[i].blue, colors[i].green, colors[i].red, 0});
  } else {
    image->kind = HT_Image::True_Color;
    // These steps bring the remaining formats to four bytes per pixel in the order B, G, R, A:
    // small grey depths and tRNS are expanded, 16 bit samples cut to 8, and grey tripled. Images
    // without alpha get 0xFF as the fourth byte. The blending loop below relies on that fixed
    // stride of 4.
    png_set_expand(r.png);
    png_set_strip_16(r.png);
    png_set_gray_to_rgb(r.png);
    png_set_bgr(r.png);
    composite = (colorType & PNG_COLOR_MASK_ALPHA) != 0 || png_get_valid(r.png, r.info, PNG_INFO_tRNS);
    if (!composite) png_set_filler(r.png, 0xFF, PNG_FILLER_AFTER);
    else png_set_add_alpha(r.png, 0xFF, PNG_FILLER_AFTER);
  }
  // Must follow the transformations and precede the row size query: a 100 pixel RGB row then
  // counts 400 bytes, not 300.
  png_read_update_info(r.png, r.info);
  const size_t rowBytes = png_get_rowbytes(r.png, r.info);
  std::vector<BYTE> raw(rowBytes * height);
  std::vector<png_bytep> rows(height);
  for (png_uint_32 y = 0; y < height; ++y) rows[y] = raw.data() + y * rowBytes;
  png_read_image(r.png, rows.data());

  std::vector<BYTE> pixels;
  if (image->kind == HT_Image::True_Color) {
    // BGRA from libpng, laid on white, to the host's BGR rows.
    pixels.resize(static_cast<size_t>(width) * 3 * height);
    for (size_t i = 0, n = static_cast<size_t>(width) * height; i < n; ++i) {
      const BYTE* p = raw.data() + i * 4;
      // Adding 127 rounds to nearest. Black at alpha 128 gives (0 + 255 * 127 + 127) / 255 = 127;
      // alpha 255 keeps the colour and alpha 0 gives 255.
      for (int c = 0; c < 3; ++c) pixels[i * 3 + c] = static_cast<BYTE>((p[c] * p[3] + 255 * (255 - p[3]) + 127) / 255);
    }
  } else {
    const size_t row = image->row_bytes();
    pixels.resize(row * height);
    // Source rows lie rowBytes apart and target rows row_bytes() apart, so they are copied singly;
    // row_bytes() must not exceed rowBytes.
    for (png_uint_32 y = 0; y < height; ++y) std::memcpy(pixels.data() + y * row, rows[y], row);
  }
  image->source = new HT_Memory_Image_Source(std::move(pixels));
  return image;
}

}  // namespace platform::cadhost
