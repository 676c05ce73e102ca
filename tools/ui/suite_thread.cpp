/*
 * Runs posted tasks on one thread and lets other threads drive a modal sheet that blocks it. Loop
 * takes tasks while no sheet is open. RunSheet then sits in a modal call, and Pump, queued as an
 * input step, takes the tasks from inside it. Pump publishes the window tree, waits, queues an
 * action's steps and then itself again, so the next publish shows their effect. Callers note the
 * version before they post and wait for a higher one. The mutex guards the queue, flags, title,
 * snapshot and version.
 */
#include "tools/ui/suite_thread.h"

#include <chrono>
#include <vector>

#include "platform/include/host/base.h"
#include "platform/include/host/spooler.h"
#include "platform/include/host/ui_input.h"
#include "platform/include/winspool.h"
#include "platform/include/winuser.h"

namespace orv::ui {
namespace {

namespace pui = platform::ui;

// DM_USER_DEFAULT: the printing defaults, a document sheet that stores the
// printer's devmode itself on Apply and OK.
constexpr DWORD kUserDefault = 0x40;

// How long an action may take before the page is shown the tree as it is.
constexpr auto kActionWait = std::chrono::seconds(60);

// The first call, without buffers, returns the size in bytes, since a driver may append private
// data to DEVMODEW; the second fills a buffer of that size. An empty result means that one of them
// failed.
std::vector<BYTE> CurrentDevmode(HANDLE printer) {
  LONG size = DocumentPropertiesW(nullptr, printer, nullptr, nullptr, nullptr, 0);
  if (size <= 0) return {};
  std::vector<BYTE> devmode(static_cast<size_t>(size));
  if (DocumentPropertiesW(nullptr, printer, nullptr, reinterpret_cast<DEVMODEW*>(devmode.data()), nullptr,
                          DM_OUT_BUFFER) < 0)
    return {};
  return devmode;
}

}  // namespace

// The thread is the last member declared, so the mutex, the conditions and the queue exist before
// Loop starts to use them.
SuiteThread::SuiteThread() : thread([this] { Loop(); }) {}

SuiteThread::~SuiteThread() { Stop(); }

// May run twice, by hand and from the destructor, because joinable() is false after the first
// join. It must not run on the suite thread, which would then join itself.
void SuiteThread::Stop() {
  {
    std::lock_guard lock(mutex);
    stopping = true;
  }
  tasksChanged.notify_all();
  if (thread.joinable()) thread.join();
}

void SuiteThread::Post(Task task) {
  {
    std::lock_guard lock(mutex);
    tasks.push_back(std::move(task));
  }
  tasksChanged.notify_all();
}

std::optional<SuiteThread::Task> SuiteThread::WaitTask() {
  std::unique_lock lock(mutex);
  tasksChanged.wait(lock, [&] { return stopping || !tasks.empty(); });
  // Work already posted still runs, so that no caller waits for ever.
  if (tasks.empty()) return std::nullopt;
  // Taken out under the lock but run by the caller after its release, so a task may lock the mutex
  // itself, as RunSheet does.
  Task task = std::move(tasks.front());
  tasks.pop_front();
  return task;
}

void SuiteThread::Loop() {
  while (auto task = WaitTask()) {
    if (task->work) task->work();
    // An action with no sheet open: the page is told the sheet has closed.
    if (task->action) Publish(TakeSnapshot(nullptr));
  }
}

void SuiteThread::Publish(ViewSnapshot next) {
  // Steps the input driver could not take, said once.
  const auto& errors = pui::Errors();
  if (errorsSeen > errors.size()) errorsSeen = 0;
  // With errorsSeen at 2 and three errors listed, only errors[2] becomes a notice.
  for (size_t i = errorsSeen; i < errors.size(); ++i) next.notices.push_back(errors[i]);
  errorsSeen = errors.size();
  {
    std::lock_guard lock(mutex);
    next.version = ++version;
    next.title = sheetTitle;
    // A closed snapshot without words of its own keeps the last outcome, so an action that arrives
    // after the sheet closed still shows how it ended.
    if (!next.open && !next.box && next.outcome.empty()) next.outcome = snapshot.outcome;
    snapshot = std::move(next);
  }
  published.notify_all();
}

void SuiteThread::Pump() {
  Publish(TakeSnapshot(pui::ActiveInputWindow()));
  while (auto task = WaitTask()) {
    if (!task->action) {
      if (task->work) task->work();
      continue;
    }
    std::string refused;
    if (QueueSteps(*task->action, &refused)) {
      // Queued behind the action's steps. The return gives control back to the modal loop, which
      // must run them; waiting here would hold them up.
      pui::Input().Call([this] { Pump(); });
      return;
    }
    // A refused action queues no step, yet Act waits for a higher version, so the same window is
    // published again with the reason.
    ViewSnapshot again = TakeSnapshot(pui::ActiveInputWindow());
    again.notices.push_back(refused);
    Publish(std::move(again));
  }
  // Stopping: with no step left the modal loops end, the sheet as cancelled.
}

// Either queues steps or sets refused and queues none. The two checks on box make sure that box is
// set wherever the answer kinds read box->kind.
bool SuiteThread::QueueSteps(const Action& a, std::string* refused) {
  pui::InputScript& input = pui::Input();
  const auto box = pui::BoxWaiting();
  const bool answersBox = a.kind == "answer" || a.kind == "menu" || a.kind == "pick" || a.kind == "pick-none";
  if (box && !answersBox) return *refused = "Answer the box in front first.", false;
  if (!box && answersBox) return *refused = "No box waits for an answer.", false;
  if (a.kind == "click") input.Click(a.id);
  else if (a.kind == "select") input.SelectIndex(a.id, a.number);
  else if (a.kind == "type") input.Type(a.id, a.text);
  else if (a.kind == "spin" && a.number != 0) input.Spin(a.id, a.number);
  else if (a.kind == "slide") input.Slide(a.id, TB_THUMBPOSITION, a.number);
  else if (a.kind == "page") input.SelectPage(a.number);
  else if (a.kind == "close") input.Close();
  else if (a.kind == "answer" && box->kind == pui::WaitingBox::kMessageBox) input.Answer(a.number);
  else if (a.kind == "menu" && box->kind == pui::WaitingBox::kMenu) input.ChooseMenu(static_cast<UINT>(a.number));
  else if (a.kind == "pick" && box->kind == pui::WaitingBox::kOpenFile) input.PickFile(a.text);
  else if (a.kind == "pick-none" && box->kind == pui::WaitingBox::kOpenFile) input.CancelFile();
  else return *refused = "\"" + a.kind + "\" cannot be done here.", false;
  return true;
}

void SuiteThread::RunSheet(const std::string& printerName, bool device) {
  std::u16string name = platform::base::FromUtf8(printerName);
  std::string outcome;
  HANDLE handle = nullptr;
  if (!OpenPrinterW(name.data(), &handle, nullptr)) {
    outcome = "There is no printer " + printerName + ".";
  } else {
    platform::spooler::UniquePrinter printer(handle);
    pui::Reset();
    errorsSeen = 0;
    // Queued before the modal calls below, because they return only when the sheet has closed.
    pui::Input().Call([this] { Pump(); });
    if (device) {
      // The device page's Refresh asks the printer through its language monitor.
      platform::spooler::UseLanguageMonitorForPrinterData();
      outcome = PrinterPropertiesW(nullptr, printer.get()) ? "The device settings sheet was closed."
                                                            : "The device settings sheet could not be shown.";
    } else {
      std::vector<BYTE> devmode = CurrentDevmode(printer.get());
      std::vector<BYTE> result(devmode.size());
      // -1 is neither IDOK nor IDCANCEL, so a missing devmode ends in the last of the three texts.
      LONG answer = devmode.empty() ? -1
                                    : DocumentPropertiesW(nullptr, printer.get(), nullptr,
                                                          reinterpret_cast<DEVMODEW*>(result.data()),
                                                          reinterpret_cast<DEVMODEW*>(devmode.data()),
                                                          DM_IN_PROMPT | DM_IN_BUFFER | DM_OUT_BUFFER | kUserDefault);
      outcome = answer == IDOK       ? "Stored as the default settings of " + printerName + "."
                : answer == IDCANCEL ? "Closed; settings applied before were kept, nothing else was stored."
                                     : "The document defaults could not be shown.";
    }
  }
  ViewSnapshot closed = TakeSnapshot(nullptr);
  closed.outcome = outcome;
  pui::Reset();
  {
    // Cleared before the publish, so a caller woken by the closing snapshot can open the next
    // sheet at once.
    std::lock_guard lock(mutex);
    sheetOpen = false;
  }
  Publish(std::move(closed));
  errorsSeen = 0;
}

std::optional<std::string> SuiteThread::OpenSheet(const std::string& printer, bool device) {
  uint64_t before = 0;
  {
    std::unique_lock lock(mutex);
    if (sheetOpen) return "A sheet is open already: close it first.";
    if (stopping) return "The server is stopping.";
    // Claimed in the same lock as the check, so two requests at the same time cannot both open a
    // sheet.
    sheetOpen = true;
    sheetTitle = printer + (device ? " — device settings" : " — document defaults");
    before = version;
  }
  Post(Task{[this, printer, device] { RunSheet(printer, device); }, std::nullopt});
  std::unique_lock lock(mutex);
  // A printer that cannot be opened publishes too and ends the wait; its error is then in the
  // snapshot's outcome, not in the return value.
  published.wait_for(lock, kActionWait, [&] { return version > before; });
  return std::nullopt;
}

ViewSnapshot SuiteThread::Act(const Action& action) {
  uint64_t before = 0;
  {
    std::lock_guard lock(mutex);
    before = version;
  }
  Post(Task{nullptr, action});
  std::unique_lock lock(mutex);
  // Stopping ends the wait as well, since a publish may no longer come. After a timeout the latest
  // snapshot is returned as it stands.
  published.wait_for(lock, kActionWait, [&] { return version > before || stopping; });
  return snapshot;
}

ViewSnapshot SuiteThread::Snapshot() const {
  std::lock_guard lock(mutex);
  return snapshot;
}

std::optional<std::string> SuiteThread::Image(size_t index) const {
  std::lock_guard lock(mutex);
  if (index >= snapshot.images.size()) return std::nullopt;
  return snapshot.images[index];
}

}  // namespace orv::ui
