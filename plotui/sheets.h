// The property sheets of PLOTUI: the sheet context behind one open document
// or device sheet, the two sheet entries the common property sheet UI calls,
// and the document pages (Paper, Job, Graphics, Rendering) with the About
// dialog.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/include/compstui.h"
#include "dialogs/framework.h"
#include "settings/devmode.h"
#include "settings/model_info.h"

namespace orv::plotui {

using settings::DevmodeWrapper;

// One open property sheet, from INIT to DESTROY. Copy B holds the settings
// as loaded and merged at creation, copy C the working copy the pages edit.
struct SheetContext {
  DEVMODEW* working = nullptr;
  DEVMODEW* output = nullptr;  // the caller's pdmOut or pdmIn, or copy C
  WORD fMode = 0;
  HMODULE uiModule = nullptr;
  HMODULE resModule = nullptr;
  BOOL printerDefaults = FALSE;
  BOOL pagesOk = TRUE;
  BOOL applied = FALSE;
  char familyTag[8] = "Tandrel";
  std::vector<std::unique_ptr<ORVTab>> pages;
  WORD pageCount = 0;
  std::unique_ptr<ModelInfo> model;
  DevmodeWrapper copyA, copyB, copyC;
  HANDLE hPrinter = nullptr;
  HANDLE hComPropSheet = nullptr;
  PFNCOMPROPSHEET pfnComPropSheet = nullptr;
  std::u16string printerName;
};

// DM_USER_DEFAULT: the sheet edits the printer's default settings.
inline constexpr WORD kDmUserDefault = 0x40;
// DM_NOPERMISSION: the caller may not change the settings.
inline constexpr WORD kDmNoPermission = 0x20;

// What the sheet entries do, behind the exports.
LONG DocumentSheet(PROPSHEETUI_INFO* info, LPARAM lParam);
LONG DeviceSheet(PROPSHEETUI_INFO* info, LPARAM lParam);

// A document page asks the sheet to take its edits.
void ApplySheet(SheetContext& sheet, ORVTab& page);
// The notification handling every document page shares (PSN_*). true when
// handled; *result then holds the answer.
bool HandlePageNotify(ORVTab& page, const NMHDR* header, INT_PTR* result);

// Shared by the pages: fill a combo box with an option list (texts of
// PLOTRES, values as item data) and select the item whose value is `value`,
// else the first. Returns the value selected (the first item's when none matched).
LONG FillOptionCombo(HWND dialog, int id, ModelInfo* model, const settings::OptionItem* list, LONG value);
// Adds an item with `value` as its item data; returns its index.
LRESULT AddComboItem(HWND dialog, int id, const std::u16string& text, LPARAM value);
// The item data of the combo box's selection, or `fallback` without one.
LONG ComboValue(HWND dialog, int id, LONG fallback);
// Selects the item whose data is `value`; false when there is none.
bool SelectComboValue(HWND dialog, int id, LONG value);

// The document pages, in their sheet order.
std::unique_ptr<ORVTab> MakePaperTab(SheetContext& sheet);
std::unique_ptr<ORVTab> MakeJobTab(SheetContext& sheet);
std::unique_ptr<ORVTab> MakeGraphicsTab(SheetContext& sheet);
std::unique_ptr<ORVTab> MakeRenderTab(SheetContext& sheet);

// The About dialog (template 201), modal over owner.
INT_PTR ShowAboutDialog(ModelInfo* model, DEVMODEW* devmode, HWND owner);
// The version the About dialog shows: the ProductVersion of PLOTUI's version
// resource without its last part ("9.0.3.463" shows as "9.0.3"); a version
// too short to cut is shown whole.
std::u16string AboutVersionText(std::u16string_view productVersion);

}  // namespace orv::plotui

// The sheet entries of the common property sheet UI. info NULL: the entry
// without a user interface (lParam is a DOCUMENTPROPERTYHEADER).
ORV_EXPORT LONG WINAPI DrvDocumentPropertySheets(PPROPSHEETUI_INFO pPSUIInfo, LPARAM lParam);
ORV_EXPORT LONG WINAPI DrvDevicePropertySheets(PPROPSHEETUI_INFO pPSUIInfo, LPARAM lParam);
