// The keywords of the choices our PPDs offer, shared by the PPD generator
// and the filter that reads them back from the job options.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "settings/model_info.h"

namespace orv::cups {

// MediaType: the media table's text with every character a PPD keyword
// cannot hold made '_' ("BACKLIT_FILM_360/720" → "BACKLIT_FILM_360_720").
std::string MediaKeyword(int code);
std::optional<int> MediaFromKeyword(std::string_view keyword, const settings::ModelInfo& model);

// InputSlot: the bins list values 257…262 are "Roll1"…"Roll6", 4
// "ManualFeed", 7 "Auto".
std::string SlotKeyword(LONG bin);
std::optional<LONG> SlotFromKeyword(std::string_view keyword, const settings::ModelInfo& model);

// cupsPrintQuality: "Draft", "Normal", "High" → quality modes 0, 1, 2.
inline constexpr const char* kQualityKeywords[3] = {"Draft", "Normal", "High"};

// The widest roll of the model, in tenths of a millimetre.
long WidestRoll(const settings::ModelInfo& model);

}  // namespace orv::cups
