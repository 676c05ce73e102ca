// Engine services without drawing: memory, diagnostics, text conversion,
// arithmetic, FLOATOBJ and the job output of EngWritePrinter.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>

#include "platform/include/host/base.h"
#include "platform/include/host/engine.h"
#include "platform/engine/engine_internal.h"

namespace platform::engine {
namespace {

// Every block carries its size and pool tag in front of the driver's bytes;
// 16 bytes keep the driver's part aligned for any type.
struct alignas(16) BlockHeader {
  // EngAllocMem writes kBlockMagic here and EngFreeMem compares it before it releases anything.
  ULONG magic;
  ULONG tag;
  SIZE_T size;
};
constexpr ULONG kBlockMagic = 0x6B6C4245;  // "EBlk"
// Live blocks: raised once malloc has succeeded, lowered once a block has passed the magic check.
// Atomic because no lock covers EngAllocMem and EngFreeMem.
std::atomic<size_t> outstanding{0};

// Held by shared pointer so that a write copies a pointer, not the sink.
std::mutex sinkMutex;
// Never null: it starts as an empty sink and SetPrintSink stores a newly made one, so readers test
// the callbacks inside it and not the pointer.
std::shared_ptr<const PrintSink> sink = std::make_shared<PrintSink>();

// The returned copy keeps the sink alive after the lock is gone. Callbacks therefore run without
// sinkMutex, and a sink replaced in the middle of a write lives on until that write returns.
std::shared_ptr<const PrintSink> CurrentSink() {
  std::lock_guard lock(sinkMutex);
  return sink;
}

}  // namespace

size_t OutstandingAllocations() { return outstanding.load(); }

void SetPrintSink(PrintSink s) {
  // Built before the lock is taken, so the guarded part is just the exchange of the pointer.
  auto fresh = std::make_shared<const PrintSink>(std::move(s));
  std::lock_guard lock(sinkMutex);
  sink = std::move(fresh);
}

// Starts from a fresh PrintSink, so startDoc and endDoc callbacks set earlier are dropped along
// with the old write.
void SetPrintSink(std::function<BOOL(HANDLE, const void*, DWORD, DWORD*)> write) {
  PrintSink s;
  s.write = std::move(write);
  SetPrintSink(std::move(s));
}

// Used by StartDocW/EndDoc (gdi_print.cpp).
DWORD SinkStartDoc(HANDLE printer, std::u16string_view docName, std::u16string_view output) {
  const auto s = CurrentSink();
  // With no startDoc callback the answer is 1, a positive number as StartDoc gives for success.
  return s->startDoc ? s->startDoc(printer, docName, output) : 1;
}

void SinkEndDoc(HANDLE printer, bool aborted) {
  const auto s = CurrentSink();
  if (s->endDoc) s->endDoc(printer, aborted);
}

}  // namespace platform::engine

using namespace platform::engine;

// The result points just past the header, not at the start of the malloc block, so it must go back
// through EngFreeMem and not through free. Without FL_ZERO_MEMORY the bytes are uninitialised. A
// request for 0 bytes still gives a non-null pointer, as the header is allocated in any case.
PVOID EngAllocMem(ULONG Flags, ULONG cjMemSize, ULONG ulTag) {
  void* raw = std::malloc(sizeof(BlockHeader) + cjMemSize);
  if (!raw) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  auto* h = static_cast<BlockHeader*>(raw);
  h->magic = kBlockMagic;
  h->tag = ulTag;
  h->size = cjMemSize;
  BYTE* p = reinterpret_cast<BYTE*>(h + 1);
  if (Flags & FL_ZERO_MEMORY) std::memset(p, 0, cjMemSize);
  ++outstanding;
  return p;
}

void EngFreeMem(PVOID pv) {
  if (!pv) return;
  // Steps back over the header that EngAllocMem placed in front of the driver's bytes.
  auto* h = reinterpret_cast<BlockHeader*>(pv) - 1;
  if (h->magic != kBlockMagic) {
    platform::base::DebugLog("EngFreeMem: not an engine block");
    // A pointer without the mark is logged and left alone, and the count of live blocks stays as
    // it was.
    return;
  }
  h->magic = 0;
  --outstanding;
  std::free(h);
}

// Shares header, count and heap with EngAllocMem, which is why EngFreeUserMem can pass the block
// straight to EngFreeMem. The memory is zeroed in every case.
PVOID EngAllocUserMem(SIZE_T cj, ULONG tag) { return EngAllocMem(FL_ZERO_MEMORY, static_cast<ULONG>(cj), tag); }
void EngFreeUserMem(PVOID pv) { EngFreeMem(pv); }

BOOL EngWritePrinter(HANDLE hPrinter, LPVOID pBuf, DWORD cbBuf, LPDWORD pcWritten) {
  const auto s = CurrentSink();
  // Cleared before the checks, so a caller that ignores the result still reads 0 bytes after an
  // early failure.
  if (pcWritten) *pcWritten = 0;
  if (!s->write) {
    SetLastError(ERROR_NOT_SUPPORTED);
    return FALSE;
  }
  // A null buffer is an error when a length comes with it; null with length 0 goes on to the sink.
  if (!pBuf && cbBuf) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // A local counter gives the callback a valid pointer even when pcWritten is null. It is copied
  // out whatever the callback returns, so a write that fails halfway can still report its
  // progress.
  DWORD written = 0;
  BOOL ok = s->write(hPrinter, pBuf, cbBuf, &written);
  if (pcWritten) *pcWritten = written;
  return ok;
}

// Both lengths are in bytes: 7 bytes of input are read as 3 UTF-16 units and the odd byte is
// ignored. Output is cut at the buffer size and no terminator is added, so callers must use the
// returned count. If either string is null, nothing is stored and the count is 0.
void EngUnicodeToMultiByteN(LPSTR MultiByteString, ULONG MaxBytesInMultiByteString, PULONG BytesInMultiByteString,
                            PWSTR UnicodeString, ULONG BytesInUnicodeString) {
  ULONG stored = 0;
  if (MultiByteString && UnicodeString) {
    const std::string text = platform::base::ToAnsi(std::u16string_view(UnicodeString, BytesInUnicodeString / 2));
    stored = static_cast<ULONG>(std::min<size_t>(text.size(), MaxBytesInMultiByteString));
    std::memcpy(MultiByteString, text.data(), stored);
  }
  if (BytesInMultiByteString) *BytesInMultiByteString = stored;
}

void EngMultiByteToUnicodeN(LPWSTR UnicodeString, ULONG MaxBytesInUnicodeString, PULONG BytesReturned,
                            PCHAR MultiByteString, ULONG BytesInMultiByteString) {
  ULONG stored = 0;
  if (UnicodeString && MultiByteString) {
    const std::u16string text = platform::base::FromAnsi(std::string_view(MultiByteString, BytesInMultiByteString));
    // Whole units only: room for 5 bytes takes 2 characters and reports 4 bytes. As in the other
    // direction, no terminator is added.
    const size_t chars = std::min<size_t>(text.size(), MaxBytesInUnicodeString / 2);
    std::copy_n(text.data(), chars, UnicodeString);
    stored = static_cast<ULONG>(chars * 2);
  }
  if (BytesReturned) *BytesReturned = stored;
}

void EngDebugPrint(PCHAR StandardPrefix, PCHAR DebugMessage, va_list ap) {
  // vsnprintf cuts a longer message to 1023 characters plus the terminator; the prefix is joined
  // afterwards and does not count against this. It also consumes ap, so the caller cannot read
  // arguments from it again.
  char text[1024];
  std::vsnprintf(text, sizeof text, DebugMessage ? DebugMessage : "", ap);
  std::string line = StandardPrefix ? StandardPrefix : "";
  line += text;
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
  platform::base::DebugLog(line);
}

// Logs and returns; execution is not stopped.
void EngDebugBreak() { platform::base::DebugLog("EngDebugBreak"); }
void EngSetLastError(ULONG iError) { SetLastError(iError); }
ULONG EngGetLastError() { return GetLastError(); }

// Returns -1 for a zero divisor and for a quotient outside 32 bits. A real quotient can also be
// -1, so the value alone does not prove an error. The product of two 32-bit numbers fits in 64
// bits.
INT EngMulDiv(INT a, INT b, INT c) {
  if (c == 0) return -1;
  const int64_t p = static_cast<int64_t>(a) * b;
  // Round half away from zero, as MulDiv does.
  int64_t q = p / c;
  const int64_t r = p % c;
  // Compares twice the remainder with the divisor, both as magnitudes. For -3 * 1 / 2, q is -1 and
  // r is -1; 2 >= 2 moves q to -2. The direction comes from the signs of p and c, because q may be
  // 0 and carry no sign, as in 1 * 1 / -2, which gives -1.
  if (2 * (r < 0 ? -r : r) >= (c < 0 ? -static_cast<int64_t>(c) : c)) q += ((p < 0) != (c < 0)) ? -1 : 1;
  if (q > INT32_MAX || q < INT32_MIN) return -1;
  return static_cast<INT>(q);
}

// ---- FLOATOBJ ----------------------------------------------------------------

void FLOATOBJ_SetFloat(PFLOATOBJ pf, FLOATL f) { pf->value = f; }
// A float holds 24 significant bits, so larger values may be rounded: 16777217 becomes 16777216.
// The other functions that take a LONG convert it in the same way.
void FLOATOBJ_SetLong(PFLOATOBJ pf, LONG l) { pf->value = static_cast<FLOATL>(l); }
FLOATL FLOATOBJ_GetFloat(PFLOATOBJ pf) { return pf->value; }
LONG FLOATOBJ_GetLong(PFLOATOBJ pf) {
  const float v = pf->value;
  // NaN is the one value unequal to itself; it becomes 0.
  if (!(v == v)) return 0;
  // As a float this constant is 2147483648, so values from 2^31 up are clamped here. Converting
  // them to LONG would be undefined behaviour.
  if (v >= 2147483647.0f) return INT32_MAX;
  if (v <= -2147483648.0f) return INT32_MIN;
  return static_cast<LONG>(v);
}
void FLOATOBJ_Add(PFLOATOBJ pf, PFLOATOBJ pf1) { pf->value += pf1->value; }
void FLOATOBJ_AddFloat(PFLOATOBJ pf, FLOATL f) { pf->value += f; }
void FLOATOBJ_AddLong(PFLOATOBJ pf, LONG l) { pf->value += static_cast<FLOATL>(l); }
void FLOATOBJ_Sub(PFLOATOBJ pf, PFLOATOBJ pf1) { pf->value -= pf1->value; }
void FLOATOBJ_SubFloat(PFLOATOBJ pf, FLOATL f) { pf->value -= f; }
void FLOATOBJ_SubLong(PFLOATOBJ pf, LONG l) { pf->value -= static_cast<FLOATL>(l); }
void FLOATOBJ_Mul(PFLOATOBJ pf, PFLOATOBJ pf1) { pf->value *= pf1->value; }
void FLOATOBJ_MulFloat(PFLOATOBJ pf, FLOATL f) { pf->value *= f; }
void FLOATOBJ_MulLong(PFLOATOBJ pf, LONG l) { pf->value *= static_cast<FLOATL>(l); }
// A zero divisor is not trapped. With IEEE floats it gives an infinity, which FLOATOBJ_GetLong
// clamps to the nearest LONG limit, or NaN for 0 / 0, which it turns into 0.
void FLOATOBJ_Div(PFLOATOBJ pf, PFLOATOBJ pf1) { pf->value /= pf1->value; }
void FLOATOBJ_DivFloat(PFLOATOBJ pf, FLOATL f) { pf->value /= f; }
void FLOATOBJ_DivLong(PFLOATOBJ pf, LONG l) { pf->value /= static_cast<FLOATL>(l); }
void FLOATOBJ_Neg(PFLOATOBJ pf) { pf->value = -pf->value; }
// Exact comparison without tolerance. NaN is equal to nothing, itself included, and the ordering
// tests below are false for it too.
BOOL FLOATOBJ_Equal(PFLOATOBJ pf, PFLOATOBJ pf1) { return pf->value == pf1->value; }
BOOL FLOATOBJ_EqualLong(PFLOATOBJ pf, LONG l) { return pf->value == static_cast<FLOATL>(l); }
BOOL FLOATOBJ_GreaterThan(PFLOATOBJ pf, PFLOATOBJ pf1) { return pf->value > pf1->value; }
BOOL FLOATOBJ_GreaterThanLong(PFLOATOBJ pf, LONG l) { return pf->value > static_cast<FLOATL>(l); }
BOOL FLOATOBJ_LessThan(PFLOATOBJ pf, PFLOATOBJ pf1) { return pf->value < pf1->value; }
BOOL FLOATOBJ_LessThanLong(PFLOATOBJ pf, LONG l) { return pf->value < static_cast<FLOATL>(l); }
