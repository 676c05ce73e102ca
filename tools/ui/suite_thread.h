// The one thread that calls the suite for the web server: the spooler, the
// registry and the window system are used from it alone. While a sheet is
// open its modal loops run on this thread, and they take a person's actions
// from the browser as the input driver's steps; between steps the thread
// also runs the server's other work, so the printers and jobs pages answer
// while a sheet waits.
//
// HTTP handlers never touch a window: they post work or actions here and
// read the snapshot of the window tree published under the lock.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <future>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "tools/ui/view.h"

namespace orv::ui {

// A person's action on the window in front, as the page's script sends it.
struct Action {
  std::string kind;  // click, select, type, spin, slide, page, close, answer, menu, pick, pick-none
  int id = 0;        // the control
  int number = 0;    // item index, spin steps, slider position, page index, answer button, menu command
  std::u16string text;  // typed text, picked file
};

class SuiteThread {
 public:
  SuiteThread();
  ~SuiteThread();
  SuiteThread(const SuiteThread&) = delete;
  SuiteThread& operator=(const SuiteThread&) = delete;

  // Runs work on the suite thread and returns its result (or throws what it threw).
  template <class F>
  auto Run(F work) -> decltype(work()) {
    using Result = decltype(work());
    auto task = std::make_shared<std::packaged_task<Result()>>(std::move(work));
    std::future<Result> result = task->get_future();
    Post(Task{[task] { (*task)(); }, std::nullopt});
    return result.get();
  }

  // Opens the printer's document defaults (or its device sheet) and returns
  // once the sheet shows; an error text when another sheet is open.
  std::optional<std::string> OpenSheet(const std::string& printer, bool device);
  // Gives the action to the window in front and returns the window tree once
  // the window procedures have handled it (or the sheet closed).
  ViewSnapshot Act(const Action& action);
  ViewSnapshot Snapshot() const;
  // An icon or bitmap of the snapshot, PNG bytes.
  std::optional<std::string> Image(size_t index) const;

  // Ends an open sheet as cancelled and the thread.
  void Stop();

 private:
  struct Task {
    std::function<void()> work;
    std::optional<Action> action;
  };
  void Post(Task task);
  std::optional<Task> WaitTask();
  void Loop();
  // The step that waits for the person: queued after every action's steps,
  // so it runs once the window procedures handled them and the loop is idle.
  void Pump();
  bool QueueSteps(const Action& action, std::string* refused);
  void Publish(ViewSnapshot snapshot);
  void RunSheet(const std::string& printer, bool device);

  mutable std::mutex mutex;
  std::condition_variable tasksChanged, published;
  std::deque<Task> tasks;
  bool stopping = false;
  bool sheetOpen = false;
  std::string sheetTitle;
  ViewSnapshot snapshot;
  uint64_t version = 0;
  size_t errorsSeen = 0;  // suite thread only
  std::thread thread;
};

}  // namespace orv::ui
