// The Plot Nesting Options dialog (template 207): the margin the printer
// keeps between nested plots, stored in whole millimetres.
#include "plotres/dialog_ids.h"
#include "plotui/job_dialogs.h"

namespace orv::plotui {
namespace {

// Shows the stored margin in the unit in use and turns an accepted entry back into whole
// millimetres. FillControls converts the devmode value for the edit, Spin steps the edit, and
// Store checks the entry before converting it back. Spin and Store share the bounds from
// Maximum(): 0 to 1 in inches, 0 to 25 in millimetres.
constexpr LONG kMaxMarginInches = 1;
constexpr LONG kMaxMarginMillimetres = 25;

const DWORD kNestingHelp[] = {IDC_NEST_MARGIN_LABEL, 2700, IDC_NEST_MARGIN, 2700, IDC_NEST_MARGIN_SPIN, 2700,
                              IDC_NEST_MARGIN_UNIT, 2700, IDC_RESTORE_DEFAULTS, 100, IDC_SMALL_BITMAP, 101, 0, 0};

class PlotNestingDlg : public CopyEditDialog {
 public:
  PlotNestingDlg(ModelInfo* model, DEVMODEW* working) : CopyEditDialog(IDD_PLOT_NESTING, working, model, kNestingHelp) {}

  void InitDialog() override { InstallNumberFilter({IDC_NEST_MARGIN}); }

  bool Spin(const NMUPDOWN* notify) override {
    if (static_cast<int>(notify->hdr.idFrom) != IDC_NEST_MARGIN_SPIN) return false;
    SpinMeasure(notify, IDC_NEST_MARGIN, Measure(0), Measure(Maximum()));
    return true;
  }

  // Changes only the devmode field; the edit shows 0 once FillControls runs.
  void RestoreDefaults() override { X()->dmxPlotNestMargin = 0; }

  void FillControls() override {
    LONG millimetres = Measure(X()->dmxPlotNestMargin).Raw();
    ShowMeasure(IDC_NEST_MARGIN,
                Measure::FromRaw(Units() == kUnitsMillimetres ? millimetres : MillimetresToInches(millimetres)));
    SetDlgItemTextW(window, IDC_NEST_MARGIN_UNIT, UnitText().c_str());
    ApplyPermission(model->editPermission);
  }

 private:
  LONG Maximum() const { return Units() == kUnitsMillimetres ? kMaxMarginMillimetres : kMaxMarginInches; }

  // An entry out of range gets a message and the focus, and the devmode keeps its old margin.
  bool Store() override {
    const Measure value = ReadMeasure(IDC_NEST_MARGIN);
    if (value < Measure(0) || value > Measure(Maximum())) {
      RangeError(IDC_NEST_MARGIN_LABEL, 0, Maximum());
      SetFocus(GetDlgItem(window, IDC_NEST_MARGIN));
      return false;
    }
    // The range was checked in the unit shown, so converting comes second. 1 inch is 25.4 mm; the
    // WORD cannot hold the fraction.
    Measure millimetres = Units() == kUnitsMillimetres ? value : Measure::FromRaw(InchesToMillimetres(value.Raw()));
    X()->dmxPlotNestMargin = static_cast<WORD>(millimetres.ToInt());
    return true;
  }
};

}  // namespace

bool RunPlotNestingDialog(ModelInfo* model, DEVMODEW* working, HWND owner) {
  return CopyEditDialog::Run<PlotNestingDlg>(model, working, owner);
}

}  // namespace orv::plotui
