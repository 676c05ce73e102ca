// A small PDF writer for drawings made at build and test time: objects,
// streams, pages, an embedded TrueType font, images and axial shadings.
#pragma once

#include <string>
#include <vector>

namespace orv::documents::testing {

class PdfWriter {
 public:
  PdfWriter();
  // An object from its text ("<< ... >>", "[ ... ]"); returns its number.
  int Add(const std::string& text);
  // A stream: dictionary entries (without << >>; /Length is added) and data.
  int AddStream(const std::string& entries, const std::string& data);
  // A TrueType font file embedded as a simple font with WinAnsi encoding.
  int EmbedTrueType(const std::string& fontFile, const std::string& name);
  // An image of bpc bits per sample in colorSpace ("/DeviceGray", "/DeviceRGB").
  int AddImage(int width, int height, int bpc, const std::string& colorSpace, const std::string& samples);
  // An axial shading from colour c0 to c1 ("1 0 0") along x0 y0 → x1 y1.
  int AddAxialShading(double x0, double y0, double x1, double y1, const std::string& c0, const std::string& c1);
  // A page of width × height points; resources is the resource dictionary's text.
  void AddPage(double width, double height, const std::string& content, const std::string& resources);

  struct Options {
    long long claimedPages = -1;  // the page tree's /Count; -1: the pages added
    bool encrypted = false;       // a standard security handler with a user password
  };
  std::string Finish(const Options& options);
  std::string Finish() { return Finish(Options{}); }

 private:
  std::vector<std::string> objects;  // object n is objects[n - 1]
  std::vector<int> pages;
};

// Image samples of a fixed pattern: rows of (width * channels * bpc) bits,
// padded to whole bytes.
std::string PatternSamples(int width, int height, int channels, int bpc);

// The resources of a page with every kind of content: /F1 the embedded
// DejaVu Sans, /I1 a 1-bit, /I2 a grey and /I3 an RGB image of pattern
// samples, /S1 an axial shading from `from` to `to` (PDF colours, "1 0 0")
// across 400..550 at y 600. Returns the resource dictionary.
std::string AddEveryKindResources(PdfWriter& pdf, const std::string& from, const std::string& to);

// Writes bytes to a host file; false on failure.
bool WriteFile(const std::string& path, const std::string& bytes);

}  // namespace orv::documents::testing
