// Fill selection and the raster fill pattern table of the HP-GL/2 writer.
#include <cstring>
#include <vector>

#include "plotkm/hpgl_format.h"
#include "plotkm/hpgl_writer.h"

namespace orv::plotkm {
namespace {

const uint8_t kHatchBits[6][32] = {
    {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF},
    {0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1},
    {0x80, 0, 0x40, 0, 0x20, 0, 0x10, 0, 0x08, 0, 0x04, 0, 0x02, 0, 0x01, 0,
     0, 0x80, 0, 0x40, 0, 0x20, 0, 0x10, 0, 0x08, 0, 0x04, 0, 0x02, 0, 0x01},
    {0, 0x01, 0, 0x02, 0, 0x04, 0, 0x08, 0, 0x10, 0, 0x20, 0, 0x40, 0, 0x80,
     0x01, 0, 0x02, 0, 0x04, 0, 0x08, 0, 0x10, 0, 0x20, 0, 0x40, 0, 0x80, 0},
    {0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0xFF, 0xFF},
    {0x80, 0x01, 0x40, 0x02, 0x20, 0x04, 0x10, 0x08, 0x08, 0x10, 0x04, 0x20, 0x02, 0x40, 0x01, 0x80,
     0x01, 0x80, 0x02, 0x40, 0x04, 0x20, 0x08, 0x10, 0x10, 0x08, 0x20, 0x04, 0x40, 0x02, 0x80, 0x01},
};

void AppendNumber(std::string& text, int64_t value) {
  char digits[24];
  int n = FormatDecimal(digits, value);
  text.append(digits, static_cast<size_t>(n));
}

// One value per pixel, row by row; bit 0 of each byte is the first pixel.
std::vector<uint8_t> UnpackOneBit(const uint8_t* bits, int32_t width, int32_t height, int32_t stride) {
  std::vector<uint8_t> values(static_cast<size_t>(width) * height);
  for (int32_t r = 0; r < height; ++r) {
    const uint8_t* row = bits + static_cast<ptrdiff_t>(r) * stride;
    for (int32_t c = 0; c < width; ++c) values[static_cast<size_t>(r) * width + c] = (row[c / 8] >> (c % 8)) & 1;
  }
  return values;
}

// The RF values, transposed because HP-GL/2 X runs along the device y axis:
// pattern row r is source column r. A non-square pattern therefore declares
// its height as the pattern width.
void AppendTransposed(std::string& text, const std::vector<uint8_t>& values, int32_t width, int32_t height,
                      int valueOffset) {
  for (int32_t r = 0; r < width; ++r) {
    for (int32_t c = 0; c < height; ++c) {
      text += ',';
      AppendNumber(text, values[static_cast<size_t>(c) * width + r] + valueOffset);
    }
  }
}

}  // namespace

int HpglWriter::DefineRasterPattern(const PatternBitmap& bitmap) {
  ++patternCounter;
  if (patternCounter >= kPatternSlots) return kNoPattern;
  const int number = patternCounter;
  const int32_t width = bitmap.bmWidth;
  const int32_t height = bitmap.bmHeight;
  if (width <= 0 || height <= 0 || width > kMaxPatternSide || height > kMaxPatternSide || bitmap.bmBits == nullptr ||
      (bitmap.bmBitsPixel != 1 && bitmap.bmBitsPixel != 24))
    return kNoPattern;
  const auto* bits = static_cast<const uint8_t*>(bitmap.bmBits);
  std::string rf = "RF";
  AppendNumber(rf, number);
  rf += ',';
  AppendNumber(rf, height);
  rf += ',';
  AppendNumber(rf, width);
  std::string text;
  if (bitmap.bmBitsPixel == 1) {
    AppendTransposed(rf, UnpackOneBit(bits, width, height, bitmap.bmWidthBytes), width, height, 0);
    rf += ';';
    text = rf;
  } else {
    // The colour table: pens 3-66, each pixel written as its entry + 3.
    uint32_t table[kMaxPatternColors];
    int used = 0;
    std::vector<uint8_t> entries(static_cast<size_t>(width) * height);
    for (int32_t r = 0; r < height; ++r) {
      const uint8_t* row = bits + static_cast<ptrdiff_t>(r) * bitmap.bmWidthBytes;
      for (int32_t c = 0; c < width; ++c) {
        const uint8_t* px = row + 3 * c;
        uint32_t value = px[0] | uint32_t{px[1]} << 8 | uint32_t{px[2]} << 16;
        int entry = 0;
        while (entry < used && table[entry] != value) ++entry;
        if (entry == used) {
          // More colours than pens: the pattern cannot print as asked.
          if (used == kMaxPatternColors) return kNoPattern;
          table[used++] = value;
        }
        entries[static_cast<size_t>(r) * width + c] = static_cast<uint8_t>(entry);
      }
    }
    AppendTransposed(rf, entries, width, height, 3);
    rf += ';';
    for (int i = 0; i < used; ++i) {
      text += "PC";
      AppendNumber(text, i + 3);
      for (int k = 0; k < 3; ++k) {
        text += ',';
        AppendNumber(text, (table[i] >> (8 * k)) & 0xFF);
      }
    }
    text += ';';
    text += rf;
  }
  patternText[number] = std::move(text);
  patternSent[number] = 0;
  return number;
}

void HpglWriter::SetPatternColors(int32_t foreground, int32_t background) {
  patternForeground = foreground;
  patternBackground = background;
}

void HpglWriter::WriteHatchDefinition(int style) {
  std::string text = "RF";
  AppendNumber(text, style + 2);
  text += ",16,16";
  std::vector<uint8_t> values = UnpackOneBit(kHatchBits[style], 16, 16, 2);
  AppendTransposed(text, values, 16, 16, 0);
  text += ';';
  stream.Write(text.data(), text.size());
}

void HpglWriter::SelectFill(const RealizedBrush& brush) {
  bool colorChanged = false;
  if (brush.foreground != fillColor || colorOverride != 0) {
    ClosePolylineEncoded();
    int32_t r, g, b;
    ChooseColor(brush.foreground, r, g, b, fillColor);
    if (brush.kind == kBrushSolid) {
      WritePenColor(1, r, g, b);
      WritePenColor(0, r, g, b);
    }
    colorChanged = true;
  }
  if (brush.kind == fillType && brush.index == patternIndex) {
    // A hatch keeps its pattern number whatever its colour: a new colour for
    // the same hatch style still needs its pens.
    if (brush.kind == kBrushHatch && colorChanged) {
      int32_t r, g, b, recorded;
      ChooseColor(brush.foreground, r, g, b, recorded);
      WritePenColor(1, r, g, b);
      WritePenColor(0, 255, 255, 255);
    }
    return;
  }
  fillType = brush.kind;
  switch (brush.kind) {
    case kBrushSolid:
      ClosePolylineEncoded();
      stream << "FT";
      break;
    case kBrushHatch: {
      ClosePolylineEncoded();
      int32_t r, g, b, recorded;
      ChooseColor(brush.foreground, r, g, b, recorded);
      WritePenColor(1, r, g, b);
      WritePenColor(0, 255, 255, 255);
      patternIndex = brush.index;
      if (brush.index < 0 || brush.index > 5) break;
      if (!patternSent[brush.index + 2]) {
        WriteHatchDefinition(brush.index);
        patternSent[brush.index + 2] = 1;
      }
      stream << "FT11," << int32_t(brush.index + 2);
      break;
    }
    case kBrushPattern: {
      ClosePolylineEncoded();
      patternIndex = brush.index;
      const int number = brush.index;
      if (number < kFirstPattern || number > patternCounter || number >= kPatternSlots ||
          patternText[number].empty())
        break;
      if (!patternSent[number]) {
        const std::string& text = patternText[number];
        stream.Write(text.data(), text.size());
        // A colour pattern goes again at every selection: its pens 3-66 may
        // have been redefined by another one.
        patternSent[number] = text[0] == 'R' ? 1 : 0;
      }
      if (patternSent[number]) {
        int32_t r, g, b, recorded;
        ChooseColor(patternForeground, r, g, b, recorded);
        WritePenColor(1, r, g, b);
        ChooseColor(patternBackground, r, g, b, recorded);
        WritePenColor(0, r, g, b);
      }
      stream << "FT11," << int32_t(number);
      break;
    }
    default:
      break;
  }
}

void HpglWriter::SelectFillPen() {
  if (fillType == kBrushPattern) return;
  SelectPen(1);
}

}  // namespace orv::plotkm
