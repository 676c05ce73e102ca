// The accounting lines and where they go in the job stream: ahead of the
// job ticket's "@PJL JOB NAME=" line, or ahead of its first "@PJL SET" line
// when the ticket names no job.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "platform/include/winbase.h"
#include "settings/devmode.h"

namespace orv::plotum {

inline constexpr std::string_view kJobMarker = "@PJL JOB NAME=";
inline constexpr std::string_view kSetMarker = "@PJL SET";
using settings::kJobBasedAccountingLevel;

// The two PJL lines of the devmode's account data: numeric account and
// sub-account below firmware level 6, else user ID and account ID, quoted.
std::string AccountingLines(const settings::DMEXTRA& extra);

// A 32-character ID field as a quoted PJL value's text: up to its NUL, in the
// ANSI code page, at most 32 bytes, cut before the first double quote or
// control byte (CR and LF would end the line, ESC is obeyed anywhere).
std::string PjlIdText(const WCHAR* field);

// Where the inserter's writes go.
class ByteSink {
 public:
  virtual ~ByteSink() = default;
  // FALSE when the bytes could not be written.
  virtual BOOL Write(const void* data, DWORD size) = 0;
};

// Finds the insertion point in the buffers of one job and makes the writes.
//
// A marker belongs to the buffer it starts in. One that starts near the end
// of a buffer and may go on in the next is found too: the bytes from where it
// may start are kept back until the next buffer (or the end of the job)
// decides. While a buffer's "@PJL SET" waits like this for a possible
// "@PJL JOB NAME=" after it, the bytes from the "@PJL SET" on are kept back.
// The search of a buffer ends at its first NUL byte.
class AccountingInserter {
 public:
  explicit AccountingInserter(std::string lines = {});

  // Until the lines are in (or an insertion has failed).
  bool Pending() const { return pending; }

  // One buffer of the job, while Pending(). *written is the whole buffer
  // once the lines went in or bytes are kept back; on a plain pass-through
  // the whole buffer when the write succeeded, else 0. The result is the
  // last write's (TRUE when nothing had to be written yet). A failed write
  // skips the rest of the call and ends the search for the job.
  BOOL Write(const void* data, DWORD size, ByteSink& sink, DWORD* written);

  // The end of the job: the bytes kept back go out, with the lines ahead of
  // a whole "@PJL SET" among them.
  BOOL Finish(ByteSink& sink);

 private:
  BOOL Scan(const BYTE* data, size_t size, DWORD reported, ByteSink& sink, DWORD* written);
  BOOL Insert(const BYTE* data, size_t size, size_t at, DWORD reported, ByteSink& sink, DWORD* written);
  BOOL Hold(const BYTE* data, size_t size, size_t from, size_t jobAt, size_t setAt, bool setWhole, DWORD reported,
            ByteSink& sink, DWORD* written);

  std::string lines;
  bool pending = true;
  // Bytes kept back from the end of the earlier buffer(s), with the offsets
  // in them where a marker starts (npos for none).
  std::vector<BYTE> held;
  size_t heldJob = std::string_view::npos;  // a beginning "@PJL JOB NAME="
  size_t heldSet = std::string_view::npos;  // a "@PJL SET", whole or beginning
  bool heldSetWhole = false;
};

}  // namespace orv::plotum
