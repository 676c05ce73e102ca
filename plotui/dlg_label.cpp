// The Label dialog (template 204): the text printed on each plot with its
// "Special" menu of label codes, its placement and its characteristics.
#include <algorithm>
#include <iterator>

#include "platform/include/host/base.h"
#include "platform/include/libloaderapi.h"
#include "platform/include/wingdi.h"
#include "plotres/dialog_ids.h"
#include "plotui/job_dialogs.h"

namespace orv::plotui {
namespace {

// EM_LIMITTEXT gets this count, and Store passes the same count to ControlText. Changing it means
// changing the size of dmxLabelText and kLabelTextRoom along with it.
constexpr int kLabelTextLimit = 1048;       // characters; dmxLabelText holds 1049 with its NUL
// AppendCode refuses a result of 1049 characters or more. With 1046 characters in the edit, a
// two-character code gives 1048 and goes in; with 1047 it would give 1049 and is refused.
constexpr size_t kLabelTextRoom = 1049;     // a code is appended only while the text stays shorter
constexpr int kFontNameLimit = 64;          // dmxLabelFont holds 65 with its NUL
constexpr int kNumberLimit = 32;
// The menu button shows the menu arrow of the window system's symbol face.
constexpr const char16_t* kSymbolFace = u"Marlett";
// A positive height asks CreateFontW for a cell height, which includes the internal leading, not
// for a character height.
constexpr int kSymbolHeight = 24;

// Pairs of control id and help topic. The pair 0, 0 ends the list, so new entries go before it.
const DWORD kLabelHelp[] = {
    IDC_LABEL_TEXT_LABEL, 2400, IDC_LABEL_TEXT, 2400,
    IDC_PLACEMENT_GROUP, 2401, IDC_X_LABEL, 2401, IDC_X_POSITION, 2401, IDC_X_ABSOLUTE, 2401, IDC_X_SPIN, 2401,
    IDC_X_UNIT, 2401, IDC_Y_LABEL, 2401, IDC_Y_POSITION, 2401, IDC_Y_ABSOLUTE, 2401, IDC_Y_SPIN, 2401,
    IDC_Y_UNIT, 2401, IDC_ROTATION_LABEL, 2401, IDC_LABEL_ROTATION, 2401, IDC_LABEL_ROTATION_SPIN, 2401,
    IDC_DEGREES, 2401,
    IDC_CHARACTERISTICS_GROUP, 2402, IDC_SHADING_LABEL, 2402, IDC_SHADING, 2402, IDC_SHADING_UNIT, 2402,
    IDC_FONT_LABEL, 2402, IDC_FONT, 2402, IDC_SIZE_LABEL, 2402, IDC_SIZE, 2402, IDC_SIZE_UNIT, 2402,
    IDC_SPECIAL, 2403, IDC_RESTORE_DEFAULTS, 100, IDC_SMALL_BITMAP, 101, 0, 0};

// The commands of menu 300 and the codes they append. The string table has
// one code more than the menu ("%s", 5505), so the two are paired by command.
constexpr std::pair<UINT, UINT> kLabelCodes[] = {
    {IDM_PERCENT, 5501}, {IDM_DATE, 5502},  {IDM_JOB_NAME, 5503}, {IDM_PAGE_NUMBER, 5504},
    {IDM_PRINT_TIME, 5506}, {IDM_QUOTE, 5507}, {IDM_NEW_LINE, 5508}};

// The ids of one axis travel together, so FillPlacement, EnableAbsolute, CheckAbsolute and the
// other placement helpers serve both X and Y. The order is combo, edit, spin, unit, label.
const CopyEditDialog::Placement kX{IDC_X_POSITION, IDC_X_ABSOLUTE, IDC_X_SPIN, IDC_X_UNIT, IDC_X_LABEL};
const CopyEditDialog::Placement kY{IDC_Y_POSITION, IDC_Y_ABSOLUTE, IDC_Y_SPIN, IDC_Y_UNIT, IDC_Y_LABEL};

// Edits the label fields of the working devmode. InitDialog sets limits and ranges, FillControls
// copies the fields into the controls, and Store checks the controls and copies them back. Codes
// from the popup menu return as ordinary commands and change only the text edit, so they reach the
// devmode with the next successful Store.
class LabelDlg : public CopyEditDialog {
 public:
  LabelDlg(ModelInfo* model, DEVMODEW* working) : CopyEditDialog(IDD_LABEL, working, model, kLabelHelp) {}
  ~LabelDlg() override {
    // WM_SETFONT does not hand the font over to the button, so the dialog has to delete it. The
    // handle stays null when InitDialog never ran or CreateFontW failed.
    if (symbolFont) DeleteObject(symbolFont);
  }

  void InitDialog() override {
    symbolFont = CreateFontW(kSymbolHeight, 0, 0, 0, FW_NORMAL, 0, 0, 0, DEFAULT_CHARSET, 0, 0, 0, 0, kSymbolFace);
    if (symbolFont) SendDlgItemMessageW(window, IDC_SPECIAL, WM_SETFONT, reinterpret_cast<WPARAM>(symbolFont), TRUE);
    // EM_LIMITTEXT restrains what the user types, not text set by the program. That is why
    // AppendCode tests the length itself.
    SendDlgItemMessageW(window, IDC_LABEL_TEXT, EM_LIMITTEXT, kLabelTextLimit, 0);
    for (int id : {IDC_LABEL_ROTATION, IDC_SHADING, IDC_SIZE}) SendDlgItemMessageW(window, id, EM_LIMITTEXT, kNumberLimit, 0);
    // The three spin ranges repeat the bounds that Store gives to CheckWhole, so change them
    // together. A range holds back only the arrows; a typed 400 stays in the edit until Store
    // refuses it.
    SendDlgItemMessageW(window, IDC_LABEL_ROTATION_SPIN, UDM_SETRANGE32, 0, 359);
    SendDlgItemMessageW(window, IDC_SHADING_SPIN, UDM_SETRANGE32, 0, 100);
    SendDlgItemMessageW(window, IDC_SIZE_SPIN, UDM_SETRANGE32, 6, 72);
    InstallNumberFilter({IDC_X_ABSOLUTE, IDC_Y_ABSOLUTE});
  }

  void FillControls() override {
    settings::DMEXTRA* x = X();
    SetDlgItemTextW(window, IDC_LABEL_TEXT, FieldText(x->dmxLabelText, std::size(x->dmxLabelText)).c_str());
    const settings::OptionLists& lists = model->Lists();
    FillPlacement(kX, lists.labelXPosition, x->dmxRelativeLabelPlacementX, x->dmxAbsoluteLabelPlacementX);
    FillPlacement(kY, lists.verticalPlacement, x->dmxRelativeLabelPlacementY, x->dmxAbsoluteLabelPlacementY);
    SetNumber(IDC_LABEL_ROTATION, IDC_LABEL_ROTATION_SPIN, x->dmxLabelRotation);
    SetNumber(IDC_SHADING, IDC_SHADING_SPIN, x->dmxLabelShadingPercentage);
    SetNumber(IDC_SIZE, IDC_SIZE_SPIN, x->dmxLabelPointSize);
    // The combo is filled from the numeric family code. The face name in dmxLabelFont is written
    // by Store but not read here.
    FillOptionCombo(window, IDC_FONT, model, lists.labelFonts, x->dmxLabelFontFamily);
    ApplyPermission(model->editPermission);
  }

 private:
  // The field is read with its size as the bound. Copying it into a string gives c_str() a
  // terminating NUL, which a view does not promise.
  static std::u16string FieldText(const WCHAR* field, size_t size) {
    return std::u16string(platform::base::FieldView(field, size));
  }

  // The spin pulls a position outside its range to the nearest bound, while the edit is written
  // afterwards with the value itself. A stored rotation of 400 puts the spin at 359 and still
  // shows 400.
  void SetNumber(int edit, int spin, LONG value) {
    SendDlgItemMessageW(window, spin, UDM_SETPOS, 0, MAKELPARAM(value, 0));
    SetDlgItemInt(window, edit, static_cast<UINT>(value), TRUE);
  }

  // Y is tried only when the notification does not belong to the X spin.
  bool Spin(const NMUPDOWN* notify) override { return SpinPlacement(notify, kX) || SpinPlacement(notify, kY); }

  // Returns true for a command handled here. The order matters little between controls, but the
  // menu test looks at the id alone, so no control of this dialog may share an id with a command
  // of kLabelCodes.
  bool Command(int id, int code) override {
    if (id == IDC_SPECIAL && code == BN_CLICKED) {
      ShowSpecialMenu();
      return true;
    }
    // A menu choice carries no control notification code, so only the id is compared. Zero means
    // that the id is not a label code.
    if (UINT text = LabelCodeText(static_cast<UINT>(id))) {
      AppendCode(text);
      return true;
    }
    if ((id == IDC_X_POSITION || id == IDC_Y_POSITION) && (code == CBN_SELCHANGE || code == CBN_SELENDOK)) {
      EnableAbsolute(id == IDC_X_POSITION ? kX : kY);
      return true;
    }
    return false;
  }

  // Menu 300's popup at the lower right corner of the button.
  void ShowSpecialMenu() {
    // LoadMenuW returns a menu bar, which cannot be tracked as a popup, hence GetSubMenu. Without
    // TPM_RETURNCMD the choice comes to the dialog as WM_COMMAND and ends in AppendCode. That
    // message carries only the id, so the menu can be destroyed at once, together with its
    // submenu.
    HMENU menu = LoadMenuW(model->ResModule(), MAKEINTRESOURCEW(IDM_SPECIAL));
    if (!menu) return;
    RECT button{};
    GetWindowRect(GetDlgItem(window, IDC_SPECIAL), &button);
    if (HMENU popup = GetSubMenu(menu, 0)) TrackPopupMenu(popup, TPM_LEFTBUTTON, button.right, button.bottom, 0, window, nullptr);
    DestroyMenu(menu);
  }

  // Adds the code at the end of the text, wherever the caret is, by rewriting the whole edit. A
  // code that does not fit is refused whole with a beep, never cut.
  void AppendCode(UINT textId) {
    std::u16string text = ControlText(IDC_LABEL_TEXT, static_cast<int>(kLabelTextRoom));
    std::u16string code = model->LoadText(textId);
    if (text.size() + code.size() >= kLabelTextRoom) {
      MessageBeep(static_cast<UINT>(-1));
      return;
    }
    text += code;
    SetDlgItemTextW(window, IDC_LABEL_TEXT, text.c_str());
  }

  // All checks come before the first write, so a refused value leaves the devmode as it was. The
  // absolute positions are checked only when their combo selects them.
  bool Store() override {
    LONG shading = 0, size = 0, rotation = 0;
    if (!CheckWhole(IDC_SHADING, IDC_SHADING_LABEL, 0, 100, &shading)) return false;
    if (!CheckWhole(IDC_SIZE, IDC_SIZE_LABEL, 6, 72, &size)) return false;
    if (!CheckWhole(IDC_LABEL_ROTATION, IDC_ROTATION_LABEL, 0, 359, &rotation)) return false;
    if (IsAbsolute(kX) && !CheckAbsolute(kX)) return false;
    if (IsAbsolute(kY) && !CheckAbsolute(kY)) return false;
    settings::DMEXTRA* x = X();
    std::u16string text = ControlText(IDC_LABEL_TEXT, kLabelTextLimit);
    // Clearing the whole field first removes the tail of a longer old text and supplies the NUL.
    // The copy has no bound of its own and relies on the limit given to ControlText.
    std::fill(std::begin(x->dmxLabelText), std::end(x->dmxLabelText), u'\0');
    std::copy(text.begin(), text.end(), x->dmxLabelText);
    x->dmxRelativeLabelPlacementX = PlacementCode(kX);
    x->dmxRelativeLabelPlacementY = PlacementCode(kY);
    // With a relative placement the earlier absolute value stays stored.
    if (IsAbsolute(kX)) x->dmxAbsoluteLabelPlacementX = AbsoluteInches(kX);
    if (IsAbsolute(kY)) x->dmxAbsoluteLabelPlacementY = AbsoluteInches(kY);
    x->dmxLabelFontFamily = ComboValue(window, IDC_FONT, 0);
    // The checks above keep these three values at 359 or less, so the narrowing to WORD loses
    // nothing.
    x->dmxLabelRotation = static_cast<WORD>(rotation);
    x->dmxLabelShadingPercentage = static_cast<WORD>(shading);
    x->dmxLabelPointSize = static_cast<WORD>(size);
    std::u16string font = ControlText(IDC_FONT, kFontNameLimit);
    std::fill(std::begin(x->dmxLabelFont), std::end(x->dmxLabelFont), u'\0');
    std::copy(font.begin(), font.end(), x->dmxLabelFont);
    return true;
  }

  // Resets the listed fields and no others. A field added to FillControls and Store has to be
  // added here too.
  void RestoreDefaults() override {
    settings::DMEXTRA* x = X();
    using settings::DMEXTRA;
    settings::ResetToDefaults(x, &DMEXTRA::dmxLabelText, &DMEXTRA::dmxLabelFont, &DMEXTRA::dmxLabelPointSize,
                              &DMEXTRA::dmxLabelShadingPercentage, &DMEXTRA::dmxLabelRotation,
                              &DMEXTRA::dmxRelativeLabelPlacementX, &DMEXTRA::dmxAbsoluteLabelPlacementX,
                              &DMEXTRA::dmxRelativeLabelPlacementY, &DMEXTRA::dmxAbsoluteLabelPlacementY,
                              &DMEXTRA::dmxLabelFontFamily);
  }

  HFONT symbolFont = nullptr;
};

}  // namespace

// Finds the string id by command, not by position: IDM_PRINT_TIME gives 5506, although it follows
// IDM_PAGE_NUMBER with 5504. Command relies on 0 for an id that is not in the table.
UINT LabelCodeText(UINT command) {
  for (auto [id, text] : kLabelCodes)
    if (id == command) return text;
  return 0;
}

bool RunLabelDialog(ModelInfo* model, DEVMODEW* working, HWND owner) {
  return CopyEditDialog::Run<LabelDlg>(model, working, owner);
}

}  // namespace orv::plotui
