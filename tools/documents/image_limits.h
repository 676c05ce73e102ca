// What one job may take of memory, and the checks that keep a hostile
// image inside it: a header is believed only as far as its data can hold,
// and MuPDF allocates through a counter that refuses what passes the budget.
#pragma once

#include <mupdf/fitz.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace orv::documents {

// The memory one job may use: $ORV_JOB_MEMORY_MB megabytes, else 512 MB.
inline constexpr uint64_t kDefaultJobMemoryMb = 512;
uint64_t JobMemoryBudget();

// Throws DocumentError when the image file's header claims more pixels than
// its compressed data can hold, or than the budget can decode. kind is the
// handler KindOf gave; kinds without a check pass.
void CheckImageHeader(const std::string& path, std::string_view kind);

// The allocator MuPDF contexts are made with: it counts what they hold and
// refuses an allocation that would pass JobMemoryBudget().
const fz_alloc_context* BudgetAllocator();
// The message of the last refusal ("needs ... MB"), once, or nullopt.
std::optional<std::string> TakeBudgetRefusal();

}  // namespace orv::documents
