// The modal boxes waiting for their answers, innermost last: a front end that
// drives the input live shows the one on top and answers it.
#include <vector>

#include "platform/ui/ui_internal.h"

namespace platform::ui {
namespace {

thread_local std::vector<WaitingBox> waitingBoxes;

}  // namespace

BoxWaitScope::BoxWaitScope(WaitingBox box) { waitingBoxes.push_back(std::move(box)); }
BoxWaitScope::~BoxWaitScope() { waitingBoxes.pop_back(); }

std::optional<WaitingBox> BoxWaiting() {
  if (waitingBoxes.empty()) return std::nullopt;
  return waitingBoxes.back();
}

}  // namespace platform::ui
