// The fixture of the property-sheet tests: a temporary root with PLOTRES
// and PLOTUI in its driver directory, a printer "Plotter" on that driver,
// and the document sheet run over a script of a person's steps.
#pragma once

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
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

namespace ui = platform::ui;
using orv::settings::DevmodeWrapper;
using orv::settings::kDevmodeSize;
using orv::settings::kPreviousDevmodeSize;
using ::testing::HasSubstr;

constexpr const char16_t* kPrinter = u"Plotter";

class SheetsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ui::Reset();
    auto driverDir = root.driveC() / "WINDOWS" / "system32" / "spool" / "drivers" / "w32x86" / "2";
    std::filesystem::create_directories(driverDir);
    for (const char* file : {"PLOTRES.DLL", "PLOTUI.DLL"})
      std::filesystem::copy_file(std::filesystem::path(std::getenv("ORV_BUILD_BIN")) / file, driverDir / file);
    platform::spooler::DriverSpec driver;
    driver.name = u"Lumeno Print System T50";
    driver.driverFile = u"PLOTKM.DLL";
    driver.configFile = u"PLOTUI.DLL";
    ASSERT_EQ(platform::spooler::AddPrinterDriver(driver), static_cast<DWORD>(ERROR_SUCCESS));
  }
  void TearDown() override {
    if (printer) ClosePrinter(printer);
    ui::Reset();
  }
  void AddPrinter(std::vector<BYTE> storedDevmode = {}) {
    platform::spooler::PrinterSpec entry;
    entry.name = kPrinter;
    entry.driverName = u"Lumeno Print System T50";
    entry.portName = u"FILE:";
    entry.devmode = std::move(storedDevmode);
    ASSERT_EQ(platform::spooler::CreatePrinter(entry), static_cast<DWORD>(ERROR_SUCCESS));
    ASSERT_TRUE(OpenPrinterW(const_cast<LPWSTR>(kPrinter), &printer, nullptr));
  }
  // The printer's stored devmode, as the spooler hands it out.
  std::vector<BYTE> StoredDevmode() {
    DWORD needed = 0;
    GetPrinterW(printer, 2, nullptr, 0, &needed);
    std::vector<uint64_t> buffer((needed + 7) / 8);
    EXPECT_TRUE(GetPrinterW(printer, 2, reinterpret_cast<BYTE*>(buffer.data()), needed, &needed));
    auto* info = reinterpret_cast<PRINTER_INFO_2W*>(buffer.data());
    if (!info->pDevMode) return {};
    auto* bytes = reinterpret_cast<const BYTE*>(info->pDevMode);
    return std::vector<BYTE>(bytes, bytes + info->pDevMode->dmSize + info->pDevMode->dmDriverExtra);
  }
  std::shared_ptr<ui::ScriptOutcome> Script(std::string_view text, ui::ScriptOptions options = {}) {
    std::string error;
    auto script = ui::ParseUiScript(text, &error);
    EXPECT_TRUE(script) << error;
    return ui::QueueUiScript(script ? *script : ui::UiScript{}, std::move(options));
  }
  // The document sheet over `in`, result in `out`; IDOK or IDCANCEL.
  LONG Sheet(std::string_view script, DEVMODEW* out, DEVMODEW* in, std::shared_ptr<ui::ScriptOutcome>* outcome = nullptr) {
    auto run = Script(script);
    LONG result = DocumentPropertiesW(nullptr, printer, const_cast<LPWSTR>(kPrinter), out, in,
                                      DM_IN_PROMPT | DM_OUT_BUFFER | DM_IN_BUFFER);
    ui::EndUiScript(*run);
    if (outcome) *outcome = run;
    else EXPECT_FALSE(run->failed) << run->error;
    return result;
  }

  platform::files::ScopedTestRoot root;
  HANDLE printer = nullptr;
};
