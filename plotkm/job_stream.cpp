/*
 * Gathers small writes in a fixed buffer so that the printer writer gets few, large calls. Text
 * and numbers are turned into bytes and pass through Write, which either copies them behind cur
 * or, when they would fill the buffer, sends the older bytes first so that order is kept. WriteOut
 * is the one place that calls the writer, and it keeps the failure flag that Close returns. Close
 * or the destructor sends what is left.
 */
#include "plotkm/job_stream.h"

#include <cstdio>
#include <cstring>

namespace orv::plotkm {

OutputStream::~OutputStream() = default;
LONG OutputStream::Put(BYTE) { return E_FAIL; }
LONG OutputStream::Write(const void*, size_t) { return E_FAIL; }
LONG OutputStream::WriteBytes(const void*, size_t) { return E_FAIL; }
LONG OutputStream::WriteText(const char*) { return E_FAIL; }
OutputStream& OutputStream::Flush() { return *this; }
OutputStream& OutputStream::InsertText(const char*) { return *this; }
OutputStream& OutputStream::InsertDouble(double) { return *this; }
OutputStream& OutputStream::InsertFloat(float) { return *this; }
OutputStream& OutputStream::InsertLong(int32_t) { return *this; }
OutputStream& OutputStream::InsertULong(uint32_t) { return *this; }
OutputStream& OutputStream::InsertUShort(uint16_t) { return *this; }
OutputStream& OutputStream::InsertUChar(uint8_t) { return *this; }
OutputStream& OutputStream::Apply(Manipulator) { return *this; }

OutputStream& EndLine(OutputStream& stream) {
  stream.Write("\r\n", 2);
  return stream;
}

OutputStream& FlushStream(OutputStream& stream) { return stream.Flush(); }

JobStream::JobStream(HANDLE printerHandle, PrinterWriter writeRoutine)
    : printer(printerHandle), writer(writeRoutine), start(buffer), cur(buffer) {}

JobStream::~JobStream() {
  // A destructor must not throw: a failing writer loses only this write-out.
  try {
    if (cur != start) WriteOut(start, Buffered());
  } catch (...) {
  }
  cur = start;
}

bool JobStream::Close() {
  try {
    if (cur != start) WriteOut(start, Buffered());
  } catch (...) {
    // The writer threw: those bytes are lost, which Failed() now says.
  }
  // Emptied even after a failure, so the destructor does not send the same bytes again.
  cur = start;
  return !failed;
}

LONG JobStream::WriteOut(const void* data, size_t count) {
  if (writer == nullptr) {
    failed = true;
    return FALSE;
  }
  // Cleared first, so a writer that leaves the count unset is taken as a short write.
  written = 0;
  const bool before = failed;
  failed = true;  // stays so when the writer throws
  const LONG result = writer(printer, const_cast<void*>(data), static_cast<DWORD>(count), &written);
  // An earlier failure survives a later success. A short write sets the flag although the caller
  // still gets TRUE back.
  failed = before || result == FALSE || written != count;
  return result;
}

LONG JobStream::Put(BYTE byte) {
  size_t used = Buffered();
  // At most 3999 bytes stay buffered: with 3998 held the byte is stored, with 3999 they are
  // written out and the byte starts the new buffer.
  if (used + 1 < kBufferSize) {
    *cur++ = byte;
    return 1;
  }
  if (used == 0) return WriteOut(&byte, 1);
  LONG result = WriteOut(start, used);
  cur = start;
  *cur++ = byte;
  return result;
}

LONG JobStream::Write(const void* data, size_t count) {
  size_t used = Buffered();
  if (used + count < kBufferSize) {
    if (count != 0) std::memcpy(cur, data, count);
    cur += count;
    return 1;
  }
  // With nothing held back, the caller's block can go straight to the writer without breaking the
  // order.
  if (used == 0) return WriteOut(data, count);
  LONG result = WriteOut(start, used);
  cur = start;
  if (count < kBufferSize) {
    std::memcpy(cur, data, count);
    cur += count;
  } else {
    WriteOut(data, count);
  }
  return result;
}

LONG JobStream::WriteBytes(const void* data, size_t count) { return Write(data, count); }

LONG JobStream::WriteText(const char* text) {
  if (text == nullptr) return 1;
  return Write(text, std::strlen(text));
}

// Sends nothing, so a flush in the middle of a chain costs no writer call.
OutputStream& JobStream::Flush() { return *this; }

OutputStream& JobStream::InsertText(const char* text) {
  WriteText(text);
  return *this;
}

void JobStream::WriteScratch(int length) {
  if (length < 0) return;
  // snprintf returns the untruncated length: 1e100 gives 105, of which scratch holds 63 characters
  // and the terminator.
  if (length >= static_cast<int>(sizeof scratch)) length = sizeof scratch - 1;
  Write(scratch, static_cast<size_t>(length));
}

OutputStream& JobStream::InsertDouble(double value) {
  WriteScratch(std::snprintf(scratch, sizeof scratch, "%.3f", value));
  return *this;
}

OutputStream& JobStream::InsertFloat(float value) { return InsertDouble(value); }

// "%ld" without the printf machinery: numbers are most of a CAD job's text.
int FormatDecimal(char* out, int64_t value) {
  char digits[24];
  int n = 0;
  // Negated as unsigned, because the smallest int64_t has no positive counterpart.
  uint64_t magnitude = value < 0 ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
  do {
    digits[n++] = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);
  // The digits were collected lowest first, so -42 left "24" and is copied out backwards after the
  // sign.
  int length = 0;
  if (value < 0) out[length++] = '-';
  while (n > 0) out[length++] = digits[--n];
  out[length] = '\0';
  return length;
}

OutputStream& JobStream::InsertLong(int32_t value) {
  WriteScratch(FormatDecimal(scratch, value));
  return *this;
}

OutputStream& JobStream::InsertULong(uint32_t value) {
  // Written with "%ld" as the stream has always done: the value reads as signed.
  WriteScratch(FormatDecimal(scratch, static_cast<int32_t>(value)));
  return *this;
}

OutputStream& JobStream::InsertUShort(uint16_t value) {
  WriteScratch(FormatDecimal(scratch, value));
  return *this;
}

OutputStream& JobStream::InsertUChar(uint8_t value) {
  WriteScratch(FormatDecimal(scratch, value));
  return *this;
}

OutputStream& JobStream::Apply(Manipulator manipulator) {
  // A null manipulator is skipped and the chain goes on.
  if (manipulator == nullptr) return *this;
  return manipulator(*this);
}

}  // namespace orv::plotkm
