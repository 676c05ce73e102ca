// What the filter and the backend share: the queue's printer in the root,
// CUPS status lines on standard error, and the lock that keeps two jobs of
// a queue from changing its printer data at once.
#pragma once

#include <string>

#include "platform/include/host/base.h"
#include "platform/include/host/spooler.h"

namespace orv::cups {

// CUPS backend exit codes (backend(7)).
inline constexpr int kBackendOk = 0;
inline constexpr int kBackendFailed = 1;  // the queue's error policy decides
inline constexpr int kBackendStop = 4;
inline constexpr int kBackendCancel = 5;
inline constexpr int kBackendRetry = 6;

// One status line for cupsd: "INFO: text", "ERROR: text", "STATE: +reason",
// "ATTR: name=value", "DEBUG: text". Texts are kept to one line.
void Status(const char* prefix, const std::string& text);

// The printer of the queue CUPS names in $PRINTER, opened in the root;
// writes the ERROR line and returns an empty handle when it is missing.
platform::spooler::UniquePrinter OpenQueuePrinter(std::string* queue, bool despool = false);

// Each queue has two printers in the root: the queue's own (named as the
// queue; PLOTKM and PLOTUM make the job there) and its despool printer,
// which sends the finished job bytes through PJLMON and SOCKMON without
// filtering them again. CUPS queue names hold no space, so the two never
// meet another queue's.
std::u16string DespoolPrinterName(std::u16string_view queue);

// The stored value of the printer's key ("Printer Driver", "Port").
std::u16string PrinterValue(const std::u16string& printer, const char16_t* value);

// An exclusive lock on the queue's lock file in the root, held while it lives.
class QueueLock {
 public:
  explicit QueueLock(const std::string& queue);
  ~QueueLock();
  QueueLock(const QueueLock&) = delete;
  QueueLock& operator=(const QueueLock&) = delete;

 private:
  int fd = -1;
};

}  // namespace orv::cups
