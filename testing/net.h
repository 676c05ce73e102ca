// Test support for code that uses raw ICMP: run a piece of a test on a
// thread without the right to open raw sockets, or on a thread in a network
// namespace of its own (only its loopback interface, up), where the answer
// to ICMP echo can be switched off. Both need root; the callers skip with
// the reason when they cannot be had. POSIX-only: does not use winsock.h.
#pragma once

#include <functional>
#include <string>

namespace orv::testing {

// True when this process may open raw sockets (root or CAP_NET_RAW).
bool CanOpenRawSockets();

// Runs body on a new thread whose effective capabilities lack CAP_NET_RAW
// and waits for it. False (with the reason) when the capability could not be
// dropped; body has not run then.
bool RunWithoutRawSockets(const std::function<void()>& body, std::string* whyNot);

// Runs body on a new thread in a fresh network namespace with its loopback
// interface up, and waits for it. Threads body starts stay in that
// namespace. False (with the reason) when the namespace could not be made.
bool RunInPrivateNetwork(const std::function<void()>& body, std::string* whyNot);

// In a private network: whether the system answers ICMP echo requests.
bool SetEchoAnswered(bool answered, std::string* whyNot);

}  // namespace orv::testing
