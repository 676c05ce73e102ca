// The fixtures of the property-sheet tests: a temporary root with PLOTRES
// and PLOTUI in its driver directory, a printer "Plotter" on a driver of
// theirs, and the document sheet run over a script of a person's steps.
#pragma once

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <vector>

#include "platform/include/compstui.h"
#include "platform/include/host/spooler.h"
#include "platform/include/host/test_root.h"
#include "platform/include/host/ui_input.h"
#include "platform/include/winspool.h"
#include "plotres/dialog_ids.h"
#include "plotui/sheets.h"
#include "settings/devmode.h"
#include "testing/paths.h"
#include "testing/printers.h"

namespace ui = platform::ui;
using orv::settings::DevmodeWrapper;
using orv::settings::kDevmodeSize;
using orv::settings::kPreviousDevmodeSize;
using ::testing::HasSubstr;

constexpr const char16_t* kPrinter = u"Plotter";

// A temporary root with PLOTRES and PLOTUI in its driver directory; the
// printer a test opens is closed after it.
class DriverUiTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ui::Reset();
    for (const char* file : {"PLOTRES.DLL", "PLOTUI.DLL"}) orv::testing::CopyBuiltFile(file, orv::testing::DriverDir(root));
  }
  void TearDown() override {
    if (printer) ClosePrinter(printer);
    ui::Reset();
  }
  // The driver of that name: PLOTKM with PLOTUI as its configuration file
  // and PLOTRES as its data file.
  void AddDriver(const char16_t* name) {
    platform::spooler::DriverSpec driver;
    driver.name = name;
    driver.driverFile = u"PLOTKM.DLL";
    driver.configFile = u"PLOTUI.DLL";
    driver.dataFile = u"PLOTRES.DLL";
    ASSERT_EQ(platform::spooler::AddPrinterDriver(driver), static_cast<DWORD>(ERROR_SUCCESS));
  }
  // kPrinter on the driver, on a file port, opened into `printer`.
  void AddPrinterOn(const char16_t* driver, std::vector<BYTE> storedDevmode = {}) {
    platform::spooler::PrinterSpec entry;
    entry.name = kPrinter;
    entry.driverName = driver;
    entry.portName = u"FILE:";
    entry.devmode = std::move(storedDevmode);
    ASSERT_TRUE(orv::testing::InstallTestPrinter(entry, &printer));
  }
  std::shared_ptr<ui::ScriptOutcome> Script(std::string_view text, ui::ScriptOptions options = {}) {
    std::string error;
    auto script = ui::ParseUiScript(text, &error);
    EXPECT_TRUE(script) << error;
    return ui::QueueUiScript(script ? *script : ui::UiScript{}, std::move(options));
  }
  // The document sheet over `in`, result in `out`, driven by what is queued
  // on ui::Input() or by a script: IDOK or IDCANCEL.
  LONG Prompt(DEVMODEW* out, DEVMODEW* in) {
    return DocumentPropertiesW(nullptr, printer, const_cast<LPWSTR>(kPrinter), out, in,
                               DM_IN_PROMPT | DM_OUT_BUFFER | DM_IN_BUFFER);
  }
  // The document sheet driven by the script.
  LONG Sheet(std::string_view script, DEVMODEW* out, DEVMODEW* in,
             std::shared_ptr<ui::ScriptOutcome>* outcome = nullptr, ui::ScriptOptions options = {}) {
    auto run = Script(script, std::move(options));
    LONG result = Prompt(out, in);
    ui::EndUiScript(*run);
    if (outcome) *outcome = run;
    else EXPECT_FALSE(run->failed) << run->error;
    return result;
  }

  platform::files::ScopedTestRoot root;
  HANDLE printer = nullptr;
};

// The sheets of a T50.
class SheetsTest : public DriverUiTest {
 protected:
  void SetUp() override {
    DriverUiTest::SetUp();
    AddDriver(u"Lumeno Print System T50");
  }
  void AddPrinter(std::vector<BYTE> storedDevmode = {}) {
    AddPrinterOn(u"Lumeno Print System T50", std::move(storedDevmode));
  }
};
