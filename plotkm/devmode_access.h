// How the driver reads the settings library's devmode and model tables.
#pragma once

#include <cstdint>
#include <string>

#include "plotkm/pjl_text.h"
#include "settings/devmode.h"
#include "settings/finisher.h"
#include "settings/model_info.h"

namespace orv::plotkm {

// The driver devmode: DEVMODEW followed by DMEXTRA, 3870 bytes.
using Devmode = DEVMODEW;
using settings::ModelInfo;

struct DevmodeRefs {
  explicit DevmodeRefs(Devmode& devmode) : dm(devmode), dmx(*settings::Extra(&devmode)) {}
  DEVMODEW& dm;
  settings::DMEXTRA& dmx;
};

// Measures are kept in the devmode as their raw value × 1000.
inline int32_t MeasureRaw(LONG raw) { return raw; }

inline int ModelType(const ModelInfo& model) { return model.ModelType(); }
inline int32_t MediaCount(const ModelInfo& model) { return static_cast<int32_t>(model.MediaCount()); }
inline std::string MediaNameText(const ModelInfo& model, int32_t index) {
  std::string name = model.MediaName(static_cast<size_t>(index));
  size_t cut = name.find_first_of("\"\r\n");
  if (cut != std::string::npos) name.resize(cut);
  return name;
}
// The media code of a name of the model's media list: the colour tables
// are kept by code, and the list leaves codes out (9 on the colour model).
inline int32_t MediaCodeOfListIndex(const ModelInfo& model, int32_t index) {
  const std::u16string_view name = model.MediaNameW(static_cast<size_t>(index));
  for (int code = 0; code < settings::kMediaCodes; ++code) {
    const settings::MediaInfo& media = settings::MediaByCode(code);
    if (media.code == code && media.text != nullptr && name == media.text) return code;
  }
  return index + 4;
}

inline int32_t UserFormCount(const ModelInfo& model) {
  return model.userFormCount > settings::kMaxUserForms ? settings::kMaxUserForms : model.userFormCount;
}
inline int32_t UserFormOutputSize(const ModelInfo& model, int32_t index) {
  return model.userForms[static_cast<size_t>(index)].outputSize;
}

// "@PJL SET PAPER=" keyword of a paper code.
inline const char* PaperKeyword(const ModelInfo& model, int32_t code, int32_t mapOutput) {
  if (code == settings::kCustomPaper) return settings::OutputSizePjlKeyword(mapOutput);
  if (code >= settings::kFirstPaperCode && code <= settings::kLastPaperCode) {
    const settings::PaperSize* row = settings::FindPaperSize(code);
    if (row != nullptr && row->pjlKeyword != nullptr) return row->pjlKeyword;
    return "ANY_ROLL";
  }
  int32_t form = code - settings::kFirstUserFormCode;
  if (form >= 0 && form < UserFormCount(model)) return settings::OutputSizePjlKeyword(UserFormOutputSize(model, form));
  return "ANY_ROLL";
}

inline const char* ScalingSizeKeyword(const ModelInfo&, int32_t size) { return settings::ScalingSizePjlKeyword(size); }

// One entry of the model's finisher list, or none.
struct FinisherView {
  const settings::Finisher* finisher = nullptr;
  bool valid() const { return finisher != nullptr; }
  bool IsFolder() const { return finisher != nullptr && finisher->Version() == settings::kBuiltInFolderVersion; }
  std::string ProgramName(int32_t index, size_t maxBytes) const {
    if (finisher == nullptr || index < 0 || static_cast<size_t>(index) >= finisher->ProgramCount()) return {};
    return PjlText(finisher->Program(static_cast<size_t>(index)).name, 64, maxBytes);
  }
};

inline FinisherView Finisher(const ModelInfo& model, int32_t index) {
  if (index < 0 || static_cast<size_t>(index) >= model.finishers.size()) return {};
  return FinisherView{&model.finishers[static_cast<size_t>(index)]};
}

}  // namespace orv::plotkm
