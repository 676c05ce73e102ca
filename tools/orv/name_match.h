// Matching what a person typed against a list of names: exact matches
// ignore case, spaces, '-' and '_'; near matches are the names within a
// small edit distance, for "did you mean" hints on option values and
// command typos.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace orv::tool {

// Upper case, with spaces, '-' and '_' removed: "iso-a0" and "ISO_A0" meet.
std::string FoldName(std::string_view text);

// Edit distance of the folded forms of the two texts: insertions,
// deletions, substitutions and swaps of neighbours count one each.
size_t NameDistance(std::string_view a, std::string_view b);

// The names nearest to `typed`, nearest first, at most `limit` of them, and
// none further than a third of the longer text (at least 1, at most 3
// edits). A name that starts with what was typed counts as near.
std::vector<std::string> NearNames(std::string_view typed, const std::vector<std::string>& names, size_t limit = 3);

// "; did you mean A, B or C?" for the near names, "" when there are none.
std::string DidYouMean(std::string_view typed, const std::vector<std::string>& names);

}  // namespace orv::tool
