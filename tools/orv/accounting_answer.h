// What orv does on a person's behalf between the spooler and the driver:
// the printer event the spooler sends when a printer is created, printer
// data answered from what is stored for jobs that go to a file, and
// connection failures told in words.
#pragma once

#include <optional>
#include <string>

#include "platform/include/winbase.h"

namespace orv::tool {

// Runs the printer interface DLL's DrvPrinterEvent(PRINTER_EVENT_INITIALIZE)
// for a printer just created, as the spooler does. Throws CommandError when
// the driver's interface DLL is missing or refuses the event.
void RunPrinterCreatedEvent(const std::u16string& printerName, const std::u16string& driverName);

// For a job printed to a file: printer data reads ask no printer. The
// refresh request is answered from what is stored: as answered when the
// last refresh was answered (the driver then writes the same job ticket as
// for the printer), else as unanswered.
void UseStoredPrinterData();

// The accounting dialog the job filter shows when a job starts, answered
// through the input driver as a person would: the ID dialog gets both IDs,
// the numeric dialog the account ID as ACCOUNT.SUBACCOUNT. Without IDs
// nothing is answered, so a printer that requires account data refuses the
// job. Queue it right before the job starts; it also clears what the input
// driver recorded before.
void AnswerAccounting(const std::optional<std::string>& userId, const std::optional<std::string>& accountId);

// The line for a job the job filter refused (the job did not start with
// ERROR_PRINT_CANCELLED): what the filter told the person, and what to give.
// The IDs themselves are never part of it.
std::string AccountingRefusalText(const std::string& printer, bool idsGiven);

// A port failure of a printer in words, with the error number after it:
// "Plotter did not accept a connection on 192.0.2.7:2000 within 30 s
// (socket error 10060)".
std::string PortFailureText(const std::string& printer, DWORD error);

}  // namespace orv::tool
