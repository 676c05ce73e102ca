/*
 * Starts a child process with a changed environment, sends its output to temporary files and turns
 * its end into an exit code and two strings. The process id and the two files are owned by the
 * object until Wait takes them over and clears them, so waiting again or destroying the object
 * afterwards does nothing more to them. Running a program to its end is just a start followed at
 * once by Wait. Scratch folders and whole-file reads support the tests around such runs.
 */
#include "testing/programs.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string_view>
#include <utility>

extern char** environ;

namespace orv::testing {
namespace {

// Without an equals sign find returns npos and the whole entry is the name, which is how a bare
// "NAME" matches a variable to remove.
std::string_view NameOf(std::string_view entry) { return entry.substr(0, entry.find('=')); }

// What is in the file from its start; the file is closed.
std::string Drain(FILE* file) {
  std::string text;
  if (file == nullptr) return text;
  std::rewind(file);
  char buffer[4096];
  size_t got;
  while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0) text.append(buffer, got);
  std::fclose(file);
  return text;
}

}  // namespace

StartedProgram::StartedProgram(std::vector<std::string> argv, const std::vector<std::string>& environment) {
  std::vector<std::string> envText;
  // Only entries with a value reach the child. A bare name is left out here but still suppresses
  // the inherited variable in the loop below.
  for (const std::string& entry : environment)
    if (entry.find('=') != std::string::npos) envText.push_back(entry);
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string_view name = NameOf(*entry);
    bool changed = false;
    for (const std::string& given : environment) changed = changed || NameOf(given) == name;
    if (!changed) envText.emplace_back(*entry);
  }
  std::vector<char*> args, env;
  for (std::string& a : argv) args.push_back(a.data());
  args.push_back(nullptr);
  // Pointers are taken only once envText is complete, because growing it could move the strings
  // they point into.
  for (std::string& e : envText) env.push_back(e.data());
  env.push_back(nullptr);

  // Files rather than pipes: the program may write much to both streams.
  out = std::tmpfile();
  err = std::tmpfile();
  if (out != nullptr && err != nullptr && !argv.empty()) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child shares the file offset with this process, so it leaves the offset at the end of
    // its output; Drain therefore rewinds before reading.
    posix_spawn_file_actions_adddup2(&actions, fileno(out), 1);
    posix_spawn_file_actions_adddup2(&actions, fileno(err), 2);
    // posix_spawn doesn't search PATH, so argv[0] must be a usable path. On failure pid stays -1
    // and Wait reports code -1.
    if (posix_spawn(&pid, args[0], &actions, nullptr, args.data(), env.data()) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&actions);
  }
}

StartedProgram::~StartedProgram() {
  if (pid > 0) {
    kill(pid, SIGKILL);
    // Reaps the killed child so that no zombie remains, and closes both files, leaving null
    // pointers for the checks below.
    Wait();
  }
  if (out != nullptr) std::fclose(out);
  if (err != nullptr) std::fclose(err);
}

void StartedProgram::Signal(int signal) {
  if (pid > 0) kill(pid, signal);
}

ProgramResult StartedProgram::Wait() {
  ProgramResult result;
  if (pid > 0) {
    int status = 0;
    waitpid(pid, &status, 0);
    // Once reaped, the id may be given to another process, so it is forgotten before Signal or the
    // destructor could use it.
    pid = -1;
    // A normal exit with 3 gives 3; an end by SIGTERM, signal 15, gives 128 + 15 = 143.
    result.code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
  result.out = Drain(std::exchange(out, nullptr));
  result.err = Drain(std::exchange(err, nullptr));
  return result;
}

ProgramResult RunProgram(std::vector<std::string> argv, const std::vector<std::string>& environment) {
  return StartedProgram(std::move(argv), environment).Wait();
}

ScratchDir::ScratchDir(std::string_view prefix) {
  std::string pattern = (std::filesystem::temp_directory_path() / (std::string(prefix) + "-XXXXXX")).string();
  // mkdtemp replaces the X characters in place, so pattern holds the real folder name afterwards.
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed for " + pattern);
  dir = pattern;
}

ScratchDir::~ScratchDir() {
  std::error_code ec;
  // The error_code overload keeps a failed removal from throwing out of the destructor.
  std::filesystem::remove_all(dir, ec);
}

std::string ReadFileBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace orv::testing
