// orv ui: the printers, their sheets and the jobs served to a browser.
#pragma once

#include <functional>
#include <string>

namespace orv::ui {

struct ServeOptions {
  std::string address = "127.0.0.1";
  int port = 0;  // 0: a free port
  // What a Windows error code means, in a few words; the number when not given.
  std::function<std::string(unsigned long)> errorText;
};

// Serves until SIGINT or SIGTERM; prints the URL with its token first.
// Returns the process exit code.
int Serve(const ServeOptions& options);

// "ADDR:PORT" ("[::1]:8080" for IPv6); false when it is not one.
bool ParseListen(const std::string& text, ServeOptions* options);
bool IsLoopback(const std::string& address);

}  // namespace orv::ui
