// The Raster Stamp dialog (template 209): the stamp the printer holds by
// name, its scaling, placement and rotation.
#include <algorithm>
#include <iterator>

#include "platform/include/host/base.h"
#include "plotres/dialog_ids.h"
#include "plotui/job_dialogs.h"

namespace orv::plotui {
namespace {

// Moves the stamp settings between the devmode and the controls. FillControls loads the controls,
// Command and Spin keep the two placement rows consistent while the person edits, and Store checks
// the numbers before it writes any field. The horizontal and vertical rows run through the same
// inherited helpers, told apart by the kX and kY descriptors.
constexpr int kStampNameLimit = 32;
constexpr LONG kFactorMinimum = 10;
constexpr LONG kFactorMaximum = 999;
constexpr int kNumberLimit = 32;

const DWORD kStampHelp[] = {
    IDC_STAMP_NAME_LABEL, 2500, IDC_STAMP_NAME, 2500,
    IDC_STAMP_SCALING_GROUP, 2501, IDC_FACTOR_LABEL, 2501, IDC_FACTOR, 2501, IDC_FACTOR_SPIN, 2501,
    IDC_FACTOR_UNIT, 2501, IDC_RELATIVE, 2501, IDC_ABSOLUTE, 2501,
    IDC_STAMP_PLACEMENT_GROUP, 2502, IDC_X_LABEL, 2502, IDC_X_POSITION, 2502, IDC_X_ABSOLUTE, 2502,
    IDC_X_SPIN, 2502, IDC_X_UNIT, 2502, IDC_Y_LABEL, 2502, IDC_Y_POSITION, 2502, IDC_Y_ABSOLUTE, 2502,
    IDC_Y_SPIN, 2502, IDC_Y_UNIT, 2502, IDC_ROTATION_LABEL, 2502, IDC_ROTATION, 2502, IDC_DEGREES, 2502,
    IDC_RESTORE_DEFAULTS, 100, IDC_SMALL_BITMAP, 101, 0, 0};

// The control ids of one placement row: combo, absolute edit, spin, unit and label. Both rows use
// the same order, since the helpers pick controls by field.
const CopyEditDialog::Placement kX{IDC_X_POSITION, IDC_X_ABSOLUTE, IDC_X_SPIN, IDC_X_UNIT, IDC_X_LABEL};
const CopyEditDialog::Placement kY{IDC_Y_POSITION, IDC_Y_ABSOLUTE, IDC_Y_SPIN, IDC_Y_UNIT, IDC_Y_LABEL};

class RasterStampDlg : public CopyEditDialog {
 public:
  RasterStampDlg(ModelInfo* model, DEVMODEW* working) : CopyEditDialog(IDD_RASTER_STAMP, working, model, kStampHelp) {}

  void InitDialog() override {
    SendDlgItemMessageW(window, IDC_STAMP_NAME, CB_LIMITTEXT, kStampNameLimit, 0);
    SendDlgItemMessageW(window, IDC_FACTOR, EM_LIMITTEXT, kNumberLimit, 0);
    // The arrows stop at 10 and 999, but a typed number can still lie outside, so Store checks the
    // same bounds again.
    SendDlgItemMessageW(window, IDC_FACTOR_SPIN, UDM_SETRANGE32, kFactorMinimum, kFactorMaximum);
    InstallNumberFilter({IDC_X_ABSOLUTE, IDC_Y_ABSOLUTE});
  }

  // The second row is tried only when the first does not take the notification; false means that
  // neither did.
  bool Spin(const NMUPDOWN* notify) override { return SpinPlacement(notify, kX) || SpinPlacement(notify, kY); }

  bool Command(int id, int code) override {
    // Only a new choice in one of the two position combos is handled here; false leaves every
    // other command to the caller.
    if ((id != IDC_X_POSITION && id != IDC_Y_POSITION) || (code != CBN_SELCHANGE && code != CBN_SELENDOK)) return false;
    EnableAbsolute(id == IDC_X_POSITION ? kX : kY);
    return true;
  }

  void FillControls() override {
    settings::DMEXTRA* x = X();
    // The field is read up to 32 characters and copied into a string, because the messages below
    // need NUL-terminated text.
    std::u16string name(platform::base::FieldView(x->dmxRasterStampName, kStampNameLimit));
    // Emptied first, so a second fill does not list the stamps twice.
    SendDlgItemMessageW(window, IDC_STAMP_NAME, CB_RESETCONTENT, 0, 0);
    // Only a printer that talks back has told us which stamps it holds.
    if (x->dmxBiDi)
      for (const std::u16string& stamp : model->RasterStampNames())
        SendDlgItemMessageW(window, IDC_STAMP_NAME, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(stamp.c_str()));
    // -1 starts the search at the top of the list. The match covers the whole name but ignores
    // case.
    auto found = SendDlgItemMessageW(window, IDC_STAMP_NAME, CB_FINDSTRINGEXACT, static_cast<WPARAM>(-1),
                                     reinterpret_cast<LPARAM>(name.c_str()));
    // A stored name that is not in the list goes into the edit part as text, so it is still shown
    // and Store reads it back. This is also the path when the printer does not talk back and the
    // list is empty.
    if (found >= 0) SendDlgItemMessageW(window, IDC_STAMP_NAME, CB_SETCURSEL, static_cast<WPARAM>(found), 0);
    else SetDlgItemTextW(window, IDC_STAMP_NAME, name.c_str());
    SendDlgItemMessageW(window, IDC_FACTOR_SPIN, UDM_SETPOS, 0, MAKELPARAM(x->dmxRasterStampScalingPercentage, 0));
    SetDlgItemInt(window, IDC_FACTOR, x->dmxRasterStampScalingPercentage, FALSE);
    // Mode 1 is absolute; any other value shows as relative. Store writes back just 1 or 0.
    CheckRadioButton(window, IDC_ABSOLUTE, IDC_RELATIVE, x->dmxRasterStampScalingMode == 1 ? IDC_ABSOLUTE : IDC_RELATIVE);
    const settings::OptionLists& lists = model->Lists();
    FillPlacement(kX, lists.horizontalPlacement, x->dmxRelativeStampPlacementX, x->dmxAbsoluteStampPlacementX);
    FillPlacement(kY, lists.verticalPlacement, x->dmxRelativeStampPlacementY, x->dmxAbsoluteStampPlacementY);
    FillOptionCombo(window, IDC_ROTATION, model, lists.stampRotation, x->dmxRasterStampRotation);
    ApplyPermission(model->editPermission);
  }

 private:
  // All checks come before the first assignment, so a refused entry leaves the devmode as it was
  // and not half updated.
  bool Store() override {
    // A position that is not "Absolute" has its edit disabled: what it holds
    // is not the person's to correct, so it is not checked.
    if (IsAbsolute(kX) && !CheckAbsolute(kX)) return false;
    if (IsAbsolute(kY) && !CheckAbsolute(kY)) return false;
    LONG factor = 0;
    if (!CheckWhole(IDC_FACTOR, IDC_FACTOR_LABEL, kFactorMinimum, kFactorMaximum, &factor)) return false;
    settings::DMEXTRA* x = X();
    std::u16string name = ControlText(IDC_STAMP_NAME, kStampNameLimit);
    // The whole field is cleared before the copy, so a shorter name leaves no tail: "AB" over
    // "LOGO" would otherwise read "ABGO". The copy has no bound of its own and relies on the limit
    // passed to ControlText.
    std::fill(std::begin(x->dmxRasterStampName), std::end(x->dmxRasterStampName), u'\0');
    std::copy(name.begin(), name.end(), x->dmxRasterStampName);
    x->dmxRasterStampScalingPercentage = static_cast<WORD>(factor);
    x->dmxRasterStampScalingMode = IsDlgButtonChecked(window, IDC_ABSOLUTE) == BST_CHECKED ? 1 : 0;
    x->dmxRelativeStampPlacementX = PlacementCode(kX);
    x->dmxRelativeStampPlacementY = PlacementCode(kY);
    // The absolute distance is stored only while its row is set to absolute. Otherwise the earlier
    // distance stays in the devmode, and FillPlacement is given it again at the next fill.
    if (IsAbsolute(kX)) x->dmxAbsoluteStampPlacementX = AbsoluteInches(kX);
    if (IsAbsolute(kY)) x->dmxAbsoluteStampPlacementY = AbsoluteInches(kY);
    x->dmxRasterStampRotation = static_cast<WORD>(ComboValue(window, IDC_ROTATION, 0));
    return true;
  }

  void RestoreDefaults() override {
    settings::DMEXTRA* x = X();
    using settings::DMEXTRA;
    // Resets just the fields named here. A stamp setting added to FillControls and Store must be
    // added to this list too, or the button will leave it unchanged.
    settings::ResetToDefaults(x, &DMEXTRA::dmxRasterStampName, &DMEXTRA::dmxRasterStampRotation,
                              &DMEXTRA::dmxRasterStampScalingMode, &DMEXTRA::dmxRelativeStampPlacementX,
                              &DMEXTRA::dmxRelativeStampPlacementY, &DMEXTRA::dmxAbsoluteStampPlacementX,
                              &DMEXTRA::dmxAbsoluteStampPlacementY, &DMEXTRA::dmxRasterStampScalingPercentage);
  }
};

}  // namespace

bool RunRasterStampDialog(ModelInfo* model, DEVMODEW* working, HWND owner) {
  return CopyEditDialog::Run<RasterStampDlg>(model, working, owner);
}

}  // namespace orv::plotui
