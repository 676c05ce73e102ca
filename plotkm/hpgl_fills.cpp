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
  // After "RF" and the slot number: the declared size and the values.
  std::string body = ",";
  AppendNumber(body, height);
  body += ',';
  AppendNumber(body, width);
  std::string pens;
  if (bitmap.bmBitsPixel == 1) {
    AppendTransposed(body, UnpackOneBit(bits, width, height, bitmap.bmWidthBytes), width, height, 0);
    body += ';';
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
    AppendTransposed(body, entries, width, height, 3);
    body += ';';
    for (int i = 0; i < used; ++i) {
      pens += "PC";
      AppendNumber(pens, i + 3);
      for (int k = 0; k < 3; ++k) {
        pens += ',';
        AppendNumber(pens, (table[i] >> (8 * k)) & 0xFF);
      }
    }
    pens += ';';
  }
  patternPens[number] = std::move(pens);
  patternBody[number] = std::move(body);
  return number;
}

void HpglWriter::SetPatternColors(int32_t foreground, int32_t background) {
  patternForeground = foreground;
  patternBackground = background;
}

void HpglWriter::WriteHatchDefinition(int slot, int style) {
  std::string text = "RF";
  AppendNumber(text, slot);
  text += ",16,16";
  std::vector<uint8_t> values = UnpackOneBit(kHatchBits[style], 16, 16, 2);
  AppendTransposed(text, values, 16, 16, 0);
  text += ';';
  stream.Write(text.data(), text.size());
}

int HpglWriter::FillSlotFor(int number, int preferred, bool& defined) {
  ++slotClock;
  int slot = patternSlot[number];
  defined = slot != 0;
  if (slot == 0) {
    // A free slot, the preferred one first; else the one selected longest ago.
    slot = preferred;
    if (slotPattern[slot] != 0) {
      static constexpr int kOrder[kFillSlots] = {8, 1, 2, 3, 4, 5, 6, 7};
      int oldest = 0;
      for (int candidate : kOrder) {
        if (slotPattern[candidate] == 0) {
          oldest = candidate;
          break;
        }
        if (oldest == 0 || slotUsed[candidate] < slotUsed[oldest]) oldest = candidate;
      }
      slot = oldest;
    }
    if (slotPattern[slot] != 0) patternSlot[slotPattern[slot]] = 0;
    slotPattern[slot] = number;
    patternSlot[number] = static_cast<uint8_t>(slot);
  }
  slotUsed[slot] = slotClock;
  return slot;
}

void HpglWriter::SelectFill(const RealizedBrush& brush) {
  // fillColor is the colour pen 1 holds; it changes only where PC1 is written.
  const bool colorChanged = brush.foreground != fillColor || colorOverride != 0;
  int32_t r, g, b;
  if (brush.kind == kBrushSolid && colorChanged) {
    ClosePolylineEncoded();
    ChooseColor(brush.foreground, r, g, b, fillColor);
    WritePenColor(1, r, g, b);
    WritePenColor(0, r, g, b);
  }
  auto hatchPens = [&] {
    ChooseColor(brush.foreground, r, g, b, fillColor);
    WritePenColor(1, r, g, b);
    WritePenColor(0, 255, 255, 255);
  };
  // A one-bit pattern prints with pen 1 where it is 1 and pen 0 where it is 0.
  auto patternPensFor = [&](int number) {
    if (!patternPens[number].empty()) return;
    int32_t unused;
    ChooseColor(patternForeground, r, g, b, fillColor);
    WritePenColor(1, r, g, b);
    ChooseColor(patternBackground, r, g, b, unused);
    WritePenColor(0, r, g, b);
  };
  if (brush.kind == fillType && brush.index == patternIndex) {
    // The same fill in another colour still needs its pens.
    if (brush.kind == kBrushHatch && colorChanged) {
      ClosePolylineEncoded();
      hatchPens();
    } else if (brush.kind == kBrushPattern && colorChanged && HasPattern(brush.index)) {
      ClosePolylineEncoded();
      patternPensFor(brush.index);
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
      hatchPens();
      patternIndex = brush.index;
      if (brush.index < 0 || brush.index > 5) break;
      bool defined;
      const int slot = FillSlotFor(brush.index + 2, brush.index + 2, defined);
      if (!defined) WriteHatchDefinition(slot, brush.index);
      stream << "FT11," << int32_t(slot);
      break;
    }
    case kBrushPattern: {
      ClosePolylineEncoded();
      patternIndex = brush.index;
      const int number = brush.index;
      if (!HasPattern(number)) break;
      bool defined;
      const int slot = FillSlotFor(number, kFillSlots, defined);
      // A colour pattern goes again at every selection: its pens 3-66 may
      // have been redefined by another one.
      if (!defined || !patternPens[number].empty()) {
        const std::string& pens = patternPens[number];
        stream.Write(pens.data(), pens.size());
        stream << "RF" << int32_t(slot);
        stream.Write(patternBody[number].data(), patternBody[number].size());
      }
      patternPensFor(number);
      stream << "FT11," << int32_t(slot);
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
