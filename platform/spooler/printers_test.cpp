/*
 * Checks the printer calls end to end: creating, opening, querying, changing and deleting
 * printers, reading and writing printer data, and recording job commands. A shared fixture makes
 * one printer with known values before a test and holds an open handle to it, so a test body
 * starts from the same stored state. Writes go in through the public calls, or straight into the
 * registry where a broken value is wanted, and are read back through the handle. The port data
 * reader is process-wide state, so teardown removes it to stop it answering reads in a later test.
 * Calls that report through the last error are preceded by a sentinel, which shows the code came
 * from the call just made.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "platform/include/host/test_root.h"
#include "platform/include/winreg.h"
#include "platform/include/host/registry.h"
#include "platform/include/host/spooler.h"
#include "testing/last_error.h"

namespace {

using platform::spooler::CreatePrinter;
using platform::spooler::PrinterSpec;

using orv::testing::kSentinel;

// Builds a devmode whose two size fields agree with its length. The fill goes in first and the
// sizes overwrite it, so the other bytes, public or private, hold the fill value. With extra 16
// the last private byte is at sizeof(DEVMODEW) + 15.
std::vector<BYTE> MakeDevmode(WORD extra, BYTE fill) {
  std::vector<BYTE> dm(sizeof(DEVMODEW) + extra, fill);
  auto* pub = reinterpret_cast<DEVMODEW*>(dm.data());
  pub->dmSize = sizeof(DEVMODEW);
  pub->dmDriverExtra = extra;
  return dm;
}

class SpoolerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    PrinterSpec entry;
    entry.name = u"Plotter";
    entry.portName = u"IP_10.0.0.5";
    entry.driverName = u"Lumeno Print System T70";
    entry.comment = u"second floor";
    entry.devmode = MakeDevmode(16, 0x5A);
    ASSERT_EQ(CreatePrinter(entry), static_cast<DWORD>(ERROR_SUCCESS));
    // Opened in lower case although it was created as "Plotter", so the fixture itself depends on
    // name lookup ignoring case.
    ASSERT_TRUE(OpenPrinterW(const_cast<LPWSTR>(u"plotter"), &printer, nullptr));
  }
  void TearDown() override {
    // The handle stays null when SetUp stops at a failed assertion, and teardown still runs then.
    if (printer) ClosePrinter(printer);
    platform::spooler::SetPortDataReader(nullptr);
  }

  // Reads the level 2 record in two calls: the first fails and yields the size, the second fills
  // the buffer. The record's pointers point into the returned vector, so it must outlive every use
  // of them, and a copy of it would still point into the original.
  std::vector<uint64_t> PrinterInfo() {
    DWORD needed = 0;
    GetPrinterW(printer, 2, nullptr, 0, &needed);
    // 64-bit elements give the record the alignment its pointers need. The byte count is rounded
    // up, so 1001 bytes take 126 elements, or 1008 bytes.
    std::vector<uint64_t> buffer((needed + 7) / 8);
    EXPECT_TRUE(GetPrinterW(printer, 2, reinterpret_cast<BYTE*>(buffer.data()), needed, &needed));
    return buffer;
  }

  // As a member it is built before SetUp and destroyed after TearDown, so the printer is created
  // and its handle closed while the root exists.
  platform::files::ScopedTestRoot root;
  HANDLE printer = nullptr;
};

TEST_F(SpoolerTest, OpenRefusesUnknownNamesAndBadHandles) {
  // Starts non-null so that the null check below proves a failed open clears the handle.
  HANDLE h = reinterpret_cast<HANDLE>(1);
  SetLastError(kSentinel);
  EXPECT_FALSE(OpenPrinterW(const_cast<LPWSTR>(u"Nobody"), &h, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PRINTER_NAME));
  EXPECT_EQ(h, nullptr);
  EXPECT_FALSE(OpenPrinterW(nullptr, &h, nullptr));

  SetLastError(kSentinel);
  EXPECT_FALSE(ClosePrinter(reinterpret_cast<HANDLE>(0x7777)));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  DWORD type = 0, needed = 0;
  // The printer data calls return their error code directly, so no last error is read here.
  EXPECT_EQ(GetPrinterDataW(nullptr, const_cast<LPWSTR>(u"x"), &type, nullptr, 0, &needed),
            static_cast<DWORD>(ERROR_INVALID_HANDLE));
}

TEST_F(SpoolerTest, CreateRefusesDuplicatesAndBadNames) {
  PrinterSpec entry;
  entry.name = u"PLOTTER";
  // Differs from the fixture's printer only in case, which still counts as a duplicate.
  EXPECT_EQ(CreatePrinter(entry), static_cast<DWORD>(ERROR_PRINTER_ALREADY_EXISTS));
  entry.name = u"";
  EXPECT_EQ(CreatePrinter(entry), static_cast<DWORD>(ERROR_INVALID_PRINTER_NAME));
  // The key path writes a backslash as a comma, so "a,b" and "a\b" would end up at the same key if
  // commas were accepted.
  entry.name = u"a,b";
  EXPECT_EQ(CreatePrinter(entry), static_cast<DWORD>(ERROR_INVALID_PRINTER_NAME));
  entry.name = u"Other";
  // The name is now valid and unused, which leaves the devmode as the only reason to refuse.
  entry.devmode = MakeDevmode(16, 0);
  entry.devmode.pop_back();  // shorter than it says
  EXPECT_EQ(CreatePrinter(entry), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

TEST_F(SpoolerTest, GetPrinterProbesTheBufferSize) {
  DWORD needed = 0;
  SetLastError(kSentinel);
  EXPECT_FALSE(GetPrinterW(printer, 2, nullptr, 0, &needed));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
  // Strictly greater, because the strings need room on top of the record, the devmode and its 16
  // private bytes.
  ASSERT_GT(needed, sizeof(PRINTER_INFO_2W) + sizeof(DEVMODEW) + 16);

  // The probe also checks that nothing is written past what was asked for.
  DWORD got = 0;
  auto call = [&](BYTE* buffer, size_t size) {
    // Cleared on each call so that a size left from an earlier probe cannot satisfy the check.
    got = 0;
    return GetPrinterW(printer, 2, buffer, static_cast<DWORD>(size), &got);
  };
  orv::testing::ProbeBufferSizes<BYTE>(needed, 0xAB, call, [&](const orv::testing::BufferProbe<BYTE>& probe, BOOL ok) {
    EXPECT_EQ(got, needed);
    if (probe.size < needed) {
      EXPECT_FALSE(ok);
      EXPECT_EQ(probe.lastError, static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
      return;
    }
    ASSERT_TRUE(ok);
    const BYTE* bytes = probe.data();
    const auto* info = reinterpret_cast<const PRINTER_INFO_2W*>(bytes);
    // The server name was left empty in the entry and comes back as null, whereas the equally
    // empty parameters must be a pointer into the buffer, as checked below.
    EXPECT_EQ(info->pServerName, nullptr);
    EXPECT_EQ(platform::base::View(info->pPrinterName), u"Plotter");
    EXPECT_EQ(platform::base::View(info->pPortName), u"IP_10.0.0.5");
    EXPECT_EQ(platform::base::View(info->pDriverName), u"Lumeno Print System T70");
    EXPECT_EQ(platform::base::View(info->pComment), u"second floor");
    EXPECT_EQ(platform::base::View(info->pDatatype), u"RAW");
    ASSERT_NE(info->pDevMode, nullptr);
    EXPECT_EQ(info->pDevMode->dmDriverExtra, 16);
    // The last of the 16 private bytes, showing that the devmode was copied to its end.
    EXPECT_EQ(reinterpret_cast<const BYTE*>(info->pDevMode)[sizeof(DEVMODEW) + 15], 0x5A);
    // Every pointer lies inside the caller's buffer.
    for (LPWSTR p : {info->pPrinterName, info->pPortName, info->pParameters}) {
      EXPECT_GE(reinterpret_cast<const BYTE*>(p), bytes);
      EXPECT_LT(reinterpret_cast<const BYTE*>(p), bytes + needed);
    }
  });
  SetLastError(kSentinel);
  // The null buffer would also be too short, so this shows that the level is judged before the
  // size.
  EXPECT_FALSE(GetPrinterW(printer, 1, nullptr, 0, &needed));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_LEVEL));
}

TEST_F(SpoolerTest, SetPrinterStoresTheDevmodeAndKeepsWhatIsNotGiven) {
  std::vector<BYTE> dm = MakeDevmode(3658, 0x11);
  // Fields left null mean "keep the stored value", which is why the port name below is still the
  // fixture's.
  PRINTER_INFO_2W info{};
  info.pDevMode = reinterpret_cast<LPDEVMODEW>(dm.data());
  info.pComment = const_cast<LPWSTR>(u"moved");
  ASSERT_TRUE(SetPrinterW(printer, 2, reinterpret_cast<BYTE*>(&info), 0));

  auto buffer = PrinterInfo();
  const auto* got = reinterpret_cast<const PRINTER_INFO_2W*>(buffer.data());
  EXPECT_EQ(platform::base::View(got->pComment), u"moved");
  EXPECT_EQ(platform::base::View(got->pPortName), u"IP_10.0.0.5");
  ASSERT_NE(got->pDevMode, nullptr);
  // Compares the full length, public part and 3658 private bytes, against a stored devmode that
  // previously had only 16.
  EXPECT_EQ(std::memcmp(got->pDevMode, dm.data(), dm.size()), 0);

  // Another handle sees the same stored devmode.
  HANDLE other = nullptr;
  ASSERT_TRUE(OpenPrinterW(const_cast<LPWSTR>(u"Plotter"), &other, nullptr));
  DWORD needed = 0;
  std::vector<uint64_t> second(buffer.size());
  EXPECT_TRUE(GetPrinterW(other, 2, reinterpret_cast<BYTE*>(second.data()), second.size() * 8, &needed));
  EXPECT_EQ(std::memcmp(reinterpret_cast<const PRINTER_INFO_2W*>(second.data())->pDevMode, dm.data(), dm.size()), 0);
  ClosePrinter(other);

  // Any comment and devmode still set in the record are acceptable, so the new name is what causes
  // the refusal.
  info.pPrinterName = const_cast<LPWSTR>(u"Renamed");
  SetLastError(kSentinel);
  EXPECT_FALSE(SetPrinterW(printer, 2, reinterpret_cast<BYTE*>(&info), 0));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PRINTER_NAME));
}

TEST_F(SpoolerTest, StoredDevmodeWhoseSizesDoNotAddUpIsNotHandedOut) {
  // Writes to the registry directly, since CreatePrinter rejects a devmode with inconsistent
  // sizes.
  platform::registry::Key key;
  ASSERT_EQ(key.Open(HKEY_LOCAL_MACHINE, platform::spooler::PrinterKeyPath(u"Plotter"), KEY_ALL_ACCESS),
            ERROR_SUCCESS);
  std::vector<BYTE> dm = MakeDevmode(3658, 0);
  dm.resize(1000);  // cut short on disk
  platform::registry::WriteValue(key.get(), u"Default DevMode", REG_BINARY, dm.data(), dm.size());
  // The helper expects the read to succeed, so a bad devmode costs only its own field and not the
  // whole record.
  auto buffer = PrinterInfo();
  EXPECT_EQ(reinterpret_cast<const PRINTER_INFO_2W*>(buffer.data())->pDevMode, nullptr);
}

TEST_F(SpoolerTest, PrinterDataKeepsTypesAndReportsTheNeededSize) {
  const char16_t text[] = u"On";
  // Four bytes cover the two characters without the terminator. The read below must return the
  // same four, with none added.
  ASSERT_EQ(SetPrinterDataW(printer, const_cast<LPWSTR>(u"Default Bi-Di"), REG_SZ,
                            reinterpret_cast<LPBYTE>(const_cast<char16_t*>(text)), 4),
            static_cast<DWORD>(ERROR_SUCCESS));
  DWORD value = 7;
  ASSERT_EQ(SetPrinterDataW(printer, const_cast<LPWSTR>(u"Show Media"), REG_DWORD, reinterpret_cast<LPBYTE>(&value),
                            4),
            static_cast<DWORD>(ERROR_SUCCESS));

  DWORD type = 0, needed = 0;
  BYTE buffer[8] = {};
  EXPECT_EQ(GetPrinterDataW(printer, const_cast<LPWSTR>(u"default bi-di"), &type, buffer, 3, &needed),
            static_cast<DWORD>(ERROR_MORE_DATA));
  EXPECT_EQ(needed, 4u);
  EXPECT_EQ(buffer[0], 0);  // nothing copied into a short buffer
  EXPECT_EQ(GetPrinterDataW(printer, const_cast<LPWSTR>(u"Default Bi-Di"), &type, buffer, 4, &needed),
            static_cast<DWORD>(ERROR_SUCCESS));
  EXPECT_EQ(type, REG_SZ);
  EXPECT_EQ(std::memcmp(buffer, text, 4), 0);
  // The buffer is larger than the value, and the size reported is still the value's own 4 bytes.
  EXPECT_EQ(GetPrinterDataW(printer, const_cast<LPWSTR>(u"Show Media"), &type, buffer, 8, &needed),
            static_cast<DWORD>(ERROR_SUCCESS));
  EXPECT_EQ(type, REG_DWORD);
  EXPECT_EQ(needed, 4u);
  EXPECT_EQ(GetPrinterDataW(printer, const_cast<LPWSTR>(u"Missing"), &type, buffer, 8, &needed),
            static_cast<DWORD>(ERROR_FILE_NOT_FOUND));

  // The engine's read is the same and also sets the last error.
  SetLastError(kSentinel);
  EXPECT_EQ(EngGetPrinterData(printer, const_cast<LPWSTR>(u"Missing"), &type, buffer, 8, &needed),
            static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));

  EXPECT_EQ(DeletePrinterDataW(printer, const_cast<LPWSTR>(u"Show Media")), static_cast<DWORD>(ERROR_SUCCESS));
  EXPECT_EQ(GetPrinterDataW(printer, const_cast<LPWSTR>(u"Show Media"), &type, buffer, 8, &needed),
            static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
}

TEST_F(SpoolerTest, PortDataReaderAnswersBeforeTheStoredValue) {
  DWORD stored = 1;
  SetPrinterDataW(printer, const_cast<LPWSTR>(u"UILMRefreshRegistryString"), REG_DWORD,
                  reinterpret_cast<LPBYTE>(&stored), 4);
  std::u16string seenPrinter, seenPort;
  // The reader captures locals of this test by reference, so it has to be removed before they go
  // out of scope; teardown would be too late for that.
  platform::spooler::SetPortDataReader(
      [&](std::u16string_view p, std::u16string_view port,
          std::u16string_view name) -> std::optional<platform::spooler::PortDataAnswer> {
        // Copied into owned strings because the views need not stay valid after the reader
        // returns.
        seenPrinter = p;
        seenPort = port;
        if (name != u"UILMRefreshRegistryString") return std::nullopt;
        return platform::spooler::PortDataAnswer{REG_DWORD, {0x4F, 0x52, 0x56, 0x52}};
      });
  DWORD type = 0, needed = 0, value = 0;
  EXPECT_EQ(GetPrinterDataW(printer, const_cast<LPWSTR>(u"UILMRefreshRegistryString"), &type,
                            reinterpret_cast<LPBYTE>(&value), 4, &needed),
            static_cast<DWORD>(ERROR_SUCCESS));
  // The four answer bytes 4F 52 56 52 read as a little-endian DWORD, and not the stored 1.
  EXPECT_EQ(value, 0x5256524Fu);
  // The reader gets the name as created, not the lower-case spelling the handle was opened with.
  EXPECT_EQ(seenPrinter, u"Plotter");
  EXPECT_EQ(seenPort, u"IP_10.0.0.5");
  // Values the monitor does not answer come from the store.
  EXPECT_EQ(GetPrinterDataW(printer, const_cast<LPWSTR>(u"Missing"), &type, nullptr, 0, &needed),
            static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
  platform::spooler::SetPortDataReader(nullptr);
  EXPECT_EQ(GetPrinterDataW(printer, const_cast<LPWSTR>(u"UILMRefreshRegistryString"), &type,
                            reinterpret_cast<LPBYTE>(&value), 4, &needed),
            static_cast<DWORD>(ERROR_SUCCESS));
  // The stored value is back, so the reader's answer never overwrote it.
  EXPECT_EQ(value, 1u);
}

TEST_F(SpoolerTest, SetJobRecordsControlCommands) {
  // No job 41 was started; commands are recorded by job id alone.
  EXPECT_FALSE(platform::spooler::LastJobControl(41).has_value());
  ASSERT_TRUE(SetJobW(printer, 41, 0, nullptr, JOB_CONTROL_SENT_TO_PRINTER));
  ASSERT_TRUE(SetJobW(printer, 41, 0, nullptr, JOB_CONTROL_LAST_PAGE_EJECTED));
  EXPECT_EQ(platform::spooler::JobControls(41),
            (std::vector<DWORD>{JOB_CONTROL_SENT_TO_PRINTER, JOB_CONTROL_LAST_PAGE_EJECTED}));
  EXPECT_EQ(platform::spooler::LastJobControl(41), static_cast<DWORD>(JOB_CONTROL_LAST_PAGE_EJECTED));

  SetLastError(kSentinel);
  EXPECT_FALSE(SetJobW(printer, 41, 1, nullptr, JOB_CONTROL_CANCEL));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_LEVEL));
  EXPECT_FALSE(SetJobW(printer, 41, 0, nullptr, 99));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  EXPECT_FALSE(SetJobW(nullptr, 41, 0, nullptr, JOB_CONTROL_CANCEL));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
}

TEST_F(SpoolerTest, DeletePrinterRemovesItsData) {
  PrinterSpec entry;
  entry.name = u"\\\\server\\share";
  ASSERT_EQ(CreatePrinter(entry), static_cast<DWORD>(ERROR_SUCCESS));
  // Each of the three backslashes in the name becomes a comma, which keeps the printer in one key
  // instead of nested ones. PrinterNames below must turn them back.
  EXPECT_EQ(platform::spooler::PrinterKeyPath(entry.name),
            u"System\\CurrentControlSet\\Control\\Print\\Printers\\,,server,share");
  HANDLE h = nullptr;
  ASSERT_TRUE(OpenPrinterW(const_cast<LPWSTR>(entry.name.c_str()), &h, nullptr));
  BYTE one = 1;
  EXPECT_EQ(SetPrinterDataW(h, const_cast<LPWSTR>(u"x"), REG_BINARY, &one, 1), static_cast<DWORD>(ERROR_SUCCESS));
  ClosePrinter(h);
  EXPECT_EQ(platform::spooler::PrinterNames(), (std::vector<std::u16string>{u"Plotter", entry.name}));

  EXPECT_EQ(platform::spooler::DeletePrinter(entry.name), static_cast<DWORD>(ERROR_SUCCESS));
  EXPECT_FALSE(OpenPrinterW(const_cast<LPWSTR>(entry.name.c_str()), &h, nullptr));
  EXPECT_EQ(platform::spooler::DeletePrinter(entry.name), static_cast<DWORD>(ERROR_INVALID_PRINTER_NAME));
  // Recreated, it starts without the old printer data.
  ASSERT_EQ(CreatePrinter(entry), static_cast<DWORD>(ERROR_SUCCESS));
  ASSERT_TRUE(OpenPrinterW(const_cast<LPWSTR>(entry.name.c_str()), &h, nullptr));
  DWORD type = 0, needed = 0;
  // Had the one-byte value survived the deletion, this empty buffer would give ERROR_MORE_DATA
  // instead.
  EXPECT_EQ(GetPrinterDataW(h, const_cast<LPWSTR>(u"x"), &type, nullptr, 0, &needed),
            static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
  ClosePrinter(h);
}

}  // namespace
