// The Rendering page (template 108): contrast and lightness, vector halftone,
// fine lines, colour darkening, quality, render mode and resolution.
#include <algorithm>
#include <string>

#include "platform/include/host/base.h"
#include "plotres/dialog_ids.h"
#include "plotui/document_tab.h"

namespace orv::plotui {
namespace {

using settings::DMEXTRA;

// Used both as the range of the two sliders and as the limits of what Scroll stores, so the two
// cannot drift apart.
constexpr int kSliderMinimum = -10;
constexpr int kSliderMaximum = 10;
constexpr UINT kThresholdMinimum = 1;
constexpr UINT kThresholdMaximum = 25;
// Rendering controls exist from firmware 7.5 (level 8), vector halftone from 8.0 (level 9).
constexpr LONG kFirmwareRendering = 8;
constexpr LONG kFirmwareHalftone = 9;

const DWORD kRenderHelp[] = {IDC_CONTRAST_LABEL, 3003, IDC_CONTRAST, 3003, IDC_CONTRAST_VALUE, 3003,
                             IDC_LIGHTNESS_LABEL, 3004, IDC_LIGHTNESS, 3004, IDC_LIGHTNESS_VALUE, 3004,
                             IDC_HALFTONE_LABEL, 3005, IDC_HALFTONE, 3005, IDC_FINE_LINE_LABEL, 3008,
                             IDC_FINE_LINE, 3008, IDC_THRESHOLD_LABEL, 3009, IDC_THRESHOLD, 3009,
                             IDC_THRESHOLD_SPIN, 3009, IDC_DARKEN, 1301, IDC_QUALITY_LABEL, 3010, IDC_QUALITY, 3010,
                             IDC_RENDER_MODE_LABEL, 3011, IDC_RENDER_MODE, 3011, IDC_RESOLUTION_LABEL, 1300,
                             IDC_RESOLUTION, 1300, IDC_RESTORE_DEFAULTS, 100, IDC_SMALL_BITMAP, 101, 0, 0};
// This list ends with 0, unlike kRenderingControls, which is walked by its array size and must not
// have an end mark.
const WORD kRenderLock[] = {IDC_CONTRAST_LABEL, IDC_CONTRAST, IDC_CONTRAST_VALUE, IDC_LIGHTNESS_LABEL,
                            IDC_LIGHTNESS, IDC_LIGHTNESS_VALUE, IDC_HALFTONE_LABEL, IDC_HALFTONE,
                            IDC_FINE_LINE_LABEL, IDC_FINE_LINE, IDC_THRESHOLD_LABEL, IDC_THRESHOLD,
                            IDC_THRESHOLD_SPIN, IDC_DARKEN, IDC_QUALITY_LABEL, IDC_QUALITY, IDC_RENDER_MODE_LABEL,
                            IDC_RENDER_MODE, IDC_RESOLUTION_LABEL, IDC_RESOLUTION, IDC_RESTORE_DEFAULTS, 0};
// Disabled below firmware 7.5.
const int kRenderingControls[] = {IDC_CONTRAST_LABEL, IDC_CONTRAST, IDC_CONTRAST_VALUE, IDC_LIGHTNESS_LABEL,
                                  IDC_LIGHTNESS, IDC_LIGHTNESS_VALUE, IDC_HALFTONE_LABEL, IDC_HALFTONE,
                                  IDC_FINE_LINE_LABEL, IDC_FINE_LINE, IDC_THRESHOLD_LABEL, IDC_THRESHOLD,
                                  IDC_THRESHOLD_SPIN, IDC_QUALITY_LABEL, IDC_QUALITY, IDC_RENDER_MODE_LABEL,
                                  IDC_RENDER_MODE};

// Resolution codes of the resolution list and their dots per inch.
int ResolutionOfCode(LONG code) { return code == 0 ? 200 : code == 1 ? 300 : code == 3 ? 600 : 400; }

// Edits the rendering fields of the working devmode. FillControls shows them, Command and Scroll
// store what the person does and call Changed. Colour and other models share one template:
// Visibility shows the controls that fit the model, then disables those the firmware lacks.
// Resolution is the odd one, since the list works with codes and the devmode with dots per inch,
// so ResolutionOfCode stands between them in both directions.
class RenderTab : public DocumentTab {
 public:
  explicit RenderTab(SheetContext& sheet) : DocumentTab(IDD_RENDERING, sheet, kRenderHelp, kRenderLock) {}

  void FillControls() override {
    if (!window) return;
    Filling([&] {
      DEVMODEW* dm = Devmode();
      settings::DMEXTRA* x = Dmx();
      const settings::OptionLists& lists = model->Lists();
      for (int id : {IDC_CONTRAST, IDC_LIGHTNESS}) {
        // The range has to be set before ShowSlider, because a trackbar forces its position into
        // the range it has; with the standard 0 to 100, a contrast of -5 would show as 0. The
        // first message skips the redraw and the second does it for both.
        SendDlgItemMessageW(window, id, TBM_SETRANGEMIN, FALSE, kSliderMinimum);
        SendDlgItemMessageW(window, id, TBM_SETRANGEMAX, TRUE, kSliderMaximum);
      }
      ShowSlider(IDC_CONTRAST, IDC_CONTRAST_VALUE, x->dmxContrast);
      ShowSlider(IDC_LIGHTNESS, IDC_LIGHTNESS_VALUE, x->dmxLightness);
      FillOptionCombo(window, IDC_HALFTONE, model, lists.vectorHalftone, x->dmxVectorHalftone);
      FillOptionCombo(window, IDC_FINE_LINE, model, lists.fineLines, x->dmxFineLineRendering);
      ShowNumber(IDC_THRESHOLD, IDC_THRESHOLD_SPIN, 2, kThresholdMinimum, kThresholdMaximum, x->dmxFineLineThreshold);
      CheckDlgButton(window, IDC_DARKEN, x->dmxColorDarkening ? BST_CHECKED : BST_UNCHECKED);
      FillOptionCombo(window, IDC_QUALITY, model, lists.quality, x->dmxQualityMode);
      FillOptionCombo(window, IDC_RENDER_MODE, model, lists.renderMode, x->dmxRenderMode);
      // Looks for the stored resolution among those the model lists. With codes 0, 1 and 2 on
      // offer, a stored 600 matches none of 200, 300 and 400, and the model's default replaces it.
      bool offered = false;
      for (size_t i = 0, n = settings::OptionCount(lists.resolutions); i < n; ++i)
        if (ResolutionOfCode(lists.resolutions[i].value) == dm->dmPrintQuality) offered = true;
      if (!offered) dm->dmPrintQuality = static_cast<SHORT>(model->DefaultResolution());
      // Translates the resolution back to its list code. Code 2, which ResolutionOfCode turns into
      // 400, stands when no entry matches.
      LONG code = 2;
      for (size_t i = 0, n = settings::OptionCount(lists.resolutions); i < n; ++i)
        if (ResolutionOfCode(lists.resolutions[i].value) == dm->dmPrintQuality) code = lists.resolutions[i].value;
      FillOptionCombo(window, IDC_RESOLUTION, model, lists.resolutions, code);
    });
    ApplyPermission(model->editPermission);
    // Must follow ApplyPermission: it only takes enabling away, and it has the last word on
    // controls that do not fit the model or the firmware.
    Visibility();
  }

 protected:
  void Command(int id, int code) override {
    DEVMODEW* dm = Devmode();
    settings::DMEXTRA* x = Dmx();
    auto combo = [&](auto& field) {
      // There is no test for an unchanged value here, so choosing the same entry again also marks
      // the page.
      if (code != CBN_SELENDOK) return;
      field = ComboValue(window, id, field);
      Changed();
    };
    switch (id) {
      case IDC_HALFTONE: combo(x->dmxVectorHalftone); break;
      case IDC_FINE_LINE: combo(x->dmxFineLineRendering); break;
      case IDC_QUALITY: combo(x->dmxQualityMode); break;
      case IDC_RENDER_MODE: combo(x->dmxRenderMode); break;
      case IDC_RESOLUTION:
        if (code == CBN_SELENDOK) {
          int dpi = ResolutionOfCode(ComboValue(window, id, 2));
          // The list has one resolution for both directions, so the horizontal and vertical fields
          // get the same number.
          dm->dmPrintQuality = static_cast<SHORT>(dpi);
          dm->dmYResolution = static_cast<SHORT>(dpi);
          Changed();
        }
        break;
      case IDC_DARKEN:
        if (code == BN_CLICKED) {
          // Flips the stored flag instead of reading the box. The two stay in step because
          // FillControls sets the box from this same field.
          x->dmxColorDarkening = !x->dmxColorDarkening;
          Changed();
        }
        break;
      case IDC_THRESHOLD:
        if (code == EN_CHANGE) ThresholdTyped();
        break;
      case IDC_RESTORE_DEFAULTS:
        if (code == BN_CLICKED) {
          // Also resets dmxRasterMode, which has no control on this page.
          settings::ResetToDefaults(x, &DMEXTRA::dmxContrast, &DMEXTRA::dmxLightness, &DMEXTRA::dmxQualityMode,
                                    &DMEXTRA::dmxRenderMode, &DMEXTRA::dmxColorDarkening, &DMEXTRA::dmxVectorHalftone,
                                    &DMEXTRA::dmxFineLineRendering, &DMEXTRA::dmxFineLineThreshold,
                                    &DMEXTRA::dmxRasterMode);
          // The resolution is a public DEVMODE field and not part of DMEXTRA, so the call above
          // cannot cover it.
          dm->dmPrintQuality = static_cast<SHORT>(model->DefaultResolution());
          FillControls();
          Changed();
        }
        break;
    }
  }

  void Scroll(HWND slider, int code, int position) override {
    const int id = GetDlgCtrlID(slider);
    // Spin controls send scroll messages too; those and any other senders are ignored.
    if (id != IDC_CONTRAST && id != IDC_LIGHTNESS) return;
    int value = static_cast<int>(SendMessageW(slider, TBM_GETPOS, 0, 0));
    // During a drag the position comes with the message. Top counts as 10 and bottom as -10,
    // whatever position the slider reports.
    if (code == TB_THUMBTRACK || code == TB_THUMBPOSITION) value = position;
    else if (code == TB_TOP) value = kSliderMaximum;
    else if (code == TB_BOTTOM) value = kSliderMinimum;
    // Keeps the stored value within -10 to 10 in each of the cases above; 14, for example, would
    // become 10.
    value = std::clamp(value, kSliderMinimum, kSliderMaximum);
    settings::DMEXTRA* x = Dmx();
    if (id == IDC_CONTRAST) {
      x->dmxContrast = static_cast<SHORT>(value);
      // Sets the thumb as well as the number, so that both show the value stored after the clamp.
      ShowSlider(IDC_CONTRAST, IDC_CONTRAST_VALUE, value);
    } else {
      x->dmxLightness = static_cast<SHORT>(value);
      ShowSlider(IDC_LIGHTNESS, IDC_LIGHTNESS_VALUE, value);
    }
    Changed();
  }

 private:
  void ShowSlider(int slider, int text, int value) {
    SendDlgItemMessageW(window, slider, TBM_SETPOS, TRUE, value);
    std::u16string shown = platform::base::FromUtf8(std::to_string(value));
    SetDlgItemTextW(window, text, shown.c_str());
  }

  void ThresholdTyped() {
    // Read as a signed number, so a typed "-3" arrives as -3 and not as a failed 0. Either is
    // below the minimum of 1 and goes through KeepWithin.
    const int typed = static_cast<int>(GetDlgItemInt(window, IDC_THRESHOLD, nullptr, TRUE));
    const LONG kept = KeepWithin(IDC_THRESHOLD, typed, kThresholdMinimum, kThresholdMaximum);
    Dmx()->dmxFineLineThreshold = static_cast<WORD>(kept);
    Changed();
  }

  void Show(int id, bool visible) {
    HWND control = GetDlgItem(window, id);
    ShowWindow(control, visible ? SW_SHOW : SW_HIDE);
    // A hidden control could still be reached through its label's access key, so it is disabled
    // too. Showing one does not enable it, which leaves the decision of ApplyPermission in place.
    if (!visible) EnableWindow(control, FALSE);
  }

  void Visibility() {
    const bool colour = model->IsColour();
    // Resolution and halftone belong to the models without colour, quality and render mode to the
    // colour model, so one of the two sets is always hidden.
    for (int id : {IDC_RESOLUTION_LABEL, IDC_RESOLUTION, IDC_HALFTONE_LABEL, IDC_HALFTONE}) Show(id, !colour);
    for (int id : {IDC_QUALITY_LABEL, IDC_QUALITY, IDC_RENDER_MODE_LABEL, IDC_RENDER_MODE}) Show(id, colour);
    const LONG firmware = Dmx()->dmxFirmwareRevision;
    // At level 8 only the halftone is disabled; at level 7 the next test disables the rest as
    // well. Darkening and resolution are not in kRenderingControls and do not depend on the
    // firmware.
    if (firmware < kFirmwareHalftone)
      for (int id : {IDC_HALFTONE_LABEL, IDC_HALFTONE}) EnableWindow(GetDlgItem(window, id), FALSE);
    if (firmware < kFirmwareRendering)
      for (int id : kRenderingControls) EnableWindow(GetDlgItem(window, id), FALSE);
  }
};

}  // namespace

// Gives the sheet its Rendering page as an ORVTab, since RenderTab itself cannot be named outside
// this source.
std::unique_ptr<ORVTab> MakeRenderTab(SheetContext& sheet) { return std::make_unique<RenderTab>(sheet); }

}  // namespace orv::plotui
