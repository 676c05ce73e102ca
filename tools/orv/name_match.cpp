/*
 * Finds the names closest to a mistyped word and words them as a question to append to an error
 * message. DidYouMean takes its candidates from NearNames, which ranks them by NameDistance on
 * text folded by FoldName, so case, spaces, hyphens and underscores do not count as mistakes.
 * Names come back in their original spelling.
 */
#include "tools/orv/name_match.h"

#include <algorithm>
#include <cctype>

namespace orv::tool {

std::string FoldName(std::string_view text) {
  std::string out;
  for (char c : text)
    if (c != ' ' && c != '-' && c != '_') out += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

size_t NameDistance(std::string_view a, std::string_view b) {
  // Edits of one character, and two neighbours swapped ("pirnter"), count
  // one each (optimal string alignment).
  const std::string x = FoldName(a), y = FoldName(b);
  // d[i][j] is the distance between the first i characters of x and the first j of y.
  std::vector<std::vector<size_t>> d(x.size() + 1, std::vector<size_t>(y.size() + 1));
  for (size_t i = 0; i <= x.size(); ++i) d[i][0] = i;
  for (size_t j = 0; j <= y.size(); ++j) d[0][j] = j;
  for (size_t i = 1; i <= x.size(); ++i)
    for (size_t j = 1; j <= y.size(); ++j) {
      d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + (x[i - 1] == y[j - 1] ? 0 : 1)});
      if (i > 1 && j > 1 && x[i - 1] == y[j - 2] && x[i - 2] == y[j - 1]) d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
    }
  return d[x.size()][y.size()];
}

std::vector<std::string> NearNames(std::string_view typed, const std::vector<std::string>& names, size_t limit) {
  const std::string folded = FoldName(typed);
  std::vector<std::pair<size_t, std::string>> near;
  for (const std::string& name : names) {
    const std::string other = FoldName(name);
    const size_t longer = std::max(folded.size(), other.size());
    // A third of the longer name, from 1 to 3: 7 letters allow 2 edits, 12 or more allow 3.
    const size_t allowed = std::clamp<size_t>(longer / 3, 1, 3);
    size_t distance = NameDistance(folded, other);
    // "A0" for "ISO_A0" or "Roll 36" for "Roll 36in": what was typed is part of the name.
    if (distance > allowed && folded.size() >= 2 && other.find(folded) != std::string::npos) distance = allowed;
    if (distance <= allowed &&
        std::none_of(near.begin(), near.end(), [&](const auto& n) { return n.second == name; }))
      near.emplace_back(distance, name);
  }
  // Stable, so equally near names keep the caller's order when the limit cuts the list.
  std::stable_sort(near.begin(), near.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<std::string> out;
  for (size_t i = 0; i < near.size() && i < limit; ++i) out.push_back(near[i].second);
  return out;
}

std::string DidYouMean(std::string_view typed, const std::vector<std::string>& names) {
  const std::vector<std::string> near = NearNames(typed, names);
  if (near.empty()) return "";
  std::string text = "; did you mean ";
  for (size_t i = 0; i < near.size(); ++i) {
    // Three names read "a", "b" or "c".
    if (i > 0) text += i + 1 == near.size() ? " or " : ", ";
    text += "\"" + near[i] + "\"";
  }
  return text + "?";
}

}  // namespace orv::tool
