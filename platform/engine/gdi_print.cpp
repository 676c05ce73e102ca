// Documents and escapes: StartDoc/StartPage/EndPage/EndDoc on a printer DC,
// which drive the DrvStartDoc ... DrvEndDoc calls and the spooler job,
// ExtEscape to the driver, and DeviceCapabilities through the driver's
// DrvDeviceCapabilities.
#include <cstring>
#include <mutex>
#include <string>

#include "platform/include/host/base.h"
#include "platform/include/host/export_guard.h"
#include "platform/engine/gdi_internal.h"

using namespace platform::engine;

// Takes a print job through its stages on a printer DC, keeping the current stage in the DC's
// docStarted and pageStarted flags. StartDocW opens the spooler job through the sink and then
// tells the driver; StartPage and EndPage need an open document; EndDoc and AbortDoc share
// FinishDoc, which tells the driver before it closes the job. A driver entry point that is missing
// counts as success in these steps. ExtEscape hands its buffers to the driver, while
// DeviceCapabilitiesW needs no DC and loads the printer's configuration module for one call. The
// ANSI forms convert their strings and call the wide ones.
int WINAPI StartDocW(HDC hdc, const DOCINFOW* lpdi) {
  return ExportGuard(SP_ERROR, [&]() -> int {
    DcRef dc = Get(hdc);
    if (!dc) return SP_ERROR;
    if (!IsPrinter(*dc) || dc->docStarted || dc->infoOnly) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return SP_ERROR;
    }
    dc->docName = lpdi && lpdi->lpszDocName ? std::u16string(platform::base::View(lpdi->lpszDocName)) : u"";
    const std::u16string output = lpdi && lpdi->lpszOutput ? std::u16string(platform::base::View(lpdi->lpszOutput)) : u"";
    const DWORD job = SinkStartDoc(dc->device->printer, dc->docName, output);
    if (!job) {
      // An error code left by the sink is kept; only a zero last error is replaced, so that
      // SP_ERROR comes with a reason.
      if (GetLastError() == ERROR_SUCCESS) SetLastError(ERROR_PRINT_CANCELLED);
      return SP_ERROR;
    }
    dc->jobId = job;
    if (auto f = reinterpret_cast<PFN_DrvStartDoc>(dc->device->Get(INDEX_DrvStartDoc))) {
      // The job already exists here, so when the driver refuses it the job is closed as aborted.
      // No later call could do that: docStarted is still false, and FinishDoc turns such a DC
      // away.
      if (!f(dc->Surface(), dc->docName.data(), job)) {
        SinkEndDoc(dc->device->printer, true);
        return SP_ERROR;
      }
    }
    dc->docStarted = true;
    return static_cast<int>(job);
  });
}

int WINAPI StartDocA(HDC hdc, const DOCINFOA* lpdi) {
  return ExportGuard(SP_ERROR, [&]() -> int {
    // Declared outside the ifs because w points into these strings until StartDocW returns.
    std::u16string name, output;
    DOCINFOW w{sizeof(DOCINFOW), nullptr, nullptr, nullptr, 0};
    if (lpdi) {
      if (lpdi->lpszDocName) {
        name = platform::base::FromAnsi(lpdi->lpszDocName);
        w.lpszDocName = name.c_str();
      }
      if (lpdi->lpszOutput) {
        output = platform::base::FromAnsi(lpdi->lpszOutput);
        w.lpszOutput = output.c_str();
      }
      w.fwType = lpdi->fwType;
    }
    return StartDocW(hdc, lpdi ? &w : nullptr);
  });
}

int WINAPI StartPage(HDC hdc) {
  return ExportGuard(SP_ERROR, [&]() -> int {
    DcRef dc = Get(hdc);
    if (!dc) return SP_ERROR;
    if (!dc->docStarted) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return SP_ERROR;
    }
    if (auto f = reinterpret_cast<PFN_DrvStartPage>(dc->device->Get(INDEX_DrvStartPage)))
      if (!f(dc->Surface())) return SP_ERROR;
    dc->pageStarted = true;
    return 1;
  });
}

int WINAPI EndPage(HDC hdc) {
  return ExportGuard(SP_ERROR, [&]() -> int {
    DcRef dc = Get(hdc);
    if (!dc) return SP_ERROR;
    if (!dc->docStarted || !dc->pageStarted) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return SP_ERROR;
    }
    // Cleared before the driver is called, so that FinishDoc does not send the same page again
    // after a failed send.
    dc->pageStarted = false;
    if (auto f = reinterpret_cast<PFN_DrvSendPage>(dc->device->Get(INDEX_DrvSendPage)))
      if (!f(dc->Surface())) return SP_ERROR;
    return 1;
  });
}

// Both flags are cleared and the job is closed even if DrvEndDoc fails, which leaves the DC ready
// for another StartDocW; the driver's failure shows in the return value.
static int FinishDoc(HDC hdc, bool abort) {
  DcRef dc = Get(hdc);
  if (!dc) return SP_ERROR;
  if (!dc->docStarted) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return SP_ERROR;
  }
  // An open page is sent first, so that nothing drawn is lost.
  if (!abort && dc->pageStarted) EndPage(hdc);
  dc->pageStarted = false;
  dc->docStarted = false;
  BOOL ok = TRUE;
  if (auto f = reinterpret_cast<PFN_DrvEndDoc>(dc->device->Get(INDEX_DrvEndDoc)))
    ok = f(dc->Surface(), abort ? ED_ABORTDOC : 0);
  // Comes after DrvEndDoc, in which a driver may still write trailing data to the job.
  SinkEndDoc(dc->device->printer, abort);
  return ok ? 1 : SP_ERROR;
}

int WINAPI EndDoc(HDC hdc) { return FinishDoc(hdc, false); }

int WINAPI AbortDoc(HDC hdc) { return FinishDoc(hdc, true); }

// Returns 0 when nothing can answer the escape (not a printer DC, or no DrvEscape), -1 for a bad
// DC or bad arguments, and otherwise the driver's own result.
int WINAPI ExtEscape(HDC hdc, int iEscape, int cjInput, LPCSTR lpInData, int cjOutput, LPSTR lpOutData) {
  return ExportGuard(-1, [&]() -> int {
    DcRef dc = Get(hdc);
    if (!dc) return -1;
    if (!IsPrinter(*dc)) return 0;
    // Lengths are checked before the casts to ULONG, where -1 would become 4294967295.
    if (cjInput < 0 || cjOutput < 0 || (cjInput && !lpInData)) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return -1;
    }
    auto f = reinterpret_cast<PFN_DrvEscape>(dc->device->Get(INDEX_DrvEscape));
    if (!f) return 0;
    return static_cast<int>(f(dc->Surface(), static_cast<ULONG>(iEscape), static_cast<ULONG>(cjInput),
                              const_cast<char*>(lpInData), static_cast<ULONG>(cjOutput), lpOutData));
  });
}

int WINAPI Escape(HDC hdc, int iEscape, int cjIn, LPCSTR pvIn, LPVOID pvOut) {
  return ExportGuard(-1, [&]() -> int {
    return ExtEscape(hdc, iEscape, cjIn, pvIn, 0, static_cast<LPSTR>(pvOut));
  });
}

// The configuration module of the printer answers; it is found with the
// printer resolver.
typedef DWORD (*PFN_DrvDeviceCapabilities)(HANDLE hPrinter, PWSTR pDeviceName, WORD iDevCap, PVOID pvOutput,
                                           DEVMODEW* pDevMode);

int WINAPI DeviceCapabilitiesW(LPCWSTR pDevice, LPCWSTR, WORD fwCapability, LPWSTR pOutput,
                               const DEVMODEW* pDevMode) {
  return ExportGuard(-1, [&]() -> int {
    if (!pDevice) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return -1;
    }
    PrinterResolver resolver;
    {
      // The resolver is copied under the lock and called after its release, so gdiMutex is not
      // held while a printer is looked up.
      std::lock_guard lock(gdiMutex);
      resolver = Resolver();
    }
    std::optional<PrinterBinding> binding;
    if (resolver) binding = resolver(platform::base::View(pDevice));
    if (!binding || binding->configPath.empty()) {
      SetLastError(ERROR_INVALID_PRINTER_NAME);
      return -1;
    }
    int result = -1;
    ModuleRef lib = OpenModule(binding->configPath);
    if (lib) {
      if (auto f = reinterpret_cast<PFN_DrvDeviceCapabilities>(ModuleSymbol(lib, "DrvDeviceCapabilities"))) {
        // The driver takes writable pointers, so it gets copies of the name and of the DEVMODE.
        // The latter spans dmSize bytes plus the dmDriverExtra private bytes behind them, and the
        // caller's buffer must really be that long.
        std::u16string name(platform::base::View(pDevice));
        std::vector<BYTE> dm;
        if (pDevMode) {
          const BYTE* p = reinterpret_cast<const BYTE*>(pDevMode);
          dm.assign(p, p + pDevMode->dmSize + pDevMode->dmDriverExtra);
        }
        result = static_cast<int>(f(binding->printer, name.data(), fwCapability, pOutput,
                                    dm.empty() ? nullptr : reinterpret_cast<DEVMODEW*>(dm.data())));
      } else {
        SetLastError(ERROR_PROC_NOT_FOUND);
      }
      CloseModule(lib);
    }
    // Reached whether or not the module opened or had the entry point, and only after the driver
    // is done with the handle.
    if (binding->closePrinter && binding->printer) binding->closePrinter(binding->printer);
    return result;
  });
}

int WINAPI DeviceCapabilitiesA(LPCSTR pDevice, LPCSTR pPort, WORD fwCapability, LPSTR pOutput,
                               const DEVMODEW* pDevMode) {
  return ExportGuard(-1, [&]() -> int {
    if (!pDevice) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return -1;
    }
    const std::u16string device = platform::base::FromAnsi(pDevice);
    const std::u16string port = pPort ? platform::base::FromAnsi(pPort) : u"";
    LPCWSTR portW = pPort ? port.c_str() : nullptr;
    // Capabilities answered as arrays of fixed-size names come back in the
    // ANSI code page; everything else is passed through as it is.
    static constexpr struct {
      WORD capability;
      int chars;
    } kNames[] = {{12, 24}, {14, 64}, {16, 64}, {25, 32}, {29, 64}, {34, 64}};
    // Stays 0 for a capability outside kNames; the wide call then answers directly, as it does
    // when pOutput is null.
    int chars = 0;
    for (const auto& n : kNames)
      if (n.capability == fwCapability) chars = n.chars;
    if (!chars || !pOutput)
      return DeviceCapabilitiesW(device.c_str(), portW, fwCapability, reinterpret_cast<LPWSTR>(pOutput), pDevMode);
    // A first call without a buffer gives the number of names, which sizes the wide buffer. For
    // capability 12 with 3 names that is 3 × 24 + 1 = 73 characters, and the last name starts at
    // index 48.
    const int count = DeviceCapabilitiesW(device.c_str(), portW, fwCapability, nullptr, pDevMode);
    if (count <= 0) return count;
    std::vector<WCHAR> wide(static_cast<size_t>(count) * chars + 1, 0);
    const int got = DeviceCapabilitiesW(device.c_str(), portW, fwCapability, wide.data(), pDevMode);
    // Bounded by both counts, because wide was sized from the first call's count.
    for (int i = 0; i < got && i < count; ++i) {
      const std::string ansi = platform::base::ToAnsi(platform::base::FieldView(&wide[size_t(i) * chars], chars));
      char* field = pOutput + static_cast<size_t>(i) * chars;
      std::memset(field, 0, chars);
      // At most chars - 1 bytes go into the zeroed field, so each name ends in a zero: a field of
      // 24 holds 23 bytes of text.
      std::memcpy(field, ansi.data(), std::min<size_t>(ansi.size(), chars - 1));
    }
    return got;
  });
}
