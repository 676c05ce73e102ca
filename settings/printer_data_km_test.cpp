// The kernel-mode build: printer data through EngGetPrinterData, nothing
// written, no accounting, no texts.
#include <gtest/gtest.h>

#include "settings/devmode.h"
#include "settings/model_info.h"
#include "settings/printer_data.h"
#include "settings/refresh_code.h"
#include "settings_test_support.h"

namespace orv::settings {
namespace {

class KernelPrinterDataTest : public testing::PrinterFixture {};

TEST_F(KernelPrinterDataTest, AlwaysAsksForARefreshAndWritesNothing) {
  ASSERT_TRUE(IsKernelModeBuild());
  SetText(u"Default Bi-Di", u"On");
  SetText(u"Default Refresh On Open", u"Off");
  SetText(u"Default Accounting", u"ENABLED");
  SetText(u"Default Roll1 Size", u"Roll 42in");
  // No monitor: the failed refresh turns bidirectional communication off.
  DevmodeWrapper w;
  w.ReadPrinterData(printer);
  EXPECT_EQ(w.Extra()->dmxBiDi, 0);
  EXPECT_EQ(w.Extra()->dmxAccountingEnable, 1);  // "ENABLED"
  EXPECT_EQ(w.Extra()->dmxAccountingMode, 1);    // brought back by the failed refresh
  EXPECT_EQ(w.Extra()->dmxRollSize[0], 10);
  EXPECT_FALSE(Stored(u"UILMRefreshRegistryString"));
  EXPECT_EQ(StoredText(u"Default Bi-Di"), u"On");
  EXPECT_EQ(StoredText(u"Default Accounting"), u"ENABLED");

  AnswerRefresh(kRefreshSuccessCode);
  w.ReadPrinterData(printer);
  EXPECT_EQ(w.Extra()->dmxBiDi, 1);
  EXPECT_EQ(w.Extra()->dmxAccountingMode, 2);
  EXPECT_FALSE(Stored(u"UILMRefreshRegistryString"));  // no write-back in kernel mode
}

TEST_F(KernelPrinterDataTest, WritingOperationsDoNothing) {
  DevmodeWrapper w;
  w.Extra()->dmxRollSize[0] = 3;
  w.Extra()->dmxAccount = 5;
  w.WritePrinterData(printer);
  w.WriteShowMedia(printer);
  w.WriteAccounting(printer);
  w.ClearQueriedData(printer);
  EXPECT_FALSE(Stored(u"Default Roll1 Size"));
  EXPECT_FALSE(Stored(u"Show Media"));
  EXPECT_FALSE(Stored(u"Accounting"));
  EXPECT_FALSE(Stored(u"UILMRefreshRegistryString"));
  // ReadAccounting leaves the fields as they are.
  w.ReadAccounting(printer);
  EXPECT_EQ(w.Extra()->dmxAccount, 5);

  ModelInfo m(kModelT50);
  m.AddBuiltInFolder(1);
  m.WriteFinisherList(printer);
  EXPECT_FALSE(Stored(u"FinisherCount"));
  EXPECT_STREQ(reinterpret_cast<const char*>(m.LoadText(5713)), "");
}

TEST_F(KernelPrinterDataTest, ReadsUserFormsAndFinishers) {
  SetDword(u"FinisherCount", 1);
  auto folder = BuiltInFolder(2);
  SetRaw(u"Finisher1", REG_BINARY, std::vector<BYTE>(folder->Bytes(), folder->Bytes() + folder->Size()));
  auto model = ModelInfo::ForPrinter(printer);
  ASSERT_EQ(model->finishers.size(), 1u);
  EXPECT_EQ(model->finishers[0].ProgramCount(), 4u);
  // The reported finisher is read through the engine too.
  SetRaw(u"ORV Finisher", REG_BINARY, std::vector<BYTE>(folder->Bytes(), folder->Bytes() + folder->Size()));
  EXPECT_EQ(model->AddReportedFinisher(printer), 5);  // same model name: replaces entry 0
  EXPECT_EQ(model->finishers[0].Version(), u"0.24");
}

}  // namespace
}  // namespace orv::settings
