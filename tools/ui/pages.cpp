/*
 * Builds the web pages as HTML strings from rows that were read beforehand; nothing here reads a
 * printer or the spool. The page functions return only the inside of the main element, and
 * Document wraps it in the shared head, navigation and script. Small helpers make the tables and
 * buttons that several pages share. Text from the rows is encoded as it enters the markup, while
 * finished markup is joined as it is, so a string must be escaped exactly once.
 */
#include "tools/ui/pages.h"

#include <cctype>

namespace orv::ui {
namespace {

// Percent-encodes a value for a query string, byte by byte: a space (0x20) becomes %20, and é, in
// UTF-8 the bytes C3 A9, becomes %C3%A9. The result holds no quote, ampersand or angle bracket, so
// it goes into an href without Escape.
std::string UrlPart(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (char c : text) {
    // char may be signed: without the cast a byte such as 0xC3 would be negative, which isalnum
    // does not accept and which would index outside kHex.
    const auto b = static_cast<unsigned char>(c);
    if (std::isalnum(b) || c == '-' || c == '_' || c == '.' || c == '~') {
      out += c;
    } else {
      out += '%';
      out += kHex[b >> 4];
      out += kHex[b & 15];
    }
  }
  return out;
}

// Escapes the text or its replacement, whichever is used, so callers must not escape the result
// again.
std::string Or(const std::string& text, const char* otherwise) { return Escape(text.empty() ? otherwise : text); }

std::string SheetButtons(const std::string& printer) {
  const std::string name = Escape(printer);
  return "<div class=\"actions\"><button type=\"button\" class=\"push\" data-open-sheet=\"document\" data-printer=\"" +
         name + "\">Document defaults…</button><button type=\"button\" class=\"push\" data-open-sheet=\"device\" "
         "data-printer=\"" + name + "\">Device settings…</button></div>";
}

// withPrinter adds a heading and a cell together, giving seven columns instead of six; changing
// one without the other would put the cells under the wrong headings. A printer's own page leaves
// the column out.
std::string JobTable(const std::vector<JobRow>& jobs, bool withPrinter) {
  if (jobs.empty()) return "<p class=\"empty\">No jobs are waiting in the spool.</p>";
  std::string out = "<table class=\"jobs\"><thead><tr><th>Job</th>";
  if (withPrinter) out += "<th>Printer</th>";
  out += "<th>Document</th><th>State</th><th>Size</th><th>Submitted</th><th></th></tr></thead><tbody>";
  for (const auto& job : jobs) {
    const std::string id = std::to_string(job.id);
    out += "<tr data-job=\"" + id + "\"><td><a href=\"/job?id=" + id + "\">" + id + "</a></td>";
    if (withPrinter)
      out += "<td><a href=\"/printer?name=" + UrlPart(job.printer) + "\">" + Escape(job.printer) + "</a></td>";
    // The key is the CSS class and the state is the wording shown, so the styling does not depend
    // on the words.
    out += "<td>" + Or(job.document, "(no name)") + "</td><td><span class=\"state " + Escape(job.key) + "\">" +
           Escape(job.state) + "</span>";
    if (!job.error.empty()) out += "<div class=\"why\">" + Escape(job.error) + "</div>";
    out += "</td><td>" + std::to_string(job.size) + " bytes";
    // A job of which nothing has gone out reads just "500 bytes", one under way "500 bytes, 120
    // sent".
    if (job.sent) out += ", " + std::to_string(job.sent) + " sent";
    out += "</td><td>" + Escape(job.submitted) + "</td><td class=\"rowactions\"><a class=\"push\" href=\"/job?id=" +
           id + "\">Preview</a><button type=\"button\" class=\"push\" data-job-act=\"retry\" data-job-id=\"" + id +
           "\">Retry</button><button type=\"button\" class=\"push\" data-job-act=\"cancel\" data-job-id=\"" + id +
           "\">Cancel</button></td></tr>";
  }
  return out + "</tbody></table>";
}

std::string Rolls(const orv::tool::PrinterStatus& report) {
  if (report.rolls.empty()) return "<p class=\"empty\">The printer has reported no rolls.</p>";
  std::string out = "<table class=\"rolls\"><thead><tr><th>Roll</th><th>Size</th><th>Media</th><th>State</th></tr>"
                    "</thead><tbody>";
  for (const auto& roll : report.rolls)
    out += "<tr><td>" + std::to_string(roll.number) + "</td><td>" + Escape(roll.size) + "</td><td>" +
           Escape(roll.media) + "</td><td><span class=\"roll " + Escape(roll.state) + "\">" + Escape(roll.state) +
           "</span></td></tr>";
  return out + "</tbody></table>";
}

}  // namespace

// Derived from the queue alone: with no jobs the answer is Ready, whatever the printer's own
// report says. The result is plain text, which the callers escape.
std::string PrinterState(const PrinterRow& printer) {
  size_t failed = 0;
  for (const auto& job : printer.jobs) failed += job.error.empty() ? 0 : 1;
  if (printer.jobs.empty()) return "Ready";
  std::string waiting = std::to_string(printer.jobs.size()) + (printer.jobs.size() == 1 ? " job" : " jobs") + " waiting";
  return failed ? waiting + ", the last could not be sent" : waiting;
}

// title and token are escaped here but content is inserted as markup, so whoever builds it must
// have escaped the text in it. The script element comes last in the body, so the elements before
// it exist when the script runs.
std::string Document(const std::string& title, const std::string& token, const std::string& content) {
  return "<!doctype html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">"
         "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">"
         "<meta name=\"orv-token\" content=\"" + Escape(token) + "\"><title>" + Escape(title) +
         " · orv</title><link rel=\"stylesheet\" href=\"/assets/ui.css\"></head><body><header><span class=\"brand\">"
         "orv</span><nav><a href=\"/printers\">Printers</a><a href=\"/jobs\">Jobs</a><a href=\"/sheet\">Open sheet</a>"
         "</nav></header><main>" + content + "</main><div id=\"status\" role=\"status\"></div>"
         "<script src=\"/assets/ui.js\"></script></body></html>\n";
}

std::string PrintersContent(const std::vector<PrinterRow>& printers) {
  std::string out = "<h1>Printers</h1>";
  if (printers.empty()) return out + "<p class=\"empty\">No printers are set up (orv printer add).</p>";
  out += "<table class=\"printers\"><thead><tr><th>Printer</th><th>Model</th><th>Port</th><th>State</th>"
         "<th>Firmware</th><th>Rolls</th><th></th></tr></thead><tbody>";
  for (const auto& p : printers) {
    std::string rolls;
    for (const auto& roll : p.report.rolls) rolls += (rolls.empty() ? "" : ", ") + roll.size;
    // The name appears in two encodings: percent-encoded inside the link, HTML-escaped in the
    // attribute and the cell.
    out += "<tr data-printer=\"" + Escape(p.name) + "\"><td><a href=\"/printer?name=" + UrlPart(p.name) + "\">" +
           Escape(p.name) + "</a></td><td>" + Escape(p.model) + "</td><td>" + Escape(p.port) + "</td><td>" +
           Escape(PrinterState(p)) + "</td><td>" + Or(p.report.firmware, "—") + "</td><td>" + Or(rolls, "—") +
           "</td><td class=\"rowactions\">" + SheetButtons(p.name) + "</td></tr>";
  }
  return out + "</tbody></table>";
}

std::string PrinterContent(const PrinterRow& p) {
  std::string out = "<h1>" + Escape(p.name) + "</h1>" + SheetButtons(p.name) +
                    "<section class=\"cards\"><div class=\"card\"><h2>Printer</h2><dl>"
                    "<dt>Model</dt><dd>" + Escape(p.model) + "</dd><dt>Port</dt><dd>" + Escape(p.port) +
                    "</dd><dt>State</dt><dd>" + Escape(PrinterState(p)) + "</dd></dl></div>"
                    "<div class=\"card\"><h2>Document defaults</h2><dl><dt>Paper</dt><dd>" + Or(p.paper, "—") +
                    "</dd><dt>Media</dt><dd>" + Or(p.media, "—") + "</dd><dt>Orientation</dt><dd>" +
                    Escape(p.orientation) + "</dd><dt>Copies</dt><dd class=\"copies\">" + std::to_string(p.copies) +
                    "</dd></dl></div><div class=\"card\"><h2>What the printer reported</h2>";
  // The hint appears only when there is neither an answer nor a stored firmware; a firmware value
  // alone is enough to drop it. The list below follows in both cases, with dashes for what is
  // unknown.
  if (!p.report.answered && p.report.firmware.empty()) {
    out += "<p class=\"empty\">The printer has not answered a configuration query yet: open the device settings and "
           "press Refresh.</p>";
  }
  // The finisher's model is preferred, then the plain finisher type, then the dash. The card
  // opened above is closed only after Rolls, so the roll table sits inside it.
  out += "<dl><dt>Firmware</dt><dd class=\"firmware\">" + Or(p.report.firmware, "—") + "</dd><dt>Finisher</dt><dd>" +
         Or(p.report.finisher ? p.report.finisher->model : p.report.finisherType, "—") + "</dd><dt>Accounting</dt><dd>" + Or(p.report.accounting, "—") +
         "</dd><dt>Manual feed</dt><dd>" + Or(p.report.manualFeed ? p.report.manualFeed->media : "", "—") + "</dd></dl>" + Rolls(p.report) +
         "</div></section><h2>Jobs</h2>" + JobTable(p.jobs, false);
  return out;
}

std::string JobsContent(const std::vector<JobRow>& jobs, const std::vector<JobRow>& history) {
  std::string out = "<h1>Jobs</h1>" + JobTable(jobs, true) + "<h2>Ended jobs</h2>";
  if (history.empty()) return out + "<p class=\"empty\">No job has ended yet.</p>";
  out += "<table class=\"history\"><thead><tr><th>Job</th><th>Printer</th><th>Document</th><th>State</th><th>Size</th>"
         "<th>Ended</th></tr></thead><tbody>";
  // The bytes sent are shown only for a cancelled job, where they tell how much went out before it
  // stopped.
  for (const auto& job : history)
    out += "<tr data-ended-job=\"" + std::to_string(job.id) + "\"><td>" + std::to_string(job.id) + "</td><td>" +
           Escape(job.printer) + "</td><td>" + Or(job.document, "(no name)") + "</td><td><span class=\"state " +
           Escape(job.key) + "\">" + Escape(job.state) + "</span></td><td>" + std::to_string(job.size) + " bytes" +
           (job.key == "cancelled" && job.sent ? ", " + std::to_string(job.sent) + " sent" : std::string()) +
           "</td><td>" + Or(job.ended, "—") + "</td></tr>";
  return out + "</tbody></table>";
}

// Shows the job as a one-row table, then the preview's problems, then one image for each page. The
// pictures are not embedded: the browser fetches each by its own request, such as
// /api/jobs/7/page/1.png for the first page of job 7.
std::string JobContent(const JobRow& job, int pages, const std::vector<std::string>& problems) {
  const std::string id = std::to_string(job.id);
  std::string out = "<h1>Job " + id + ": " + Or(job.document, "(no name)") + "</h1>" + JobTable({job}, true);
  if (!problems.empty()) {
    out += "<ul class=\"notices\">";
    for (const auto& p : problems) out += "<li>" + Escape(p) + "</li>";
    out += "</ul>";
  }
  out += "<section class=\"preview\">";
  if (pages == 0) out += "<p class=\"empty\">The job holds no page to draw.</p>";
  for (int page = 1; page <= pages; ++page)
    out += "<figure><img alt=\"page " + std::to_string(page) + "\" src=\"/api/jobs/" + id + "/page/" +
           std::to_string(page) + ".png\"><figcaption>Page " + std::to_string(page) + "</figcaption></figure>";
  return out + "</section>";
}

// RenderView's markup goes in unescaped; /api/sheet returns the same markup without this wrapper.
std::string SheetContent(const ViewSnapshot& view) {
  return "<div id=\"sheet\" aria-live=\"polite\">" + RenderView(view) + "</div>";
}

}  // namespace orv::ui
