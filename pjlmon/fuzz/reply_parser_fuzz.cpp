// libFuzzer target over the path printer bytes take: the reply parser, the
// application of its tokens to a port configuration and the answers given
// from it. Nothing may read past the input, make more than 40 tokens or crash.
#include <cstdlib>
#include <vector>

#include "pjlmon/port_config.h"
#include "pjlmon/reply_parser.h"

namespace {

const char16_t* const kNames[] = {
    u"Printer Firmware Version Last Used", u"Default Finisher Type", u"Default Accounting",
    u"ORV Fonts", u"ORV Raster Stamps", u"ORV Finisher", u"Default Roll1 Size",
    u"Default Roll6 Type", u"Default Manual Feed Stat"};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // A copy of exactly the input's size, so any read past it is caught.
  std::vector<BYTE> buffer(data, data + size);
  orv::pjlmon::TokenList tokens = orv::pjlmon::ParseReplies(buffer);
  if (tokens.count > orv::pjlmon::kMaxTokens) std::abort();
  orv::pjlmon::PORTCONFIG config(u"TCP_1");
  orv::pjlmon::ApplyTokens(config, tokens.View(), buffer);
  if (config.fonts.size() > orv::pjlmon::kNameListUnits) std::abort();
  if (config.finisherInfo.programCount < 0 || config.finisherInfo.programCount > 32) std::abort();
  for (const char16_t* name : kNames) {
    std::vector<WCHAR> out(8);
    DWORD returned = 0;
    orv::pjlmon::AnswerValue(config, name, out.data(), static_cast<DWORD>(out.size() * 2), &returned);
  }
  return 0;
}
