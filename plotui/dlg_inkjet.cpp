// Ink Jet Status (template 203): a gauge for each ink, filling from the
// bottom, and one for the waste ink. No levels are sent to them yet.
#include "plotres/dialog_ids.h"
#include "plotui/device_page.h"

namespace orv::plotui {

extern HINSTANCE moduleInstance;

namespace {

constexpr COLORREF kWhite = 0xFFFFFF;
constexpr COLORREF kGrey = 0x808080;
constexpr int kGaugeRange = 100;

const DWORD kInkJetHelp[] = {IDC_SMALL_BITMAP, 101, 0, 0};
const WORD kInkJetLock[] = {0};

class InkJetStatusDlg : public ORVDialog {
 public:
  InkJetStatusDlg(DEVMODEW* devmode, ModelInfo* model)
      : ORVDialog(IDD_INK_JET_STATUS, devmode, model, kInkJetHelp, kInkJetLock) {}

  INT_PTR DialogProcedure(UINT message, WPARAM wParam, LPARAM lParam) override {
    switch (message) {
      case WM_INITDIALOG: {
        // COLORREF is 0x00BBGGRR: cyan, magenta, yellow, black.
        const std::pair<int, COLORREF> inks[] = {
            {IDC_GAUGE_CYAN, 0xE1E100}, {IDC_GAUGE_MAGENTA, 0xE100E1}, {IDC_GAUGE_YELLOW, 0x00E1E1}, {IDC_GAUGE_BLACK, 0}};
        for (auto [id, colour] : inks) {
          SendDlgItemMessageW(window, id, GM_SETRANGE, kGaugeRange, 0);
          SendDlgItemMessageW(window, id, GM_SETDIRECTION, kBottomToTop, 0);
          SendDlgItemMessageW(window, id, GM_SETBARCOLOR, 0, static_cast<LPARAM>(colour));
          SendDlgItemMessageW(window, id, GM_SETBKCOLOR, 0, static_cast<LPARAM>(kWhite));
        }
        SendDlgItemMessageW(window, IDC_GAUGE_GREY, GM_SETBARCOLOR, 0, static_cast<LPARAM>(kGrey));
        return TRUE;
      }
    }
    return ShowOnlyAnswer(message, wParam, lParam);
  }
};

}  // namespace

INT_PTR ShowInkJetStatus(HINSTANCE resModule, HWND owner, DEVMODEW* devmode, ModelInfo* model) {
  // The template's gauges are of the framework's class.
  RegisterGaugeClass(moduleInstance);
  InkJetStatusDlg dialog(devmode, model);
  return dialog.DoModal(resModule, owner);
}

}  // namespace orv::plotui
