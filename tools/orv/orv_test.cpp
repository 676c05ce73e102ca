// Runs the real orv binary against a fresh root.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "platform/include/host/test_root.h"
#include "platform/include/host/registry.h"
#include "testing/paths.h"
#include "testing/programs.h"

namespace fs = std::filesystem;
using platform::files::ScopedTestRoot;

namespace {

using Result = orv::testing::ProgramResult;

// Runs orv with the arguments; extraEnv entries ("NAME=value") are added to
// the environment, and ORV_ROOT is removed unless given there.
Result RunOrv(std::vector<std::string> args, std::vector<std::string> extraEnv = {}) {
  args.insert(args.begin(), orv::testing::BuiltFile("orv").string());
  // The bare name, without "=value", asks for the variable's removal. It goes in front so that an
  // ORV_ROOT=... entry from the caller comes after it and still counts.
  extraEnv.insert(extraEnv.begin(), "ORV_ROOT");
  return orv::testing::RunProgram(std::move(args), extraEnv);
}

// gtest builds a new fixture for each test, so no test sees another's root. Within a test every
// Orv call is a process of its own: what one call stores reaches the next only through the files
// in the root.
class OrvRegTest : public testing::Test {
 protected:
  Result Orv(std::vector<std::string> args) {
    // Placed before the command, so a case without arguments still runs as "orv --root DIR" and
    // has to fail for the missing command.
    args.insert(args.begin(), {"--root", root.path().string()});
    return RunOrv(std::move(args));
  }
  ScopedTestRoot root;
};

// Each value is written by one process and read back by another. The expected lines show the
// normal form: numbers in decimal (0xFFFFFFFF comes back as 4294967295), type names in capitals
// even when typed as reg_dword, and binary data as lower-case hex.
TEST_F(OrvRegTest, SetThenQueryShowsEveryTypeAsStored) {
  struct Case {
    std::string name, type, data, line;
  } cases[] = {
      {"Greeting", "REG_SZ", "Hello from the registry", "Greeting\tREG_SZ\tHello from the registry"},
      {"Path", "REG_EXPAND_SZ", "%SystemRoot%\\x", "Path\tREG_EXPAND_SZ\t%SystemRoot%\\x"},
      {"Rolls", "REG_MULTI_SZ", "A0\\0Caf\xC3\xA9", "Rolls\tREG_MULTI_SZ\tA0\\0Caf\xC3\xA9"},
      {"Copies", "REG_DWORD", "3", "Copies\tREG_DWORD\t3"},
      {"Mask", "reg_dword", "0xFFFFFFFF", "Mask\tREG_DWORD\t4294967295"},
      {"Big", "REG_QWORD", "0x100000000", "Big\tREG_QWORD\t4294967296"},
      {"Blob", "REG_BINARY", "DEADbeef00", "Blob\tREG_BINARY\tdeadbeef00"},
      {"Nothing", "REG_BINARY", "", "Nothing\tREG_BINARY\t"},
      {"", "REG_SZ", "default", "\tREG_SZ\tdefault"},
  };
  std::string all;
  for (const Case& item : cases) {
    SCOPED_TRACE(item.name);
    Result set = Orv({"reg", "set", "HKLM\\Software\\ORV\\Demo", item.name, item.type, item.data});
    ASSERT_EQ(set.code, 0) << set.err;
    EXPECT_EQ(set.out, "");
    // Asks with the long root name and other capitals than the set command used, so both spellings
    // must lead to the same key.
    Result one = Orv({"reg", "query", "HKEY_LOCAL_MACHINE\\software\\orv\\DEMO", item.name});
    EXPECT_EQ(one.code, 0) << one.err;
    EXPECT_EQ(one.out, item.line + "\n");
    all += item.line + "\n";
  }
  Result query = Orv({"reg", "query", "hklm\\Software\\ORV\\Demo"});
  EXPECT_EQ(query.code, 0);
  EXPECT_EQ(query.out, all);  // creation order

  // What the registry holds is what a Windows program writes: text with its NUL.
  platform::registry::Key key;
  // Reads the key in the test's own process, past orv's formatting, so that the stored bytes
  // themselves are compared.
  ASSERT_EQ(key.Open(HKEY_LOCAL_MACHINE, u"Software\\ORV\\Demo"), ERROR_SUCCESS);
  auto greeting = platform::registry::ReadValue(key.get(), u"Greeting");
  ASSERT_TRUE(greeting);
  // The text has 23 characters; with its NUL that makes 24 UTF-16 units of two bytes, 48 bytes in
  // all.
  EXPECT_EQ(greeting->data.size(), (23u + 1) * 2);
  auto rolls = platform::registry::ReadValue(key.get(), u"Rolls");
  // The typed backslash and zero part the two strings. In little-endian UTF-16 this is A, 0, NUL,
  // C, a, f, 0x00E9 (one unit for the two UTF-8 bytes C3 A9), then a NUL for the string and
  // another for the list: 9 units, 18 bytes.
  const BYTE expected[] = {'A', 0, '0', 0, 0, 0, 'C', 0, 'a', 0, 'f', 0, 0xE9, 0, 0, 0, 0, 0};
  EXPECT_EQ(rolls->data, std::vector<BYTE>(std::begin(expected), std::end(expected)));
}

TEST_F(OrvRegTest, DeleteRemovesValuesAndWholeKeys) {
  // Setting a value in Sub first also creates X on the way, so X has both a subkey and values of
  // its own before anything is deleted.
  ASSERT_EQ(Orv({"reg", "set", "HKCU\\Software\\X\\Sub", "A", "REG_DWORD", "1"}).code, 0);
  ASSERT_EQ(Orv({"reg", "set", "HKCU\\Software\\X", "B", "REG_DWORD", "2"}).code, 0);
  ASSERT_EQ(Orv({"reg", "set", "HKCU\\Software\\X", "C", "REG_DWORD", "3"}).code, 0);
  // With a value name only that value goes, and "b" finds B because case is ignored. The query
  // after it shows that the key and C stayed.
  EXPECT_EQ(Orv({"reg", "delete", "HKCU\\Software\\X", "b"}).code, 0);
  EXPECT_EQ(Orv({"reg", "query", "HKCU\\Software\\X"}).out, "C\tREG_DWORD\t3\n");
  EXPECT_EQ(Orv({"reg", "delete", "HKCU\\Software\\X"}).code, 0);
  // Asks for the subkey rather than for X itself, to show that deleting a key takes the keys below
  // it along.
  Result gone = Orv({"reg", "query", "HKCU\\Software\\X\\Sub"});
  EXPECT_EQ(gone.code, 1);
  EXPECT_EQ(gone.err, "orv: key HKCU\\Software\\X\\Sub: not found\n");
}

TEST_F(OrvRegTest, FailuresAndBadArgumentsPrintOneLine) {
  // This value lets the "Missing" cases fail for the value's name alone, and it is what the last
  // query compares to find any change.
  ASSERT_EQ(Orv({"reg", "set", "HKLM\\Software\\Y", "V", "REG_SZ", "x"}).code, 0);
  struct Case {
    std::vector<std::string> args;
    // 2 stands for arguments that are refused as written, 1 for a well-formed command that fails
    // on what the registry holds. So 4294967296, one more than a REG_DWORD can hold, gives 2, as
    // does the binary text "abc", whose odd digit makes no whole byte; a key that does not exist
    // gives 1.
    int exit;
  } cases[] = {
      {{}, 2},
      {{"reg"}, 2},
      {{"reg", "frobnicate"}, 2},
      {{"reg", "query"}, 2},
      {{"reg", "query", "HKLM\\Software\\Y", "V", "extra"}, 2},
      {{"reg", "set", "HKLM\\Software\\Y", "V", "REG_SZ"}, 2},
      {{"reg", "set", "HKLM\\Software\\Y", "V", "REG_FOO", "1"}, 2},
      {{"reg", "set", "HKLM\\Software\\Y", "V", "REG_DWORD", "abc"}, 2},
      {{"reg", "set", "HKLM\\Software\\Y", "V", "REG_DWORD", "4294967296"}, 2},
      {{"reg", "set", "HKLM\\Software\\Y", "V", "REG_DWORD", "-1"}, 2},
      {{"reg", "set", "HKLM\\Software\\Y", "V", "REG_BINARY", "abc"}, 2},
      {{"reg", "set", "HKLM\\Software\\Y", "V", "REG_BINARY", "zz"}, 2},
      {{"reg", "query", "HKXX\\Software"}, 2},
      {{"reg", "query", "Software\\Y"}, 2},
      {{"reg", "delete", "HKLM"}, 2},
      {{"reg", "set", "HKLM\\\\Software", "V", "REG_SZ", "x"}, 2},
      {{"reg", "set", "HKLM\\Software\\Y\\\\Z", "V", "REG_SZ", "x"}, 2},
      {{"port", "add", "host\tname"}, 2},
      {{"port", "add", "host\nname"}, 2},
      {{"printer", "add", "Plot\nter", "--driver", "D", "--port", "P"}, 2},
      {{"printer", "add", "Plot\x1bter", "--driver", "D", "--port", "P"}, 2},
      {{"--bogus", "reg", "query", "HKLM"}, 2},
      {{"reg", "query", "HKLM\\Software\\Missing"}, 1},
      {{"reg", "query", "HKLM\\Software\\Y", "Missing"}, 1},
      {{"reg", "delete", "HKLM\\Software\\Y", "Missing"}, 1},
      {{"reg", "delete", "HKLM\\Software\\Missing"}, 1},
  };
  for (const Case& item : cases) {
    std::string joined;
    for (const std::string& arg : item.args) joined += arg + " ";
    SCOPED_TRACE(joined);
    Result result = Orv(item.args);
    EXPECT_EQ(result.code, item.exit);
    EXPECT_EQ(result.out, "");
    // This has to stop the test before the newline check: for an empty text find gives npos and
    // size() - 1 wraps round to the same value, so that check would pass.
    ASSERT_FALSE(result.err.empty());
    EXPECT_EQ(result.err.rfind("orv: ", 0), 0u) << result.err;
    // The first newline must be the last character, which allows exactly one line even where the
    // refused argument holds a newline itself, as "host\nname" does.
    EXPECT_EQ(result.err.find('\n'), result.err.size() - 1) << result.err;
  }
  // Nothing was changed by the refused commands.
  EXPECT_EQ(Orv({"reg", "query", "HKLM\\Software\\Y"}).out, "V\tREG_SZ\tx\n");
}

TEST(OrvRootTest, UsesOrvRootWithoutTheOption) {
  ScopedTestRoot root;
  // The folder from-env is not created here, so orv has to make the root it is pointed to, with
  // the registry file and the Windows folders checked below.
  std::string env = "ORV_ROOT=" + (root.path() / "from-env").string();
  ASSERT_EQ(RunOrv({"reg", "set", "HKLM\\Software\\Z", "V", "REG_DWORD", "5"}, {env}).code, 0);
  EXPECT_TRUE(fs::exists(root.path() / "from-env/registry.db"));
  EXPECT_TRUE(fs::is_directory(root.path() / "from-env/drive_c/WINDOWS/system32"));
  EXPECT_EQ(RunOrv({"reg", "query", "HKLM\\Software\\Z"}, {env}).out, "V\tREG_DWORD\t5\n");
}

// A damaged registry or a refused root is an error naming it, before any
// command could read it as empty.
TEST(OrvRootTest, ADamagedRegistryOrARefusedRootFailsEveryCommand) {
  ScopedTestRoot scratch;
  const fs::path damaged = scratch.path() / "damaged";
  fs::create_directory(damaged);
  // The stream is a temporary that closes at the end of the statement, so all 4096 bytes are in
  // the file before orv opens it.
  std::ofstream(damaged / "registry.db", std::ios::binary) << std::string(4096, '\x5a');
  const fs::path file = scratch.path() / "file";
  std::ofstream(file) << "x";
  const fs::path open = scratch.path() / "open";
  fs::create_directory(open);
  // Set after creation because the umask would take write permission away from a new folder; being
  // writable for everyone is what gets this root refused.
  fs::permissions(open, fs::perms::all);
  struct Case {
    fs::path root;
    std::string named;
  } cases[] = {{damaged, (damaged / "registry.db").string()}, {file, file.string()}, {open, open.string()}};
  for (const Case& c : cases) {
    // The first element names its type so that the braces form a list of string vectors. args is a
    // copy, which is why --root can be inserted into it for each run.
    for (std::vector<std::string> args : {std::vector<std::string>{"printer", "list"}, {"job", "list"},
                                          {"reg", "query", "HKLM\\Software"}}) {
      SCOPED_TRACE(c.root.string() + " " + args[0]);
      args.insert(args.begin(), {"--root", c.root.string()});
      Result result = RunOrv(args);
      EXPECT_EQ(result.code, 1);
      EXPECT_EQ(result.out, "");
      EXPECT_NE(result.err.find(c.named), std::string::npos) << result.err;
    }
  }
  // The failed commands must not have replaced the damaged file with an empty registry, nor have
  // started a new root in the refused folder.
  EXPECT_EQ(std::filesystem::file_size(damaged / "registry.db"), 4096u);
  EXPECT_TRUE(fs::is_empty(open));
}

// Nobody ever opens the FIFO for writing, so an orv that opened it for reading would hang here. No
// printer P exists in this root either: both ways of printing check the file before they open the
// printer, so the error names the file.
TEST(OrvRootTest, PrintingAFifoFailsAtOnce) {
  ScopedTestRoot root;
  const fs::path fifo = root.path() / "fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  for (const char* option : {"", "--raw"}) {
    SCOPED_TRACE(option);
    std::vector<std::string> args = {"--root", root.path().string(), "print", "--printer", "P"};
    // The empty option stands for the plain document form. With --raw the FIFO, pushed next,
    // becomes that option's value instead of a FILE argument.
    if (*option) args.push_back(option);
    args.push_back(fifo.string());
    Result result = RunOrv(args);
    EXPECT_EQ(result.code, 1);
    EXPECT_EQ(result.err, "orv: " + fifo.string() + ": not a regular file\n");
  }
}

}  // namespace

// The conventions of the command line: version, typos, --root anywhere,
// empty lists said in words, and the simulator's help.
TEST_F(OrvRegTest, CommandLineConventions) {
  // Runs with neither --root nor ORV_ROOT: asking for the version must work without a root being
  // named.
  Result version = RunOrv({"--version"});
  EXPECT_EQ(version.code, 0);
  EXPECT_EQ(version.out.rfind("orv ", 0), 0u) << version.out;

  Result typo = Orv({"jbo", "list"});
  EXPECT_EQ(typo.code, 2);
  EXPECT_EQ(typo.err, "orv: \"jbo\" is not an orv command; did you mean \"job\"? (orv --help lists them)\n");

  // --root after the command is the same root.
  ASSERT_EQ(Orv({"reg", "set", "HKLM\\Software\\X", "A", "REG_DWORD", "7"}).code, 0);
  Result after = RunOrv({"reg", "query", "HKLM\\Software\\X", "A", "--root", root.path().string()});
  EXPECT_EQ(after.code, 0) << after.err;
  EXPECT_EQ(after.out, "A\tREG_DWORD\t7\n");

  Result printers = Orv({"printer", "list"});
  EXPECT_EQ(printers.code, 0) << printers.err;
  EXPECT_EQ(printers.out.rfind("no printers", 0), 0u) << printers.out;
  // The words for an empty list are meant for people; with --json the output stays an array, so a
  // script can parse it without a special case.
  Result json = Orv({"printer", "list", "--json"});
  EXPECT_EQ(json.out, "[]\n");
  Result drivers = Orv({"driver", "list"});
  EXPECT_EQ(drivers.out.rfind("no drivers installed", 0), 0u) << drivers.out;

  Result help = orv::testing::RunProgram({orv::testing::BuiltFile("printer-sim").string(), "--help"});
  EXPECT_EQ(help.code, 0);
  EXPECT_NE(help.out.find("--max-connections"), std::string::npos) << help.out;
  Result bad = orv::testing::RunProgram({orv::testing::BuiltFile("printer-sim").string(), "--port", "x"});
  EXPECT_EQ(bad.code, 2);
}

// cmake --install puts the programs, the deliverables, the man page and the
// completion under a prefix, and the installed orv installs the suite from
// its own folder.
TEST(OrvInstall, InstallsUnderAPrefixAndRunsFromThere) {
  orv::testing::ScratchDir prefix;
  // cmake --install takes the top of the build tree, which is the folder above the one holding the
  // programs.
  const fs::path build = orv::testing::BuildBin().parent_path();
  Result installed = orv::testing::RunProgram({ORV_CMAKE_COMMAND, "--install", build.string(), "--prefix", prefix.path().string()});
  ASSERT_EQ(installed.code, 0) << installed.out << installed.err;
  for (const char* file : {"bin/orv", "bin/printer-sim", "lib/orv/orv", "lib/orv/PLOTKM.DLL", "lib/orv/PLOTUI.DLL",
                           "lib/orv/PJLMON.DLL", "lib/orv/SOCKMON.DLL", "lib/orv/HDICOPY.EXE",
                           "lib/orv/libplatform_base.so", "share/man/man1/orv.1",
                           "share/bash-completion/completions/orv"})
    EXPECT_TRUE(fs::exists(prefix.path() / file)) << file;
  ScopedTestRoot root;
  // Started as bin/orv and without --from, so it has to find the deliverables in the prefix by
  // itself, although they lie in lib/orv.
  Result run = orv::testing::RunProgram(
      {(prefix.path() / "bin" / "orv").string(), "--root", root.path().string(), "install"});
  EXPECT_EQ(run.code, 0) << run.err;
  EXPECT_NE(run.out.find("40 driver models"), std::string::npos) << run.out;
}
