// The registry on SQLite.
//
// Schema: keys(id, parent, name, folded, class, written) with the roots as
// rows whose parent is 0; vals(id, key, name, folded, type, data). "folded"
// is the upper-cased name, so names compare without regard to case while the
// spelling given first is kept. Row ids only grow (AUTOINCREMENT), so
// ordering by id is creation order and a deleted key's id never comes back
// for a handle still open on it.

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <type_traits>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "platform/include/host/export_guard.h"
#include "platform/include/host/files.h"
#include "platform/include/winreg.h"

namespace platform::registry {
namespace {

constexpr DWORD kMaxKeyNameLength = 255;
constexpr DWORD kMaxValueNameLength = 16383;
constexpr int kBusyTimeoutMs = 30000;

struct Root {
  HKEY handle;
  const char* name;
};
const Root kRoots[] = {
    {HKEY_CLASSES_ROOT, "HKEY_CLASSES_ROOT"},   {HKEY_CURRENT_USER, "HKEY_CURRENT_USER"},
    {HKEY_LOCAL_MACHINE, "HKEY_LOCAL_MACHINE"}, {HKEY_USERS, "HKEY_USERS"},
    {HKEY_CURRENT_CONFIG, "HKEY_CURRENT_CONFIG"},
};

constexpr char kSchema[] = R"sql(
CREATE TABLE IF NOT EXISTS keys(
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  parent INTEGER NOT NULL,
  name TEXT NOT NULL,
  folded TEXT NOT NULL,
  class TEXT NOT NULL DEFAULT '',
  written INTEGER NOT NULL DEFAULT 0,
  UNIQUE(parent, folded));
CREATE TABLE IF NOT EXISTS vals(
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  key INTEGER NOT NULL,
  name TEXT NOT NULL,
  folded TEXT NOT NULL,
  type INTEGER NOT NULL,
  data BLOB NOT NULL,
  UNIQUE(key, folded));
)sql";

std::string Fold(std::u16string_view name) { return base::ToUtf8(base::ToUpper(name)); }

// 100-nanosecond intervals since 1601, as FILETIME counts.
int64_t Now() {
  using namespace std::chrono;
  constexpr int64_t kUnixEpochAsFileTime = 116444736000000000LL;
  return kUnixEpochAsFileTime +
         duration_cast<nanoseconds>(system_clock::now().time_since_epoch()).count() / 100;
}

bool IsStringType(DWORD type) {
  return type == REG_SZ || type == REG_EXPAND_SZ || type == REG_MULTI_SZ;
}

REGSAM MapAccess(REGSAM access) {
  if (access & (MAXIMUM_ALLOWED | GENERIC_ALL)) access |= KEY_ALL_ACCESS;
  if (access & GENERIC_READ) access |= KEY_READ;
  if (access & GENERIC_WRITE) access |= KEY_WRITE;
  if (access & GENERIC_EXECUTE) access |= KEY_EXECUTE;
  return access;
}

// Prepared statements of the open connection, kept for reuse: preparing
// costs more than running these small queries. Used under the store's lock.
struct StatementCache {
  sqlite3* db = nullptr;
  std::unordered_map<std::string, sqlite3_stmt*> entries;
  std::unordered_set<sqlite3_stmt*> inUse;

  // Before the connection closes.
  void Clear() {
    for (auto& entry : entries) sqlite3_finalize(entry.second);
    Forget();
  }
  // In a forked child, whose copy of the parent's connection is never touched.
  void Forget() {
    entries.clear();
    inUse.clear();
    db = nullptr;
  }
};

StatementCache& Cache() {
  static StatementCache* cache = new StatementCache;
  return *cache;
}

class Statement {
 public:
  Statement(sqlite3* db, const std::string& sql) {
    StatementCache& cache = Cache();
    if (cache.db != db) {
      cache.Forget();
      cache.db = db;
    }
    auto found = cache.entries.find(sql);
    if (found != cache.entries.end() && !cache.inUse.count(found->second)) {
      stmt = found->second;
    } else {
      sqlite3_stmt* prepared = nullptr;
      const int rc = sqlite3_prepare_v2(db, sql.c_str(), -1, &prepared, nullptr);
      // Finalized here unless the cache or this statement takes it.
      base::UniqueHandle<sqlite3_stmt*, sqlite3_finalize> owner(prepared);
      if (rc != SQLITE_OK) return;
      if (found == cache.entries.end()) {
        cache.entries.emplace(sql, prepared);
      } else {
        own = true;  // the cached one is busy further up the call
      }
      stmt = owner.release();
    }
    if (!own) cache.inUse.insert(stmt);
    ok = true;
  }
  ~Statement() {
    if (stmt == nullptr) return;
    if (own) {
      sqlite3_finalize(stmt);
      return;
    }
    sqlite3_reset(stmt);
    sqlite3_clear_bindings(stmt);
    Cache().inUse.erase(stmt);
  }
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  Statement& Bind(int index, int64_t value) {
    if (ok) ok = sqlite3_bind_int64(stmt, index, value) == SQLITE_OK;
    return *this;
  }
  Statement& Bind(int index, const std::string& text) {
    if (ok) ok = sqlite3_bind_text(stmt, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT) == SQLITE_OK;
    return *this;
  }
  Statement& BindBlob(int index, const void* data, size_t size) {
    // A zero-length blob still binds as a blob (not NULL), so the NOT NULL holds.
    static const char kEmpty = 0;
    if (ok) {
      ok = sqlite3_bind_blob(stmt, index, size ? data : &kEmpty, static_cast<int>(size), SQLITE_TRANSIENT) ==
           SQLITE_OK;
    }
    return *this;
  }
  // SQLITE_ROW, SQLITE_DONE, or an error code.
  int Step() {
    if (!ok) return SQLITE_ERROR;
    int rc = sqlite3_step(stmt);
    if (rc != SQLITE_ROW && rc != SQLITE_DONE) ok = false;
    return rc;
  }
  bool Run() { return Step() == SQLITE_DONE; }
  int64_t Int(int column) const { return sqlite3_column_int64(stmt, column); }
  std::string Text(int column) const {
    const unsigned char* text = sqlite3_column_text(stmt, column);
    return text ? std::string(reinterpret_cast<const char*>(text), sqlite3_column_bytes(stmt, column))
                : std::string();
  }
  std::vector<BYTE> Blob(int column) const {
    const BYTE* data = static_cast<const BYTE*>(sqlite3_column_blob(stmt, column));
    int size = sqlite3_column_bytes(stmt, column);
    return data ? std::vector<BYTE>(data, data + size) : std::vector<BYTE>();
  }
  bool Ok() const { return ok; }

 private:
  sqlite3_stmt* stmt = nullptr;
  bool ok = false;
  bool own = false;
};

void CloseAtExit();

// Why the database file cannot be the registry, or nullopt. A missing file
// is made, empty and 0600 (SQLite gives its journal files the same mode).
// An existing one must be a SQLite database whose pages are all there: a
// damaged file is reported, never opened for writing.
std::optional<std::string> CheckDatabaseFile(const std::string& path) {
  base::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  if (!fd && errno == ENOENT) fd.reset(::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  // Another process made it in between: read that one.
  if (!fd && errno == EEXIST) fd.reset(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  if (!fd) return std::string(std::strerror(errno));
  struct stat info;
  if (::fstat(fd.get(), &info) != 0) return std::string(std::strerror(errno));
  if (S_ISDIR(info.st_mode)) return std::string("is a folder, not a registry database");
  if (!S_ISREG(info.st_mode)) return std::string("is not a regular file");
  if (info.st_uid == ::geteuid() && (info.st_mode & 077) != 0) ::fchmod(fd.get(), 0600);
  if (info.st_size == 0) return std::nullopt;  // new: SQLite writes the header
  // The header of the SQLite file format: the magic string, the page size
  // (big-endian at 16, 1 meaning 65536), the change counter (24), the page
  // count (28) and the change counter it is valid for (92).
  unsigned char header[100];
  if (info.st_size < static_cast<off_t>(sizeof header) ||
      ::pread(fd.get(), header, sizeof header, 0) != static_cast<ssize_t>(sizeof header) ||
      std::memcmp(header, "SQLite format 3", 16) != 0)
    return std::string("is not a registry database (damaged or another kind of file)");
  auto be32 = [&](int at) {
    return uint32_t{header[at]} << 24 | uint32_t{header[at + 1]} << 16 | uint32_t{header[at + 2]} << 8 | header[at + 3];
  };
  uint32_t pageSize = uint32_t{header[16]} << 8 | header[17];
  if (pageSize == 1) pageSize = 65536;
  if (pageSize < 512 || (pageSize & (pageSize - 1)) != 0)
    return std::string("is not a registry database (damaged header)");
  const uint64_t pages = be32(28);
  const uint64_t size = static_cast<uint64_t>(info.st_size);
  // While another process has the database open, its write-ahead log may be
  // copied back into the file: the new page count is written first and the
  // file grows page by page after it. A file that looks short then is not
  // judged here; SQLite itself reports a damaged one when it is opened.
  std::error_code ec;
  const auto logSize = std::filesystem::file_size(path + "-wal", ec);
  const bool logInUse = !ec && logSize > 0;
  if (!logInUse && (size % pageSize != 0 || (be32(24) == be32(92) && size < pages * pageSize)))
    return "is damaged: " + std::to_string(size) + " bytes, cut short of its " + std::to_string(pages) +
           " pages of " + std::to_string(pageSize);
  return std::nullopt;
}

struct OpenKey {
  int64_t id;
  REGSAM access;
  uint64_t generation;
};

struct Value {
  std::u16string name;
  DWORD type = REG_NONE;
  std::vector<BYTE> data;
};

// Holds the connection and the table of open keys. One per process; every
// call takes the lock, so threads may share keys.
class Store {
 public:
  std::mutex mutex;

  // Connects, or reconnects when the root changed (or after a fork: a SQLite
  // connection must not cross into a child process, so the parent's is left
  // alone there).
  LONG Connect() {
    uint64_t generation = files::RootGeneration();
    pid_t pid = getpid();
    if (db != nullptr && generation == dbGeneration && pid == dbPid) return ERROR_SUCCESS;
    Disconnect();
    problem.reset();
    std::string path = (files::Root() / "registry.db").string();
    if (auto refused = files::RootProblem()) {
      problem = *refused;
      return ERROR_ACCESS_DENIED;
    }
    if (auto damaged = CheckDatabaseFile(path)) {
      problem = "registry " + path + ": " + *damaged;
      return ERROR_REGISTRY_CORRUPT;
    }
    LONG rc = OpenDatabase(path, generation, pid);
    if (rc != ERROR_SUCCESS && !problem) {
      problem = "registry " + path + ": " +
                (rc == ERROR_BUSY ? std::string("busy (another process holds it)") : std::string("cannot be opened"));
    }
    return rc;
  }

  // Why the last connect failed, naming the file, or nullopt.
  const std::optional<std::string>& Problem() const { return problem; }

 private:
  LONG OpenDatabase(const std::string& path, uint64_t generation, pid_t pid) {
    sqlite3* handle = nullptr;
    // sqlite3_open_v2 may hand out a connection even when it fails.
    const int openRc = sqlite3_open_v2(path.c_str(), &handle,
                                       SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
    base::UniqueHandle<sqlite3*, sqlite3_close> owner(handle);
    if (openRc != SQLITE_OK) return ERROR_CANTOPEN;
    sqlite3* const opened = owner.get();
    sqlite3_busy_timeout(opened, kBusyTimeoutMs);
    // Switching a new database to WAL needs it to itself for a moment, and
    // SQLite reports a second process doing the same as busy without waiting
    // on the busy handler; so wait here.
    int walRc = SQLITE_BUSY;
    for (int waited = 0; waited < kBusyTimeoutMs; waited += 5) {
      walRc = sqlite3_exec(opened, "PRAGMA journal_mode=WAL", nullptr, nullptr, nullptr);
      if (walRc != SQLITE_BUSY && walRc != SQLITE_LOCKED) break;
      usleep(5000);
    }
    // NORMAL keeps every committed transaction across a killed process; only
    // a power loss could take back the latest ones, never half of one.
    if (walRc != SQLITE_OK ||
        sqlite3_exec(opened, "PRAGMA synchronous=NORMAL", nullptr, nullptr, nullptr) != SQLITE_OK) {
      if (walRc == SQLITE_BUSY || walRc == SQLITE_LOCKED) return ERROR_BUSY;
      problem = "registry " + path + ": is damaged (" + sqlite3_errmsg(opened) + ")";
      return ERROR_REGISTRY_CORRUPT;
    }
    db = owner.release();
    dbGeneration = generation;
    dbPid = pid;
    // Closing at exit folds the write-ahead log back into registry.db.
    static const bool closeAtExit = [] { return std::atexit(&CloseAtExit) == 0; }();
    (void)closeAtExit;
    LONG rc = Write([&] {
      if (sqlite3_exec(db, kSchema, nullptr, nullptr, nullptr) != SQLITE_OK) return ERROR_REGISTRY_IO_FAILED;
      for (const Root& root : kRoots) {
        Statement insert(db, "INSERT OR IGNORE INTO keys(parent, name, folded) VALUES(0, ?1, ?1)");
        if (!insert.Bind(1, std::string(root.name)).Run()) return ERROR_REGISTRY_IO_FAILED;
      }
      return ERROR_SUCCESS;
    });
    if (rc == ERROR_SUCCESS) {
      for (const Root& root : kRoots) {
        Statement select(db, "SELECT id FROM keys WHERE parent = 0 AND folded = ?1");
        if (select.Bind(1, std::string(root.name)).Step() != SQLITE_ROW) {
          rc = ERROR_REGISTRY_CORRUPT;
          break;
        }
        rootIds[reinterpret_cast<uintptr_t>(root.handle)] = select.Int(0);
      }
    }
    if (rc != ERROR_SUCCESS) {
      if (rc != ERROR_BUSY) problem = "registry " + path + ": is damaged (" + sqlite3_errmsg(db) + ")";
      Disconnect();
    }
    return rc;
  }

 public:

  // Runs body as one IMMEDIATE transaction: the write lock is taken first
  // (waiting up to the busy time-out), so two writers never deadlock.
  template <class Body>
  LONG Write(Body body) {
    if (sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) != SQLITE_OK) {
      return sqlite3_errcode(db) == SQLITE_BUSY ? ERROR_BUSY : ERROR_REGISTRY_IO_FAILED;
    }
    // Rolled back unless committed, also when body throws: a transaction
    // left open would hold the write lock for good.
    struct Rollback {
      sqlite3* db;
      ~Rollback() {
        if (db != nullptr) sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
      }
    } rollback{db};
    LONG rc = body();
    if (rc == ERROR_SUCCESS && sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK) {
      rc = ERROR_REGISTRY_IO_FAILED;
    }
    if (rc == ERROR_SUCCESS) rollback.db = nullptr;
    return rc;
  }

  sqlite3* Db() const { return db; }

  // Finalizes the cached statements and closes the connection; a forked
  // child's copy of the parent's connection is only forgotten.
  void Disconnect() {
    if (db != nullptr && dbPid == getpid()) {
      Cache().Clear();
      sqlite3_close(db);
    } else {
      Cache().Forget();
    }
    db = nullptr;
    rootIds.clear();
  }

  // The key behind a handle, checked to still exist.
  LONG Resolve(HKEY key, REGSAM needed, int64_t& id, REGSAM* granted = nullptr) {
    LONG rc = Connect();
    if (rc != ERROR_SUCCESS) return rc;
    auto root = rootIds.find(reinterpret_cast<uintptr_t>(key));
    if (root != rootIds.end()) {
      id = root->second;
      if (granted != nullptr) *granted = KEY_ALL_ACCESS;
      return ERROR_SUCCESS;
    }
    auto open = handles.find(reinterpret_cast<uintptr_t>(key));
    if (open == handles.end() || open->second.generation != dbGeneration) return ERROR_INVALID_HANDLE;
    if ((open->second.access & needed) != needed) return ERROR_ACCESS_DENIED;
    id = open->second.id;
    if (granted != nullptr) *granted = open->second.access;
    return KeyExists(id) ? ERROR_SUCCESS : ERROR_KEY_DELETED;
  }

  bool IsRoot(int64_t id) const {
    return std::any_of(rootIds.begin(), rootIds.end(), [&](const auto& entry) { return entry.second == id; });
  }

  bool KeyExists(int64_t id) {
    Statement select(db, "SELECT 1 FROM keys WHERE id = ?1");
    return select.Bind(1, id).Step() == SQLITE_ROW;
  }

  std::optional<int64_t> Child(int64_t parent, std::u16string_view name) {
    Statement select(db, "SELECT id FROM keys WHERE parent = ?1 AND folded = ?2");
    if (select.Bind(1, parent).Bind(2, Fold(name)).Step() != SQLITE_ROW) return std::nullopt;
    return select.Int(0);
  }

  HKEY NewHandle(int64_t id, REGSAM access) {
    uintptr_t value = nextHandle;
    nextHandle += 4;
    handles[value] = OpenKey{id, MapAccess(access), dbGeneration};
    return reinterpret_cast<HKEY>(value);
  }

  bool CloseHandle(HKEY key) { return handles.erase(reinterpret_cast<uintptr_t>(key)) != 0; }

  bool IsPredefined(HKEY key) const {
    return std::any_of(std::begin(kRoots), std::end(kRoots), [&](const Root& root) { return root.handle == key; });
  }

  std::optional<Value> FindValue(int64_t key, std::u16string_view name) {
    Statement select(db, "SELECT name, type, data FROM vals WHERE key = ?1 AND folded = ?2");
    if (select.Bind(1, key).Bind(2, Fold(name)).Step() != SQLITE_ROW) return std::nullopt;
    return Value{base::FromUtf8(select.Text(0)), static_cast<DWORD>(select.Int(1)), select.Blob(2)};
  }

  void Touch(int64_t key) {
    Statement update(db, "UPDATE keys SET written = ?2 WHERE id = ?1");
    update.Bind(1, key).Bind(2, Now()).Run();
  }

 private:
  sqlite3* db = nullptr;
  uint64_t dbGeneration = 0;
  pid_t dbPid = 0;
  std::unordered_map<uintptr_t, int64_t> rootIds;
  std::unordered_map<uintptr_t, OpenKey> handles;
  uintptr_t nextHandle = 0x10000;
  std::optional<std::string> problem;
};

Store& TheStore() {
  static Store* store = new Store;  // outlives every static destructor
  return *store;
}

void CloseAtExit() {
  Store& store = TheStore();
  std::lock_guard lock(store.mutex);
  store.Disconnect();
}

// Splits a sub key path at its backslashes. One trailing backslash is
// allowed, as Windows allows it; any other empty part ("\\a", "a\\\\b") is
// refused, so that no key is named with a path that reads as another.
LONG SplitPath(std::u16string_view path, std::vector<std::u16string_view>& parts) {
  if (!path.empty() && path.front() == u'\\') return ERROR_BAD_PATHNAME;
  if (!path.empty() && path.back() == u'\\') path.remove_suffix(1);
  if (path.empty()) return ERROR_SUCCESS;
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = path.find(u'\\', start);
    if (end == std::u16string_view::npos) end = path.size();
    if (end == start) return ERROR_BAD_PATHNAME;
    parts.push_back(path.substr(start, end - start));
    start = end + 1;
  }
  return ERROR_SUCCESS;
}

// Windows-1252 text of an A call as UTF-16, and back.
std::u16string Wide(LPCSTR text) { return text ? base::FromAnsi(text) : std::u16string(); }

std::vector<BYTE> WideBytes(std::u16string_view text) {
  std::vector<BYTE> bytes(text.size() * 2);
  for (size_t i = 0; i < text.size(); ++i) {
    bytes[2 * i] = static_cast<BYTE>(text[i] & 0xFF);
    bytes[2 * i + 1] = static_cast<BYTE>(text[i] >> 8);
  }
  return bytes;
}

std::u16string FromWideBytes(const std::vector<BYTE>& bytes) {
  std::u16string text(bytes.size() / 2, u'\0');
  for (size_t i = 0; i < text.size(); ++i) {
    text[i] = static_cast<char16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8));
  }
  return text;
}

// Copies data out the way RegQueryValueEx does: the size always, the bytes
// only when they fit. A string value stored without its NUL gets one after
// the data when a whole WCHAR of room is left, as Windows does; the size
// reported stays the size stored.
LONG CopyData(const std::vector<BYTE>& data, DWORD type, LPBYTE out, LPDWORD outSize) {
  if (outSize == nullptr) return ERROR_SUCCESS;
  DWORD size = static_cast<DWORD>(data.size());
  if (out == nullptr) {
    *outSize = size;
    return ERROR_SUCCESS;
  }
  if (*outSize < size) {
    *outSize = size;
    return ERROR_MORE_DATA;
  }
  if (size) std::memcpy(out, data.data(), size);
  bool terminated = size >= 2 && size % 2 == 0 && data[size - 1] == 0 && data[size - 2] == 0;
  if (IsStringType(type) && !terminated && size % 2 == 0 && *outSize >= size + 2) {
    out[size] = 0;
    out[size + 1] = 0;
  }
  *outSize = size;
  return ERROR_SUCCESS;
}

// The ANSI form of a value's data: strings through the ANSI code page (one
// byte per character), everything else as stored.
std::vector<BYTE> AnsiData(const Value& value) {
  if (!IsStringType(value.type)) return value.data;
  std::string ansi = base::ToAnsi(FromWideBytes(value.data));
  std::vector<BYTE> bytes(ansi.begin(), ansi.end());
  if (value.data.size() % 2) bytes.push_back(value.data.back());  // a stray odd byte stays
  return bytes;
}

// Copies a name into a caller's character buffer: size in, the buffer with
// room for the NUL; out, the length without it.
template <class Char>
LONG CopyName(std::basic_string_view<Char> name, Char* out, LPDWORD outSize) {
  if (out == nullptr || outSize == nullptr) return ERROR_INVALID_PARAMETER;
  if (*outSize <= name.size()) return ERROR_MORE_DATA;
  std::copy(name.begin(), name.end(), out);
  out[name.size()] = 0;
  *outSize = static_cast<DWORD>(name.size());
  return ERROR_SUCCESS;
}

// Runs body(store, id) under the store's lock, with the handle resolved to its
// key for the access needed; the resolving error otherwise.
template <class Body>
LONG WithKey(HKEY key, REGSAM needed, Body body) {
  Store& store = TheStore();
  std::lock_guard lock(store.mutex);
  int64_t id = 0;
  LONG rc = store.Resolve(key, needed, id);
  if (rc != ERROR_SUCCESS) return rc;
  return body(store, id);
}

LONG OpenKeyImpl(HKEY key, std::u16string_view subKey, REGSAM access, PHKEY result) {
  if (result == nullptr) return ERROR_INVALID_PARAMETER;
  *result = nullptr;
  return WithKey(key, 0, [&](Store& store, int64_t id) -> LONG {
    std::vector<std::u16string_view> parts;
    if (LONG rc = SplitPath(subKey, parts); rc != ERROR_SUCCESS) return rc;
    for (std::u16string_view part : parts) {
      std::optional<int64_t> child = store.Child(id, part);
      if (!child) return ERROR_FILE_NOT_FOUND;
      id = *child;
    }
    *result = store.NewHandle(id, access);
    return ERROR_SUCCESS;
  });
}

LONG CreateKeyImpl(HKEY key, std::u16string_view subKey, std::u16string_view keyClass, REGSAM access,
                   PHKEY result, LPDWORD disposition) {
  if (result == nullptr) return ERROR_INVALID_PARAMETER;
  *result = nullptr;
  Store& store = TheStore();
  std::lock_guard lock(store.mutex);
  int64_t id = 0;
  REGSAM granted = 0;
  LONG rc = store.Resolve(key, 0, id, &granted);
  if (rc != ERROR_SUCCESS) return rc;
  std::vector<std::u16string_view> parts;
  if ((rc = SplitPath(subKey, parts)) != ERROR_SUCCESS) return rc;
  for (std::u16string_view part : parts) {
    if (part.size() > kMaxKeyNameLength) return ERROR_INVALID_PARAMETER;
  }
  bool created = false;
  rc = store.Write([&] {
    // Another process may have deleted the key since it was resolved.
    if (!store.KeyExists(id)) return ERROR_KEY_DELETED;
    for (size_t i = 0; i < parts.size(); ++i) {
      if (std::optional<int64_t> child = store.Child(id, parts[i])) {
        id = *child;
        continue;
      }
      // Creating below a key needs the right to, on the handle given.
      if (!(granted & KEY_CREATE_SUB_KEY)) return ERROR_ACCESS_DENIED;
      Statement insert(store.Db(), "INSERT INTO keys(parent, name, folded, class, written) VALUES(?1, ?2, ?3, ?4, ?5)");
      insert.Bind(1, id).Bind(2, base::ToUtf8(parts[i])).Bind(3, Fold(parts[i]));
      insert.Bind(4, i + 1 == parts.size() ? base::ToUtf8(keyClass) : std::string()).Bind(5, Now());
      if (!insert.Run()) return ERROR_REGISTRY_IO_FAILED;
      id = sqlite3_last_insert_rowid(store.Db());
      created = true;
    }
    return ERROR_SUCCESS;
  });
  if (rc != ERROR_SUCCESS) return rc;
  if (disposition != nullptr) *disposition = created ? REG_CREATED_NEW_KEY : REG_OPENED_EXISTING_KEY;
  *result = store.NewHandle(id, access);
  return ERROR_SUCCESS;
}

LONG QueryValueImpl(HKEY key, std::u16string_view name, LPDWORD reserved, std::optional<Value>& value) {
  if (reserved != nullptr) return ERROR_INVALID_PARAMETER;
  return WithKey(key, KEY_QUERY_VALUE, [&](Store& store, int64_t id) {
    value = store.FindValue(id, name);
    return value ? ERROR_SUCCESS : ERROR_FILE_NOT_FOUND;
  });
}

LONG SetValueImpl(HKEY key, std::u16string_view name, DWORD type, const BYTE* data, size_t size) {
  if (name.size() > kMaxValueNameLength) return ERROR_INVALID_PARAMETER;
  return WithKey(key, KEY_SET_VALUE, [&](Store& store, int64_t id) {
    return store.Write([&] {
      // Another process may have deleted the key since it was resolved.
      if (!store.KeyExists(id)) return ERROR_KEY_DELETED;
      // An existing value keeps its place in the enumeration order.
      Statement update(store.Db(), "UPDATE vals SET type = ?3, data = ?4 WHERE key = ?1 AND folded = ?2");
      update.Bind(1, id).Bind(2, Fold(name)).Bind(3, type).BindBlob(4, data, size);
      if (!update.Run()) return ERROR_REGISTRY_IO_FAILED;
      if (sqlite3_changes(store.Db()) == 0) {
        Statement insert(store.Db(), "INSERT INTO vals(key, name, folded, type, data) VALUES(?1, ?2, ?3, ?4, ?5)");
        insert.Bind(1, id).Bind(2, base::ToUtf8(name)).Bind(3, Fold(name)).Bind(4, type).BindBlob(5, data, size);
        if (!insert.Run()) return ERROR_REGISTRY_IO_FAILED;
      }
      store.Touch(id);
      return ERROR_SUCCESS;
    });
  });
}

LONG DeleteValueImpl(HKEY key, std::u16string_view name) {
  return WithKey(key, KEY_SET_VALUE, [&](Store& store, int64_t id) {
    return store.Write([&] {
      Statement remove(store.Db(), "DELETE FROM vals WHERE key = ?1 AND folded = ?2");
      if (!remove.Bind(1, id).Bind(2, Fold(name)).Run()) return ERROR_REGISTRY_IO_FAILED;
      if (sqlite3_changes(store.Db()) == 0) return ERROR_FILE_NOT_FOUND;
      store.Touch(id);
      return ERROR_SUCCESS;
    });
  });
}

// RegDeleteKey (tree false): one key without sub keys, with its values; an
// empty sub key names the key the handle is open on. RegDeleteTree: the key
// and everything below it, or with no (or an empty) sub key everything below
// the key and its values, keeping the key itself.
LONG DeleteKeyImpl(HKEY key, const std::u16string* subKey, bool tree) {
  return WithKey(key, 0, [&](Store& store, int64_t id) -> LONG {
    bool keepTop = subKey == nullptr;
    if (subKey != nullptr) {
      std::vector<std::u16string_view> parts;
      if (LONG rc = SplitPath(*subKey, parts); rc != ERROR_SUCCESS) return rc;
      keepTop = tree && parts.empty();
      for (std::u16string_view part : parts) {
        std::optional<int64_t> child = store.Child(id, part);
        if (!child) return ERROR_FILE_NOT_FOUND;
        id = *child;
      }
    }
    if (!keepTop && store.IsRoot(id)) return ERROR_ACCESS_DENIED;
    return store.Write([&] {
      if (!tree) {
        Statement children(store.Db(), "SELECT 1 FROM keys WHERE parent = ?1 LIMIT 1");
        if (children.Bind(1, id).Step() == SQLITE_ROW) return ERROR_ACCESS_DENIED;
      }
      const std::string subtree =
          "WITH RECURSIVE sub(id) AS (SELECT ?1 UNION ALL "
          "SELECT keys.id FROM keys JOIN sub ON keys.parent = sub.id) ";
      Statement removeValues(store.Db(), subtree + "DELETE FROM vals WHERE key IN (SELECT id FROM sub)");
      if (!removeValues.Bind(1, id).Run()) return ERROR_REGISTRY_IO_FAILED;
      Statement removeKeys(store.Db(), (subtree + "DELETE FROM keys WHERE id IN (SELECT id FROM sub)" +
                                        (keepTop ? " AND id <> ?1" : ""))
                                           .c_str());
      if (!removeKeys.Bind(1, id).Run()) return ERROR_REGISTRY_IO_FAILED;
      if (keepTop) store.Touch(id);
      return ERROR_SUCCESS;
    });
  });
}

struct KeyEntry {
  std::u16string name;
  std::u16string keyClass;
  int64_t written = 0;
};

// The index-th row (in creation order) of what `sql` selects below the key
// (?1 the key's id, ?2 the index), read by read(select).
template <class Read>
LONG EnumRow(HKEY key, REGSAM needed, const char* sql, DWORD index, Read read) {
  return WithKey(key, needed, [&](Store& store, int64_t id) {
    Statement select(store.Db(), sql);
    int step = select.Bind(1, id).Bind(2, index).Step();
    if (step == SQLITE_DONE) return ERROR_NO_MORE_ITEMS;
    if (step != SQLITE_ROW) return ERROR_REGISTRY_IO_FAILED;
    read(select);
    return ERROR_SUCCESS;
  });
}

LONG EnumKeyImpl(HKEY key, DWORD index, KeyEntry& entry) {
  return EnumRow(key, KEY_ENUMERATE_SUB_KEYS,
                 "SELECT name, class, written FROM keys WHERE parent = ?1 ORDER BY id LIMIT 1 OFFSET ?2", index,
                 [&](Statement& select) {
                   entry = KeyEntry{base::FromUtf8(select.Text(0)), base::FromUtf8(select.Text(1)), select.Int(2)};
                 });
}

LONG EnumValueImpl(HKEY key, DWORD index, LPDWORD reserved, Value& value) {
  if (reserved != nullptr) return ERROR_INVALID_PARAMETER;
  return EnumRow(key, KEY_QUERY_VALUE, "SELECT name, type, data FROM vals WHERE key = ?1 ORDER BY id LIMIT 1 OFFSET ?2",
                 index, [&](Statement& select) {
                   value = Value{base::FromUtf8(select.Text(0)), static_cast<DWORD>(select.Int(1)), select.Blob(2)};
                 });
}

// A value's type and data as RegQueryValueEx and RegEnumValue answer them; the
// A calls get strings in the ANSI code page, terminated like the stored data
// (no NUL is added).
LONG CopyValue(const Value& value, bool ansi, LPDWORD type, LPBYTE data, LPDWORD dataSize) {
  if (type != nullptr) *type = value.type;
  if (!ansi) return CopyData(value.data, value.type, data, dataSize);
  std::vector<BYTE> bytes = AnsiData(value);
  return CopyData(bytes, REG_BINARY, data, dataSize);
}

LONG QueryValue(HKEY key, std::u16string_view name, LPDWORD reserved, LPDWORD type, LPBYTE data, LPDWORD dataSize,
                bool ansi) {
  if (data != nullptr && dataSize == nullptr) return ERROR_INVALID_PARAMETER;
  std::optional<Value> value;
  LONG rc = QueryValueImpl(key, name, reserved, value);
  if (rc != ERROR_SUCCESS) return rc;
  return CopyValue(*value, ansi, type, data, dataSize);
}

// RegEnumValue of both forms; Char is char for the A call, whose name and
// strings come in the ANSI code page.
template <class Char>
LONG EnumValue(HKEY key, DWORD index, Char* name, LPDWORD nameSize, LPDWORD reserved, LPDWORD type, LPBYTE data,
               LPDWORD dataSize) {
  constexpr bool ansi = std::is_same_v<Char, char>;
  if (name == nullptr || nameSize == nullptr) return ERROR_INVALID_PARAMETER;
  if (data != nullptr && dataSize == nullptr) return ERROR_INVALID_PARAMETER;
  Value value;
  LONG rc = EnumValueImpl(key, index, reserved, value);
  if (rc != ERROR_SUCCESS) return rc;
  if constexpr (ansi) {
    rc = CopyName<char>(base::ToAnsi(value.name), name, nameSize);
  } else {
    rc = CopyName<char16_t>(value.name, name, nameSize);
  }
  if (rc != ERROR_SUCCESS) return rc;
  return CopyValue(value, ansi, type, data, dataSize);
}

void SetFileTime(PFILETIME time, int64_t value) {
  if (time == nullptr) return;
  time->dwLowDateTime = static_cast<DWORD>(value & 0xFFFFFFFF);
  time->dwHighDateTime = static_cast<DWORD>(static_cast<uint64_t>(value) >> 32);
}

// LOCALE_IMEASURE from HKCU\Control Panel\International "iMeasure".
int MeasureFromRegistry() {
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_CURRENT_USER, u"Control Panel\\International", 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS) {
    return -1;
  }
  WCHAR text[8] = {};
  DWORD size = sizeof(text) - sizeof(WCHAR);
  DWORD type = REG_NONE;
  LONG rc = RegQueryValueExW(key, u"iMeasure", nullptr, &type, reinterpret_cast<LPBYTE>(text), &size);
  RegCloseKey(key);
  if (rc != ERROR_SUCCESS || type != REG_SZ) return -1;
  std::u16string_view value = base::FieldView(text, size / sizeof(WCHAR));
  if (value == u"0") return 0;
  if (value == u"1") return 1;
  return -1;
}

[[maybe_unused]] const bool kMeasureSourceInstalled = [] {
  base::SetMeasureSystemSource(&MeasureFromRegistry);
  return true;
}();

}  // namespace

std::optional<std::string> StoreProblem() {
  Store& store = TheStore();
  std::lock_guard lock(store.mutex);
  if (store.Connect() == ERROR_SUCCESS) return std::nullopt;
  return store.Problem() ? store.Problem() : std::optional<std::string>("the registry cannot be opened");
}

}  // namespace platform::registry

using namespace platform::registry;
using platform::base::View;
using platform::base::WideArg;

LONG WINAPI RegOpenKeyExW(HKEY key, LPCWSTR subKey, DWORD options, REGSAM access, PHKEY result) {
  return ExportGuard<LONG>(ERROR_NOT_ENOUGH_MEMORY, [&]() -> LONG {
    (void)options;
    return OpenKeyImpl(key, View(subKey), access, result);
  }, kErrorAsResult);
}

LONG WINAPI RegOpenKeyExA(HKEY key, LPCSTR subKey, DWORD options, REGSAM access, PHKEY result) {
  return ExportGuard<LONG>(ERROR_NOT_ENOUGH_MEMORY, [&] {
    return RegOpenKeyExW(key, WideArg(subKey), options, access, result);
  }, kErrorAsResult);
}

LONG WINAPI RegOpenKeyW(HKEY key, LPCWSTR subKey, PHKEY result) {
  return ExportGuard<LONG>(ERROR_NOT_ENOUGH_MEMORY, [&]() -> LONG {
    if (result != nullptr && (subKey == nullptr || *subKey == 0)) {
      *result = key;
      return ERROR_SUCCESS;
    }
    return OpenKeyImpl(key, View(subKey), MAXIMUM_ALLOWED, result);
  }, kErrorAsResult);
}

LONG WINAPI RegOpenKeyA(HKEY key, LPCSTR subKey, PHKEY result) {
  return ExportGuard<LONG>(ERROR_NOT_ENOUGH_MEMORY, [&] { return RegOpenKeyW(key, WideArg(subKey), result); },
                           kErrorAsResult);
}

LONG WINAPI RegCreateKeyExW(HKEY key, LPCWSTR subKey, DWORD reserved, LPWSTR keyClass, DWORD options,
                            REGSAM access, LPSECURITY_ATTRIBUTES security, PHKEY result, LPDWORD disposition) {
  return ExportGuard<LONG>(ERROR_NOT_ENOUGH_MEMORY, [&]() -> LONG {
    (void)security;
    (void)options;
    if (reserved != 0 || subKey == nullptr) return ERROR_INVALID_PARAMETER;
    return CreateKeyImpl(key, View(subKey), View(keyClass), access, result, disposition);
  }, kErrorAsResult);
}

LONG WINAPI RegCreateKeyExA(HKEY key, LPCSTR subKey, DWORD reserved, LPSTR keyClass, DWORD options,
                            REGSAM access, LPSECURITY_ATTRIBUTES security, PHKEY result, LPDWORD disposition) {
  return ExportGuard<LONG>(ERROR_NOT_ENOUGH_MEMORY, [&] {
    WideArg wideClass(keyClass);
    return RegCreateKeyExW(key, WideArg(subKey), reserved, wideClass.Mutable(), options, access, security, result,
                           disposition);
  }, kErrorAsResult);
}

LONG WINAPI RegCreateKeyW(HKEY key, LPCWSTR subKey, PHKEY result) {
  return ExportGuard<LONG>(ERROR_NOT_ENOUGH_MEMORY, [&]() -> LONG {
    return CreateKeyImpl(key, View(subKey), u"", MAXIMUM_ALLOWED, result, nullptr);
  }, kErrorAsResult);
}

LONG WINAPI RegCloseKey(HKEY key) {
  return ExportGuard<LONG>(ERROR_NOT_ENOUGH_MEMORY, [&]() -> LONG {
    Store& store = TheStore();
    std::lock_guard lock(store.mutex);
    if (store.IsPredefined(key)) return ERROR_SUCCESS;
    return store.CloseHandle(key) ? ERROR_SUCCESS : ERROR_INVALID_HANDLE;
  }, kErrorAsResult);
}

LONG WINAPI RegFlushKey(HKEY key) {
  return ExportGuard<LONG>(ERROR_NOT_ENOUGH_MEMORY, [&]() -> LONG {
    Store& store = TheStore();
    std::lock_guard lock(store.mutex);
    int64_t id = 0;
    return store.Resolve(key, 0, id);
  }, kErrorAsResult);
}

LONG WINAPI RegQueryValueExW(HKEY key, LPCWSTR name, LPDWORD reserved, LPDWORD type, LPBYTE data,
                             LPDWORD dataSize) {
  return ExportGuard<LONG>(ERROR_NOT_ENOUGH_MEMORY, [&] {
    return QueryValue(key, View(name), reserved, type, data, dataSize, false);
  }, kErrorAsResult);
}

LONG WINAPI RegQueryValueExA(HKEY key, LPCSTR name, LPDWORD reserved, LPDWORD type, LPBYTE data,
                             LPDWORD dataSize) {
  return ExportGuard<LONG>(ERROR_NOT_ENOUGH_MEMORY, [&] {
    return QueryValue(key, Wide(name), reserved, type, data, dataSize, true);
  }, kErrorAsResult);
}

LONG WINAPI RegSetValueExW(HKEY key, LPCWSTR name, DWORD reserved, DWORD type, const BYTE* data,
                           DWORD dataSize) {
  return ExportGuard<LONG>(ERROR_NOT_ENOUGH_MEMORY, [&]() -> LONG {
    if (reserved != 0) return ERROR_INVALID_PARAMETER;
    if (data == nullptr && dataSize != 0) return ERROR_NOACCESS;
    return SetValueImpl(key, View(name), type, data, dataSize);
  }, kErrorAsResult);
}

LONG WINAPI RegSetValueExA(HKEY key, LPCSTR name, DWORD reserved, DWORD type, const BYTE* data,
                           DWORD dataSize) {
  return ExportGuard<LONG>(ERROR_NOT_ENOUGH_MEMORY, [&]() -> LONG {
    if (reserved != 0) return ERROR_INVALID_PARAMETER;
    if (data == nullptr && dataSize != 0) return ERROR_NOACCESS;
    if (!IsStringType(type)) return RegSetValueExW(key, WideArg(name), reserved, type, data, dataSize);
    std::u16string wide =
        platform::base::FromAnsi(std::string_view(reinterpret_cast<const char*>(data), dataSize));
    std::vector<BYTE> bytes = WideBytes(wide);
    return RegSetValueExW(key, WideArg(name), reserved, type, bytes.data(), static_cast<DWORD>(bytes.size()));
  }, kErrorAsResult);
}

LONG WINAPI RegDeleteValueW(HKEY key, LPCWSTR name) {
  return ExportGuard<LONG>(ERROR_NOT_ENOUGH_MEMORY, [&] { return DeleteValueImpl(key, View(name)); }, kErrorAsResult);
}

LONG WINAPI RegDeleteValueA(HKEY key, LPCSTR name) {
  return ExportGuard<LONG>(ERROR_NOT_ENOUGH_MEMORY, [&] { return RegDeleteValueW(key, WideArg(name)); }, kErrorAsResult);
}

LONG WINAPI RegDeleteKeyW(HKEY key, LPCWSTR subKey) {
  return ExportGuard<LONG>(ERROR_NOT_ENOUGH_MEMORY, [&]() -> LONG {
    if (subKey == nullptr) return ERROR_INVALID_PARAMETER;
    std::u16string path(View(subKey));
    return DeleteKeyImpl(key, &path, false);
  }, kErrorAsResult);
}

LONG WINAPI RegDeleteKeyA(HKEY key, LPCSTR subKey) {
  return ExportGuard<LONG>(ERROR_NOT_ENOUGH_MEMORY, [&] { return RegDeleteKeyW(key, WideArg(subKey)); }, kErrorAsResult);
}

LONG WINAPI RegDeleteTreeW(HKEY key, LPCWSTR subKey) {
  return ExportGuard<LONG>(ERROR_NOT_ENOUGH_MEMORY, [&]() -> LONG {
    if (subKey == nullptr) return DeleteKeyImpl(key, nullptr, true);
    std::u16string path(View(subKey));
    return DeleteKeyImpl(key, &path, true);
  }, kErrorAsResult);
}

LONG WINAPI RegEnumKeyExW(HKEY key, DWORD index, LPWSTR name, LPDWORD nameSize, LPDWORD reserved,
                          LPWSTR keyClass, LPDWORD classSize, PFILETIME lastWriteTime) {
  return ExportGuard<LONG>(ERROR_NOT_ENOUGH_MEMORY, [&]() -> LONG {
    if (reserved != nullptr || name == nullptr || nameSize == nullptr) return ERROR_INVALID_PARAMETER;
    if (keyClass != nullptr && classSize == nullptr) return ERROR_INVALID_PARAMETER;
    KeyEntry entry;
    LONG rc = EnumKeyImpl(key, index, entry);
    if (rc != ERROR_SUCCESS) return rc;
    if (keyClass != nullptr && *classSize <= entry.keyClass.size()) return ERROR_MORE_DATA;
    rc = CopyName<char16_t>(entry.name, name, nameSize);
    if (rc != ERROR_SUCCESS) return rc;
    if (keyClass != nullptr) CopyName<char16_t>(entry.keyClass, keyClass, classSize);
    SetFileTime(lastWriteTime, entry.written);
    return ERROR_SUCCESS;
  }, kErrorAsResult);
}

LONG WINAPI RegEnumKeyW(HKEY key, DWORD index, LPWSTR name, DWORD nameSize) {
  return ExportGuard<LONG>(ERROR_NOT_ENOUGH_MEMORY, [&]() -> LONG {
    return RegEnumKeyExW(key, index, name, &nameSize, nullptr, nullptr, nullptr, nullptr);
  }, kErrorAsResult);
}

LONG WINAPI RegEnumValueW(HKEY key, DWORD index, LPWSTR name, LPDWORD nameSize, LPDWORD reserved,
                          LPDWORD type, LPBYTE data, LPDWORD dataSize) {
  return ExportGuard<LONG>(ERROR_NOT_ENOUGH_MEMORY, [&] {
    return EnumValue(key, index, name, nameSize, reserved, type, data, dataSize);
  }, kErrorAsResult);
}

LONG WINAPI RegEnumValueA(HKEY key, DWORD index, LPSTR name, LPDWORD nameSize, LPDWORD reserved,
                          LPDWORD type, LPBYTE data, LPDWORD dataSize) {
  return ExportGuard<LONG>(ERROR_NOT_ENOUGH_MEMORY, [&] {
    return EnumValue(key, index, name, nameSize, reserved, type, data, dataSize);
  }, kErrorAsResult);
}

LONG WINAPI RegQueryInfoKeyW(HKEY key, LPWSTR keyClass, LPDWORD classSize, LPDWORD reserved, LPDWORD subKeys,
                             LPDWORD maxSubKeyLength, LPDWORD maxClassLength, LPDWORD values,
                             LPDWORD maxValueNameLength, LPDWORD maxValueLength, LPDWORD securityDescriptorSize,
                             PFILETIME lastWriteTime) {
  return ExportGuard<LONG>(ERROR_NOT_ENOUGH_MEMORY, [&]() -> LONG {
    if (reserved != nullptr || (keyClass != nullptr && classSize == nullptr)) return ERROR_INVALID_PARAMETER;
    return WithKey(key, KEY_QUERY_VALUE, [&](Store& store, int64_t id) -> LONG {
      Statement self(store.Db(), "SELECT class, written FROM keys WHERE id = ?1");
      if (self.Bind(1, id).Step() != SQLITE_ROW) return ERROR_KEY_DELETED;
      std::u16string ownClass = platform::base::FromUtf8(self.Text(0));
      int64_t written = self.Int(1);

      DWORD keyCount = 0, keyLength = 0, classLength = 0;
      Statement children(store.Db(), "SELECT name, class FROM keys WHERE parent = ?1");
      children.Bind(1, id);
      while (children.Step() == SQLITE_ROW) {
        ++keyCount;
        keyLength = std::max<DWORD>(keyLength, platform::base::FromUtf8(children.Text(0)).size());
        classLength = std::max<DWORD>(classLength, platform::base::FromUtf8(children.Text(1)).size());
      }
      if (!children.Ok()) return ERROR_REGISTRY_IO_FAILED;
      DWORD valueCount = 0, nameLength = 0, dataLength = 0;
      Statement vals(store.Db(), "SELECT name, length(data) FROM vals WHERE key = ?1");
      vals.Bind(1, id);
      while (vals.Step() == SQLITE_ROW) {
        ++valueCount;
        nameLength = std::max<DWORD>(nameLength, platform::base::FromUtf8(vals.Text(0)).size());
        dataLength = std::max<DWORD>(dataLength, static_cast<DWORD>(vals.Int(1)));
      }
      if (!vals.Ok()) return ERROR_REGISTRY_IO_FAILED;

      if (keyClass != nullptr) {
        LONG rc = CopyName<char16_t>(ownClass, keyClass, classSize);
        if (rc != ERROR_SUCCESS) return rc;
      } else if (classSize != nullptr) {
        *classSize = static_cast<DWORD>(ownClass.size());
      }
      if (subKeys) *subKeys = keyCount;
      if (maxSubKeyLength) *maxSubKeyLength = keyLength;
      if (maxClassLength) *maxClassLength = classLength;
      if (values) *values = valueCount;
      if (maxValueNameLength) *maxValueNameLength = nameLength;
      if (maxValueLength) *maxValueLength = dataLength;
      if (securityDescriptorSize) *securityDescriptorSize = 0;
      SetFileTime(lastWriteTime, written);
      return ERROR_SUCCESS;
    });
  }, kErrorAsResult);
}
