#include "plotkm/rtl_writer.h"

#include <cstring>
#include <vector>

#include "plotkm/rtl_encoders.h"

namespace orv::plotkm {
namespace {

class StreamBlockSink : public AdaptiveEncoder::Sink {
 public:
  explicit StreamBlockSink(OutputStream& out) : stream(out) {}
  void Block(Bytes block) override {
    stream << "\x1b*b" << static_cast<int32_t>(block.size()) << "W";
    stream.Write(block.data(), block.size());
  }

 private:
  OutputStream& stream;
};

int32_t ScaleOf(const DEVMODEW& dm) { return dm.dmScale > 0 ? dm.dmScale : 100; }

}  // namespace

RtlWriter::RtlWriter(OutputStream& out, Devmode& devmodeRef) : stream(out), devmode(devmodeRef) {
  DevmodeRefs d(devmode);
  resolution = d.dm.dmPrintQuality * ScaleOf(d.dm) / 100;
  if (resolution <= 0) resolution = 400;
}

RtlWriter::~RtlWriter() = default;

RopCode RtlWriter::MapRasterRop(uint32_t rop4) {
  if (rop4 == 0xCCCC || rop4 == 0xF0F0 || rop4 == 0xFBFB) return 0;
  return 0x01000000;
}

int32_t RtlWriter::RasterMode() const { return DevmodeRefs(devmode).dmx.dmxRasterMode; }

int64_t RtlWriter::Decipoints(int64_t pixels) const {
  return pixels * 720 / resolution * 100 / ScaleOf(DevmodeRefs(devmode).dm);
}

int64_t RtlWriter::RasterUnits(int64_t pixels) const {
  const int64_t perInch = DevmodeRefs(devmode).dmx.dmxNativeRes != 0 ? 4000 : 3000;
  return pixels * perInch / resolution / 10;
}

void RtlWriter::MoveCursor(int32_t x, int32_t y) {
  DevmodeRefs d(devmode);
  const int32_t perInch = d.dmx.dmxNativeRes != 0 ? 400 : 300;
  const int32_t scale = ScaleOf(d.dm);
  // The raster x axis runs along the device x axis, which the HP-GL/2 mapping
  // shifts by the left margin; y by the top margin.
  auto margin = [&](LONG raw) { return static_cast<int64_t>((int64_t{raw} * perInch + 500) / 1000); };
  int64_t targetX = RasterUnits(x) * 100 / scale + margin(d.dmx.dmxLeftMargin);
  int64_t targetY = RasterUnits(y) * 100 / scale + margin(d.dmx.dmxTopMargin);
  int64_t dx = targetX - cursorX;
  int64_t dy = targetY - cursorY;
  if (cursorX == 0 && cursorY == 0) stream << "\x1b*p" << int32_t{0} << "x" << int32_t{0} << "Y";
  cursorX = static_cast<int32_t>(targetX);
  cursorY = static_cast<int32_t>(targetY);
  while (dx != 0 || dy != 0) {
    int64_t px = dx > 32767 ? 32767 : dx < -32767 ? -32767 : dx;
    int64_t py = dy > 32767 ? 32767 : dy < -32767 ? -32767 : dy;
    stream << "\x1b*p" << (px < 0 ? "-" : "+") << static_cast<int32_t>(px < 0 ? -px : px) << "x"
           << (py < 0 ? "-" : "+") << static_cast<int32_t>(py < 0 ? -py : py) << "Y";
    dx -= px;
    dy -= py;
  }
}

int RtlWriter::DrawImage(const RECTL& dest, const RECTL& src, const void* bits, size_t bitsSize,
                         const RasterImageInfo& info, bool bottomUp, bool wordAligned) {
  DevmodeRefs d(devmode);
  const int64_t dw = int64_t{dest.right} - dest.left;
  const int64_t dh = int64_t{dest.bottom} - dest.top;
  const int64_t sw = int64_t{src.right} - src.left;
  const int64_t sh = int64_t{src.bottom} - src.top;
  if (sw <= 0 || sh <= 0 || dw <= 0 || dh <= 0) return 0;
  const bool scaled = dw != sw || dh != sh;
  if (scaled && (Decipoints(dw) > kMaxDecipoints || Decipoints(dh) > kMaxDecipoints)) return 0;
  const int32_t bpp = info.bitCount;
  if (info.compression != 0 || (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 24)) return 0;
  if (bits == nullptr || info.width <= 0 || info.height <= 0) return 0;

  // Row layout, checked against the bitmap before anything is written: the
  // source rectangle must lie inside the bitmap and the bitmap inside bits.
  const size_t stride = wordAligned ? static_cast<size_t>((int64_t{bpp} * info.width + 15) / 8) & ~size_t{1}
                                    : static_cast<size_t>((int64_t{bpp} * info.width + 31) / 8) & ~size_t{3};
  if (src.left < 0 || src.top < 0 || src.right > info.width || src.bottom > info.height) return 0;
  const size_t total = stride * static_cast<size_t>(info.height);
  if (total > bitsSize) return 0;
  const size_t leftByte = static_cast<size_t>(int64_t{bpp} * src.left / 8);
  const size_t rowBytes = static_cast<size_t>((int64_t{bpp} * sw + 7) / 8);
  const bool darkening = d.dmx.dmxColorDarkening != 0;

  stream << "\x1b%0A";
  cursorX = cursorY = 0;
  stream << "\x1b*p0P";
  stream << "\x1b*t" << resolution << "R";
  const uint8_t cid[6] = {0, static_cast<uint8_t>(bpp == 24 ? 3 : 1), static_cast<uint8_t>(bpp == 24 ? 3 : bpp), 8, 8,
                          8};
  stream << "\x1b*v6W";
  stream.Write(cid, sizeof cid);
  if (bpp <= 8) {
    const int entries = 1 << bpp;
    stream << "\x1b*v";
    for (int i = 0; i < entries; ++i) {
      const auto& e = info.colors[i];
      int32_t r = e.red, g = e.green, b = e.blue;
      if (darkening) {
        if (r == 255 && g == 255 && b == 255) r = g = b = 255;
        else r = g = b = 0;
      }
      stream << r << "a" << g << "b" << b << "c" << static_cast<int32_t>(i) << (i + 1 == entries ? "I" : "i");
    }
  }
  // The print model starts with transparent source pixels: an opaque image
  // says so, or its white pixels would not cover what is beneath.
  stream << (sourceTransparent ? "\x1b*v0N" : "\x1b*v1N");
  MoveCursor(dest.left, dest.top);
  stream << "\x1b*r" << static_cast<int32_t>(sw) << "s" << static_cast<int32_t>(sh) << "T";
  if (!scaled && ScaleOf(d.dm) == 100) {
    stream << "\x1b*r1A";
  } else {
    stream << "\x1b*t" << static_cast<int32_t>(Decipoints(dw)) << "h" << static_cast<int32_t>(Decipoints(dh)) << "V"
           << "\x1b*r3A";
  }
  stream << "\x1b*t0J";

  // Rows are prepared one at a time, from the rectangle's first byte to the
  // end of the bitmap row: a bitmap of any size costs one row of memory.
  const uint8_t* const base = static_cast<const uint8_t*>(bits);
  const size_t tail = stride - leftByte;
  std::vector<uint8_t> prepared(tail);
  // A 1- or 4-bit rectangle that does not start on a byte: its rows are
  // shifted so that the first pixel sent is the rectangle's first.
  const int shift = static_cast<int>((int64_t{bpp} * src.left) % 8);
  auto memoryRow = [&](int64_t k) {
    // k-th row sent, in image order.
    const int64_t row = bottomUp ? src.bottom - 1 - k : src.top + k;
    const uint8_t* from = base + static_cast<size_t>(row) * stride + leftByte;
    uint8_t* p = prepared.data();
    if (shift != 0) {
      for (size_t i = 0; i < tail; ++i)
        p[i] = static_cast<uint8_t>((from[i] << shift) | (i + 1 < tail ? from[i + 1] >> (8 - shift) : 0));
    } else if (bpp == 24) {
      // DIB rows are blue, green, red; the printer takes red first.
      for (int64_t c = 0; c < sw; ++c, p += 3, from += 3) {
        p[0] = from[2];
        p[1] = from[1];
        p[2] = from[0];
      }
      std::memcpy(p, from, tail - 3 * static_cast<size_t>(sw));
    } else {
      std::memcpy(p, from, tail);
    }
    return prepared.data();
  };

  if (sw <= kAdaptiveMaxWidth && sh > 64 && sw > 64 && !darkening) {
    stream << "\x1b*b" << int32_t{5} << "M";
    size_t span = stride - leftByte;
    // A row long enough to overflow a block carries only the rectangle's bytes.
    if (span > AdaptiveEncoder::kMaxRowBytes) span = rowBytes;
    StreamBlockSink sink(stream);
    AdaptiveEncoder encoder(span, sink);
    for (int64_t k = 0; k < sh; ++k) encoder.AddRow(Bytes(memoryRow(k), span));
    encoder.Finish();
  } else {
    int32_t method = bpp == 24 ? 3 : 2;
    if (sw <= 64 && sh <= 64) method = 0;
    stream << "\x1b*b" << method << "M";
    std::vector<uint8_t> seed(rowBytes, 0);
    std::vector<uint8_t> row(rowBytes);
    std::vector<uint8_t> out(2 * stride + 16);
    for (int64_t k = 0; k < sh; ++k) {
      std::memcpy(row.data(), memoryRow(k), rowBytes);
      if (darkening && bpp == 24) {
        for (size_t c = 0; c + 2 < rowBytes; c += 3) {
          bool white = row[c] == 255 && row[c + 1] == 255 && row[c + 2] == 255;
          if (!white) row[c] = row[c + 1] = row[c + 2] = 0;
        }
      }
      std::optional<size_t> n;
      if (method == 0) {
        n = rowBytes;
        std::memcpy(out.data(), row.data(), rowBytes);
      } else if (method == 2) {
        n = EncodePackBits(row, out);
      } else {
        n = EncodeDeltaRow(row, seed, out);
      }
      size_t count = n.value_or(0);
      stream << "\x1b*b" << static_cast<int32_t>(count) << "W";
      stream.Write(out.data(), count);
      seed.swap(row);
      row.resize(rowBytes);
    }
  }
  stream << "\x1b*rC" << "\x1b*p1P" << "\x1b%0B";
  cursorX = cursorY = 0;
  return 1;
}

}  // namespace orv::plotkm
