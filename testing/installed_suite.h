// A suite installed by `orv install` into a scratch folder's "root", and the
// build's programs run over it, for the tests that go through the installed
// files as a person's commands would.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "testing/programs.h"

namespace orv::testing {

class InstalledSuite : public ::testing::Test {
 protected:
  explicit InstalledSuite(std::string_view scratchPrefix = "orv-e2e") : scratch(scratchPrefix) {}

  // Installs from the build; a failed install fails the test.
  void SetUp() override;

  // A program of the build with the root in ORV_ROOT, plus `environment`.
  ProgramResult Run(const std::string& program, std::vector<std::string> args,
                    std::vector<std::string> environment = {});
  // orv over the root (also given as --root).
  ProgramResult Orv(std::vector<std::string> args);
  // orv over the root, expected to end with `code`; the failure shows what it said.
  void Expect(const std::vector<std::string>& args, int code = 0);

  std::filesystem::path Root() const { return dir / "root"; }

  std::filesystem::path binDir;
  ScratchDir scratch;
  const std::filesystem::path& dir = scratch.path();
};

// Why a test that prints through the net port is skipped where no raw
// socket can be opened: the port monitor checks with an ICMP echo that the
// printer's host answers before it connects.
std::string NoRawSocketReason();

}  // namespace orv::testing
