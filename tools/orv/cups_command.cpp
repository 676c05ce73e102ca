// orv cups: the PPD of a model, installing the CUPS filter and backend into
// CUPS's ServerBin, and adding a CUPS queue whose printer lives in the root.
#include <pwd.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <system_error>

#include "cups/cups_job.h"
#include "cups/ppd.h"
#include "cups/queue.h"
#include "platform/include/host/files.h"
#include "platform/include/host/registry.h"
#include "platform/include/host/spooler.h"
#include "settings/model_info.h"
#include "tools/orv/print_commands.h"

extern char** environ;

namespace orv::tool {

namespace {

namespace fs = std::filesystem;
using platform::base::FromUtf8;
using platform::base::ToUtf8;

// Matches without regard to case but returns the suite's own spelling, so the PPD, the printers'
// driver name and the queue description agree however the model was typed. An unknown model is a
// UsageError, thrown before either caller has changed anything.
std::u16string KnownModel(const std::string& model) {
  const std::u16string wide = FromUtf8(model);
  for (std::u16string_view name : settings::ModelDriverNames())
    if (platform::base::EqualsIgnoreCase(name, wide)) return std::u16string(name);
  throw UsageError("model " + model + ": not a model of the suite (see the driver models orv install registers)");
}

// The kernel's link names the running executable itself, so the folder is right even when orv was
// started through PATH or a symbolic link.
fs::path OwnFolder() {
  std::error_code ec;
  const fs::path self = fs::read_symlink("/proc/self/exe", ec);
  if (ec) throw CommandError("cannot find the orv program's folder: use --from");
  return self.parent_path();
}

// Runs a program with the arguments as given (no shell); its exit status.
int RunProgram(const std::vector<std::string>& args) {
  // The pointers lead into args, which must outlive the call. The cast is needed only because
  // posix_spawnp takes char* without const; it does not write to the strings. The null pointer
  // ends the list.
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = 0;
  // posix_spawnp returns the error number instead of setting errno, so anything but 0 means that
  // no program was started.
  if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0)
    throw CommandError(args[0] + ": cannot be run (is it installed? make bootstrap)");
  int status = 0;
  // A signal can interrupt the wait. Without another try, status would still be 0 and read as
  // success while the program was running.
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  // A program ended by a signal has no exit status; 128 stands in, so callers that test for
  // nonzero see a failure.
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128;
}

// Owner and mode are applied to the ".new" file and the rename comes last, so a failed copy or
// chown leaves the installed program as it was.
void CopyOwnedByRoot(const fs::path& from, const fs::path& to, fs::perms mode) {
  std::error_code ec;
  fs::create_directories(to.parent_path(), ec);
  // A new file and a rename, so a running job keeps the program it started.
  const fs::path temporary = to.string() + ".new";
  // Overwriting lets a ".new" file left by an interrupted run be reused. A folder that could not
  // be created above shows up here as a failed copy.
  fs::copy_file(from, temporary, fs::copy_options::overwrite_existing, ec);
  if (ec) throw CommandError(from.string() + ": cannot copy to " + temporary.string() + ": " + ec.message());
  if (::chown(temporary.c_str(), 0, 0) != 0)
    throw CommandError(to.string() + ": cannot be owned by root (CUPS runs only root's filters and backends)");
  fs::permissions(temporary, mode, ec);
  fs::rename(temporary, to, ec);
  if (ec) throw CommandError(to.string() + ": " + ec.message());
}

// A CUPS queue name: printable, no space, '/', '\\', '#', quote (lpadmin's rule).
bool QueueName(const std::string& name) {
  if (name.empty() || name.size() > 127) return false;
  // Read as unsigned, the bytes of a UTF-8 name are 0x80 and up and pass; as signed values they
  // would be negative and fail the test against the space.
  for (unsigned char c : name)
    if (c <= ' ' || c == 0x7F || c == '/' || c == '\\' || c == '#' || c == '"' || c == '\'') return false;
  return true;
}

// As root, the root's work is done as its owner (the effective user only,
// so that lpadmin runs as root again afterwards): the root must be its
// owner's alone, and every file made in it is then the owner's.
class AsRootOwner {
 public:
  // Without effective root nothing happens: switched stays false and Back has nothing to undo.
  // Otherwise the folder is created and handed over first, while the process still has the right
  // to do so, and the switch comes last.
  AsRootOwner(const fs::path& root, const std::string& owner) {
    if (::geteuid() != 0) return;
    const passwd* user = getpwnam(owner.c_str());
    if (!user) throw CommandError("user " + owner + ": no such user (the user cupsd runs filters as)");
    std::error_code ec;
    if (!fs::exists(root, ec)) {
      // Only the root folder itself goes to the owner; parents created here stay with root.
      fs::create_directories(root.parent_path(), ec);
      ::mkdir(root.c_str(), 0700);
    }
    // What root made of it (the folders orv makes on first use) becomes
    // the owner's; links are not followed.
    struct stat info {};
    // The tree is walked only while the folder itself belongs to uid 0. Once it is the owner's,
    // later runs skip this. A link in its place is no directory to lstat and is left alone.
    if (::lstat(root.c_str(), &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == 0) {
      if (::lchown(root.c_str(), user->pw_uid, user->pw_gid) != 0)
        throw CommandError("root " + root.string() + ": cannot be given to " + owner);
      for (auto it = fs::recursive_directory_iterator(root, ec); !ec && it != fs::recursive_directory_iterator();
           it.increment(ec))
        if (::lstat(it->path().c_str(), &info) == 0 && info.st_uid == 0)
          ::lchown(it->path().c_str(), user->pw_uid, user->pw_gid);
    }
    // The group goes first: after seteuid the process would no longer have the privilege to change
    // it.
    if (::setegid(user->pw_gid) != 0 || ::seteuid(user->pw_uid) != 0)
      throw CommandError("cannot act as " + owner);
    switched = true;
  }
  // Covers the way out by an exception; after an explicit Back it does nothing.
  ~AsRootOwner() { Back(); }
  void Back() {
    if (!switched) return;
    // Monitors are closed before the switch, so what closing them touches is still touched as the
    // owner.
    platform::spooler::CloseMonitors();
    // The reverse of the constructor's order: effective root is regained first, and with it the
    // right to set the group.
    if (::seteuid(0) != 0 || ::setegid(0) != 0) std::abort();  // never go on half switched
    switched = false;
  }

 private:
  bool switched = false;
};

}  // namespace

// The PPD goes to standard output. With a printer given, its user forms are read into the model's
// information first, so the printer must exist in the root; without one the model alone decides.
int Run(const CupsPpd& command) {
  const std::u16string model = KnownModel(command.model);
  settings::ModelInfo info(model);
  if (!command.printer.empty()) {
    std::u16string name = FromUtf8(command.printer);
    HANDLE raw = nullptr;
    if (!OpenPrinterW(name.data(), &raw, nullptr)) throw CommandError("printer " + command.printer + ": no such printer");
    platform::spooler::UniquePrinter printer(raw);
    info.ReadUserForms(printer.get());
  }
  std::cout << cups::MakePpd(model, info);
  return kExitOk;
}

int Run(const CupsInstall& command) {
  const fs::path from = command.from.empty() ? OwnFolder() : fs::path(command.from);
  fs::path serverBin = command.serverBin;
  if (serverBin.empty()) serverBin = "/usr/lib/cups";
  // Checked before the first copy, so a run without root leaves ServerBin untouched.
  if (geteuid() != 0) throw CommandError("orv cups install needs root: CUPS runs only filters and backends root owns");
  // The bits make 0755: cupsd runs filters as an unprivileged user, who must be able to read and
  // execute the file.
  CopyOwnedByRoot(from / "orv-cups-filter", serverBin / "filter" / cups::kFilterName,
                  fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec | fs::perms::others_read |
                      fs::perms::others_exec);
  // Mode 0700: cupsd runs the backend as root, which the echo check needs.
  CopyOwnedByRoot(from / "orv-cups-backend", serverBin / "backend" / cups::kBackendName, fs::perms::owner_all);
  std::cout << "installed " << (serverBin / "filter" / cups::kFilterName).string() << " and "
            << (serverBin / "backend" / cups::kBackendName).string() << '\n';
  return kExitOk;
}

// Arguments are checked first, then the root is chosen, then port and printers are set up as the
// root's owner, and lpadmin comes last as root. An existing port is updated and existing printers
// are kept.
int Run(const CupsAdd& command) {
  if (!QueueName(command.name)) throw UsageError("queue " + command.name + ": not a name CUPS takes");
  const std::u16string model = KnownModel(command.driver);
  std::string host = command.host;
  std::optional<int> tcpPort;
  // "plotter:9100" gives host "plotter" and port 9100. An IPv6 address such as "fe80::1" is cut to
  // "fe80:" and then refused for its colon.
  if (const size_t colon = host.rfind(':'); colon != std::string::npos) {
    const std::string port = host.substr(colon + 1);
    // Length and digits are tested before atoi, so the number cannot overflow; "99999" gets that
    // far and fails the range.
    if (port.empty() || port.size() > 5 || port.find_first_not_of("0123456789") != std::string::npos ||
        std::atoi(port.c_str()) < 1 || std::atoi(port.c_str()) > 65535)
      throw UsageError("--host takes HOST or HOST:PORT with a TCP port 1 to 65535");
    tcpPort = std::atoi(port.c_str());
    host.resize(colon);
  }
  // The host becomes part of a registry path and of the queue's URI, so backslashes, slashes and
  // spaces must not get through.
  if (host.empty() || host.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789.-") !=
                          std::string::npos)
    throw UsageError("--host takes a host name or IPv4 address");

  // CUPS's processes find the root through ORV_ROOT or at its default.
  if (!platform::files::RootOverride() && !std::getenv("ORV_ROOT")) platform::files::SetRoot(cups::kDefaultCupsRoot);
  const fs::path root = platform::files::RootOverride().value_or(
      std::getenv("ORV_ROOT") ? fs::path(std::getenv("ORV_ROOT")) : fs::path(cups::kDefaultCupsRoot));
  // Must stand before the registry check and the commands below, so that what they create in the
  // root belongs to the owner.
  AsRootOwner owner(root, command.owner);
  if (auto problem = platform::registry::StoreProblem()) throw CommandError(*problem);

  Run(Install{command.from});
  const std::u16string portKey = std::u16string(platform::spooler::kMonitorsKey) + u"\\ORV Net Port\\" + FromUtf8(host);
  platform::registry::Key existing;
  // Without a port in --host, an existing port is set to 2000, whatever it had before; a new one
  // leaves the default to PortAdd.
  if (existing.Open(HKEY_LOCAL_MACHINE, portKey) == ERROR_SUCCESS)
    Run(PortSet{host, tcpPort.value_or(2000), std::nullopt});
  else
    Run(PortAdd{host, tcpPort, std::nullopt});
  // Each queue has two printers on the same port: one under the queue's name for filtering, one
  // for sending filtered jobs.
  for (const std::u16string& printerName : {FromUtf8(command.name), cups::DespoolPrinterName(FromUtf8(command.name))}) {
    bool have = false;
    for (const std::u16string& p : platform::spooler::PrinterNames())
      have = have || platform::base::EqualsIgnoreCase(p, printerName);
    if (!have) Run(PrinterAdd{ToUtf8(printerName), ToUtf8(model), host});
  }
  {
    // The despool printer sends jobs that were filtered already: its jobs
    // must not pass PLOTUM a second time, whatever the printer event named.
    std::u16string name = cups::DespoolPrinterName(FromUtf8(command.name)), value = u"SPLUserModePrinterDriver";
    HANDLE raw = nullptr;
    if (!OpenPrinterW(name.data(), &raw, nullptr)) throw CommandError("printer " + ToUtf8(name) + ": cannot be opened");
    platform::spooler::UniquePrinter printer(raw);
    DWORD rc = DeletePrinterDataW(printer.get(), value.data());
    // A value that was not there is as good as deleted.
    if (rc != ERROR_SUCCESS && rc != ERROR_FILE_NOT_FOUND)
      throw CommandError("printer " + ToUtf8(name) + ": cannot clear its user-mode driver");
  }
  {
    // Every job of the queue passes PLOTUM's filtering (accounting lines).
    std::u16string name = FromUtf8(command.name), value = u"SPLUserModePrinterDriver", module = u"PLOTUM.DLL";
    HANDLE raw = nullptr;
    if (!OpenPrinterW(name.data(), &raw, nullptr)) throw CommandError("printer " + command.name + ": cannot be opened");
    platform::spooler::UniquePrinter printer(raw);
    // The size is in bytes and includes the terminating null: "PLOTUM.DLL" has 10 characters, so
    // (10 + 1) * 2 = 22.
    if (SetPrinterDataW(printer.get(), value.data(), REG_SZ, reinterpret_cast<LPBYTE>(module.data()),
                        static_cast<DWORD>((module.size() + 1) * sizeof(char16_t))) != ERROR_SUCCESS)
      throw CommandError("printer " + command.name + ": cannot name its user-mode driver");
  }

  // lpadmin inherits the effective user, so root must be back before it is started.
  owner.Back();

  settings::ModelInfo info(model);
  std::error_code ec;
  const fs::path ppd = fs::temp_directory_path() / ("orv-cups-" + std::to_string(getpid()) + ".ppd");
  {
    std::ofstream out(ppd);
    out << cups::MakePpd(model, info);
    if (!out) throw CommandError(ppd.string() + ": cannot be written");
  }
  const std::string uri = "orv://" + host + ":" + std::to_string(tcpPort.value_or(2000));
  // The place of -E matters: after -p it enables the queue and lets it accept jobs, before it
  // would ask for encryption. The retry-job policy has a failed job tried again instead of
  // stopping the queue.
  const int rc = RunProgram({"lpadmin", "-p", command.name, "-E", "-v", uri, "-P", ppd.string(), "-o",
                             "printer-error-policy=retry-job", "-D", ToUtf8(model)});
  // Removed before the exit status is judged, so a refusal by lpadmin does not leave the file
  // behind.
  fs::remove(ppd, ec);
  if (rc != 0) throw CommandError("lpadmin could not add queue " + command.name + " (exit " + std::to_string(rc) + ")");
  std::cout << "queue " << command.name << " prints to " << uri << " through printer " << command.name << " in "
            << root.string() << '\n';
  return kExitOk;
}

}  // namespace orv::tool
