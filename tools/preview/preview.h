// Renders a job's bytes (PJL job ticket, HP-GL/2 pages, HP-RTL raster
// blocks) to one picture per page, from what the formats mean and from
// nothing else: the preview reads only the bytes a printer would receive.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

typedef struct _cairo_surface cairo_surface_t;

namespace orv::preview {

// The job ticket as the PJL lines set it.
struct JobTicket {
  std::string comment;                        // the first "@PJL COMMENT" text
  std::string jobName;                        // "@PJL JOB NAME="
  std::map<std::string, std::string> values;  // every "@PJL SET" variable (job and pages), last one wins
  std::vector<std::string> languages;         // each "@PJL ENTER LANGUAGE" in order
  bool endOfJob = false;                      // "@PJL EOJ" seen
  int Copies() const;                         // "COPIES", 1 when absent or unreadable
  std::string Value(const std::string& name) const;
};

// A command the renderer did not know or could not carry out, with the
// byte offset at which it starts in the job.
struct Problem {
  size_t offset = 0;
  std::string command;  // e.g. "HP-GL/2 XY", "ESC*b7M", "PJL @PJL FOO"
  std::string reason;
};

// One HP-RTL raster block as the job sent it (ESC*r#A ... ESC*rC).
struct RasterBlock {
  int bitsPerPixel = 1;  // ESC*v#W: bits per index, 24 for direct by pixel
  int width = 0;         // source pixels a row (ESC*r#S)
  int rows = 0;          // rows transferred
};

struct Page {
  cairo_surface_t* picture = nullptr;  // CAIRO_FORMAT_RGB24, owned by the Page
  int widthPx = 0, heightPx = 0;
  double widthInches = 0, lengthInches = 0;  // the media: width across, length along the feed
  std::map<std::string, int> commandCounts;  // "PD", "PE", "ESC*b#W", ... on this page
  std::vector<RasterBlock> rasters;          // in the order the job sent them
  Page() = default;
  Page(Page&& other) noexcept;
  Page& operator=(Page&& other) noexcept;
  Page(const Page&) = delete;
  Page& operator=(const Page&) = delete;
  ~Page();
  // The picture's pixel at (x, y) as 0xRRGGBB.
  uint32_t Pixel(int x, int y) const;
};

struct Options {
  double dpi = 100;               // resolution of the pictures
  bool antialias = true;          // off for pictures that are measured
  bool drawMediaFrame = true;     // the paper edge and the printable area, drawn faintly
  int deviceDpi = 0;              // the printer's dot size (RF pixels, PW0); 0: the job's own ESC*t#R, else 300
};

struct Preview {
  JobTicket ticket;
  std::vector<Page> pages;
  std::vector<Problem> problems;  // empty when every command was understood
};

Preview RenderJob(std::string_view bytes, const Options& options = {});

// Writes page-1.png, page-2.png, ... into the folder; returns the files written.
std::vector<std::string> WritePages(const Preview& preview, const std::string& folder);

// The ticket, the problems and the per-page command counts as JSON text.
std::string ToJson(const Preview& preview);

}  // namespace orv::preview
