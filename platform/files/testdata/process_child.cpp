// A program the process tests start: it reports what it was given and ends
// as told.
//
//   process_child REPORT [sleep MS] [exit N] [ARG...]
//
// REPORT is a host file; it gets one line per argument after REPORT (as the
// child received it), then "root=" with $ORV_ROOT, "cwd=" with the working
// folder and "fds=" with the descriptors open above standard error.
#include <dirent.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

int main(int argc, char** argv) {
  if (argc < 2) return 99;
  int code = 0;
  unsigned sleepMs = 0;
  std::string report;
  for (int i = 2; i < argc; ++i) {
    report += argv[i];
    report += '\n';
    if (i + 1 < argc && std::strcmp(argv[i], "sleep") == 0) sleepMs = static_cast<unsigned>(std::atoi(argv[i + 1]));
    if (i + 1 < argc && std::strcmp(argv[i], "exit") == 0) code = std::atoi(argv[i + 1]);
  }
  const char* root = std::getenv("ORV_ROOT");
  report += std::string("root=") + (root ? root : "") + '\n';
  char cwd[4096] = {};
  report += std::string("cwd=") + (getcwd(cwd, sizeof cwd) ? cwd : "") + '\n';
  std::string fds;
  if (DIR* dir = opendir("/proc/self/fd")) {
    const int own = dirfd(dir);
    while (dirent* entry = readdir(dir)) {
      const int fd = std::atoi(entry->d_name);
      if (entry->d_name[0] != '.' && fd > 2 && fd != own) fds += std::string(fds.empty() ? "" : ",") + entry->d_name;
    }
    closedir(dir);
  }
  report += "fds=" + fds + '\n';
  if (FILE* out = std::fopen(argv[1], "w")) {
    std::fputs(report.c_str(), out);
    std::fclose(out);
  }
  usleep(sleepMs * 1000);
  return code;
}
