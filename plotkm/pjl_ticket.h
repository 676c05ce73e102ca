// The PJL job ticket around the HP-GL/2 pages: job header, page headers,
// page trailers and the job trailer.
#pragma once

#include <cstdint>
#include <string>

#include "plotkm/devmode_access.h"
#include "plotkm/job_stream.h"

namespace orv::plotkm {

// Holds references to the stream, devmode and model, which must outlive the ticket. Call
// WriteJobHeader first, then WritePageHeader and WritePageTrailer around each page, and
// WriteJobTrailer last.
class PjlTicket {
 public:
  PjlTicket(OutputStream& stream, Devmode& devmode, ModelInfo& model);
  virtual ~PjlTicket();
  PjlTicket(const PjlTicket&) = delete;
  PjlTicket& operator=(const PjlTicket&) = delete;

  void WriteJobHeader();
  void WritePageHeader();
  void WritePageTrailer();
  void WriteJobTrailer();

 private:
  bool IsColorModel() const;
  // Changes the caller's devmode, not a copy.
  void ForceColorMedia();
  // The result may point into mediaKeywords, so use it only while the ticket lives.
  const char* MediaKeyword(int32_t code) const;
  void WriteFinishing();
  void MediaSetLine(const char* name, int32_t tableIndex);
  void Line(const char* text);
  void Line(const char* keyword, const char* value);
  void Line(const char* keyword, int32_t value);
  void QuotedLine(const char* keyword, const std::string& value);
  void PlacementLine(const char* keyword, int32_t code, int32_t absolute);

  OutputStream& stream;
  Devmode& devmode;
  ModelInfo& model;
  char mediaKeywords[20][512];
};

}  // namespace orv::plotkm
