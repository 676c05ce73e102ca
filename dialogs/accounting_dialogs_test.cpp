// The accounting dialogs on their own, as the property pages open them:
// saved account data is shown, Cancel changes nothing.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "platform/include/host/test_root.h"
#include "platform/include/host/ui_input.h"
#include "plotres/dialog_ids.h"
#include "dialogs/accounting_dialogs.h"
#include "settings/devmode.h"
#include "settings/model_info.h"
#include "testing/plotres_module.h"

namespace orv::plotui {
namespace {

namespace ui = platform::ui;

// Gives each test a devmode with remembered numbers and IDs, and the dialog templates from a
// PLOTRES module loaded in a test root. The tests choose the dialog through dmxFirmwareRevision.
// Since plotres is declared after root, it is destroyed before it.
class AccountingDialogs : public ::testing::Test {
 protected:
  void SetUp() override {
    ui::Reset();
    plotres = orv::testing::LoadInstalledPlotres(root);
    ASSERT_TRUE(plotres);
    x = devmode.Extra();
    x->dmxAccountingSave = 1;
    x->dmxAccount = 4711;
    x->dmxSubAccount = 12;
    std::u16string user = u"ann", account = u"CAD-7";
    // Copied without a terminating zero, so the rest of the field has to be zero already.
    std::copy(user.begin(), user.end(), x->dmxJBAUserID);
    std::copy(account.begin(), account.end(), x->dmxJBAAccountID);
  }
  void TearDown() override {
    // The streamed front() is evaluated only when the check fails, so it is not called on an empty
    // list.
    EXPECT_TRUE(ui::Errors().empty()) << ui::Errors().front();
    ui::Reset();
  }
  // Reads the window that has the input, so it is meant for a Call step while a dialog is open.
  static std::u16string TextOf(int id) {
    WCHAR text[64] = {};
    GetDlgItemTextW(ui::ActiveInputWindow(), id, text, 64);
    return text;
  }
  static UINT Checked() { return IsDlgButtonChecked(ui::ActiveInputWindow(), IDC_ACCOUNT_SAVE); }

  platform::files::ScopedTestRoot root;
  platform::modules::UniqueModule plotres;
  settings::DevmodeWrapper devmode;
  settings::DMEXTRA* x = nullptr;
  settings::ModelInfo model{settings::kModelColour};
};

TEST_F(AccountingDialogs, SavedNumbersAreShownAndCancelKeepsThem) {
  x->dmxFirmwareRevision = 5;
  // A copy of all the devmode's bytes, so the comparison after Cancel catches a change in any
  // field, not just the account ones.
  std::vector<BYTE> before(reinterpret_cast<BYTE*>(devmode.Devmode()),
                           reinterpret_cast<BYTE*>(devmode.Devmode()) + settings::kDevmodeSize);
  // The steps are queued before the dialog opens, because AskForAccount returns only once it has
  // closed.
  ui::Input()
      .Call([&] {
        EXPECT_EQ(TextOf(IDC_ACCOUNT), u"4711");
        EXPECT_EQ(TextOf(IDC_SUBACCOUNT), u"12");
        EXPECT_EQ(Checked(), UINT{BST_CHECKED});
      })
      .Type(IDC_ACCOUNT, u"1")
      .Click(IDC_ACCOUNT_SAVE)
      .Click(IDCANCEL);
  EXPECT_EQ(AskForAccount(plotres.get(), nullptr, devmode.Devmode(), &model), IDCANCEL);
  EXPECT_EQ(std::memcmp(before.data(), devmode.Devmode(), before.size()), 0) << "Cancel keeps the devmode";

  // OK with the box cleared: the numbers are taken, the flag is cleared.
  ui::Input().Type(IDC_ACCOUNT, u"+8").Click(IDC_ACCOUNT_SAVE).Click(IDOK);
  EXPECT_EQ(AskForAccount(plotres.get(), nullptr, devmode.Devmode(), &model), IDOK);
  EXPECT_EQ(x->dmxAccount, 8);
  // Cancel left the remember flag set, so the second dialog was filled with 12 again. The
  // untouched edit passed the range check and was written back.
  EXPECT_EQ(x->dmxSubAccount, 12);
  EXPECT_EQ(x->dmxAccountingSave, 0);
}

TEST_F(AccountingDialogs, SavedIdsAreShownAndTheFlagFollowsTheBox) {
  x->dmxFirmwareRevision = 6;
  ui::Input()
      .Call([&] {
        EXPECT_EQ(TextOf(IDC_USER_ID), u"ann");
        EXPECT_EQ(TextOf(IDC_ACCOUNT), u"CAD-7");
        EXPECT_EQ(Checked(), UINT{BST_CHECKED});
      })
      .Type(IDC_ACCOUNT, u"\b")  // selected and deleted
      .Click(IDC_ACCOUNT_SAVE)
      .Click(IDOK);
  EXPECT_EQ(AskForAccount(plotres.get(), nullptr, devmode.Devmode(), &model), IDOK);
  // This edit was not touched, so the ID makes the trip from the field to the control and back
  // unchanged.
  EXPECT_EQ(std::u16string(platform::base::FieldView(x->dmxJBAUserID, 32)), u"ann");
  // StoreId clears the field first, so an empty text leaves a zero where CAD-7 began.
  EXPECT_EQ(x->dmxJBAAccountID[0], u'\0') << "an empty ID is taken";
  EXPECT_EQ(x->dmxAccountingSave, 0);
}

TEST(LeadingNumber, ReadsTheDigitsAnAccountTextStartsWith) {
  // Covers no digits, one sign, leading blanks and a stop at the first other character: " 12x3"
  // gives 12. The thirteen nines run into both limits; the lower one is written as a subtraction
  // because 2147483648 does not fit a 32-bit int.
  const std::pair<std::u16string_view, LONG> cases[] = {
      {u"", 0},        {u"0", 0},          {u"42", 42},   {u"-7", -7},           {u"+8", 8},
      {u" 12x3", 12},  {u"abc", 0},        {u"9999999999999", 2147483647}, {u"-9999999999999", -2147483647 - 1},
  };
  for (const auto& [text, value] : cases) EXPECT_EQ(LeadingNumber(text), value) << platform::base::ToUtf8(text);
}

}  // namespace
}  // namespace orv::plotui
