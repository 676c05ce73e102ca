/*
 * Produces real TIFF and JPEG data from a callback that paints one row of 8-bit samples at a time.
 * WriteTiff sets the tags, then asks for each row in turn, packs or inverts it to suit the layout,
 * and hands it to libtiff. EncodeGroup4 goes through WriteTiff and a temporary file to pick out
 * the bare compressed strip. The two JPEG functions share Compress and differ in where the bytes
 * go: a file, or a buffer that libjpeg allocates.
 */
#include "tools/documents/testing/image_files.h"

#include <jpeglib.h>
#include <tiffio.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <unistd.h>

#include <algorithm>
#include <vector>

namespace orv::documents::testing {

namespace {

// Called by libtiff for errors and warnings alike, so the caller's string holds the latest
// message, cut at 511 characters.
int KeepMessage(TIFF*, void* user, const char*, const char* format, va_list args) {
  char text[512];
  std::vsnprintf(text, sizeof text, format, args);
  *static_cast<std::string*>(user) = text;
  return 1;
}

// The string behind error is handed to libtiff by address and must outlive the returned handle.
// The options can be freed at once because the open call copies the handlers into the handle. Null
// means the file could not be created.
TIFF* Open(const std::string& path, std::string& error) {
  TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
  TIFFOpenOptionsSetErrorHandlerExtR(options, KeepMessage, &error);
  TIFFOpenOptionsSetWarningHandlerExtR(options, KeepMessage, &error);
  TIFF* tif = TIFFOpenExt(path.c_str(), "w", options);
  TIFFOpenOptionsFree(options);
  return tif;
}

}  // namespace

bool WriteTiff(const std::string& path, const TiffSpec& layout, const RowFiller& rows, std::string& error) {
  TIFF* tif = Open(path, error);
  if (!tif) return false;
  TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, static_cast<uint32_t>(layout.width));
  TIFFSetField(tif, TIFFTAG_IMAGELENGTH, static_cast<uint32_t>(layout.height));
  TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, static_cast<uint16_t>(layout.bits));
  TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, static_cast<uint16_t>(layout.samples));
  TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  TIFFSetField(tif, TIFFTAG_COMPRESSION, static_cast<uint16_t>(layout.compression));
  TIFFSetField(tif, TIFFTAG_PHOTOMETRIC,
               layout.samples == 3 ? PHOTOMETRIC_RGB : layout.whiteIsZero ? PHOTOMETRIC_MINISWHITE : PHOTOMETRIC_MINISBLACK);
  TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, static_cast<uint32_t>(layout.rowsPerStrip > 0 ? layout.rowsPerStrip : layout.height));
  // Zero selects plain one-dimensional T.4 coding. The tag belongs to that codec, so it can be set
  // only after the compression has been chosen.
  if (layout.compression == COMPRESSION_CCITTFAX3) TIFFSetField(tif, TIFFTAG_GROUP3OPTIONS, 0);
  if (layout.dpi > 0) {
    TIFFSetField(tif, TIFFTAG_XRESOLUTION, static_cast<float>(layout.dpi));
    TIFFSetField(tif, TIFFTAG_YRESOLUTION, static_cast<float>(layout.dpi));
    TIFFSetField(tif, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
  }
  // The callback delivers one byte per sample whatever the file's depth, while line has the packed
  // size. That size is computed from the tags, so it must be asked for after they are set.
  std::vector<unsigned char> samples(static_cast<size_t>(layout.width) * layout.samples);
  std::vector<unsigned char> line(static_cast<size_t>(TIFFScanlineSize64(tif)));
  bool ok = true;
  for (int y = 0; y < layout.height && ok; ++y) {
    rows(y, samples.data());
    if (layout.bits == 1) {
      // The loop below only sets bits, so those of the previous row have to be cleared first.
      std::fill(line.begin(), line.end(), 0);
      for (int x = 0; x < layout.width; ++x) {
        const bool black = samples[x] < 128;
        // A bit is set for black when white is zero, and for white otherwise. The leftmost pixel
        // is the highest bit: x = 10 lands in byte 1 with mask 0x80 >> 2 = 0x20.
        if (black == layout.whiteIsZero) line[x >> 3] |= static_cast<unsigned char>(0x80 >> (x & 7));
      }
    } else {
      for (size_t i = 0; i < samples.size(); ++i)
        line[i] = layout.whiteIsZero ? static_cast<unsigned char>(255 - samples[i]) : samples[i];
    }
    ok = TIFFWriteScanline(tif, line.data(), static_cast<uint32_t>(y), 0) >= 0;
  }
  TIFFClose(tif);
  // A message from libtiff says more than this one, so it is kept when there is one.
  if (!ok && error.empty()) error = "cannot write " + path;
  return ok;
}

// Returns an empty string if any step fails. The layout leaves rowsPerStrip at 0, which puts the
// whole image into strip 0, so that one strip is the complete stream.
std::string EncodeGroup4(int width, int height, const RowFiller& rows) {
  char name[] = "/tmp/orv-g4-XXXXXX";
  const int fd = mkstemp(name);
  if (fd < 0) return {};
  // mkstemp is used to reserve a unique name; libtiff opens the file again by its path.
  close(fd);
  std::string error, out;
  TiffSpec layout;
  layout.width = width;
  layout.height = height;
  layout.compression = COMPRESSION_CCITTFAX4;
  layout.whiteIsZero = true;
  if (WriteTiff(name, layout, rows, error)) {
    TIFF* tif = TIFFOpen(name, "r");
    if (tif) {
      uint64_t* counts = nullptr;
      TIFFGetField(tif, TIFFTAG_STRIPBYTECOUNTS, &counts);
      out.resize(counts ? counts[0] : 0);
      // The raw read returns the strip's bytes still compressed, which is the form wanted here.
      if (TIFFReadRawStrip(tif, 0, out.data(), static_cast<tmsize_t>(out.size())) < 0) out.clear();
      TIFFClose(tif);
    }
  }
  std::remove(name);
  return out;
}

namespace {

constexpr UINT16 kJpegDpi = 400;

// Writes to file when it is given; otherwise libjpeg allocates a buffer, stores its address and
// length through memory and size, and the caller must free it.
bool Compress(FILE* file, unsigned char** memory, unsigned long* size, int width, int height, int components,
              int quality, const RowFiller& rows) {
  jpeg_compress_struct info{};
  jpeg_error_mgr errors{};
  info.err = jpeg_std_error(&errors);
  jpeg_create_compress(&info);
  if (file) jpeg_stdio_dest(&info, file);
  else jpeg_mem_dest(&info, memory, size);
  info.image_width = static_cast<JDIMENSION>(width);
  info.image_height = static_cast<JDIMENSION>(height);
  info.input_components = components;
  info.in_color_space = components == 1 ? JCS_GRAYSCALE : JCS_RGB;
  // The defaults depend on in_color_space, so that is set before. They also reset quality and
  // density, so those are set after.
  jpeg_set_defaults(&info);
  jpeg_set_quality(&info, quality, TRUE);
  // A JFIF density of 400 dots per inch, the resolution the callers draw at.
  info.write_JFIF_header = TRUE;
  info.density_unit = 1;
  info.X_density = info.Y_density = kJpegDpi;
  jpeg_start_compress(&info, TRUE);
  std::vector<unsigned char> row(static_cast<size_t>(width) * components);
  for (int y = 0; y < height; ++y) {
    rows(y, row.data());
    JSAMPROW p = row.data();
    jpeg_write_scanlines(&info, &p, 1);
  }
  // Flushes what the encoder still holds; the memory destination stores its final address and
  // length here, so size is not valid earlier.
  jpeg_finish_compress(&info);
  jpeg_destroy_compress(&info);
  return true;
}

}  // namespace

bool WriteJpeg(const std::string& path, int width, int height, int components, int quality, const RowFiller& rows,
               std::string& error) {
  FILE* file = std::fopen(path.c_str(), "wb");
  if (!file) {
    error = "cannot write " + path;
    return false;
  }
  Compress(file, nullptr, nullptr, width, height, components, quality, rows);
  // Buffered bytes may reach the disk only now, so the result of the close counts as a result of
  // the write.
  return std::fclose(file) == 0;
}

std::string EncodeJpeg(int width, int height, int components, int quality, const RowFiller& rows) {
  unsigned char* memory = nullptr;
  unsigned long size = 0;
  Compress(nullptr, &memory, &size, width, height, components, quality, rows);
  std::string out(reinterpret_cast<char*>(memory), size);
  // The buffer came from libjpeg's malloc, and out already has its own copy.
  std::free(memory);
  return out;
}

}  // namespace orv::documents::testing
