// PPD files for the suite's models, made from the model tables: page sizes
// (the standard papers, the printer's user forms, and any length cut from a
// roll as a custom size), media types, input slots (rolls, manual feed),
// resolutions, quality, colour or grey, and the filter line that hands the
// document to orv-cups-filter.
#pragma once

#include <string>
#include <string_view>

#include "settings/model_info.h"

namespace orv::cups {

inline constexpr const char* kFilterName = "orv-cups-filter";
inline constexpr const char* kBackendName = "orv";

// The PPD of a model of the model table (its driver name) with the user
// forms model holds. The model must be one of ModelDriverNames().
std::string MakePpd(std::u16string_view driverName, const settings::ModelInfo& model);

}  // namespace orv::cups
