// The sheet spine: the document and device sheet entries of the common
// property sheet UI (INIT, GET_INFO_HEADER, SET_RESULT, DESTROY), the entry
// without a user interface, the page notifications and the sheet's apply.
#include "plotui/sheets.h"

#include <cstring>

#include "platform/include/host/export_guard.h"
#include "platform/include/winspool.h"
#include "plotui/device_page.h"
#include "settings/printer_info.h"

namespace orv::plotui {

// PLOTUI's instance, stored at process attach (plotui_main.cpp).
HINSTANCE moduleInstance = nullptr;

namespace {

using settings::kDevmodeSize;

constexpr LONG kInitFailed = -1;
// The common UI's printer icon.
constexpr ULONG_PTR kPrinterIconId = 64062;
// CPSFUNC_SET_HSTARTPAGE: the first standard page, then the page to show last.
constexpr LPARAM kStartPageFirst = 10001;
constexpr LPARAM kStartPageLast = 3;

// The devmode's own account of its size.
size_t DevmodeBytes(const DEVMODEW* devmode) { return size_t{devmode->dmSize} + devmode->dmDriverExtra; }

// Level-2 printer information in a buffer of its own; empty when it cannot be read.
std::vector<uint64_t> PrinterInfo2(HANDLE printer) {
  DWORD needed = 0;
  GetPrinterW(printer, 2, nullptr, 0, &needed);
  if (needed < sizeof(PRINTER_INFO_2W)) return {};
  std::vector<uint64_t> buffer((needed + 7) / 8);
  if (!GetPrinterW(printer, 2, reinterpret_cast<BYTE*>(buffer.data()), needed, &needed)) return {};
  return buffer;
}

// The accounting record in its save-only form: an account that is not to be
// saved is written as zeros with empty IDs.
void WriteAccountingSaveOnly(HANDLE printer, const DEVMODEW* devmode) {
  DevmodeWrapper copy;
  std::memcpy(copy.Devmode(), devmode, kDevmodeSize);
  settings::DMEXTRA* x = copy.Extra();
  if (!x->dmxAccountingSave) {
    x->dmxAccount = 0;
    x->dmxSubAccount = 0;
    std::memset(x->dmxJBAUserID, 0, sizeof x->dmxJBAUserID);
    std::memset(x->dmxJBAAccountID, 0, sizeof x->dmxJBAAccountID);
  }
  copy.WriteAccounting(printer);
}

// Stores the working devmode as the printer's devmode. The stored one may be
// of the previous, shorter format, so it is replaced by pointer, never
// overwritten in place.
void StorePrinterDevmode(HANDLE printer, DEVMODEW* devmode) {
  std::vector<uint64_t> buffer = PrinterInfo2(printer);
  if (buffer.empty()) return;
  auto* info = reinterpret_cast<PRINTER_INFO_2W*>(buffer.data());
  info->pDevMode = devmode;
  SetPrinterW(printer, 2, reinterpret_cast<BYTE*>(buffer.data()), 0);
}

// ModelInfo for the printer's driver (the given name when the printer
// information cannot be read), with its user forms, finisher list and raster stamps.
std::unique_ptr<ModelInfo> CreateModel(HANDLE printer, LPCWSTR printerName, WORD fMode) {
  auto info = settings::QueryPrinterInfo(printer);
  std::u16string driver = info ? info->driverName : std::u16string(printerName ? printerName : u"");
  auto model = std::make_unique<ModelInfo>(std::u16string_view(driver));
  model->printer = printer;
  model->ReadUserForms(printer);
  model->ReadFinisherList(printer);
  if (fMode & kDmNoPermission) model->editPermission = false;
  model->ReadRasterStamps(printer);
  return model;
}

// The printer's devmode with the caller's merged in; the printer-dependent
// fields always come from the printer data.
void LoadMerged(DevmodeWrapper& devmode, HANDLE printer, LPCWSTR printerName, const DEVMODEW* in, DWORD fMode,
                bool document) {
  devmode.LoadPrinterDevmode(printer, printerName);
  if ((fMode & DM_IN_BUFFER) && in) {
    devmode.Merge(in);
    if (document) {
      DevmodeWrapper device;
      device.ReadPrinterData(printer);
      devmode.CopyDeviceFields(device.Devmode());
    }
  }
}

struct SheetRequest {
  HANDLE printer;
  LPWSTR printerName;
  DEVMODEW* in;
  DEVMODEW* out;
  DWORD* cbOut;  // the room at out; NULL for the device sheet
  WORD fMode;
  bool device;
};

// Where the results of a sheet go, with its room checked: the caller's
// devmode must hold the whole driver devmode before anything is copied in.
DEVMODEW* ChooseOutput(SheetContext& sheet, const SheetRequest& request, bool* tooSmall) {
  *tooSmall = false;
  if (!(request.fMode & DM_OUT_BUFFER)) return sheet.copyC.Devmode();
  DEVMODEW* output = nullptr;
  size_t room = 0;
  if (sheet.printerDefaults && request.in) {
    output = request.in;
    room = DevmodeBytes(request.in);
  } else {
    output = request.out;
    room = request.cbOut ? *request.cbOut : 0;
  }
  if (output && room < kDevmodeSize) {
    *tooSmall = true;
    return nullptr;
  }
  if (output && (request.fMode & DM_IN_BUFFER)) std::memcpy(output, sheet.copyB.Devmode(), kDevmodeSize);
  return output;
}

LONG BuildSheet(PROPSHEETUI_INFO* info, const SheetRequest& request) {
  std::unique_ptr<ModelInfo> model = CreateModel(request.printer, request.printerName, request.fMode);
  if (!model) return kInitFailed;
  auto sheet = std::make_unique<SheetContext>();
  sheet->hComPropSheet = info->hComPropSheet;
  sheet->pfnComPropSheet = info->pfnComPropSheet;
  sheet->uiModule = moduleInstance;
  sheet->resModule = model->ResModule();
  sheet->hPrinter = request.printer;
  sheet->fMode = request.fMode;
  sheet->printerDefaults = request.device || (request.fMode & kDmUserDefault);
  sheet->printerName = request.printerName ? request.printerName : u"";

  LoadMerged(sheet->copyB, request.printer, request.printerName, request.in, request.fMode, !request.device);
  if (sheet->pfnComPropSheet && (sheet->copyB.Extra()->dmxRefreshOnOpen || !sheet->copyB.Extra()->dmxBiDi)) {
    RefreshPrinterConfiguration(sheet->copyB, request.printer);
  }
  sheet->copyB.ReadAccounting(request.printer);

  sheet->working = sheet->copyC.Devmode();
  std::memcpy(sheet->copyC.Devmode(), sheet->copyB.Devmode(), kDevmodeSize);
  bool tooSmall = false;
  sheet->output = ChooseOutput(*sheet, request, &tooSmall);
  if (tooSmall) {
    if (request.cbOut) *request.cbOut = static_cast<DWORD>(kDevmodeSize);
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return kInitFailed;
  }
  ResolveFinisher(*model, request.printer, sheet->working);
  sheet->model = std::move(model);

  // The device sheet's page is the Device Options page; the document sheet
  // has its four pages.
  if (request.device) {
    sheet->pages.push_back(MakeDeviceTab(*sheet));
  } else {
    sheet->pages.push_back(MakePaperTab(*sheet));
    sheet->pages.push_back(MakeJobTab(*sheet));
    sheet->pages.push_back(MakeGraphicsTab(*sheet));
    sheet->pages.push_back(MakeRenderTab(*sheet));
  }
  sheet->pageCount = static_cast<WORD>(sheet->pages.size());

  SheetContext* context = sheet.release();
  info->UserData = reinterpret_cast<ULONG_PTR>(context);
  HPROPSHEETPAGE last = nullptr;
  for (size_t i = 0; i < context->pages.size(); ++i) {
    ORVTab& page = *context->pages[i];
    page.applyPage = [](ORVTab& tab) { ApplySheet(*tab.sheet, tab); };
    PROPSHEETPAGEW psp{};
    psp.dwSize = sizeof psp;
    psp.hInstance = context->resModule;
    psp.pszTemplate = MAKEINTRESOURCEW(page.templateId);
    psp.pfnDlgProc = ORVTabProcedure;
    psp.lParam = reinterpret_cast<LPARAM>(&page);
    HPROPSHEETPAGE handle = CreatePropertySheetPageW(&psp);
    if (!handle) {
      context->pagesOk = FALSE;
      break;
    }
    if (!context->pfnComPropSheet) continue;
    LONG_PTR added = context->pfnComPropSheet(context->hComPropSheet, CPSFUNC_ADD_HPROPSHEETPAGE,
                                              reinterpret_cast<LPARAM>(handle), 0);
    if (i == 0 && added)
      context->pfnComPropSheet(context->hComPropSheet, CPSFUNC_SET_HSTARTPAGE, added, kStartPageFirst);
    last = handle;
  }
  if (context->pfnComPropSheet && last)
    context->pfnComPropSheet(context->hComPropSheet, CPSFUNC_SET_HSTARTPAGE, reinterpret_cast<LPARAM>(last),
                             kStartPageLast);
  return 1;
}

SheetContext* ContextOf(const PROPSHEETUI_INFO* info) {
  return info ? reinterpret_cast<SheetContext*>(info->UserData) : nullptr;
}

LONG InfoHeader(LPARAM lParam) {
  auto* header = reinterpret_cast<PROPSHEETUI_INFO_HEADER*>(lParam);
  if (!header) return 0;
  static WCHAR title[] = u"Test";
  header->Flags = PSUIHDRF_PROPTITLE;
  header->pTitle = title;
  header->hInst = moduleInstance;
  header->IconID = kPrinterIconId;
  return 1;
}

LONG Destroy(PROPSHEETUI_INFO* info) {
  SheetContext* sheet = ContextOf(info);
  if (!sheet) {
    info->Result = 0;
    return 0;
  }
  info->Result = 1;
  // User forms edited in the sheet are kept whatever the sheet's outcome.
  if (sheet->model) sheet->model->WriteUserForms(sheet->hPrinter);
  sheet->pages.clear();
  delete sheet;
  info->UserData = 0;
  return 1;
}

LONG SetResult(PROPSHEETUI_INFO* info, LPARAM lParam) {
  auto* result = reinterpret_cast<const SETRESULT_INFO*>(lParam);
  if (!result) return 0;
  SheetContext* sheet = ContextOf(info);
  if (result->Result == CPSUI_OK && sheet && (sheet->fMode & (DM_UPDATE | DM_COPY))) {
    if ((sheet->fMode & DM_PROMPT) && !sheet->applied) sheet->working = sheet->copyB.Devmode();
    WriteAccountingSaveOnly(sheet->hPrinter, sheet->working);
    if (sheet->printerDefaults && (sheet->fMode & kDmUserDefault)) StorePrinterDevmode(sheet->hPrinter, sheet->working);
    // The output's room was checked when the sheet was built.
    if (sheet->output && sheet->output != sheet->working) std::memcpy(sheet->output, sheet->working, kDevmodeSize);
  }
  info->Result = static_cast<ULONG_PTR>(result->Result);
  return 1;
}

// The entry without a user interface. Checks the room at pdmOut (cbOut)
// before anything is copied there, and answers a too small one with the
// size needed.
LONG NoUi(const DOCUMENTPROPERTYHEADER* header, bool document) {
  if (!header) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return -1;
  }
  auto* writable = const_cast<DOCUMENTPROPERTYHEADER*>(header);
  if (header->fMode == 0 || !header->pdmOut) {
    writable->cbOut = static_cast<DWORD>(kDevmodeSize);
    return static_cast<LONG>(kDevmodeSize);
  }
  if (!(header->fMode & (DM_UPDATE | DM_COPY))) return 1;
  if (header->cbOut < kDevmodeSize) {
    writable->cbOut = static_cast<DWORD>(kDevmodeSize);
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return -1;
  }
  DevmodeWrapper devmode;
  LoadMerged(devmode, header->hPrinter, header->pszPrinterName, header->pdmIn, header->fMode, document);
  devmode.ReadAccounting(header->hPrinter);
  std::unique_ptr<ModelInfo> model = CreateModel(header->hPrinter, header->pszPrinterName, 0);
  if (!model) return -1;
  ResolveFinisher(*model, header->hPrinter, devmode.Devmode());
  std::memcpy(header->pdmOut, devmode.Devmode(), kDevmodeSize);
  return 1;
}

}  // namespace

void ResolveFinisher(ModelInfo& model, HANDLE printer, DEVMODEW* devmode) {
  LONG& type = settings::Extra(devmode)->dmxFinisherType[0];
  if (type >= 1 && type <= 3) type = model.AddBuiltInFolder(type);
  else if (type == 4) type = model.AddReportedFinisher(printer);
}

void ApplySheet(SheetContext& sheet, ORVTab& page) {
  if (sheet.printerDefaults && (sheet.fMode & kDmUserDefault)) {
    if (sheet.working != sheet.copyB.Devmode()) std::memcpy(sheet.copyB.Devmode(), sheet.working, kDevmodeSize);
    sheet.copyB.WriteAccounting(sheet.hPrinter);
    StorePrinterDevmode(sheet.hPrinter, sheet.working);
    for (auto& other : sheet.pages)
      if (other.get() != &page && other->window)
        SendMessageW(other->window, WM_DEVMODECHANGE, 0, reinterpret_cast<LPARAM>(sheet.working));
  }
  WriteAccountingSaveOnly(sheet.hPrinter, sheet.working);
  if ((sheet.fMode & (DM_COPY | DM_IN_BUFFER)) && sheet.output && sheet.output != sheet.working) {
    DevmodeWrapper output(sheet.output);
    output.Merge(sheet.working);
  }
  page.SetChanged(FALSE);
}

bool HandlePageNotify(ORVTab& page, const NMHDR* header, INT_PTR* result) {
  if (!header || !page.sheet) return false;
  SheetContext& sheet = *page.sheet;
  switch (header->code) {
    case PSN_SETACTIVE:
      page.PageActivated();
      break;
    case PSN_KILLACTIVE:
      if (page.changed) ApplySheet(sheet, page);
      break;
    case PSN_APPLY:
      sheet.applied = TRUE;
      ApplySheet(sheet, page);
      if (sheet.pfnComPropSheet) sheet.pfnComPropSheet(sheet.hComPropSheet, CPSFUNC_SET_RESULT, 0, CPSUI_OK);
      break;
    case PSN_RESET:
      sheet.applied = FALSE;
      break;
    default:
      return false;
  }
  // A dialog procedure answers a notification through DWLP_MSGRESULT.
  SetWindowLongPtrW(page.window, DWLP_MSGRESULT, PSNRET_NOERROR);
  *result = TRUE;
  return true;
}

LONG FillOptionCombo(HWND dialog, int id, ModelInfo* model, const settings::OptionItem* list, LONG value) {
  SendDlgItemMessageW(dialog, id, CB_RESETCONTENT, 0, 0);
  LONG chosen = list && list->textId ? list->value : 0;
  int selection = 0;
  for (size_t i = 0, n = settings::OptionCount(list); i < n; ++i) {
    auto index = AddComboItem(dialog, id, model ? std::u16string(model->LoadText(list[i].textId)) : u"", list[i].value);
    if (list[i].value == value) {
      selection = static_cast<int>(index);
      chosen = value;
    }
  }
  SendDlgItemMessageW(dialog, id, CB_SETCURSEL, static_cast<WPARAM>(selection), 0);
  return chosen;
}

LRESULT AddComboItem(HWND dialog, int id, const std::u16string& text, LPARAM value) {
  auto index = SendDlgItemMessageW(dialog, id, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text.c_str()));
  SendDlgItemMessageW(dialog, id, CB_SETITEMDATA, static_cast<WPARAM>(index), value);
  return index;
}

LONG ComboValue(HWND dialog, int id, LONG fallback) {
  auto selection = SendDlgItemMessageW(dialog, id, CB_GETCURSEL, 0, 0);
  if (selection < 0) return fallback;
  return static_cast<LONG>(SendDlgItemMessageW(dialog, id, CB_GETITEMDATA, static_cast<WPARAM>(selection), 0));
}

bool SelectComboValue(HWND dialog, int id, LONG value) {
  auto count = SendDlgItemMessageW(dialog, id, CB_GETCOUNT, 0, 0);
  for (LRESULT i = 0; i < count; ++i)
    if (static_cast<LONG>(SendDlgItemMessageW(dialog, id, CB_GETITEMDATA, static_cast<WPARAM>(i), 0)) == value) {
      SendDlgItemMessageW(dialog, id, CB_SETCURSEL, static_cast<WPARAM>(i), 0);
      return true;
    }
  return false;
}

namespace {

// The reasons the document and the device sheet answer: INIT builds the sheet
// from its header (lParamInit, a Header) through `makeRequest`; only the
// document sheet has a result to hand back at SET_RESULT.
template <class Header, class MakeRequest>
LONG SheetReason(PROPSHEETUI_INFO* info, LPARAM lParam, bool device, MakeRequest makeRequest) {
  switch (info->Reason) {
    case PROPSHEETUI_REASON_INIT: {
      info->UserData = 0;
      auto* header = reinterpret_cast<Header*>(info->lParamInit);
      if (!header) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return kInitFailed;
      }
      return BuildSheet(info, makeRequest(*header));
    }
    case PROPSHEETUI_REASON_GET_INFO_HEADER:
      return InfoHeader(lParam);
    case PROPSHEETUI_REASON_DESTROY:
      return Destroy(info);
    case PROPSHEETUI_REASON_SET_RESULT:
      return device ? 1 : SetResult(info, lParam);
  }
  return 0;
}

}  // namespace

LONG DocumentSheet(PROPSHEETUI_INFO* info, LPARAM lParam) {
  if (!info) return NoUi(reinterpret_cast<const DOCUMENTPROPERTYHEADER*>(lParam), true);
  return SheetReason<DOCUMENTPROPERTYHEADER>(info, lParam, false, [](DOCUMENTPROPERTYHEADER& header) {
    return SheetRequest{header.hPrinter, header.pszPrinterName, header.pdmIn, header.pdmOut, &header.cbOut,
                        static_cast<WORD>(header.fMode), false};
  });
}

LONG DeviceSheet(PROPSHEETUI_INFO* info, LPARAM lParam) {
  if (!info) return NoUi(reinterpret_cast<const DOCUMENTPROPERTYHEADER*>(lParam), false);
  return SheetReason<const DEVICEPROPERTYHEADER>(info, lParam, true, [](const DEVICEPROPERTYHEADER& header) {
    return SheetRequest{header.hPrinter, header.pszPrinterName, nullptr, nullptr, nullptr, kDmUserDefault, true};
  });
}

}  // namespace orv::plotui

LONG WINAPI DrvDocumentPropertySheets(PPROPSHEETUI_INFO pPSUIInfo, LPARAM lParam) {
  return ExportGuard(LONG{-1}, [&] { return orv::plotui::DocumentSheet(pPSUIInfo, lParam); });
}

LONG WINAPI DrvDevicePropertySheets(PPROPSHEETUI_INFO pPSUIInfo, LPARAM lParam) {
  return ExportGuard(LONG{-1}, [&] { return orv::plotui::DeviceSheet(pPSUIInfo, lParam); });
}
