// The user-mode printer data store, against the spooler and the registry
// of a temporary root.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "platform/include/host/files.h"
#include "platform/include/host/test_root.h"
#include "platform/include/host/registry.h"
#include "platform/include/host/spooler.h"
#include "settings/devmode.h"
#include "settings/model_info.h"
#include "settings/printer_data.h"
#include "settings/refresh_code.h"
#include "settings_test_support.h"
#include "testing/paths.h"
#include "testing/printers.h"

namespace orv::settings {
namespace {

using testing::PrinterFixture;

// Adds nothing to the shared fixture; it gives these tests a suite name of their own.
class PrinterDataTest : public PrinterFixture {};

// Mixes known texts, unknown texts and names that are not stored at all, then checks in one read
// how each kind reaches its field.
TEST_F(PrinterDataTest, ReadsTextsIntoTheDeviceFields) {
  // Lies between "4.0" and "4.2" but is not in the table, so the level expected below is 10.
  SetText(u"Printer Firmware Version Last Used", u"4.1");
  SetText(u"Default Distance Units", u"Millimeter");
  // One roll is "Full", one is "None" and two have no stat; the count of rolls expected below is
  // 1.
  SetText(u"Default Roll1 Stat", u"Full");
  SetText(u"Default Roll2 Stat", u"None");
  SetText(u"Default Roll1 Size", u"Roll 24in");
  SetText(u"Default Roll2 Size", u"Roll 99in");  // unknown: field kept
  SetText(u"Default Roll3 Type", u"Film");
  SetText(u"Default Roll4 Type", u"Cardboard");  // unknown: 0
  SetText(u"Default Manual Feed Size", u"Iso A4");
  SetText(u"Default Manual Feed Type", u"Vellum");
  SetText(u"Default Finisher Type", u"Gera Ansi");
  SetDword(u"Show Media", 0x0B);
  DevmodeWrapper w;
  // A start value other than 0 shows that the unknown media text sets the field to 0 and does not
  // merely leave it alone.
  w.Extra()->dmxRollType[3] = 2;
  EXPECT_EQ(w.ReadPrinterData(printer), 0);
  const DMEXTRA* x = w.Extra();
  EXPECT_EQ(x->dmxFirmwareRevision, 10);
  EXPECT_EQ(x->dmxDistanceUnits, 1);
  EXPECT_EQ(x->dmxNumRolls, 1);
  EXPECT_EQ(x->dmxRollSize[0], 5);
  // An unknown roll size gives nullopt, so the field still holds the 8 a new wrapper starts with.
  // Unknown media texts behave differently and read as 0.
  EXPECT_EQ(x->dmxRollSize[1], 8);
  EXPECT_EQ(x->dmxRollType[2], 2);
  EXPECT_EQ(x->dmxRollType[3], 0);
  // "Iso A4" is at index 17 of the paper table, and positions count from 1.
  EXPECT_EQ(x->dmxPaperSize, 18);
  EXPECT_EQ(x->dmxManualFeedType, 1);
  EXPECT_EQ(x->dmxFinisherType[0], 2);
  EXPECT_EQ(x->dmxShowPaperTypes, 0x0B);
}

// Each case stores one text, reads the whole printer data and checks one field, so a new table
// entry can be covered by adding one row.
TEST_F(PrinterDataTest, TextTables) {
  struct Case {
    const char16_t* value;
    const char16_t* text;
    // The lambdas in the rows capture nothing, which is what lets them convert to this plain
    // function pointer.
    LONG (*field)(const DMEXTRA&);
    LONG want;
  } cases[] = {
      {u"Printer Firmware Version Last Used", u"7.5", [](const DMEXTRA& x) -> LONG { return x.dmxFirmwareRevision; }, 8},
      {u"Printer Firmware Version Last Used", u"9.0", [](const DMEXTRA& x) -> LONG { return x.dmxFirmwareRevision; }, 10},
      {u"Printer Firmware Version Last Used", u"3.0", [](const DMEXTRA& x) -> LONG { return x.dmxFirmwareRevision; }, 0},
      {u"Default Finisher Type", u"GFI Finisher", [](const DMEXTRA& x) -> LONG { return x.dmxFinisherType[0]; }, 4},
      {u"Default Finisher Type", u"x12", [](const DMEXTRA& x) -> LONG { return x.dmxFinisherType[0]; }, 12},
      {u"Default Finisher Type", u"N", [](const DMEXTRA& x) -> LONG { return x.dmxFinisherType[0]; }, 0},
      // A type the writer could not name ("<7>?") reads back as its number.
      {u"Default Finisher Type", u"<7>?", [](const DMEXTRA& x) -> LONG { return x.dmxFinisherType[0]; }, 7},
      {u"Default Manual Feed Size", u"Arch 30", [](const DMEXTRA& x) -> LONG { return x.dmxPaperSize; }, 13},
      {u"Default Manual Feed Size", u"A4", [](const DMEXTRA& x) -> LONG { return x.dmxPaperSize; }, 1},
      {u"Default Manual Feed Type", u"Bond", [](const DMEXTRA& x) -> LONG { return x.dmxManualFeedType; }, 0},
      {u"Default Manual Feed Type", u"LINE_ART_360", [](const DMEXTRA& x) -> LONG { return x.dmxManualFeedType; }, 19},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(platform::base::ToUtf8(c.text));
    SetText(c.value, c.text);
    // A new wrapper for each case keeps a field read earlier from passing for the current result.
    // Values stored by earlier cases under other names do stay in the store.
    DevmodeWrapper w;
    // Starts away from 1, so that the "A4" case proves an unknown paper text is read as position 1
    // and not skipped.
    w.Extra()->dmxPaperSize = 5;
    w.ReadPrinterData(printer);
    LONG got = c.field(*w.Extra());
    EXPECT_EQ(got, c.want);
  }
}

// The blocks build on each other: each starts from the store and the refresh answer that the steps
// before it left. Accounting mode is 0 for "DISABLED", 1 for "OPTIONAL" and 2 for "ENABLED".
TEST_F(PrinterDataTest, AccountingFollowsTheRefresh) {
  SetText(u"Default Accounting", u"ENABLED");
  // No monitor: the failed refresh turns bidirectional communication off and
  // replaces the stored policy by "OPTIONAL" before it is read, so the mode
  // is optional.
  {
    DevmodeWrapper w;
    w.ReadPrinterData(printer);
    EXPECT_EQ(w.Extra()->dmxBiDi, 0);
    // By the time the policy is read, the store no longer says "ENABLED". The kernel-mode test
    // expects 1 from the same text, because nothing can be stored there.
    EXPECT_EQ(w.Extra()->dmxAccountingEnable, 0);
    EXPECT_EQ(w.Extra()->dmxAccountingMode, 1);
    // The failed refresh is recorded in the printer data.
    EXPECT_EQ(StoredDword(u"UILMRefreshRegistryString"), 0u);
    EXPECT_EQ(StoredText(u"Default Bi-Di"), u"Off");
    EXPECT_EQ(StoredText(u"Default Accounting"), u"OPTIONAL");
  }
  // Has to be set again, since the failed refresh above left "OPTIONAL" in the store.
  SetText(u"Default Accounting", u"ENABLED");
  AnswerRefresh(kRefreshSuccessCode);
  {
    DevmodeWrapper w;
    w.ReadPrinterData(printer);
    EXPECT_EQ(w.Extra()->dmxBiDi, 1);
    EXPECT_EQ(w.Extra()->dmxAccountingMode, 2);
    // A successful refresh is recorded as well: the "Off" stored by the first block has become
    // "On".
    EXPECT_EQ(StoredText(u"Default Bi-Di"), u"On");
  }
  // The success answer is still installed, so only the policy text differs from the block before.
  SetText(u"Default Accounting", u"DISABLED");
  {
    DevmodeWrapper w;
    w.ReadPrinterData(printer);
    EXPECT_EQ(w.Extra()->dmxAccountingEnable, 0);
    EXPECT_EQ(w.Extra()->dmxAccountingMode, 0);
  }
  // Another answer than the agreed code is no bidirectional communication.
  SetText(u"Default Bi-Di", u"Off");
  // The answer is a well-formed DWORD with the wrong number, which tests the comparison with the
  // code and not the type check.
  AnswerRefresh(1);
  {
    DevmodeWrapper w;
    w.ReadPrinterData(printer);
    EXPECT_EQ(w.Extra()->dmxBiDi, 0);
  }
}

// The refresh is asked for only when the bidirectional state is unknown or refresh on open is
// "On". Both reads use the same wrapper and store, so the changed text alone explains the second
// result.
TEST_F(PrinterDataTest, RefreshIsSkippedWhenBidiIsKnownAndNotAskedFor) {
  SetText(u"Default Bi-Di", u"On");
  SetText(u"Default Refresh On Open", u"Off");
  int asked = 0;
  platform::spooler::SetPortDataReader(
      [&](std::u16string_view, std::u16string_view,
          std::u16string_view name) -> std::optional<platform::spooler::PortDataAnswer> {
        // Other names are requested from this reader too, so only the refresh name is counted.
        // Returning nullopt leaves the stored data to answer.
        if (name == u"UILMRefreshRegistryString") ++asked;
        return std::nullopt;
      });
  DevmodeWrapper w;
  w.ReadPrinterData(printer);
  EXPECT_EQ(asked, 0);
  // With no refresh made, the state comes from the stored "On".
  EXPECT_EQ(w.Extra()->dmxBiDi, 1);
  SetText(u"Default Refresh On Open", u"On");
  w.ReadPrinterData(printer);
  EXPECT_EQ(asked, 1);
}

// Follows answers of three types, text, DWORD and binary, from the language monitor through the
// device fields into the store.
TEST_F(PrinterDataTest, WhatTheMonitorAnswersIsStored) {
  platform::spooler::SetPortDataReader(
      [](std::u16string_view, std::u16string_view,
         std::u16string_view name) -> std::optional<platform::spooler::PortDataAnswer> {
        auto text = [](std::u16string_view t) {
          // The text is turned into bytes without a NUL, the same form in which WriteText stores
          // it.
          return platform::spooler::PortDataAnswer{
              REG_SZ, std::vector<BYTE>(reinterpret_cast<const BYTE*>(t.data()),
                                        reinterpret_cast<const BYTE*>(t.data() + t.size()))};
        };
        if (name == u"UILMRefreshRegistryString") {
          DWORD code = kRefreshSuccessCode;
          return platform::spooler::PortDataAnswer{
              REG_DWORD, std::vector<BYTE>(reinterpret_cast<BYTE*>(&code), reinterpret_cast<BYTE*>(&code) + 4)};
        }
        if (name == u"Default Roll3 Size") return text(u"Roll A1");
        if (name == u"Printer Firmware Version Last Used") return text(u"8.0");
        if (name == u"ORV Raster Stamps")
          return platform::spooler::PortDataAnswer{REG_BINARY, {'A', 0, 0, 0, 0, 0}};
        return std::nullopt;
      });
  DevmodeWrapper w;
  w.ReadPrinterData(printer);
  // "Roll A1" is at index 20 of the roll table; the third array element belongs to "Default Roll3
  // Size".
  EXPECT_EQ(w.Extra()->dmxRollSize[2], 20);
  EXPECT_EQ(w.Extra()->dmxFirmwareRevision, 9);
  // With the reader removed, the checks below can be met only by what was stored, not by a new
  // answer from the monitor.
  platform::spooler::SetPortDataReader(nullptr);
  EXPECT_EQ(StoredText(u"Default Roll3 Size"), u"Roll A1");
  EXPECT_EQ(StoredText(u"Printer Firmware Version Last Used"), u"8.0");
  // Never the success code itself: a later read nobody answers would take it
  // for an answer.
  EXPECT_EQ(StoredDword(u"UILMRefreshRegistryString"), kRefreshAnsweredMark);
  auto stamps = Stored(u"ORV Raster Stamps");
  ASSERT_TRUE(stamps);
  EXPECT_EQ(stamps->type, REG_BINARY);
  // All six bytes must survive: binary data has no terminator, so the zeros at the end belong to
  // the value.
  EXPECT_EQ(stamps->data.size(), 6u);
}

// Guards against a stored trace of an earlier success being taken for a live answer once the
// monitor is gone.
TEST_F(PrinterDataTest, AnAnsweredRefreshThenAnUnansweredOneTurnsBidiOff) {
  AnswerRefresh(kRefreshSuccessCode);
  {
    DevmodeWrapper w;
    w.ReadPrinterData(printer);
    // Must hold for the rest to mean anything: the state has to be on before the second read can
    // turn it off.
    ASSERT_EQ(w.Extra()->dmxBiDi, 1);
  }
  // Nobody answers now (no language monitor): what was stored is read.
  platform::spooler::SetPortDataReader(nullptr);
  // Forces a refresh. Without it the stored "On" for "Default Bi-Di" could be used and no request
  // would be made.
  SetText(u"Default Refresh On Open", u"On");
  DevmodeWrapper w;
  w.ReadPrinterData(printer);
  EXPECT_EQ(w.Extra()->dmxBiDi, 0);
  EXPECT_EQ(StoredText(u"Default Bi-Di"), u"Off");
}

// One refresh serves every wrapper that points to the same RefreshAnswer, so opening several of
// them for one job does not ask the device again.
TEST_F(PrinterDataTest, WrappersOfOneContextShareOneRefreshAnswer) {
  int asked = 0;
  platform::spooler::SetPortDataReader(
      [&](std::u16string_view, std::u16string_view,
          std::u16string_view name) -> std::optional<platform::spooler::PortDataAnswer> {
        if (name != u"UILMRefreshRegistryString") return std::nullopt;
        ++asked;
        std::vector<BYTE> bytes(4);
        std::memcpy(bytes.data(), &kRefreshSuccessCode, 4);
        return platform::spooler::PortDataAnswer{REG_DWORD, bytes};
      });
  SetText(u"Default Refresh On Open", u"On");
  // Declared before the wrappers, so it outlives the two that hold its address.
  DevmodeWrapper::RefreshAnswer shared;
  DevmodeWrapper first, second;
  first.ShareRefreshAnswer(&shared);
  second.ShareRefreshAnswer(&shared);
  first.ReadPrinterData(printer);
  second.ReadPrinterData(printer);
  // Refresh on open is "On", so without sharing the second read would have asked again and the
  // count would be 2.
  EXPECT_EQ(asked, 1);
  EXPECT_EQ(second.Extra()->dmxBiDi, 1);
  // A failed first read is shared as a failure.
  DevmodeWrapper::RefreshAnswer failed{true, std::nullopt};
  DevmodeWrapper third;
  third.ShareRefreshAnswer(&failed);
  third.ReadPrinterData(printer);
  // Unchanged: the shared failure is used as it is, with no new attempt.
  EXPECT_EQ(asked, 1);
  EXPECT_EQ(third.Extra()->dmxBiDi, 0);
}

// A value of the wrong type or length must leave its field at the start value, whatever its bytes
// contain.
TEST_F(PrinterDataTest, MalformedStoredValuesAreMissing) {
  SetDword(u"Default Bi-Di", 1);                     // a text name holding a DWORD
  SetText(u"Show Media", u"15");                      // a DWORD name holding a text
  SetRaw(u"Default Roll1 Size", REG_BINARY, {'R', 0});  // binary, not text
  DevmodeWrapper w;
  w.Extra()->dmxBiDi = 0;
  w.ReadPrinterData(printer);
  // The stored text "15" is not converted to a number; the field keeps the 0xFFFF it starts with.
  EXPECT_EQ(w.Extra()->dmxShowPaperTypes, 0xFFFF);
  EXPECT_EQ(w.Extra()->dmxRollSize[0], 8);

  // Three bytes fit the 4-byte buffer, so the read itself succeeds and only the size check in
  // Dword rejects the value.
  SetRaw(u"Show Media", REG_DWORD, {1, 2, 3});  // too short
  w.ReadPrinterData(printer);
  EXPECT_EQ(w.Extra()->dmxShowPaperTypes, 0xFFFF);

  // A text longer than the read buffer is cut, not overrun, and not stored back.
  std::u16string huge(5000, u'x');
  // 5000 characters are 10000 bytes, above the 8192 of the read buffer, so Text takes its second,
  // larger read and cuts the result.
  SetText(u"Default Distance Units", huge);
  w.ReadPrinterData(printer);
  // A write-back of the cut value would have left 4095 characters here.
  EXPECT_EQ(StoredText(u"Default Distance Units"), huge);
}

// Writes fields with and without a table text, checks what is stored, and then reads it into a
// second wrapper.
TEST_F(PrinterDataTest, WritesTheDeviceFieldsAsTexts) {
  DevmodeWrapper w;
  DMEXTRA* x = w.Extra();
  x->dmxDistanceUnits = 1;
  x->dmxRefreshOnOpen = 1;
  x->dmxBiDi = 1;
  x->dmxFirmwareRevision = 10;
  // Beyond the five finisher texts, so it is written as a marked number. The roll size 30 below
  // gets the same treatment, while 27 is the last code with a text.
  x->dmxFinisherType[0] = 7;
  x->dmxRollSize[0] = 30;
  x->dmxRollSize[1] = 27;
  x->dmxRollType[0] = 0;
  // The one media code between 0 and 19 that has no text in the table.
  x->dmxRollType[1] = 3;
  x->dmxRollStat[0] = 2;
  x->dmxPaperSize = 13;
  x->dmxManualFeedType = 19;
  x->dmxAccountingEnable = 1;
  x->dmxAccount = 123;
  w.WritePrinterData(printer);
  const std::pair<const char16_t*, const char16_t*> texts[] = {
      {u"Default Distance Units", u"Millimeter"},
      {u"Default Refresh On Open", u"On"},
      {u"Default Bi-Di", u"On"},
      {u"Printer Firmware Version Last Used", u"9.0"},
      {u"Default Finisher Type", u"<7>?"},
      {u"Default Roll1 Size", u"<30>?"},
      {u"Default Roll2 Size", u"Roll 900mm"},
      {u"Default Roll1 Type", u"Paper"},
      {u"Default Roll2 Type", u"<3>?"},
      {u"Default Roll1 Stat", u"Low"},
      {u"Default Manual Feed Size", u"Arch 30"},
      {u"Default Manual Feed Type", u"LINE_ART_360"},
      {u"Default Accounting Enable", u"On"},
  };
  for (const auto& [name, text] : texts) EXPECT_EQ(StoredText(name), text) << platform::base::ToUtf8(name);
  // Texts are written without their NUL.
  EXPECT_EQ(Stored(u"Default Bi-Di")->data.size(), 4u);
  auto record = Stored(u"Accounting");
  ASSERT_TRUE(record);
  // Three 4-byte fields and two ids of 32 two-byte characters: 12 + 64 + 64 = 140.
  EXPECT_EQ(record->data.size(), 140u);

  w.WriteShowMedia(printer);
  // The field was never set in this test, so this is its start value, written as a DWORD.
  EXPECT_EQ(StoredDword(u"Show Media"), 0xFFFFu);

  // What was written reads back into the same fields.
  DevmodeWrapper back;
  back.ReadPrinterData(printer);
  // Only codes that have a text are compared after the round trip. A roll size stored as "<30>?"
  // is unknown to the reader and would leave the field alone.
  EXPECT_EQ(back.Extra()->dmxRollSize[1], 27);
  EXPECT_EQ(back.Extra()->dmxManualFeedType, 19);
  // Comes back through the binary accounting record and not through a text.
  EXPECT_EQ(back.Extra()->dmxAccount, 123);
}

// What WritePrinterData stores is what a person sees with `orv reg query`:
// texts as texts (stored without their NUL), DWORDs in decimal, the
// accounting record as hex.
TEST_F(PrinterDataTest, OrvRegQueryShowsTheWrittenValues) {
  DevmodeWrapper w;
  w.Extra()->dmxDistanceUnits = 1;
  w.Extra()->dmxBiDi = 1;
  w.Extra()->dmxAccount = 123;
  w.WritePrinterData(printer);
  w.WriteShowMedia(printer);
  std::string key = "HKLM\\" + platform::base::ToUtf8(platform::spooler::PrinterKeyPath(u"Plotter")) +
                    "\\PrinterDriverData";
  // Single quotes keep the shell from interpreting the backslashes and spaces in the key.
  std::string command = orv::testing::BuiltFile("orv").string() + " --root '" +
                        root.path().string() + "' reg query '" + key + "'";
  std::string out;
  // If the command cannot be started, the output stays empty and the searches below fail.
  if (FILE* pipe = popen(command.c_str(), "r")) {
    char buffer[4096];
    // fread returns 0 at the end of the output, which ends the loop. The count is passed on
    // because the buffer is not NUL-terminated.
    for (size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
    // Waits for the tool and returns its exit status, so it has to come after all output was read.
    EXPECT_EQ(pclose(pipe), 0) << out;
  }
  // Name, type and value are separated by tabs. 65535 is the 0xFFFF that WriteShowMedia stores.
  for (const char* line : {"Default Distance Units\tREG_SZ\tMillimeter\n", "Default Bi-Di\tREG_SZ\tOn\n",
                           "Show Media\tREG_DWORD\t65535\n"}) {
    EXPECT_NE(out.find(line), std::string::npos) << line << "in:\n" << out;
  }
  // The 140-byte record: account 123 in its first bytes, little-endian.
  size_t at = out.find("Accounting\tREG_BINARY\t");
  ASSERT_NE(at, std::string::npos) << out;
  // 22 is the length of the text searched for: 10 for the name, 10 for the type and two tabs. The
  // value runs from there to the end of the line.
  std::string hex = out.substr(at + 22, out.find('\n', at) - at - 22);
  // Two hex digits for each of the 140 bytes.
  EXPECT_EQ(hex.size(), 280u);
  // 123 is 0x7b. The account follows the 4-byte save field, so the digits are looked for anywhere
  // in the record and not at its start.
  EXPECT_NE(hex.find("7b000000"), std::string::npos) << hex;
}

// Clearing overwrites a value with zero bytes of type REG_BINARY and does not delete it, so the
// name still exists afterwards.
TEST_F(PrinterDataTest, ClearQueriedDataEmptiesWhatThePrinterReported) {
  SetText(u"Default Roll4 Stat", u"Full");
  SetText(u"Default Accounting", u"ENABLED");
  SetText(u"Default Distance Units", u"Inch");
  DevmodeWrapper w;
  w.ClearQueriedData(printer);
  for (const char16_t* name : {u"UILMRefreshRegistryString", u"Default Roll4 Stat", u"Default Accounting",
                               u"ORV Finisher", u"Default Manual Feed Stat", u"ORV Fonts"}) {
    // Some of these names were never stored by this test; clearing creates them as empty values.
    auto v = Stored(name);
    ASSERT_TRUE(v) << platform::base::ToUtf8(name);
    EXPECT_EQ(v->type, REG_BINARY);
    EXPECT_TRUE(v->data.empty());
  }
  EXPECT_EQ(StoredText(u"Default Distance Units"), u"Inch");  // a setting, not a report
  // The emptied values read as missing.
  w.Extra()->dmxRollStat[3] = 3;
  w.ReadPrinterData(printer);
  // Text refuses the REG_BINARY type, so the 3 set above stays. The earlier "Full" would have
  // given 1.
  EXPECT_EQ(w.Extra()->dmxRollStat[3], 3);
}

// Writes the record straight into the registry, in two accepted and two refused forms, and checks
// that a refused record resets the fields where other settings would keep them.
TEST_F(PrinterDataTest, AccountingRecordInAllItsStoredForms) {
  // Zero-initialised, so the ids copied in below are followed by zeros up to the end of their
  // arrays.
  ACCTDATA full{};
  full.save = 1;
  full.account = 4711;
  full.subAccount = 12;
  // Six bytes are two characters and the NUL; the eight below are three characters and the NUL.
  std::memcpy(full.userId, u"jo", 6);
  std::memcpy(full.accountId, u"ACC", 8);
  // Takes the first n bytes of the record. With n = 12 this is the older form, which ends just
  // before userId.
  auto bytes = [](const ACCTDATA& r, size_t n) {
    return std::vector<BYTE>(reinterpret_cast<const BYTE*>(&r), reinterpret_cast<const BYTE*>(&r) + n);
  };
  struct Case {
    const char* what;
    std::vector<BYTE> stored;
    DWORD type;
    LONG account;
    bool ids;
  } cases[] = {
      {"full record", bytes(full, 140), REG_BINARY, 4711, true},
      {"older 12-byte record", bytes(full, 12), REG_BINARY, 4711, false},
      {"too long", [&] { auto b = bytes(full, 140); b.push_back(0); return b; }(), REG_BINARY, 0, false},
      {"wrong type", bytes(full, 140), REG_SZ, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    platform::registry::Key key;
    // Empty server and driver names select the local form of the path, the place where
    // ReadAccounting looks for this printer.
    ASSERT_EQ(key.Create(HKEY_LOCAL_MACHINE, AccountingKeyPath(u"Plotter", u"", u"")), ERROR_SUCCESS);
    platform::registry::WriteValue(key.get(), u"Accounting", c.type, c.stored.data(), c.stored.size());
    DevmodeWrapper w;
    // Old contents that each case must replace. The 12-byte and the refused records have to leave
    // an empty id, not "old".
    std::memcpy(w.Extra()->dmxJBAUserID, u"old", 8);
    w.Extra()->dmxAccountingSave = 1;
    w.ReadAccounting(printer);
    EXPECT_EQ(w.Extra()->dmxAccount, c.account);
    // The sub-account and the save flag are set only when the record was accepted, which a nonzero
    // expected account marks.
    EXPECT_EQ(w.Extra()->dmxSubAccount, c.account ? 12 : 0);
    EXPECT_EQ(w.Extra()->dmxAccountingSave, c.account ? 1 : 0);
    EXPECT_EQ(platform::base::FieldView(w.Extra()->dmxJBAUserID, 32), c.ids ? u"jo" : u"");
    EXPECT_EQ(platform::base::FieldView(w.Extra()->dmxJBAAccountID, 32), c.ids ? u"ACC" : u"");
  }
}

// In the local form the backslashes of "\\srv\Plotter" become commas, because a backslash
// separates registry keys. In the server form the leading backslashes are dropped and the last
// part is the driver name, not the printer name.
TEST(AccountingKeyTest, PathsForLocalAndServerPrinters) {
  EXPECT_EQ(AccountingKeyPath(u"\\\\srv\\Plotter", u"", u"Lumeno T40"),
            u"System\\CurrentControlSet\\Control\\Print\\Printers\\,,srv,Plotter\\PrinterDriverData");
  EXPECT_EQ(AccountingKeyPath(u"Plotter", u"\\\\srv", u"Lumeno T40"),
            u"System\\CurrentControlSet\\Control\\Print\\Providers\\LanMan Print Services\\Servers\\srv\\Printers\\"
            u"Lumeno T40\\PrinterDriverData");
}

// Covers a list that shrinks, a stored form of the wrong size and a count that is too large. A
// form's place in the list fixes its paper code, so places must not shift.
TEST_F(PrinterDataTest, UserFormsAreWrittenAndCleared) {
  ModelInfo m(kModelT50);
  m.userFormCount = 5;
  for (int i = 0; i < 5; ++i) {
    std::u16string name = u"Form" + std::u16string(1, static_cast<char16_t>(u'1' + i));
    // Copies the name with its NUL, two bytes per character.
    std::memcpy(m.userForms[i].name, name.c_str(), (name.size() + 1) * 2);
    m.userForms[i].width = 1000 + i;
    m.userForms[i].length = 2000 + i;
    m.userForms[i].outputSize = i;
  }
  m.WriteUserForms(printer);
  EXPECT_EQ(StoredDword(u"UserFormCount"), 5u);
  // 64 bytes of name and three 4-byte numbers make 76.
  EXPECT_EQ(Stored(u"UserForm5")->data.size(), 76u);

  // The two forms dropped from the list must be emptied in the store, or their old contents would
  // remain under "UserForm4" and "UserForm5".
  m.userFormCount = 3;
  m.WriteUserForms(printer);
  EXPECT_EQ(StoredDword(u"UserFormCount"), 3u);
  EXPECT_EQ(Stored(u"UserForm3")->data.size(), 76u);
  EXPECT_TRUE(Stored(u"UserForm4")->data.empty());
  EXPECT_TRUE(Stored(u"UserForm5")->data.empty());

  // A stored form of 10 bytes keeps its place as an empty form: the forms
  // after it keep their paper codes (281 + index).
  SetRaw(u"UserForm2", REG_BINARY, std::vector<BYTE>(10, 0x41));
  ModelInfo read(kModelT50);
  read.ReadUserForms(printer);
  // The damaged second form still counts.
  ASSERT_EQ(read.userFormCount, 3);
  EXPECT_EQ(platform::base::FieldView(read.userForms[1].name, 32), u"");
  EXPECT_EQ(platform::base::FieldView(read.userForms[2].name, 32), u"Form3");
  DevmodeWrapper w;
  w.Devmode()->dmPaperSize = 283;
  // 283 - 281 = 2 selects the third form, whose width was set to 1000 + 2.
  EXPECT_EQ(read.GetPaperSize(w.Devmode()).width, 1002);
  EXPECT_EQ(w.Devmode()->dmPaperSize, 283);
  // The empty form is no paper: as an unknown code, the public size.
  w.Devmode()->dmPaperSize = 282;
  w.Devmode()->dmPaperWidth = 1234;
  // The width comes from dmPaperWidth, set just above, and the paper code is changed from 282 to
  // 256.
  EXPECT_EQ(read.GetPaperSize(w.Devmode()).width, 1234);
  EXPECT_EQ(w.Devmode()->dmPaperSize, 256);

  SetDword(u"UserFormCount", 1000);  // more than the table holds
  read.ReadUserForms(printer);
  // The stored count is limited by the size of the table, so that a wrong count cannot make later
  // loops run past it.
  EXPECT_LE(read.userFormCount, 64);
}

// Results of the add calls are 5 plus the index in the list, so the first entry gives 5 and the
// second 6; 0 means that nothing was added.
TEST_F(PrinterDataTest, FinisherListKeepsOnlyWellFormedRecords) {
  ModelInfo m(kModelT50);
  EXPECT_EQ(m.AddBuiltInFolder(1), 5);
  Finisher big(3);
  big.SetModelName(u"Big Folder");
  EXPECT_EQ(m.AddFinisher(std::move(big)), 6);
  m.WriteFinisherList(printer);
  EXPECT_EQ(StoredDword(u"FinisherCount"), 2u);
  // Record length depends on the number of programs: four for this built-in folder, three for the
  // finisher made above.
  EXPECT_EQ(Stored(u"Finisher1")->data.size(), FinisherRecordSize(4));
  EXPECT_EQ(Stored(u"Finisher2")->data.size(), FinisherRecordSize(3));

  ModelInfo read(kModelT50);
  EXPECT_EQ(read.ReadFinisherList(printer), static_cast<DWORD>(ERROR_SUCCESS));
  ASSERT_EQ(read.finishers.size(), 2u);
  EXPECT_EQ(read.finishers[1].ModelName(), u"Big Folder");
  EXPECT_EQ(read.finishers[1].ProgramCount(), 3u);

  // A record whose program count exceeds its size is treated as missing.
  std::vector<BYTE> lying(Stored(u"Finisher2")->data);
  // This byte belongs to the program count. It now claims 40 programs while the record still has
  // the length for 3.
  lying[496] = 40;
  SetRaw(u"Finisher2", REG_BINARY, lying);
  read.ReadFinisherList(printer);
  // "FinisherCount" still says 2; the list is shorter because the bad record was left out.
  ASSERT_EQ(read.finishers.size(), 1u);

  // Without a count the list is empty and the read error is returned.
  DeleteValue(u"FinisherCount");
  EXPECT_NE(read.ReadFinisherList(printer), static_cast<DWORD>(ERROR_SUCCESS));
  EXPECT_TRUE(read.finishers.empty());
}

// The model name is the key of the list: adding a finisher with a known name replaces that entry,
// and only a new name needs a free place.
TEST_F(PrinterDataTest, ReportedAndBuiltInFinishers) {
  ModelInfo m(kModelT50);
  EXPECT_EQ(m.AddReportedFinisher(printer), 0);  // none reported

  Finisher reported(2);
  reported.SetModelName(u"Carvell T50 Folder");  // same name as the built-ins
  reported.SetVersion(u"0.0");
  SetRaw(u"ORV Finisher", REG_BINARY, std::vector<BYTE>(reported.Bytes(), reported.Bytes() + reported.Size()));
  EXPECT_EQ(m.AddReportedFinisher(printer), 5);
  // The reported version was "0.0", so this shows that the entry is not kept as it was reported.
  EXPECT_EQ(m.finishers[0].Version(), u"0.24");

  // Each built-in replaces the entry with its model name.
  EXPECT_EQ(m.AddBuiltInFolder(2), 5);
  EXPECT_EQ(m.AddBuiltInFolder(3), 5);
  EXPECT_EQ(m.finishers.size(), 1u);
  // Three calls used the same model name, so one entry is left, with the programs of the last
  // folder added.
  EXPECT_EQ(m.finishers[0].ProgramCount(), 3u);
  // There is no built-in folder 4, and the list stays as it was.
  EXPECT_EQ(m.AddBuiltInFolder(4), 0);

  // A reported finisher without programs is discarded.
  Finisher empty(0);
  empty.SetModelName(u"Empty");
  SetRaw(u"ORV Finisher", REG_BINARY, std::vector<BYTE>(empty.Bytes(), empty.Bytes() + empty.Size()));
  EXPECT_EQ(m.AddReportedFinisher(printer), 0);

  // A full list takes no new model.
  for (int i = 1; i < 64; ++i) {
    // The list already holds one entry, so 63 more, at indexes 1 to 63, fill its 64 places.
    Finisher f(1);
    f.SetModelName(std::u16string(u"F").append(platform::base::FromUtf8(std::to_string(i))));
    ASSERT_EQ(m.AddFinisher(std::move(f)), 5 + i);
  }
  Finisher extra(1);
  extra.SetModelName(u"One too many");
  EXPECT_EQ(m.AddFinisher(std::move(extra)), 0);
  // The name is already at index 0, so the full list does not matter and the result is again 5.
  EXPECT_EQ(m.AddBuiltInFolder(1), 5);  // a replacement still fits
}

// Sends a devmode through the spooler and back and compares every byte, private fields included.
TEST_F(PrinterDataTest, DevmodeRoundTripsThroughThePrintersStoredDevmode) {
  DevmodeWrapper w;
  w.Extra()->dmxLabelPointSize = 33;
  // Eight characters and the NUL, two bytes each, make 18.
  std::memcpy(w.Extra()->dmxLabelText, u"Sheet %p", 18);
  // Merge may adjust fields. Without this step the second Merge could change the copy and the byte
  // comparison would fail.
  ASSERT_EQ(w.Merge(w.Devmode()), 1u);  // brought to the merged form first
  PRINTER_INFO_2W info{};
  info.pDevMode = w.Devmode();
  ASSERT_TRUE(SetPrinterW(printer, 2, reinterpret_cast<BYTE*>(&info), 0));

  const std::vector<BYTE> stored = orv::testing::StoredDevmode(printer);
  ASSERT_FALSE(stored.empty());
  DevmodeWrapper back;
  ASSERT_EQ(back.Merge(reinterpret_cast<const DEVMODEW*>(stored.data())), 1u);
  EXPECT_EQ(std::memcmp(back.Devmode(), w.Devmode(), kDevmodeSize), 0);
}

// ForPrinter must find the model from the driver and load the user forms by itself; the test makes
// no separate read call.
TEST_F(PrinterDataTest, ModelFromThePrinter) {
  // The number 1 as a little-endian DWORD.
  SetRaw(u"UserFormCount", REG_DWORD, {1, 0, 0, 0});
  UserForm form{};
  std::memcpy(form.name, u"Sheet", 12);
  form.width = 5000;
  form.length = 7070;
  SetRaw(u"UserForm1", REG_BINARY,
         std::vector<BYTE>(reinterpret_cast<BYTE*>(&form), reinterpret_cast<BYTE*>(&form) + sizeof form));
  auto model = ModelInfo::ForPrinter(printer);
  EXPECT_EQ(model->ModelType(), kModelT70);  // the fixture's driver
  EXPECT_EQ(model->userFormCount, 1);
  EXPECT_EQ(model->printer, printer);
  // A handle that is not a printer gives the colour model.
  EXPECT_EQ(ModelInfo::ForPrinter(nullptr)->ModelType(), kModelColour);
}

TEST_F(PrinterDataTest, InitForPrinterNamesTheDevice) {
  SetText(u"Default Distance Units", u"Millimeter");
  DevmodeWrapper w;
  // Longer than the 32 characters dmDeviceName can hold, to test the cut.
  std::u16string longName(40, u'N');
  EXPECT_TRUE(w.InitForPrinter(printer, nullptr, longName.c_str(), nullptr));
  EXPECT_EQ(w.Extra()->dmxDistanceUnits, 1);
  // The length is given explicitly because the name fills the whole field and leaves no room for a
  // NUL.
  EXPECT_EQ(std::u16string(w.Devmode()->dmDeviceName, 32), std::u16string(32, u'N'));
  EXPECT_EQ(w.Devmode()->dmFields, 0x1C703u);
}

TEST_F(PrinterDataTest, UserDefaultsFollowTheLocaleAndTheUser) {
  platform::registry::Key intl;
  ASSERT_EQ(intl.Create(HKEY_CURRENT_USER, u"Control Panel\\International"), ERROR_SUCCESS);
  // In Windows, iMeasure "0" means metric and "1" means U.S. units, which decides between A4 with
  // millimetres and Letter with inches.
  platform::registry::WriteString(intl.get(), u"iMeasure", u"0");
  {
    DevmodeWrapper w;
    // The public paper code is 256 plus the paper list position: 256 + 18 for A4 here, 256 + 1 for
    // Letter below.
    EXPECT_EQ(w.Devmode()->dmPaperSize, 274);
    EXPECT_EQ(w.Extra()->dmxPaperSize, 18);
    EXPECT_EQ(platform::base::FieldView(w.Devmode()->dmFormName, 32), u"ISO A4");
    EXPECT_EQ(w.Extra()->dmxDistanceUnits, 1);
    WCHAR user[65] = {};
    DWORD size = 65;
    ASSERT_TRUE(GetUserNameW(user, &size));
    // Both sides are limited to 64 characters, the size of the devmode field.
    EXPECT_EQ(platform::base::FieldView(w.Extra()->dmxUserName, 64), platform::base::FieldView(user, 64));
  }
  platform::registry::WriteString(intl.get(), u"iMeasure", u"1");
  // The defaults are taken when a wrapper is constructed, so the changed locale needs a new one.
  DevmodeWrapper w;
  EXPECT_EQ(w.Devmode()->dmPaperSize, 257);
  EXPECT_EQ(platform::base::FieldView(w.Devmode()->dmFormName, 32), u"Letter");
  EXPECT_EQ(w.Extra()->dmxDistanceUnits, 0);
}

TEST_F(PrinterDataTest, TextsComeFromPlotres) {
  {
    ModelInfo m(kModelT50);
    SetLastError(ERROR_SUCCESS);
    std::u16string missing = m.LoadText(5713);
    // Finding the text at position 0 makes this a prefix check; the error number behind it is left
    // open.
    EXPECT_EQ(missing.rfind(u"LoadString Error=", 0), 0u) << platform::base::ToUtf8(missing);
  }
  auto target = platform::files::ToHostPath(platform::files::DriverDirectory() + u"\\PLOTRES.DLL");
  ASSERT_TRUE(target);
  std::filesystem::create_directories(target->parent_path());
  // Puts the built module in the driver directory, where the models created from here on find it.
  std::filesystem::copy_file(orv::testing::BuiltFile("PLOTRES.DLL"), *target);
  ModelInfo m(kModelT50);
  EXPECT_EQ(std::u16string(m.LoadText(5713)), u"Letter (8\u00BDx11\")");
  EXPECT_EQ(std::u16string(m.LoadText(5307)), u"\"");
  EXPECT_EQ(std::u16string(m.LoadText(5030)), u"8\u00BD\" x 11\" without filing margin");
  // LoadText returns the text as stored, with its "%s" places not yet filled.
  EXPECT_EQ(std::u16string(m.LoadText(6008)),
            u"The value entered for the \"%s\" field is invalid.  It must be between %s and %s.");
  EXPECT_EQ(std::u16string(m.LoadText(4000)), u"English");
  // Every text an option list names is in the module.
  for (const OptionItem* list : {m.Lists().media, m.Lists().rolls, m.Lists().outputSizes, m.Lists().allPapers,
                                 m.Lists().labelFonts, m.Lists().firmwareLevels, m.Lists().foldPrograms[3]}) {
    for (size_t i = 0; i < OptionCount(list); ++i) {
      std::u16string text = m.LoadText(list[i].textId);
      // Reports the text id on failure, since the loop runs over many lists.
      EXPECT_EQ(text.find(u"LoadString Error"), std::u16string::npos) << list[i].textId;
    }
  }
  // The module is present now, so this covers an id it does not contain.
  std::u16string error = m.LoadText(4999);
  EXPECT_EQ(error.rfind(u"LoadString Error=", 0), 0u);
}

}  // namespace
}  // namespace orv::settings

namespace orv::settings {
namespace {

TEST_F(PrinterDataTest, LoadPrinterDevmodeStoresDefaultsWhenThereIsNone) {
  DevmodeWrapper w;
  ASSERT_TRUE(w.LoadPrinterDevmode(printer, u"Plotter"));
  EXPECT_EQ(platform::base::FieldView(w.Devmode()->dmDeviceName, 32), u"Plotter");
  // Loading also stored the defaults: the printer now has a devmode of its own.
  EXPECT_EQ(orv::testing::StoredDevmode(printer).size(), 3870u);

  // A stored devmode with out-of-range fields comes back repaired.
  DevmodeWrapper bad;
  // Stored without a Merge first, so that the repair has to happen while loading; the quality
  // comes back as 400.
  bad.Devmode()->dmPrintQuality = 720;
  bad.Extra()->dmxRollSize[3] = 22;
  PRINTER_INFO_2W info{};
  info.pDevMode = bad.Devmode();
  ASSERT_TRUE(SetPrinterW(printer, 2, reinterpret_cast<BYTE*>(&info), 0));
  DevmodeWrapper loaded;
  ASSERT_TRUE(loaded.LoadPrinterDevmode(printer, nullptr));
  EXPECT_EQ(loaded.Devmode()->dmPrintQuality, 400);
  // 22 is a valid roll code ("Roll B1"), so the repair leaves it alone.
  EXPECT_EQ(loaded.Extra()->dmxRollSize[3], 22);
  // No printer name was given this time, so the device name stays empty.
  EXPECT_EQ(loaded.Devmode()->dmDeviceName[0], 0);

  SetLastError(0);
  EXPECT_FALSE(loaded.LoadPrinterDevmode(nullptr, nullptr));
  // A failed load must not disturb the wrapper: it still holds the devmode loaded before.
  EXPECT_EQ(loaded.Devmode()->dmPrintQuality, 400);
}

}  // namespace
}  // namespace orv::settings
