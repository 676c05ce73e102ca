// The label font texts of PLOTRES: the dialog stores the name shown, and
// the job ticket sends it as the label font, so every name must be one of
// the printer's stick and vector fonts, in the order of the label font
// values.
#include <gtest/gtest.h>

#include <string>

#include "platform/include/host/test_root.h"
#include "platform/include/winbase.h"
#include "platform/include/libloaderapi.h"
#include "settings/model_info.h"
#include "testing/plotres_module.h"

namespace {

// Label font values 0-38 and the printer's names for them.
const char16_t* const kLabelFonts[39] = {
    u"HP Stick Font", u"HP2 Stick Font", u"HP Stick Set 99 Font", u"HP2 Stick Font - Proportional",
    u"Test Print Stick Font", u"CalComp Stick Font", u"CalComp Stick Font - Proportional", u"VG-CalComp",
    u"VG-CalComp - Proportional", u"VG-Hershey-BoldItalic - Proportional", u"VG-Hershey-Italic - Proportional",
    u"VG-Hershey-SanSerif - Proportional", u"VG-Hershey-Serif - Proportional",
    u"VG-Hershey-Serif-Bold - Proportional", u"VG-CalCompOld/Norwegian/Swedish",
    u"VG-CalCompOld/Norwegian/Swedish - Proportional", u"VG-Energy-1", u"VG-Energy-2", u"VG-Energy-3",
    u"VG-Energy-4", u"VG-Energy-5", u"VG-German", u"VG-German - Proportional", u"VG-Simplex/French",
    u"VG-Simplex/French - Proportional", u"OCRB", u"Courier", u"Courier-Bold", u"Courier-Italic",
    u"Courier-BoldItalic", u"NeueModern", u"NeueModern-Bold", u"NeueModern-Italic", u"NeueModern-BoldItalic",
    u"NeueClassic-Roman", u"NeueClassic-Bold", u"NeueClassic-Italic", u"NeueClassic-BoldItalic", u"Symbol"};

TEST(PlotresTexts, LabelFontNamesAreThePrintersFontsInValueOrder) {
  platform::files::ScopedTestRoot root;
  const auto plotres = orv::testing::LoadInstalledPlotres(root);
  ASSERT_TRUE(plotres);
  orv::settings::ModelInfo model(orv::settings::kModelT50);
  const orv::settings::OptionItem* fonts = model.Lists().labelFonts;
  int count = 0;
  for (; fonts[count].textId != 0; ++count) {
    ASSERT_LT(count, 39);
    const auto value = fonts[count].value;
    ASSERT_GE(value, 0);
    ASSERT_LT(value, 39);
    WCHAR text[80] = {};
    ASSERT_GT(LoadStringW(plotres.get(), fonts[count].textId, text, 80), 0) << fonts[count].textId;
    EXPECT_EQ(std::u16string(text), std::u16string(kLabelFonts[value])) << "text " << fonts[count].textId;
  }
  EXPECT_EQ(count, 39);
}

}  // namespace
