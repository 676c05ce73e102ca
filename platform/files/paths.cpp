// The virtual Windows root and the mapping between Windows and host paths.

#include <pwd.h>
#include <stdlib.h>
#include <unistd.h>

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

void Prepare(const fs::path& root) {
  std::error_code ec;
  fs::create_directories(root / "drive_c" / "WINDOWS" / "system32" / "spool" / "drivers" / "w32x86" / "2",
                         ec);
  fs::create_directories(root / "spool", ec);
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
    Prepare(root);
    state.prepared = root;
  }
  return root;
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
