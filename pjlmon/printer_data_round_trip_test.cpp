// What the monitor answers from a printer's reply, read back by the settings
// library as the drivers read it: the value names and texts of both sides
// must agree, or a printer's configuration is misread.
#include <gtest/gtest.h>

#include <string>

#include "pjlmon/port_config.h"
#include "pjlmon/reply_parser.h"
#include "settings/devmode.h"
#include "settings/refresh_code.h"
#include "settings/settings_test_support.h"

namespace orv::pjlmon {
namespace {

class PrinterDataRoundTrip : public settings::testing::PrinterFixture {
 protected:
  // The language monitor of the printer's port, answering from the reply.
  void Learn(const std::string& reply) {
    const std::span<const BYTE> bytes(reinterpret_cast<const BYTE*>(reply.data()), reply.size());
    config = std::make_unique<PORTCONFIG>(u"TCP_1");
    ApplyTokens(*config, ParseReplies(bytes).View(), bytes);
    platform::spooler::SetPortDataReader(
        [this](std::u16string_view, std::u16string_view,
               std::u16string_view name) -> std::optional<platform::spooler::PortDataAnswer> {
          if (name == u"UILMRefreshRegistryString") {
            std::vector<BYTE> code(4);
            std::memcpy(code.data(), &kRefreshSuccessCode, 4);
            return platform::spooler::PortDataAnswer{REG_DWORD, code};
          }
          std::vector<WCHAR> out(512);
          DWORD returned = 0;
          Answer a = AnswerValue(*config, name, out.data(), static_cast<DWORD>(out.size() * 2), &returned);
          if (!a.ok) return std::nullopt;
          const auto* first = reinterpret_cast<const BYTE*>(out.data());
          return platform::spooler::PortDataAnswer{REG_SZ, std::vector<BYTE>(first, first + returned)};
        });
  }
  std::unique_ptr<PORTCONFIG> config;
};

TEST_F(PrinterDataRoundTrip, TheManualFeedSizeReadsAsThePaperThePrinterReported) {
  constexpr LONG kBefore = 5;  // Ansi C, stored before the refresh
  const struct {
    const char* keyword;
    LONG paper;  // the paper list position: 1 Letter ... 22 ISO B4
  } cases[] = {
      {"LETTER", 1},  {"LEDGER", 2},  {"ANSI_A", 3},  {"ANSI_E", 7},   {"ARCH_A", 8},   {"ARCH_30", 13},
      {"ISO_A0", 14}, {"ISO_A4", 18}, {"ISO_B1", 19}, {"ISO_B4", 22},
      // No paper of the list: the manual feed keeps what it had.
      {"ROLL_36", kBefore}, {"ANY", kBefore}, {"LEGAL", kBefore}, {"JIS_B4", kBefore},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.keyword);
    SetText(u"Default Manual Feed Size", u"Ansi C");
    Learn("@PJL INFO VARIABLES\r\nMANUALSIZE = " + std::string(c.keyword) + "\r\nMANUALTYPE = FILM\r\n\f");
    settings::DevmodeWrapper w;
    w.Extra()->dmxRefreshOnOpen = 1;
    w.ReadPrinterData(printer);
    EXPECT_EQ(w.Extra()->dmxPaperSize, c.paper);
    EXPECT_EQ(w.Extra()->dmxManualFeedType, 2) << "the line after the size is read too";
  }
}

}  // namespace
}  // namespace orv::pjlmon
