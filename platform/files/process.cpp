// Programs as host processes: CreateProcessW over posix_spawn, process
// handles that WaitForSingleObject and GetExitCodeProcess take, and
// ShellExecuteW for the "open" verb on a program file.
//
// A program is an ELF executable inside the virtual root. It is started
// directly (never through a shell), with the arguments split from the
// Windows command line, the parent's environment with ORV_ROOT set to the
// parent's root, and only standard input, output and error inherited.
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/include/host/export_guard.h"
#include "platform/include/host/files.h"
#include "platform/include/host/process.h"
#include "platform/include/shellapi.h"

// Starts host programs for the Windows process calls and turns their endings into handles that can
// be waited on. CreateProcessW and ShellExecuteW both go through Start, which splits the command
// line, locates and checks the program, and spawns it. A detached Reap thread then holds a share
// of the Process object and finishes it with the exit code, which releases waiters and feeds
// GetExitCodeProcess. ShellExecuteW returns no process handle, so it records its children in a
// list guarded by startedMutex, and WaitForStartedPrograms waits on that list and prunes it.
extern char** environ;

namespace fs = std::filesystem;
using platform::base::Fail;
using platform::base::View;

namespace platform::files {
namespace {

// One child process. A reaper thread waits for it (waitpid) and signals the
// handle, so that any number of threads can wait with a time-out.
class Process : public base::ExitingObject {
 public:
  explicit Process(pid_t pid) : pid(pid) {}
  // Stays readable after the child has ended, so GetProcessId still answers then. By that time the
  // child has been reaped and the host may give the number to another process, so do not signal it
  // without checking.
  const pid_t pid;
};

// Runs on its own thread with its own shared_ptr, so the object outlives the wait even if the
// caller closes both handles at once. It must be the one place that waits for this pid, since a
// second waitpid would take the status away from it.
void Reap(std::shared_ptr<Process> process) {
  int status = 0;
  pid_t got;
  do {
    // A signal handled on this thread can interrupt waitpid before the child has ended, hence the
    // retry on EINTR.
    got = waitpid(process->pid, &status, 0);
  } while (got < 0 && errno == EINTR);
  // Stays 1 if waitpid fails, so that waiters are released even without a status.
  DWORD code = 1;
  if (got == process->pid) {
    // An exit status is 0 to 255, and a death by signal becomes 128 plus the signal's number, so
    // SIGKILL (9) gives 137. Neither can equal STILL_ACTIVE (259), which WaitForStartedPrograms
    // relies on to tell ended children from running ones.
    if (WIFEXITED(status)) code = static_cast<DWORD>(WEXITSTATUS(status));
    else if (WIFSIGNALED(status)) code = 128 + static_cast<DWORD>(WTERMSIG(status));
  }
  process->Finish(code);
}

bool IsSeparator(char16_t c) { return c == u'\\' || c == u'/'; }

// A dot counts if it comes after the last separator or colon: "C:\a.b\prog" has its dot at 4 and
// its last separator at 6, so it has no extension.
bool HasExtension(std::u16string_view path) {
  const size_t slash = path.find_last_of(u"\\/:");
  const size_t dot = path.rfind(u'.');
  return dot != std::u16string_view::npos && (slash == std::u16string_view::npos || dot > slash);
}

// The host path of the program to start, or nullopt with the last error.
std::optional<fs::path> LocateProgram(std::u16string name, bool searched) {
  // With searched set, the name came from the command line: it gets ".exe" if it has no extension,
  // and a bare name is looked up in the system directories. An application name passed separately
  // is taken exactly as written.
  if (name.empty()) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return std::nullopt;
  }
  if (searched && !HasExtension(name)) name += u".exe";
  std::vector<std::u16string> candidates;
  const bool bare = std::none_of(name.begin(), name.end(), [](char16_t c) { return IsSeparator(c) || c == u':'; });
  if (searched && bare) {
    // Order matters, as the first regular file wins. "orvchild" is tried as orvchild.exe in the
    // system directory, then in C:\WINDOWS.
    candidates = {SystemDirectory() + u"\\" + name, u"C:\\WINDOWS\\" + name};
  } else {
    candidates = {name};
  }
  // Each failed candidate overwrites this, so the caller sees the reason the last one failed.
  DWORD error = ERROR_FILE_NOT_FOUND;
  for (const std::u16string& candidate : candidates) {
    auto host = ToHostPath(candidate);
    if (!host) {
      error = GetLastError();
      continue;
    }
    std::error_code ec;
    const fs::file_status status = fs::status(*host, ec);
    // A directory of that name ends the search at once instead of moving on to the next candidate.
    if (fs::is_directory(status)) {
      SetLastError(ERROR_ACCESS_DENIED);
      return std::nullopt;
    }
    if (!fs::is_regular_file(status)) {
      // Windows tells a missing file from a missing folder, so the parent decides: a missing file
      // in an existing folder is ERROR_FILE_NOT_FOUND, otherwise it is ERROR_PATH_NOT_FOUND.
      error = fs::is_directory(host->parent_path(), ec) ? ERROR_FILE_NOT_FOUND : ERROR_PATH_NOT_FOUND;
      continue;
    }
    return host;
  }
  SetLastError(error);
  return std::nullopt;
}

// Only ELF executables are programs; a script would hand its text to an
// interpreter the caller did not choose.
DWORD CheckExecutable(const fs::path& host) {
  // Reading the first bytes means a program must be readable as well as executable to be started.
  base::UniqueFd fd(open(host.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd) return base::ErrorFromErrno(errno);
  unsigned char magic[4] = {};
  // A file shorter than four bytes gives a short read and is refused like one with the wrong
  // magic.
  if (read(fd.get(), magic, sizeof magic) != static_cast<ssize_t>(sizeof magic) ||
      std::memcmp(magic, "\x7f" "ELF", 4) != 0)
    return ERROR_BAD_EXE_FORMAT;
  // Checked after the format, so an executable script reports a bad format, while an ELF file
  // without the execute bit reports access denied.
  if (access(host.c_str(), X_OK) != 0) return ERROR_ACCESS_DENIED;
  return ERROR_SUCCESS;
}

std::vector<std::string> ChildEnvironment() {
  std::vector<std::string> env;
  // The nine characters compared include the equals sign, so a variable whose name merely begins
  // with ORV_ROOT is kept. Dropping the old entry avoids passing two values for one name.
  for (char** e = environ; e && *e; ++e)
    if (std::strncmp(*e, "ORV_ROOT=", 9) != 0) env.emplace_back(*e);
  std::error_code ec;
  // Made absolute because the child may start in another directory, where a relative root would
  // point elsewhere.
  env.push_back("ORV_ROOT=" + fs::absolute(Root(), ec).string());
  return env;
}

// Owns the spawn actions so that every early return in Start releases them. Copying is disabled
// because two owners would destroy the same actions twice. Check ok before using actions.
class FileActions {
 public:
  FileActions() { ok = posix_spawn_file_actions_init(&actions) == 0; }
  ~FileActions() {
    if (ok) posix_spawn_file_actions_destroy(&actions);
  }
  FileActions(const FileActions&) = delete;
  FileActions& operator=(const FileActions&) = delete;
  posix_spawn_file_actions_t actions;
  bool ok;
};

std::mutex startedMutex;
// Hold startedMutex while using the returned reference. The vector is allocated once and never
// deleted, so it stays valid while static objects are destroyed at exit.
std::vector<std::shared_ptr<Process>>& Started() {
  static auto* started = new std::vector<std::shared_ptr<Process>>();
  return *started;
}

// Starts the program; the process object on success, else nullptr with the
// last error.
std::shared_ptr<Process> Start(LPCWSTR applicationName, LPCWSTR commandLine, DWORD flags,
                               LPCWSTR currentDirectory, const STARTUPINFOW* startup = nullptr) {
  // Refused before anything is created, since posix_spawn lets the child run immediately.
  if (flags & CREATE_SUSPENDED) {
    SetLastError(ERROR_NOT_SUPPORTED);
    return nullptr;
  }
  std::vector<std::u16string> words = SplitCommandLine(View(commandLine));
  std::optional<fs::path> program;
  if (applicationName) {
    program = LocateProgram(std::u16string(View(applicationName)), false);
    if (words.empty()) words.push_back(std::u16string(View(applicationName)));
  } else {
    if (words.empty()) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return nullptr;
    }
    // The first word both names the program and fills the argv[0] position.
    program = LocateProgram(words[0], true);
  }
  if (!program) return nullptr;
  if (DWORD error = CheckExecutable(*program); error != ERROR_SUCCESS) {
    SetLastError(error);
    return nullptr;
  }

  FileActions fa;
  if (!fa.ok) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  // The actions run in the child in the order they are added: change directory, place the standard
  // descriptors, then close the rest.
  std::string workDir;
  if (currentDirectory) {
    auto dir = ToHostPath(View(currentDirectory));
    if (!dir) return nullptr;
    std::error_code ec;
    if (!fs::is_directory(*dir, ec)) {
      SetLastError(ERROR_DIRECTORY);
      return nullptr;
    }
    workDir = dir->string();
    posix_spawn_file_actions_addchdir_np(&fa.actions, workDir.c_str());
  }
  if (startup && (startup->dwFlags & STARTF_USESTDHANDLES)) {
    const HANDLE standard[3] = {startup->hStdInput, startup->hStdOutput, startup->hStdError};
    for (int target = 0; target < 3; ++target) {
      // A null handle leaves that descriptor as inherited from the parent, so a caller can
      // redirect output alone.
      if (!standard[target]) continue;
      const int fd = FileDescriptor(standard[target]);
      if (fd < 0) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
      }
      posix_spawn_file_actions_adddup2(&fa.actions, fd, target);
    }
  }
  // Must stay the last action: the dup2 sources are usually numbered 3 or higher, and closing them
  // earlier would make the redirection fail.
  posix_spawn_file_actions_addclosefrom_np(&fa.actions, 3);

  std::vector<std::string> args;
  args.push_back(program->string());
  // Starts at 1 because the host path replaces the first word. With the application
  // C:\Tools\CHILD.EXE and the line "CHILD.EXE r.txt exit 7", the child gets its host path, then
  // r.txt, exit and 7.
  for (size_t i = 1; i < words.size(); ++i) args.push_back(base::ToUtf8(words[i]));
  std::vector<char*> argv;
  // Takes pointers into args, so args must be complete by now: another push_back could move the
  // strings and leave argv dangling. The same holds for env and envp.
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> env = ChildEnvironment();
  std::vector<char*> envp;
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);

  pid_t pid = 0;
  const int rc = posix_spawn(&pid, args[0].c_str(), &fa.actions, nullptr, argv.data(), envp.data());
  // posix_spawn returns the error number itself, so rc is examined rather than errno.
  if (rc != 0) {
    SetLastError(rc == ENOEXEC ? ERROR_BAD_EXE_FORMAT : base::ErrorFromErrno(rc));
    return nullptr;
  }
  auto process = std::make_shared<Process>(pid);
  std::thread(Reap, process).detach();
  return process;
}

}  // namespace

// Works in two phases, as the Windows runtime does: the program name follows simple quoting in
// which backslashes are plain characters, and the later words follow the backslash and quote
// rules. An empty or blank line gives no words.
std::vector<std::u16string> SplitCommandLine(std::u16string_view line) {
  std::vector<std::u16string> words;
  size_t i = 0;
  auto blank = [&](size_t at) { return at < line.size() && (line[at] == u' ' || line[at] == u'\t'); };
  while (blank(i)) ++i;
  if (i >= line.size()) return words;
  // The program's name: no escapes, a quote only groups.
  std::u16string first;
  if (line[i] == u'"') {
    const size_t close = line.find(u'"', i + 1);
    first = std::u16string(line.substr(i + 1, close == std::u16string_view::npos ? std::u16string_view::npos
                                                                                 : close - i - 1));
    // Without a closing quote the name takes the rest of the line, and moving to the end stops the
    // loop below.
    i = close == std::u16string_view::npos ? line.size() : close + 1;
  } else {
    while (i < line.size() && !blank(i)) first += line[i++];
  }
  words.push_back(std::move(first));
  for (;;) {
    while (blank(i)) ++i;
    if (i >= line.size()) break;
    std::u16string word;
    bool quoted = false;
    while (i < line.size() && (quoted || !blank(i))) {
      if (line[i] == u'\\') {
        size_t n = 0;
        while (i < line.size() && line[i] == u'\\') ++n, ++i;
        // Before a quote, backslashes halve: two give one and leave the quote to open or close a
        // group on the next pass, while three give one and a literal quote. Elsewhere they are
        // kept as they are.
        if (i < line.size() && line[i] == u'"') {
          word.append(n / 2, u'\\');
          if (n % 2) {
            word += u'"';
            ++i;
          }
        } else {
          word.append(n, u'\\');
        }
      } else if (line[i] == u'"') {
        // A doubled quote inside a group is one literal quote and the group stays open, so "a""b"
        // is the single word a"b.
        if (quoted && i + 1 < line.size() && line[i + 1] == u'"') {
          word += u'"';
          i += 2;
        } else {
          quoted = !quoted;
          ++i;
        }
      } else {
        word += line[i++];
      }
    }
    // Pushed even when empty, so that "" reaches the child as an empty argument.
    words.push_back(std::move(word));
  }
  return words;
}

// Covers programs started by ShellExecuteW, with one time limit shared by all of them. Returns
// true if every child in the snapshot ended in time.
bool WaitForStartedPrograms(DWORD milliseconds) {
  std::vector<std::shared_ptr<Process>> started;
  {
    // Copies the list so that the lock is not held during the waits, which would block
    // ShellExecuteW in other threads.
    std::lock_guard<std::mutex> lock(startedMutex);
    started = Started();
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
  bool allDone = true;
  for (const auto& process : started) {
    DWORD left = INFINITE;
    if (milliseconds != INFINITE) {
      const auto now = std::chrono::steady_clock::now();
      // Past the deadline the difference is negative and would turn into a huge DWORD, so it is
      // set to 0, which just polls. With a limit of 1000 ms and 300 spent on the first child, the
      // second gets about 700.
      left = now >= deadline ? 0
                             : static_cast<DWORD>(
                                   std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now).count());
    }
    // Wait stands first so that it runs for later children even after one has timed out.
    allDone = process->Wait(left) && allDone;
  }
  std::lock_guard<std::mutex> lock(startedMutex);
  // Filters the live list rather than replacing it with the snapshot, so children added during the
  // waits are not lost.
  std::erase_if(Started(), [](const std::shared_ptr<Process>& p) { return p->ExitCode() != STILL_ACTIVE; });
  return allDone;
}

}  // namespace platform::files

using platform::files::Process;

BOOL WINAPI CreateProcessW(LPCWSTR applicationName, LPWSTR commandLine, LPSECURITY_ATTRIBUTES,
                           LPSECURITY_ATTRIBUTES, BOOL, DWORD creationFlags, LPVOID environment,
                           LPCWSTR currentDirectory, LPSTARTUPINFOW startupInfo,
                           LPPROCESS_INFORMATION processInformation) {
  return ExportGuard(BOOL{FALSE}, [&]() -> BOOL {
    // The output structure is filled after a successful start, so on failure the caller's handles
    // are left as they were.
    if (!processInformation || !startupInfo || (!applicationName && !commandLine))
      return Fail(ERROR_INVALID_PARAMETER);
    // Refused rather than ignored, as the child would otherwise run with the parent's variables
    // without the caller knowing.
    if (environment) return Fail(ERROR_NOT_SUPPORTED);
    auto process = platform::files::Start(applicationName, commandLine, creationFlags, currentDirectory,
                                          startupInfo);
    if (!process) return FALSE;
    // The main thread's handle stands for the same child: it is signalled
    // and has the exit code when the process ends.
    processInformation->hProcess = platform::base::MakeHandle(process);
    // A second handle to the same object, which the caller closes separately from hProcess.
    processInformation->hThread = platform::base::MakeHandle(process);
    processInformation->dwProcessId = static_cast<DWORD>(process->pid);
    processInformation->dwThreadId = static_cast<DWORD>(process->pid);
    return TRUE;
  });
}

BOOL WINAPI GetExitCodeProcess(HANDLE handle, LPDWORD exitCode) {
  return ExportGuard(BOOL{FALSE}, [&]() -> BOOL {
    // The lookup is by type, so a valid handle of another kind, such as an event, is refused as
    // well.
    auto process = platform::base::LookupHandleAs<Process>(handle);
    if (!process) return Fail(ERROR_INVALID_HANDLE);
    if (!exitCode) return Fail(ERROR_INVALID_PARAMETER);
    *exitCode = process->ExitCode();
    return TRUE;
  });
}

DWORD WINAPI GetProcessId(HANDLE handle) {
  return ExportGuard(DWORD{0}, [&]() -> DWORD {
    auto process = platform::base::LookupHandleAs<Process>(handle);
    if (!process) {
      SetLastError(ERROR_INVALID_HANDLE);
      return 0;
    }
    return static_cast<DWORD>(process->pid);
  });
}

HINSTANCE WINAPI ShellExecuteW(HWND, LPCWSTR verb, LPCWSTR file, LPCWSTR parameters, LPCWSTR directory, INT) {
  // ShellExecuteW reports through a fake HINSTANCE: values above 32 mean success, the rest are
  // error codes.
  auto result = [](int code) { return reinterpret_cast<HINSTANCE>(static_cast<intptr_t>(code)); };
  return ExportGuard(result(SE_ERR_OOM), [&]() -> HINSTANCE {
    if (!file || !*file) {
      SetLastError(ERROR_FILE_NOT_FOUND);
      return result(SE_ERR_FNF);
    }
    const std::u16string_view name = View(file);
    auto endsWith = [&](std::u16string_view ext) {
      return name.size() >= ext.size() && platform::base::EqualsIgnoreCase(name.substr(name.size() - ext.size()), ext);
    };
    // A missing verb counts as "open". The extension is tested before the disk is touched, so a
    // missing document gives SE_ERR_NOASSOC, not SE_ERR_FNF.
    if ((verb && !platform::base::EqualsIgnoreCase(View(verb), u"open")) || !(endsWith(u".exe") || endsWith(u".com")))
    {
      SetLastError(ERROR_NO_ASSOCIATION);
      return result(SE_ERR_NOASSOC);
    }
    // The program's own name as the first word, then the parameters as the
    // caller wrote them: CreateProcessW splits them.
    // Appended piece by piece: chained + of temporaries trips g++ 12's
    // -Wrestrict at -O3.
    std::u16string line;
    // The quotes keep a path with blanks together as one word, so that the parameters begin at the
    // second word.
    line.append(u"\"").append(name).append(u"\"");
    if (parameters && *parameters) line.append(u" ").append(View(parameters));
    // Passing file as the application name means no ".exe" is added and no system directory is
    // searched.
    auto process = platform::files::Start(file, line.c_str(), 0, directory);
    if (!process) {
      // Start leaves its reason in the last error, which is translated here and stays set for the
      // caller. A bad working directory, for one, falls to the default.
      switch (GetLastError()) {
        case ERROR_FILE_NOT_FOUND: return result(SE_ERR_FNF);
        case ERROR_PATH_NOT_FOUND: return result(SE_ERR_PNF);
        case ERROR_NOT_ENOUGH_MEMORY: return result(SE_ERR_OOM);
        case ERROR_BAD_EXE_FORMAT: return result(ERROR_BAD_FORMAT);
        default: return result(SE_ERR_ACCESSDENIED);
      }
    }
    std::lock_guard<std::mutex> lock(platform::files::startedMutex);
    // The list keeps the object reachable for WaitForStartedPrograms, as the caller gets nothing
    // it could wait on.
    platform::files::Started().push_back(std::move(process));
    return result(42);
  });
}
