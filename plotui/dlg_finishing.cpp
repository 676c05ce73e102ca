// The Finishing dialog (template 214): the folding program of the finisher
// in use, what of it to apply, the sort bin and the title block. It works on
// its own copies of the eight finishing fields and writes them on OK.
#include <cmath>
#include <cstdio>
#include <initializer_list>
#include <string>

#include "platform/include/host/base.h"
#include "plotres/dialog_ids.h"
#include "plotui/job_dialogs.h"

namespace orv::plotui {
namespace {

// Shows what the selected finisher can do with each folding program and lets the user narrow it.
// The constructor loads the fields from the working devmode, FillControls corrects them to what
// the finisher supports and displays them, and Command updates them at each click. OK compares
// them with the devmode before storing, so corrections count as changes. RunFinishingDialog finds
// the finisher first and reports whether anything changed.
constexpr UINT kTextProgramSize = 6152;  // "%s x %s %s with %s %s margin"
constexpr UINT kTextDefaultBin = 6156;
constexpr UINT kTextFinisherGone = 6157;
constexpr UINT kTextInchSign = 5307;
constexpr LONG kTitleBlockFirmware = 3;  // title blocks from firmware level 4 (5.0)

// Pairs of control id and help number, ended by 0, 0. Controls that belong together share a
// number.
const DWORD kFinishingHelp[] = {IDC_PROGRAM_LABEL, 2600, IDC_PROGRAM, 2600, IDC_PROGRAM_DESCRIPTION, 2600,
                                IDC_PUNCH, 2601, IDC_TAB, 2601, IDC_CROSS_FOLD, 2601, IDC_FOLD_MARGIN, 2601,
                                IDC_BIN_LABEL, 2602, IDC_BIN, 2602, IDC_TITLE_BLOCK_LABEL, 2603, IDC_TITLE_BLOCK, 2603,
                                IDC_INTELLIGENT_TITLE_BLOCK, 2604, IDC_RESTORE_DEFAULTS, 100, IDC_SMALL_BITMAP, 101,
                                0, 0};

// The built-in folder descriptions name their programs by PJL keyword; the
// list shows them by what they do.
constexpr std::pair<std::u16string_view, UINT> kBuiltInProgramTexts[] = {
    {u"FOLD_BYPASS", 5217},   {u"FOLD_ANSI_A", 5030}, {u"FOLD_ARCH_A", 5031}, {u"FOLD_7HALFX11_MARGIN", 5032},
    {u"FOLD_7HALFX11", 5033}, {u"FOLD_210", 5028},    {u"FOLD_190", 5027},    {u"FOLD_190_MARGIN", 5029}};

// A code without a name of its own, such as 1, shows as "Other", so an unfamiliar description file
// still gets a readable line.
const char16_t* FanFoldText(WORD style) {
  switch (style) {
    case 0: return u"None";
    case 2: return u"Book, Full Front End Left";
    case 3: return u"Book, Full Back End Left";
    case 4: return u"Book, Full Front And Back";
    case 5: return u"Ericsson Fold";
    case 6: return u"Min. comp., Half Back";
    case 7: return u"Min. comp., Internal comp.";
    case 8: return u"Min. comp., Endless";
    default: return u"Other";
  }
}

const char16_t* CrossFoldText(WORD style) {
  switch (style) {
    case 0: return u"None";
    case 2: return u"Z, Back from Top";
    case 3: return u"Z, Forward from Top";
    case 4: return u"Z, Back from Bottom";
    case 5: return u"Z, Forward from Bottom";
    case 6: return u"C, Back from Top";
    case 7: return u"C, Forward from Top";
    case 8: return u"C, Back from Bottom";
    case 9: return u"C, Forward from Bottom";
    case 10: return u"Wallet";
    case 11: return u"Reserved";
    default: return u"Other";
  }
}

const char16_t* PunchText(WORD style) {
  switch (style) {
    case 0: return u"No punch";
    case 2: return u"2 hole punch";
    case 3: return u"3 hole punch";
    case 4: return u"4 hole punch";
    default: return u"Other";
  }
}

// Most of these texts are in lower case because they follow " and " in the description, as in "2
// hole punch and tab".
const char16_t* TabText(WORD style) {
  switch (style) {
    case 0: return u"no tab";
    case 2: return u"tab";
    case 3: return u"reinforcement strip";
    default: return u"Other";
  }
}

// Each "%s" of format in turn by the next value.
std::u16string Fill(std::u16string_view format, std::initializer_list<std::u16string> values) {
  std::u16string out;
  auto next = values.begin();
  for (size_t i = 0; i < format.size(); ++i) {
    if (format[i] == u'%' && i + 1 < format.size() && format[i + 1] == u's') {
      // A placeholder with no value left is dropped, and surplus values are ignored. Inserted text
      // is not scanned again, so a "%s" inside a value stays as it is.
      if (next != values.end()) out += *next++;
      ++i;
    } else {
      out += format[i];
    }
  }
  return out;
}

// firstFoldOnly has the opposite sense of its check box: 1 means the cross fold is left out and
// the box is clear.
struct FinishingFields {
  WORD programIndex = 0;
  LONG punch = 0, tab = 0, firstFoldOnly = 0, margin = 0;
  WORD bin = 0;
  LONG titleBlock = 0, intelligentTitleBlock = 0;

  static FinishingFields Of(const settings::DMEXTRA* x) {
    // The values are matched by position, so their order must follow the declarations above.
    // Several are LONG, and a swap between those would compile unnoticed.
    return {x->dmxFinishingProgIndex, x->dmxFinishingPunch, x->dmxFinishingTab, x->dmxFinishingFirstFoldOnly,
            x->dmxFinishingMargin,    x->dmxFinishingBin,   x->dmxTitleBlock,   x->dmxIntelligentTitleBlock};
  }
  void StoreInto(settings::DMEXTRA* x) const {
    x->dmxFinishingProgIndex = programIndex;
    x->dmxFinishingPunch = punch;
    x->dmxFinishingTab = tab;
    x->dmxFinishingFirstFoldOnly = firstFoldOnly;
    x->dmxFinishingMargin = margin;
    x->dmxFinishingBin = bin;
    x->dmxTitleBlock = titleBlock;
    x->dmxIntelligentTitleBlock = intelligentTitleBlock;
  }
  // Compares all eight fields; OK uses it to find changes made without a click.
  bool operator==(const FinishingFields&) const = default;
};

class FinishingDlg : public ORVDialog {
 public:
  FinishingDlg(ModelInfo* model, DEVMODEW* working, const settings::Finisher& finisher)
      : ORVDialog(IDD_FINISHING, working, model, kFinishingHelp, nullptr),
        finisher(finisher),
        builtIn(finisher.Version() == settings::kBuiltInFolderVersion),
        fields(FinishingFields::Of(settings::Extra(working))) {}

  INT_PTR DialogProcedure(UINT message, WPARAM wParam, LPARAM lParam) override {
    switch (message) {
      case WM_INITDIALOG: {
        std::u16string caption = WindowText(window);
        caption += u" - [" + std::u16string(finisher.ModelName()) + u"]";
        SetWindowTextW(window, caption.c_str());
        FillControls();
        return TRUE;
      }
      case WM_COMMAND:
        if (Command(LOWORD(wParam), HIWORD(wParam))) return TRUE;
        break;
    }
    return CommonAnswer(message, wParam, lParam);
  }

  void FillControls() override {
    // Command ignores notifications while the flag is set, so filling the controls is not mistaken
    // for the user's input.
    WhileFilling(filling, [&] {
      SendDlgItemMessageW(window, IDC_PROGRAM, CB_RESETCONTENT, 0, 0);
      int selection = 0;
      for (size_t i = 0; i < finisher.ProgramCount(); ++i) {
        // Each item carries its program number as its value, and later reads use that value
        // instead of the list position.
        auto index = AddComboItem(window, IDC_PROGRAM, ProgramText(finisher.Program(i)), static_cast<LPARAM>(i));
        if (i == fields.programIndex) selection = static_cast<int>(index);
      }
      SendDlgItemMessageW(window, IDC_PROGRAM, CB_SETCURSEL, static_cast<WPARAM>(selection), 0);
      // Takes over the program actually shown. With four programs and a stored index of 9 nothing
      // matches, entry 0 is selected and its number replaces the 9. An empty list has nothing to
      // read, and the index stays.
      if (finisher.ProgramCount() > 0) fields.programIndex = static_cast<WORD>(ComboValue(window, IDC_PROGRAM, 0));
      // Has to follow the line above, because it works on the program that programIndex names.
      ProgramControls();

      SendDlgItemMessageW(window, IDC_BIN, CB_RESETCONTENT, 0, 0);
      AddComboItem(window, IDC_BIN, model->LoadText(kTextDefaultBin), 0);
      for (WORD bin = 1; bin <= finisher.Record().sortBins; ++bin)
        AddComboItem(window, IDC_BIN, platform::base::FromUtf8(std::to_string(bin)), bin);
      // A bin the finisher does not have shows as "Default", and that is what is kept.
      if (!SelectComboValue(window, IDC_BIN, fields.bin)) {
        SendDlgItemMessageW(window, IDC_BIN, CB_SETCURSEL, 0, 0);
        fields.bin = 0;
      }

      FillOptionCombo(window, IDC_TITLE_BLOCK, model, model->Lists().titleBlock, fields.titleBlock);
      CheckDlgButton(window, IDC_INTELLIGENT_TITLE_BLOCK, fields.intelligentTitleBlock ? BST_CHECKED : BST_UNCHECKED);
      // Older firmware only disables these controls; the stored title block values stay as they
      // are.
      const bool titleBlocks = settings::Extra(devmode)->dmxFirmwareRevision > kTitleBlockFirmware;
      for (int id : {IDC_TITLE_BLOCK_LABEL, IDC_TITLE_BLOCK, IDC_INTELLIGENT_TITLE_BLOCK})
        EnableWindow(GetDlgItem(window, id), titleBlocks);
    });
    // Comes last, because the steps above enable controls and could undo what the permission
    // disables.
    ApplyPermission(model->editPermission);
  }

 private:
  std::u16string ProgramText(const settings::FinisherProgram& program) const {
    std::u16string name(platform::base::FieldView(program.name, std::size(program.name)));
    // Only built-in descriptions are translated. A keyword missing from the table, and any name
    // from another description, is shown unchanged.
    if (builtIn)
      for (auto [keyword, text] : kBuiltInProgramTexts)
        if (keyword == name) return model->LoadText(text);
    return name;
  }

  const settings::FinisherProgram* Selected() const {
    // Gives null for a finisher without programs, and ProgramControls then clears and disables all
    // four boxes.
    return fields.programIndex < finisher.ProgramCount() ? &finisher.Program(fields.programIndex) : nullptr;
  }

  // The description and the four check boxes of the selected program.
  void ProgramControls() {
    const settings::FinisherProgram* program = Selected();
    SetDlgItemTextW(window, IDC_PROGRAM_DESCRIPTION, program ? Description(*program).c_str() : u"");
    auto box = [&](int id, LONG& field, bool offered, bool show) {
      // A feature the program lacks is also cleared in the fields, so OK cannot store a punch or
      // tab left over from another program.
      if (!offered) field = 0;
      CheckDlgButton(window, id, show ? BST_CHECKED : BST_UNCHECKED);
      EnableWindow(GetDlgItem(window, id), offered);
    };
    const bool crossFold = program && program->crossFoldStyle != 0;
    // Without a cross fold the first fold is the only one, so the field is set to say so.
    if (!crossFold) fields.firstFoldOnly = 1;
    CheckDlgButton(window, IDC_CROSS_FOLD, fields.firstFoldOnly ? BST_UNCHECKED : BST_CHECKED);
    // Built-in folders show whether they cross fold, but the user cannot change it.
    EnableWindow(GetDlgItem(window, IDC_CROSS_FOLD), crossFold && !builtIn);
    const bool margin = program && program->margin != 0;
    box(IDC_FOLD_MARGIN, fields.margin, margin, margin && fields.margin);
    // Must come after box(), which has just enabled the margin for a program that offers one.
    if (builtIn) EnableWindow(GetDlgItem(window, IDC_FOLD_MARGIN), FALSE);
    const bool punch = program && program->punchStyle != 0;
    box(IDC_PUNCH, fields.punch, punch, punch && fields.punch);
    const bool tab = program && program->tabStyle != 0;
    box(IDC_TAB, fields.tab, tab, tab && fields.tab);
  }

  std::u16string Description(const settings::FinisherProgram& program) {
    const bool inches = Units() == kUnitsInches;
    auto size = [&](WORD millimetres) {
      char text[32];
      // Inches are rounded to one decimal but printed with two: 210 mm / 25.4 is 8.27, which
      // becomes 8.3 and prints as "8.30". In millimetres the same width prints as "210.0".
      if (inches) std::snprintf(text, sizeof text, "%3.2f", std::round(millimetres / 25.4 * 10) / 10);
      else std::snprintf(text, sizeof text, "%4.1f", static_cast<double>(millimetres));
      return platform::base::FromUtf8(text);
    };
    std::u16string unit = model->LoadText(inches ? kTextInchSign : kTextUnitMillimetres);
    std::u16string text = u"Accordion Fold: " + std::u16string(FanFoldText(program.fanFoldStyle)) + u"\r\n";
    text += u"Cross fold: " + std::u16string(CrossFoldText(program.crossFoldStyle)) + u"\r\n";
    // The values follow the order of the format: width, length, unit, margin, unit. The width has
    // no unit of its own, as in "210.0 x 297.0" followed by the unit.
    text += Fill(model->LoadText(kTextProgramSize),
                 {size(program.width), size(program.length), unit, size(program.margin), unit}) + u"\r\n";
    text += std::u16string(PunchText(program.punchStyle)) + u" and " + TabText(program.tabStyle);
    return text;
  }

  bool Command(int id, int code) {
    if (filling) return false;
    auto checked = [&](int box) { return IsDlgButtonChecked(window, box) == BST_CHECKED ? 1 : 0; };
    switch (id) {
      case IDC_PROGRAM:
        // Other notifications of the list, such as its opening, are answered without touching the
        // fields.
        if (code != CBN_SELENDOK && code != CBN_SELCHANGE) return true;
        fields.programIndex = static_cast<WORD>(ComboValue(window, IDC_PROGRAM, fields.programIndex));
        fields.firstFoldOnly = 0;
        // A new program starts with everything switched on, and ProgramControls then removes what
        // it lacks. A program with a punch but no tab or cross fold ends with punch 1, tab 0 and
        // firstFoldOnly 1.
        fields.margin = fields.punch = fields.tab = 1;
        ProgramControls();
        SetChanged(TRUE);
        return true;
      case IDC_CROSS_FOLD:
      case IDC_FOLD_MARGIN:
      case IDC_PUNCH:
      case IDC_TAB:
      case IDC_INTELLIGENT_TITLE_BLOCK:
        if (code != BN_CLICKED) return true;
        // One click reads all five boxes. The disabled ones already show their field's value, so
        // reading them again changes nothing.
        fields.firstFoldOnly = checked(IDC_CROSS_FOLD) ? 0 : 1;
        fields.margin = checked(IDC_FOLD_MARGIN);
        fields.punch = checked(IDC_PUNCH);
        fields.tab = checked(IDC_TAB);
        fields.intelligentTitleBlock = checked(IDC_INTELLIGENT_TITLE_BLOCK);
        SetChanged(TRUE);
        return true;
      case IDC_BIN:
        if (code != CBN_SELENDOK && code != CBN_SELCHANGE) return true;
        // The current bin is the fallback, so a list without a selection leaves it alone.
        fields.bin = static_cast<WORD>(ComboValue(window, IDC_BIN, fields.bin));
        SetChanged(TRUE);
        return true;
      case IDC_TITLE_BLOCK:
        if (code != CBN_SELENDOK && code != CBN_SELCHANGE) return true;
        fields.titleBlock = ComboValue(window, IDC_TITLE_BLOCK, fields.titleBlock);
        SetChanged(TRUE);
        return true;
      case IDC_RESTORE_DEFAULTS:
        if (code != BN_CLICKED) return true;
        fields.programIndex = 0;
        fields.firstFoldOnly = 0;
        fields.punch = fields.tab = 1;
        fields.bin = 0;
        fields.titleBlock = 0;
        fields.intelligentTitleBlock = 0;
        // Runs after the fields are set, since it displays them and also adjusts them:
        // firstFoldOnly goes back to 1 if program 0 has no cross fold.
        FillControls();
        SetChanged(TRUE);
        return true;
      case IDOK: {
        settings::DMEXTRA* x = settings::Extra(devmode);
        // What the dialog settled while filling (a bin the finisher lacks,
        // a program without cross fold) counts as a change too.
        if (!(FinishingFields::Of(x) == fields)) SetChanged(TRUE);
        // Storing must wait until the comparison above is done; afterwards the two sides would
        // always be equal.
        fields.StoreInto(x);
        EndDialog(window, IDOK);
        return true;
      }
    }
    return false;
  }

  static std::u16string WindowText(HWND window) {
    // Holds 255 characters and a NUL; a longer caption is cut.
    WCHAR text[256] = {};
    GetWindowTextW(window, text, 256);
    return text;
  }

  // A reference, so the model's finisher list must stay unchanged while the dialog is open.
  const settings::Finisher& finisher;
  const bool builtIn;
  FinishingFields fields;
  bool filling = false;
};

}  // namespace

// Returns true only when OK was pressed and something changed. Cancel, an OK without changes and a
// finisher that cannot be found all give false.
bool RunFinishingDialog(ModelInfo* model, DEVMODEW* working, HWND owner) {
  if (!model || !working) return false;
  // dmxFinisherType[0] is 5 + the finisher's place in the list once resolved;
  // anything else names no description there.
  const LONG index = settings::Extra(working)->dmxFinisherType[0] - 5;
  // With two finishers the types 5 and 6 give places 0 and 1, while 4 gives -1 and 7 gives 2, and
  // both of those end in the warning. The negative test comes first because the cast would turn -1
  // into a huge number.
  if (index < 0 || static_cast<size_t>(index) >= model->finishers.size()) {
    // A device name may fill its field without a closing NUL, so it is read with a length limit
    // and copied into a string that has one.
    std::u16string caption(platform::base::FieldView(working->dmDeviceName, CCHDEVICENAME));
    MessageBoxW(owner, model->LoadText(kTextFinisherGone), caption.c_str(), MB_ICONWARNING);
    return false;
  }
  FinishingDlg dialog(model, working, model->finishers[static_cast<size_t>(index)]);
  // The dialog writes into working itself on OK, so the caller has nothing to copy.
  return dialog.DoModal(model->ResModule(), owner) == IDOK && dialog.changed;
}

}  // namespace orv::plotui
