// The host's global object, object allocation, reference counts, errors,
// renditions and images.
#include "platform/include/cadhost/heidi.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "platform/include/winerror.h"

// Provides the memory, reference counts, error reports, renditions and images that the host's
// drawing classes build on. Objects derived from HT_Object are allocated and freed through HEIDI,
// which counts the blocks still in use. Reference counts and rendition serial numbers change under
// HEIDI's reference section, so threads can share them.
HT_Heidi HEIDI;

void* HT_Heidi::allocate(size_t size) {
  {
    std::lock_guard guard(counter);
    // Lets a caller provoke failures: after fail_allocations(2) the next two allocations throw and
    // the third goes through.
    if (failures > 0) {
      --failures;
      throw std::bad_alloc();
    }
  }
  // The block is zeroed. A size of 0 asks for one byte, so that null can only mean a failure.
  void* block = std::calloc(1, size ? size : 1);
  if (!block) throw std::bad_alloc();
  std::lock_guard guard(counter);
  ++blocks;
  return block;
}

void HT_Heidi::release(void* block) noexcept {
  // Leaves before the count is lowered, so deleting null does not unbalance it.
  if (!block) return;
  std::free(block);
  std::lock_guard guard(counter);
  --blocks;
}

size_t HT_Heidi::outstanding() const {
  std::lock_guard guard(counter);
  return blocks;
}

void HT_Heidi::fail_allocations(int count) {
  std::lock_guard guard(counter);
  failures = count;
}

HT_Object::~HT_Object() = default;
void* HT_Object::operator new(size_t size) { return HEIDI.allocate(size); }
void HT_Object::operator delete(void* block) noexcept { HEIDI.release(block); }

HT_Counted_Object::~HT_Counted_Object() = default;

void HT_Counted_Object::retain() const {
  HT_Critical_Section_Lock lock(HEIDI.reference_section());
  ++references;
}

// Only reports that the last reference is gone; it deletes nothing. Lowering and testing happen
// under one lock, so two threads cannot both see zero.
bool HT_Counted_Object::release() const {
  HT_Critical_Section_Lock lock(HEIDI.reference_section());
  return --references == 0;
}

// Another thread may change the count as soon as the lock is released.
long HT_Counted_Object::reference_count() const {
  HT_Critical_Section_Lock lock(HEIDI.reference_section());
  return references;
}

HT_Error::HT_Error(std::string file, std::string operation, std::string message)
    : source(std::move(file)), where(std::move(operation)), message(std::move(message)) {
  text = source + ": " + where;
  // The parameter of the same name has been moved from, so the member has to be named explicitly.
  // The text is built here, which lets what() return it without allocating.
  if (!this->message.empty()) text += ": " + this->message;
}
HT_Error::~HT_Error() = default;
const char* HT_Error::what() const noexcept { return text.c_str(); }

HT_Error_Handler::~HT_Error_Handler() = default;

// Takes the device section first and the handler's own lock second. Code that needs both must keep
// this order to avoid a deadlock.
void HT_Error_Handler::report(int message, const std::string& details) {
  HT_Critical_Section_Lock section(HEIDI.device_section());
  std::lock_guard guard(lock);
  kept.push_back({message, details});
}

std::vector<HT_Error_Handler::Report> HT_Error_Handler::reports() const {
  std::lock_guard guard(lock);
  return kept;
}

// An unknown number gives an empty text and no error.
std::string HT_Error_Handler::message_text(int message) {
  switch (message) {
    case HT_Message_Raster_Failed: return "The printer did not accept the raster image.";
    case HT_Message_Plot_Failed: return "The plot could not be completed.";
    default: return "";
  }
}

std::string HT_Error_Handler::system_message(DWORD error) {
  switch (error) {
    case ERROR_SUCCESS: return "The operation completed successfully.";
    case ERROR_NOT_ENOUGH_MEMORY: return "Not enough memory is available to process this command.";
    case ERROR_INVALID_HANDLE: return "The handle is invalid.";
    case ERROR_INVALID_PARAMETER: return "The parameter is incorrect.";
    case ERROR_NOT_SUPPORTED: return "The request is not supported.";
    default: return "Error " + std::to_string(error) + ".";
  }
}

HT_Line_Style::~HT_Line_Style() = default;
HT_Line_Rendition::~HT_Line_Rendition() = default;

namespace {
unsigned NextSerial() {
  static unsigned serial = 0;
  HT_Critical_Section_Lock lock(HEIDI.reference_section());
  // The first number is 1, which leaves 0 free to mean that no rendition has been applied.
  return ++serial;
}
}  // namespace

HT_Net_Rendition::HT_Net_Rendition() : number(NextSerial()) {}
// A copy gets its own number although its contents are equal, because the two may be changed
// separately later.
HT_Net_Rendition::HT_Net_Rendition(const HT_Net_Rendition& other)
    : HT_Counted_Object(other), line(other.line), fill_color(other.fill_color), number(NextSerial()) {}
HT_Net_Rendition::~HT_Net_Rendition() = default;

// The number changes even if the caller then writes nothing. The line itself is copied only when
// it is shared.
HT_Line_Rendition& HT_Net_Rendition::modify_line() {
  touch();
  return line.modify();
}

// Needed after a direct change to a field such as fill_color; with the old number apply_rendition
// would keep the old brush.
void HT_Net_Rendition::touch() { number = NextSerial(); }

HT_Image_Source::~HT_Image_Source() = default;
HT_Image::~HT_Image() = default;

// Counts packed bytes without padding: a width of 9 gives 2 for One_Bit, 9 for Indexed and 27 for
// True_Color. A negative width counts as 0.
size_t HT_Image::row_bytes() const {
  const size_t w = width > 0 ? static_cast<size_t>(width) : 0;
  switch (kind) {
    case One_Bit: return (w + 7) / 8;
    case Indexed: return w;
    default: return w * 3;
  }
}

HT_Memory_Image_Source::~HT_Memory_Image_Source() = default;

void HT_Memory_Image_Source::get_rows(const HT_Image& image, int first, int count, BYTE* buffer, int stride) {
  const size_t row = image.row_bytes();
  for (int r = 0; r < count; ++r) {
    const size_t at = static_cast<size_t>(first + r) * row;
    // The sign is tested first, since a negative row has already become a huge offset. Rows are
    // checked one at a time, so those before a bad row are in the buffer when this throws.
    if (first + r < 0 || at + row > rows.size())
      throw HT_Error("heidi", "get_rows", "row " + std::to_string(first + r) + " is outside the image");
    // The stride may be larger than the row, and the padding bytes between rows are left as they
    // were.
    std::memcpy(buffer + static_cast<size_t>(r) * stride, rows.data() + at, row);
  }
}
