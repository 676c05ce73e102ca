/*
 * Builds a PDF in memory as a list of object texts and joins them into a file at the end. Each
 * adding method appends objects and returns a number, which later text uses as a reference such as
 * "5 0 R", so an object is normally added before those that point to it. The page tree is the
 * exception: its slot is reserved at the start and filled by Finish, once the pages are known. The
 * free functions supply test content and write the finished bytes to disk.
 */
#include "tools/documents/testing/pdf_writer.h"

#include <cstdio>
#include <fstream>
#include <iterator>

namespace orv::documents::testing {

namespace {

std::string Number(double v) {
  char text[32];
  std::snprintf(text, sizeof text, "%.10g", v);  // PDF numbers have no exponent
  return text;
}

}  // namespace

// These two must stay first: pages name object 1 as their parent, and the trailer names object 2
// as the root.
PdfWriter::PdfWriter() {
  objects.emplace_back();  // 1: the page tree, written by Finish
  objects.emplace_back("<< /Type /Catalog /Pages 1 0 R >>");
}

int PdfWriter::Add(const std::string& text) {
  objects.push_back(text);
  // The size after the push is the new object's number, since PDF objects count from 1.
  return static_cast<int>(objects.size());
}

int PdfWriter::AddStream(const std::string& entries, const std::string& data) {
  // /Length counts the data alone; the line break before endstream is not part of it.
  return Add("<< " + entries + " /Length " + std::to_string(data.size()) + " >>\nstream\n" + data + "\nendstream");
}

int PdfWriter::EmbedTrueType(const std::string& fontFile, const std::string& name) {
  std::ifstream in(fontFile, std::ios::binary);
  const std::string data{std::istreambuf_iterator<char>(in), {}};
  // /Length1 is the font's unpacked length. It equals the stream's length here because no filter
  // is applied.
  const int file = AddStream("/Length1 " + std::to_string(data.size()), data);
  const int descriptor = Add("<< /Type /FontDescriptor /FontName /" + name +
                             " /Flags 32 /FontBBox [-1021 -463 1793 1232] /ItalicAngle 0 /Ascent 928 /Descent -236"
                             " /CapHeight 729 /StemV 80 /FontFile2 " + std::to_string(file) + " 0 R >>");
  return Add("<< /Type /Font /Subtype /TrueType /BaseFont /" + name + " /Encoding /WinAnsiEncoding /FontDescriptor " +
             std::to_string(descriptor) + " 0 R >>");
}

int PdfWriter::AddImage(int width, int height, int bpc, const std::string& colorSpace, const std::string& samples) {
  return AddStream("/Type /XObject /Subtype /Image /Width " + std::to_string(width) + " /Height " +
                       std::to_string(height) + " /BitsPerComponent " + std::to_string(bpc) + " /ColorSpace " +
                       colorSpace,
                   samples);
}

int PdfWriter::AddAxialShading(double x0, double y0, double x1, double y1, const std::string& c0,
                               const std::string& c1) {
  // A type 2 function with /N 1 blends linearly from c0 to c1, and /Extend carries the end colours
  // on past both ends of the axis.
  return Add("<< /ShadingType 2 /ColorSpace /DeviceRGB /Coords [" + Number(x0) + " " + Number(y0) + " " + Number(x1) +
             " " + Number(y1) + "] /Function << /FunctionType 2 /Domain [0 1] /C0 [" + c0 + "] /C1 [" + c1 +
             "] /N 1 >> /Extend [true true] >>");
}

// The content stream is added first because the page needs its number. Pages appear in the order
// of these calls.
void PdfWriter::AddPage(double width, double height, const std::string& content, const std::string& resources) {
  const int contents = AddStream("", content);
  pages.push_back(Add("<< /Type /Page /Parent 1 0 R /MediaBox [0 0 " + Number(width) + " " + Number(height) +
                      "] /Resources " + resources + " /Contents " + std::to_string(contents) + " 0 R >>"));
}

std::string PdfWriter::Finish(const Options& options) {
  std::string kids;
  for (int p : pages) kids += std::to_string(p) + " 0 R ";
  // A claimed count, 0 included, is written even if it disagrees with the number of entries in
  // /Kids.
  const long long count = options.claimedPages >= 0 ? options.claimedPages : static_cast<long long>(pages.size());
  objects[0] = "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(count) + " >>";
  int encrypt = 0;
  if (options.encrypted) {
    // RC4 40-bit, revision 2; the hashes match no password given here.
    const std::string hash(64, 'A');
    // This is appended like any other object, so it must come before the loop that writes them.
    // Only the dictionary is added; strings and streams are written as they stand.
    encrypt = Add("<< /Filter /Standard /V 1 /R 2 /P -44 /O <" + hash + "> /U <" + hash + "> >>");
  }
  // Four bytes above 127 in a comment tell programs that the file is binary.
  std::string out = "%PDF-1.4\n%\xE2\xE3\xCF\xD3\n";
  std::vector<size_t> offsets;
  for (size_t i = 0; i < objects.size(); ++i) {
    // The cross-reference table needs the byte position of each object's header, so it is noted
    // before the object is appended.
    offsets.push_back(out.size());
    out += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
  }
  const size_t xref = out.size();
  // One entry more than there are objects: entry 0 is the head of the free list.
  out += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
  for (size_t offset : offsets) {
    char line[24];
    // An entry has to be exactly 20 bytes, line end included, since readers find entry n by
    // multiplication. Hence the space before the newline.
    std::snprintf(line, sizeof line, "%010zu 00000 n \n", offset);
    out += line;
  }
  out += "trailer\n<< /Size " + std::to_string(objects.size() + 1) + " /Root 2 0 R";
  if (encrypt) out += " /Encrypt " + std::to_string(encrypt) + " 0 R /ID [<0123456789ABCDEF0123456789ABCDEF> <0123456789ABCDEF0123456789ABCDEF>]";
  out += " >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
  return out;
}

std::string PatternSamples(int width, int height, int channels, int bpc) {
  std::string s;
  // Rounds up to whole bytes: 16 RGB pixels of 8 bits take 48 bytes, and 10 one-bit pixels take 2.
  const int rowBytes = (width * channels * bpc + 7) / 8;
  // The same arguments give the same bytes on each run. Byte 8 of row 0 is 296 & 0xFF = 40.
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < rowBytes; ++x) s += static_cast<char>((x * 37 + y * 11) & 0xFF);
  return s;
}

// The returned text refers to objects by number, so it is valid only for pages of the same writer.
std::string AddEveryKindResources(PdfWriter& pdf, const std::string& from, const std::string& to) {
  const int font = pdf.EmbedTrueType("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", "DejaVuSans");
  const int mono = pdf.AddImage(32, 16, 1, "/DeviceGray", PatternSamples(32, 16, 1, 1));
  const int grey = pdf.AddImage(16, 16, 8, "/DeviceGray", PatternSamples(16, 16, 1, 8));
  const int colour = pdf.AddImage(16, 16, 8, "/DeviceRGB", PatternSamples(16, 16, 3, 8));
  const int shading = pdf.AddAxialShading(400, 600, 550, 600, from, to);
  return "<< /Font << /F1 " + std::to_string(font) + " 0 R >> /XObject << /I1 " + std::to_string(mono) +
         " 0 R /I2 " + std::to_string(grey) + " 0 R /I3 " + std::to_string(colour) + " 0 R >> /Shading << /S1 " +
         std::to_string(shading) + " 0 R >> >>";
}

bool WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // A failed open also makes the write fail, so this one test covers both.
  return static_cast<bool>(out);
}

}  // namespace orv::documents::testing
