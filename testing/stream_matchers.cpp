/*
 * Compares two print streams and explains a mismatch both by byte offset and by command. The
 * splitter walks the bytes once, switching between PJL lines, escape sequences and HP-GL/2
 * instructions as the stream itself changes language. Each token starts where the previous one
 * ended, so the tokens joined together give back the input, even when it is cut off or malformed.
 * The comparison uses the splitter only after the raw bytes differ, and prints everything through
 * the escaper so that control bytes stay readable.
 */
#include "testing/stream_matchers.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>

#include "testing/job_stream.h"

namespace orv::testing {

std::string Escaped(std::string_view bytes) {
  std::string out;
  for (unsigned char c : bytes) {
    if (c == 0x1B) out += "\\e";
    else if (c == '\r') out += "\\r";
    else if (c == '\n') out += "\\n";
    else if (c == '\\') out += "\\\\";
    else if (c < 0x20 || c >= 0x7F) {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X", c);
      out += hex;
    } else out += static_cast<char>(c);
  }
  return out;
}

std::vector<std::string> SplitStream(std::string_view s) {
  std::vector<std::string> tokens;
  size_t i = 0;
  // True while the bytes are to be read as whole lines. A stream starts that way, and each
  // universal exit returns to it.
  bool pjl = true;
  while (i < s.size()) {
    size_t begin = i;
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (c == 0x1B) {
      // Tested before the general escape parser, because the exit also takes in its line end and
      // switches back to PJL.
      if (s.substr(i, kUel.size()) == kUel) {
        i += kUel.size();
        if (s.substr(i, 2) == "\r\n") i += 2;
        pjl = true;
      } else {
        ++i;
        if (i < s.size()) ++i;  // parameter character: % * &
        // Value fields, each closed by a letter; an upper-case letter ends it.
        size_t dataBytes = 0;
        std::string value;
        while (i < s.size()) {
          char d = s[i++];
          if (std::isalpha(static_cast<unsigned char>(d))) {
            // For ESC *b3W followed by ABC, the b only clears the value, 3 is collected, and W
            // stores 3 and ends the sequence; the skip after the loop then takes in ABC.
            if (d == 'W' || d == 'w') dataBytes = value.empty() ? 0 : std::strtoul(value.c_str(), nullptr, 10);
            value.clear();
            if (std::isupper(static_cast<unsigned char>(d))) break;
            // A lower-case w lets further fields follow, so its data is skipped right here, before
            // the next value is read.
            if (d == 'w') {
              i = std::min(s.size(), i + dataBytes);
              dataBytes = 0;
            }
          } else {
            value += d;
          }
        }
        // Clamped so that a count larger than the remaining bytes ends the token at the end of the
        // stream.
        i = std::min(s.size(), i + dataBytes);
        std::string_view seq = s.substr(begin, i - begin);
        // This sequence enters HP-GL/2, where the line rule would swallow many instructions as one
        // token.
        if (seq == "\x1b%0B") pjl = false;
      }
    } else if (pjl || s.substr(i, 4) == "@PJL") {
      pjl = true;
      size_t end = s.find('\n', i);
      i = end == std::string_view::npos ? s.size() : end + 1;
      // The literal is 22 characters long. What follows the line is in the named language, so line
      // mode ends.
      if (s.substr(begin, 22) == "@PJL ENTER LANGUAGE = ") pjl = false;
    } else if (c == ';') {
      ++i;
    } else {
      i += std::min<size_t>(2, s.size() - i);
      std::string_view name = s.substr(begin, i - begin);
      // PE data is encoded and may contain letters and signs, so only the semicolon can end it.
      if (name == "PE") {
        size_t end = s.find(';', i);
        i = end == std::string_view::npos ? s.size() : end + 1;
      } else if (name == "CO" && i < s.size() && s[i] == '"') {
        size_t end = s.find('"', i + 1);
        i = end == std::string_view::npos ? s.size() : end + 1;
      } else {
        // Takes numeric parameters and one semicolon: "PU0,0;PD" splits into "PU0,0;" and "PD".
        while (i < s.size()) {
          unsigned char d = static_cast<unsigned char>(s[i]);
          if (std::isdigit(d) || d == ',' || d == '-' || d == '.' || d == '+') ++i;
          else break;
        }
        if (i < s.size() && s[i] == ';') ++i;
      }
    }
    tokens.emplace_back(s.substr(begin, i - begin));
  }
  return tokens;
}

::testing::AssertionResult StreamEq(const char* actualExpr, const char* expectedExpr, std::string_view actual,
                                    std::string_view expected) {
  if (actual == expected) return ::testing::AssertionSuccess();
  size_t at = 0;
  while (at < actual.size() && at < expected.size() && actual[at] == expected[at]) ++at;
  // Shows up to 40 bytes before the difference: at offset 100 the excerpt covers 60 to 179, at
  // offset 25 it starts at 0. When one stream is a prefix of the other, the offset is the shorter
  // length.
  size_t from = at > 40 ? at - 40 : 0;
  auto result = ::testing::AssertionFailure();
  result << actualExpr << " differs from " << expectedExpr << " at offset " << at << " (sizes " << actual.size()
         << " and " << expected.size() << ")\n  actual:   ..." << Escaped(actual.substr(from, 120))
         << "\n  expected: ..." << Escaped(expected.substr(from, 120)) << "\n";
  auto a = SplitStream(actual);
  auto e = SplitStream(expected);
  size_t k = 0;
  while (k < a.size() && k < e.size() && a[k] == e[k]) ++k;
  result << "  first differing token #" << k << ":\n    actual:   "
         << (k < a.size() ? Escaped(a[k]) : std::string("<end>")) << "\n    expected: "
         << (k < e.size() ? Escaped(e[k]) : std::string("<end>")) << "\n";
  return result;
}

}  // namespace orv::testing
