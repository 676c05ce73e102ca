// orv preview: a job file drawn page by page from its bytes, as the printer
// would print it, into PNG pictures; --json prints the decoded ticket and
// what each page holds.
#include <fstream>
#include <iostream>
#include <iterator>

#include "tools/orv/commands.h"
#include "tools/preview/preview.h"

namespace orv::tool {

int Run(const PreviewJob& command) {
  if (command.dpi < 10 || command.dpi > 1200) throw UsageError("--dpi must be 10 to 1200");
  std::ifstream in(command.job, std::ios::binary);
  if (!in) throw CommandError("job " + command.job + ": cannot be read");
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  preview::Options options;
  options.dpi = command.dpi;
  const preview::Preview result = preview::RenderJob(bytes, options);
  const std::vector<std::string> files = preview::WritePages(result, command.out);
  if (command.json) {
    std::cout << preview::ToJson(result) << '\n';
  } else {
    for (const std::string& f : files) std::cout << f << '\n';
    for (const preview::Problem& p : result.problems)
      std::cerr << "orv: offset " << p.offset << ": " << p.command << ": " << p.reason << '\n';
  }
  // A job with commands the preview does not know may print differently.
  return result.problems.empty() ? kExitOk : kExitFailed;
}

}  // namespace orv::tool
