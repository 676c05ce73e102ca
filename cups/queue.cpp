/*
 * Ties a CUPS job to its queue's printer in the root. OpenQueuePrinter takes the queue name from
 * the environment and opens either of the queue's two printers, reporting failures through Status.
 * QueueLock holds a lock file for as long as the object lives.
 */
#include "cups/queue.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "platform/include/host/files.h"
#include "platform/include/host/registry.h"

namespace orv::cups {

void Status(const char* prefix, const std::string& text) {
  // Cut at the first line break, since cupsd reads each line as a message of its own.
  std::string line = text.substr(0, text.find_first_of("\r\n"));
  std::fprintf(stderr, "%s %s\n", prefix, line.c_str());
  std::fflush(stderr);
}

std::u16string PrinterValue(const std::u16string& printer, const char16_t* value) {
  platform::registry::Key key;
  if (key.Open(HKEY_LOCAL_MACHINE, platform::spooler::PrinterKeyPath(printer)) != ERROR_SUCCESS) return {};
  // A missing key and a missing value both come back as an empty string.
  return platform::registry::ReadString(key.get(), value).value_or(u"");
}

std::u16string DespoolPrinterName(std::u16string_view queue) { return std::u16string(queue) + u" (despool)"; }

platform::spooler::UniquePrinter OpenQueuePrinter(std::string* queue, bool despool) {
  const char* name = std::getenv("PRINTER");
  *queue = name ? name : "";
  if (queue->empty()) {
    Status("ERROR:", "no queue named in PRINTER");
    return {};
  }
  std::u16string wide = platform::base::FromUtf8(*queue);
  // Only the printer name changes; *queue keeps the plain queue name for the caller.
  if (despool) wide = DespoolPrinterName(wide);
  HANDLE handle = nullptr;
  if (!OpenPrinterW(wide.data(), &handle, nullptr)) {
    Status("ERROR:", "queue " + *queue + " has no printer in " + platform::files::Root().string() +
                         " (add it with orv cups add)");
    return {};
  }
  return platform::spooler::UniquePrinter(handle);
}

QueueLock::QueueLock(const std::string& queue) {
  // Queue names hold no '/' (lpadmin refuses them); the name is cut to be sure.
  std::string file;
  for (char c : queue) file += c == '/' || c == '.' ? '_' : c;
  const std::string path = (platform::files::Root() / ("cups-" + file + ".lock")).string();
  // Close-on-exec matters: a child that inherited the descriptor would keep the lock after this
  // process closed it.
  fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  if (fd >= 0) ::flock(fd, LOCK_EX);
}

QueueLock::~QueueLock() {
  // Closing releases the lock; the file itself stays for the next job.
  if (fd >= 0) ::close(fd);
}

}  // namespace orv::cups
