// The gauge on a one-bit display: black on white and no 3-D edges. A binary
// of its own, because the gauge class learns the display once per process.
#include <gtest/gtest.h>

#include "platform/include/host/ui_input.h"
#include "dialogs/framework.h"

namespace ui = platform::ui;
using namespace orv::plotui;

TEST(GaugeOnAOneBitDisplay, DrawsBlackOnWhiteWithoutEdges) {
  ui::Reset();
  ui::SetDisplayDepth(1, 1);
  ASSERT_TRUE(RegisterGaugeClass(nullptr));
  HWND gauge = CreateWindowExW(0, kGaugeClass, u"", WS_POPUP | WS_VISIBLE | GS_3DEDGES, 0, 0, 40, 12, nullptr, nullptr,
                               nullptr, nullptr);
  ASSERT_NE(gauge, nullptr);
  SendMessageW(gauge, GM_SETPOSITION, 50, 0);
  ui::Picture picture = ui::Paint(gauge);
  EXPECT_EQ(picture.At(0, 6), RGB(0, 0, 0));        // the frame
  EXPECT_EQ(picture.At(1, 1), RGB(0, 0, 0));        // no edge inside it: the bar starts at once
  EXPECT_EQ(picture.At(10, 6), RGB(0, 0, 0));       // the bar
  EXPECT_EQ(picture.At(30, 6), RGB(255, 255, 255)); // the rest
  DestroyWindow(gauge);
  ui::Reset();
}
