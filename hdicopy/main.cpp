// HDICOPY.EXE: a program without a window and without arguments; its exit
// code is its result.
#include <exception>

#include "hdicopy/installer.h"

int main() {
  try {
    return orv::hdicopy::Run();
  } catch (const std::exception&) {
    return 1;
  }
}
