// PLOTUM.DLL as the spooler loads it for a printer's jobs: the accounting
// dialogs driven the way a person uses them, the saved accounting record,
// and the stream that reaches the printer's output file.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/include/wingdi.h"
#include "platform/include/host/files.h"
#include "platform/include/host/modules.h"
#include "platform/include/host/test_root.h"
#include "platform/include/libloaderapi.h"
#include "platform/include/host/print_binding.h"
#include "platform/include/host/registry.h"
#include "platform/include/host/spooler.h"
#include "platform/include/host/ui_input.h"
#include "plotres/dialog_ids.h"
#include "settings/printer_data.h"
#include "testing/job_stream.h"
#include "testing/last_error.h"
#include "testing/paths.h"
#include "testing/printers.h"

namespace orv::settings {
// Compares every byte, including those behind an ID's NUL, so leftovers of an earlier, longer ID
// count as a difference. It stands in the namespace of ACCTDATA so that the test macros find it by
// argument-dependent lookup.
bool operator==(const ACCTDATA& a, const ACCTDATA& b) { return std::memcmp(&a, &b, sizeof a) == 0; }
// Used for the text of failed comparisons. The IDs are read with a limit of 32 characters, since a
// full field has no NUL to stop at.
std::ostream& operator<<(std::ostream& out, const ACCTDATA& r) {
  return out << "{save " << r.save << ", " << r.account << "." << r.subAccount << ", user \""
             << platform::base::ToUtf8(platform::base::FieldView(r.userId, 32)) << "\", account \""
             << platform::base::ToUtf8(platform::base::FieldView(r.accountId, 32)) << "\"}";
}

}  // namespace orv::settings

namespace {

using orv::testing::kUelLine;

namespace fs = std::filesystem;
namespace ui = platform::ui;
using orv::settings::ACCTDATA;

const std::string kComment = "@PJL COMMENT ORV HPGL/2 Printer Driver\r\n";
// The same line that kTicket cuts after "@PJL JOB NA"; the expected streams hold it whole.
const std::string kJob = "@PJL JOB NAME=\"Drawing\"\r\n";
const std::string kSets = "@PJL SET OWNER=\"ann\"\r\n@PJL SET COPIES=1\r\n";
const std::string kPage = "@PJL ENTER LANGUAGE=HPGL2\r\nIN;PU0,0;PD100,100;\x1b%-12345X\r\n@PJL EOJ\r\n" + kUelLine;
// A job ticket whose job line is cut between the first two buffers.
const std::vector<std::string> kTicket = {kUelLine + kComment + "@PJL JOB NA", "ME=\"Drawing\"\r\n" + kSets, kPage};
const std::string kNoAccount = "Unable to print because no account information has been entered.";

// The expected lines up to firmware level 5. They end in LF alone, while the ticket's own lines
// end in CR LF.
std::string Numeric(long account, long subAccount) {
  return "@PJL SET ACCTNUM=" + std::to_string(account) + "\n@PJL SET SUBACCTNUM=" + std::to_string(subAccount) + "\n";
}
// The expected lines from level 6 on. The arguments are the texts after any cut at a quote, not
// necessarily what was typed.
std::string Ids(const std::string& user, const std::string& account) {
  return "@PJL SET JBA_USER_ID=\"" + user + "\"\n@PJL SET JBA_ACCT_ID=\"" + account + "\"\n";
}
// The ticket as it reaches the printer with these lines in.
std::string WithLines(const std::string& lines) { return kUelLine + kComment + lines + kJob + kSets + kPage; }
// The buffers of kTicket joined unchanged, for jobs that get no lines.
std::string Plain() { return kUelLine + kComment + kJob + kSets + kPage; }

// Starts from a zeroed record because the comparison covers all bytes. The IDs are copied without
// a length check, so they may have at most 32 characters.
ACCTDATA Record(BOOL save, LONG account, LONG subAccount, std::u16string_view user = u"",
                std::u16string_view accountId = u"") {
  ACCTDATA r{};
  r.save = save;
  r.account = account;
  r.subAccount = subAccount;
  std::copy(user.begin(), user.end(), r.userId);
  std::copy(accountId.begin(), accountId.end(), r.accountId);
  return r;
}
// Each test gets its own root directory with the built modules, an installed printer and that
// printer's data key open. The policy is set by writing printer data, and the person's input is
// queued before the job starts, because the dialog runs inside the start call. The results are
// then read from the stored record, the recorded message boxes and the output file.
class Accounting : public ::testing::Test {
 protected:
  // The order counts: the output directory has to exist before a job prints into it, and the
  // printer's data key can be opened only after the printer is installed.
  void SetUp() override {
    ui::Reset();
    fs::create_directories(root.driveC() / "out");
    for (const char* file : {"PLOTUM.DLL", "PLOTRES.DLL"}) orv::testing::CopyBuiltFile(file, orv::testing::DriverDir(root));

    ASSERT_TRUE(orv::testing::InstallTestPrinter(u"Plotter", u"Lumeno Print System T70", u"FILE:", &printer));
    ASSERT_EQ(data.Open(HKEY_LOCAL_MACHINE, platform::spooler::PrinterKeyPath(u"Plotter") + u"\\PrinterDriverData",
                        KEY_ALL_ACCESS),
              ERROR_SUCCESS);
    // This value names the module the spooler calls for the printer's jobs; without it no
    // accounting code would run in these tests.
    SetText(u"SPLUserModePrinterDriver", u"PLOTUM.DLL");
    // A printer that talks back, not asked again on every job: the
    // accounting policy is the stored one.
    SetText(u"Default Bi-Di", u"On");
    SetText(u"Default Refresh On Open", u"Off");
    // "6.1" is level 5, the last one that asks for numbers; "6.2" (level 6) asks for IDs.
    Policy(u"ENABLED", u"6.1");
  }
  // The errors of the input script are checked before Reset clears them; front() is evaluated only
  // when the list is not empty. The key and the printer are closed here, while the root directory
  // still exists.
  void TearDown() override {
    EXPECT_TRUE(ui::Errors().empty()) << ui::Errors().front();
    ui::Reset();
    data.reset();
    ClosePrinter(printer);
  }

  // The size is in bytes, two for each character, and does not count a terminating NUL.
  void SetText(std::u16string_view name, std::u16string_view text) {
    ASSERT_EQ(platform::registry::WriteValue(data.get(), name, REG_SZ, text.data(), text.size() * 2), ERROR_SUCCESS);
  }
  // The first value decides about asking and inserting, the second which dialog appears and which
  // pair of lines is written.
  void Policy(std::u16string_view accounting, std::u16string_view firmware) {
    SetText(u"Default Accounting", accounting);
    SetText(u"Printer Firmware Version Last Used", firmware);
  }
  // Takes raw bytes rather than an ACCTDATA so that a test can store a record of another size.
  void StoreRecord(const void* bytes, size_t size) {
    ASSERT_EQ(platform::registry::WriteValue(data.get(), u"Accounting", REG_BINARY, bytes, size), ERROR_SUCCESS);
  }
  // Empty when the value is missing, is not binary or has another size than ACCTDATA. A 12-byte
  // record therefore reads as none, and a test about one has to read the raw value.
  std::optional<ACCTDATA> StoredRecord() {
    auto value = platform::registry::ReadValue(data.get(), u"Accounting");
    if (!value || value->type != REG_BINARY || value->data.size() != sizeof(ACCTDATA)) return std::nullopt;
    ACCTDATA r;
    std::memcpy(&r, value->data.data(), sizeof r);
    return r;
  }

  // StartDocPrinterW to the output file: the job id, or 0.
  DWORD Start() {
    DOC_INFO_1W doc{const_cast<LPWSTR>(u"Drawing"), const_cast<LPWSTR>(u"C:\\out\\job.prn"), nullptr};
    // The accounting dialog and the refusal message run inside this call, so their input has to be
    // queued before it.
    return StartDocPrinterW(printer, 1, reinterpret_cast<LPBYTE>(&doc));
  }
  // The rest of the job; what reached the output file.
  std::string Finish(const std::vector<std::string>& buffers) {
    orv::testing::FinishDocument(printer, buffers);
    std::ifstream in(root.driveC() / "out" / "job.prn", std::ios::binary);
    // The file is opened in binary mode, so CR LF pairs and escape bytes compare exactly. A file
    // that is not there gives an empty string.
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  // For jobs that must start. A refusal is reported with its error code here, and the empty result
  // then fails the caller's comparison as well.
  std::string Print(const std::vector<std::string>& buffers = kTicket) {
    if (Start() == 0) {
      ADD_FAILURE() << "job refused, error " << GetLastError();
      return {};
    }
    return Finish(buffers);
  }
  // Works on the window that has the input at that moment, so it belongs inside a Call step, while
  // the dialog is open.
  static std::u16string TextOf(int id) {
    WCHAR text[64] = {};
    GetDlgItemTextW(ui::ActiveInputWindow(), id, text, 64);
    return text;
  }

  // Declared first and so destroyed last, after the key and everything else that lives below it.
  platform::files::ScopedTestRoot root;
  platform::registry::Key data;
  HANDLE printer = nullptr;
};

// ---- the numeric dialog --------------------------------------------------------------------

TEST_F(Accounting, NumbersGoAheadOfTheJobLineAndAreForgottenAfterTheJob) {
  HWND dialog = nullptr;
  // Only queues the steps. They are played when StartDocPrinterW opens the dialog, and the checks
  // in Call see it before anything is typed.
  ui::Input()
      .Call([&] {
        dialog = ui::ActiveInputWindow();
        WCHAR caption[64] = {};
        GetWindowTextW(dialog, caption, 64);
        EXPECT_EQ(std::u16string(caption), u"Printer Accounting");
        EXPECT_TRUE(GetWindowLongPtrW(dialog, GWL_EXSTYLE) & WS_EX_TOPMOST);
        EXPECT_EQ(TextOf(IDC_ACCOUNT), u"0");
        EXPECT_EQ(TextOf(IDC_SUBACCOUNT), u"0");
        EXPECT_EQ(IsDlgButtonChecked(dialog, IDC_ACCOUNT_SAVE), 0u);
      })
      .RightClick(IDC_ACCOUNT)
      .Type(IDC_ACCOUNT, u"12a34567")  // a letter is dropped, a seventh digit does not fit
      .Type(IDC_SUBACCOUNT, u"42")
      .Click(IDOK);
  ASSERT_NE(Start(), 0u);
  ASSERT_EQ(ui::Recorded().help.size(), 1u);
  // The right click has to ask for help with the dialog's table of control and help IDs, and the
  // account field must be paired with 2710 in it.
  EXPECT_NE(std::find(ui::Recorded().help[0].ids.begin(), ui::Recorded().help[0].ids.end(),
                      std::pair<DWORD, DWORD>{IDC_ACCOUNT, 2710}),
            ui::Recorded().help[0].ids.end());
  // From "12a34567" both the "a" and the final 7 are rejected, leaving 123456, but a single beep
  // is recorded.
  EXPECT_EQ(ui::Recorded().beeps.size(), 1u);
  // The record holds what was entered for as long as the job runs.
  EXPECT_EQ(StoredRecord(), Record(FALSE, 123456, 42));

  EXPECT_EQ(Finish(kTicket), WithLines(Numeric(123456, 42)));
  // The save box stayed clear, so the end of the job overwrites the record with zeros. Until then
  // it held the numbers, because StartDoc writes the record whatever the flag says.
  EXPECT_EQ(StoredRecord(), Record(FALSE, 0, 0));
}

TEST_F(Accounting, SavedNumbersAreUsedForLaterJobsWithoutAsking) {
  // The click on the save box sets the flag that later keeps StartDoc from asking and EndDoc from
  // clearing the numbers.
  ui::Input().Type(IDC_ACCOUNT, u"777").Type(IDC_SUBACCOUNT, u"9999").Click(IDC_ACCOUNT_SAVE).Click(IDOK);
  EXPECT_EQ(Print(), WithLines(Numeric(777, 9999)));
  EXPECT_EQ(StoredRecord(), Record(TRUE, 777, 9999));
  // No dialog now (a dialog would find no step in the script).
  EXPECT_EQ(Print(), WithLines(Numeric(777, 9999)));
  EXPECT_EQ(StoredRecord(), Record(TRUE, 777, 9999));
  // The script was used up by the first job, so the second took its numbers from the record alone.
  EXPECT_EQ(ui::Input().Pending(), 0u);
}

TEST_F(Accounting, NumbersOutOfRangeAreRefusedAndTheDialogStays) {
  struct Step {
    const char16_t *account, *subAccount;
    const char* message;  // nullptr: accepted
  };
  // An empty field is refused with the same message as 0. The last row is the upper end of both
  // ranges and is accepted, which closes the dialog, so it has to stay last.
  const Step steps[] = {
      {u"0", u"5", "The account number must be between 1 and 999999."},
      {u"", u"5", "The account number must be between 1 and 999999."},
      {u"5", u"0", "The sub-account number must be between 1 and 9999."},
      {u"5", u"", "The sub-account number must be between 1 and 9999."},
      {u"999999", u"9999", nullptr},
  };
  HWND dialog = nullptr;
  // Remembers the dialog's window so that the owner of each message box can be compared with it.
  ui::Input().Call([&] { dialog = ui::ActiveInputWindow(); });
  for (const Step& s : steps) {
    ui::Input().Type(IDC_ACCOUNT, s.account).Type(IDC_SUBACCOUNT, s.subAccount).Click(IDOK);
    // A refused entry opens a message box that needs its own answer before the next row can be
    // typed into the same dialog.
    if (s.message) ui::Input().Answer(IDOK);
  }
  EXPECT_EQ(Print(), WithLines(Numeric(999999, 9999)));
  const auto& boxes = ui::Recorded().messageBoxes;
  ASSERT_EQ(boxes.size(), 4u);
  // The index pairs box and row: the four refused rows come first and each gives one box.
  for (size_t i = 0; i < boxes.size(); ++i) {
    EXPECT_EQ(platform::base::ToUtf8(boxes[i].text), steps[i].message) << i;
    EXPECT_EQ(boxes[i].caption, u"Printer Accounting") << i;
    // The same owner for each box shows that the dialog stayed open and was not started anew after
    // a refusal.
    EXPECT_EQ(boxes[i].owner, dialog) << i;
    EXPECT_EQ(boxes[i].type & MB_ICONMASK, MB_ICONERROR) << i;
  }
}

// ---- refusing the job ----------------------------------------------------------------------

TEST_F(Accounting, CancelRefusesTheJobAndKeepsTheStoredRecord) {
  // An older 12-byte record: its save flag is clear, so the person is asked.
  const LONG old[3] = {0, 31, 4};
  StoreRecord(old, sizeof old);
  struct Case {
    const char* what;
    bool closeBox;
  };
  for (const Case& c : {Case{"Cancel", false}, Case{"close box", true}}) {
    // Drops the boxes recorded for the previous case; otherwise the second one would count two.
    ui::Reset();
    if (c.closeBox) ui::Input().Close();
    else ui::Input().Click(IDCANCEL);
    // Answers the "no account information" box, which AskTheUser shows after the dialog has ended
    // without OK.
    ui::Input().Answer(IDOK);
    // Cleared so that the code checked below must come from this call.
    SetLastError(0);
    EXPECT_EQ(Start(), 0u) << c.what;
    // StartDoc sets this code just before it returns NULL, and it has to survive both the export's
    // guard and the spooler on the way back.
    EXPECT_EQ(GetLastError(), DWORD{ERROR_PRINT_CANCELLED}) << c.what;
    ASSERT_EQ(ui::Recorded().messageBoxes.size(), 1u) << c.what;
    const auto& box = ui::Recorded().messageBoxes[0];
    EXPECT_EQ(box.owner, nullptr) << c.what;
    EXPECT_EQ(platform::base::ToUtf8(box.text), kNoAccount) << c.what;
    EXPECT_EQ(box.caption, box.text) << c.what;
    EXPECT_EQ(box.type, MB_OK) << c.what;
    // Read raw, because StoredRecord takes only a record of full size. The 12 bytes must be
    // unchanged: the record is written only after the dialog ended with OK.
    auto stored = platform::registry::ReadValue(data.get(), u"Accounting");
    ASSERT_TRUE(stored) << c.what;
    EXPECT_EQ(stored->data, std::vector<BYTE>(reinterpret_cast<const BYTE*>(old), reinterpret_cast<const BYTE*>(old) + 12))
        << c.what;
    // A refusal by the driver must not leave a job behind in the spooler.
    EXPECT_TRUE(platform::spooler::Jobs().empty()) << c.what;
  }
}

// The record is written when the job starts and cleared in EndDoc. Abort only sets a status bit,
// so the numbers entered for an aborted job stay in the record with a clear save flag, and the
// next job asks again.
TEST_F(Accounting, AnAbortedJobLeavesTheEnteredNumbersStored) {
  ui::Input().Type(IDC_ACCOUNT, u"12").Type(IDC_SUBACCOUNT, u"3").Click(IDOK);
  ASSERT_NE(Start(), 0u);
  DWORD written = 0;
  std::string buffer = kTicket[0];
  // This buffer ends inside the job marker, so part of it is kept back; the call still succeeds.
  EXPECT_TRUE(WritePrinter(printer, buffer.data(), static_cast<DWORD>(buffer.size()), &written));
  EXPECT_TRUE(AbortPrinter(printer));
  EXPECT_EQ(StoredRecord(), Record(FALSE, 12, 3));
  EXPECT_TRUE(platform::spooler::Jobs().empty());
}

// Without PLOTRES there is neither a dialog template nor the usual text. The job is still refused
// with one box, which shows the loader's error text instead.
TEST_F(Accounting, WithoutItsResourcesTheJobIsRefusedWithTheLoadErrorText) {
  fs::remove(orv::testing::DriverDir(root) / "PLOTRES.DLL");
  ui::Input().Answer(IDOK);
  EXPECT_EQ(Start(), 0u);
  ASSERT_EQ(ui::Recorded().messageBoxes.size(), 1u);
  // rfind with position 0 tests the beginning of the text only; what follows the "=" is left open.
  EXPECT_EQ(platform::base::ToUtf8(ui::Recorded().messageBoxes[0].text).rfind("LoadString Error=", 0), 0u);
}

// ---- the ID dialog -------------------------------------------------------------------------

TEST_F(Accounting, IdsFromFirmwareLevelSixAreQuotedAndStayOneValue) {
  struct Case {
    const char* what;
    const char16_t *user, *account;
    std::string lines;
    ACCTDATA record;  // while the job runs
  };
  // A named string, because the table below keeps a pointer into it.
  const std::u16string longId = u"abcdefghijklmnopqrstuvwxyz0123456789";  // 36: the edit keeps 32
  // Unlike the numbers, empty IDs are accepted and give empty quoted values. In the last row the
  // record keeps the IDs as typed and the cut at the quote is made only when the PJL lines are
  // built, so `ann" COPIES=99` is sent as "ann".
  const Case cases[] = {
      {"plain", u"ann", u"CAD 7", Ids("ann", "CAD 7"), Record(FALSE, 0, 0, u"ann", u"CAD 7")},
      {"empty", u"", u"", Ids("", ""), Record(FALSE, 0, 0)},
      {"32 characters", longId.c_str(), u"x", Ids("abcdefghijklmnopqrstuvwxyz012345", "x"),
       Record(FALSE, 0, 0, longId.substr(0, 32), u"x")},
      // The record keeps what was typed; the PJL value ends before the quote.
      {"a quote", u"ann\" COPIES=99", u"a\"b", Ids("ann", "a"),
       Record(FALSE, 0, 0, u"ann\" COPIES=99", u"a\"b")},
  };
  Policy(u"ENABLED", u"6.2");
  for (const Case& c : cases) {
    ui::Reset();
    ui::Input()
        .Call([&] {
          // Empty in every round: the previous job's IDs were not saved and were cleared when it
          // ended.
          EXPECT_EQ(TextOf(IDC_USER_ID), u"") << c.what;
          EXPECT_EQ(SendMessageW(GetDlgItem(ui::ActiveInputWindow(), IDC_USER_ID), EM_GETLIMITTEXT, 0, 0), 32)
              << c.what;
        })
        .Type(IDC_USER_ID, c.user)
        .Type(IDC_ACCOUNT, c.account)
        .Click(IDOK);
    ASSERT_NE(Start(), 0u) << c.what;
    EXPECT_EQ(StoredRecord(), c.record) << c.what;
    EXPECT_EQ(Finish(kTicket), WithLines(c.lines)) << c.what;
    // Checked in every round because the Reset of the next one would drop the errors before
    // TearDown sees them.
    EXPECT_TRUE(ui::Errors().empty()) << c.what << ": " << ui::Errors().front();
  }
}

TEST_F(Accounting, SavedIdsAreUsedWithoutAskingAndUnsavedOnesAreNotShown) {
  Policy(u"ENABLED", u"6.2");
  ACCTDATA saved = Record(TRUE, 0, 0, u"ann", u"CAD");
  StoreRecord(&saved, sizeof saved);
  // No input is queued, so a dialog would be reported as an error. The saved record also survives
  // the end of this job.
  EXPECT_EQ(Print(), WithLines(Ids("ann", "CAD")));  // saved: not asked

  // The flag cleared elsewhere: asked again, the IDs are not shown.
  saved.save = FALSE;
  // The record still holds "ann" and "CAD"; only the flag is clear.
  StoreRecord(&saved, sizeof saved);
  ui::Input()
      .Call([&] {
        EXPECT_EQ(TextOf(IDC_USER_ID), u"");
        EXPECT_EQ(TextOf(IDC_ACCOUNT), u"");
      })
      .Type(IDC_USER_ID, u"bob")
      .Type(IDC_ACCOUNT, u"X1")
      .Click(IDOK);
  EXPECT_EQ(Print(), WithLines(Ids("bob", "X1")));
  // The end of the unsaved job clears the whole record, so neither the old IDs nor the new ones
  // are left.
  EXPECT_EQ(StoredRecord(), Record(FALSE, 0, 0));
}

// ---- when to ask and when to insert --------------------------------------------------------

TEST_F(Accounting, ThePolicyDecidesWhetherToAskAndWhetherToInsert) {
  struct Case {
    const char16_t* accounting;  // "Default Accounting"
    const char16_t* enable;      // "Default Accounting Enable"
    bool asked, inserted;
  };
  // DISABLED wins over an enable value of "On", OPTIONAL follows that value, and ENABLED asks and
  // inserts even with "Off". The filter looks only at dmxAccountingEnable before inserting, so the
  // last row also shows that this field is nonzero by then.
  const Case cases[] = {
      {u"DISABLED", u"On", false, false},
      {u"OPTIONAL", u"Off", false, false},
      {u"OPTIONAL", u"On", true, true},
      {u"ENABLED", u"Off", true, true},
  };
  for (const Case& c : cases) {
    ui::Reset();
    std::string what = platform::base::ToUtf8(c.accounting) + "/" + platform::base::ToUtf8(c.enable);
    SetText(u"Default Accounting", c.accounting);
    SetText(u"Default Accounting Enable", c.enable);
    // Input is queued only where a dialog is expected. An unexpected dialog finds no step, and a
    // missing one leaves steps pending; both are checked below.
    if (c.asked) ui::Input().Type(IDC_ACCOUNT, u"5").Type(IDC_SUBACCOUNT, u"6").Click(IDOK);
    EXPECT_EQ(Print(), c.inserted ? WithLines(Numeric(5, 6)) : Plain()) << what;
    EXPECT_EQ(ui::Input().Pending(), 0u) << what;
    EXPECT_TRUE(ui::Errors().empty()) << what << ": " << ui::Errors().front();
  }
}

TEST_F(Accounting, APrinterWithoutBidirectionalTalkMakesAccountingOptional) {
  // The refresh is asked and fails: "Default Accounting" becomes "OPTIONAL".
  SetText(u"Default Bi-Di", u"Off");
  // With the policy turned from ENABLED to OPTIONAL, this value decides: no question and no lines.
  // Under ENABLED the job would have asked.
  SetText(u"Default Accounting Enable", u"Off");
  EXPECT_EQ(Print(), Plain());
  // The weaker policy is also stored in the printer data, not just used for this job.
  EXPECT_EQ(platform::registry::ReadString(data.get(), u"Default Accounting"), u"OPTIONAL");
}

TEST_F(Accounting, AStreamWithoutMarkersPassesUntouched) {
  // The length is given because of the NUL: 6 bytes of plot data, the NUL and 14 bytes of a SET
  // line make 21. The marker stands behind the NUL, where the search of that buffer has ended.
  const std::vector<std::string> buffers = {"IN;PU0,0;", std::string("PD1,1;\0@PJL SET X=1\r\n", 21), "PG;"};
  // The numbers are asked for and accepted, although the stream offers no place to put them.
  ui::Input().Type(IDC_ACCOUNT, u"5").Type(IDC_SUBACCOUNT, u"6").Click(IDOK);
  EXPECT_EQ(Print(buffers), buffers[0] + buffers[1] + buffers[2]);
}

// The spooler hands back only what DrvSplStartDoc gave: a forged record and
// the handle of a closed job are refused, not read.
TEST_F(Accounting, OnlyTheHandleOfAnOpenJobIsTaken) {
  // The exports are called directly here, and with accounting off StartDoc opens no dialog.
  SetText(u"Default Accounting", u"DISABLED");
  const std::u16string path = platform::files::DriverDirectory() + u"\\PLOTUM.DLL";
  const platform::modules::UniqueModule module(LoadLibraryW(path.c_str()));
  ASSERT_TRUE(module);
  auto start = reinterpret_cast<HANDLE(WINAPI*)(HANDLE, DWORD)>(GetProcAddress(module.get(), "DrvSplStartDoc"));
  auto write = reinterpret_cast<BOOL(WINAPI*)(HANDLE, LPVOID, DWORD, LPDWORD)>(
      GetProcAddress(module.get(), "DrvSplWritePrinter"));
  auto close = reinterpret_cast<void(WINAPI*)(HANDLE)>(GetProcAddress(module.get(), "DrvSplClose"));
  ASSERT_TRUE(start && write && close);

  char bytes[] = "IN;";
  DWORD written = 0;
  // Carries the right mark in its first DWORD and zeros after it. It is refused because the handle
  // is looked up in the filter's table, so the mark alone does not make a job.
  DWORD forged[1024] = {0x76726F44};  // "Dorv", the mark a job record starts with
  SetLastError(orv::testing::kSentinel);
  EXPECT_FALSE(write(forged, bytes, 3, &written));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));

  HANDLE job = start(printer, 1);
  ASSERT_NE(job, nullptr);
  close(job);
  // Set again, since the first refused write left the same error code and would hide a missing one
  // here.
  SetLastError(orv::testing::kSentinel);
  EXPECT_FALSE(write(job, bytes, 3, &written));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  // Close has no result to check. The handle is no longer in the table, so nothing is removed or
  // freed a second time.
  close(job);  // a second close is refused too
}

// ---- the whole road -------------------------------------------------------------------------

// PLOTKM renders the job and writes its ticket through the spooler; the lines
// stand right ahead of the ticket's own job line, once.
TEST_F(Accounting, ARenderedJobGetsTheLinesAheadOfItsJobLine) {
  orv::testing::CopyBuiltFile("PLOTKM.DLL", orv::testing::DriverDir(root));
  // Registers the printer's model with PLOTKM.DLL, so that the ticket comes from the real renderer
  // and not from buffers made up by the test.
  ASSERT_EQ(platform::spooler::AddPrinterDriver({u"Lumeno Print System T70", u"PLOTKM.DLL", u"", u"", u"", u"", {}}),
            DWORD{ERROR_SUCCESS});
  platform::spooler::BindEngine();
  // Queued before StartDocW, because the dialog comes up while the job is being started.
  ui::Input().Type(IDC_ACCOUNT, u"31").Type(IDC_SUBACCOUNT, u"4").Click(IDOK);
  HDC dc = CreateDCW(nullptr, u"Plotter", nullptr, nullptr);
  ASSERT_NE(dc, nullptr);
  DOCINFOW doc{sizeof(DOCINFOW), u"Site plan", u"C:\\out\\job.prn", nullptr, 0};
  EXPECT_GT(StartDocW(dc, &doc), 0);
  EXPECT_GT(StartPage(dc), 0);
  MoveToEx(dc, 10, 10, nullptr);
  LineTo(dc, 500, 300);
  EXPECT_GT(EndPage(dc), 0);
  EXPECT_GT(EndDoc(dc), 0);
  DeleteDC(dc);
  // The engine is bound for this test alone and released once the device context is gone, before
  // the file is read.
  platform::spooler::UnbindEngine();

  std::ifstream in(root.driveC() / "out" / "job.prn", std::ios::binary);
  const std::string stream(std::istreambuf_iterator<char>(in), {});
  // The lines and the job line are one search text, so a match proves that nothing stands between
  // them.
  const std::string expected = Numeric(31, 4) + "@PJL JOB NAME=\"Site plan\"\r\n";
  size_t at = stream.find(expected);
  ASSERT_NE(at, std::string::npos) << stream.substr(0, 400);
  // The search starts behind the whole match because "SUBACCTNUM" contains "ACCTNUM" too and would
  // otherwise be found.
  EXPECT_EQ(stream.find("ACCTNUM", at + expected.size()), std::string::npos) << "once per job";
  // The first "@PJL" of the stream has to be the comment line, which rules out lines inserted at
  // the very start.
  EXPECT_EQ(stream.find("@PJL"), stream.find("@PJL COMMENT")) << "nothing ahead of the comment";
  EXPECT_LT(stream.find("@PJL COMMENT"), at);
}

}  // namespace
