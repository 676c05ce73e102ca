// The one rule for text that goes into a quoted PJL value of the job stream
// (document names, owner, labels, stamp, account IDs): the value ends before
// the first double quote or control byte.
#pragma once

#include <string>

namespace orv::settings {

// Cuts text before the first double quote, CR, LF or other control byte
// (ESC starts the universal exit that the printer obeys anywhere, FF ends a
// page), or DEL. A tab may stay.
inline void CutToPjlValue(std::string& text) {
  for (size_t i = 0; i < text.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    if (c == '"' || (c < 0x20 && c != '\t') || c == 0x7F) {
      text.resize(i);
      return;
    }
  }
}

}  // namespace orv::settings
