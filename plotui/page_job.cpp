// The Job page (template 104): banner page, labeling, raster stamp,
// finishing, plot nesting, media mismatch and job priority.
#include "plotres/dialog_ids.h"
#include "plotui/document_tab.h"
#include "plotui/job_dialogs.h"

namespace orv::plotui {
namespace {

using settings::DMEXTRA;

constexpr LONG kStampUserDefined = 2;
constexpr LONG kLabelUserDefined = 2;
constexpr LONG kFinishingUserDefined = 9;

// Pairs of control id and help number, ended by a pair of zeros. A label carries the number of the
// control beside it, so a new control needs a pair of its own here.
const DWORD kJobHelp[] = {IDC_BANNER_LABEL, 1100, IDC_BANNER, 1100, IDC_LABELING_LABEL, 1102, IDC_LABELING, 1102,
                          IDC_LABEL_SETTINGS, 1102, IDC_STAMP_LABEL, 1103, IDC_STAMP, 1103, IDC_STAMP_SETTINGS, 1103,
                          IDC_FINISHING_GROUP, 1104, IDC_FINISHING, 1104, IDC_FINISHING_SETTINGS, 1104,
                          IDC_NESTING_LABEL, 1105, IDC_NESTING, 1105, IDC_NESTING_SETTINGS, 1105,
                          IDC_MISMATCH_LABEL, 1106, IDC_MISMATCH, 1106, IDC_PRIORITY_LABEL, 1107, IDC_PRIORITY, 1107,
                          IDC_PRIORITY_SPIN, 1107, IDC_RESTORE_DEFAULTS, 100, IDC_SMALL_BITMAP, 101, 0, 0};
// Every control but the four Settings buttons.
const WORD kJobLock[] = {IDC_BANNER_LABEL, IDC_BANNER, IDC_LABELING_LABEL, IDC_LABELING, IDC_STAMP_LABEL,
                         IDC_STAMP, IDC_FINISHING_GROUP, IDC_FINISHING, IDC_NESTING_LABEL, IDC_NESTING,
                         IDC_MISMATCH_LABEL, IDC_MISMATCH, IDC_PRIORITY_LABEL, IDC_PRIORITY, IDC_PRIORITY_SPIN,
                         IDC_RESTORE_DEFAULTS, 0};

// Shows the job options of the working devmode and writes each choice straight back into it, so
// the controls hold no state of their own. FillControls goes from devmode to controls and corrects
// fields that do not fit the printer. Command goes the other way and ends each edit with Changed.
// The Settings dialogs edit the same devmode, which is why the page is filled again after them.
class JobTab : public DocumentTab {
 public:
  explicit JobTab(SheetContext& sheet) : DocumentTab(IDD_JOB, sheet, kJobHelp, kJobLock) {}

  void FillControls() override {
    if (!window) return;
    Filling([&] {
      settings::DMEXTRA* x = Dmx();
      const settings::OptionLists& lists = model->Lists();
      FillOptionCombo(window, IDC_BANNER, model, lists.bannerPage, x->dmxBannerPage);
      FillOptionCombo(window, IDC_LABELING, model, lists.label, x->dmxLabel);
      FillOptionCombo(window, IDC_STAMP, model, lists.rasterStamp, x->dmxRasterStamp);
      // No finisher, or media other than bond: nothing to finish.
      const bool finishing = x->dmxFinisherType[0] != 0 && x->dmxMediaType == 0;
      // Cleared before the list is filled, so that list and devmode agree. With dmxMediaType 4,
      // for example, a stored option of 9 becomes 0 here, and SettingsButtons below then disables
      // the finishing button.
      if (!finishing) x->dmxFinisherOptions = 0;
      FillOptionCombo(window, IDC_FINISHING, model, lists.foldPrograms[0], x->dmxFinisherOptions);
      EnableWindow(GetDlgItem(window, IDC_FINISHING), finishing);
      EnableWindow(GetDlgItem(window, IDC_FINISHING_GROUP), finishing);
      // Must come before the next two lists are filled, because it may set the fields they show to
      // 0.
      FirmwareRules();
      FillOptionCombo(window, IDC_NESTING, model, lists.plotNesting, x->dmxPlotNestMode);
      FillOptionCombo(window, IDC_MISMATCH, model, lists.mediaMismatch, x->dmxMismatchMode);
      ShowNumber(IDC_PRIORITY, IDC_PRIORITY_SPIN, 2, 1, 10, x->dmxJobPriority);
      // Last of the filling, since it reads the finishing and nesting fields after both
      // corrections above.
      SettingsButtons();
    });
    ApplyPermission(model->editPermission);
    // The firmware decides over the permission for these two.
    const bool newer = Dmx()->dmxFirmwareRevision > 0 && model->editPermission;
    // Set after ApplyPermission so that this state is the one that stays. Revision 0 disables both
    // even with permission, and a higher revision does not help without it.
    EnableWindow(GetDlgItem(window, IDC_NESTING), newer);
    EnableWindow(GetDlgItem(window, IDC_MISMATCH), newer);
  }

 protected:
  void Command(int id, int code) override {
    settings::DMEXTRA* x = Dmx();
    auto combo = [&](auto& field, bool always) {
      // One pick from a list can send both notifications. With `always` false, the second finds
      // its value already stored and stops at the next test.
      if (code != CBN_SELCHANGE && code != CBN_SELENDOK) return;
      LONG value = ComboValue(window, id, field);
      if (value == field && !always) return;
      field = value;
      // Needed after the store, because the buttons follow the devmode and not the lists. Choosing
      // label value 2, for instance, enables the label button at once.
      SettingsButtons();
      Changed();
    };
    switch (id) {
      case IDC_BANNER: combo(x->dmxBannerPage, true); break;
      case IDC_LABELING: combo(x->dmxLabel, false); break;
      case IDC_STAMP: combo(x->dmxRasterStamp, false); break;
      case IDC_FINISHING: combo(x->dmxFinisherOptions, false); break;
      case IDC_NESTING: combo(x->dmxPlotNestMode, false); break;
      case IDC_MISMATCH: combo(x->dmxMismatchMode, true); break;
      case IDC_PRIORITY:
        if (code == EN_CHANGE) PriorityTyped();
        break;
      case IDC_LABEL_SETTINGS:
        if (code == BN_CLICKED) Settings(RunLabelDialog);
        break;
      case IDC_STAMP_SETTINGS:
        if (code == BN_CLICKED) Settings(RunRasterStampDialog);
        break;
      case IDC_NESTING_SETTINGS:
        if (code == BN_CLICKED) Settings(RunPlotNestingDialog);
        break;
      case IDC_FINISHING_SETTINGS:
        if (code == BN_CLICKED) Settings(RunFinishingDialog);
        break;
      case IDC_RESTORE_DEFAULTS:
        if (code == BN_CLICKED) {
          // Resets the seven named fields and no others. FillControls then applies the finishing
          // and firmware rules to the defaults too.
          settings::ResetToDefaults(x, &DMEXTRA::dmxBannerPage, &DMEXTRA::dmxLabel, &DMEXTRA::dmxRasterStamp,
                                    &DMEXTRA::dmxFinisherOptions, &DMEXTRA::dmxPlotNestMode, &DMEXTRA::dmxMismatchMode,
                                    &DMEXTRA::dmxJobPriority);
          FillControls();
          Changed();
        }
        break;
    }
  }

 private:
  // A job option dialog over the working devmode; its changes mark the page.
  void Settings(bool (*run)(ModelInfo*, DEVMODEW*, HWND)) {
    // When the dialog returns false the page is neither refilled nor marked.
    if (run(model, Devmode(), window)) {
      FillControls();
      Changed();
    }
  }

  // Writes to the devmode although it runs as part of showing the page, and does so without
  // calling Changed.
  void FirmwareRules() {
    settings::DMEXTRA* x = Dmx();
    if (x->dmxFirmwareRevision <= 0) {
      x->dmxPlotNestMode = 0;
      x->dmxMismatchMode = 0;
    }
  }

  void SettingsButtons() {
    settings::DMEXTRA* x = Dmx();
    EnableWindow(GetDlgItem(window, IDC_LABEL_SETTINGS), x->dmxLabel == kLabelUserDefined);
    EnableWindow(GetDlgItem(window, IDC_STAMP_SETTINGS), x->dmxRasterStamp == kStampUserDefined);
    EnableWindow(GetDlgItem(window, IDC_FINISHING_SETTINGS), x->dmxFinisherOptions == kFinishingUserDefined);
    // Modes 0 and 1 leave the nesting button disabled; any other mode, such as 2, enables it.
    EnableWindow(GetDlgItem(window, IDC_NESTING_SETTINGS), x->dmxPlotNestMode != 0 && x->dmxPlotNestMode != 1);
  }

  void PriorityTyped() {
    // An empty or unreadable edit gives 0 here, which is below the range and is handed to
    // KeepWithin like any other number outside 1 to 10.
    const UINT typed = GetDlgItemInt(window, IDC_PRIORITY, nullptr, FALSE);
    Dmx()->dmxJobPriority = static_cast<WORD>(KeepWithin(IDC_PRIORITY, typed, 1, 10));
    Changed();
  }
};

}  // namespace

// JobTab is local to this source, so callers can create it only here and hold it as an ORVTab.
std::unique_ptr<ORVTab> MakeJobTab(SheetContext& sheet) { return std::make_unique<JobTab>(sheet); }

}  // namespace orv::plotui
