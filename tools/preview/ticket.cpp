// The PJL job ticket: "@PJL" lines read into the settings they carry.
#include "tools/preview/ticket.h"

#include <cctype>
#include <charconv>

namespace orv::preview {

// The whole value must be a positive int. "3" gives 3, while a missing value, "0", "2x" or an
// overflowing number gives 1.
int JobTicket::Copies() const {
  const std::string text = Value("COPIES");
  int copies = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), copies);
  return error == std::errc() && end == text.data() + text.size() && copies > 0 ? copies : 1;
}

std::string JobTicket::Value(const std::string& name) const {
  auto it = values.find(name);
  return it == values.end() ? std::string() : it->second;
}

namespace {

std::string Trim(std::string_view s) {
  size_t b = 0, e = s.size();
  while (b < e && std::isspace(static_cast<unsigned char>(s[b]))) ++b;
  while (e > b && std::isspace(static_cast<unsigned char>(s[e - 1]))) --e;
  return std::string(s.substr(b, e - b));
}

std::string Upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

// A PJL value: a quoted string loses its quotes.
std::string Unquote(std::string s) {
  // The size check stops a lone quote from counting as both the opening and the closing one.
  if (s.size() >= 2 && s.front() == '"' && s.back() == '"') return s.substr(1, s.size() - 2);
  return s;
}

}  // namespace

// Splits a line into command, key and value. For example, @PJL set copies = "3" gives SET, COPIES
// and 3. The "@PJL" prefix must be in upper case, but the command and key may be in either.
PjlLine ReadPjlLine(std::string_view line, JobTicket& ticket) {
  std::string text = Trim(line);
  if (text.rfind("@PJL", 0) != 0) return PjlLine::NotPjl;
  std::string rest = Trim(std::string_view(text).substr(4));
  const size_t space = rest.find_first_of(" \t");
  const std::string command = Upper(rest.substr(0, space));
  const std::string args = space == std::string::npos ? std::string() : Trim(std::string_view(rest).substr(space));
  if (command.empty()) return PjlLine::Known;  // "@PJL" alone is a valid no-op line
  if (command == "COMMENT") {
    // The first non-empty comment is kept and later ones are ignored.
    if (ticket.comment.empty()) ticket.comment = args;
    return PjlLine::Known;
  }
  if (command == "EOJ") {
    ticket.endOfJob = true;
    return PjlLine::Known;
  }
  const size_t eq = args.find('=');
  std::string key = eq == std::string::npos ? Upper(args) : Upper(Trim(std::string_view(args).substr(0, eq)));
  // Trimming comes before unquoting, so spaces inside the quotes survive.
  std::string value = eq == std::string::npos ? std::string() : Unquote(Trim(std::string_view(args).substr(eq + 1)));
  if (command == "JOB") {
    if (key == "NAME") ticket.jobName = value;
    return PjlLine::Known;
  }
  if (command == "SET" || command == "DEFAULT") {
    if (key.empty() || eq == std::string::npos) return PjlLine::Unknown;
    // SET and DEFAULT share one map, so the later line wins for a key whichever command it used.
    // Keys are stored in upper case, matching the "COPIES" that Copies looks up.
    ticket.values[key] = value;
    return PjlLine::Known;
  }
  if (command == "ENTER") {
    if (key != "LANGUAGE") return PjlLine::Unknown;
    // Languages are appended in the order entered, repeats included. The separate return value
    // lets the caller tell this line from other known ones.
    ticket.languages.push_back(Upper(value));
    return PjlLine::EnterLanguage;
  }
  return PjlLine::Unknown;
}

}  // namespace orv::preview
