/*
 * Holds a job to its memory budget at two points. Before decoding, a PNG's chunk headers are
 * walked and its claimed dimensions weighed against the compressed length and the budget, with
 * DocumentError thrown on a mismatch. While MuPDF runs, its allocation hooks add to and subtract
 * from one process-wide counter and return null once the budget would be passed. The hooks cannot
 * pass on a reason, so they leave a message that TakeBudgetRefusal hands out afterwards.
 */
#include "tools/documents/image_limits.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <utility>

#include "tools/documents/document.h"

namespace orv::documents {
namespace {

constexpr uint64_t kMb = 1024 * 1024;
// Deflate cannot expand more than about 1032 to 1 (RFC 1951: 258 bytes per
// match of two bits at best).
constexpr uint64_t kMaxDeflateRatio = 1032;

// Rounds up, so a single byte reads as 1 MB.
std::string Megabytes(uint64_t bytes) { return std::to_string((bytes + kMb - 1) / kMb) + " MB"; }

uint32_t Be32(const unsigned char* p) {
  return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3];
}

// PNG (ISO/IEC 15948): the signature, then chunks of length, type, data
// and CRC; IHDR gives width, height, bit depth and colour type, the IDAT
// chunks together hold the deflated rows.
void CheckPng(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  unsigned char signature[8];
  // A file that cannot be opened or is shorter than the signature passes without an error here.
  if (!in.read(reinterpret_cast<char*>(signature), 8)) return;
  uint64_t width = 0, height = 0, bitsPerPixel = 0, data = 0;
  for (;;) {
    unsigned char head[8];
    if (!in.read(reinterpret_cast<char*>(head), 8)) break;
    const uint32_t length = Be32(head);
    if (std::memcmp(head + 4, "IHDR", 4) == 0 && length >= 13) {
      unsigned char ihdr[13];
      if (!in.read(reinterpret_cast<char*>(ihdr), 13)) break;
      width = Be32(ihdr);
      height = Be32(ihdr + 4);
      const unsigned depth = ihdr[8], colour = ihdr[9];
      // Truecolour has three samples, grey with alpha two, truecolour with alpha four; plain grey
      // and palette images have one.
      const unsigned channels = colour == 2 ? 3 : colour == 4 ? 2 : colour == 6 ? 4 : 1;
      bitsPerPixel = uint64_t{depth} * channels;
      // Skips what is left of the chunk beyond the 13 bytes read, plus the four-byte CRC.
      in.seekg(length - 13 + 4, std::ios::cur);
    } else {
      if (std::memcmp(head + 4, "IDAT", 4) == 0) data += length;
      if (std::memcmp(head + 4, "IEND", 4) == 0) break;
      in.seekg(std::streamoff{length} + 4, std::ios::cur);
    }
  }
  if (width == 0 || height == 0) return;  // MuPDF reports a PNG without a header
  const std::string size = std::to_string(width) + " \u00d7 " + std::to_string(height);
  // Each row is packed to whole bytes behind one filter byte: 100 one-bit pixels take 1 + 13 = 14
  // bytes.
  const uint64_t rows = height * (1 + (width * bitsPerPixel + 7) / 8);
  // The extra 1024 bytes give very small images some slack; 1000 compressed bytes allow 1,033,024
  // bytes of rows.
  if (rows > data * kMaxDeflateRatio + 1024)
    throw DocumentError(path + ": the image data (" + std::to_string(data) + " bytes) cannot hold the " + size +
                        " pixels its header claims");
  // Decoded, every pixel takes up to four bytes (RGB and alpha, or CMYK).
  const uint64_t decoded = width * height * 4;
  if (decoded > JobMemoryBudget())
    throw DocumentError(path + ": the " + size + " image needs " + Megabytes(decoded) + ", more than the " +
                        Megabytes(JobMemoryBudget()) + " a job may use (ORV_JOB_MEMORY_MB)");
}

struct Budget {
  // Sum of the sizes asked for, without the block headers; the mutex guards only the refusal text.
  std::atomic<uint64_t> held{0};
  std::mutex mutex;
  std::optional<std::string> refusal;
};
Budget& TheBudget() {
  static Budget* budget = new Budget;  // outlives every context
  return *budget;
}

// Each block carries its size in front, so that free and realloc can count.
constexpr size_t kHeader = 16;

void* Allocate(void*, size_t size) {
  Budget& b = TheBudget();
  const uint64_t limit = JobMemoryBudget();
  // The size is reserved before malloc, so two threads cannot both claim the same remaining room.
  // Testing size alone first keeps the sum from wrapping, and in that case nothing was added, so
  // nothing is taken back below.
  if (size > limit || b.held.fetch_add(size) + size > limit) {
    if (size <= limit) b.held.fetch_sub(size);
    std::lock_guard lock(b.mutex);
    b.refusal = "needs more than the " + Megabytes(limit) + " a job may use (ORV_JOB_MEMORY_MB); it asked for " +
                Megabytes(size) + " more with " + Megabytes(b.held.load()) + " in use";
    return nullptr;
  }
  auto* block = static_cast<unsigned char*>(std::malloc(size + kHeader));
  // When malloc itself fails, the reservation is returned and no refusal is recorded.
  if (block == nullptr) {
    b.held.fetch_sub(size);
    return nullptr;
  }
  std::memcpy(block, &size, sizeof size);
  return block + kHeader;
}

void Free(void*, void* ptr) {
  if (ptr == nullptr) return;
  unsigned char* block = static_cast<unsigned char*>(ptr) - kHeader;
  size_t size;
  std::memcpy(&size, block, sizeof size);
  TheBudget().held.fetch_sub(size);
  std::free(block);
}

void* Reallocate(void* user, void* old, size_t size) {
  if (old == nullptr) return Allocate(user, size);
  if (size == 0) {
    Free(user, old);
    return nullptr;
  }
  size_t oldSize;
  std::memcpy(&oldSize, static_cast<unsigned char*>(old) - kHeader, sizeof oldSize);
  // Old and new blocks are both counted until the copy is done: growing 100 MB to 150 MB needs 150
  // MB still free in the budget. On failure the old block stays valid, as with realloc.
  void* fresh = Allocate(user, size);
  if (fresh == nullptr) return nullptr;
  std::memcpy(fresh, old, std::min(oldSize, size));
  Free(user, old);
  return fresh;
}

// The user pointer is null because the hooks reach their state through TheBudget.
const fz_alloc_context kAllocator = {nullptr, Allocate, Reallocate, Free};

}  // namespace

uint64_t JobMemoryBudget() {
  if (const char* text = std::getenv("ORV_JOB_MEMORY_MB"); text != nullptr && *text != '\0') {
    char* end = nullptr;
    unsigned long long mb = std::strtoull(text, &end, 10);
    // Zero or trailing text, as in "512x", falls back to the default; the upper bound keeps the
    // product below 2^60.
    if (end != nullptr && *end == '\0' && mb > 0 && mb < (uint64_t{1} << 40)) return mb * kMb;
  }
  return kDefaultJobMemoryMb * kMb;
}

void CheckImageHeader(const std::string& path, std::string_view kind) {
  if (kind == "png") CheckPng(path);
}

const fz_alloc_context* BudgetAllocator() { return &kAllocator; }

std::optional<std::string> TakeBudgetRefusal() {
  Budget& b = TheBudget();
  std::lock_guard lock(b.mutex);
  // Clears the message while returning it; a newer refusal overwrites one not yet taken.
  return std::exchange(b.refusal, std::nullopt);
}

}  // namespace orv::documents
