// The About dialog (template 201): the driver's version from PLOTUI's
// version resource.
#include <vector>

#include "platform/include/libloaderapi.h"
#include "plotres/dialog_ids.h"
#include "plotui/sheets.h"

namespace orv::plotui {

extern HINSTANCE moduleInstance;

namespace {

const DWORD kAboutHelp[] = {IDC_ABOUT_TITLE, 2350, IDC_ABOUT_VERSION, 2350, IDC_ABOUT_COPYRIGHT, 2350,
                            IDC_ABOUT_PLOTTER, 101, IDC_ABOUT_ROLL, 101, IDC_ABOUT_DRAWING, 101,
                            IDC_SMALL_BITMAP, 101, 0, 0};

// "\StringFileInfo\040904b0\ProductVersion" of PLOTUI, with the length the
// version resource reports (its terminating NUL included); empty without one.
std::u16string ProductVersion() {
  WCHAR path[MAX_PATH] = {};
  if (GetModuleFileNameW(moduleInstance, path, MAX_PATH) == 0) return {};
  DWORD handle = 0;
  DWORD size = GetFileVersionInfoSizeW(path, &handle);
  if (size == 0) return {};
  std::vector<BYTE> block(size);
  if (!GetFileVersionInfoW(path, handle, size, block.data())) return {};
  void* value = nullptr;
  UINT length = 0;
  if (!VerQueryValueW(block.data(), u"\\StringFileInfo\\040904b0\\ProductVersion", &value, &length) || !value)
    return {};
  // The reported length counts the NUL; a version without one is taken as it stands.
  std::u16string text(static_cast<const WCHAR*>(value), length);
  if (size_t nul = text.find(u'\0'); nul != std::u16string::npos) text.resize(nul);
  return text;
}

class AboutDialog : public ORVDialog {
 public:
  AboutDialog(DEVMODEW* devmode, ModelInfo* model) : ORVDialog(IDD_ABOUT, devmode, model, kAboutHelp, nullptr) {}

  INT_PTR DialogProcedure(UINT message, WPARAM wParam, LPARAM lParam) override {
    switch (message) {
      case WM_INITDIALOG: {
        std::u16string version = AboutVersionText(ProductVersion());
        WCHAR caption[256] = {};
        GetWindowTextW(window, caption, 256);
        std::u16string title = std::u16string(caption) + version;
        SetWindowTextW(window, title.c_str());
        SetDlgItemTextW(window, IDC_ABOUT_VERSION, (u"Version " + version).c_str());
        return TRUE;
      }
    }
    return ShowOnlyAnswer(message, wParam, lParam);
  }
};

}  // namespace

std::u16string AboutVersionText(std::u16string_view productVersion) {
  // The reported length counts the NUL; five characters less drops the
  // build number of "9.0.3.463". A version too short for that is shown whole.
  const size_t reported = productVersion.size() + 1;
  if (reported <= 5 + 1) return std::u16string(productVersion);
  return std::u16string(productVersion.substr(0, reported - 5));
}

INT_PTR ShowAboutDialog(ModelInfo* model, DEVMODEW* devmode, HWND owner) {
  AboutDialog dialog(devmode, model);
  return dialog.DoModal(model ? model->ResModule() : nullptr, owner);
}

}  // namespace orv::plotui
