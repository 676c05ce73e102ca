// libFuzzer target over the whole road of a finisher description: the
// printer's ORVFINISHER reply through PJLMON's reply parser into its
// "ORV Finisher" record, the value PJLMON answers with, and the settings
// library reading that value back as a Finisher. The corpus holds real
// replies (finisher_corpus/). Nothing may read past what it was given, and a
// record the settings accept must hold every program it counts.
#include <cstdlib>
#include <cstring>
#include <span>
#include <vector>

#include "pjlmon/finisher_record.h"
#include "pjlmon/port_config.h"
#include "pjlmon/reply_parser.h"
#include "settings/finisher.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // A copy of exactly the input's size, so any read past it is caught.
  std::vector<BYTE> buffer(data, data + size);
  orv::pjlmon::TokenList tokens = orv::pjlmon::ParseReplies(buffer);
  orv::pjlmon::PORTCONFIG config(u"TCP_1");
  orv::pjlmon::ApplyTokens(config, tokens.View(), buffer);
  if (config.finisherInfo.programCount < 0 ||
      config.finisherInfo.programCount > static_cast<int>(orv::pjlmon::kFinisherPrograms))
    std::abort();

  std::vector<BYTE> value(orv::pjlmon::kFinisherRecordSize);
  DWORD returned = 0;
  orv::pjlmon::Answer answer = orv::pjlmon::AnswerValue(config, u"ORV Finisher", reinterpret_cast<LPWSTR>(value.data()),
                                                        static_cast<DWORD>(value.size()), &returned);
  if (!answer.ok) return 0;
  if (returned > value.size()) std::abort();
  value.resize(returned);
  if (auto finisher = orv::settings::Finisher::FromBytes(std::span<const BYTE>(value.data(), value.size()))) {
    if (finisher->Size() != orv::settings::FinisherRecordSize(finisher->ProgramCount()) ||
        finisher->Size() > value.size())
      std::abort();
    size_t sum = finisher->ModelName().size() + finisher->Version().size();
    for (size_t i = 0; i < finisher->ProgramCount(); ++i) sum += finisher->Program(i).fanFoldStyle;
    orv::settings::Finisher copy = finisher->Clone();
    if (std::memcmp(copy.Bytes(), finisher->Bytes(), finisher->Size()) != 0 || sum == static_cast<size_t>(-1))
      std::abort();
  }
  return 0;
}
