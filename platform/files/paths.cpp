// The virtual Windows root and the mapping between Windows and host paths.

#include <fcntl.h>
#include <pwd.h>
#include <stdlib.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <atomic>
#include <mutex>
#include <system_error>
#include <vector>

#include "platform/include/host/files.h"

namespace fs = std::filesystem;

namespace platform::files {
namespace {

constexpr char16_t kSystemDirectory[] = u"C:\\WINDOWS\\system32";
constexpr char16_t kDriverDirectory[] = u"C:\\WINDOWS\\system32\\spool\\drivers\\w32x86\\2";

struct RootState {
  std::mutex mutex;
  std::optional<fs::path> override;
  fs::path prepared;  // the root whose folders were last made
  std::optional<std::string> problem;  // why the prepared root is refused
  std::atomic<uint64_t> generation{1};
};

RootState& State() {
  static RootState* state = new RootState;  // outlives every static destructor
  return *state;
}

fs::path DefaultRoot() {
  if (const char* root = getenv("ORV_ROOT"); root != nullptr && *root != '\0') {
    return fs::absolute(root);
  }
  if (const char* data = getenv("XDG_DATA_HOME"); data != nullptr && *data == '/') {
    return fs::path(data) / "orv";
  }
  const char* home = getenv("HOME");
  if (home == nullptr || *home == '\0') {
    if (const passwd* pw = getpwuid(getuid()); pw != nullptr) home = pw->pw_dir;
  }
  return fs::path(home != nullptr ? home : "/tmp") / ".local" / "share" / "orv";
}

// Makes dir (its parents as they come) and leaves it 0700 whatever the
// umask: the root holds the user's jobs and settings.
void MakePrivateDirectory(const fs::path& dir) {
  std::error_code ec;
  if (!fs::is_directory(dir, ec)) {
    fs::create_directories(dir.parent_path(), ec);
    ::mkdir(dir.c_str(), 0700);
  }
  struct stat info;
  if (::lstat(dir.c_str(), &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == ::geteuid() &&
      (info.st_mode & 077) != 0)
    ::chmod(dir.c_str(), 0700);
}

// Why a root cannot be used: it must be a folder of this user that nobody
// else may write to, or another user could plant files and links in it.
std::optional<std::string> CheckRoot(const fs::path& root) {
  struct stat info;
  if (::stat(root.c_str(), &info) != 0) return "root " + root.string() + ": " + std::strerror(errno);
  if (!S_ISDIR(info.st_mode)) return "root " + root.string() + ": is not a folder";
  if (info.st_uid != ::geteuid())
    return "root " + root.string() + ": belongs to another user (uid " + std::to_string(info.st_uid) + ")";
  if ((info.st_mode & 022) != 0) {
    char mode[8];
    std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(info.st_mode & 07777));
    return "root " + root.string() + ": other users may write to it (mode " + mode + ")";
  }
  return std::nullopt;
}

std::optional<std::string> Prepare(const fs::path& root) {
  std::error_code ec;
  if (fs::symlink_status(root, ec).type() == fs::file_type::not_found) {
    fs::create_directories(root.parent_path(), ec);
    ::mkdir(root.c_str(), 0700);
  }
  // Checked before it is made private: a root open to others may already
  // hold what they planted.
  if (auto problem = CheckRoot(root)) return problem;
  MakePrivateDirectory(root);
  MakePrivateDirectory(root / "drive_c");
  MakePrivateDirectory(root / "spool");
  fs::create_directories(root / "drive_c" / "WINDOWS" / "system32" / "spool" / "drivers" / "w32x86" / "2",
                         ec);
  return std::nullopt;
}

bool IsSeparator(char16_t c) { return c == u'\\' || c == u'/'; }

bool IsInvalidNameChar(char16_t c) {
  return c < 0x20 || c == u'<' || c == u'>' || c == u':' || c == u'"' || c == u'|' || c == u'?' ||
         c == u'*';
}

// The entry of dir whose name equals name without regard to case: the exact
// spelling when it exists, else the first match in name order.
std::optional<std::string> FindEntry(const fs::path& dir, std::u16string_view name) {
  std::string exact = base::ToUtf8(name);
  std::error_code ec;
  if (fs::symlink_status(dir / exact, ec).type() != fs::file_type::not_found && !ec) return exact;
  std::optional<std::string> best;
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    std::string candidate = it->path().filename().string();
    if (base::EqualsIgnoreCase(base::FromUtf8(candidate), name) && (!best || candidate < *best)) {
      best = std::move(candidate);
    }
  }
  return best;
}

}  // namespace

fs::path Root() {
  RootState& state = State();
  std::lock_guard lock(state.mutex);
  fs::path root = state.override ? *state.override : DefaultRoot();
  if (root != state.prepared) {
    state.problem = Prepare(root);
    state.prepared = root;
  }
  return root;
}

std::optional<std::string> RootProblem() {
  fs::path root = Root();
  RootState& state = State();
  std::lock_guard lock(state.mutex);
  return state.prepared == root ? state.problem : std::nullopt;
}

int OpenRegularFile(const fs::path& path, int flags) {
  int fd = ::open(path.c_str(), flags | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return -1;
  struct stat info;
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    ::close(fd);
    errno = EINVAL;
    return -1;
  }
  // O_NONBLOCK only kept the open from waiting on a FIFO or device.
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  return fd;
}

int CreateUniqueFile(const fs::path& base, std::string_view suffix, fs::path& created) {
  static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  for (int tries = 0; tries < 100; ++tries) {
    unsigned char bytes[12];
    if (::getrandom(bytes, sizeof bytes, 0) != static_cast<ssize_t>(sizeof bytes)) return -1;
    std::string name = base.filename().string() + ".";
    for (unsigned char b : bytes) name += kLetters[b % (sizeof kLetters - 1)];
    name += suffix;
    fs::path path = base.parent_path() / name;
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0) {
      created = path;
      return fd;
    }
    if (errno != EEXIST) return -1;
  }
  errno = EEXIST;
  return -1;
}

void SetRoot(const fs::path& root) {
  RootState& state = State();
  std::lock_guard lock(state.mutex);
  if (root.empty()) {
    state.override.reset();
  } else {
    state.override = fs::absolute(root).lexically_normal();
  }
  state.prepared.clear();
  state.generation.fetch_add(1);
}

std::optional<fs::path> RootOverride() {
  RootState& state = State();
  std::lock_guard lock(state.mutex);
  return state.override;
}

uint64_t RootGeneration() { return State().generation.load(); }

std::optional<fs::path> ToHostPath(std::u16string_view path) {
  auto refuse = [](DWORD error) -> std::optional<fs::path> {
    SetLastError(error);
    return std::nullopt;
  };
  if (path.empty() || path.find(u'\0') != std::u16string_view::npos) {
    return refuse(ERROR_PATH_NOT_FOUND);
  }
  // UNC (\\server\share) and device (\\?\, \\.\) paths name no place in the root.
  if (path.size() >= 2 && IsSeparator(path[0]) && IsSeparator(path[1])) {
    return refuse(ERROR_PATH_NOT_FOUND);
  }
  std::u16string_view rest = path;
  if (path.size() >= 2 && path[1] == u':') {
    if (path[0] != u'C' && path[0] != u'c') return refuse(ERROR_PATH_NOT_FOUND);
    rest = path.substr(2);  // "C:x" is relative to C:'s current directory, C:\ .
  }

  std::vector<std::u16string_view> components;
  size_t pos = 0;
  while (pos <= rest.size()) {
    size_t end = pos;
    while (end < rest.size() && !IsSeparator(rest[end])) ++end;
    std::u16string_view component = rest.substr(pos, end - pos);
    pos = end + 1;
    if (component.empty() || component == u".") continue;
    if (component == u"..") {
      if (components.empty()) return refuse(ERROR_ACCESS_DENIED);
      components.pop_back();
      continue;
    }
    for (char16_t c : component) {
      if (IsInvalidNameChar(c)) return refuse(ERROR_PATH_NOT_FOUND);
    }
    // Windows drops trailing dots and spaces from a name: "x." is "x".
    while (!component.empty() && (component.back() == u'.' || component.back() == u' ')) {
      component.remove_suffix(1);
    }
    if (component.empty()) return refuse(ERROR_PATH_NOT_FOUND);
    components.push_back(component);
  }

  fs::path host = Root() / "drive_c";
  bool existing = true;
  for (std::u16string_view component : components) {
    std::optional<std::string> entry;
    if (existing) entry = FindEntry(host, component);
    if (!entry) {
      existing = false;
      entry = base::ToUtf8(component);
    }
    host /= *entry;
  }
  return host;
}

std::optional<std::u16string> ToWindowsPath(const fs::path& hostPath) {
  const fs::path driveC = Root() / "drive_c";
  auto relativeTo = [](const fs::path& path, const fs::path& base) -> std::optional<fs::path> {
    fs::path relative = path.lexically_relative(base);
    if (relative.empty()) return std::nullopt;
    if (auto first = relative.begin(); first != relative.end() && *first == "..") return std::nullopt;
    return relative;
  };
  std::error_code ec;
  fs::path absolute = fs::absolute(hostPath, ec).lexically_normal();
  std::optional<fs::path> relative = relativeTo(absolute, driveC.lexically_normal());
  if (!relative) {
    // The root may be reached through a symbolic link (/tmp on some systems).
    fs::path canonicalRoot = fs::weakly_canonical(driveC, ec);
    fs::path canonicalPath = fs::weakly_canonical(absolute, ec);
    if (!ec) relative = relativeTo(canonicalPath, canonicalRoot);
  }
  if (!relative) {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return std::nullopt;
  }
  std::u16string windows = u"C:";
  for (const fs::path& part : *relative) {
    if (part == "." || part.empty()) continue;
    windows += u'\\';
    windows += base::FromUtf8(part.string());
  }
  if (windows.size() == 2) windows += u'\\';
  return windows;
}

std::u16string SystemDirectory() { return kSystemDirectory; }
std::u16string DriverDirectory() { return kDriverDirectory; }

}  // namespace platform::files
