// The choices orv print makes before a job starts: which pages, which
// paper and which orientation.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace orv::tool {

// "1-3,7" → 0-based page indexes in the order given; every page when text
// is empty. Throws UsageError for bad syntax and CommandError for a page
// beyond count.
std::vector<int> ParsePageRanges(const std::string& text, int count);

// A paper: a code 257…278, or custom (256) with its size.
struct Paper {
  int code = 0;
  long width = 0, length = 0;  // tenths of a millimetre, width ≤ length
};
// A paper code ("270") or name ("ISO_A0", "A0", "arch-d"), case-insensitive;
// nullopt when it names none.
std::optional<Paper> PaperByName(const std::string& text);
// The smallest standard paper that holds a page of width × height points
// in either orientation; else a roll paper of the page's own size.
Paper PaperForPage(double width, double height);

}  // namespace orv::tool
