// orv job: the jobs in the spool and the history of ended ones, as lines
// for a person or as JSON (the field names are documented in the README
// and kept stable), and retrying and cancelling them.
#include <iostream>
#include <nlohmann/json.hpp>

#include "platform/include/host/files.h"
#include "platform/include/host/spooler.h"
#include "tools/orv/print_commands.h"

namespace orv::tool {

namespace {

using platform::base::FromUtf8;
using platform::base::ToUtf8;
using platform::spooler::JobInfo;
using platform::spooler::JobState;

// How long orv job cancel waits for a sender to stop: a send in progress
// ends within the port's time-out at the latest.
constexpr DWORD kCancelWaitMs = 40000;

std::string JobName(DWORD id) { return "job " + std::to_string(id); }

// Whether the bytes sent are worth telling: the job stopped, or is going.
bool ShowsSent(const JobInfo& job) {
  // A job in Error with 0 bytes sent failed before any data went out, so its size alone is shown.
  return job.state == JobState::Printing || job.state == JobState::Interrupted || job.state == JobState::Cancelled ||
         (job.state == JobState::Error && job.sent > 0);
}

// Printed and Cancelled are the two ended states; a job that failed or was interrupted still
// counts as in the spool.
bool InSpool(const JobInfo& job) { return job.state != JobState::Printed && job.state != JobState::Cancelled; }

// A job that has not ended has null for "ended", while a missing output file stays an empty
// string. "state" takes the key, not the name shown to people in PrintRow. Both branches of
// "ended" are wrapped because the conditional needs one type.
nlohmann::json JobJson(const JobInfo& job) {
  return {
      {"id", job.id},
      {"state", platform::spooler::JobStateKey(job.state)},
      {"in_spool", InSpool(job)},
      {"printer", ToUtf8(job.printer)},
      {"document", ToUtf8(job.document)},
      {"port", ToUtf8(job.port)},
      {"output", ToUtf8(job.outputFile)},
      {"submitted", job.submitted},
      {"ended", job.ended.empty() ? nlohmann::json(nullptr) : nlohmann::json(job.ended)},
      {"pages", job.pages},
      {"size", job.size},
      {"sent", job.sent},
      {"attempts", job.attempts},
      {"error", job.error},
      {"error_text", job.error == ERROR_SUCCESS ? "" : ErrorText(job.error)},
  };
}

// Six columns parted by tabs, and a seventh only when there is an error. The bytes sent share the
// size's column, as in "5000 bytes, 1200 sent", so the columns after it do not shift.
void PrintRow(const JobInfo& job) {
  std::cout << job.id << '\t' << platform::spooler::JobStateName(job.state) << '\t' << ToUtf8(job.printer) << '\t'
            << ToUtf8(job.document) << '\t' << job.size << " bytes";
  if (ShowsSent(job)) std::cout << ", " << job.sent << " sent";
  std::cout << '\t' << (job.ended.empty() ? "submitted " + job.submitted : "ended " + job.ended);
  if (job.error != ERROR_SUCCESS) std::cout << '\t' << ErrorText(job.error);
  std::cout << '\n';
}

// The job in the spool, else its newest entry in the history.
std::optional<JobInfo> AnyJob(DWORD id) {
  if (auto job = platform::spooler::FindJob(id)) return job;
  return platform::spooler::FindEndedJob(id);
}

// Cancels one job of the spool; the line that says how it ended.
std::string CancelOne(DWORD id) {
  // Blocks for up to 40 seconds while a sender stops. The code returned then picks the message:
  // success gives a line to print, anything else a CommandError.
  const DWORD rc = platform::spooler::CancelJob(id, kCancelWaitMs);
  if (rc == ERROR_SUCCESS) {
    // Read after the cancel, because the final byte count is in the history entry. If there is no
    // entry or nothing was sent, the short line is used.
    auto ended = platform::spooler::FindEndedJob(id);
    if (ended && ended->sent > 0)
      return JobName(id) + " cancelled after " + std::to_string(ended->sent) + " of " + std::to_string(ended->size) +
             " bytes were sent";
    return JobName(id) + " cancelled";
  }
  // The job is not in the spool: it may have finished between being listed and being cancelled, or
  // the ID may be unknown. The history tells the two apart.
  if (rc == ERROR_INVALID_PARAMETER) {
    auto ended = platform::spooler::FindEndedJob(id);
    if (ended && ended->state == JobState::Printed)
      throw CommandError(JobName(id) + ": was sent to " + ToUtf8(ended->printer) + " before it could be cancelled");
    throw CommandError(JobName(id) + ": not in the spool");
  }
  if (rc == ERROR_IO_PENDING)
    throw CommandError(JobName(id) + ": still being sent; its sender stops at its next write (see orv job list)");
  throw CommandError(JobName(id) + ": " + ErrorText(rc));
}

}  // namespace

int Run(const JobList& command) {
  std::vector<JobInfo> jobs;
  // Ended jobs come before those in the spool, in the text as in the JSON.
  if (command.all) jobs = platform::spooler::JobHistory();
  // The loop keeps the returned list alive and it is used nowhere else, so its entries can be
  // moved out.
  for (JobInfo& job : platform::spooler::Jobs()) jobs.push_back(std::move(job));
  if (command.json) {
    nlohmann::json list = nlohmann::json::array();
    // With no jobs the array stays empty and is still printed, so a script gets valid JSON rather
    // than the words "no jobs".
    for (const JobInfo& job : jobs) list.push_back(JobJson(job));
    std::cout << nlohmann::json{{"jobs", list}}.dump(2) << '\n';
    return kExitOk;
  }
  if (jobs.empty()) std::cout << "no jobs\n";
  for (const JobInfo& job : jobs) PrintRow(job);
  return kExitOk;
}

int Run(const JobShow& command) {
  auto job = AnyJob(command.id);
  if (!job) throw CommandError(JobName(command.id) + ": not in the spool or the history");
  if (command.json) {
    std::cout << JobJson(*job).dump(2) << '\n';
    return kExitOk;
  }
  std::cout << "id=" << job->id << "\nstate=" << platform::spooler::JobStateName(job->state)
            << "\nprinter=" << ToUtf8(job->printer) << "\ndocument=" << ToUtf8(job->document)
            << "\nport=" << ToUtf8(job->port) << "\noutput=" << ToUtf8(job->outputFile)
            << "\nsubmitted=" << job->submitted << "\nended=" << job->ended << "\nsize=" << job->size
            << "\nsent=" << job->sent << "\nattempts=" << job->attempts << "\nerror=" << job->error << " ("
            << ErrorText(job->error) << ")\n";
  // The spool file is named after the ID: job 12 is spool/12.spl under the root. Ended jobs get no
  // such line.
  if (InSpool(*job))
    std::cout << "spool=" << (platform::files::Root() / "spool" / (std::to_string(job->id) + ".spl")).string() << '\n';
  return kExitOk;
}

int Run(const JobRetry& command) {
  platform::spooler::UseLanguageMonitorForPrinterData();
  const DWORD rc = platform::spooler::RetryJob(command.id, command.force);
  if (rc == ERROR_INVALID_PARAMETER) throw CommandError(JobName(command.id) + ": not in the spool");
  // Without --force an interrupted job is not sent again, since it could print twice. It is looked
  // up once more to tell how far it got; if it has gone meanwhile, the message leaves the count
  // out.
  if (rc == platform::spooler::kErrorJobMayHavePrinted) {
    auto job = platform::spooler::FindJob(command.id);
    const std::string sent = job ? " after " + std::to_string(job->sent) + " of " + std::to_string(job->size) +
                                       " bytes were sent"
                                 : "";
    throw CommandError(JobName(command.id) + ": was interrupted" + sent + " and may have printed; orv job retry --force " +
                       std::to_string(command.id) + " sends it again");
  }
  if (rc == ERROR_BUSY) throw CommandError(JobName(command.id) + ": another process is sending it");
  if (rc != ERROR_SUCCESS) throw CommandError(JobName(command.id) + ": kept in the spool: " + ErrorText(rc));
  std::cout << JobName(command.id) << " sent\n";
  return kExitOk;
}

int Run(const JobCancel& command) {
  if (command.printer && !command.all) throw UsageError("--printer goes with --all");
  // Equal means both or neither: an ID together with --all, or no ID and no --all. Just one of
  // them passes.
  if (command.all == command.id.has_value()) throw UsageError("give a job ID or --all");
  if (command.id) {
    std::cout << CancelOne(*command.id) << '\n';
    return kExitOk;
  }
  const std::u16string printer = command.printer ? FromUtf8(*command.printer) : u"";
  // A mistyped printer name would match no job and look like an empty spool, so it is made an
  // error first.
  if (command.printer) {
    bool known = false;
    for (const std::u16string& name : platform::spooler::PrinterNames())
      known = known || platform::base::EqualsIgnoreCase(name, printer);
    if (!known) throw CommandError("printer " + *command.printer + ": no such printer");
  }
  // Every job is tried; the first failure is reported once all were.
  std::optional<CommandError> failed;
  int cancelled = 0;
  // The list is taken once, before the first cancel. A job that finishes printing while earlier
  // ones are being cancelled makes CancelOne throw, which counts as a failure here.
  for (const JobInfo& job : platform::spooler::Jobs()) {
    if (command.printer && !platform::base::EqualsIgnoreCase(job.printer, printer)) continue;
    try {
      std::cout << CancelOne(job.id) << '\n';
      ++cancelled;
    } catch (const CommandError& e) {
      if (!failed) failed = e;
    }
  }
  // Thrown even when other jobs were cancelled, so the exit code tells that not all went well; the
  // lines of the cancelled ones are already printed.
  if (failed) throw *failed;
  // Failures have left by now, so zero means that no job matched.
  if (cancelled == 0) std::cout << "no jobs\n";
  return kExitOk;
}

// Unlike --all above, the first job that cannot be cancelled ends the loop: its CommandError goes
// to the caller and later jobs are not tried. A name that matches no job cancels nothing.
void CancelPrinterJobs(const std::string& printerName) {
  const std::u16string printer = FromUtf8(printerName);
  for (const JobInfo& job : platform::spooler::Jobs())
    if (platform::base::EqualsIgnoreCase(job.printer, printer)) std::cout << CancelOne(job.id) << '\n';
}

}  // namespace orv::tool
