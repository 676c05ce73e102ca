// The device sheet's page, Device Options (template 102), and the dialogs it
// opens: Roll Configuration (210) and Ink Jet Status (203); the accounting
// dialogs come from the dialog library.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "plotui/sheets.h"

namespace orv::plotui {

std::unique_ptr<ORVTab> MakeDeviceTab(SheetContext& sheet);

// Finisher types 1–3 (the built-in folders) and 4 (the reported finisher)
// become 5 + their index in the finisher list.
void ResolveFinisher(ModelInfo& model, HANDLE printer, DEVMODEW* devmode);

// Asks the printer for its configuration (through the language monitor) and
// loads the printer data into the devmode. What the printer told before is
// cleared only once it has answered, so a printer that does not answer
// leaves the stored rolls, finisher and firmware as they were (and the
// devmode's dmxBiDi clear). true when the printer answered.
bool RefreshPrinterConfiguration(DevmodeWrapper& devmode, HANDLE printer);

// The filter of GetOpenFileNameW from a resource text whose parts are
// separated by "|": the parts with a NUL after each and one more NUL at the
// end, whether or not the text ends with "|".
std::u16string FileDialogFilter(std::u16string_view text);

// Roll Configuration over the devmode (edited directly). IDOK or IDCANCEL;
// *changed tells whether OK took edits.
INT_PTR ShowRollConfiguration(HINSTANCE resModule, HWND owner, DEVMODEW* devmode, ModelInfo* model, bool* changed);
// Ink Jet Status: the four ink gauges and the waste-ink gauge.
INT_PTR ShowInkJetStatus(HINSTANCE resModule, HWND owner, DEVMODEW* devmode, ModelInfo* model);

}  // namespace orv::plotui
