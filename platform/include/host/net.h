// The stand-in layer's own calls beside winsock: what the parts of the
// system around the suite (tools, tests, the other platform areas) need and
// Windows has no call for.
#pragma once

#include "platform/include/host/base.h"
#include "platform/include/winsock.h"

namespace platform::net {

// For tests of a failing start-up: while error is not 0, WSAStartup fails
// with it (as when the system's sockets layer is missing or too old).
void SetStartupFailure(int error);

// The descriptor behind an open SOCKET, -1 for none; for tests and tools
// that need a POSIX call this layer does not offer.
int DescriptorOf(SOCKET s);

}  // namespace platform::net
