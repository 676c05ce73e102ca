// The secret that lets only the person who started `orv ui` use it: made at
// start-up from the kernel's random source, printed in the URL, and asked of
// every request.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace orv::ui {

// 32 random bytes as 64 lower-case hex digits; nullopt when the kernel gives none.
std::optional<std::string> MakeToken();

// Equal texts, compared in a time that does not depend on where they differ.
bool SameToken(std::string_view expected, std::string_view given);

// What a request brings: the token in the query, the cookie and the header.
struct RequestToken {
  std::string method;  // "GET", "POST", ...
  std::string query;   // ?token=
  std::string cookie;  // the whole Cookie header
  std::string header;  // X-Orv-Token
};
// Reading (GET, HEAD) may show the token in the query or the cookie; a
// request that changes something must carry it in the X-Orv-Token header,
// which a form or a link of another site cannot set.
bool Allowed(std::string_view token, const RequestToken& request);

// The value of one cookie in a Cookie header, or empty.
std::string CookieValue(std::string_view header, std::string_view name);

inline constexpr const char* kTokenHeader = "X-Orv-Token";
inline constexpr const char* kTokenCookie = "orv_token";

}  // namespace orv::ui
