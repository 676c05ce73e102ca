/*
 * Makes a random token and decides whether a request carries it. Allowed takes the places that
 * count for the method, gets the cookie's value through CookieValue and leaves each comparison to
 * SameToken.
 */
#include "tools/ui/token.h"

#include <sys/random.h>

#include <cerrno>
#include <cstdint>

namespace orv::ui {

std::optional<std::string> MakeToken() {
  unsigned char bytes[32];
  size_t got = 0;
  while (got < sizeof bytes) {
    // getrandom may return fewer bytes than asked for, so the loop goes on from got; a signal
    // (EINTR) only repeats the call.
    ssize_t n = getrandom(bytes + got, sizeof bytes - got, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::nullopt;
    }
    got += static_cast<size_t>(n);
  }
  static constexpr char kHex[] = "0123456789abcdef";
  std::string token;
  for (unsigned char b : bytes) {
    // High digit first, zeros kept: 0x0A gives "0a".
    token += kHex[b >> 4];
    token += kHex[b & 15];
  }
  return token;
}

bool SameToken(std::string_view expected, std::string_view given) {
  // The length is no secret (it is always 64); the bytes are compared all the way.
  if (expected.empty() || expected.size() != given.size()) return false;
  // volatile forces a read and a write on each pass, which keeps the loop from being cut short at
  // the first difference.
  volatile uint8_t difference = 0;
  for (size_t i = 0; i < expected.size(); ++i)
    difference = static_cast<uint8_t>(difference | (static_cast<uint8_t>(expected[i]) ^ static_cast<uint8_t>(given[i])));
  return difference == 0;
}

std::string CookieValue(std::string_view header, std::string_view name) {
  size_t start = 0;
  while (start < header.size()) {
    size_t end = header.find(';', start);
    if (end == std::string_view::npos) end = header.size();
    std::string_view part = header.substr(start, end - start);
    while (!part.empty() && part.front() == ' ') part.remove_prefix(1);
    // The longer size makes part[name.size()] valid, and the '=' there rejects names that merely
    // begin with name.
    if (part.size() > name.size() && part.substr(0, name.size()) == name && part[name.size()] == '=')
      return std::string(part.substr(name.size() + 1));
    start = end + 1;
  }
  return {};
}

bool Allowed(std::string_view token, const RequestToken& request) {
  if (request.method == "GET" || request.method == "HEAD")
    return SameToken(token, request.query) || SameToken(token, CookieValue(request.cookie, kTokenCookie)) ||
           SameToken(token, request.header);
  return SameToken(token, request.header);
}

}  // namespace orv::ui
