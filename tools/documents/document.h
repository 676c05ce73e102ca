// Documents printed the way an application prints them: a file read with
// MuPDF (PDF, SVG, XPS, CBZ and the image formats), each page walked by a
// device of our own that makes GDI calls on a printer DC. Paths stay paths,
// text becomes glyph outlines, images become StretchDIBits in bands; only
// what GDI cannot express is rendered into an image for that area.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

#include "platform/include/wingdi.h"

namespace orv::documents {

// A file that cannot be read or drawn; what() is one line naming the file
// and the reason.
class DocumentError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The MuPDF document handler for the file's first bytes ("pdf", "xps",
// "svg", "cbz", "png", "jpg", "tif", "bmp", "gif", "pnm", "jp2"), "job" for
// a printer job (PJL, HP-GL/2, HP-RTL), or empty when none fits. head holds
// the file's first bytes, tail its last bytes (both may be the same).
std::string_view KindOf(std::string_view head, std::string_view tail);

// A page's size in points (1/72 inch).
struct PageSize {
  double width = 0, height = 0;
};

// Where a page goes in the printable area of the DC.
struct Placement {
  double scale = 1.0;       // of the page's own size
  bool fit = false;         // scale to the printable area instead (keeping proportions)
  bool rotate = false;      // turn the page a quarter turn
  bool monochrome = false;  // colours and images as grey
  size_t bandBytes = size_t{8} << 20;  // the most bytes of pixels sent in one StretchDIBits
};

// The largest page side taken, in points: 200 inches, the limit of a PDF
// page at unit scale.
inline constexpr double kMaxPageSide = 14400;

class Document {
 public:
  // Opens the file, recognised by its content; throws DocumentError for an
  // unreadable, damaged, truncated or encrypted file and one without pages.
  static std::unique_ptr<Document> Open(const std::string& path);
  virtual ~Document() = default;

  virtual int PageCount() const = 0;
  // The page's size; throws DocumentError when the page cannot be read or
  // is larger than kMaxPageSide.
  virtual PageSize Size(int index) = 0;
  // Draws the page (0-based) on the DC between StartPage and EndPage;
  // throws DocumentError when it cannot be read or drawn.
  virtual void Draw(int index, HDC dc, const Placement& placement) = 0;
  const std::string& Path() const { return path; }

 protected:
  explicit Document(std::string path) : path(std::move(path)) {}
  std::string path;
};

// The scale from page points to device pixels that Draw uses.
double DeviceScale(HDC dc, PageSize page, const Placement& placement);

}  // namespace orv::documents
