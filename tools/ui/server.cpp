// The HTTP side of orv ui (cpp-httplib): every request is checked for the
// token before it is routed; pages are made from what the suite thread
// reads; sheet actions go to the suite thread's input and come back as the
// window tree after them.
#include "tools/ui/server.h"

#include <arpa/inet.h>
#include <httplib.h>
// <arpa/nameser_compat.h>, which httplib brings in through <resolv.h>, names
// a DNS opcode DELETE; here DELETE is the access right of <windef.h>.
#undef DELETE
#include <pthread.h>
#include <signal.h>

#include <atomic>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <mutex>

#include <cairo.h>

#include "platform/include/host/base.h"
#include "platform/include/host/files.h"
#include "platform/include/host/registry.h"
#include "platform/include/host/spooler.h"
#include "settings/devmode.h"
#include "settings/printer_data.h"
#include "tools/preview/preview.h"
#include "tools/ui/assets.h"
#include "tools/ui/pages.h"
#include "tools/ui/suite_thread.h"
#include "tools/ui/token.h"

namespace orv::ui {
namespace {

using platform::base::FromUtf8;
using platform::base::ToUtf8;

// Pictures of a job's pages, small enough to see a whole roll-width page.
constexpr double kPreviewDpi = 50;
// How long a cancel waits for the sender of a job being sent to stop it.
constexpr DWORD kCancelWaitMs = 10000;

std::string PrinterValue(const std::u16string& printer, const char16_t* value) {
  platform::registry::Key key;
  if (key.Open(HKEY_LOCAL_MACHINE, platform::spooler::PrinterKeyPath(printer)) != ERROR_SUCCESS) return {};
  return ToUtf8(platform::registry::ReadString(key.get(), value).value_or(u""));
}

// Set once before the server starts.
std::function<std::string(unsigned long)> errorText = [](unsigned long error) {
  return "error " + std::to_string(error);
};

JobRow RowOf(const platform::spooler::JobInfo& job) {
  JobRow row;
  row.id = job.id;
  row.printer = ToUtf8(job.printer);
  row.document = ToUtf8(job.document);
  row.state = platform::spooler::JobStateName(job.state);
  row.key = platform::spooler::JobStateKey(job.state);
  row.ended = job.ended;
  row.submitted = job.submitted;
  row.size = job.size;
  row.sent = job.sent;
  row.attempts = job.attempts;
  if (job.error != ERROR_SUCCESS) row.error = "The last attempt failed: " + errorText(job.error) + ".";
  return row;
}

// Suite thread only.
std::vector<JobRow> JobRows() {
  std::vector<JobRow> rows;
  for (const auto& job : platform::spooler::Jobs()) rows.push_back(RowOf(job));
  return rows;
}

// Suite thread only.
std::optional<PrinterRow> ReadPrinter(const std::u16string& name, const std::vector<JobRow>& jobs) {
  HANDLE handle = nullptr;
  // OpenPrinterW takes a pointer to non-const text, hence the copy. A printer that does not open
  // gives nullopt: /printers leaves it out and /printer answers 404.
  std::u16string writable = name;
  if (!OpenPrinterW(writable.data(), &handle, nullptr)) return std::nullopt;
  platform::spooler::UniquePrinter printer(handle);
  PrinterRow row;
  row.name = ToUtf8(name);
  row.model = PrinterValue(name, u"Printer Driver");
  row.port = PrinterValue(name, u"Port");
  row.report = orv::tool::ReadPrinterStatus(name).value_or(orv::tool::PrinterStatus{});
  settings::DevmodeWrapper devmode;
  devmode.LoadPrinterDevmode(printer.get(), name.c_str());
  const DEVMODEW* dm = devmode.Devmode();
  // dmFormName is a fixed array that need not end in a null when it is full, so its length is
  // passed as a bound.
  row.paper = ToUtf8(platform::base::FieldView(dm->dmFormName, CCHFORMNAME));
  // Anything but landscape, an unset field included, is shown as Portrait.
  row.orientation = dm->dmOrientation == DMORIENT_LANDSCAPE ? "Landscape" : "Portrait";
  row.copies = dm->dmCopies;
  row.media = ToUtf8(settings::MediaText(devmode.Extra()->dmxMediaType));
  // jobs holds the whole spool; the printer's own are picked by name without regard to case, as
  // Windows compares printer names.
  for (const auto& job : jobs)
    if (platform::base::EqualsIgnoreCase(FromUtf8(job.printer), name)) row.jobs.push_back(job);
  return row;
}

// Parses a whole decimal number that fits an int, or gives nullopt: "12" gives 12, while "", "12a"
// (only 2 of 3 characters used) and "4000000000" (above INT32_MAX) give nothing.
std::optional<int> Number(const std::string& text) {
  if (text.empty() || text.size() > 10) return std::nullopt;
  size_t used = 0;
  try {
    long value = std::stol(text, &used);
    if (used != text.size() || value < INT32_MIN || value > INT32_MAX) return std::nullopt;
    return static_cast<int>(value);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

std::string JsonText(std::string_view text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\') out += std::string("\\") + c;
    else if (static_cast<unsigned char>(c) < 0x20) {
      char buffer[8];
      std::snprintf(buffer, sizeof buffer, "\\u%04x", c);
      out += buffer;
    } else out += c;
  }
  return out + "\"";
}

void Message(httplib::Response& res, int status, const std::string& message) {
  res.status = status;
  res.set_content("{\"message\":" + JsonText(message) + "}", "application/json");
}

cairo_status_t AppendPng(void* closure, const unsigned char* data, unsigned int length) {
  static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
  return CAIRO_STATUS_SUCCESS;
}

// The pictures of the job last looked at, so that its page images are drawn once.
struct PreviewCache {
  // Guards the three fields below, which handlers on different threads read and replace together.
  std::mutex mutex;
  // One job is kept at a time. The cache starts at 0 with no pages, so a request for job 0 finds
  // an empty result without reading a file.
  uint32_t job = 0;
  std::vector<std::string> pages;
  std::vector<std::string> problems;
};

// The routes and the state they share. httplib calls the handlers on its worker threads, so reads
// of the spooler and the printers go through suite.Run, which hands the result back to the
// handler, and the picture cache has a mutex of its own. A request passes Gate first and then
// reaches its handler, which answers with Page for a whole page, Message for a short JSON note, or
// plain content for assets, pictures and sheet markup.
class App {
 public:
  App(SuiteThread& suite, std::string token) : suite(suite), token(std::move(token)) {}

  // The handlers keep a pointer to this App, so it must stay in place and alive while the server
  // listens.
  void Install(httplib::Server& server) {
    server.set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
      return Gate(req, res) ? httplib::Server::HandlerResponse::Unhandled : httplib::Server::HandlerResponse::Handled;
    });
    server.set_post_routing_handler([](const httplib::Request&, httplib::Response& res) {
      // Nothing from elsewhere: no frames of this page, no scripts or styles from outside.
      res.set_header("Content-Security-Policy",
                     "default-src 'none'; script-src 'self'; style-src 'self' 'unsafe-inline'; img-src 'self'; "
                     "connect-src 'self'; form-action 'self'; frame-ancestors 'none'; base-uri 'none'");
      res.set_header("X-Frame-Options", "DENY");
      res.set_header("Referrer-Policy", "no-referrer");
      res.set_header("X-Content-Type-Options", "nosniff");
      res.set_header("Cache-Control", "no-store");
    });
    server.Get("/", [](const httplib::Request&, httplib::Response& res) { res.set_redirect("/printers", 303); });
    server.Get("/assets/ui.css", [](const httplib::Request&, httplib::Response& res) {
      res.set_content(std::string(kStyleSheet), "text/css; charset=utf-8");
    });
    server.Get("/assets/ui.js", [](const httplib::Request&, httplib::Response& res) {
      res.set_content(std::string(kScript), "text/javascript; charset=utf-8");
    });
    server.Get("/printers", [this](const httplib::Request&, httplib::Response& res) {
      auto printers = suite.Run([] {
        std::vector<PrinterRow> rows;
        const auto jobs = JobRows();
        for (const auto& name : platform::spooler::PrinterNames())
          if (auto row = ReadPrinter(name, jobs)) rows.push_back(std::move(*row));
        return rows;
      });
      Page(res, "Printers", PrintersContent(printers));
    });
    server.Get("/printer", [this](const httplib::Request& req, httplib::Response& res) {
      const std::u16string name = FromUtf8(req.get_param_value("name"));
      auto printer = suite.Run([&] { return ReadPrinter(name, JobRows()); });
      if (!printer) return Page(res, "No such printer", "<h1>No such printer</h1>", 404);
      Page(res, printer->name, PrinterContent(*printer));
    });
    server.Get("/jobs", [this](const httplib::Request&, httplib::Response& res) {
      auto [jobs, history] = suite.Run([] {
        std::vector<JobRow> ended;
        // Inserting at the front reverses the order JobHistory gives: 1, 2, 3 becomes 3, 2, 1.
        for (const auto& job : platform::spooler::JobHistory()) ended.insert(ended.begin(), RowOf(job));
        return std::make_pair(JobRows(), ended);
      });
      Page(res, "Jobs", JobsContent(jobs, history));
    });
    server.Get("/job", [this](const httplib::Request& req, httplib::Response& res) {
      auto id = Number(req.get_param_value("id"));
      auto job = id ? FindJob(static_cast<uint32_t>(*id)) : std::nullopt;
      if (!job) return Page(res, "No such job", "<h1>No such job</h1><p>It is not in the spool.</p>", 404);
      // Draws the pages now or takes them from the cache. The image requests that the page causes
      // are then answered from the cache, as long as no other job was looked at in between.
      auto [pages, problems] = Preview(job->id);
      Page(res, "Job " + std::to_string(job->id), JobContent(*job, pages, problems));
    });
    server.Get(R"(/api/jobs/(\d+)/page/(\d+)\.png)", [this](const httplib::Request& req, httplib::Response& res) {
      auto id = Number(req.matches[1]);
      auto page = Number(req.matches[2]);
      if (!id || !page || *page < 1) return Message(res, 404, "no such page");
      // The result is not used: the call makes sure the job's pictures are in the cache, for
      // example when the picture's address is opened directly.
      Preview(static_cast<uint32_t>(*id));
      // Preview has let go of the lock, so another request can have put a different job in the
      // cache meanwhile; the job is compared again before its pages are used.
      std::lock_guard lock(previews.mutex);
      if (previews.job != static_cast<uint32_t>(*id) || static_cast<size_t>(*page) > previews.pages.size())
        return Message(res, 404, "no such page");
      res.set_content(previews.pages[static_cast<size_t>(*page) - 1], "image/png");
    });
    server.Post("/api/jobs/cancel", [this](const httplib::Request& req, httplib::Response& res) {
      auto id = Number(req.get_param_value("id"));
      // A negative id must not reach the cast below: -1 would become 4294967295.
      if (!id || *id <= 0) return Message(res, 400, "no job id");
      // A job being sent is stopped by its sender at its next write.
      DWORD rc = suite.Run([&] { return platform::spooler::CancelJob(static_cast<DWORD>(*id), kCancelWaitMs); });
      if (rc == ERROR_SUCCESS) return Message(res, 200, "Job " + std::to_string(*id) + " was cancelled.");
      // The cancel stands but the sender has not stopped yet, so the answer is 202 rather than
      // 200.
      if (rc == ERROR_IO_PENDING)
        return Message(res, 202, "Job " + std::to_string(*id) + " is being sent; it stops at the port's next write.");
      Message(res, rc == ERROR_INVALID_PARAMETER ? 404 : 409,
              "Job " + std::to_string(*id) + (rc == ERROR_INVALID_PARAMETER ? " is not in the spool."
                                                                             : " could not be cancelled: " + errorText(rc) + "."));
    });
    server.Post("/api/jobs/retry", [this](const httplib::Request& req, httplib::Response& res) {
      auto id = Number(req.get_param_value("id"));
      if (!id || *id <= 0) return Message(res, 400, "no job id");
      // Only "1" counts as yes. A job that may have printed already gets its own message below,
      // apart from the other failures.
      const bool again = req.get_param_value("again") == "1";
      DWORD rc = suite.Run([&] {
        platform::spooler::UseLanguageMonitorForPrinterData();
        return platform::spooler::RetryJob(static_cast<DWORD>(*id), again);
      });
      const std::string job = "Job " + std::to_string(*id);
      if (rc == ERROR_SUCCESS) return Message(res, 200, job + " was sent.");
      if (rc == ERROR_INVALID_PARAMETER) return Message(res, 404, job + " is not in the spool.");
      if (rc == platform::spooler::kErrorJobMayHavePrinted)
        return Message(res, 409, job + " was interrupted while it was sent and may have printed.");
      Message(res, 409, job + " is kept in the spool: it could not be sent: " + errorText(rc) + ".");
    });
    server.Get("/sheet", [this](const httplib::Request&, httplib::Response& res) {
      ViewSnapshot view = suite.Snapshot();
      Page(res, view.title.empty() ? "Sheet" : view.title, SheetContent(view));
    });
    server.Get("/api/sheet", [this](const httplib::Request&, httplib::Response& res) {
      res.set_content(RenderView(suite.Snapshot()), "text/html; charset=utf-8");
    });
    server.Get(R"(/api/sheet/image/(\d+))", [this](const httplib::Request& req, httplib::Response& res) {
      auto index = Number(req.matches[1]);
      auto png = index && *index >= 0 ? suite.Image(static_cast<size_t>(*index)) : std::nullopt;
      if (!png) return Message(res, 404, "no such picture");
      res.set_content(*png, "image/png");
    });
    server.Post("/api/sheet/open", [this](const httplib::Request& req, httplib::Response& res) {
      const std::string printer = req.get_param_value("printer");
      const std::string kind = req.get_param_value("kind");
      if (printer.empty() || (kind != "document" && kind != "device"))
        return Message(res, 400, "give printer and kind (document or device)");
      if (auto refused = suite.OpenSheet(printer, kind == "device")) return Message(res, 409, *refused);
      Message(res, 200, "open");
    });
    server.Post("/api/sheet/action", [this](const httplib::Request& req, httplib::Response& res) {
      Action action;
      action.kind = req.get_param_value("kind");
      // A missing or unreadable id or number becomes 0 and missing text stays empty; only kind is
      // required.
      action.id = Number(req.get_param_value("id")).value_or(0);
      action.number = Number(req.get_param_value("number")).value_or(0);
      action.text = FromUtf8(req.get_param_value("text"));
      if (action.kind.empty()) return Message(res, 400, "no action");
      res.set_content(RenderView(suite.Act(action)), "text/html; charset=utf-8");
    });
  }

 private:
  // True when the request may go on; otherwise the answer is made here.
  bool Gate(const httplib::Request& req, httplib::Response& res) {
    RequestToken given{req.method, req.get_param_value("token"), req.get_header_value("Cookie"),
                       req.get_header_value(kTokenHeader)};
    // This runs before routing, so an unknown path without a token also gets 403, not 404.
    if (!Allowed(token, given)) {
      res.status = 403;
      res.set_content(req.method == "GET" ? "Forbidden: open the address orv ui printed, with its token.\n"
                                          : "Forbidden: a change needs the token in the X-Orv-Token header.\n",
                      "text/plain; charset=utf-8");
      return false;
    }
    // Only a GET with the token in its query is turned into a redirect; other allowed requests go
    // straight on. GET /job?id=7&token=T sets the cookie and leads to /job?id=7, which the browser
    // then requests with the cookie.
    if (req.method == "GET" && SameToken(token, given.query)) {
      // The token moves into a cookie only this site sends, and out of the address bar.
      res.set_header("Set-Cookie", std::string(kTokenCookie) + "=" + token + "; Path=/; HttpOnly; SameSite=Strict");
      std::string path = req.path;
      std::string query;
      // Parameters are held decoded, so the values are encoded again for the new address.
      for (const auto& [key, value] : req.params)
        if (key != "token") query += (query.empty() ? "?" : "&") + key + "=" + httplib::detail::encode_query_param(value);
      res.set_redirect(path + query, 303);
      return false;
    }
    return true;
  }

  void Page(httplib::Response& res, const std::string& title, const std::string& content, int status = 200) {
    res.status = status;
    res.set_content(Document(title, token, content), "text/html; charset=utf-8");
  }

  std::optional<JobRow> FindJob(uint32_t id) {
    return suite.Run([id]() -> std::optional<JobRow> {
      auto job = platform::spooler::FindJob(id);
      if (!job) return std::nullopt;
      return RowOf(*job);
    });
  }

  // Draws the job's pages once; the page count and the preview's problems.
  std::pair<int, std::vector<std::string>> Preview(uint32_t id) {
    {
      // The lock is held only to look, not while the job is read and drawn, so requests for the
      // cached job need not wait. Two requests for a new job may both draw it; the later result
      // replaces the earlier.
      std::lock_guard lock(previews.mutex);
      if (previews.job == id) return {static_cast<int>(previews.pages.size()), previews.problems};
    }
    // Job 12 is read from spool/12.spl under Root(). An unknown job gives an empty path, which
    // ends below as a problem text and no pages.
    const std::string spool = suite.Run([id] {
      return platform::spooler::FindJob(id) ? (platform::files::Root() / "spool" / (std::to_string(id) + ".spl")).string()
                                            : std::string();
    });
    std::vector<std::string> pages, problems;
    std::ifstream in(spool, std::ios::binary);
    if (spool.empty() || !in) {
      problems.push_back("The job's spool file cannot be read.");
    } else {
      const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      preview::Options options;
      options.dpi = kPreviewDpi;
      const preview::Preview drawn = preview::RenderJob(bytes, options);
      for (const auto& page : drawn.pages) {
        std::string png;
        if (cairo_surface_write_to_png_stream(page.picture, AppendPng, &png) == CAIRO_STATUS_SUCCESS)
          pages.push_back(std::move(png));
      }
      // At most 20 problems are kept, so a job with thousands of them does not flood its page.
      for (const auto& p : drawn.problems)
        if (problems.size() < 20) problems.push_back("Offset " + std::to_string(p.offset) + ": " + p.command + ": " + p.reason);
    }
    // pages is moved but problems is copied, because problems is returned as well; the page count
    // is read from the cache while the lock is still held.
    std::lock_guard lock(previews.mutex);
    previews.job = id;
    previews.pages = std::move(pages);
    previews.problems = problems;
    return {static_cast<int>(previews.pages.size()), problems};
  }

  SuiteThread& suite;
  const std::string token;
  PreviewCache previews;
};

}  // namespace

bool IsLoopback(const std::string& address) {
  in_addr v4{};
  if (inet_pton(AF_INET, address.c_str(), &v4) == 1) return (ntohl(v4.s_addr) >> 24) == 127;
  in6_addr v6{};
  if (inet_pton(AF_INET6, address.c_str(), &v6) == 1) return IN6_IS_ADDR_LOOPBACK(&v6);
  return address == "localhost";
}

bool ParseListen(const std::string& text, ServeOptions* options) {
  std::string address, port;
  if (!text.empty() && text.front() == '[') {
    size_t close = text.find(']');
    if (close == std::string::npos || close + 1 >= text.size() || text[close + 1] != ':') return false;
    address = text.substr(1, close - 1);
    port = text.substr(close + 2);
  } else {
    // More than one colon without brackets is refused: in "::1:80" the address and the port could
    // not be told apart.
    size_t colon = text.rfind(':');
    if (colon == std::string::npos || text.find(':') != colon) return false;
    address = text.substr(0, colon);
    port = text.substr(colon + 1);
  }
  // Port 0 is allowed and makes Serve take any free port. "80x" or an empty port already fails in
  // Number.
  auto number = Number(port);
  if (address.empty() || !number || *number < 0 || *number > 65535) return false;
  in_addr v4{};
  in6_addr v6{};
  if (inet_pton(AF_INET, address.c_str(), &v4) != 1 && inet_pton(AF_INET6, address.c_str(), &v6) != 1 &&
      address != "localhost")
    return false;
  options->address = address;
  options->port = *number;
  return true;
}

int Serve(const ServeOptions& options) {
  auto token = MakeToken();
  if (!token) {
    std::cerr << "orv: ui: the system gives no random bytes for the access token\n";
    return 1;
  }
  // SIGINT and SIGTERM are taken by one thread that stops the server; every
  // other thread (made after this) has them blocked.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGTERM);
  sigset_t before;
  // New threads inherit the mask, so this must come before SuiteThread, the server's workers and
  // the stopper are made; a thread without it could take SIGTERM and end the process.
  pthread_sigmask(SIG_BLOCK, &stopSignals, &before);

  if (options.errorText) errorText = options.errorText;
  int rc = 0;
  {
    // Declaration order matters: App refers to suite, so suite is made first and destroyed last.
    // The block ends before the old signal mask is put back.
    SuiteThread suite;
    httplib::Server server;
    server.set_keep_alive_timeout(2);
    App app(suite, *token);
    app.Install(server);
    int port = options.port;
    // Binding before the address is printed gives the real port when 0 was asked for, and a port
    // already in use is reported before any address appears.
    if (port == 0) port = server.bind_to_any_port(options.address);
    else if (!server.bind_to_port(options.address, port)) port = -1;
    if (port <= 0) {
      std::cerr << "orv: ui: cannot listen on " << options.address << ':' << options.port << '\n';
      suite.Stop();
      pthread_sigmask(SIG_SETMASK, &before, nullptr);
      return 1;
    }
    // An IPv6 address needs brackets in a URL, or its colons would run into the port's: ::1
    // becomes [::1].
    const std::string host = options.address.find(':') != std::string::npos ? "[" + options.address + "]" : options.address;
    if (!IsLoopback(options.address))
      std::cerr << "orv: ui: warning: listening on " << options.address
                << ", reachable from other machines; anyone who learns the address with its token can change the "
                   "printers\n";
    std::cout << "orv ui: open http://" << host << ':' << port << "/?token=" << *token << std::endl;

    // Set before server.stop(), so when a signal has ended listen_after_bind the check below sees
    // it and sends no second one.
    std::atomic<bool> signalled{false};
    std::thread stopper([&] {
      int signal = 0;
      sigwait(&stopSignals, &signal);
      signalled = true;
      server.stop();
    });
    if (!server.listen_after_bind()) rc = 1;
    // The server stopped on its own: wake the signal thread.
    if (!signalled) pthread_kill(stopper.native_handle(), SIGTERM);
    // The stopper uses server and signalled by reference, so it must end before they do. The
    // SIGTERM sent to wake it is blocked in that thread and therefore reaches sigwait instead of
    // ending the process.
    stopper.join();
    suite.Stop();
  }
  // The server and the suite thread are gone by now, so the caller gets back the mask it had.
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
  return rc;
}

}  // namespace orv::ui
