// libFuzzer target: Merge of arbitrary bytes into a defaulted devmode. Merge
// must read nothing past the bytes given and always leave a devmode of the
// current format.
#include <cstdlib>
#include <cstring>

#include "settings/devmode.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // A private copy, so the sanitizer sees the exact end of the input.
  auto* bytes = new uint8_t[size ? size : 1];
  if (size) std::memcpy(bytes, data, size);
  orv::settings::DevmodeWrapper w;
  w.MergeBytes(bytes, size);
  const DEVMODEW* dm = w.Devmode();
  if (dm->dmSize != 212 || dm->dmDriverExtra != 3658 || dm->dmFields != 0x1C703 ||
      dm->dmYResolution != dm->dmPrintQuality || std::memcmp(w.Extra()->dmxSignature, "Dorv", 4) != 0)
    std::abort();
  delete[] bytes;
  return 0;
}
