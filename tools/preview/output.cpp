// Writing a preview out: PNG pictures and the JSON summary.
#include <cairo.h>

#include <filesystem>
#include <nlohmann/json.hpp>

#include "tools/preview/preview.h"

namespace orv::preview {

// Numbers the files from 1 in page order. The first picture that fails to write throws, and files
// already written stay in the folder.
std::vector<std::string> WritePages(const Preview& preview, const std::string& folder) {
  std::filesystem::create_directories(folder);
  std::vector<std::string> files;
  for (size_t i = 0; i < preview.pages.size(); ++i) {
    const std::string file = (std::filesystem::path(folder) / ("page-" + std::to_string(i + 1) + ".png")).string();
    if (cairo_surface_write_to_png(preview.pages[i].picture, file.c_str()) != CAIRO_STATUS_SUCCESS)
      throw std::runtime_error("cannot write " + file);
    files.push_back(file);
  }
  return files;
}

// Copies the ticket, then each page, then the problems into an ordered object, so keys come out in
// the order they are assigned here.
std::string ToJson(const Preview& preview) {
  nlohmann::ordered_json out;
  const JobTicket& t = preview.ticket;
  out["ticket"]["comment"] = t.comment;
  out["ticket"]["jobName"] = t.jobName;
  // This is the parsed count, 1 when the job sets none; the text as sent, if there is any, appears
  // under "values".
  out["ticket"]["copies"] = t.Copies();
  out["ticket"]["paper"] = t.Value("PAPER");
  out["ticket"]["media"] = t.Value("MEDIANAME");
  out["ticket"]["mediaSource"] = t.Value("MEDIASOURCE");
  out["ticket"]["languages"] = t.languages;
  out["ticket"]["endOfJob"] = t.endOfJob;
  // Starting from an explicit object makes a ticket without variables print {} and not null; the
  // arrays below are created empty for the same reason.
  nlohmann::ordered_json values = nlohmann::ordered_json::object();
  for (const auto& [k, v] : t.values) values[k] = v;
  out["ticket"]["values"] = values;
  out["pages"] = nlohmann::ordered_json::array();
  for (const Page& p : preview.pages) {
    nlohmann::ordered_json page;
    page["widthInches"] = p.widthInches;
    page["lengthInches"] = p.lengthInches;
    page["widthPx"] = p.widthPx;
    page["heightPx"] = p.heightPx;
    nlohmann::ordered_json counts = nlohmann::ordered_json::object();
    for (const auto& [k, v] : p.commandCounts) counts[k] = v;
    page["commands"] = counts;
    page["rasters"] = nlohmann::ordered_json::array();
    // A list made only of pairs that start with a string becomes a JSON object, so each raster is
    // one object with three keys.
    for (const RasterBlock& r : p.rasters)
      page["rasters"].push_back({{"bitsPerPixel", r.bitsPerPixel}, {"width", r.width}, {"rows", r.rows}});
    out["pages"].push_back(page);
  }
  // Stays an empty array when every command was understood.
  out["unknown"] = nlohmann::ordered_json::array();
  for (const Problem& p : preview.problems)
    out["unknown"].push_back({{"offset", p.offset}, {"command", p.command}, {"reason", p.reason}});
  // Commands may hold raw bytes; keep the JSON valid whatever they are.
  return out.dump(2, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace orv::preview
