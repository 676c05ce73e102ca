// User Defined Media (template 213): the printer's named user forms. The
// forms are edited in the ModelInfo; the sheet writes them to the printer
// data when it is destroyed.
#include <algorithm>

#include "platform/include/host/base.h"
#include "plotres/dialog_ids.h"
#include "plotui/paper_dialogs.h"
#include "plotui/sheets.h"

namespace orv::plotui {
namespace {

// Lets the person pick, save and delete named forms, working on the ModelInfo's form table. Each
// list entry carries its table slot as item data, and the selection methods go through that slot
// rather than the list position. Selecting an entry copies the form into the edits; Save builds a
// form from the edits, and Delete frees the selected slot. After a new form or a deletion the list
// is rebuilt, then an entry is selected and shown again.
constexpr UINT kTextEmptyName = 6001;
constexpr UINT kTextTableFull = 6002;
constexpr int kNameChars = 32;

const DWORD kUserMediaHelp[] = {
    IDC_FORM_NAME_LABEL, 2100, IDC_FORM_NAME, 2100, IDC_FORM_LIST, 2100, IDC_FORM_SIZE_GROUP, 2101,
    IDC_WIDTH_LABEL, 2101, IDC_WIDTH, 2101, IDC_WIDTH_SPIN, 2101, IDC_WIDTH_UNIT, 2101, IDC_LENGTH_LABEL, 2101,
    IDC_LENGTH_ICON, 2101, IDC_LENGTH, 2101, IDC_LENGTH_SPIN, 2101, IDC_LENGTH_UNIT, 2101, IDC_MAPPING_LABEL, 2101,
    IDC_MAPPING, 2101, IDC_FORM_SAVE, 2102, IDC_FORM_DELETE, 2103, IDC_SMALL_BITMAP, 101, 0, 0};
// The list ends at the 0, so new ids go before it.
const WORD kUserMediaLock[] = {IDC_FORM_NAME_LABEL, IDC_FORM_NAME, IDC_FORM_LIST, IDC_FORM_SIZE_GROUP,
                               IDC_WIDTH_LABEL, IDC_WIDTH, IDC_WIDTH_SPIN, IDC_WIDTH_UNIT, IDC_LENGTH_LABEL,
                               IDC_LENGTH_ICON, IDC_LENGTH, IDC_LENGTH_SPIN, IDC_LENGTH_UNIT, IDC_MAPPING_LABEL,
                               IDC_MAPPING, IDC_FORM_SAVE, IDC_FORM_DELETE, IDC_SMALL_BITMAP, 0};

class UserDefinedMediaDlg : public PaperSizeDialog {
 public:
  UserDefinedMediaDlg(DEVMODEW* devmode, ModelInfo* model)
      : PaperSizeDialog(IDD_USER_DEFINED_MEDIA, devmode, model, kUserMediaHelp, kUserMediaLock) {}

  void FillControls() override {
    // The fill runs inside Filling because setting the edits sends change notifications of its
    // own.
    Filling([&] {
      SendDlgItemMessageW(window, IDC_FORM_NAME, EM_LIMITTEXT, kNameChars, 0);
      FillList();
      FillSizeAndMapping();
      // Rebuilding the list drops its selection, so there is nothing to delete yet.
      EnableWindow(GetDlgItem(window, IDC_FORM_DELETE), FALSE);
    });
    ApplyPermission(model->editPermission);
  }

 private:
  bool Command(int id, int code) override {
    switch (id) {
      case IDOK:  // "Close": the forms are kept, the devmode was never touched
        if (code == BN_CLICKED) EndDialog(window, IDCANCEL);
        return true;
      case IDC_FORM_LIST:
        if (code == LBN_SELCHANGE) ShowSelected();
        return true;
      case IDC_FORM_SAVE:
        if (code == BN_CLICKED) Save();
        return true;
      case IDC_FORM_DELETE:
        if (code == BN_CLICKED) Delete();
        return true;
    }
    return false;
  }

  // The list holds the forms in use, each with its slot as item data.
  void FillList() {
    SendDlgItemMessageW(window, IDC_FORM_LIST, LB_RESETCONTENT, 0, 0);
    // Bounded by the table size as well as by the stored count, so a larger count cannot lead past
    // the last slot.
    for (int i = 0; i < std::min<int>(model->userFormCount, settings::kMaxUserForms); ++i) {
      if (!model->UserFormInUse(i)) continue;
      std::u16string name(settings::UserFormNameView(model->userForms[static_cast<size_t>(i)]));
      auto index = SendDlgItemMessageW(window, IDC_FORM_LIST, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(name.c_str()));
      // List position and slot differ once a slot is free: with slots 0 and 2 in use, the second
      // entry stands for slot 2.
      SendDlgItemMessageW(window, IDC_FORM_LIST, LB_SETITEMDATA, static_cast<WPARAM>(index), i);
    }
  }

  // Gives the table slot, not the list position, or -1 when nothing is selected.
  int SelectedSlot() const {
    auto index = SendDlgItemMessageW(window, IDC_FORM_LIST, LB_GETCURSEL, 0, 0);
    if (index < 0) return -1;
    return static_cast<int>(SendDlgItemMessageW(window, IDC_FORM_LIST, LB_GETITEMDATA, static_cast<WPARAM>(index), 0));
  }

  // The reverse of SelectedSlot: searches the entries for the one carrying this slot. LB_SETCURSEL
  // sends no LBN_SELCHANGE, so the caller must call ShowSelected itself to refresh the edits.
  bool SelectSlot(int slot) {
    auto count = SendDlgItemMessageW(window, IDC_FORM_LIST, LB_GETCOUNT, 0, 0);
    for (LRESULT i = 0; i < count; ++i)
      if (SendDlgItemMessageW(window, IDC_FORM_LIST, LB_GETITEMDATA, static_cast<WPARAM>(i), 0) == slot) {
        SendDlgItemMessageW(window, IDC_FORM_LIST, LB_SETCURSEL, static_cast<WPARAM>(i), 0);
        return true;
      }
    return false;
  }

  void ShowSelected() {
    int slot = SelectedSlot();
    if (!model->UserFormInUse(slot)) return;
    const settings::UserForm& form = model->userForms[static_cast<size_t>(slot)];
    Filling([&] {
      std::u16string name(settings::UserFormNameView(form));
      SetDlgItemTextW(window, IDC_FORM_NAME, name.c_str());
      ShowSize(Measure(form.width).Raw(), Measure(form.length).Raw());
      SelectComboValue(window, IDC_MAPPING, form.outputSize);
    });
    // A form is now selected, but Delete is enabled only if the person may edit.
    EnableWindow(GetDlgItem(window, IDC_FORM_DELETE), model->editPermission);
  }

  void Message(UINT textId) {
    std::u16string caption = Caption();
    std::u16string text = model->LoadText(textId);
    MessageBoxW(window, text.c_str(), caption.c_str(), MB_ICONERROR);
  }

  // Name and size are checked before the form is built, so a refused entry changes nothing in the
  // table.
  void Save() {
    // One more than the 32 characters allowed, for the NUL that GetDlgItemTextW counts in its
    // limit.
    WCHAR typed[kNameChars + 1] = {};
    GetDlgItemTextW(window, IDC_FORM_NAME, typed, kNameChars + 1);
    if (typed[0] == 0) {
      Message(kTextEmptyName);
      SetFocus(GetDlgItem(window, IDC_FORM_NAME));
      return;
    }
    if (!ValidateSize()) return;
    // Zeroed first, so a name shorter than 32 characters is followed by zeros.
    settings::UserForm form{};
    LONG width = 0, length = 0;
    ReadSize(&width, &length);
    form.width = Measure::FromRaw(width).ToInt();
    form.length = Measure::FromRaw(length).ToInt();
    form.outputSize = ComboValue(window, IDC_MAPPING, settings::Extra(devmode)->dmxMapOutput);
    std::u16string_view name(typed);
    std::copy_n(name.begin(), std::min<size_t>(name.size(), kNameChars), form.name);
    // Asked before saving; afterwards the name would be found in either case and a new form could
    // not be told from a changed one.
    const bool known = model->FindUserForm(name) >= 0;
    int slot = model->SaveUserForm(form);
    if (slot < 0) {
      Message(kTextTableFull);
      return;
    }
    // A known name is already in the list, so only a new one needs a rebuild. The rebuild loses
    // the selection, which is then set again by slot.
    if (!known) {
      FillList();
      SelectSlot(slot);
      ShowSelected();
    }
  }

  void Delete() {
    int slot = SelectedSlot();
    if (slot < 0) return;
    // The slot is freed, not closed up: the other forms keep their paper codes.
    model->DeleteUserForm(slot);
    FillList();
    SetDlgItemTextW(window, IDC_FORM_NAME, u"");
    // The first remaining form takes the place of the deleted one, in the list and in the edits.
    // With none left, the button goes grey until a form is selected again.
    if (SendDlgItemMessageW(window, IDC_FORM_LIST, LB_GETCOUNT, 0, 0) > 0) {
      SendDlgItemMessageW(window, IDC_FORM_LIST, LB_SETCURSEL, 0, 0);
      ShowSelected();
    } else {
      EnableWindow(GetDlgItem(window, IDC_FORM_DELETE), FALSE);
    }
  }
};

}  // namespace

DialogOutcome ShowUserDefinedMedia(ModelInfo* model, DEVMODEW* devmode, HWND owner) {
  return PaperDialog::Run<UserDefinedMediaDlg>(model, devmode, owner);
}

}  // namespace orv::plotui
