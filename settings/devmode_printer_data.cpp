// DevmodeWrapper's printer-data operations: reading the device-level fields
// from the printer data, writing them back, clearing what the printer
// reported, and the saved accounting record.
#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/include/winreg.h"
#include "platform/include/winspool.h"
#include "platform/include/host/base.h"
#include "platform/include/host/registry.h"
#include "settings/devmode.h"
#include "settings/finisher.h"
#include "settings/printer_data.h"
#include "settings/printer_info.h"
#include "settings/refresh_code.h"
#include "settings/variant.h"

namespace orv::settings {

namespace {

// Moves device-level settings between a printer's stored values and the private DMEXTRA part of
// the devmode. ReadPrinterData may first make the printer report afresh, then converts each stored
// text to its field, and a missing text leaves the field as it was. WritePrinterData converts
// fields back, with the accounting record beside them as one binary value. LoadPrinterDevmode
// takes another path: defaults first, then the printer's own devmode merged over them. In the
// kernel-mode build WritePrinterData, ClearQueriedData and the accounting record methods do
// nothing.
template <class Field>
void ReadOnOff(PrinterDataReader& r, const char16_t* name, Field& field) {
  if (auto text = r.Text(name))
    if (auto v = OnOffFromText(*text)) field = *v;
}

}  // namespace

// The order matters: two switches decide whether the printer is asked, the answer settles dmxBiDi,
// and only then are the reported values read. The result is 0 whatever was found.
int DevmodeWrapper::ReadPrinterData(HANDLE printer) {
  DMEXTRA* x = Extra();
  PrinterDataReader r(printer, /*writeBack=*/!kKernelMode);

  ReadOnOff(r, kRefreshOnOpenValue, x->dmxRefreshOnOpen);
  ReadOnOff(r, kBiDiValue, x->dmxBiDi);

  // Reading the refresh request makes the language monitor query the printer.
  if (kKernelMode || x->dmxRefreshOnOpen == 1 || x->dmxBiDi == 0) {
    std::optional<DWORD> answer;
    // With a shared refresh the first devmode to ask stores the answer and later ones reuse it, so
    // the printer is not queried again. A missing answer is kept too, since asked is set either
    // way.
    if (sharedRefresh != nullptr && sharedRefresh->asked) {
      answer = sharedRefresh->answer;
    } else {
      // Not written back as read: a stored success code would later pass
      // for an answer when nobody answers.
      PrinterDataReader request(printer);
      answer = request.Dword(kRefreshRequestValue);
      if (sharedRefresh != nullptr) *sharedRefresh = {true, answer};
    }
    // Only the exact success code counts. A missing value or another number turns dmxBiDi off,
    // even if the stored switch said on.
    x->dmxBiDi = answer && *answer == kRefreshSuccessCode ? 1 : 0;
    if (!kKernelMode) {
      WriteDword(printer, kRefreshRequestValue, x->dmxBiDi ? kRefreshAnsweredMark : 0);
      if (x->dmxBiDi == 0) WriteText(printer, kAccountingValue, kAccountingOptional);
      WriteText(printer, kBiDiValue, OnOffText(x->dmxBiDi != 0));
    }
  }

  // Read so that the monitor answers them (and user mode stores them).
  r.Binary(kFontsValue, kTextBufferBytes);
  r.Binary(kRasterStampsValue, kTextBufferBytes);

  if (auto text = r.Text(kDistanceUnitsValue))
    if (auto v = DistanceUnitsFromText(*text)) x->dmxDistanceUnits = *v;
  ReadOnOff(r, kRefreshOnOpenValue, x->dmxRefreshOnOpen);
  if (auto text = r.Text(kFirmwareValue)) x->dmxFirmwareRevision = FirmwareLevelFromText(*text);
  if (auto text = r.Text(kFinisherTypeValue)) {
    x->dmxFinisherType[0] = FinisherTypeFromText(*text);
    if (x->dmxFinisherType[0] == 4) r.Binary(kReportedFinisherValue, kReportedFinisherSize);
  }

  // Value names count rolls from 1 and the arrays from 0, so roll 1 lands in element 0. An
  // unrecognised size or state text leaves its element alone.
  for (int roll = 1; roll <= kMaxRolls; ++roll) {
    if (auto text = r.Text(NumberedName(kRollSizeFormat, roll)))
      if (auto v = RollSizeFromText(*text)) x->dmxRollSize[roll - 1] = *v;
    if (auto text = r.Text(NumberedName(kRollTypeFormat, roll))) x->dmxRollType[roll - 1] = MediaFromText(*text);
    if (auto text = r.Text(NumberedName(kRollStatFormat, roll)))
      if (auto v = RollStatFromText(*text)) x->dmxRollStat[roll - 1] = *v;
  }
  // The roll count is the index of the first roll whose state is 0: states 1, 1, 0, 1 give 2, and
  // the last roll is not counted. With no zero state dmxNumRolls keeps its earlier value.
  for (int i = 0; i < kMaxRolls; ++i) {
    if (x->dmxRollStat[i] == 0) {
      x->dmxNumRolls = static_cast<WORD>(i);
      break;
    }
  }

  if (auto text = r.Text(kManualFeedSizeValue)) x->dmxPaperSize = PaperPositionFromText(*text);
  if (auto text = r.Text(kManualFeedTypeValue)) x->dmxManualFeedType = MediaFromText(*text);

  ReadOnOff(r, kAccountingEnableValue, x->dmxAccountingEnable);
  // This text outranks the enable switch read just before: the enabled and disabled texts set both
  // fields, while another text sets mode 1 and leaves the switch.
  if (auto text = r.Text(kAccountingValue)) {
    if (*text == kAccountingEnabled) {
      x->dmxAccountingEnable = 1;
      x->dmxAccountingMode = 2;
    } else if (*text == kAccountingDisabled) {
      x->dmxAccountingEnable = 0;
      x->dmxAccountingMode = 0;
    } else {
      x->dmxAccountingMode = 1;
    }
  }
  // Must follow the text above, so that mode 2 cannot remain without bidirectional communication.
  if (x->dmxBiDi == 0) x->dmxAccountingMode = 1;

  ReadAccounting(printer);

  if (auto v = r.Dword(kShowMediaValue)) x->dmxShowPaperTypes = static_cast<LONG>(*v);
  return 0;
}

// Leaves out dmxNumRolls and dmxAccountingMode, which are worked out on reading, and
// dmxShowPaperTypes, which WriteShowMedia stores.
void DevmodeWrapper::WritePrinterData(HANDLE printer) {
  if constexpr (kKernelMode) {
    (void)printer;
    return;
  } else {
    const DMEXTRA* x = Extra();
    WriteText(printer, kDistanceUnitsValue, DistanceUnitsText(x->dmxDistanceUnits));
    WriteText(printer, kRefreshOnOpenValue, OnOffText(x->dmxRefreshOnOpen != 0));
    WriteText(printer, kBiDiValue, OnOffText(x->dmxBiDi != 0));
    WriteText(printer, kFirmwareValue, FirmwareLevelText(x->dmxFirmwareRevision));
    WriteText(printer, kFinisherTypeValue, FinisherTypeText(x->dmxFinisherType[0]));
    for (int roll = 1; roll <= kMaxRolls; ++roll) {
      WriteText(printer, NumberedName(kRollSizeFormat, roll), RollSizeText(x->dmxRollSize[roll - 1]));
      WriteText(printer, NumberedName(kRollTypeFormat, roll), MediaText(x->dmxRollType[roll - 1]));
      WriteText(printer, NumberedName(kRollStatFormat, roll), RollStatText(x->dmxRollStat[roll - 1]));
    }
    WriteText(printer, kManualFeedSizeValue, PaperPositionText(x->dmxPaperSize));
    WriteText(printer, kManualFeedTypeValue, MediaText(x->dmxManualFeedType));
    WriteText(printer, kAccountingEnableValue, OnOffText(x->dmxAccountingEnable != 0));
    WriteAccounting(printer);
  }
}

BOOL DevmodeWrapper::LoadPrinterDevmode(HANDLE printer, LPCWSTR deviceName) {
  SetDefaults();
  std::fill(std::begin(devmode->dmDeviceName), std::end(devmode->dmDeviceName), u'\0');
  auto name = [&] {
    if (!deviceName) return;
    std::u16string_view text = platform::base::View(deviceName).substr(0, CCHDEVICENAME);
    std::copy(text.begin(), text.end(), devmode->dmDeviceName);
  };
  DWORD needed = 0;
  // Called without a buffer only to learn the size. Its result is ignored; a size too small for
  // the fixed structure signals failure.
  GetPrinterInfo(printer, 2, nullptr, 0, &needed);
  if (needed < sizeof(PRINTER_INFO_2W)) {
    name();
    return FALSE;
  }
  // 64-bit elements give the structure its alignment, and the division rounds up: 300 bytes needed
  // make 38 elements, or 304 bytes.
  std::vector<uint64_t> buffer((needed + 7) / 8);
  auto* info = reinterpret_cast<PRINTER_INFO_2W*>(buffer.data());
  if (!GetPrinterInfo(printer, 2, reinterpret_cast<BYTE*>(buffer.data()), needed, &needed)) {
    name();
    return FALSE;
  }
  BOOL ok = TRUE;
  if (info->pDevMode) {
    if (Merge(info->pDevMode) != kMerged) {
      SetError(ERROR_NOT_ENOUGH_MEMORY);
      ok = FALSE;
    }
    name();
  } else {
    name();
    // A printer without a devmode gets this one stored, in user mode only. The pointer is lent for
    // the call, so the wrapper still owns the block.
    if constexpr (!kKernelMode) {
      info->pDevMode = devmode;
      ok = SetPrinterW(printer, 2, reinterpret_cast<BYTE*>(buffer.data()), 0);
    }
  }
  return ok;
}

void DevmodeWrapper::WriteShowMedia(HANDLE printer) {
  WriteDword(printer, kShowMediaValue, static_cast<DWORD>(Extra()->dmxShowPaperTypes));
}

void DevmodeWrapper::ClearQueriedData(HANDLE printer) {
  if constexpr (kKernelMode) {
    (void)printer;
  } else {
    auto clear = [&](std::u16string_view name) { return WriteBinary(printer, name, {}); };
    // Only this value has its result checked: if an empty one is refused, two zero bytes are
    // stored instead.
    if (clear(kRefreshRequestValue) != ERROR_SUCCESS) {
      static const BYTE twoBytes[2] = {};
      WriteBinary(printer, kRefreshRequestValue, twoBytes);
    }
    clear(kFontsValue);
    clear(kRasterStampsValue);
    clear(kFirmwareValue);
    for (int roll = 1; roll <= kMaxRolls; ++roll) {
      clear(NumberedName(kRollSizeFormat, roll));
      clear(NumberedName(kRollTypeFormat, roll));
      clear(NumberedName(kRollStatFormat, roll));
    }
    clear(kManualFeedSizeValue);
    clear(kManualFeedTypeValue);
    clear(kManualFeedStatValue);
    clear(kFinisherTypeValue);
    clear(kReportedFinisherValue);
    clear(kAccountingValue);
  }
}

namespace {

// The "Accounting" value's key, opened or created with full access. The
// kernel-mode build keeps no accounting.
platform::registry::Key OpenAccountingKey(HANDLE printer) {
  platform::registry::Key key;
  if constexpr (!kKernelMode) {
    auto info = QueryPrinterInfo(printer);
    if (info) key.Create(HKEY_LOCAL_MACHINE, AccountingKeyPath(info->printerName, info->serverName, info->driverName));
  } else {
    (void)printer;
  }
  return key;
}

}  // namespace

void DevmodeWrapper::ReadAccounting(HANDLE printer) {
  if constexpr (kKernelMode) {
    (void)printer;
  } else {
    // A value of up to 140 bytes is read over a zeroed record (the older
    // 12-byte form gives the first three fields); a missing, longer or
    // foreign-typed value reads as all zero.
    ACCTDATA record{};
    if (platform::registry::Key key = OpenAccountingKey(printer)) {
      DWORD type = REG_NONE;
      // Queried into a second buffer, since a value of another type could fill it; record changes
      // only once error, type and size have passed.
      ACCTDATA buffer{};
      DWORD size = sizeof buffer;
      LONG err = RegQueryValueExW(key.get(), kAccountingRecordValue, nullptr, &type,
                                  reinterpret_cast<BYTE*>(&buffer), &size);
      if (err == ERROR_SUCCESS && type == REG_BINARY && size <= sizeof buffer) {
        std::memcpy(&record, &buffer, size);
      }
    }
    // Runs even when no record was found, so accounts already in the devmode give way to zeros.
    DMEXTRA* x = Extra();
    x->dmxAccountingSave = record.save;
    x->dmxAccount = record.account;
    x->dmxSubAccount = record.subAccount;
    std::memcpy(x->dmxJBAUserID, record.userId, sizeof record.userId);
    std::memcpy(x->dmxJBAAccountID, record.accountId, sizeof record.accountId);
  }
}

// Replaces the whole saved record, so fields not loaded by ReadAccounting beforehand overwrite the
// stored ones with whatever the devmode holds.
void DevmodeWrapper::WriteAccounting(HANDLE printer) {
  if constexpr (kKernelMode) {
    (void)printer;
  } else {
    const DMEXTRA* x = Extra();
    ACCTDATA record{};
    record.save = x->dmxAccountingSave;
    record.account = x->dmxAccount;
    record.subAccount = x->dmxSubAccount;
    std::memcpy(record.userId, x->dmxJBAUserID, sizeof record.userId);
    std::memcpy(record.accountId, x->dmxJBAAccountID, sizeof record.accountId);
    if (platform::registry::Key key = OpenAccountingKey(printer)) {
      RegSetValueExW(key.get(), kAccountingRecordValue, 0, REG_BINARY, reinterpret_cast<const BYTE*>(&record),
                     sizeof record);
    }
  }
}

}  // namespace orv::settings
