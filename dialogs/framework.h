// The dialog and page classes of PLOTUI and PLOTUM, the window procedures that route
// messages to them, context help, centring, the two edit filters, the
// range-error message, measures on screen and spin stepping, and the gauge
// control "ORVGauge".
//
// A modal dialog is an ORVDialog shown with DoModal (DialogBoxParamW with
// ORVDialogProcedure and the object); a property page is an ORVTab whose
// PROPSHEETPAGEW has ORVTabProcedure and the object as lParam.
#pragma once

#include <initializer_list>
#include <string>
#include <vector>

#include "platform/include/winbase.h"
#include "platform/include/winuser.h"
#include "settings/devmode.h"
#include "settings/model_info.h"

namespace orv::plotui {

using settings::Measure;
using settings::ModelInfo;

// Texts of PLOTRES the framework uses.
inline constexpr UINT kTextValueRange = 6008;
inline constexpr UINT kTextUnitInches = 5302;
inline constexpr UINT kTextUnitMillimetres = 5304;

// Distance units of dmxDistanceUnits.
inline constexpr LONG kUnitsInches = 0;
inline constexpr LONG kUnitsMillimetres = 1;

// The help file: the system directory, "\spool\drivers\w32x86\2\" and this name.
inline constexpr const char16_t* kHelpFileName = u"orvdrv.hlp";
std::u16string HelpFilePath();

// Runs fill with flag set: the code's own filling of controls, whose
// notifications a dialog ignores while flag is set. A fill inside another
// leaves it set.
template <class F>
void WhileFilling(bool& flag, F&& fill) {
  const bool was = flag;
  flag = true;
  fill();
  flag = was;
}

class ORVDialog {
 public:
  // helpIds: (control id, help context) pairs ending with 0; lockIds: control
  // ids ending with 0. Both are kept by pointer and must outlive the object.
  ORVDialog(WORD templateId, DEVMODEW* devmode, ModelInfo* model, const DWORD* helpIds, const WORD* lockIds);
  ORVDialog(const ORVDialog&) = delete;
  ORVDialog& operator=(const ORVDialog&) = delete;

  // The operations in their slot order.
  virtual ~ORVDialog();                                                      // 0
  virtual INT_PTR DialogProcedure(UINT message, WPARAM wParam, LPARAM lParam) = 0;  // 1
  virtual BOOL Hook();                                                       // 2
  virtual void SetChanged(BOOL flag);                                        // 3
  virtual void DevmodeChanged();                                             // 4
  virtual void FillControls();                                               // 5
  virtual void ApplyPermission(BOOL flag);                                   // 6

  // DialogBoxParamW(resModule, template, owner, ORVDialogProcedure, this):
  // IDOK, IDCANCEL, or -1 when the dialog cannot be shown.
  INT_PTR DoModal(HINSTANCE resModule, HWND owner);

  // The messages every dialog procedure shares: WM_HELP and WM_CONTEXTMENU
  // (help from the help table), WM_CLOSE and Cancel (end with IDCANCEL).
  // true when the message was handled; *result then holds the answer.
  bool HandleCommonMessage(UINT message, WPARAM wParam, LPARAM lParam, INT_PTR* result);
  // The end of a dialog procedure: HandleCommonMessage's answer, FALSE for
  // the messages it does not handle.
  INT_PTR CommonAnswer(UINT message, WPARAM wParam, LPARAM lParam);
  // The end of the procedure of a dialog that only shows something: OK ends
  // it with IDOK, the rest as CommonAnswer.
  INT_PTR ShowOnlyAnswer(UINT message, WPARAM wParam, LPARAM lParam);

  // The range-error message for the field labelled labelId, bounds in
  // integer form ("%d") or as measures in the dialog's units.
  void RangeError(int labelId, LONG low, LONG high);
  void RangeErrorMeasure(int labelId, Measure low, Measure high);

  // The number-text filter on measurement edits: installed on each, one
  // saved procedure kept; RemoveNumberFilter puts it back (WM_DESTROY).
  void InstallNumberFilter(std::initializer_list<int> editIds);
  void RemoveNumberFilter();

  LONG Units() const;  // dmxDistanceUnits of the devmode
  // Writes a measure (already in the dialog's units) into an edit.
  void ShowMeasure(int editId, Measure value);
  // The measure typed into an edit (at most 31 characters).
  Measure ReadMeasure(int editId) const;
  // UDN_DELTAPOS of a spin next to a measure edit: steps the edit's value by
  // 1 mm or 0.039 inch against the delta, within min and max. Returns TRUE.
  BOOL SpinMeasure(const NMUPDOWN* notify, int editId, Measure minimum, Measure maximum);
  // The unit text of the dialog's units ("in." or "mm").
  std::u16string UnitText() const;

  // Fields in their documented order.
  HWND window = nullptr;
  WNDPROC savedEditProc = nullptr;
  WORD templateId;
  DEVMODEW* devmode;
  ModelInfo* model;
  const DWORD* helpIds;
  const WORD* lockIds;
  LONG changed = 0;
  // The digit filter's second saved procedure (controls other than 1047).
  WNDPROC savedEditProc2 = nullptr;

 protected:
  std::vector<HWND> filteredEdits;
};

// The sheet a page belongs to (built by the sheet entries of PLOTUI).
struct SheetContext;

class ORVTab : public ORVDialog {
 public:
  ORVTab(WORD templateId, DEVMODEW* devmode, ModelInfo* model, const DWORD* helpIds, const WORD* lockIds,
         SheetContext* sheet);

  void DevmodeChanged() override;  // 4
  virtual void PageActivated();    // 7

  // Marks the page changed or unchanged at the sheet (PSM_CHANGED or
  // PSM_UNCHANGED), once the page is initialised.
  void MarkChanged(BOOL flag);
  // Applies the page's edits through the sheet (set by the sheet builder).
  void (*applyPage)(ORVTab& page) = nullptr;

  SheetContext* sheet;
  LONG initialised = 0;
};

// Centres a dialog over parent, else its owner, else the screen, kept inside the screen.
void CentreDialog(HWND dialog, HWND parent);

// Measures on screen, formatted into the caller's buffer (each sheet runs on
// a thread of its own, so no buffer is shared); returns out.
inline constexpr size_t kMeasureTextSize = 64;
LPCWSTR FormatMeasure(Measure value, LONG units, WCHAR (&out)[kMeasureTextSize]);
LONG InchesToMillimetres(LONG raw);
LONG MillimetresToInches(LONG raw);
// Decimal text (at most 31 characters) × 1000, rounded half up; 0 for text
// that is not a number.
Measure ParseMeasure(std::u16string_view text);

// The gauge class, registered once per process on first use.
inline constexpr const char16_t* kGaugeClass = u"ORVGauge";
BOOL RegisterGaugeClass(HINSTANCE instance);
// Gauge messages.
inline constexpr UINT GM_SETRANGE = 0x400;
inline constexpr UINT GM_GETRANGE = 0x401;
inline constexpr UINT GM_SETPOSITION = 0x402;
inline constexpr UINT GM_GETPOSITION = 0x403;
inline constexpr UINT GM_SETDIRECTION = 0x404;
inline constexpr UINT GM_GETDIRECTION = 0x405;
inline constexpr UINT GM_SETBARCOLOR = 0x406;
inline constexpr UINT GM_SETBKCOLOR = 0x408;
inline constexpr UINT GM_SETEDGEWIDTH = 0x40A;
inline constexpr UINT GM_GETEDGEWIDTH = 0x40B;
inline constexpr UINT GM_SETEDGEDEPTH = 0x40C;
inline constexpr UINT GM_GETEDGEDEPTH = 0x40D;
inline constexpr UINT GM_SETPERCENT = 0x40F;
inline constexpr DWORD GS_3DEDGES = 0x8000;
enum GaugeDirection : int { kLeftToRight = 0, kRightToLeft = 1, kBottomToTop = 2, kTopToBottom = 3 };

}  // namespace orv::plotui

// The window procedures, exported from PLOTUI under these names.
ORV_EXPORT INT_PTR CALLBACK ORVDialogProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
ORV_EXPORT INT_PTR CALLBACK ORVTabProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
ORV_EXPORT LRESULT CALLBACK ORVWindowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
ORV_EXPORT LRESULT CALLBACK NumericEditSubclassProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
ORV_EXPORT LRESULT CALLBACK ORVDialogNumericEditSubclassProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
ORV_EXPORT LRESULT CALLBACK gaugeWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
