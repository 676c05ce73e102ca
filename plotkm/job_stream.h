// The job's output stream: every byte PLOTKM produces (PJL, HP-GL/2, HP-RTL)
// goes through one 4000-byte buffer to the spooler.
#pragma once

#include <cstddef>

#include "platform/include/windef.h"

namespace orv::plotkm {

// The spooler write routine the stream hands full buffers to; EngWritePrinter
// in the driver, a recorder in tests.
using PrinterWriter = BOOL (*)(HANDLE printer, LPVOID buffer, DWORD count, LPDWORD written);

class OutputStream;
// Writes value as "%ld" into out (at least 24 bytes) and returns the length.
int FormatDecimal(char* out, int64_t value);

using Manipulator = OutputStream& (*)(OutputStream&);

// Abstract output stream. Every operation of the base does nothing and
// fails with E_FAIL; the flush manipulator returns the stream.
class OutputStream {
 public:
  virtual ~OutputStream();
  virtual LONG Put(BYTE byte);
  virtual LONG Write(const void* data, size_t count);
  virtual LONG WriteBytes(const void* data, size_t count);
  virtual LONG WriteText(const char* text);
  virtual OutputStream& Flush();
  virtual OutputStream& InsertText(const char* text);
  virtual OutputStream& InsertDouble(double value);
  virtual OutputStream& InsertFloat(float value);
  virtual OutputStream& InsertLong(int32_t value);
  virtual OutputStream& InsertULong(uint32_t value);
  virtual OutputStream& InsertUShort(uint16_t value);
  virtual OutputStream& InsertUChar(uint8_t value);
  virtual OutputStream& Apply(Manipulator manipulator);

  OutputStream& operator<<(const char* text) { return InsertText(text); }
  OutputStream& operator<<(int32_t value) { return InsertLong(value); }
  OutputStream& operator<<(uint32_t value) { return InsertULong(value); }
  OutputStream& operator<<(uint16_t value) { return InsertUShort(value); }
  OutputStream& operator<<(uint8_t value) { return InsertUChar(value); }
  OutputStream& operator<<(double value) { return InsertDouble(value); }
  OutputStream& operator<<(Manipulator manipulator) { return Apply(manipulator); }
};

// Writes CR LF; like every manipulator it never writes the buffer out.
OutputStream& EndLine(OutputStream& stream);
// Returns the stream and writes nothing.
OutputStream& FlushStream(OutputStream& stream);

class JobStream : public OutputStream {
 public:
  static constexpr size_t kBufferSize = 4000;

  JobStream(HANDLE printer, PrinterWriter writer);
  ~JobStream() override;
  JobStream(const JobStream&) = delete;
  JobStream& operator=(const JobStream&) = delete;

  LONG Put(BYTE byte) override;
  LONG Write(const void* data, size_t count) override;
  LONG WriteBytes(const void* data, size_t count) override;
  LONG WriteText(const char* text) override;
  OutputStream& Flush() override;
  OutputStream& InsertText(const char* text) override;
  OutputStream& InsertDouble(double value) override;
  OutputStream& InsertFloat(float value) override;
  OutputStream& InsertLong(int32_t value) override;
  OutputStream& InsertULong(uint32_t value) override;
  OutputStream& InsertUShort(uint16_t value) override;
  OutputStream& InsertUChar(uint8_t value) override;
  OutputStream& Apply(Manipulator manipulator) override;

  size_t Buffered() const { return static_cast<size_t>(cur - start); }
  HANDLE Printer() const { return printer; }
  // A write-out failed, or the spooler took fewer bytes than given: the job
  // is incomplete. Stays set for the rest of the job.
  bool Failed() const { return failed; }
  // Writes out what is buffered (the job's end); false when any write-out of
  // the job failed, this one included.
  bool Close();

 private:
  LONG WriteOut(const void* data, size_t count);
  // Writes a number text of at most 63 characters through Write.
  void WriteScratch(int length);

  HANDLE printer;
  PrinterWriter writer;
  char scratch[64] = {};
  DWORD written = 0;
  bool failed = false;
  BYTE buffer[kBufferSize];
  BYTE* start;
  BYTE* cur;
};

}  // namespace orv::plotkm
