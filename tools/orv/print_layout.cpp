/*
 * Turns the --pages and --paper texts and a page's size into the values a print job starts with.
 * The three functions share no state. ParsePageRanges works on text alone, while both paper
 * functions walk the paper codes and skip those that settings::FindPaperSize does not know. Paper
 * sizes are tenths of a millimetre, so PaperForPage converts its points first.
 */
#include "tools/orv/print_layout.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>

#include "settings/model_info.h"
#include "tools/orv/commands.h"

namespace orv::tool {

// Reads the text left to right with one cursor, which number() moves past the digits it takes.
// Order and repeats are kept: "4,2-2" gives {3, 1}, and "2,2" gives page index 1 twice.
std::vector<int> ParsePageRanges(const std::string& text, int count) {
  std::vector<int> pages;
  if (text.empty()) {
    for (int i = 0; i < count; ++i) pages.push_back(i);
    return pages;
  }
  size_t at = 0;
  auto number = [&]() -> long {
    size_t start = at;
    while (at < text.size() && std::isdigit(static_cast<unsigned char>(text[at]))) ++at;
    // At most nine digits keep strtol within a 32-bit long, so the range checks below see the true
    // number.
    if (at == start || at - start > 9) throw UsageError("--pages takes page numbers and ranges, e.g. 1-3,7");
    return std::strtol(text.c_str() + start, nullptr, 10);
  };
  while (true) {
    const long first = number();
    long last = first;
    if (at < text.size() && text[at] == '-') {
      ++at;
      last = number();
    }
    if (first < 1 || last < first) throw UsageError("--pages takes ranges of pages from 1 upwards, e.g. 1-3,7");
    if (last > count)
      throw CommandError("page " + std::to_string(last) + " is not in the document, which has " + std::to_string(count) +
                         (count == 1 ? " page" : " pages"));
    for (long p = first; p <= last; ++p) pages.push_back(static_cast<int>(p - 1));
    if (at == text.size()) break;
    if (text[at] != ',') throw UsageError("--pages takes page numbers and ranges, e.g. 1-3,7");
    ++at;
  }
  return pages;
}

namespace {

std::string Normal(const std::string& text) {
  std::string out;
  for (char c : text) out += c == '-' || c == ' ' ? '_' : static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

// The standard papers: codes 257…278 (279 and 280 are rolls of any size).
constexpr int kLastStandardPaper = 278;

}  // namespace

std::optional<Paper> PaperByName(const std::string& text) {
  const std::string name = Normal(text);
  char* end = nullptr;
  const long code = std::strtol(name.c_str(), &end, 10);
  for (int c = settings::kFirstPaperCode; c <= settings::kLastPaperCode; ++c) {
    const settings::PaperSize* p = settings::FindPaperSize(c);
    if (!p) continue;
    const std::string keyword = p->pjlKeyword;
    // A number counts as a code when strtol used up the whole name. Names compare in Normal's
    // form: "arch-d" becomes "ARCH_D", and "a0" matches ISO_A0 without its prefix.
    if ((!name.empty() && *end == '\0' && code == c) || name == keyword ||
        (keyword.rfind("ISO_", 0) == 0 && name == keyword.substr(4)))
      return Paper{c, p->width, p->length};
  }
  return std::nullopt;
}

Paper PaperForPage(double width, double height) {
  // Points to tenths of a millimetre. Page sizes are often whole points
  // (A4 as 595 × 842, 297.04 mm long): a paper holds a page up to 1 mm larger.
  const long shortSide = std::lround(std::min(width, height) * 254 / 72);
  const long longSide = std::lround(std::max(width, height) * 254 / 72);
  constexpr long kTolerance = 10;
  std::optional<Paper> best;
  for (int c = settings::kFirstPaperCode; c <= kLastStandardPaper; ++c) {
    const settings::PaperSize* p = settings::FindPaperSize(c);
    // A paper's width is its short side, so comparing short with short and long with long covers
    // both orientations. 595 × 850.5 points become 2099 × 3000, too long for A4's 2970 plus 10.
    if (!p || p->width + kTolerance < shortSide || p->length + kTolerance < longSide) continue;
    if (!best || p->width * p->length < best->width * best->length) best = Paper{c, p->width, p->length};
  }
  if (best) return *best;
  return Paper{settings::kCustomPaper, shortSide, longSide};
}

}  // namespace orv::tool
