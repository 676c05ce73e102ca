// The engine's printer resolver and print sink over the spooler.
#include "platform/include/host/print_binding.h"

#include "platform/include/host/engine.h"
#include "platform/include/host/files.h"
#include "platform/include/host/registry.h"
#include "platform/include/host/spooler.h"

namespace platform::spooler {

namespace {

// On success the printer handle stays open and passes to the binding, whose closePrinter releases
// it. On failure nothing stays open.
std::optional<engine::PrinterBinding> Resolve(std::u16string_view printerName) {
  // The view need not end in a null, which OpenPrinterW relies on, so the name is copied.
  std::u16string name(printerName);
  HANDLE printer = nullptr;
  if (!OpenPrinterW(name.data(), &printer, nullptr)) return std::nullopt;
  registry::Key key;
  std::u16string driverName;
  // A missing key or value leaves the driver name empty, and the lookup below decides the outcome.
  if (key.Open(HKEY_LOCAL_MACHINE, PrinterKeyPath(name)) == ERROR_SUCCESS)
    driverName = registry::ReadString(key.get(), u"Printer Driver").value_or(u"");
  auto driver = FindPrinterDriver(driverName);
  if (!driver || driver->driverFile.empty()) {
    // Closed before the error is set, so that closing cannot overwrite the code the caller reads.
    ClosePrinter(printer);
    SetLastError(ERROR_UNKNOWN_PRINTER_DRIVER);
    return std::nullopt;
  }
  engine::PrinterBinding binding;
  binding.driverPath = files::DriverDirectory() + u"\\" + driver->driverFile;
  if (!driver->configFile.empty()) binding.configPath = files::DriverDirectory() + u"\\" + driver->configFile;
  binding.printer = printer;
  binding.closePrinter = [](HANDLE h) { ClosePrinter(h); };
  return binding;
}

}  // namespace

void BindEngine() {
  engine::SetPrinterResolver(Resolve);
  engine::PrintSink sink;
  sink.startDoc = [](HANDLE printer, std::u16string_view docName, std::u16string_view output) -> DWORD {
    // Local copies give DOC_INFO_1W writable, terminated strings; StartDocPrinterW copies them
    // into the job before they go.
    std::u16string name(docName), file(output), datatype = u"RAW";
    // An empty output becomes null and the job goes to the printer's port; on a FILE: port
    // StartDocPrinterW then refuses it.
    DOC_INFO_1W doc{name.data(), file.empty() ? nullptr : file.data(), datatype.data()};
    return StartDocPrinterW(printer, 1, reinterpret_cast<LPBYTE>(&doc));
  };
  sink.write = [](HANDLE printer, const void* data, DWORD size, DWORD* written) -> BOOL {
    return WritePrinter(printer, const_cast<void*>(data), size, written);
  };
  // Aborting deletes the partly written spool file, while ending queues the job and tries to send
  // it before returning.
  sink.endDoc = [](HANDLE printer, bool aborted) {
    if (aborted)
      AbortPrinter(printer);
    else
      EndDocPrinter(printer);
  };
  engine::SetPrintSink(std::move(sink));
}

void UnbindEngine() {
  engine::SetPrinterResolver(nullptr);
  engine::SetPrintSink(engine::PrintSink{});
}

}  // namespace platform::spooler
