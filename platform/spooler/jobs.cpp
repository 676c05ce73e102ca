// Jobs: spool files, the user-mode driver hook, acceptance and despooling.
//
// The spool directory (<root>/spool) holds, per job N:
//   N.spl.part  the job while it is written (never a job by itself), locked
//               (flock) by its writer; an unlocked part is removed;
//   N.spl       the complete job, synced before its record is written;
//   N.job       the record (UTF-8 "key=value" lines), written beside and
//               renamed into place: a job exists exactly when N.job does;
//   N.lock      taken (flock) by whoever sends or cancels the job, so that
//               two processes never send one job twice; while a job is sent
//               it holds the count of bytes the port has taken (decimal, 20
//               bytes) and, from offset 20, "cancel" once another process
//               asks the sender to stop.
// A delivered job loses its record first and then its data. A record that
// says "printing" while nobody holds the job's lock was left by a sender
// that died: the job is interrupted and may have printed. Data and locks
// without a record (a removal cut short) go when the spool is opened.
// Every file here is opened without following symbolic links and checked to
// be a regular file, and created 0600.
//
// Jobs that left the spool (printed, cancelled) are kept as records in
// <root>/history, one file per job named by its end time, so that the order
// of the names is the order the jobs ended; the oldest go once there are
// more than the history size.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <system_error>

#include "platform/include/host/export_guard.h"
#include "platform/include/host/files.h"
#include "platform/include/host/modules.h"
#include "platform/include/winreg.h"
#include "platform/include/host/registry.h"
#include "platform/spooler/spooler_internal.h"

using platform::base::Fail;

namespace platform::spooler {

namespace {

namespace fs = std::filesystem;
using platform::base::EqualsIgnoreCase;
using platform::base::FromUtf8;
using platform::base::ToUtf8;
using platform::base::View;
using platform::registry::Key;

constexpr size_t kChunk = 64 * 1024;
constexpr DWORD kMaxJobId = 99999;
constexpr char kCancelMark[] = "cancel";
constexpr off_t kCancelMarkAt = 20;
// The end of a job in PJL (the universal exit language command): what a
// printer is sent when a job is stopped part-way, so that it does not wait
// for the rest.
constexpr char kUniversalExit[] = "\x1b%-12345X";

// Set from a signal handler: the jobs of this process stop at their next write.
std::atomic<bool> stopRequested{false};
static_assert(std::atomic<bool>::is_always_lock_free);

void RemoveOrphans(const fs::path& dir);

// The spool of the current root; the first use in a process (per root)
// clears what killed processes left.
fs::path SpoolDir() {
  fs::path dir = files::Root() / "spool";
  std::error_code ec;
  fs::create_directories(dir, ec);
  static std::mutex openedMutex;
  static uint64_t openedGeneration = 0;
  static fs::path openedDir;
  bool first = false;
  {
    std::lock_guard lock(openedMutex);
    uint64_t generation = files::RootGeneration();
    if (generation != openedGeneration || dir != openedDir) {
      openedGeneration = generation;
      openedDir = dir;
      first = true;
    }
  }
  if (first) RemoveOrphans(dir);
  return dir;
}
fs::path JobFile(DWORD id, const char* suffix) { return SpoolDir() / (std::to_string(id) + suffix); }

// Opens an existing spool file; a link or anything but a regular file
// planted in the spool is not ours and opens as nothing.
int OpenSpoolFile(const fs::path& path, int flags) { return files::OpenRegularFile(path, flags); }

bool IsRegularFile(const fs::path& path) {
  std::error_code ec;
  return fs::symlink_status(path, ec).type() == fs::file_type::regular;
}

bool Exists(const fs::path& path) {
  std::error_code ec;
  return fs::symlink_status(path, ec).type() != fs::file_type::not_found;
}

void SyncDir(const fs::path& dir) {
  int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd >= 0) {
    ::fsync(fd);
    ::close(fd);
  }
}

bool WriteAll(int fd, const void* data, size_t size) {
  const auto* p = static_cast<const char*>(data);
  while (size > 0) {
    ssize_t n = ::write(fd, p, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

// An exclusive lock on a job for sending or cancelling it.
class JobLock {
 public:
  explicit JobLock(DWORD id) : fd(::open(JobFile(id, ".lock").c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600)) {
    struct stat info;
    if (fd && (::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode))) fd.reset();
    if (fd && ::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) fd.reset();
  }
  bool held() const { return static_cast<bool>(fd); }
  // Notes the bytes the port has taken, for a reader after a crash; the page
  // cache keeps it when the process is killed.
  void NoteSent(uint64_t sent) {
    if (!fd) return;
    std::string text = std::to_string(sent);
    text.resize(20, ' ');
    (void)!::pwrite(fd.get(), text.data(), text.size(), 0);
  }
  // Whether another process has asked for the job to be cancelled since the
  // lock was taken (MarkCancel).
  bool CancelRequested() const {
    char mark[sizeof kCancelMark - 1] = {};
    return fd && ::pread(fd.get(), mark, sizeof mark, kCancelMarkAt) == static_cast<ssize_t>(sizeof mark) &&
           std::memcmp(mark, kCancelMark, sizeof mark) == 0;
  }
  // A new sender starts without the request meant for an earlier one.
  void ClearCancel() {
    if (fd) (void)!::ftruncate(fd.get(), kCancelMarkAt);
  }

 private:
  base::UniqueFd fd;
};

// Asks the process that holds the job's lock to stop sending it.
void MarkCancel(DWORD id) {
  base::UniqueFd fd(OpenSpoolFile(JobFile(id, ".lock"), O_WRONLY));
  if (fd) (void)!::pwrite(fd.get(), kCancelMark, sizeof kCancelMark - 1, kCancelMarkAt);
}

// Whether someone holds the job's lock now (a sender or a canceller). A
// missing lock file is a free lock.
bool JobLockHeld(DWORD id) {
  base::UniqueFd fd(OpenSpoolFile(JobFile(id, ".lock"), O_RDONLY));
  if (!fd) return false;
  if (::flock(fd.get(), LOCK_EX | LOCK_NB) == 0) return false;
  return errno == EWOULDBLOCK;
}

// The bytes sent that the job's lock file notes, 0 when it notes none.
uint64_t NotedSent(DWORD id) {
  base::UniqueFd fd(OpenSpoolFile(JobFile(id, ".lock"), O_RDONLY));
  if (!fd) return 0;
  char text[21] = {};
  ssize_t got = ::pread(fd.get(), text, 20, 0);
  if (got <= 0) return 0;
  uint64_t sent = 0;
  for (ssize_t i = 0; i < got && text[i] >= '0' && text[i] <= '9' && sent < (UINT64_MAX - 9) / 10; ++i)
    sent = sent * 10 + static_cast<uint64_t>(text[i] - '0');
  return sent;
}

// ---- job records --------------------------------------------------------------

// The key (records, JSON) and the text for listings of each state.
struct StateName {
  JobState state;
  const char* key;
  const char* text;
};
constexpr StateName kStateNames[] = {
    {JobState::Spooling, "spooling", "spooling"},
    {JobState::Queued, "queued", "queued"},
    {JobState::Printing, "printing", "printing"},
    {JobState::Error, "error", "error"},
    {JobState::Printed, "printed", "printed"},
    {JobState::Interrupted, "interrupted", "interrupted \u2014 may have printed"},
    {JobState::Cancelled, "cancelled", "cancelled"},
};

std::string OneLine(std::u16string_view text) {
  std::string s = ToUtf8(text);
  std::replace(s.begin(), s.end(), '\n', ' ');
  std::replace(s.begin(), s.end(), '\r', ' ');
  return s;
}

std::string FormatRecord(const JobInfo& j) {
  std::ostringstream out;
  out << "id=" << j.id << "\nprinter=" << OneLine(j.printer) << "\ndocument=" << OneLine(j.document)
      << "\nport=" << OneLine(j.port) << "\noutput=" << OneLine(j.outputFile) << "\ndatatype=" << OneLine(j.datatype)
      << "\nstate=" << JobStateKey(j.state) << "\nerror=" << j.error << "\nsubmitted=" << j.submitted
      << "\nended=" << j.ended << "\npages=" << j.pages << "\nsize=" << j.size << "\nattempts=" << j.attempts
      << "\nsent=" << j.sent << "\n";
  return out.str();
}

std::optional<DWORD> ParseNumber(const std::string& text) {
  if (text.empty() || text.size() > 10 || text.find_first_not_of("0123456789") != std::string::npos)
    return std::nullopt;
  unsigned long long v = std::stoull(text);
  if (v > 0xFFFFFFFFull) return std::nullopt;
  return static_cast<DWORD>(v);
}

// A record is our own file, but it is read as outside input: any field that
// does not parse makes the record unreadable rather than half-read.
// id 0 takes the id the record holds (history records).
std::optional<JobInfo> ParseRecordFile(const fs::path& path, DWORD id) {
  base::UniqueFd recordFd(OpenSpoolFile(path, O_RDONLY));
  if (!recordFd) return std::nullopt;
  std::string content;
  char chunk[4096];
  for (ssize_t got; (got = ::read(recordFd.get(), chunk, sizeof chunk)) != 0;) {
    if (got < 0 && errno == EINTR) continue;
    if (got < 0 || content.size() > 64 * 1024) return std::nullopt;
    content.append(chunk, static_cast<size_t>(got));
  }
  std::istringstream in(content);
  JobInfo j;
  std::string line;
  bool sawId = false;
  while (std::getline(in, line)) {
    size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    std::string key = line.substr(0, eq), value = line.substr(eq + 1);
    if (key == "id") {
      auto v = ParseNumber(value);
      if (!v || *v == 0 || (id != 0 && *v != id)) return std::nullopt;
      j.id = *v;
      sawId = true;
    } else if (key == "printer") {
      j.printer = FromUtf8(value);
    } else if (key == "document") {
      j.document = FromUtf8(value);
    } else if (key == "port") {
      j.port = FromUtf8(value);
    } else if (key == "output") {
      j.outputFile = FromUtf8(value);
    } else if (key == "datatype") {
      j.datatype = FromUtf8(value);
    } else if (key == "state") {
      // Older records hold the listing text; for every stored state it is the key.
      for (const StateName& n : kStateNames)
        if (value == n.key) j.state = n.state;
    } else if (key == "submitted") {
      j.submitted = value;
    } else if (key == "ended") {
      j.ended = value;
    } else if (key == "sent") {
      if (value.empty() || value.size() > 19 || value.find_first_not_of("0123456789") != std::string::npos)
        return std::nullopt;
      j.sent = std::stoull(value);
    } else if (key == "error" || key == "pages" || key == "size" || key == "attempts") {
      auto v = ParseNumber(value);
      if (!v) return std::nullopt;
      if (key == "error") j.error = *v;
      if (key == "pages") j.pages = *v;
      if (key == "size") j.size = *v;
      if (key == "attempts") j.attempts = *v;
    }
  }
  if (!sawId) return std::nullopt;
  return j;
}

std::optional<JobInfo> ReadRecord(DWORD id) {
  auto j = ParseRecordFile(JobFile(id, ".job"), id);
  if (!j) return std::nullopt;
  // A record without its data is no job, nor is one whose data is a link.
  const fs::path data = JobFile(id, ".spl");
  if (!IsRegularFile(data)) return std::nullopt;
  std::error_code ec;
  auto size = fs::file_size(data, ec);
  if (ec) return std::nullopt;
  j->size = size;
  return j;
}

// A job "printing" that nobody holds was being sent by a process that died.
// While it is sent, the lock file tells how far it has got.
JobInfo& ShowInterrupted(JobInfo& job) {
  if (job.state == JobState::Printing) {
    if (!JobLockHeld(job.id)) job.state = JobState::Interrupted;
    job.sent = std::max(job.sent, NotedSent(job.id));
  }
  return job;
}

bool WriteRecord(const JobInfo& j) {
  fs::path tmp;
  int fd = files::CreateUniqueFile(JobFile(j.id, ".job"), ".tmp", tmp);
  if (fd < 0) return false;
  std::string text = FormatRecord(j);
  bool ok = WriteAll(fd, text.data(), text.size()) && ::fsync(fd) == 0;
  ok = ::close(fd) == 0 && ok;
  if (ok) ok = std::rename(tmp.c_str(), JobFile(j.id, ".job").c_str()) == 0;
  if (!ok) {
    std::error_code ec;
    fs::remove(tmp, ec);
    return false;
  }
  SyncDir(SpoolDir());
  return true;
}

void RemoveJobFiles(DWORD id) {
  std::error_code ec;
  fs::remove(JobFile(id, ".job"), ec);
  SyncDir(SpoolDir());
  fs::remove(JobFile(id, ".spl"), ec);
  fs::remove(JobFile(id, ".lock"), ec);
}

std::string NowUtc() {
  std::time_t t = std::time(nullptr);
  std::tm tm{};
  gmtime_r(&t, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%SZ", &tm);
  return buf;
}

bool EndsWith(std::string_view name, std::string_view suffix) {
  return name.size() > suffix.size() && name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// ---- the history of ended jobs ---------------------------------------------------

fs::path HistoryDir() {
  fs::path dir = files::Root() / "history";
  ::mkdir(dir.c_str(), 0700);
  return dir;
}

DWORD HistorySize() {
  Key key;
  if (key.Open(HKEY_LOCAL_MACHINE, kPrintKey) != ERROR_SUCCESS) return kDefaultJobHistorySize;
  return registry::ReadDword(key.get(), kJobHistorySizeValue).value_or(kDefaultJobHistorySize);
}

// The history's records by name, oldest first.
std::vector<fs::path> HistoryFiles() {
  std::vector<fs::path> names;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(HistoryDir(), ec)) {
    const std::string name = entry.path().filename().string();
    if (name.size() == 30 && EndsWith(name, ".job") && IsRegularFile(entry.path())) names.push_back(entry.path());
  }
  std::sort(names.begin(), names.end());
  return names;
}

// Records the job as ended now, then drops the oldest records past the
// history size. Several processes may add at once: every record has a name
// of its own (end time in nanoseconds and the job id).
void AddToHistory(JobInfo& job) {
  job.ended = NowUtc();
  const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(
                      std::chrono::system_clock::now().time_since_epoch()).count();
  char name[40];
  std::snprintf(name, sizeof name, "%020lld-%05u.job", static_cast<long long>(ns), static_cast<unsigned>(job.id));
  const fs::path target = HistoryDir() / name;
  fs::path tmp;
  int fd = files::CreateUniqueFile(target, ".tmp", tmp);
  if (fd < 0) return;
  std::string text = FormatRecord(job);
  bool ok = WriteAll(fd, text.data(), text.size()) && ::fsync(fd) == 0;
  ok = ::close(fd) == 0 && ok;
  std::error_code ec;
  if (!ok || std::rename(tmp.c_str(), target.c_str()) != 0) fs::remove(tmp, ec);
  std::vector<fs::path> files = HistoryFiles();
  const size_t keep = HistorySize();
  for (size_t i = 0; i + keep < files.size(); ++i) fs::remove(files[i], ec);
}


// Removes what is planted or abandoned under a name of ours: a link or
// other non-file goes at once; a file goes when its flock is free, since
// its owner holds that from creating the file until it is a job's or gone.
void RemoveIfFree(const fs::path& path) {
  std::error_code ec;
  if (!IsRegularFile(path)) {
    fs::remove(path, ec);
    return;
  }
  base::UniqueFd fd(OpenSpoolFile(path, O_RDONLY));
  if (fd && ::flock(fd.get(), LOCK_EX | LOCK_NB) == 0) fs::remove(path, ec);
}

// Removes the parts that a killed writer left behind. A writer holds an
// flock on its part from creating it until the job is accepted or dropped,
// so a part whose lock can be taken is abandoned. Runs under the id lock,
// under which writers create and lock their parts.
void RemoveAbandonedParts() {
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(SpoolDir(), ec)) {
    const std::string name = entry.path().filename().string();
    if (EndsWith(name, ".spl.part")) RemoveIfFree(entry.path());
  }
}

// Data and lock files of a job without its record: a removal cut short (the
// record goes first). An acceptor holds the flock on its data until the
// record is written, a sender or canceller the job's lock; either keeps them.
void RemoveOrphans(const fs::path& dir) {
  base::UniqueFd idLock(::open((dir / "next-id.lock").c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (idLock) ::flock(idLock.get(), LOCK_EX);
  std::error_code ec;
  auto flocked = [](const fs::path& path) {
    base::UniqueFd fd(OpenSpoolFile(path, O_RDONLY));
    return fd && ::flock(fd.get(), LOCK_EX | LOCK_NB) != 0;
  };
  for (const auto& entry : fs::directory_iterator(dir, ec)) {
    const std::string name = entry.path().filename().string();
    // A record's temporary file ("N.job.<random>.tmp") is written under the
    // job's lock or by its acceptor, who holds the flock on its data.
    if (EndsWith(name, ".tmp") && name.find(".job.") != std::string::npos) {
      const std::string stem = name.substr(0, name.find('.'));
      if (!flocked(dir / (stem + ".lock")) && !flocked(dir / (stem + ".spl")) && !flocked(dir / (stem + ".spl.part")))
        fs::remove(entry.path(), ec);
      continue;
    }
    const bool data = EndsWith(name, ".spl"), lock = EndsWith(name, ".lock");
    if (!data && !lock) continue;
    const std::string stem = name.substr(0, name.size() - (data ? 4 : 5));
    if (stem.empty() || stem.find_first_not_of("0123456789") != std::string::npos) continue;
    if (Exists(dir / (stem + ".job"))) continue;
    if (data) {
      // The job's lock decides for its data: taken, a canceller is at work.
      base::UniqueFd jobLock(OpenSpoolFile(dir / (stem + ".lock"), O_RDONLY));
      if (jobLock && ::flock(jobLock.get(), LOCK_EX | LOCK_NB) != 0) continue;
    }
    RemoveIfFree(entry.path());
  }
}

// Job ids count up in the registry (one transaction per write) under a
// lock on the spool directory; ids still in the spool are skipped. The new
// job's part is created and locked under the same lock; its descriptor is
// returned in partFd (-1 on failure, with the id 0 and errno set).
DWORD AllocateJob(int& partFd) {
  partFd = -1;
  int lockFd = ::open((SpoolDir() / "next-id.lock").c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (lockFd >= 0) ::flock(lockFd, LOCK_EX);
  RemoveAbandonedParts();
  Key key;
  DWORD next = 1;
  if (key.Create(HKEY_LOCAL_MACHINE, u"System\\CurrentControlSet\\Control\\Print", KEY_ALL_ACCESS) == ERROR_SUCCESS)
    next = registry::ReadDword(key.get(), u"NextJobId").value_or(1);
  DWORD id = 0;
  for (DWORD tries = 0; tries < kMaxJobId && id == 0; ++tries) {
    if (next == 0 || next > kMaxJobId) next = 1;
    if (!Exists(JobFile(next, ".job")) && !Exists(JobFile(next, ".spl.part")) && !Exists(JobFile(next, ".spl")))
      id = next;
    ++next;
  }
  if (key) registry::WriteDword(key.get(), u"NextJobId", next);
  if (id != 0) {
    partFd = ::open(JobFile(id, ".spl.part").c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (partFd >= 0) ::flock(partFd, LOCK_EX);
    else id = 0;
  } else {
    errno = ENOSPC;
  }
  if (lockFd >= 0) {
    int saved = errno;
    ::close(lockFd);
    errno = saved;
  }
  return id;
}

// ---- the user-mode driver ---------------------------------------------------------

struct UserModeDriver {
  HMODULE module = nullptr;
  HANDLE handle = nullptr;
  PFN_DrvSplStartDoc startDoc = nullptr;
  PFN_DrvSplWritePrinter write = nullptr;
  PFN_DrvSplEndDoc endDoc = nullptr;
  PFN_DrvSplClose close = nullptr;
  PFN_DrvSplStartPage startPage = nullptr;
  PFN_DrvSplEndPage endPage = nullptr;
  PFN_DrvSplAbort abort = nullptr;
  void Unload() {
    if (handle && close) close(handle);
    handle = nullptr;
    if (module) FreeLibrary(module);
    module = nullptr;
  }
};

// The stored value only: asking the language monitor here would start a
// printer query for every job.
std::u16string UserModeDriverName(std::u16string_view printerName) {
  Key data;
  if (data.Open(HKEY_LOCAL_MACHINE, PrinterKeyPath(printerName) + u"\\PrinterDriverData") != ERROR_SUCCESS) return {};
  auto v = registry::ReadValue(data.get(), u"SPLUserModePrinterDriver");
  if (!v || (v->type != REG_SZ && v->type != REG_EXPAND_SZ)) return {};
  std::u16string name(reinterpret_cast<const char16_t*>(v->data.data()), v->data.size() / 2);
  return std::u16string(base::FieldView(name.data(), name.size()));
}

// ---- jobs being written ---------------------------------------------------------

struct ActiveJob {
  JobInfo info;
  int fd = -1;
  UserModeDriver driver;
};

std::mutex activeMutex;
std::map<HANDLE, std::shared_ptr<ActiveJob>>& Active() {
  static auto* active = new std::map<HANDLE, std::shared_ptr<ActiveJob>>;
  return *active;
}
std::shared_ptr<ActiveJob> ActiveOf(HANDLE h) {
  std::lock_guard lock(activeMutex);
  auto it = Active().find(h);
  return it == Active().end() ? nullptr : it->second;
}
std::shared_ptr<ActiveJob> TakeActive(HANDLE h) {
  std::lock_guard lock(activeMutex);
  auto it = Active().find(h);
  if (it == Active().end()) return nullptr;
  auto job = it->second;
  Active().erase(it);
  return job;
}

std::mutex lastMutex;
std::optional<JobInfo> lastEnded;
std::mutex progressMutex;
DespoolProgress progressHook;

// Inside DrvSplWritePrinter: a WritePrinter on the job goes to the spool file.
thread_local int insideDriverWrite = 0;

BOOL SpoolWrite(HANDLE hPrinter, LPVOID pBuf, DWORD cbBuf, LPDWORD pcWritten) {
  if (pcWritten) *pcWritten = 0;
  auto job = ActiveOf(hPrinter);
  if (!job) return Fail(PrinterNameOf(hPrinter) ? ERROR_SPL_NO_STARTDOC : ERROR_INVALID_HANDLE);
  if (!pcWritten || (!pBuf && cbBuf)) return Fail(ERROR_INVALID_PARAMETER);
  if (cbBuf && !WriteAll(job->fd, pBuf, cbBuf)) return Fail(internal::WriteErrorFromErrno(errno));
  *pcWritten = cbBuf;
  return TRUE;
}

BOOL WINAPI RouterWritePrinter(HANDLE hPrinter, LPVOID pBuf, DWORD cbBuf, LPDWORD pcWritten) {
  return ExportGuard(FALSE, [&]() -> BOOL {
    return SpoolWrite(hPrinter, pBuf, cbBuf, pcWritten);
  });
}

// ---- despooling ---------------------------------------------------------------------

// Why a job being sent stops before its end: cancelled from any process
// (ERROR_PRINT_CANCELLED), or this process was asked to stop
// (ERROR_OPERATION_ABORTED); ERROR_SUCCESS to carry on.
DWORD StopReason(const JobLock& lock) {
  if (lock.CancelRequested()) return ERROR_PRINT_CANCELLED;
  if (stopRequested.load()) return ERROR_OPERATION_ABORTED;
  return ERROR_SUCCESS;
}

// Sends the job's spool file through its port. ERROR_SUCCESS when every
// byte was taken and the port ended the document; a job stopped part-way
// ends with the universal exit and the port's end of document.
DWORD SendJob(JobInfo& job, JobLock& lock) {
  const bool toFile = !job.outputFile.empty() || EqualsIgnoreCase(job.port, kFilePort);
  std::u16string monitor;
  internal::PortRef ref;
  std::optional<HANDLE> localHandle;
  const MONITOR* table = nullptr;
  HANDLE port = nullptr;
  if (toFile) {
    if (job.outputFile.empty()) return ERROR_INVALID_PARAMETER;
    table = &internal::LocalPortTable();
    if (!table->pfnOpenPort(const_cast<LPWSTR>(kFilePort), &port)) return GetLastError();
  } else {
    monitor = internal::LanguageMonitorOf(job.printer);
    DWORD error = 0;
    auto opened = internal::OpenPrinterPort(job.printer, job.port, monitor, &error);
    if (!opened) return error;
    table = opened->table;
    port = opened->handle;
  }
  int fd = OpenSpoolFile(JobFile(job.id, ".spl"), O_RDONLY);
  if (fd < 0) {
    if (toFile) table->pfnClosePort(port);
    return ERROR_FILE_NOT_FOUND;
  }
  std::u16string printer = job.printer, document = job.document, output = job.outputFile,
                 datatype = job.datatype.empty() ? u"RAW" : job.datatype;
  DOC_INFO_1W doc{document.data(), output.empty() ? nullptr : output.data(), datatype.data()};
  DWORD result = ERROR_SUCCESS;
  SetLastError(ERROR_SUCCESS);
  if (!table->pfnStartDocPort(port, printer.data(), job.id, 1, reinterpret_cast<LPBYTE>(&doc))) {
    result = GetLastError() ? GetLastError() : ERROR_NOT_READY;
  } else {
    DespoolProgress progress;
    {
      std::lock_guard lock(progressMutex);
      progress = progressHook;
    }
    std::vector<BYTE> buffer(kChunk);
    uint64_t& sent = job.sent;
    sent = 0;
    lock.NoteSent(0);
    if (progress) progress(job.id, 0, job.size);
    while (result == ERROR_SUCCESS) {
      ssize_t got = ::read(fd, buffer.data(), buffer.size());
      if (got < 0 && errno == EINTR) continue;
      if (got < 0) result = ERROR_READ_FAULT;
      if (got <= 0) break;
      size_t done = 0;
      int idle = 0;
      while (done < static_cast<size_t>(got)) {
        if ((result = StopReason(lock)) != ERROR_SUCCESS) break;
        DWORD written = 0;
        SetLastError(ERROR_SUCCESS);
        if (!table->pfnWritePort(port, buffer.data() + done, static_cast<DWORD>(got - done), &written)) {
          result = GetLastError() ? GetLastError() : ERROR_WRITE_FAULT;
          break;
        }
        written = std::min<DWORD>(written, static_cast<DWORD>(got - done));
        // A port that takes nothing several times over has stopped.
        if (written == 0 && ++idle > 20) {
          result = ERROR_WRITE_FAULT;
          break;
        }
        if (written == 0) Sleep(50);
        done += written;
        sent += written;
      }
      lock.NoteSent(sent);
      if (progress) progress(job.id, sent, job.size);
    }
    // Stopped part-way: the printer is told the job ends here. The port
    // monitor may take the few bytes in pieces.
    if (result == ERROR_PRINT_CANCELLED || result == ERROR_OPERATION_ABORTED) {
      const char* end = kUniversalExit;
      DWORD left = sizeof kUniversalExit - 1;
      for (int tries = 0; left > 0 && tries < 20; ++tries) {
        DWORD written = 0;
        if (!table->pfnWritePort(port, reinterpret_cast<LPBYTE>(const_cast<char*>(end)), left, &written)) break;
        written = std::min(written, left);
        end += written;
        left -= written;
      }
    }
    SetLastError(ERROR_SUCCESS);
    BOOL ended = table->pfnEndDocPort ? table->pfnEndDocPort(port) : TRUE;
    if (result == ERROR_SUCCESS && !ended) result = GetLastError() ? GetLastError() : ERROR_WRITE_FAULT;
  }
  ::close(fd);
  if (toFile) table->pfnClosePort(port);
  return result;
}

// Under the job's lock: sends it, then moves it to the history (printed or
// cancelled) or keeps it with its error. The history gets it before the
// spool lets it go, so that a crash in between shows it twice rather than
// never.
DWORD Despool(JobInfo& job, JobLock& lock) {
  job.state = JobState::Printing;
  job.attempts += 1;
  job.sent = 0;
  job.ended.clear();
  lock.ClearCancel();
  lock.NoteSent(0);
  WriteRecord(job);
  DWORD result = SendJob(job, lock);
  if (result == ERROR_SUCCESS || result == ERROR_PRINT_CANCELLED) {
    job.state = result == ERROR_SUCCESS ? JobState::Printed : JobState::Cancelled;
    job.error = ERROR_SUCCESS;
    AddToHistory(job);
    RemoveJobFiles(job.id);
  } else {
    job.state = JobState::Error;
    job.error = result;
    job.ended = NowUtc();
    WriteRecord(job);
  }
  return result;
}

std::once_flag routerOnce;

}  // namespace

namespace internal {

// SPOOLSS.DLL, the router the drivers and monitors take spooler calls from.
// Its WritePrinter is the spool file's own, so that a user-mode driver's
// writes do not pass through the driver again.
void RegisterRouter() {
  std::call_once(routerOnce, [] {
    modules::RegisterSystemModule(
        u"SPOOLSS.DLL",
        {{"OpenPrinterW", reinterpret_cast<void*>(&OpenPrinterW)},
         {"ClosePrinter", reinterpret_cast<void*>(&ClosePrinter)},
         {"GetPrinterW", reinterpret_cast<void*>(&GetPrinterW)},
         {"SetPrinterW", reinterpret_cast<void*>(&SetPrinterW)},
         {"GetPrinterDataW", reinterpret_cast<void*>(&GetPrinterDataW)},
         {"SetPrinterDataW", reinterpret_cast<void*>(&SetPrinterDataW)},
         {"SetJobW", reinterpret_cast<void*>(&SetJobW)},
         {"EnumPortsW", reinterpret_cast<void*>(&EnumPortsW)},
         {"WritePrinter", reinterpret_cast<void*>(&RouterWritePrinter)}});
  });
}

}  // namespace internal

const char* JobStateName(JobState state) {
  for (const StateName& n : kStateNames)
    if (n.state == state) return n.text;
  return "unknown";
}

const char* JobStateKey(JobState state) {
  for (const StateName& n : kStateNames)
    if (n.state == state) return n.key;
  return "unknown";
}

std::vector<JobInfo> Jobs() {
  std::vector<JobInfo> jobs;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(SpoolDir(), ec)) {
    const std::string name = entry.path().filename().string();
    if (name.size() < 5 || name.substr(name.size() - 4) != ".job") continue;
    auto id = ParseNumber(name.substr(0, name.size() - 4));
    if (!id) continue;
    if (auto job = ReadRecord(*id)) jobs.push_back(std::move(ShowInterrupted(*job)));
  }
  std::sort(jobs.begin(), jobs.end(), [](const JobInfo& a, const JobInfo& b) {
    return a.submitted != b.submitted ? a.submitted < b.submitted : a.id < b.id;
  });
  return jobs;
}

std::optional<JobInfo> FindJob(DWORD jobId) {
  if (jobId == 0) return std::nullopt;
  auto job = ReadRecord(jobId);
  if (job) ShowInterrupted(*job);
  return job;
}

std::optional<JobInfo> LastEndedJob() {
  std::lock_guard lock(lastMutex);
  return lastEnded;
}

DWORD RetryJob(DWORD jobId, bool again) {
  if (!FindJob(jobId)) return ERROR_INVALID_PARAMETER;
  JobLock lock(jobId);
  if (!lock.held()) return ERROR_BUSY;
  // Read again under the lock: another process may just have delivered it.
  // Holding the lock, a record still "printing" is one whose sender died.
  auto job = ReadRecord(jobId);
  if (!job) return ERROR_INVALID_PARAMETER;
  if (job->state == JobState::Printing && !again) return kErrorJobMayHavePrinted;
  internal::RegisterRouter();
  return Despool(*job, lock);
}

DWORD CancelJob(DWORD jobId, DWORD waitMs) {
  if (!FindJob(jobId)) return ERROR_INVALID_PARAMETER;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
  // Gone while we asked: its sender ended it, cancelled or delivered.
  auto endedMeanwhile = [jobId] {
    auto ended = FindEndedJob(jobId);
    return ended && ended->state == JobState::Cancelled ? DWORD{ERROR_SUCCESS} : DWORD{ERROR_INVALID_PARAMETER};
  };
  for (;;) {
    {
      JobLock lock(jobId);
      if (lock.held()) {
        // Nobody sends it: it goes here. A record still "printing" is an
        // interrupted job; what its sender had sent is kept with it.
        auto job = ReadRecord(jobId);
        if (!job) return endedMeanwhile();
        if (job->state == JobState::Printing) job->sent = std::max(job->sent, NotedSent(jobId));
        job->state = JobState::Cancelled;
        AddToHistory(*job);
        RemoveJobFiles(jobId);
        return ERROR_SUCCESS;
      }
    }
    // Being sent: its sender stops at its next write.
    MarkCancel(jobId);
    if (!ReadRecord(jobId)) return endedMeanwhile();
    if (std::chrono::steady_clock::now() >= deadline) return ERROR_IO_PENDING;
    Sleep(50);
  }
}

std::vector<JobInfo> JobHistory() {
  std::vector<JobInfo> jobs;
  for (const fs::path& file : HistoryFiles())
    if (auto job = ParseRecordFile(file, 0)) jobs.push_back(std::move(*job));
  return jobs;
}

std::optional<JobInfo> FindEndedJob(DWORD jobId) {
  if (jobId == 0) return std::nullopt;
  const std::vector<fs::path> files = HistoryFiles();
  char suffix[16];
  std::snprintf(suffix, sizeof suffix, "-%05u.job", static_cast<unsigned>(jobId));
  for (auto it = files.rbegin(); it != files.rend(); ++it)
    if (EndsWith(it->filename().string(), suffix))
      if (auto job = ParseRecordFile(*it, jobId)) return job;
  return std::nullopt;
}

void RequestStop(bool stop) noexcept { stopRequested.store(stop); }
bool StopRequested() { return stopRequested.load(); }

namespace {

// What the signal handler writes; set before the handler is installed.
std::atomic<const char*> stopSaid{nullptr};
volatile sig_atomic_t stopSignalSeen = 0;

void OnStopSignal(int signal) {
  if (stopSignalSeen) {
    ::signal(signal, SIG_DFL);
    ::raise(signal);
    return;
  }
  stopSignalSeen = 1;
  RequestStop();
  if (const char* said = stopSaid.load()) (void)!::write(STDERR_FILENO, said, std::strlen(said));
}

}  // namespace

StopOnSignals::StopOnSignals(const char* said, std::initializer_list<int> signals) {
  stopSaid.store(said);
  stopSignalSeen = 0;
  struct sigaction action {};
  action.sa_handler = OnStopSignal;
  sigemptyset(&action.sa_mask);
  // The spooler's reads and writes carry on; the sender stops between them.
  action.sa_flags = SA_RESTART;
  for (int signal : signals) {
    if (count == kMaxSignals) break;
    if (::sigaction(signal, &action, &before[count]) == 0) caught[count++] = signal;
  }
}

StopOnSignals::~StopOnSignals() {
  for (int i = count; i-- > 0;) ::sigaction(caught[i], &before[i], nullptr);
}

void SetDespoolProgress(DespoolProgress progress) {
  std::lock_guard lock(progressMutex);
  progressHook = std::move(progress);
}

}  // namespace platform::spooler

using namespace platform::spooler;

DWORD WINAPI StartDocPrinterW(HANDLE hPrinter, DWORD Level, LPBYTE pDocInfo) {
  return ExportGuard<DWORD>(0, [&]() -> DWORD {
    auto printer = PrinterNameOf(hPrinter);
    if (!printer) return Fail(ERROR_INVALID_HANDLE);
    if (Level != 1) return Fail(ERROR_INVALID_LEVEL);
    if (!pDocInfo) return Fail(ERROR_INVALID_PARAMETER);
    if (ActiveOf(hPrinter)) return Fail(ERROR_BUSY);
    internal::RegisterRouter();
    const auto* doc = reinterpret_cast<const DOC_INFO_1W*>(pDocInfo);
    auto job = std::make_shared<ActiveJob>();
    job->info.printer = *printer;
    job->info.document = View(doc->pDocName);
    job->info.outputFile = View(doc->pOutputFile);
    job->info.datatype = doc->pDatatype && *doc->pDatatype ? std::u16string(View(doc->pDatatype)) : u"RAW";
    job->info.state = JobState::Spooling;
    job->info.submitted = NowUtc();
    {
      Key key;
      if (key.Open(HKEY_LOCAL_MACHINE, PrinterKeyPath(*printer)) != ERROR_SUCCESS) return Fail(ERROR_INVALID_PRINTER_NAME);
      job->info.port = platform::registry::ReadString(key.get(), u"Port").value_or(u"");
    }
    // "FILE:" needs the file now; finding out at despool time would leave a
    // job that can never be sent.
    if (job->info.outputFile.empty() && EqualsIgnoreCase(job->info.port, kFilePort))
      return Fail(ERROR_INVALID_PARAMETER);
    if (!job->info.outputFile.empty() && !platform::files::ToHostPath(job->info.outputFile)) return FALSE;

    job->info.id = AllocateJob(job->fd);
    if (job->info.id == 0) {
      return Fail(errno == ENOSPC ? DWORD{ERROR_NOT_ENOUGH_MEMORY} : internal::WriteErrorFromErrno(errno));
    }

    const std::u16string umName = UserModeDriverName(*printer);
    if (!umName.empty()) {
      UserModeDriver& d = job->driver;
      std::u16string path = umName.find(u'\\') == std::u16string::npos
                                ? platform::files::DriverDirectory() + u"\\" + umName
                                : umName;
      d.module = LoadLibraryW(path.c_str());
      if (d.module) {
        d.startDoc = reinterpret_cast<PFN_DrvSplStartDoc>(GetProcAddress(d.module, "DrvSplStartDoc"));
        d.write = reinterpret_cast<PFN_DrvSplWritePrinter>(GetProcAddress(d.module, "DrvSplWritePrinter"));
        d.endDoc = reinterpret_cast<PFN_DrvSplEndDoc>(GetProcAddress(d.module, "DrvSplEndDoc"));
        d.close = reinterpret_cast<PFN_DrvSplClose>(GetProcAddress(d.module, "DrvSplClose"));
        d.startPage = reinterpret_cast<PFN_DrvSplStartPage>(GetProcAddress(d.module, "DrvSplStartPage"));
        d.endPage = reinterpret_cast<PFN_DrvSplEndPage>(GetProcAddress(d.module, "DrvSplEndPage"));
        d.abort = reinterpret_cast<PFN_DrvSplAbort>(GetProcAddress(d.module, "DrvSplAbort"));
      }
      DWORD error = d.module ? ERROR_PROC_NOT_FOUND : (GetLastError() ? GetLastError() : ERROR_MOD_NOT_FOUND);
      if (d.module && d.startDoc && d.write && d.endDoc && d.close) {
        // The handle becomes the job's before the driver sees it, so that its
        // writes during DrvSplStartDoc reach the spool file.
        {
          std::lock_guard lock(activeMutex);
          Active()[hPrinter] = job;
        }
        SetLastError(ERROR_SUCCESS);
        d.handle = d.startDoc(hPrinter, job->info.id);
        if (!d.handle) error = GetLastError() ? GetLastError() : ERROR_PRINT_CANCELLED;
      }
      if (!d.handle) {
        TakeActive(hPrinter);
        d.Unload();
        ::close(job->fd);
        std::error_code ec;
        fs::remove(JobFile(job->info.id, ".spl.part"), ec);
        return Fail(error);
      }
    }
    std::lock_guard lock(activeMutex);
    Active()[hPrinter] = job;
    return job->info.id;
  });
}

BOOL WINAPI StartPagePrinter(HANDLE hPrinter) {
  return ExportGuard(FALSE, [&]() -> BOOL {
    auto job = ActiveOf(hPrinter);
    if (!job) return Fail(PrinterNameOf(hPrinter) ? ERROR_SPL_NO_STARTDOC : ERROR_INVALID_HANDLE);
    job->info.pages += 1;
    if (job->driver.handle && job->driver.startPage) return job->driver.startPage(job->driver.handle);
    return TRUE;
  });
}

BOOL WINAPI EndPagePrinter(HANDLE hPrinter) {
  return ExportGuard(FALSE, [&]() -> BOOL {
    auto job = ActiveOf(hPrinter);
    if (!job) return Fail(PrinterNameOf(hPrinter) ? ERROR_SPL_NO_STARTDOC : ERROR_INVALID_HANDLE);
    if (job->driver.handle && job->driver.endPage) return job->driver.endPage(job->driver.handle);
    return TRUE;
  });
}

BOOL WINAPI WritePrinter(HANDLE hPrinter, LPVOID pBuf, DWORD cbBuf, LPDWORD pcWritten) {
  return ExportGuard(FALSE, [&]() -> BOOL {
    auto job = ActiveOf(hPrinter);
    if (job && job->driver.handle && insideDriverWrite == 0) {
      if (pcWritten) *pcWritten = 0;
      if (!pcWritten || (!pBuf && cbBuf)) return Fail(ERROR_INVALID_PARAMETER);
      ++insideDriverWrite;
      BOOL ok = job->driver.write(job->driver.handle, pBuf, cbBuf, pcWritten);
      --insideDriverWrite;
      return ok;
    }
    return SpoolWrite(hPrinter, pBuf, cbBuf, pcWritten);
  });
}

BOOL WINAPI AbortPrinter(HANDLE hPrinter) {
  return ExportGuard(FALSE, [&]() -> BOOL {
    auto job = TakeActive(hPrinter);
    if (!job) return Fail(PrinterNameOf(hPrinter) ? ERROR_SPL_NO_STARTDOC : ERROR_INVALID_HANDLE);
    if (job->driver.handle && job->driver.abort) job->driver.abort(job->driver.handle);
    job->driver.Unload();
    ::close(job->fd);
    std::error_code ec;
    fs::remove(JobFile(job->info.id, ".spl.part"), ec);
    return TRUE;
  });
}

BOOL WINAPI EndDocPrinter(HANDLE hPrinter) {
  return ExportGuard(FALSE, [&]() -> BOOL {
    auto job = ActiveOf(hPrinter);
    if (!job) return Fail(PrinterNameOf(hPrinter) ? ERROR_SPL_NO_STARTDOC : ERROR_INVALID_HANDLE);
    // The driver's last writes still belong to the job.
    if (job->driver.handle) job->driver.endDoc(job->driver.handle);
    TakeActive(hPrinter);
    job->driver.Unload();
    const DWORD id = job->info.id;
    const fs::path partial = JobFile(id, ".spl.part"), complete = JobFile(id, ".spl");
    // The part's flock stays held until the record is written, so that the
    // data is not taken for an orphan in between.
    bool ok = ::fsync(job->fd) == 0;
    int error = errno;
    if (ok && std::rename(partial.c_str(), complete.c_str()) != 0) {
      ok = false;
      error = errno;
    }
    if (ok) {
      SyncDir(SpoolDir());
      std::error_code ec;
      job->info.size = fs::file_size(complete, ec);
      job->info.state = JobState::Queued;
      if (!WriteRecord(job->info)) {
        ok = false;
        error = errno;
      }
    }
    if (::close(job->fd) != 0 && ok) {
      ok = false;
      error = errno;
      std::error_code ec;
      fs::remove(JobFile(id, ".job"), ec);
    }
    if (!ok) {
      std::error_code ec;
      fs::remove(partial, ec);
      fs::remove(complete, ec);
      return Fail(internal::WriteErrorFromErrno(error));
    }
    // Accepted: from here on the job is in the spool until it is delivered.
    {
      JobLock lock(id);
      if (lock.held()) Despool(job->info, lock);
    }
    std::lock_guard lock(lastMutex);
    lastEnded = job->info;
    return TRUE;
  });
}
