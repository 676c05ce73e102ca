// make-drawing FILE.pdf: writes the demo drawing, a two-page plan made of
// line work, hatching, dashed centre lines, curves, text in an embedded
// font and an image.
#include <cmath>
#include <cstdio>
#include <string>

#include "tools/documents/testing/pdf_writer.h"

namespace {

using orv::documents::testing::PdfWriter;

std::string F(double v) {
  char text[32];
  std::snprintf(text, sizeof text, "%.2f", v);
  return text;
}

// A grey ramp with a ring, 64 × 64 samples.
std::string Picture() {
  std::string samples;
  for (int y = 0; y < 64; ++y)
    for (int x = 0; x < 64; ++x) {
      const double r = std::hypot(x - 31.5, y - 31.5);
      samples += static_cast<char>(r > 20 && r < 26 ? 0 : 128 + x * 2);
    }
  return samples;
}

std::string Plan(int sheet) {
  std::string c = "0 G 1.5 w 20 20 1150 802 re S\n";  // the border
  // Walls: two rooms.
  c += "4 w 2 J 0 j 100 150 m 600 150 l 600 650 l 100 650 l h S 600 150 m 1000 150 l 1000 500 l 600 500 l S\n";
  // Hatching inside a clip of the second room.
  c += "q 600 150 400 350 re W n 0.5 w\n";
  for (int i = -400; i < 400; i += 12) c += F(600 + i) + " 150 m " + F(950 + i) + " 500 l\n";
  c += "S Q\n";
  // Dashed centre lines and a door swing.
  c += "0.6 w [12 4 2 4] 0 d 350 100 m 350 700 l 80 400 m 620 400 l S [] 0 d\n";
  c += "1 w 600 300 m 655 300 700 255 700 200 c S\n";
  // Dimension lines.
  c += "0.3 w 100 120 m 600 120 l S 100 115 m 100 125 l 600 115 m 600 125 l S\n";
  // The title block.
  c += "0.9 0.9 0.9 rg 800 40 350 90 re f 0 g 800 40 350 90 re S\n";
  c += "BT /F1 18 Tf 815 100 Td (ORV demo drawing) Tj /F1 10 Tf 0 -22 Td (Sheet " + std::to_string(sheet) +
       " of 2   scale 1:50   line work, hatching, text) Tj ET\n";
  c += "BT /F1 12 Tf 330 130 Td (5000) Tj ET\n";
  // A picture in the first room.
  c += "q 160 0 0 160 150 450 cm /Im1 Do Q\n";
  return c;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make-drawing FILE.pdf\n");
    return 2;
  }
  PdfWriter pdf;
  const int font = pdf.EmbedTrueType("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", "DejaVuSans");
  const int image = pdf.AddImage(64, 64, 8, "/DeviceGray", Picture());
  const std::string resources = "<< /Font << /F1 " + std::to_string(font) + " 0 R >> /XObject << /Im1 " +
                                std::to_string(image) + " 0 R >> >>";
  for (int sheet = 1; sheet <= 2; ++sheet) pdf.AddPage(1190, 842, Plan(sheet), resources);
  if (!orv::documents::testing::WriteFile(argv[1], pdf.Finish())) {
    std::fprintf(stderr, "make-drawing: cannot write %s\n", argv[1]);
    return 1;
  }
  return 0;
}
