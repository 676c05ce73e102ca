/*
 * Exercises a Windows-style registry API on a POSIX system, where keys and values live in
 * registry.db below a root directory that can be switched. Each test sets up a ScopedTestRoot
 * before it touches a key, so it works on a store of its own. Most steps go through raw Reg calls
 * or the platform::registry helpers, and the result is then read back by another route, such as a
 * second handle, an enumeration or an ANSI call. The process tests start a separate writer program
 * on the same root, follow it through a pipe, reap it and then check the stored bytes from here.
 * The closing tests turn to the store itself: damaged files, file modes, malformed paths and
 * failing allocations.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>

#include "platform/include/host/test_root.h"
#include "platform/include/host/registry.h"
#include "testing/alloc_failure.h"
#include "testing/last_error.h"
#include "testing/paths.h"

// POSIX leaves this declaration to the program. StartWriter passes it on so that the child runs
// with the same environment as the test.
extern char** environ;

namespace fs = std::filesystem;
using platform::files::ScopedTestRoot;
using platform::registry::Key;

namespace {

using orv::testing::kSentinel;

// Gives the UTF-16 code units of text as raw bytes in host order. The vector starts zeroed and the
// copy covers only the text, so the two bytes left over with withNul form the terminator: u"abc"
// gives 8 bytes with it and 6 without.
std::vector<BYTE> Bytes(std::u16string_view text, bool withNul) {
  std::vector<BYTE> bytes((text.size() + (withNul ? 1 : 0)) * 2, 0);
  std::memcpy(bytes.data(), text.data(), text.size() * 2);
  return bytes;
}

// Sizes are in bytes, not characters. An empty vector goes through as size 0, which the "Empty"
// case below depends on.
LONG Set(HKEY key, const char16_t* name, DWORD type, const std::vector<BYTE>& data) {
  return RegSetValueExW(key, name, 0, type, data.data(), static_cast<DWORD>(data.size()));
}

// Uses EXPECT because gtest's ASSERT macros return void and cannot stand in a function that
// returns a value. After a failure the caller therefore carries on with a key that was not opened.
Key MustCreate(HKEY parent, std::u16string_view path, REGSAM access = KEY_ALL_ACCESS) {
  Key key;
  EXPECT_EQ(key.Create(parent, path, access), ERROR_SUCCESS);
  return key;
}

// Asks for index 0, 1, 2 and so on until the API says there are no more, so the result keeps
// enumeration order. The buffer takes names of up to 63 units plus the NUL; a longer one records a
// failure and ends the list early.
std::vector<std::u16string> ValueNames(HKEY key) {
  std::vector<std::u16string> names;
  for (DWORD i = 0;; ++i) {
    WCHAR name[64];
    // Must be set afresh in each round: the call replaces the capacity with the length of the name
    // it returned, without the NUL.
    DWORD size = 64;
    LONG rc = RegEnumValueW(key, i, name, &size, nullptr, nullptr, nullptr, nullptr);
    if (rc == ERROR_NO_MORE_ITEMS) break;
    EXPECT_EQ(rc, ERROR_SUCCESS);
    if (rc != ERROR_SUCCESS) break;
    names.emplace_back(name, size);
  }
  return names;
}

TEST(RegistryTest, QueryProbesBufferSizesAroundTheNeededSize) {
  ScopedTestRoot root;
  Key key = MustCreate(HKEY_LOCAL_MACHINE, u"Software\\Probe");
  const std::vector<BYTE> stored = Bytes(u"abc", true);  // 8 bytes
  ASSERT_EQ(Set(key.get(), u"Text", REG_SZ, stored), ERROR_SUCCESS);
  const DWORD needed = static_cast<DWORD>(stored.size());

  // Too small gets ERROR_MORE_DATA; the probe also checks that nothing is
  // written past the value.
  DWORD returned = 0;
  // A value the query has to overwrite, so a type that was left unset shows up in the check.
  DWORD type = kSentinel;
  auto query = [&](BYTE* buffer, size_t bufferSize) {
    returned = static_cast<DWORD>(bufferSize);
    type = kSentinel;
    return RegQueryValueExW(key.get(), u"Text", nullptr, &type, buffer, &returned);
  };
  // Runs the query once for each listed size, on a buffer filled with 0xCC, and hands the outcome
  // to the second lambda. With needed at 8 the sizes are 0, 7, 8 and 9.
  orv::testing::ProbeBufferSizes<BYTE>(
      needed, 0xCC, query,
      [&](const orv::testing::BufferProbe<BYTE>& probe, LONG rc) {
        EXPECT_EQ(rc, probe.size < needed ? ERROR_MORE_DATA : ERROR_SUCCESS);
        EXPECT_EQ(probe.lastError, kSentinel);  // Reg calls return their error instead
        EXPECT_EQ(type, REG_SZ);
        // Holds for the short buffers as well: a caller that offered 7 bytes learns from the
        // failed call that it needs 8.
        EXPECT_EQ(returned, needed);
        if (rc == ERROR_SUCCESS) {
          EXPECT_TRUE(std::equal(stored.begin(), stored.end(), probe.buffer.begin()));
        } else {
          EXPECT_EQ(probe.buffer[0], 0xCC);
        }
        EXPECT_EQ(probe.buffer[needed], 0xCC);
      },
      {0, needed - 1, needed, needed + 1});

  // NULL data asks for the size; no size at all just checks the value exists.
  DWORD size = 1;
  EXPECT_EQ(RegQueryValueExW(key.get(), u"text", nullptr, nullptr, nullptr, &size), ERROR_SUCCESS);
  EXPECT_EQ(size, needed);
  EXPECT_EQ(RegQueryValueExW(key.get(), u"TEXT", nullptr, nullptr, nullptr, nullptr), ERROR_SUCCESS);
  // A buffer without a size is refused, since the call could not know how much it may write. The
  // reserved argument has to be NULL, even when it would point to a zero.
  BYTE buffer[16];
  EXPECT_EQ(RegQueryValueExW(key.get(), u"Text", nullptr, nullptr, buffer, nullptr), ERROR_INVALID_PARAMETER);
  DWORD reserved = 0;
  EXPECT_EQ(RegQueryValueExW(key.get(), u"Text", &reserved, nullptr, nullptr, &size), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(RegQueryValueExW(key.get(), u"Missing", nullptr, nullptr, nullptr, &size), ERROR_FILE_NOT_FOUND);
}

TEST(RegistryTest, KeepsDataAndTypesExactlyAsWritten) {
  ScopedTestRoot root;
  Key key = MustCreate(HKEY_CURRENT_USER, u"Software\\Exact");
  // Shapes that a store which tidied its data would alter: a string without its NUL, an odd byte
  // count in a string type, embedded NULs, no data, a type number of its own and the unnamed
  // default value. "Multi" takes 6 units, counting the literal's own terminator, and Bytes adds a
  // seventh, so it is 14 bytes long.
  struct Case {
    const char16_t* name;
    DWORD type;
    std::vector<BYTE> data;
  } cases[] = {
      {u"NoNul", REG_SZ, Bytes(u"abc", false)},
      {u"Expand", REG_EXPAND_SZ, Bytes(u"%TEMP%\\x", true)},
      {u"Multi", REG_MULTI_SZ, Bytes(std::u16string_view(u"a\0bc\0", 6), true)},
      {u"Empty", REG_BINARY, {}},
      {u"Odd", REG_SZ, {0x41, 0x00, 0x42}},
      {u"Qword", REG_QWORD, {1, 2, 3, 4, 5, 6, 7, 8}},
      {u"Private", 0x1234, {0xFF, 0x00, 0x7F}},
      {u"", REG_SZ, Bytes(u"default", true)},
  };
  // All values are written before the first is read, so a write that disturbed a neighbour would
  // be caught too.
  for (const Case& item : cases) ASSERT_EQ(Set(key.get(), item.name, item.type, item.data), ERROR_SUCCESS);
  for (const Case& item : cases) {
    SCOPED_TRACE(platform::base::ToUtf8(item.name));
    auto value = platform::registry::ReadValue(key.get(), item.name);
    ASSERT_TRUE(value);
    EXPECT_EQ(value->type, item.type);
    EXPECT_EQ(value->data, item.data);
  }
  // The default value is reached with a NULL name too.
  DWORD size = 0;
  EXPECT_EQ(RegQueryValueExW(key.get(), nullptr, nullptr, nullptr, nullptr, &size), ERROR_SUCCESS);
  // "default" is 7 units plus the NUL, 8 units of 2 bytes.
  EXPECT_EQ(size, 16u);

  // A string stored without its NUL gets one in spare room, but its size stays.
  BYTE buffer[10];
  std::memset(buffer, 0xCC, sizeof(buffer));
  size = sizeof(buffer);
  ASSERT_EQ(RegQueryValueExW(key.get(), u"NoNul", nullptr, nullptr, buffer, &size), ERROR_SUCCESS);
  EXPECT_EQ(size, 6u);
  EXPECT_EQ(buffer[6], 0);
  EXPECT_EQ(buffer[7], 0);
  EXPECT_EQ(buffer[8], 0xCC);

  // NULL data with a nonzero size is a bad pointer, while a nonzero reserved argument is a bad
  // parameter; the two get different codes.
  EXPECT_EQ(RegSetValueExW(key.get(), u"Bad", 0, REG_BINARY, nullptr, 4), ERROR_NOACCESS);
  EXPECT_EQ(RegSetValueExW(key.get(), u"Bad", 1, REG_BINARY, buffer, 4), ERROR_INVALID_PARAMETER);
}

TEST(RegistryTest, NamesCompareWithoutCaseAndKeepTheirFirstSpelling) {
  ScopedTestRoot root;
  DWORD disposition = 0;
  Key created;
  ASSERT_EQ(created.Create(HKEY_LOCAL_MACHINE, u"Software\\MixedCase\\Inner", KEY_ALL_ACCESS, &disposition),
            ERROR_SUCCESS);
  EXPECT_EQ(disposition, REG_CREATED_NEW_KEY);
  ASSERT_EQ(platform::registry::WriteString(created.get(), u"Greeting", u"hello"), ERROR_SUCCESS);
  ASSERT_EQ(platform::registry::WriteDword(created.get(), u"Count", 3), ERROR_SUCCESS);

  // Opens the same key through a second handle under another spelling. The disposition must change
  // from created to opened, or the two spellings would have made two keys.
  Key again;
  ASSERT_EQ(again.Create(HKEY_LOCAL_MACHINE, u"SOFTWARE\\mixedcase\\INNER", KEY_ALL_ACCESS, &disposition),
            ERROR_SUCCESS);
  EXPECT_EQ(disposition, REG_OPENED_EXISTING_KEY);
  EXPECT_EQ(platform::registry::ReadString(again.get(), u"GREETING"), u"hello");
  // Writing under another spelling replaces the value in place.
  ASSERT_EQ(platform::registry::WriteString(again.get(), u"GREETING", u"bye"), ERROR_SUCCESS);
  // Both the first spelling and the first position survive the rewrite: a delete followed by an
  // insert would have listed "Count" first.
  EXPECT_EQ(ValueNames(created.get()), (std::vector<std::u16string>{u"Greeting", u"Count"}));
  EXPECT_EQ(platform::registry::ReadString(created.get(), u"greeting"), u"bye");

  Key parent;
  ASSERT_EQ(parent.Open(HKEY_LOCAL_MACHINE, u"software\\MIXEDCASE"), ERROR_SUCCESS);
  EXPECT_EQ(platform::registry::SubKeyNames(parent.get()), std::vector<std::u16string>{u"Inner"});
}

TEST(RegistryTest, OpenAndCreateReportMissingKeysAndBadArguments) {
  ScopedTestRoot root;
  // Starts as a non-null junk value so that the check below can tell that a failed open clears the
  // output handle.
  HKEY key = reinterpret_cast<HKEY>(0x1);
  EXPECT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"Software\\Missing", 0, KEY_READ, &key), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(key, nullptr);
  EXPECT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"\\Software", 0, KEY_READ, &key), ERROR_BAD_PATHNAME);
  EXPECT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"Software", 0, KEY_READ, nullptr), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"\\X", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
            ERROR_BAD_PATHNAME);
  // 256 units is one more than the 255 that Windows allows for a key name.
  EXPECT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, std::u16string(256, u'k').c_str(), 0, nullptr, 0, KEY_ALL_ACCESS,
                            nullptr, &key, nullptr),
            ERROR_INVALID_PARAMETER);
  // A number that was not handed out as a handle is rejected, while closing a predefined root is
  // accepted.
  EXPECT_EQ(RegCloseKey(reinterpret_cast<HKEY>(0x1234)), ERROR_INVALID_HANDLE);
  EXPECT_EQ(RegCloseKey(HKEY_LOCAL_MACHINE), ERROR_SUCCESS);

  // RegOpenKey with no sub key gives back the handle it was given.
  Key made = MustCreate(HKEY_CURRENT_USER, u"Software\\X\\");
  HKEY same = nullptr;
  EXPECT_EQ(RegOpenKeyW(made.get(), u"", &same), ERROR_SUCCESS);
  EXPECT_EQ(same, made.get());
  EXPECT_EQ(RegOpenKeyA(made.get(), nullptr, &same), ERROR_SUCCESS);
  EXPECT_EQ(same, made.get());
  HKEY other = nullptr;
  ASSERT_EQ(RegOpenKeyA(HKEY_CURRENT_USER, "software\\x", &other), ERROR_SUCCESS);
  // Naming a sub key yields a separate handle, even for a key that is already open. It can thus be
  // closed on its own, and a second close finds it invalid.
  EXPECT_NE(other, made.get());
  EXPECT_EQ(RegCloseKey(other), ERROR_SUCCESS);
  EXPECT_EQ(RegCloseKey(other), ERROR_INVALID_HANDLE);
}

TEST(RegistryTest, ChecksTheAccessTheKeyWasOpenedWith) {
  ScopedTestRoot root;
  MustCreate(HKEY_LOCAL_MACHINE, u"Software\\Locked");
  Key reader;
  ASSERT_EQ(reader.Open(HKEY_LOCAL_MACHINE, u"Software\\Locked", KEY_READ), ERROR_SUCCESS);
  EXPECT_EQ(platform::registry::WriteDword(reader.get(), u"X", 1), ERROR_ACCESS_DENIED);
  // No value X exists yet, so the answer shows that access is checked before the value is looked
  // up.
  EXPECT_EQ(RegDeleteValueW(reader.get(), u"X"), ERROR_ACCESS_DENIED);
  // The access asked for the new key is only KEY_READ; what counts here is that the parent handle
  // lacks the right to create sub keys.
  HKEY sub = nullptr;
  EXPECT_EQ(RegCreateKeyExW(reader.get(), u"Sub", 0, nullptr, 0, KEY_READ, nullptr, &sub, nullptr),
            ERROR_ACCESS_DENIED);
  Key writer;
  ASSERT_EQ(writer.Open(HKEY_LOCAL_MACHINE, u"Software\\Locked", KEY_SET_VALUE), ERROR_SUCCESS);
  EXPECT_EQ(platform::registry::WriteDword(writer.get(), u"X", 1), ERROR_SUCCESS);
  // The value is there, as the reader handle shows on the next line. ReadDword reports a refused
  // read and a missing value alike, as nullopt.
  EXPECT_EQ(platform::registry::ReadDword(writer.get(), u"X"), std::nullopt);  // no KEY_QUERY_VALUE
  EXPECT_EQ(platform::registry::ReadDword(reader.get(), u"X"), 1u);
}

TEST(RegistryTest, EnumeratesInCreationOrderWithShortBufferErrors) {
  ScopedTestRoot root;
  Key key = MustCreate(HKEY_LOCAL_MACHINE, u"Software\\Order");
  // Neither the sub keys nor the values are created in alphabetical order, so a sorted listing
  // would fail the checks.
  for (const char16_t* name : {u"b", u"a", u"c"}) MustCreate(key.get(), name);
  EXPECT_EQ(platform::registry::SubKeyNames(key.get()), (std::vector<std::u16string>{u"b", u"a", u"c"}));
  for (const char16_t* name : {u"zeta", u"yota", u"xi"}) {
    ASSERT_EQ(platform::registry::WriteString(key.get(), name, name), ERROR_SUCCESS);
  }
  // Rewriting "zeta" with longer data must not move it to the end, and deleting "yota" must close
  // the gap, so that "xi" becomes index 1.
  ASSERT_EQ(platform::registry::WriteString(key.get(), u"zeta", u"longer text"), ERROR_SUCCESS);
  ASSERT_EQ(RegDeleteValueW(key.get(), u"YOTA"), ERROR_SUCCESS);
  EXPECT_EQ(RegDeleteValueW(key.get(), u"yota"), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(ValueNames(key.get()), (std::vector<std::u16string>{u"zeta", u"xi"}));

  WCHAR name[8];
  BYTE data[64];
  DWORD type = 0;
  // Name sizes count characters and data sizes count bytes. On the way in a name size includes the
  // NUL, on the way out it does not, hence 5 in and 4 out for "zeta". "longer text" is 11 units
  // plus the NUL, 24 bytes.
  struct Case {
    DWORD nameSize, dataSize;
    LONG rc;
    DWORD nameOut, dataOut;
  } cases[] = {
      {5, 24, ERROR_SUCCESS, 4, 24},    // "zeta" + NUL, "longer text" + NUL exactly
      {4, 24, ERROR_MORE_DATA, 4, 24},  // no room for the name's NUL
      {5, 23, ERROR_MORE_DATA, 4, 24},  // data one byte short: the size needed
  };
  for (const Case& item : cases) {
    // Folds both sizes into one number for the failure message: 5 and 24 show as 524.
    SCOPED_TRACE(item.nameSize * 100 + item.dataSize);
    DWORD nameSize = item.nameSize, dataSize = item.dataSize;
    EXPECT_EQ(RegEnumValueW(key.get(), 0, name, &nameSize, nullptr, &type, data, &dataSize), item.rc);
    EXPECT_EQ(nameSize, item.nameOut);
    EXPECT_EQ(dataSize, item.dataOut);
  }
  // Two values are left, so index 2 is the first one past the end. The same holds for index 3
  // among the three sub keys below.
  DWORD nameSize = 8;
  EXPECT_EQ(RegEnumValueW(key.get(), 2, name, &nameSize, nullptr, nullptr, nullptr, nullptr), ERROR_NO_MORE_ITEMS);
  // One character has room for the NUL alone, not for the one-letter key name in front of it.
  nameSize = 1;
  EXPECT_EQ(RegEnumKeyExW(key.get(), 0, name, &nameSize, nullptr, nullptr, nullptr, nullptr), ERROR_MORE_DATA);
  nameSize = 8;
  EXPECT_EQ(RegEnumKeyExW(key.get(), 3, name, &nameSize, nullptr, nullptr, nullptr, nullptr), ERROR_NO_MORE_ITEMS);

  // The longest names are counted in characters without the NUL: 1 for "b", 4 for "zeta". The
  // longest data is counted in bytes, NUL included.
  DWORD subKeys = 0, maxSubKey = 0, values = 0, maxName = 0, maxData = 0;
  FILETIME written{};
  ASSERT_EQ(RegQueryInfoKeyW(key.get(), nullptr, nullptr, nullptr, &subKeys, &maxSubKey, nullptr, &values, &maxName,
                             &maxData, nullptr, &written),
            ERROR_SUCCESS);
  EXPECT_EQ(subKeys, 3u);
  EXPECT_EQ(maxSubKey, 1u);
  EXPECT_EQ(values, 2u);
  EXPECT_EQ(maxName, 4u);
  EXPECT_EQ(maxData, 24u);
  // The high half of a FILETIME goes up by one about every 430 seconds since 1601, so for a
  // present-day time it cannot be zero.
  EXPECT_NE(written.dwHighDateTime, 0u);
}

TEST(RegistryTest, DeletesKeysOneAtATimeOrAsATree) {
  ScopedTestRoot root;
  Key top = MustCreate(HKEY_LOCAL_MACHINE, u"Software\\Tree");
  // Creates the missing "Mid" on the way to "Leaf".
  Key leaf = MustCreate(top.get(), u"Mid\\Leaf");
  ASSERT_EQ(platform::registry::WriteDword(leaf.get(), u"V", 1), ERROR_SUCCESS);
  ASSERT_EQ(platform::registry::WriteDword(top.get(), u"Own", 1), ERROR_SUCCESS);

  // "Mid" still holds "Leaf", and a plain delete takes only a key without sub keys. Deleting
  // "Leaf" afterwards leaves "Mid" in place.
  EXPECT_EQ(RegDeleteKeyW(top.get(), u"Mid"), ERROR_ACCESS_DENIED);
  EXPECT_EQ(RegDeleteKeyW(top.get(), u"Nothing"), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(RegDeleteKeyW(top.get(), nullptr), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(RegDeleteKeyW(top.get(), u"MID\\leaf"), ERROR_SUCCESS);
  // The handle still open on the deleted key reports it.
  EXPECT_EQ(platform::registry::WriteDword(leaf.get(), u"V", 2), ERROR_KEY_DELETED);
  DWORD size = 0;
  EXPECT_EQ(RegQueryValueExW(leaf.get(), u"V", nullptr, nullptr, nullptr, &size), ERROR_KEY_DELETED);
  // Creating it again gives a new, empty key.
  Key reborn = MustCreate(top.get(), u"Mid\\Leaf");
  EXPECT_EQ(platform::registry::ReadDword(reborn.get(), u"V"), std::nullopt);
  // The old handle belongs to the deleted key, not to the path, so a new key at the same place
  // does not bring it back to life.
  EXPECT_EQ(platform::registry::WriteDword(leaf.get(), u"V", 2), ERROR_KEY_DELETED);

  // Tree without a sub key: everything below and the key's values go, the key stays.
  ASSERT_EQ(RegDeleteTreeW(top.get(), nullptr), ERROR_SUCCESS);
  EXPECT_TRUE(platform::registry::SubKeyNames(top.get()).empty());
  EXPECT_TRUE(ValueNames(top.get()).empty());
  // Also shows that the handle on top is still usable after its tree was emptied, which a deleted
  // key's handle would not be.
  MustCreate(top.get(), u"A\\B\\C");
  ASSERT_EQ(RegDeleteTreeW(HKEY_LOCAL_MACHINE, u"software\\TREE"), ERROR_SUCCESS);
  Key gone;
  EXPECT_EQ(gone.Open(HKEY_LOCAL_MACHINE, u"Software\\Tree"), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(RegDeleteTreeW(HKEY_LOCAL_MACHINE, u"Software\\Tree"), ERROR_FILE_NOT_FOUND);
  // An empty sub key means the predefined root itself, which cannot be deleted. "Software", the
  // parent of the deleted tree, must still be there.
  EXPECT_EQ(RegDeleteKeyW(HKEY_LOCAL_MACHINE, u""), ERROR_ACCESS_DENIED);
  EXPECT_TRUE(platform::registry::SubKeyNames(HKEY_LOCAL_MACHINE) == std::vector<std::u16string>{u"Software"});
}

TEST(RegistryTest, AnsiFormsConvertStringsThroughTheAnsiCodePage) {
  ScopedTestRoot root;
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, "Software\\Ansi", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                            nullptr),
            ERROR_SUCCESS);
  // The byte 0xE9 is é in the ANSI code page used here. The 5 bytes are stored as 5 UTF-16 units,
  // 10 bytes, as the wide read below confirms.
  const char cafe[] = "Caf\xE9";  // with its NUL: 5 bytes
  ASSERT_EQ(RegSetValueExA(key, "Name", 0, REG_SZ, reinterpret_cast<const BYTE*>(cafe), sizeof(cafe)),
            ERROR_SUCCESS);
  // Only string types are converted; these four bytes must arrive unchanged, or the wide read
  // would not give 7.
  const DWORD number = 7;
  ASSERT_EQ(RegSetValueExA(key, "Number", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&number), 4), ERROR_SUCCESS);
  EXPECT_EQ(platform::registry::ReadValue(key, u"name")->data, Bytes(u"Café", true));
  EXPECT_EQ(platform::registry::ReadDword(key, u"NUMBER"), 7u);
  ASSERT_EQ(platform::registry::WriteString(key, u"Wide", u"€uro"), ERROR_SUCCESS);

  char buffer[16];
  // The size an ANSI caller gets back counts converted bytes: 5 for "Café" with its NUL, not the
  // 10 that are stored. A buffer of 4 is one short.
  DWORD size = 4;
  DWORD type = 0;
  EXPECT_EQ(RegQueryValueExA(key, "NAME", nullptr, &type, reinterpret_cast<BYTE*>(buffer), &size), ERROR_MORE_DATA);
  EXPECT_EQ(size, 5u);
  size = sizeof(buffer);
  ASSERT_EQ(RegQueryValueExA(key, "wide", nullptr, &type, reinterpret_cast<BYTE*>(buffer), &size), ERROR_SUCCESS);
  EXPECT_EQ(type, REG_SZ);
  // The euro sign is a single byte, 0x80, in this code page, so "€uro" with its NUL comes to 5
  // bytes. The explicit length keeps that NUL in the comparison.
  EXPECT_EQ(std::string(buffer, size), std::string("\x80uro", 5));

  char name[8];
  DWORD nameSize = sizeof(name);
  size = sizeof(buffer);
  ASSERT_EQ(RegEnumValueA(key, 0, name, &nameSize, nullptr, &type, reinterpret_cast<BYTE*>(buffer), &size),
            ERROR_SUCCESS);
  EXPECT_EQ(std::string(name, nameSize), "Name");
  EXPECT_EQ(std::string(buffer, size), std::string(cafe, sizeof(cafe)));
  EXPECT_EQ(RegDeleteValueA(key, "NAME"), ERROR_SUCCESS);
  EXPECT_EQ(RegCloseKey(key), ERROR_SUCCESS);
}

TEST(RegistryTest, FollowsTheRootWhenItChanges) {
  ScopedTestRoot outer;
  // The temporary Key lives until the end of the whole statement, so its handle is still open
  // while WriteDword uses it.
  ASSERT_EQ(platform::registry::WriteDword(MustCreate(HKEY_LOCAL_MACHINE, u"Software\\Where").get(), u"Outer", 1),
            ERROR_SUCCESS);
  {
    // While this nested root is in force the outer key must not be found. The failed open is still
    // enough to create the inner root's own database.
    ScopedTestRoot inner;
    Key key;
    EXPECT_EQ(key.Open(HKEY_LOCAL_MACHINE, u"Software\\Where"), ERROR_FILE_NOT_FOUND);
    EXPECT_TRUE(fs::exists(inner.path() / "registry.db"));
  }
  Key key;
  ASSERT_EQ(key.Open(HKEY_LOCAL_MACHINE, u"Software\\Where"), ERROR_SUCCESS);
  EXPECT_EQ(platform::registry::ReadDword(key.get(), u"Outer"), 1u);
}

TEST(RegistryTest, MeasurementSystemComesFromTheInternationalSettings) {
  ScopedTestRoot root;
  Key key = MustCreate(HKEY_CURRENT_USER, u"Control Panel\\International");
  // Two different settings in a row, so an answer that was fixed or remembered from the first
  // round would fail in the second.
  for (const char16_t* setting : {u"0", u"1"}) {
    ASSERT_EQ(platform::registry::WriteString(key.get(), u"iMeasure", setting), ERROR_SUCCESS);
    WCHAR text[4] = {};
    // The returned length counts the NUL: one digit plus the terminator.
    ASSERT_EQ(GetLocaleInfoW(LOCALE_USER_DEFAULT, LOCALE_IMEASURE, text, 4), 2);
    EXPECT_EQ(std::u16string_view(text), setting);
  }
}

TEST(RegistryTest, ThreadsSharingTheRegistryLoseNothing) {
  ScopedTestRoot root;
  Key key = MustCreate(HKEY_LOCAL_MACHINE, u"Software\\Threads");
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    // The threads share one handle, captured by reference, which stays valid because they are
    // joined before the test ends. The thread number is captured by value, as the loop changes it.
    threads.emplace_back([&key, t] {
      for (int i = 0; i < 50; ++i) {
        std::u16string name = platform::base::FromUtf8(std::string("t").append(std::to_string(t)).append("-").append(std::to_string(i)));
        EXPECT_EQ(platform::registry::WriteDword(key.get(), name, static_cast<DWORD>(i)), ERROR_SUCCESS);
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  // Four threads with 50 names each, "t0-0" to "t3-49", all different; a lost write would lower
  // the count.
  EXPECT_EQ(ValueNames(key.get()).size(), 200u);
}

// ---- real writer processes ------------------------------------------------

struct Writer {
  pid_t pid = -1;
  FILE* out = nullptr;  // the writer's stdout: one line per finished write
};

// Starts the helper program with the root, key, name prefix and write count as arguments, and its
// stdout connected to a pipe. Failures are recorded with EXPECT, so the caller still gets a Writer
// back.
Writer StartWriter(const fs::path& root, const std::string& key, const std::string& prefix, int count) {
  std::string program = orv::testing::BuiltFile("registry_test_writer");
  int pipeFds[2];
  EXPECT_EQ(pipe(pipeFds), 0);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
  posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
  // argv points into these strings, so they have to outlive the posix_spawn call.
  std::string rootText = root.string(), countText = std::to_string(count);
  char* argv[] = {program.data(), rootText.data(), const_cast<char*>(key.c_str()), const_cast<char*>(prefix.c_str()),
                  countText.data(), nullptr};
  Writer writer;
  EXPECT_EQ(posix_spawn(&writer.pid, program.c_str(), &actions, nullptr, argv, environ), 0) << program;
  posix_spawn_file_actions_destroy(&actions);
  // The parent must give up its copy of the write end, or reading would not reach end of file when
  // the writer exits.
  close(pipeFds[1]);
  writer.out = fdopen(pipeFds[0], "r");
  return writer;
}

// Waits first and closes afterwards, so a writer that is still printing does not lose its reader.
// Nothing drains the pipe meanwhile, so the output left to come has to fit in the pipe's buffer.
int Wait(Writer& writer) {
  int status = 0;
  waitpid(writer.pid, &status, 0);
  fclose(writer.out);
  return status;
}

// Checks one value as the writer writes it: 4096 bytes, byte j = (i*7 + j) & 0xFF.
bool IsIntact(const platform::registry::ValueData& value, int i) {
  if (value.type != REG_BINARY || value.data.size() != 4096) return false;
  for (size_t j = 0; j < value.data.size(); ++j) {
    // For i = 300 the first byte is 2100 & 0xFF = 52 and the next 53. Neighbouring values differ
    // in every byte, but i and i + 256 share a pattern, so the name has to be checked as well.
    if (value.data[j] != static_cast<BYTE>((i * 7 + j) & 0xFF)) return false;
  }
  return true;
}

TEST(RegistryProcessTest, AWriterKilledMidWriteLeavesEveryEarlierValueIntact) {
  ScopedTestRoot root;
  // The count is far more than the test waits for, so that the writer is still busy when the kill
  // arrives.
  Writer writer = StartWriter(root.path(), "Software\\Crash", "v", 1000000);
  // Holds the last number the writer reported; -1 means none yet. The loop also ends if the output
  // stops, which the check after it turns into a failure.
  int acknowledged = -1;
  int line = 0;
  while (acknowledged < 300 && fscanf(writer.out, "%d", &line) == 1) acknowledged = line;
  ASSERT_GE(acknowledged, 300);
  // SIGKILL cannot be caught, so the writer gets no chance to finish or tidy up. WIFSIGNALED then
  // proves that it died of a signal and had not simply ended.
  kill(writer.pid, SIGKILL);
  int status = Wait(writer);
  ASSERT_TRUE(WIFSIGNALED(status));

  Key key;
  ASSERT_EQ(key.Open(HKEY_CURRENT_USER, u"Software\\Crash"), ERROR_SUCCESS);
  std::vector<std::u16string> names = ValueNames(key.get());
  // Numbers start at 0, so a last report of 300 means 301 finished writes. There may be more,
  // because the writer went on until the signal reached it.
  ASSERT_GE(names.size(), static_cast<size_t>(acknowledged + 1));
  for (size_t i = 0; i < names.size(); ++i) {
    // Creation order is write order, so value i is "v<i>", whole.
    ASSERT_EQ(names[i], platform::base::FromUtf8(std::string("v").append(std::to_string(i))));
    auto value = platform::registry::ReadValue(key.get(), names[i]);
    ASSERT_TRUE(value && IsIntact(*value, static_cast<int>(i))) << i;
  }
  // The registry still takes writes.
  EXPECT_EQ(platform::registry::WriteDword(MustCreate(HKEY_CURRENT_USER, u"Software\\Crash").get(), u"After", 1),
            ERROR_SUCCESS);
}

TEST(RegistryProcessTest, TwoProcessesWritingOneRootAtOnceLoseNothing) {
  ScopedTestRoot root;
  constexpr int kCount = 300;
  Writer first = StartWriter(root.path(), "Software\\Shared", "a", kCount);
  // The different case is deliberate: both processes may try to create the key at the same moment
  // and must still end up with one. The different prefixes keep their value names apart.
  Writer second = StartWriter(root.path(), "Software\\SHARED", "b", kCount);
  // Each writer has only 300 short lines to print, which a pipe holds unread; a much larger count
  // would leave it blocked while Wait waits for it.
  int firstStatus = Wait(first);
  int secondStatus = Wait(second);
  ASSERT_TRUE(WIFEXITED(firstStatus) && WEXITSTATUS(firstStatus) == 0);
  ASSERT_TRUE(WIFEXITED(secondStatus) && WEXITSTATUS(secondStatus) == 0);

  Key key;
  ASSERT_EQ(key.Open(HKEY_CURRENT_USER, u"Software\\Shared"), ERROR_SUCCESS);
  EXPECT_EQ(ValueNames(key.get()).size(), 2u * kCount);
  for (int i = 0; i < kCount; ++i) {
    for (const char* prefix : {"a", "b"}) {
      auto value = platform::registry::ReadValue(key.get(), platform::base::FromUtf8(prefix + std::to_string(i)));
      ASSERT_TRUE(value && IsIntact(*value, i)) << prefix << i;
    }
  }
  Key parent;
  ASSERT_EQ(parent.Open(HKEY_CURRENT_USER, u"Software"), ERROR_SUCCESS);
  EXPECT_EQ(platform::registry::SubKeyNames(parent.get()).size(), 1u);
}

}  // namespace

namespace {

// A file that cannot be opened gives an empty string, the same as an empty file.
std::string ReadFileBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// A damaged database is an error naming its file, and is never written to:
// reading it as an empty registry would let the next write replace it.
TEST(RegistryTest, ADamagedDatabaseIsAnErrorNamingItAndStaysAsItWas) {
  std::string whole;
  {
    ScopedTestRoot root;
    for (int i = 0; i < 200; ++i)
      MustCreate(HKEY_LOCAL_MACHINE, u"Software\\Filler\\K" + platform::base::FromUtf8(std::to_string(i)));
    // The next root's connection closes this one, folding its log back in.
    ScopedTestRoot next;
    (void)platform::registry::StoreProblem();
    whole = ReadFileBytes(root.path() / "registry.db");
  }
  // Makes sure that the cuts at 100 and 4096 bytes below really take data away.
  ASSERT_GT(whole.size(), 8192u);
  std::string random(8192, '\0');
  // A fixed formula, so each run damages the file in the same way: byte 0 is 0 and byte 1 is 187.
  for (size_t i = 0; i < random.size(); ++i) random[i] = static_cast<char>((i * 2654435761u) >> 13);
  struct Case {
    const char* name;
    std::string bytes;  // of registry.db; "dir" makes it a folder
  };
  const Case cases[] = {
      {"random bytes", random},
      {"truncated to its header", whole.substr(0, 100)},
      {"truncated at a page", whole.substr(0, 4096)},
      {"a folder", "dir"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScopedTestRoot root;
    const fs::path db = root.path() / "registry.db";
    if (c.bytes == "dir") {
      fs::create_directory(db);
    } else {
      // The temporary stream is closed at the end of the statement, so the bytes are in the file
      // before the registry opens it.
      std::ofstream(db, std::ios::binary) << c.bytes;
    }
    HKEY key = nullptr;
    // Only failure is required here, not a particular code. Create is tried as well as open,
    // because it is the call that would have to write.
    EXPECT_NE(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"Software", 0, KEY_READ, &key), ERROR_SUCCESS);
    EXPECT_NE(RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"Software\\New", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                              nullptr),
              ERROR_SUCCESS);
    auto problem = platform::registry::StoreProblem();
    ASSERT_TRUE(problem);
    EXPECT_NE(problem->find(db.string()), std::string::npos) << *problem;
    if (c.bytes == "dir") {
      EXPECT_TRUE(fs::is_empty(db));
    } else {
      EXPECT_EQ(ReadFileBytes(db), c.bytes);
    }
    // A log file beside the database would mean that something had started to write.
    EXPECT_FALSE(fs::exists(root.path() / "registry.db-wal"));
  }
  // A root that is a file.
  ScopedTestRoot scratch;
  std::ofstream(scratch.path() / "file") << "x";
  platform::files::SetRoot(scratch.path() / "file");
  auto problem = platform::registry::StoreProblem();
  ASSERT_TRUE(problem);
  EXPECT_NE(problem->find((scratch.path() / "file").string()), std::string::npos) << *problem;
  // Points the root back at a directory, so that nothing afterwards runs against the plain file.
  platform::files::SetRoot(scratch.path());
}

TEST(RegistryTest, TheDatabaseIsTheUsersOnlyWhateverTheUmask) {
  ScopedTestRoot root;
  // With a umask of 0 no permission bits are masked out, so the files show the very mode they were
  // created with. The umask belongs to the whole process, so it is put back before the checks.
  mode_t old = umask(0);
  MustCreate(HKEY_LOCAL_MACHINE, u"Software\\Private");
  umask(old);
  for (const char* name : {"registry.db", "registry.db-wal", "registry.db-shm"}) {
    struct stat info {};
    // The two side files need not exist at this moment; those that do are held to the same mode.
    if (stat((root.path() / name).c_str(), &info) != 0) continue;
    EXPECT_EQ(info.st_mode & 0777, 0600u) << name;
  }
}

// An empty part anywhere but a last backslash would name a key that reads
// as another one ("a\\b" below "a\").
TEST(RegistryTest, EmptyKeyPartsAreRefused) {
  ScopedTestRoot root;
  Key software = MustCreate(HKEY_LOCAL_MACHINE, u"Software");
  // In turn: an empty part in front, one in the middle, two trailing backslashes where one is
  // allowed, a lone backslash, and two empty parts in a row.
  for (const char16_t* path : {u"\\a", u"a\\\\b", u"a\\\\", u"\\", u"a\\\\\\b"}) {
    SCOPED_TRACE(platform::base::ToUtf8(path));
    HKEY key = nullptr;
    EXPECT_EQ(RegCreateKeyExW(software.get(), path, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
              ERROR_BAD_PATHNAME);
    EXPECT_EQ(RegOpenKeyExW(software.get(), path, 0, KEY_READ, &key), ERROR_BAD_PATHNAME);
    EXPECT_EQ(RegDeleteKeyW(software.get(), path), ERROR_BAD_PATHNAME);
  }
  // A refused path must leave nothing behind, not even the valid "a" in front of the empty part.
  EXPECT_TRUE(platform::registry::SubKeyNames(software.get()).empty());
  Key trailing = MustCreate(software.get(), u"a\\b\\");
  EXPECT_EQ(platform::registry::SubKeyNames(software.get()), std::vector<std::u16string>{u"a"});
}

}  // namespace
// Every allocation a write makes may fail in turn: each failure comes back as
// ERROR_NOT_ENOUGH_MEMORY with the last error left alone, leaves the stored
// value as it was, and leaves no transaction open behind it.
TEST(RegistryTest, AllocationFailureInAWriteFailsItAndKeepsTheStore) {
  ScopedTestRoot root;
  Key key = MustCreate(HKEY_LOCAL_MACHINE, u"Software\\Allocation");
  ASSERT_EQ(Set(key.get(), u"Kept", REG_SZ, Bytes(u"old", true)), ERROR_SUCCESS);
  // Built before any allocation is made to fail, and Set takes it by reference, so the failures
  // strike the write and not the test's own data.
  const std::vector<BYTE> fresh = Bytes(u"a value long enough to need the heap", true);
  size_t refused = 0;
  // Moves the point of failure one allocation further each round and stops at the first write that
  // succeeds. The limit of 1000 keeps a write that never succeeds from looping forever.
  for (size_t n = 0;; ++n) {
    ASSERT_LT(n, 1000u);
    SetLastError(kSentinel);
    LONG rc;
    {
      // The inner block ends the failures before the checks run, since those allocate memory
      // themselves.
      orv::testing::FailAllocations fail(n);
      rc = Set(key.get(), u"Kept Value With A Long Name", REG_SZ, fresh);
    }
    if (rc == ERROR_SUCCESS) break;
    ++refused;
    EXPECT_EQ(rc, ERROR_NOT_ENOUGH_MEMORY);
    EXPECT_EQ(GetLastError(), kSentinel);
    EXPECT_EQ(ValueNames(key.get()), std::vector<std::u16string>{u"Kept"}) << "after " << n << " allocations";
  }
  // A write that succeeded in the very first round would have tested nothing.
  EXPECT_GT(refused, 0u);
  EXPECT_EQ(Set(key.get(), u"Kept", REG_SZ, Bytes(u"new", true)), ERROR_SUCCESS);
}
