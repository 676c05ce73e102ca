/*
 * Installs the build into a scratch root and runs its programs there; Expect goes through Orv,
 * which adds the root option, and Orv through Run, which adds the program's path and the
 * environment.
 */
#include "testing/installed_suite.h"

#include <cerrno>
#include <cstring>
#include <utility>

#include "testing/paths.h"

namespace orv::testing {

void InstalledSuite::SetUp() {
  binDir = BuildBin();
  const ProgramResult r = Orv({"install", "--from", binDir.string()});
  // A fatal failure here keeps the test body from running.
  ASSERT_EQ(r.code, 0) << r.out << r.err;
}

ProgramResult InstalledSuite::Run(const std::string& program, std::vector<std::string> args,
                                  std::vector<std::string> environment) {
  args.insert(args.begin(), (binDir / program).string());
  environment.insert(environment.begin(), "ORV_ROOT=" + Root().string());
  return RunProgram(std::move(args), environment);
}

ProgramResult InstalledSuite::Orv(std::vector<std::string> args) {
  // Goes ahead of the subcommand: "install" becomes "<binDir>/orv --root <root> install".
  args.insert(args.begin(), {"--root", Root().string()});
  return Run("orv", std::move(args));
}

void InstalledSuite::Expect(const std::vector<std::string>& args, int code) {
  const ProgramResult r = Orv(args);
  EXPECT_EQ(r.code, code) << "orv " << ::testing::PrintToString(args) << "\n" << r.out << r.err;
}

std::string NoRawSocketReason() {
  // Reads errno, so call it straight after the failed attempt, before another call changes it.
  return std::string("a raw ICMP socket cannot be opened (") + std::strerror(errno) +
         "): the port monitor's reachability check needs root or CAP_NET_RAW";
}

}  // namespace orv::testing
