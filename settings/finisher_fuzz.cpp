// libFuzzer target: a stored finisher description ("Finisher%d", "ORV
// Finisher") of arbitrary bytes. A record is accepted only when it holds
// every program it counts, and reading it never leaves its bytes.
#include <cstdlib>
#include <cstring>
#include <span>

#include "settings/finisher.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto* bytes = new uint8_t[size ? size : 1];
  if (size) std::memcpy(bytes, data, size);
  if (auto f = orv::settings::Finisher::FromBytes(std::span<const BYTE>(bytes, size))) {
    if (f->Size() != orv::settings::FinisherRecordSize(f->ProgramCount()) || f->Size() > size) std::abort();
    size_t sum = f->ModelName().size() + f->Version().size();
    for (size_t i = 0; i < f->ProgramCount(); ++i) sum += f->Program(i).fanFoldStyle + f->Program(i).name[63];
    orv::settings::Finisher copy = f->Clone();
    if (std::memcmp(copy.Bytes(), f->Bytes(), f->Size()) != 0 || sum == static_cast<size_t>(-1)) std::abort();
  }
  delete[] bytes;
  return 0;
}
