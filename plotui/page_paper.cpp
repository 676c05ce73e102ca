// The Paper page (template 106): paper size, media type and source,
// orientation and copies, with the question when the media type conflicts
// with the folder option.
#include <algorithm>

#include "plotres/dialog_ids.h"
#include "plotui/document_tab.h"
#include "plotui/paper_dialogs.h"
#include "plotui/printer_interface.h"

namespace orv::plotui {
namespace {

using settings::OptionItem;

constexpr UINT kTextMediaSizesItem = 5009;
constexpr UINT kTextUnknown = 5301;
constexpr UINT kTextInchSign = 5307;
constexpr UINT kTextCustom = 5728;
constexpr UINT kTextFolderConflict = 7004;
// Marks the list entry that opens a dialog and is no paper. PaperChosen returns before this value
// could reach dmPaperSize.
constexpr LONG kMediaSizesValue = -1;
// FillSources tells these two bins from the roll bins by value. The second is also the source that
// Restore Defaults sets.
constexpr LONG kManualFeed = 4;
constexpr LONG kAutoSelect = 7;
// One less than the 32 characters of dmFormName, which leaves room for the terminating null.
constexpr int kFormNameChars = 31;

const DWORD kPaperHelp[] = {
    IDC_PAPER_SIZE_LABEL, 1000, IDC_PAPER_SIZE, 1000, IDC_MEDIA_SIZES, 1000, IDC_MEDIA_TYPE_LABEL, 1001,
    IDC_MEDIA_TYPE, 1001, IDC_SOURCE_LABEL, 1002, IDC_SOURCE, 1002, IDC_ORIENTATION_GROUP, 1003,
    IDC_ORIENTATION_ICON, 1003, IDC_PORTRAIT, 1003, IDC_LANDSCAPE, 1003, IDC_COPIES_LABEL, 1004,
    IDC_COPIES, 1004, IDC_COPIES_SPIN, 1004, IDC_UNPRINTABLE_AREA, 1005, IDC_MARGINS, 1006,
    IDC_ABOUT, 1007, IDC_MEDIA_SETTINGS, 2902, IDC_RESTORE_DEFAULTS, 100, IDC_SMALL_BITMAP, 101, 0, 0};
// Without edit permission everything but the dialogs that only show, and About.
const WORD kPaperLock[] = {IDC_PAPER_SIZE_LABEL, IDC_PAPER_SIZE, IDC_MEDIA_TYPE_LABEL, IDC_MEDIA_TYPE,
                           IDC_SOURCE_LABEL, IDC_SOURCE, IDC_ORIENTATION_GROUP, IDC_ORIENTATION_ICON,
                           IDC_PORTRAIT, IDC_LANDSCAPE, IDC_COPIES_LABEL, IDC_COPIES, IDC_COPIES_SPIN,
                           IDC_MEDIA_SETTINGS, IDC_RESTORE_DEFAULTS, 0};

// Shows paper, media, source, orientation and copies from the working devmode and stores each
// choice there at once, followed by Changed. Some values live in the public DEVMODE fields and
// others in DMEXTRA, and a custom paper is kept in both. The lists are rebuilt from the model and
// the devmode, so anything that changes the shown paper groups, the user forms or the display
// units must be followed by FillPapers.
class PaperTab : public DocumentTab {
 public:
  explicit PaperTab(SheetContext& sheet) : DocumentTab(IDD_PAPER, sheet, kPaperHelp, kPaperLock) {}

  void FillControls() override {
    if (!window) return;
    Filling([&] {
      // May change dmPaperSize when the stored paper is not in the list.
      FillPapers();
      DEVMODEW* dm = Devmode();
      settings::DMEXTRA* x = Dmx();
      FillOptionCombo(window, IDC_MEDIA_TYPE, model, model->Lists().media, x->dmxMediaType);
      FillSources();
      // Any orientation other than landscape shows as portrait.
      CheckRadioButton(window, IDC_PORTRAIT, IDC_LANDSCAPE,
                       dm->dmOrientation == DMORIENT_LANDSCAPE ? IDC_LANDSCAPE : IDC_PORTRAIT);
      ShowOrientationIcon();
      ShowNumber(IDC_COPIES, IDC_COPIES_SPIN, 3, 1, 999, dm->dmCopies);
      EnableWindow(GetDlgItem(window, IDC_MEDIA_SETTINGS), model->IsColour());
      ShowWindow(GetDlgItem(window, IDC_UNPRINTABLE_AREA), SW_HIDE);
    });
    ApplyPermission(model->editPermission);
  }

 protected:
  void Command(int id, int code) override {
    DEVMODEW* dm = Devmode();
    switch (id) {
      case IDC_PAPER_SIZE:
        // A list closed without a choice sends a different notification, so the devmode then stays
        // as it was.
        if (code == CBN_SELENDOK) PaperChosen();
        break;
      case IDC_MEDIA_TYPE:
        if (code == CBN_SELENDOK) MediaChosen();
        break;
      case IDC_SOURCE:
        if (code == CBN_SELENDOK) {
          dm->dmDefaultSource = static_cast<SHORT>(ComboValue(window, IDC_SOURCE, dm->dmDefaultSource));
          Changed();
        }
        break;
      case IDC_PORTRAIT:
      case IDC_LANDSCAPE:
        if (code == BN_CLICKED) {
          dm->dmOrientation = id == IDC_LANDSCAPE ? DMORIENT_LANDSCAPE : DMORIENT_PORTRAIT;
          ShowOrientationIcon();
          Changed();
        }
        break;
      case IDC_COPIES:
        if (code == EN_CHANGE) {
          dm->dmCopies = static_cast<SHORT>(GetDlgItemInt(window, IDC_COPIES, nullptr, FALSE));
          Changed();
        }
        break;
      case IDC_ABOUT:
        if (code == BN_CLICKED) ShowAboutDialog(model, dm, window);
        break;
      case IDC_MEDIA_SIZES:
        if (code == BN_CLICKED) OpenMediaSizes();
        break;
      case IDC_MARGINS:
        // The order of the test matters: the dialog opens only on a click. Edited can be true
        // after Cancel as well, when the dialog had already written into the devmode.
        if (code == BN_CLICKED && ShowMargins(model, dm, window).Edited()) Changed();
        break;
      case IDC_MEDIA_SETTINGS:
        if (code == BN_CLICKED && ShowMediaSettings(model, dm, window).Edited()) Changed();
        break;
      case IDC_RESTORE_DEFAULTS:
        if (code == BN_CLICKED) {
          // The default paper follows the display units: code 274 with millimetres, 257 otherwise.
          // If the shown groups leave that code out, FillControls below moves the devmode on to
          // the custom paper.
          dm->dmPaperSize = static_cast<SHORT>(Dmx()->dmxDistanceUnits == kUnitsMillimetres ? 274 : 257);
          dm->dmDefaultSource = kAutoSelect;
          dm->dmOrientation = DMORIENT_PORTRAIT;
          Dmx()->dmxMediaType = model->IsColour() ? 4 : 0;
          dm->dmCopies = 1;
          FillControls();
          Changed();
        }
        break;
    }
  }

 private:
  void AddPaper(const std::u16string& text, LONG value) { AddComboItem(window, IDC_PAPER_SIZE, text, value); }

  // The custom size in the display units: "Custom (36.00x48.00")".
  std::u16string CustomName() {
    settings::DMEXTRA* x = Dmx();
    const bool mm = x->dmxDistanceUnits == kUnitsMillimetres;
    auto length = [&](LONG raw) {
      // Raw lengths are thousandths of a tenth of a millimetre. A raw 9144000 is 9144 tenths,
      // which gives 914.4 millimetres or, divided by 254, 36.00 inches.
      double tenths = raw / 1000.0;
      return mm ? FormatFixed(tenths / 10.0, 4, 1) : FormatFixed(tenths / 254.0, 3, 2);
    };
    std::u16string unit = model->LoadText(mm ? kTextUnitMillimetres : kTextInchSign);
    std::u16string name = model->LoadText(kTextCustom);
    return name + u" (" + length(x->dmxPaperWidth) + u"x" + length(x->dmxPaperLength) + unit + u")";
  }

  void FillPapers() {
    SendDlgItemMessageW(window, IDC_PAPER_SIZE, CB_RESETCONTENT, 0, 0);
    settings::DMEXTRA* x = Dmx();
    const settings::OptionLists& lists = model->Lists();
    // A set of bits, one for each paper group; 0 means no selection and takes the complete list.
    const LONG show = x->dmxShowPaperTypes;
    auto addList = [&](const OptionItem* list) {
      for (size_t i = 0, n = settings::OptionCount(list); i < n; ++i) AddPaper(model->LoadText(list[i].textId), list[i].value);
    };
    if (show == 0) {
      addList(lists.allPapers);  // ends with "Custom"
    } else {
      const std::pair<LONG, const OptionItem*> groups[] = {{settings::kShowLetterLedger, lists.letterLedgerPapers},
                                                           {settings::kShowAnsi, lists.ansiPapers},
                                                           {settings::kShowArch, lists.archPapers},
                                                           {settings::kShowIso, lists.isoPapers}};
      // The order of the table, not of the bits, decides the order in the list. With the ANSI and
      // ISO bits set, the ANSI papers come first, then the ISO ones.
      for (auto [bit, list] : groups)
        if (show & bit) addList(list);
      // A form's code comes from its slot, not from its place in the list. The form in slot 2 has
      // kFirstUserFormCode + 2 even when slot 1 is not in use, so a stored dmPaperSize still names
      // the same form after another is deleted.
      if (show & settings::kShowUserForms)
        for (int i = 0; i < std::min<int>(model->userFormCount, settings::kMaxUserForms); ++i)
          if (model->UserFormInUse(i))
            AddPaper(UserFormName(*model, model->userForms[static_cast<size_t>(i)], x->dmxDistanceUnits),
                     settings::kFirstUserFormCode + i);
      // Added whichever groups are shown, so that the fallback below finds an entry to select.
      AddPaper(CustomName(), settings::kCustomPaper);
    }
    AddPaper(model->LoadText(kTextMediaSizesItem), kMediaSizesValue);
    DEVMODEW* dm = Devmode();
    // A paper whose group is no longer shown, or a user form that was deleted, is not found. The
    // devmode then changes to the custom paper, so that it agrees with what the list shows.
    if (!SelectComboValue(window, IDC_PAPER_SIZE, dm->dmPaperSize)) {
      dm->dmPaperSize = settings::kCustomPaper;
      SelectComboValue(window, IDC_PAPER_SIZE, settings::kCustomPaper);
    }
  }

  void FillSources() {
    settings::DMEXTRA* x = Dmx();
    // Lowers a stored roll count that the model cannot have, for example from 4 to 2 when it
    // offers two roll sources. The loop below relies on the lowered count.
    if (x->dmxNumRolls > model->RollSources()) x->dmxNumRolls = static_cast<WORD>(model->RollSources());
    SendDlgItemMessageW(window, IDC_SOURCE, CB_RESETCONTENT, 0, 0);
    const OptionItem* bins = model->Lists().allBins;
    auto add = [&](const std::u16string& text, LONG value) { AddComboItem(window, IDC_SOURCE, text, value); };
    // Counts the bins that are neither manual feed nor automatic, and is the index into
    // dmxRollSize.
    int roll = 0;
    for (size_t i = 0, n = settings::OptionCount(bins); i < n; ++i) {
      const OptionItem& bin = bins[i];
      if (bin.value == kManualFeed) {
        if (!model->IsColour()) add(model->LoadText(bin.textId), bin.value);
      } else if (bin.value == kAutoSelect) {
        add(model->LoadText(bin.textId), bin.value);
      } else if (roll < x->dmxNumRolls) {
        // With two rolls, the first two roll bins appear as their name, " - " and the width of the
        // roll; a third roll bin is left out. A width that is not found, or has no text, shows the
        // unknown text instead.
        std::u16string text = model->LoadText(bin.textId);
        const settings::RollWidth* width = settings::FindRollWidth(x->dmxRollSize[roll]);
        text += u" - ";
        text += model->LoadText(width && width->textId ? width->textId : kTextUnknown);
        add(text, bin.value);
        ++roll;
      } else {
        ++roll;
      }
    }
    SelectComboValue(window, IDC_SOURCE, Devmode()->dmDefaultSource);
  }

  void ShowOrientationIcon() {
    int icon = Devmode()->dmOrientation == DMORIENT_LANDSCAPE ? IDI_LANDSCAPE : IDI_PORTRAIT;
    // LoadIconW returns a shared icon, which must not be destroyed, so this can run at every
    // change of orientation without cleanup.
    HICON handle = LoadIconW(sheet->resModule, MAKEINTRESOURCEW(icon));
    SendDlgItemMessageW(window, IDC_ORIENTATION_ICON, STM_SETICON, reinterpret_cast<WPARAM>(handle), 0);
  }

  void PaperChosen() {
    DEVMODEW* dm = Devmode();
    LONG value = ComboValue(window, IDC_PAPER_SIZE, dm->dmPaperSize);
    if (value == kMediaSizesValue) {
      // The list stays on the paper in use; Media Sizes is where sizes are made.
      SelectComboValue(window, IDC_PAPER_SIZE, dm->dmPaperSize);
      // The dialog comes after the selection is put back, because it may rebuild this list and
      // change the paper in use.
      OpenMediaSizes();
      return;
    }
    dm->dmPaperSize = static_cast<SHORT>(value);
    if (value == settings::kCustomPaper) {
      settings::DMEXTRA* x = Dmx();
      // The public fields take whole tenths of a millimetre, while DMEXTRA holds Measure raw
      // values: a raw 9144000 becomes 9144.
      dm->dmPaperWidth = static_cast<SHORT>(Measure::FromRaw(x->dmxPaperWidth).ToInt());
      dm->dmPaperLength = static_cast<SHORT>(Measure::FromRaw(x->dmxPaperLength).ToInt());
      dm->dmScale = 100;
    }
    WCHAR text[256] = {};
    auto index = SendDlgItemMessageW(window, IDC_PAPER_SIZE, CB_GETCURSEL, 0, 0);
    // CB_GETLBTEXT takes no buffer size, so the length is asked for first. An entry of 256
    // characters or more is not read, and the form name then becomes empty.
    if (SendDlgItemMessageW(window, IDC_PAPER_SIZE, CB_GETLBTEXTLEN, static_cast<WPARAM>(index), 0) < 256)
      SendDlgItemMessageW(window, IDC_PAPER_SIZE, CB_GETLBTEXT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(text));
    // Clearing the whole array removes the tail of a longer old name and leaves a null after the
    // at most 31 characters copied below.
    std::fill(std::begin(dm->dmFormName), std::end(dm->dmFormName), u'\0');
    std::u16string_view name(text);
    std::copy_n(name.begin(), std::min<size_t>(name.size(), kFormNameChars), dm->dmFormName);
    Changed();
  }

  void OpenMediaSizes() {
    DialogOutcome outcome = ShowMediaSizes(model, Devmode(), window);
    if (outcome.Edited()) {
      // The paper groups shown are the printer's as well as this document's.
      settings::DevmodeWrapper(Devmode()).WriteShowMedia(sheet->hPrinter);
      // The dialog edits the devmode in place, so the whole page is filled again and not just the
      // paper list.
      FillControls();
      Changed();
    } else {
      // User Defined Media may have added or deleted forms.
      Filling([&] { FillPapers(); });
    }
  }

  void MediaChosen() {
    settings::DMEXTRA* x = Dmx();
    LONG value = ComboValue(window, IDC_MEDIA_TYPE, x->dmxMediaType);
    // Choosing the same media again neither asks the question nor marks the page.
    if (value == x->dmxMediaType) return;
    // Finishing goes only with media 0. Going from 0 to 4 with finisher option 9 asks first: Yes
    // stores media 4 and option 0, No leaves both as they were.
    if (value != 0 && x->dmxFinisherOptions != 0) {
      WCHAR caption[128] = {};
      GetWindowTextW(window, caption, 128);
      std::u16string question = model->LoadText(kTextFolderConflict);
      if (MessageBoxW(window, question.c_str(), caption, MB_ICONINFORMATION | MB_YESNO) != IDYES) {
        // The list already shows the new choice, so it has to be set back to the stored one.
        SelectComboValue(window, IDC_MEDIA_TYPE, x->dmxMediaType);
        return;
      }
      x->dmxFinisherOptions = 0;
    }
    x->dmxMediaType = value;
    Changed();
  }
};

}  // namespace

// The tab goes on using the sheet for its resource module and printer handle, so the sheet must
// outlive it.
std::unique_ptr<ORVTab> MakePaperTab(SheetContext& sheet) { return std::make_unique<PaperTab>(sheet); }

}  // namespace orv::plotui
