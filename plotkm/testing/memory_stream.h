// An output stream that keeps what the writers put into it in memory, and a
// recorder of EngWritePrinter calls, so tests can compare the bytes; nothing
// reaches a printer.
#pragma once

#include <string>
#include <vector>

#include "plotkm/job_stream.h"

namespace orv::plotkm::testing {

class MemoryStream : public OutputStream {
 public:
  std::string bytes;
  LONG Put(BYTE b) override {
    bytes += static_cast<char>(b);
    return 1;
  }
  LONG Write(const void* data, size_t n) override {
    bytes.append(static_cast<const char*>(data), n);
    return 1;
  }
  OutputStream& InsertText(const char* t) override {
    bytes += t;
    return *this;
  }
  OutputStream& InsertLong(int32_t v) override {
    bytes += std::to_string(v);
    return *this;
  }
  OutputStream& InsertUShort(uint16_t v) override {
    bytes += std::to_string(v);
    return *this;
  }
  // The bytes so far; the stream starts empty again.
  std::string Take() {
    std::string out;
    out.swap(bytes);
    return out;
  }
};

// Records what EngWritePrinter receives.
struct WriteRecorder {
  std::vector<std::string> calls;
  std::string All() const {
    std::string all;
    for (const auto& c : calls) all += c;
    return all;
  }
};

}  // namespace orv::plotkm::testing
