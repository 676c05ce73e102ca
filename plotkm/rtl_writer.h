// HP-RTL raster blocks inside the HP-GL/2 stream: raster mode entry, palette,
// cursor, source and destination sizes, compressed rows.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/include/windef.h"
#include "plotkm/devmode_access.h"
#include "plotkm/hpgl_writer.h"
#include "plotkm/job_stream.h"

namespace orv::plotkm {

// What DrawImage needs of a Windows BITMAPINFO: the header fields and the
// colour table (entries blue, green, red as RGBQUAD keeps them).
struct RasterImageInfo {
  int32_t width = 0;   // biWidth
  int32_t height = 0;  // biHeight
  int32_t bitCount = 1;
  int32_t compression = 0;
  uint32_t sizeImage = 0;
  struct Entry {
    uint8_t blue, green, red, reserved;
  } colors[256] = {};
};

class RtlWriter {
 public:
  // Images wider than this are sent row by row.
  static constexpr int32_t kAdaptiveMaxWidth = 10000;
  static constexpr int32_t kMaxDecipoints = 65535;

  RtlWriter(OutputStream& stream, Devmode& devmode);
  virtual ~RtlWriter();
  RtlWriter(const RtlWriter&) = delete;
  RtlWriter& operator=(const RtlWriter&) = delete;

  // dest in device pixels, src in source pixels with memory rows (row 0 at
  // bits); bitsSize is what bits holds. 1 on success, 0 on refusal.
  int DrawImage(const RECTL& dest, const RECTL& src, const void* bits, size_t bitsSize, const RasterImageInfo& info,
                bool bottomUp, bool wordAligned);
  void BeginDocument() { cursorX = cursorY = 0; }
  void BeginPage() { cursorX = cursorY = 0; }
  void EndDocument() {}
  void EndPage() {}
  static RopCode MapRasterRop(uint32_t rop4);
  // Whether the white pixels of the next images let what is beneath show
  // (source transparency, ESC*v0N) or cover it (ESC*v1N, the default here).
  void SetSourceTransparent(bool transparent) { sourceTransparent = transparent; }
  int32_t RasterMode() const;

  // Device pixels to decipoints (1/720 inch) at this job's resolution and scale.
  int64_t Decipoints(int64_t pixels) const;

 private:
  void MoveCursor(int32_t x, int32_t y);
  int64_t RasterUnits(int64_t pixels) const;

  OutputStream& stream;
  Devmode& devmode;
  int32_t resolution;
  int32_t cursorX = 0;
  int32_t cursorY = 0;
  bool sourceTransparent = false;
};

}  // namespace orv::plotkm
