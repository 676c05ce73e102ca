// The Graphics page (template 103): scaling, raster scaling, mirroring,
// rotation, document type and the native raster resolution.
#include "plotres/dialog_ids.h"
#include "plotui/document_tab.h"

namespace orv::plotui {
namespace {

using settings::DMEXTRA;

// The values of dmxScalingMode. FillControls shows any value other than the fixed and fit ones as
// the printer default.
constexpr LONG kScalePrinterDefault = 0;
constexpr LONG kScaleFixed = 1;
constexpr LONG kScaleToFit = 2;
// The fixed percent's spin range; the printer takes nothing outside it.
constexpr LONG kFixedMinimum = 10;
constexpr LONG kFixedMaximum = 999;
// Document types exist from firmware 7.5 (level 8).
constexpr LONG kFirmwareDocumentType = 8;

const DWORD kGraphicsHelp[] = {IDC_SCALING_GROUP, 1200, IDC_SCALE_DEFAULT, 1200, IDC_SCALE_TO_FIT, 1200,
                               IDC_SCALE_FIT_SIZE, 1200, IDC_SCALE_FIXED, 1200, IDC_SCALE_PERCENT, 1200,
                               IDC_SCALE_PERCENT_SPIN, 1200, IDC_RASTER_SCALING_GROUP, 1201, IDC_RASTER_LINE, 1201,
                               IDC_RASTER_PHOTO, 1201, IDC_MIRROR_GROUP, 1202, IDC_MIRROR_X, 1202, IDC_MIRROR_Y, 1202,
                               IDC_ROTATION_LABEL, 1203, IDC_ROTATION, 1203, IDC_NATIVE_RES, 1204,
                               IDC_DOCUMENT_TYPE_LABEL, 1304, IDC_DOCUMENT_TYPE, 1304, IDC_RESTORE_DEFAULTS, 100,
                               IDC_SMALL_BITMAP, 101, 0, 0};
// Ended by a zero.
const WORD kGraphicsLock[] = {IDC_SCALING_GROUP, IDC_SCALE_DEFAULT, IDC_SCALE_TO_FIT, IDC_SCALE_FIT_SIZE,
                              IDC_SCALE_FIXED, IDC_SCALE_PERCENT, IDC_SCALE_PERCENT_SPIN, IDC_RASTER_SCALING_GROUP,
                              IDC_RASTER_LINE, IDC_RASTER_PHOTO, IDC_MIRROR_GROUP, IDC_MIRROR_X, IDC_MIRROR_Y,
                              IDC_ROTATION_LABEL, IDC_ROTATION, IDC_NATIVE_RES, IDC_DOCUMENT_TYPE_LABEL,
                              IDC_DOCUMENT_TYPE, IDC_RESTORE_DEFAULTS, 0};

// Like the other settings pages it works on the shared devmode: Command stores each edit at once,
// even a percent out of range, and Validate is where such a percent is stopped.
class GraphicsTab : public DocumentTab {
 public:
  explicit GraphicsTab(SheetContext& sheet) : DocumentTab(IDD_GRAPHICS, sheet, kGraphicsHelp, kGraphicsLock) {}

  void FillControls() override {
    if (!window) return;
    // Setting the text of an edit field sends EN_CHANGE, which Command would take for typing,
    // storing the number and marking the page as changed. The fill is therefore wrapped in
    // Filling.
    Filling([&] {
      settings::DMEXTRA* x = Dmx();
      const settings::OptionLists& lists = model->Lists();
      const int mode = x->dmxScalingMode == kScaleFixed   ? IDC_SCALE_FIXED
                       : x->dmxScalingMode == kScaleToFit ? IDC_SCALE_TO_FIT
                                                          : IDC_SCALE_DEFAULT;
      // CheckRadioButton clears every id between the first and last one given, so the three
      // scaling ids must stay in one run with the default first and fixed last.
      CheckRadioButton(window, IDC_SCALE_DEFAULT, IDC_SCALE_FIXED, mode);
      FillOptionCombo(window, IDC_SCALE_FIT_SIZE, model, lists.scalingSizes, x->dmxScalingSize);
      ShowNumber(IDC_SCALE_PERCENT, IDC_SCALE_PERCENT_SPIN, 3, kFixedMinimum, kFixedMaximum, x->dmxScalingFixed);
      CheckRadioButton(window, IDC_RASTER_LINE, IDC_RASTER_PHOTO, x->dmxRasterScaling ? IDC_RASTER_PHOTO : IDC_RASTER_LINE);
      CheckDlgButton(window, IDC_MIRROR_X, x->dmxMirrorX ? BST_CHECKED : BST_UNCHECKED);
      CheckDlgButton(window, IDC_MIRROR_Y, x->dmxMirrorY ? BST_CHECKED : BST_UNCHECKED);
      FillOptionCombo(window, IDC_ROTATION, model, lists.pageRotation, x->dmxRotation);
      FillOptionCombo(window, IDC_DOCUMENT_TYPE, model, lists.documentType, x->dmxDocumentType);
      CheckDlgButton(window, IDC_NATIVE_RES, x->dmxNativeRes ? BST_CHECKED : BST_UNCHECKED);
    });
    // The enabling by mode and firmware comes before the permission, which must have the last word
    // on what can be edited.
    EnableScaling();
    // Level 8 enables the document type and level 7 greys it. The stored type is still shown and
    // is not reset.
    const bool documentType = Dmx()->dmxFirmwareRevision >= kFirmwareDocumentType;
    EnableWindow(GetDlgItem(window, IDC_DOCUMENT_TYPE_LABEL), documentType);
    EnableWindow(GetDlgItem(window, IDC_DOCUMENT_TYPE), documentType);
    ApplyPermission(model->editPermission);
  }

 protected:
  void Command(int id, int code) override {
    settings::DMEXTRA* x = Dmx();
    // Stores a combo's value only if it differs, so choosing the same entry again does not mark
    // the page as changed. The current field also serves as the fallback for ComboValue.
    auto combo = [&](auto& field) {
      if (code != CBN_SELENDOK) return;
      LONG value = ComboValue(window, id, field);
      if (value == field) return;
      field = value;
      Changed();
    };
    // Flips the field without reading the button. This works because FillControls has set the
    // check box from the same field.
    auto toggle = [&](auto& field) {
      if (code != BN_CLICKED) return;
      field = !field;
      Changed();
    };
    switch (id) {
      case IDC_SCALE_DEFAULT:
      case IDC_SCALE_TO_FIT:
      case IDC_SCALE_FIXED:
        if (code == BN_CLICKED) {
          x->dmxScalingMode = id == IDC_SCALE_FIXED ? kScaleFixed : id == IDC_SCALE_TO_FIT ? kScaleToFit : kScalePrinterDefault;
          EnableScaling();
          Changed();
        }
        break;
      case IDC_SCALE_FIT_SIZE: combo(x->dmxScalingSize); break;
      case IDC_SCALE_PERCENT:
        if (code == EN_CHANGE) {
          // An empty field reads as 0, and on the way to 50 the value 5 is stored first. Refusing
          // numbers here would make typing impossible, so the range is left to Validate.
          x->dmxScalingFixed = static_cast<LONG>(GetDlgItemInt(window, IDC_SCALE_PERCENT, nullptr, FALSE));
          Changed();
        }
        break;
      case IDC_RASTER_LINE:
      case IDC_RASTER_PHOTO:
        if (code == BN_CLICKED) {
          x->dmxRasterScaling = id == IDC_RASTER_PHOTO ? 1 : 0;
          Changed();
        }
        break;
      case IDC_MIRROR_X: toggle(x->dmxMirrorX); break;
      case IDC_MIRROR_Y: toggle(x->dmxMirrorY); break;
      case IDC_NATIVE_RES: toggle(x->dmxNativeRes); break;
      case IDC_ROTATION: combo(x->dmxRotation); break;
      case IDC_DOCUMENT_TYPE: combo(x->dmxDocumentType); break;
      case IDC_RESTORE_DEFAULTS:
        if (code == BN_CLICKED) {
          // Names each setting the page edits; one added to the page has to be added here too, or
          // Restore Defaults will skip it.
          settings::ResetToDefaults(x, &DMEXTRA::dmxScalingMode, &DMEXTRA::dmxScalingSize, &DMEXTRA::dmxScalingFixed,
                                    &DMEXTRA::dmxRasterScaling, &DMEXTRA::dmxMirrorX, &DMEXTRA::dmxMirrorY,
                                    &DMEXTRA::dmxRotation, &DMEXTRA::dmxNativeRes, &DMEXTRA::dmxDocumentType);
          FillControls();
          Changed();
        }
        break;
    }
  }

  // A fixed percent outside the spin range would reach the printer as it
  // stands; it is refused with the range message and the field keeps the focus.
  bool Validate() override {
    settings::DMEXTRA* x = Dmx();
    // The percent counts in fixed mode alone. With scale to fit, a leftover 5 passes, since its
    // field is greyed and the user could not correct it.
    if (x->dmxScalingMode != kScaleFixed) return true;
    // Both ends are allowed: 10 and 999 pass, 9 and 1000 are refused.
    if (x->dmxScalingFixed >= kFixedMinimum && x->dmxScalingFixed <= kFixedMaximum) return true;
    RangeError(IDC_SCALE_FIXED, kFixedMinimum, kFixedMaximum);
    SetFocus(GetDlgItem(window, IDC_SCALE_PERCENT));
    return false;
  }

 private:
  // Leaves enabled only what the chosen mode uses: percent and spin for fixed, the size list for
  // fit, none of them for the printer default. It runs on every fill and after each click on a
  // mode.
  void EnableScaling() {
    LONG mode = Dmx()->dmxScalingMode;
    EnableWindow(GetDlgItem(window, IDC_SCALE_PERCENT), mode == kScaleFixed);
    EnableWindow(GetDlgItem(window, IDC_SCALE_PERCENT_SPIN), mode == kScaleFixed);
    EnableWindow(GetDlgItem(window, IDC_SCALE_FIT_SIZE), mode == kScaleToFit);
  }
};

}  // namespace

std::unique_ptr<ORVTab> MakeGraphicsTab(SheetContext& sheet) { return std::make_unique<GraphicsTab>(sheet); }

}  // namespace orv::plotui
