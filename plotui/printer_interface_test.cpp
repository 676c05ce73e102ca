// The printer interface entry points without property sheets, against a real
// spooler printer in a temporary root with PLOTRES installed for the texts:
// device capabilities, devmode conversion, the devmode query, the printer
// event and the placeholder calls; and DeviceCapabilities of an application
// reaching PLOTUI.DLL through the printer's configuration module.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/include/host/engine.h"
#include "platform/include/wingdi.h"
#include "platform/include/host/test_root.h"
#include "platform/include/host/registry.h"
#include "platform/include/host/print_binding.h"
#include "platform/include/host/process.h"
#include "platform/include/host/spooler.h"
#include "platform/include/host/ui_input.h"
#include "plotui/printer_interface.h"
#include "settings/devmode.h"
#include "settings/model_info.h"
#include "settings/printer_data.h"
#include "testing/paths.h"
#include "testing/printers.h"

namespace ui = platform::ui;
using orv::settings::DevmodeWrapper;
using orv::settings::DMEXTRA;
using orv::settings::Measure;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

namespace {

// Most tests call the exported functions directly with a real printer handle and devmodes built by
// hand; the last one goes through the application-side calls instead. The fixture sets up one
// printer and a default devmode, which tests alter through x. Buffers are made exactly as long as
// needed or filled with a marker value, so that reading or writing too far shows up. Forms and
// printer settings are stored before the call under test, because the entry points read them from
// the printer.
constexpr DWORD kNone = 0xFFFFFFFF;
constexpr const char16_t* kPrinter = u"Plotter";

using orv::testing::DriverDir;

// A devmode exactly as long as its sizes say, so reading past it is caught by
// the address sanitizer.
class ExactDevmode {
 public:
  // The block is zeroed and then given its two sizes. They end at byte 72, so size plus extra must
  // be at least that for the constructor to stay inside the block.
  ExactDevmode(WORD size, WORD extra) : bytes(new BYTE[size_t{size} + extra]()), length(size_t{size} + extra) {
    Get()->dmSize = size;
    Get()->dmDriverExtra = extra;
  }
  DEVMODEW* Get() { return reinterpret_cast<DEVMODEW*>(bytes.get()); }
  BYTE* Bytes() { return bytes.get(); }
  // Stays at the allocated length even when a test later writes other sizes into the header.
  size_t Length() const { return length; }

 private:
  std::unique_ptr<BYTE[]> bytes;
  size_t length;
};

class PrinterInterfaceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ui::Reset();
    orv::plotui::ClearProgramStarts();
    // The texts, such as paper and bin names, come from this module, so it is installed before an
    // entry point is called.
    orv::testing::CopyBuiltFile("PLOTRES.DLL", DriverDir(root));
    AddPrinter(kPrinter, u"Lumeno Print System T70");  // four roll sources
    ASSERT_TRUE(OpenPrinterW(const_cast<LPWSTR>(kPrinter), &printer, nullptr));
    x->dmxDistanceUnits = 0;  // the defaults follow the user's locale
  }
  void TearDown() override {
    // The handle is closed here, while the test root still exists; root is a member and is
    // destroyed after TearDown.
    ClosePrinter(printer);
    EXPECT_TRUE(ui::Errors().empty()) << ui::Errors().front();
    ui::Reset();
  }
  // A failed ASSERT in a helper ends the helper and not the test that called it; the failure is
  // still recorded.
  static void AddPrinter(std::u16string name, std::u16string driver) {
    ASSERT_TRUE(orv::testing::InstallTestPrinter(name, driver, u"FILE:"));
  }
  DWORD Caps(WORD index, void* output, const DEVMODEW* devmode) {
    return DrvDeviceCapabilities(printer, const_cast<LPWSTR>(kPrinter), index, output,
                                 const_cast<DEVMODEW*>(devmode));
  }
  // Slots are filled from 0, so the first form answers to code 281 and the second to 282.
  void StoreUserForms(std::initializer_list<orv::settings::UserForm> forms) {
    orv::settings::ModelInfo model(orv::settings::kModelT70);
    for (const auto& form : forms) model.userForms[model.userFormCount++] = form;
    model.WriteUserForms(printer);
  }
  static orv::settings::UserForm Form(std::u16string_view name, LONG width, LONG length) {
    orv::settings::UserForm form{};
    // Copies up to 32 characters and adds no terminator of its own; shorter names end in the zeros
    // of the record.
    std::copy_n(name.begin(), std::min<size_t>(name.size(), 32), form.name);
    form.width = width;
    form.length = length;
    return form;
  }
  // Names come back as fixed fields laid end to end, not as a list of strings: with 64 characters
  // to a field, name 2 starts at character 128.
  static std::u16string Field(const WCHAR* names, size_t index, size_t chars) {
    return std::u16string(platform::base::FieldView(names + index * chars, chars));
  }

  platform::files::ScopedTestRoot root;
  HANDLE printer = nullptr;
  DevmodeWrapper devmode;
  // Points into devmode, so a change through x is a change to what the tests pass. It must stay
  // declared after devmode, as members are initialised in order of declaration.
  DMEXTRA* x = devmode.Extra();
};

// ---- device capabilities -------------------------------------------------------------

TEST_F(PrinterInterfaceTest, FixedAnswers) {
  ExactDevmode foreign(220, 0);
  foreign.Get()->dmSpecVersion = 0x401;
  foreign.Get()->dmDriverVersion = 0x123;
  // 212 public and 3658 private bytes make the 3870 of a complete devmode of this driver.
  ExactDevmode millimetres(212, 3658);
  std::memcpy(millimetres.Bytes(), devmode.Devmode(), 3870);
  orv::settings::Extra(millimetres.Get())->dmxDistanceUnits = 1;
  ExactDevmode foreignMillimetres(212, 300);  // another driver's private part
  std::memcpy(foreignMillimetres.Bytes(), devmode.Devmode(), 512);
  // The copy brought the source's extra size of 3658 with it. Without this the header would claim
  // far more than the 300 bytes that follow.
  foreignMillimetres.Get()->dmDriverExtra = 300;
  orv::settings::Extra(foreignMillimetres.Get())->dmxDistanceUnits = 1;
  BYTE buffer[64];

  // Version questions echo the devmode when one is given and else answer for the driver. Units are
  // answered as 1 for inches and 2 for millimetres, one more than the stored value. A private part
  // of 300 bytes or none is not read for them, so a foreign devmode gets the answer 1 even where
  // its bytes say millimetres.
  const struct {
    WORD index;
    const DEVMODEW* devmode;
    void* output;
    DWORD expected;
  } cases[] = {
      {DC_FIELDS, nullptr, nullptr, 0xEF0F},
      {DC_DUPLEX, nullptr, nullptr, kNone},
      {DC_SIZE, nullptr, nullptr, 3870},
      {DC_EXTRA, nullptr, nullptr, 3658},
      {DC_VERSION, nullptr, nullptr, 0x400},
      {DC_VERSION, foreign.Get(), nullptr, 0x401},
      {DC_DRIVER, nullptr, nullptr, 0x500},
      {DC_DRIVER, foreign.Get(), nullptr, 0x123},
      {DC_FILEDEPENDENCIES, nullptr, nullptr, 0},
      {DC_FILEDEPENDENCIES, nullptr, buffer, kNone},
      {DC_TRUETYPE, nullptr, nullptr, 1},
      {DC_ORIENTATION, nullptr, nullptr, 90},
      {DC_COPIES, nullptr, nullptr, 999},
      {DC_BINADJUST, nullptr, nullptr, 256},
      {DC_COLLATE, nullptr, nullptr, 1},
      {20, nullptr, nullptr, kNone},
      {21, nullptr, nullptr, kNone},
      {0x504A, nullptr, nullptr, kNone},
      {orv::plotui::kCapDistanceUnits, nullptr, nullptr, 1},
      {orv::plotui::kCapDistanceUnits, devmode.Devmode(), nullptr, 1},  // inches
      {orv::plotui::kCapDistanceUnits, millimetres.Get(), nullptr, 2},
      {orv::plotui::kCapDistanceUnits, foreignMillimetres.Get(), nullptr, 1},
      {orv::plotui::kCapDistanceUnits, foreign.Get(), nullptr, 1},
  };
  for (const auto& c : cases)
    EXPECT_EQ(Caps(c.index, c.output, c.devmode), c.expected) << "index " << c.index;
}

TEST_F(PrinterInterfaceTest, PaperListFollowsTheShownGroupsAndEndsWithCustom) {
  // With no group shown the custom size is still listed, so the answer is not empty.
  x->dmxShowPaperTypes = 0;
  x->dmxPaperWidth = Measure::FromRaw(1234567).Raw();  // 1234.567 tenths of a millimetre
  x->dmxPaperLength = Measure(3000).Raw();
  EXPECT_EQ(Caps(DC_PAPERS, nullptr, devmode.Devmode()), 1u);
  // The second element is a marker: a list of one may write one WORD and no more.
  WORD one[2] = {0, 0xAAAA};
  EXPECT_EQ(Caps(DC_PAPERS, one, devmode.Devmode()), 1u);
  EXPECT_THAT(one, ElementsAre(256, 0xAAAA));
  POINT customSize[1];
  EXPECT_EQ(Caps(DC_PAPERSIZE, customSize, devmode.Devmode()), 1u);
  // 1234.567 is rounded to the nearest whole tenth of a millimetre, not cut to 1234.
  EXPECT_EQ(customSize[0].x, 1235);
  EXPECT_EQ(customSize[0].y, 3000);

  StoreUserForms({Form(u"Sheet", 5000, 7070), Form(u"Banner", 9000, 30000)});
  x->dmxShowPaperTypes = 0x1F;
  std::vector<WORD> codes(40, 0xAAAA);
  // 22 standard papers (257 to 278), two user forms and the custom size make 25.
  ASSERT_EQ(Caps(DC_PAPERS, codes.data(), devmode.Devmode()), 25u);
  std::vector<WORD> expected;
  for (int code = 257; code <= 278; ++code) expected.push_back(static_cast<WORD>(code));
  expected.insert(expected.end(), {281, 282, 256});
  // Cutting to 26 keeps the 25 codes and the first element after them, which must still hold the
  // marker.
  codes.resize(26);
  expected.push_back(0xAAAA);  // nothing written past the list
  EXPECT_THAT(codes, ElementsAreArray(expected));

  // Sizes are in the same order as the codes, so index 21 is code 278, 22 is the form with code
  // 281 and 24 is the custom size.
  std::vector<POINT> sizes(25);
  ASSERT_EQ(Caps(DC_PAPERSIZE, sizes.data(), devmode.Devmode()), 25u);
  EXPECT_EQ(sizes[0].x, 2159);  // Letter
  EXPECT_EQ(sizes[0].y, 2794);
  EXPECT_EQ(sizes[21].x, 2500);  // ISO B4, the last standard paper
  EXPECT_EQ(sizes[21].y, 3530);
  EXPECT_EQ(sizes[22].x, 5000);  // the first user form: width, length
  EXPECT_EQ(sizes[22].y, 7070);
  EXPECT_EQ(sizes[24].x, 1235);

  // Only the ISO group: the nine ISO codes and the custom size.
  x->dmxShowPaperTypes = orv::settings::kShowIso;
  std::vector<WORD> iso(10);
  ASSERT_EQ(Caps(DC_PAPERS, iso.data(), devmode.Devmode()), 10u);
  EXPECT_THAT(iso, ElementsAre(270, 271, 272, 273, 274, 275, 276, 277, 278, 256));
}

TEST_F(PrinterInterfaceTest, PaperNamesAreFixedFieldsInTheDevmodesUnits) {
  // With all 32 characters used, reading the name must stop at the field's length, or the width
  // that follows would run into the text.
  orv::settings::UserForm full = Form(u"ABCDEFGHIJKLMNOPQRSTUVWXYZ012345", 100, 50);  // 32 characters, no NUL
  StoreUserForms({Form(u"Sheet", 5000, 7070), full});
  x->dmxShowPaperTypes = orv::settings::kShowLetterLedger | orv::settings::kShowUserForms;
  const struct {
    LONG units;
    std::vector<std::u16string> names;
  } cases[] = {
      {1, {u"Letter (8½x11\")", u"Ledger (11x17\")", u"Sheet (500.0x707.0mm)",
           u"ABCDEFGHIJKLMNOPQRSTUVWXYZ012345 (10.0x 5.0mm)", u"Custom"}},
      {0, {u"Letter (8½x11\")", u"Ledger (11x17\")", u"Sheet (19.69x27.83\")",
           u"ABCDEFGHIJKLMNOPQRSTUVWXYZ012345 (0.39x0.20\")", u"Custom"}},
  };
  // The same stored forms are named twice, with the units of the devmode deciding: 5000 tenths are
  // 500.0 mm or 19.69 inches. Numbers are padded to four characters, so 5.0 appears with a space
  // before it.
  for (const auto& c : cases) {
    x->dmxDistanceUnits = c.units;
    // One field more than the five names need, all filled with a visible character, shows both
    // missing zero-filling and writing too far.
    std::vector<WCHAR> names(6 * 64, u'#');
    ASSERT_EQ(Caps(DC_PAPERNAMES, names.data(), devmode.Devmode()), 5u);
    std::vector<std::u16string> got;
    for (size_t i = 0; i < 5; ++i) got.push_back(Field(names.data(), i, 64));
    EXPECT_EQ(got, c.names) << "units " << c.units;
    // "Ledger (11x17")" has 15 characters, so character 20 of its field lies after the name and
    // must have been cleared.
    EXPECT_EQ(names[64 + 20], u'\0');  // each field is zero-filled after its name
    EXPECT_EQ(names[5 * 64], u'#');    // and nothing is written past the last
  }
}

TEST_F(PrinterInterfaceTest, ExtentsSpanTheStandardPapersOnly) {
  // The form and the custom width are larger than the standard papers; if either were counted, the
  // maximum would exceed 9144 × 12192.
  StoreUserForms({Form(u"Huge", 20000, 30000)});
  x->dmxPaperWidth = Measure(20000).Raw();
  // Width is in the low word and length in the high word, each the smallest on its own: Letter
  // gives the length 2794 but is 2159 wide, so the width 2100 comes from another paper.
  EXPECT_EQ(Caps(DC_MINEXTENT, nullptr, devmode.Devmode()), static_cast<DWORD>(MAKELONG(2100, 2794)));
  // 9144 × 12192 tenths of a millimetre are 36 × 48 inches.
  EXPECT_EQ(Caps(DC_MAXEXTENT, nullptr, devmode.Devmode()), static_cast<DWORD>(MAKELONG(9144, 12192)));
}

// The rolls listed are the smaller of what the model has and what the devmode says: 6 on the
// two-roll printer gives 2, 3 on the four-roll printer gives 3, and 0 gives none. Manual feed (4)
// and automatic selection (7) follow in each case.
TEST_F(PrinterInterfaceTest, BinsListTheRollsOfModelAndDevmode) {
  AddPrinter(u"Two rolls", u"Lumeno T40");
  HANDLE twoRolls = nullptr;
  ASSERT_TRUE(OpenPrinterW(const_cast<LPWSTR>(u"Two rolls"), &twoRolls, nullptr));
  const struct {
    HANDLE printer;
    WORD devmodeRolls;
    std::vector<WORD> bins;
    std::vector<std::u16string> names;
  } cases[] = {
      {twoRolls, 6, {257, 258, 4, 7}, {u"Roll 1", u"Roll 2", u"Manual feed", u"Automatically select"}},
      {printer, 3, {257, 258, 259, 4, 7}, {u"Roll 1", u"Roll 2", u"Roll 3", u"Manual feed", u"Automatically select"}},
      {printer, 0, {4, 7}, {u"Manual feed", u"Automatically select"}},
  };
  for (const auto& c : cases) {
    x->dmxNumRolls = c.devmodeRolls;
    std::vector<WORD> bins(c.bins.size());
    // Count and list must agree, since a caller sizes its buffer by the first answer; the vector
    // here has no room to spare.
    EXPECT_EQ(DrvDeviceCapabilities(c.printer, nullptr, DC_BINS, nullptr, devmode.Devmode()), c.bins.size());
    EXPECT_EQ(DrvDeviceCapabilities(c.printer, nullptr, DC_BINS, bins.data(), devmode.Devmode()), c.bins.size());
    EXPECT_EQ(bins, c.bins) << c.devmodeRolls << " rolls";
    // Bin names use fields of 24 characters, not the 64 of paper names.
    std::vector<WCHAR> names(c.names.size() * 24);
    ASSERT_EQ(DrvDeviceCapabilities(c.printer, nullptr, DC_BINNAMES, names.data(), devmode.Devmode()),
              c.names.size());
    for (size_t i = 0; i < c.names.size(); ++i) EXPECT_EQ(Field(names.data(), i, 24), c.names[i]);
  }
  EXPECT_EQ(x->dmxNumRolls, 0);  // the caller's devmode is not changed
  ClosePrinter(twoRolls);
}

TEST_F(PrinterInterfaceTest, ResolutionsArePairsOfDotsPerInch) {
  // Three resolutions take six LONGs, as each is a horizontal and a vertical value; the answer
  // counts pairs. The seventh element is the marker.
  LONG pairs[7];
  pairs[6] = -7;
  EXPECT_EQ(Caps(DC_ENUMRESOLUTIONS, nullptr, nullptr), 3u);
  ASSERT_EQ(Caps(DC_ENUMRESOLUTIONS, pairs, nullptr), 3u);
  EXPECT_THAT(pairs, ElementsAre(200, 200, 300, 300, 400, 400, -7));
}

TEST_F(PrinterInterfaceTest, WithoutADevmodeThePrintersOwnIsUsed) {
  // The printer's stored devmode shows only the ISO papers.
  x->dmxShowPaperTypes = orv::settings::kShowIso;
  DWORD needed = 0;
  // The first call has no buffer and is made for the size it reports.
  GetPrinterW(printer, 2, nullptr, 0, &needed);
  // Elements of eight bytes give the record the alignment its pointers need. The division rounds
  // up: 100 bytes needed become 13 elements, or 104 bytes.
  std::vector<uint64_t> info((needed + 7) / 8);
  ASSERT_TRUE(GetPrinterW(printer, 2, reinterpret_cast<BYTE*>(info.data()), needed, &needed));
  // The other fields go back as they were read; the record borrows the devmode, which outlives the
  // call.
  reinterpret_cast<PRINTER_INFO_2W*>(info.data())->pDevMode = devmode.Devmode();
  ASSERT_TRUE(SetPrinterW(printer, 2, reinterpret_cast<BYTE*>(info.data()), 0));
  // Nine ISO codes and the custom size. The driver's own defaults are not consulted once the
  // printer has a stored devmode.
  EXPECT_EQ(Caps(DC_PAPERS, nullptr, nullptr), 10u);

  // A devmode of another driver brings its public fields only, over the
  // printer's settings.
  ExactDevmode foreign(212, 0);
  std::memcpy(foreign.Bytes(), devmode.Devmode(), 212);
  // The copied header still announced a private part of 3658 bytes, which this block does not
  // have.
  foreign.Get()->dmDriverExtra = 0;
  foreign.Get()->dmDriverVersion = 0x100;
  EXPECT_EQ(Caps(DC_PAPERS, nullptr, foreign.Get()), 10u);

  // No printer to read a devmode from: nothing can be listed.
  EXPECT_EQ(DrvDeviceCapabilities(nullptr, nullptr, DC_PAPERS, nullptr, nullptr), 0u);
  EXPECT_EQ(DrvDeviceCapabilities(nullptr, nullptr, DC_BINS, nullptr, nullptr), 0u);
  EXPECT_EQ(DrvDeviceCapabilities(nullptr, nullptr, DC_SIZE, nullptr, nullptr), 3870u);
}

TEST_F(PrinterInterfaceTest, CadIdentificationNeedsTheHostsKeyAtLevelSeven) {
  BYTE record[40];
  // Filled with a marker, so a refusal can be shown to write nothing and a success to write 34
  // bytes and stop.
  std::memset(record, 0xEE, sizeof record);
  EXPECT_EQ(Caps(orv::plotui::kCapCadIdentification, record, nullptr), kNone);  // no key

  platform::registry::Key key;
  ASSERT_EQ(key.Create(HKEY_LOCAL_MACHINE, orv::plotui::kCadHostKey), ERROR_SUCCESS);
  EXPECT_EQ(Caps(orv::plotui::kCapCadIdentification, record, nullptr), kNone);  // no value
  // The level is one below the 7 required, so the key and its value alone are not enough.
  platform::registry::WriteDword(key.get(), u"R15.0", 6);
  EXPECT_EQ(Caps(orv::plotui::kCapCadIdentification, record, nullptr), kNone);
  EXPECT_EQ(record[0], 0xEE);
  platform::registry::WriteDword(key.get(), u"R15.0", 7);
  // The level is now sufficient but there is nowhere to write the record; the answer is a refusal,
  // not the size.
  EXPECT_EQ(Caps(orv::plotui::kCapCadIdentification, nullptr, nullptr), kNone);
  ASSERT_EQ(Caps(orv::plotui::kCapCadIdentification, record, nullptr), 34u);
  // Ten characters, zeros up to byte 31 and a 16-bit number in bytes 32 and 33.
  std::vector<BYTE> expected(34, 0);
  std::memcpy(expected.data(), "IPCADPLOT7", 10);
  expected[32] = 1;  // 16-bit little-endian 1
  EXPECT_EQ(std::vector<BYTE>(record, record + 34), expected);
  EXPECT_EQ(record[34], 0xEE);

  // A first value too large for the 4-byte read cannot be read.
  ASSERT_EQ(RegDeleteValueW(key.get(), u"R15.0"), ERROR_SUCCESS);
  const BYTE eight[8] = {9, 9, 9, 9, 9, 9, 9, 9};
  platform::registry::WriteValue(key.get(), u"Wide", REG_BINARY, eight, sizeof eight);
  EXPECT_EQ(Caps(orv::plotui::kCapCadIdentification, record, nullptr), kNone);
}

// ---- devmode conversion ------------------------------------------------------------------

TEST_F(PrinterInterfaceTest, ConvertKeepsTheOutputsSizesAndReadsNoFurtherThanTheInput) {
  // In: a 188-byte devmode of the older version with a 40-byte private part.
  ExactDevmode old(188, 40);
  // Multiplying by 7 repeats after 256 bytes and the block has 228, so the pattern holds no value
  // twice and a copy from a shifted offset is noticed. It also overwrites the header, which is why
  // the sizes are set again below.
  for (size_t i = 0; i < old.Length(); ++i) old.Bytes()[i] = static_cast<BYTE>(i * 7 + 1);
  old.Get()->dmSize = 188;
  old.Get()->dmDriverExtra = 40;
  old.Get()->dmSpecVersion = 0x320;
  old.Get()->dmDriverVersion = 0x300;

  // The output's public size decides its version: 188 gives 0x320, 212 gives 0x400 and 220 gives
  // 0x401. The input's 0x320 is not carried over, as the larger outputs show.
  const struct {
    WORD outSize, outExtra, ownSpec;
    WORD expectedSpec;
  } cases[] = {
      {212, 3658, 0x999, 0x400},
      {188, 0, 0x999, 0x320},
      {220, 8, 0x999, 0x401},
      {200, 60, 0x999, 0x999},  // a size of no known version keeps its own
  };
  for (const auto& c : cases) {
    ExactDevmode out(c.outSize, c.outExtra);
    // The header fields are restored after the fill, because the conversion takes the output's
    // sizes and driver version from there.
    std::memset(out.Bytes(), 0x5A, out.Length());
    out.Get()->dmSize = c.outSize;
    out.Get()->dmDriverExtra = c.outExtra;
    out.Get()->dmSpecVersion = c.ownSpec;
    out.Get()->dmDriverVersion = 0x500;
    DWORD needed = static_cast<DWORD>(out.Length());
    SetLastError(0xBEEF);
    ASSERT_TRUE(DrvConvertDevMode(const_cast<LPWSTR>(kPrinter), old.Get(), out.Get(), &needed, CDM_CONVERT))
        << c.outSize;
    EXPECT_EQ(needed, out.Length());
    EXPECT_EQ(out.Get()->dmSize, c.outSize);
    EXPECT_EQ(out.Get()->dmDriverExtra, c.outExtra);
    EXPECT_EQ(out.Get()->dmDriverVersion, 0x500);
    EXPECT_EQ(out.Get()->dmSpecVersion, c.expectedSpec);
    // Each part is copied up to the shorter of the two. For the 220 + 8 output that is 188 public
    // and 8 of the 40 private bytes.
    const size_t pub = std::min<size_t>(188, c.outSize), priv = std::min<size_t>(40, c.outExtra);
    EXPECT_EQ(std::memcmp(out.Bytes(), old.Bytes(), 64), 0);  // the device name
    // Bytes 64 to 71 hold the two versions and the two sizes, which belong to the output, so the
    // comparison leaves them out.
    EXPECT_EQ(std::memcmp(out.Bytes() + 72, old.Bytes() + 72, pub - 72), 0);
    // Where the output's public part is longer than the input's, the rest is left as it was and
    // not cleared.
    for (size_t i = pub; i < c.outSize; ++i) ASSERT_EQ(out.Bytes()[i], 0x5A) << i;
    // The private part starts after each devmode's own public size, at 188 in the input and at 220
    // in the widest output; copying both parts as one run would misplace it.
    EXPECT_EQ(std::memcmp(out.Bytes() + c.outSize, old.Bytes() + 188, priv), 0);
    for (size_t i = c.outSize + priv; i < out.Length(); ++i) ASSERT_EQ(out.Bytes()[i], 0x5A) << i;
  }
}

TEST_F(PrinterInterfaceTest, ConvertRefusals) {
  ExactDevmode in(212, 3658), out(212, 3658), headless(72, 0);
  headless.Get()->dmSize = 60;  // declares less than the header it needs
  std::memcpy(in.Bytes(), devmode.Devmode(), 3870);
  std::memcpy(out.Bytes(), devmode.Devmode(), 3870);
  // The size reported depends on the mode. A refused CDM_CONVERT leaves the caller's number alone,
  // the 3.51 and default modes report 188 and 3870 when the output is missing or short, and an
  // unknown mode raises a number that is too small. Mode 3 shows that the modes are not flags: 1
  // and 2 together are unknown.
  const struct {
    const char* what;
    DEVMODEW* in;
    DEVMODEW* out;
    DWORD room;
    DWORD mode;
    DWORD error, needed;
  } cases[] = {
      {"convert into a short buffer", in.Get(), out.Get(), 3869, CDM_CONVERT, ERROR_INVALID_PARAMETER, 3869},
      {"convert without output", in.Get(), nullptr, 5000, CDM_CONVERT, ERROR_INVALID_PARAMETER, 5000},
      {"convert without input", nullptr, out.Get(), 5000, CDM_CONVERT, ERROR_INVALID_PARAMETER, 5000},
      {"convert a devmode without header", headless.Get(), out.Get(), 5000, CDM_CONVERT, ERROR_INVALID_PARAMETER,
       5000},
      {"3.51 into a short buffer", in.Get(), out.Get(), 187, CDM_CONVERT351, ERROR_INSUFFICIENT_BUFFER, 188},
      {"3.51 without output", in.Get(), nullptr, 5000, CDM_CONVERT351, ERROR_INSUFFICIENT_BUFFER, 188},
      {"3.51 without input", nullptr, out.Get(), 5000, CDM_CONVERT351, ERROR_INVALID_PARAMETER, 5000},
      {"default into 100 bytes", nullptr, out.Get(), 100, CDM_DRIVER_DEFAULT, ERROR_INSUFFICIENT_BUFFER, 3870},
      {"default without output", nullptr, nullptr, 5000, CDM_DRIVER_DEFAULT, ERROR_INSUFFICIENT_BUFFER, 3870},
      {"unknown mode, little room", in.Get(), out.Get(), 10, 3, ERROR_NOT_SUPPORTED, 3870},
      {"unknown mode, room", in.Get(), out.Get(), 5000, 8, ERROR_NOT_SUPPORTED, 5000},
  };
  for (const auto& c : cases) {
    DWORD needed = c.room;
    // A value no case expects, so an error left over from an earlier call cannot pass for the
    // right one.
    SetLastError(0xBEEF);
    EXPECT_FALSE(DrvConvertDevMode(const_cast<LPWSTR>(kPrinter), c.in, c.out, &needed, c.mode)) << c.what;
    EXPECT_EQ(GetLastError(), c.error) << c.what;
    EXPECT_EQ(needed, c.needed) << c.what;
    // A refusal must not leave a partly converted devmode behind, so the whole output is compared
    // after every case.
    EXPECT_EQ(std::memcmp(out.Bytes(), devmode.Devmode(), 3870), 0) << c.what << ": output changed";
  }
  SetLastError(0xBEEF);
  // Without a place for the size the room at the output is unknown, and the call is refused
  // although both devmodes are good.
  EXPECT_FALSE(DrvConvertDevMode(const_cast<LPWSTR>(kPrinter), in.Get(), out.Get(), nullptr, CDM_CONVERT));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

TEST_F(PrinterInterfaceTest, ConvertTo351WritesTheOldHeader) {
  devmode.Devmode()->dmCopies = 7;
  ExactDevmode out(212, 3658);
  std::memset(out.Bytes(), 0x5A, out.Length());
  DWORD needed = 3870;
  // This mode does without a printer name. Settings such as the copies carry over, while the
  // driver version and the private size become 0.
  ASSERT_TRUE(DrvConvertDevMode(nullptr, devmode.Devmode(), out.Get(), &needed, CDM_CONVERT351));
  EXPECT_EQ(needed, 188u);
  EXPECT_EQ(out.Get()->dmSpecVersion, 0x320);
  EXPECT_EQ(out.Get()->dmSize, 188);
  EXPECT_EQ(out.Get()->dmDriverVersion, 0);
  EXPECT_EQ(out.Get()->dmDriverExtra, 0);
  EXPECT_EQ(out.Get()->dmCopies, 7);
  // The output has room for 3870 bytes, but writing ends with the 188-byte header.
  EXPECT_EQ(out.Bytes()[188], 0x5A);
}

TEST_F(PrinterInterfaceTest, DriverDefaultIsThePrintersDevmodeWithItsAccounting) {
  // The saved accounting record of the printer.
  DevmodeWrapper saved;
  orv::settings::Extra(saved.Devmode())->dmxAccountingSave = 1;
  orv::settings::Extra(saved.Devmode())->dmxAccount = 4711;
  // The accounting record is stored apart from the devmode, so the account has to be brought in
  // when the default is built.
  saved.WriteAccounting(printer);

  ExactDevmode out(212, 3658);
  DWORD needed = 3870;
  ASSERT_TRUE(DrvConvertDevMode(const_cast<LPWSTR>(kPrinter), nullptr, out.Get(), &needed, CDM_DRIVER_DEFAULT));
  EXPECT_EQ(needed, 3870u);
  EXPECT_EQ(std::u16string(platform::base::FieldView(out.Get()->dmDeviceName, 32)), kPrinter);
  EXPECT_EQ(out.Get()->dmSize, 212);
  EXPECT_EQ(out.Get()->dmDriverExtra, 3658);
  EXPECT_EQ(orv::settings::Extra(out.Get())->dmxAccount, 4711);
  EXPECT_FALSE(orv::testing::StoredDevmode(printer).empty());  // the printer had none: the defaults were stored

  // A printer that cannot be opened gives the driver's defaults.
  needed = 3870;
  ASSERT_TRUE(DrvConvertDevMode(const_cast<LPWSTR>(u"Nobody"), nullptr, out.Get(), &needed, CDM_DRIVER_DEFAULT));
  // The same buffer held 4711 a moment ago; 0 shows that it was filled anew and that the account
  // belongs to the printer, not to the driver's defaults.
  EXPECT_EQ(orv::settings::Extra(out.Get())->dmxAccount, 0);
  EXPECT_EQ(out.Get()->dmDriverVersion, 0x500);
}

// ---- devmode query, placeholders, print queries -------------------------------------------

TEST_F(PrinterInterfaceTest, DocumentPropertiesMergesTheInputOverThePrintersDevmode) {
  // Mode 0 asks for the size and touches neither devmode, so both may be null.
  EXPECT_EQ(DrvDocumentProperties(nullptr, printer, nullptr, nullptr, nullptr, 0), 3870);

  // The saved accounting record wins over the input's.
  DevmodeWrapper saved;
  orv::settings::Extra(saved.Devmode())->dmxAccount = 4711;
  saved.WriteAccounting(printer);
  devmode.Devmode()->dmCopies = 5;
  x->dmxMirrorX = TRUE;
  x->dmxAccount = 12;
  ExactDevmode out(212, 3658);
  ASSERT_EQ(DrvDocumentProperties(nullptr, printer, nullptr, out.Get(), devmode.Devmode(),
                                  DM_IN_BUFFER | DM_OUT_BUFFER),
            IDOK);
  EXPECT_EQ(out.Get()->dmCopies, 5);
  EXPECT_TRUE(orv::settings::Extra(out.Get())->dmxMirrorX);
  EXPECT_EQ(out.Get()->dmDeviceName[0], u'\0');
  // The input said 12: copies and mirroring are taken from the caller, the account from the
  // printer.
  EXPECT_EQ(orv::settings::Extra(out.Get())->dmxAccount, 4711);

  // Without DM_IN_BUFFER the input is not looked at.
  ASSERT_EQ(DrvDocumentProperties(nullptr, printer, nullptr, out.Get(), devmode.Devmode(), DM_OUT_BUFFER), IDOK);
  // The printer's own value, and not the 5 merged before: the earlier call changed the output and
  // left the printer's devmode as it was.
  EXPECT_EQ(out.Get()->dmCopies, 1);

  // A short devmode of another driver: its public fields, the printer's private ones.
  ExactDevmode foreign(156, 0);
  std::memcpy(foreign.Bytes(), devmode.Devmode(), 156);
  foreign.Get()->dmSize = 156;
  // The copied header claimed a full private part, and the block ends after 156 bytes.
  foreign.Get()->dmDriverExtra = 0;
  foreign.Get()->dmSpecVersion = 0x320;
  foreign.Get()->dmDriverVersion = 0x100;
  foreign.Get()->dmCopies = 3;
  ASSERT_EQ(DrvDocumentProperties(nullptr, printer, nullptr, out.Get(), foreign.Get(), DM_IN_BUFFER | DM_OUT_BUFFER),
            IDOK);
  EXPECT_EQ(out.Get()->dmCopies, 3);
  // The bytes were copied from a devmode with mirroring on, but its private part is not among
  // them, so the printer's setting holds.
  EXPECT_FALSE(orv::settings::Extra(out.Get())->dmxMirrorX);
  EXPECT_TRUE(ui::Recorded().messageBoxes.empty());
}

TEST_F(PrinterInterfaceTest, PromptsShowOnlyAMessage) {
  ExactDevmode out(212, 3658);
  // Answers are queued before the calls, because each call waits in its message box until one
  // arrives.
  ui::Input().Answer(IDOK).Answer(IDOK).Answer(IDOK);
  // The prompt does not replace the query: after the message the devmode is still written to the
  // output.
  EXPECT_EQ(DrvDocumentProperties(nullptr, printer, nullptr, out.Get(), nullptr, DM_PROMPT | DM_OUT_BUFFER), IDOK);
  EXPECT_EQ(out.Get()->dmSize, 212);
  EXPECT_EQ(DrvAdvancedDocumentProperties(nullptr, const_cast<LPWSTR>(kPrinter), out.Get(), out.Get()), 3658);
  EXPECT_TRUE(PrinterProperties(nullptr, printer));
  const auto& boxes = ui::Recorded().messageBoxes;
  ASSERT_EQ(boxes.size(), 3u);
  const struct {
    std::u16string text, caption;
    UINT type;
  } expected[] = {
      {u"Setting public members of DEVMODE", u"DrvDocumentProperties", MB_OK},
      {u"Sets private members of DEVMODE -- Needs to be implemented", u"DrvAdvancedDocumentProperties",
       MB_OK | MB_ICONERROR},
      {u"Set printer properties", u"PrinterProperties", MB_OK | MB_ICONERROR},
  };
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(boxes[i].text, expected[i].text);
    EXPECT_EQ(boxes[i].caption, expected[i].caption);
    EXPECT_EQ(boxes[i].type, expected[i].type);
  }
}

TEST_F(PrinterInterfaceTest, EveryJobCanPrintAndThereIsNothingToUpgrade) {
  // A value other than 0, so that the check proves the call writes the resource number.
  DWORD resource = 77;
  EXPECT_TRUE(DevQueryPrint(printer, devmode.Devmode(), &resource));
  EXPECT_EQ(resource, 0u);
  DEVQUERYPRINT_INFO info{};
  info.cbSize = sizeof info;
  info.hPrinter = printer;
  info.cchNeeded = 99;
  EXPECT_TRUE(DevQueryPrintEx(&info));
  // The request is left as it came, even the field meant for a needed length.
  EXPECT_EQ(info.cchNeeded, 99u);
  EXPECT_TRUE(DrvUpgradePrinter(1, nullptr));
}

// ---- printer event ----------------------------------------------------------------------------

TEST_F(PrinterInterfaceTest, InitializeRegistersTheUserModeDriverAndStartsTheInstaller) {
  // Establishes that the printer starts without a stored devmode, so the one found after the event
  // was put there by it.
  ASSERT_TRUE(orv::testing::StoredDevmode(printer).empty());
  ASSERT_TRUE(DrvPrinterEvent(const_cast<LPWSTR>(kPrinter), PRINTER_EVENT_INITIALIZE, 0, 0));
  DWORD type = 0, needed = 0;
  BYTE data[64] = {};
  ASSERT_EQ(GetPrinterDataW(printer, const_cast<LPWSTR>(u"SPLUserModePrinterDriver"), &type, data, sizeof data,
                            &needed),
            static_cast<DWORD>(ERROR_SUCCESS));
  EXPECT_EQ(type, static_cast<DWORD>(REG_SZ));
  const char16_t expected[] = u"plotum.dll";
  // Ten characters and the NUL, at two bytes each, make 22 bytes.
  ASSERT_EQ(needed, sizeof expected);  // with the terminating NUL
  EXPECT_EQ(std::memcmp(data, expected, sizeof expected), 0);
  EXPECT_FALSE(orv::testing::StoredDevmode(printer).empty());

  // HDICOPY is not installed: the start fails, quietly.
  auto starts = orv::plotui::ProgramStarts();
  ASSERT_EQ(starts.size(), 1u);
  EXPECT_EQ(starts[0].path, u"C:\\WINDOWS\\system32\\SPOOL\\DRIVERS\\W32X86\\2\\HDICOPY.EXE");
  EXPECT_EQ(starts[0].result, static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
}

TEST_F(PrinterInterfaceTest, InitializeStartsAnInstalledInstaller) {
  // With the program in the driver directory the same event succeeds in starting it, so the
  // recorded result is the one thing that differs.
  orv::testing::CopyBuiltFile("HDICOPY.EXE", DriverDir(root));
  ASSERT_TRUE(DrvPrinterEvent(const_cast<LPWSTR>(kPrinter), PRINTER_EVENT_INITIALIZE, 0, 0));
  const auto starts = orv::plotui::ProgramStarts();
  ASSERT_EQ(starts.size(), 1u);
  EXPECT_EQ(starts[0].result, static_cast<DWORD>(ERROR_SUCCESS));
  // It runs on its own; it finds no CAD installation here and ends before
  // the test's root goes.
  EXPECT_TRUE(platform::files::WaitForStartedPrograms(INFINITE));
}

TEST_F(PrinterInterfaceTest, OtherEventsAndBadNames) {
  // An unknown printer registers nothing but still starts the installer.
  EXPECT_TRUE(DrvPrinterEvent(const_cast<LPWSTR>(u"Nobody"), PRINTER_EVENT_INITIALIZE, 0, 0));
  EXPECT_EQ(orv::plotui::ProgramStarts().size(), 1u);
  // Cleared so that the final check counts starts by the calls below and not the one above.
  orv::plotui::ClearProgramStarts();

  // A missing or empty name is refused before the installer is started, unlike a name that no
  // printer has.
  for (LPWSTR name : {static_cast<LPWSTR>(nullptr), const_cast<LPWSTR>(u"")}) {
    SetLastError(0);
    EXPECT_FALSE(DrvPrinterEvent(name, PRINTER_EVENT_INITIALIZE, 0, 0));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  }
  for (INT event : {PRINTER_EVENT_ADD_CONNECTION, PRINTER_EVENT_DELETE, PRINTER_EVENT_CACHE_REFRESH, 99})
    EXPECT_TRUE(DrvPrinterEvent(const_cast<LPWSTR>(kPrinter), event, 0, 0));
  EXPECT_TRUE(orv::plotui::ProgramStarts().empty());
  DWORD type = 0, needed = 0;
  // The initialisation above named another printer and the remaining events register nothing, so
  // this printer has no such value.
  EXPECT_EQ(GetPrinterDataW(printer, const_cast<LPWSTR>(u"SPLUserModePrinterDriver"), &type, nullptr, 0, &needed),
            static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
}

// ---- through the engine ---------------------------------------------------------------------

// An application's DeviceCapabilities reaches PLOTUI.DLL as the printer's
// configuration module.
TEST_F(PrinterInterfaceTest, ApplicationsReachTheDeliverableThroughDeviceCapabilities) {
  orv::testing::CopyBuiltFile("PLOTUI.DLL", DriverDir(root));
  platform::spooler::DriverSpec driver;
  // The name is that of the fixture printer's driver; naming PLOTUI.DLL as its configuration
  // module is what sends the application's questions there.
  driver.name = u"Lumeno Print System T70";
  driver.driverFile = u"PLOTKM.DLL";
  driver.configFile = u"PLOTUI.DLL";
  driver.dataFile = u"PLOTRES.DLL";
  ASSERT_EQ(platform::spooler::AddPrinterDriver(driver), static_cast<DWORD>(ERROR_SUCCESS));
  platform::spooler::BindEngine();

  EXPECT_EQ(DeviceCapabilitiesW(kPrinter, nullptr, DC_SIZE, nullptr, nullptr), 3870);
  x->dmxShowPaperTypes = orv::settings::kShowLetterLedger;
  char names[3][64];
  // The wide names are converted for the ANSI caller and keep their fixed fields, now of 64 bytes.
  // Letter, Ledger and the custom size make three.
  ASSERT_EQ(DeviceCapabilitiesA("Plotter", nullptr, DC_PAPERNAMES, names[0], devmode.Devmode()), 3);
  EXPECT_STREQ(names[0], "Letter (8\xBDx11\")");  // ½ in the ANSI code page
  EXPECT_STREQ(names[2], "Custom");
  EXPECT_EQ(DeviceCapabilitiesW(kPrinter, nullptr, orv::plotui::kCapDistanceUnits, nullptr, devmode.Devmode()), 1);
  // Undone at the end so that later tests start without the engine bound.
  platform::spooler::UnbindEngine();
}

}  // namespace
