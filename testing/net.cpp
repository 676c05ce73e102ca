/*
 * Runs a test body on a helper thread after changing kernel state that belongs to that thread
 * alone, so the rest of the process keeps its capabilities and its network. Both runners join the
 * thread before returning, which keeps the by-reference captures alive and makes ran and whyNot
 * readable without a lock. A refused step writes whyNot and leaves before the body starts. The
 * ICMP echo switch acts on the network namespace of the calling thread, so it belongs inside a
 * body that runs in a private network.
 */
#include "testing/net.h"

#include <fcntl.h>
#include <linux/capability.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sched.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <thread>

namespace orv::testing {

bool CanOpenRawSockets() {
  int fd = ::socket(AF_INET, SOCK_RAW, IPPROTO_ICMP);
  if (fd < 0) return false;
  ::close(fd);
  return true;
}

bool RunWithoutRawSockets(const std::function<void()>& body, std::string* whyNot) {
  bool ran = false;
  std::thread thread([&] {
    // Capabilities are per thread: dropping CAP_NET_RAW from this thread's
    // effective set leaves the rest of the process as it was.
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[2] = {};
    if (syscall(SYS_capget, &header, data) != 0) {
      *whyNot = std::string("capget: ") + strerror(errno);
      return;
    }
    // The capability sets span two 32-bit words. CAP_NET_RAW is 13, so this clears bit 13 of
    // data[0] and keeps every other effective capability.
    data[CAP_NET_RAW / 32].effective &= ~(1u << (CAP_NET_RAW % 32));
    if (syscall(SYS_capset, &header, data) != 0) {
      *whyNot = std::string("capset: ") + strerror(errno);
      return;
    }
    if (CanOpenRawSockets()) {
      *whyNot = "raw sockets still open without CAP_NET_RAW";
      return;
    }
    ran = true;
    body();
  });
  thread.join();
  return ran;
}

bool RunInPrivateNetwork(const std::function<void()>& body, std::string* whyNot) {
  bool ran = false;
  std::thread thread([&] {
    if (::unshare(CLONE_NEWNET) != 0) {
      *whyNot = std::string("unshare(CLONE_NEWNET): ") + strerror(errno);
      return;
    }
    // The socket only serves as a handle for the ioctls. It must be opened after unshare, since a
    // socket stays in the namespace it was created in.
    int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    ifreq request{};
    strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
    bool up = fd >= 0 && ::ioctl(fd, SIOCGIFFLAGS, &request) == 0;
    // A new namespace starts with lo down. The flags read above are extended, not replaced, so
    // those already set survive.
    request.ifr_flags = static_cast<short>(request.ifr_flags | IFF_UP | IFF_RUNNING);
    up = up && ::ioctl(fd, SIOCSIFFLAGS, &request) == 0;
    if (fd >= 0) ::close(fd);
    if (!up) {
      *whyNot = std::string("bringing up lo: ") + strerror(errno);
      return;
    }
    ran = true;
    body();
  });
  thread.join();
  return ran;
}

bool SetEchoAnswered(bool answered, std::string* whyNot) {
  int fd = ::open("/proc/sys/net/ipv4/icmp_echo_ignore_all", O_WRONLY | O_CLOEXEC);
  // The setting says whether to ignore echo, so the value is inverted: answered writes 0.
  bool ok = fd >= 0 && ::write(fd, answered ? "0\n" : "1\n", 2) == 2;
  if (!ok) *whyNot = std::string("icmp_echo_ignore_all: ") + strerror(errno);
  if (fd >= 0) ::close(fd);
  return ok;
}

}  // namespace orv::testing
