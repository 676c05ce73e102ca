#include "plotum/inserter.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "settings/pjl_value.h"

namespace orv::plotum {
namespace {

constexpr size_t npos = std::string_view::npos;
constexpr size_t kIdChars = 32;
constexpr size_t kIdBytes = 32;

// The searched part of a buffer: up to its first NUL byte.
size_t SearchLimit(const BYTE* data, size_t size) {
  if (size == 0) return 0;
  const void* nul = std::memchr(data, 0, size);
  return nul ? static_cast<size_t>(static_cast<const BYTE*>(nul) - data) : size;
}

std::string_view AsText(const BYTE* data, size_t size) {
  return size ? std::string_view(reinterpret_cast<const char*>(data), size) : std::string_view();
}

// Where the longest end of text that is the beginning of marker (and
// shorter than it) starts, or npos.
size_t BeginningAtEnd(std::string_view text, std::string_view marker) {
  size_t from = text.size() >= marker.size() ? text.size() - marker.size() + 1 : 0;
  for (size_t i = from; i < text.size(); ++i)
    if (marker.starts_with(text.substr(i))) return i;
  return npos;
}

enum class Found { kNone, kWhole, kBeginning };

// What the text at `at` is of marker; kBeginning only when the text ends
// with the buffer, so that the next buffer may finish it.
Found MarkerAt(std::string_view text, size_t at, std::string_view marker, bool reachesEnd) {
  if (at == npos || at > text.size()) return Found::kNone;
  std::string_view rest = text.substr(at);
  if (rest.size() >= marker.size()) return rest.starts_with(marker) ? Found::kWhole : Found::kNone;
  return reachesEnd && marker.starts_with(rest) ? Found::kBeginning : Found::kNone;
}

}  // namespace

std::string PjlIdText(const WCHAR* field) {
  size_t length = 0;
  while (length < kIdChars && field[length] != 0) ++length;
  if (length == 0) return {};
  char ansi[kIdChars * 2 + 1] = {};
  int n = WideCharToMultiByte(CP_ACP, 0, field, static_cast<int>(length), ansi, static_cast<int>(sizeof ansi) - 1,
                              nullptr, nullptr);
  if (n <= 0) return {};
  std::string text(ansi, std::min(static_cast<size_t>(n), kIdBytes));
  settings::CutToPjlValue(text);
  return text;
}

std::string AccountingLines(const settings::DMEXTRA& extra) {
  if (extra.dmxFirmwareRevision < kJobBasedAccountingLevel) {
    char text[80];
    int n = std::snprintf(text, sizeof text, "@PJL SET ACCTNUM=%ld\n@PJL SET SUBACCTNUM=%ld\n",
                          static_cast<long>(extra.dmxAccount), static_cast<long>(extra.dmxSubAccount));
    return std::string(text, static_cast<size_t>(std::max(0, n)));
  }
  return "@PJL SET JBA_USER_ID=\"" + PjlIdText(extra.dmxJBAUserID) + "\"\n@PJL SET JBA_ACCT_ID=\"" +
         PjlIdText(extra.dmxJBAAccountID) + "\"\n";
}

AccountingInserter::AccountingInserter(std::string lines) : lines(std::move(lines)) {}

BOOL AccountingInserter::Write(const void* data, DWORD size, ByteSink& sink, DWORD* written) {
  DWORD ignored = 0;
  if (!written) written = &ignored;
  const BYTE* bytes = static_cast<const BYTE*>(data);
  if (held.empty()) return Scan(bytes, size, size, sink, written);

  // What began at the end of the earlier buffer is decided first.
  std::vector<BYTE> joined;
  joined.reserve(held.size() + size);
  joined.insert(joined.end(), held.begin(), held.end());
  if (size) joined.insert(joined.end(), bytes, bytes + size);
  const size_t limit = SearchLimit(bytes, size);
  const bool reachesEnd = limit == size;
  std::string_view text = AsText(joined.data(), held.size() + limit);

  Found job = MarkerAt(text, heldJob, kJobMarker, reachesEnd);
  if (job == Found::kWhole) return Insert(joined.data(), joined.size(), heldJob, size, sink, written);
  if (job == Found::kBeginning) {
    held = std::move(joined);
    *written = size;
    return TRUE;
  }
  if (heldSetWhole) return Insert(joined.data(), joined.size(), heldSet, size, sink, written);
  Found set = MarkerAt(text, heldSet, kSetMarker, reachesEnd);
  if (set == Found::kWhole) return Insert(joined.data(), joined.size(), heldSet, size, sink, written);
  if (set == Found::kBeginning) {
    held = std::move(joined);
    *written = size;
    return TRUE;
  }
  // Nothing that began there became a marker, and no other marker can start
  // in the kept bytes: search the whole as one buffer.
  held.clear();
  heldJob = heldSet = npos;
  heldSetWhole = false;
  return Scan(joined.data(), joined.size(), size, sink, written);
}

BOOL AccountingInserter::Scan(const BYTE* data, size_t size, DWORD reported, ByteSink& sink, DWORD* written) {
  const size_t limit = SearchLimit(data, size);
  const bool reachesEnd = limit == size;
  std::string_view text = AsText(data, limit);

  size_t job = text.find(kJobMarker);
  if (job != npos) return Insert(data, size, job, reported, sink, written);
  size_t set = text.find(kSetMarker);
  size_t jobBeginning = reachesEnd ? BeginningAtEnd(text, kJobMarker) : npos;
  size_t setBeginning = reachesEnd && set == npos ? BeginningAtEnd(text, kSetMarker) : npos;
  if (jobBeginning == npos) {
    if (set != npos) return Insert(data, size, set, reported, sink, written);
    if (setBeginning != npos)
      return Hold(data, size, setBeginning, npos, setBeginning, false, reported, sink, written);
    BOOL ok = sink.Write(data, static_cast<DWORD>(size));
    *written = ok ? reported : 0;
    return ok;
  }
  // A job line may be starting: the earlier "@PJL SET" waits for it.
  size_t setAt = set != npos ? set : setBeginning;
  size_t from = std::min(jobBeginning, setAt);
  return Hold(data, size, from, jobBeginning, setAt, set != npos, reported, sink, written);
}

BOOL AccountingInserter::Insert(const BYTE* data, size_t size, size_t at, DWORD reported, ByteSink& sink,
                                DWORD* written) {
  pending = false;
  // The bytes may be the kept ones: they are written before they are let go.
  BOOL ok = sink.Write(data, static_cast<DWORD>(at));
  if (ok) ok = sink.Write(lines.data(), static_cast<DWORD>(lines.size()));
  if (ok) ok = sink.Write(data + at, static_cast<DWORD>(size - at));
  held.clear();
  held.shrink_to_fit();
  heldJob = heldSet = npos;
  heldSetWhole = false;
  *written = reported;
  return ok;
}

BOOL AccountingInserter::Hold(const BYTE* data, size_t size, size_t from, size_t jobAt, size_t setAt, bool setWhole,
                              DWORD reported, ByteSink& sink, DWORD* written) {
  *written = reported;
  if (from > 0 && !sink.Write(data, static_cast<DWORD>(from))) {
    // The stream is broken already; no insertion is tried again.
    pending = false;
    held.clear();
    return FALSE;
  }
  std::vector<BYTE> kept(data + from, data + size);
  held = std::move(kept);
  heldJob = jobAt == npos ? npos : jobAt - from;
  heldSet = setAt == npos ? npos : setAt - from;
  heldSetWhole = setWhole;
  return TRUE;
}

BOOL AccountingInserter::Finish(ByteSink& sink) {
  if (held.empty()) return TRUE;
  std::vector<BYTE> rest = std::move(held);
  held.clear();
  DWORD written = 0;
  if (heldSetWhole) return Insert(rest.data(), rest.size(), heldSet, 0, sink, &written);
  heldJob = heldSet = npos;
  return sink.Write(rest.data(), static_cast<DWORD>(rest.size()));
}

}  // namespace orv::plotum
