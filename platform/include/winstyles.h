// Window, dialog and control style bits with their Windows values, the
// dialog results that are also the IDs of the standard buttons, and the menu
// item flags of menu templates.
//
// Macros only, so both C++ and resource scripts (after the C preprocessor)
// can include this file. Values carry the suffix u: in C++ they are 32-bit
// unsigned, as a DWORD style is; the resource compiler reads the suffix too.
#pragma once

// ---- window styles ---------------------------------------------------------
#define WS_OVERLAPPED 0x00000000u
// The top two bits choose the kind of window. WS_OVERLAPPED is 0, so test for it by finding both
// WS_POPUP and WS_CHILD clear, not with a mask of its own.
#define WS_POPUP 0x80000000u
#define WS_CHILD 0x40000000u
#define WS_MINIMIZE 0x20000000u
#define WS_VISIBLE 0x10000000u
#define WS_DISABLED 0x08000000u
#define WS_CLIPSIBLINGS 0x04000000u
#define WS_CLIPCHILDREN 0x02000000u
#define WS_MAXIMIZE 0x01000000u
// Two bits, WS_BORDER | WS_DLGFRAME. Compare (style & WS_CAPTION) == WS_CAPTION; a plain nonzero
// test also matches a window that has just a border.
#define WS_CAPTION 0x00C00000u
#define WS_BORDER 0x00800000u
#define WS_DLGFRAME 0x00400000u
#define WS_VSCROLL 0x00200000u
#define WS_HSCROLL 0x00100000u
#define WS_SYSMENU 0x00080000u
#define WS_THICKFRAME 0x00040000u
// These two bits are reused below as WS_MINIMIZEBOX and WS_MAXIMIZEBOX. On a control they mean
// group start and tab stop, on a framed window the title bar boxes, so know the kind of window
// before reading them.
#define WS_GROUP 0x00020000u
#define WS_TABSTOP 0x00010000u
#define WS_MINIMIZEBOX 0x00020000u
#define WS_MAXIMIZEBOX 0x00010000u
#define WS_TILED WS_OVERLAPPED
#define WS_ICONIC WS_MINIMIZE
#define WS_SIZEBOX WS_THICKFRAME
#define WS_CHILDWINDOW WS_CHILD
// Adds up to 0x00CF0000. The WS_OVERLAPPED term contributes no bits and is there for the reader.
#define WS_OVERLAPPEDWINDOW \
  (WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | WS_MINIMIZEBOX | WS_MAXIMIZEBOX)
#define WS_TILEDWINDOW WS_OVERLAPPEDWINDOW
// Holds WS_BORDER but not WS_DLGFRAME, so a popup needs WS_CAPTION added before it has a title
// bar.
#define WS_POPUPWINDOW (WS_POPUP | WS_BORDER | WS_SYSMENU)

// ---- extended window styles --------------------------------------------------
#define WS_EX_DLGMODALFRAME 0x00000001u
// Extended styles travel in a DWORD of their own and reuse the numbers above: WS_EX_CONTROLPARENT
// equals WS_TABSTOP. Do not OR the two families together.
#define WS_EX_NOPARENTNOTIFY 0x00000004u
#define WS_EX_TOPMOST 0x00000008u
#define WS_EX_ACCEPTFILES 0x00000010u
#define WS_EX_TRANSPARENT 0x00000020u
#define WS_EX_MDICHILD 0x00000040u
#define WS_EX_TOOLWINDOW 0x00000080u
#define WS_EX_WINDOWEDGE 0x00000100u
#define WS_EX_CLIENTEDGE 0x00000200u
#define WS_EX_CONTEXTHELP 0x00000400u
#define WS_EX_RIGHT 0x00001000u
// Like WS_EX_LTRREADING and WS_EX_RIGHTSCROLLBAR, this names a default with the value 0; the
// opposite style being clear is what selects it.
#define WS_EX_LEFT 0x00000000u
#define WS_EX_RTLREADING 0x00002000u
#define WS_EX_LTRREADING 0x00000000u
#define WS_EX_LEFTSCROLLBAR 0x00004000u
#define WS_EX_RIGHTSCROLLBAR 0x00000000u
#define WS_EX_CONTROLPARENT 0x00010000u
#define WS_EX_STATICEDGE 0x00020000u
#define WS_EX_APPWINDOW 0x00040000u
#define WS_EX_LAYERED 0x00080000u
#define WS_EX_NOINHERITLAYOUT 0x00100000u
#define WS_EX_LAYOUTRTL 0x00400000u
#define WS_EX_NOACTIVATE 0x08000000u
#define WS_EX_OVERLAPPEDWINDOW (WS_EX_WINDOWEDGE | WS_EX_CLIENTEDGE)
#define WS_EX_PALETTEWINDOW (WS_EX_WINDOWEDGE | WS_EX_TOOLWINDOW | WS_EX_TOPMOST)

// ---- dialog styles -----------------------------------------------------------
#define DS_ABSALIGN 0x0001u
#define DS_SYSMODAL 0x0002u
#define DS_3DLOOK 0x0004u
#define DS_FIXEDSYS 0x0008u
#define DS_NOFAILCREATE 0x0010u
#define DS_LOCALEDIT 0x0020u
// In a dialog template this bit says that font data follows the title. A reader that ignores it
// misplaces everything after that point.
#define DS_SETFONT 0x0040u
#define DS_MODALFRAME 0x0080u
#define DS_NOIDLEMSG 0x0100u
#define DS_SETFOREGROUND 0x0200u
#define DS_CONTROL 0x0400u
#define DS_CENTER 0x0800u
#define DS_CENTERMOUSE 0x1000u
#define DS_CONTEXTHELP 0x2000u
// Equals 0x48. Because DS_SETFONT is part of it, the template still carries font data; compare
// both bits to recognise a shell font.
#define DS_SHELLFONT (DS_SETFONT | DS_FIXEDSYS)

// ---- dialog results and standard button IDs --------------------------------------
#define IDOK 1
// Escape in a dialog arrives as this ID too, so its handler also serves dialogs without a visible
// Cancel button.
#define IDCANCEL 2
#define IDABORT 3
#define IDRETRY 4
#define IDIGNORE 5
#define IDYES 6
#define IDNO 7
#define IDCLOSE 8
#define IDHELP 9

// ---- button styles -------------------------------------------------------------
#define BS_PUSHBUTTON 0x0000u
// The low four bits are a number, not flags. Mask with BS_TYPEMASK and compare: BS_AUTORADIOBUTTON
// is 9, which contains the bit of BS_DEFPUSHBUTTON.
#define BS_DEFPUSHBUTTON 0x0001u
#define BS_CHECKBOX 0x0002u
// The AUTO kinds change their own check mark on a click; the plain kinds leave that to the owner.
#define BS_AUTOCHECKBOX 0x0003u
#define BS_RADIOBUTTON 0x0004u
#define BS_3STATE 0x0005u
#define BS_AUTO3STATE 0x0006u
#define BS_GROUPBOX 0x0007u
#define BS_USERBUTTON 0x0008u
#define BS_AUTORADIOBUTTON 0x0009u
#define BS_PUSHBOX 0x000Au
#define BS_OWNERDRAW 0x000Bu
#define BS_TYPEMASK 0x000Fu
#define BS_LEFTTEXT 0x0020u
#define BS_RIGHTBUTTON BS_LEFTTEXT
#define BS_TEXT 0x0000u
#define BS_ICON 0x0040u
#define BS_BITMAP 0x0080u
#define BS_LEFT 0x0100u
#define BS_RIGHT 0x0200u
// BS_LEFT | BS_RIGHT, as BS_VCENTER is BS_TOP | BS_BOTTOM. Each pair is a two-bit field to compare
// whole.
#define BS_CENTER 0x0300u
#define BS_TOP 0x0400u
#define BS_BOTTOM 0x0800u
#define BS_VCENTER 0x0C00u
#define BS_PUSHLIKE 0x1000u
#define BS_MULTILINE 0x2000u
#define BS_NOTIFY 0x4000u
#define BS_FLAT 0x8000u

// ---- edit styles -----------------------------------------------------------------
#define ES_LEFT 0x0000u
#define ES_CENTER 0x0001u
#define ES_RIGHT 0x0002u
#define ES_MULTILINE 0x0004u
#define ES_UPPERCASE 0x0008u
#define ES_LOWERCASE 0x0010u
#define ES_PASSWORD 0x0020u
#define ES_AUTOVSCROLL 0x0040u
#define ES_AUTOHSCROLL 0x0080u
#define ES_NOHIDESEL 0x0100u
#define ES_OEMCONVERT 0x0400u
#define ES_READONLY 0x0800u
#define ES_WANTRETURN 0x1000u
#define ES_NUMBER 0x2000u

// ---- static styles -----------------------------------------------------------------
#define SS_LEFT 0x0000u
#define SS_CENTER 0x0001u
#define SS_RIGHT 0x0002u
#define SS_ICON 0x0003u
#define SS_BLACKRECT 0x0004u
#define SS_GRAYRECT 0x0005u
#define SS_WHITERECT 0x0006u
#define SS_BLACKFRAME 0x0007u
#define SS_GRAYFRAME 0x0008u
#define SS_WHITEFRAME 0x0009u
#define SS_USERITEM 0x000Au
#define SS_SIMPLE 0x000Bu
#define SS_LEFTNOWORDWRAP 0x000Cu
#define SS_OWNERDRAW 0x000Du
#define SS_BITMAP 0x000Eu
#define SS_ENHMETAFILE 0x000Fu
#define SS_ETCHEDHORZ 0x0010u
#define SS_ETCHEDVERT 0x0011u
#define SS_ETCHEDFRAME 0x0012u
// Covers five bits, one more than for buttons, because the etched kinds start at 0x10.
#define SS_TYPEMASK 0x001Fu
#define SS_REALSIZECONTROL 0x0040u
#define SS_NOPREFIX 0x0080u
#define SS_NOTIFY 0x0100u
#define SS_CENTERIMAGE 0x0200u
#define SS_RIGHTJUST 0x0400u
#define SS_REALSIZEIMAGE 0x0800u
#define SS_SUNKEN 0x1000u
#define SS_EDITCONTROL 0x2000u
#define SS_ENDELLIPSIS 0x4000u
#define SS_PATHELLIPSIS 0x8000u
// The ellipsis styles are values 1 to 3 of a two-bit field, so this one equals the mask. Testing
// SS_ENDELLIPSIS as a single bit would match it as well.
#define SS_WORDELLIPSIS 0xC000u
#define SS_ELLIPSISMASK 0xC000u

// ---- combo box styles ------------------------------------------------------------------
#define CBS_SIMPLE 0x0001u
#define CBS_DROPDOWN 0x0002u
// Equals CBS_SIMPLE | CBS_DROPDOWN. Compare the low two bits as a number, or a drop-down list is
// taken for both other kinds.
#define CBS_DROPDOWNLIST 0x0003u
#define CBS_OWNERDRAWFIXED 0x0010u
#define CBS_OWNERDRAWVARIABLE 0x0020u
#define CBS_AUTOHSCROLL 0x0040u
#define CBS_OEMCONVERT 0x0080u
#define CBS_SORT 0x0100u
#define CBS_HASSTRINGS 0x0200u
#define CBS_NOINTEGRALHEIGHT 0x0400u
#define CBS_DISABLENOSCROLL 0x0800u
#define CBS_UPPERCASE 0x2000u
#define CBS_LOWERCASE 0x4000u

// ---- list box styles ---------------------------------------------------------------------
#define LBS_NOTIFY 0x0001u
#define LBS_SORT 0x0002u
#define LBS_NOREDRAW 0x0004u
#define LBS_MULTIPLESEL 0x0008u
#define LBS_OWNERDRAWFIXED 0x0010u
#define LBS_OWNERDRAWVARIABLE 0x0020u
#define LBS_HASSTRINGS 0x0040u
#define LBS_USETABSTOPS 0x0080u
#define LBS_NOINTEGRALHEIGHT 0x0100u
#define LBS_MULTICOLUMN 0x0200u
#define LBS_WANTKEYBOARDINPUT 0x0400u
#define LBS_EXTENDEDSEL 0x0800u
#define LBS_DISABLENOSCROLL 0x1000u
#define LBS_NODATA 0x2000u
#define LBS_NOSEL 0x4000u
#define LBS_COMBOBOX 0x8000u
// Mixes list box bits with window bits, giving 0x00A00003, so it goes into the full style DWORD.
#define LBS_STANDARD (LBS_NOTIFY | LBS_SORT | WS_VSCROLL | WS_BORDER)

// ---- scroll bar styles ---------------------------------------------------------------------
#define SBS_HORZ 0x0000u
#define SBS_VERT 0x0001u
// The alignment values repeat: 2 is top or left and 4 is bottom or right, depending on whether
// SBS_VERT is set.
#define SBS_TOPALIGN 0x0002u
#define SBS_LEFTALIGN 0x0002u
#define SBS_BOTTOMALIGN 0x0004u
#define SBS_RIGHTALIGN 0x0004u
#define SBS_SIZEBOXTOPLEFTALIGN 0x0002u
#define SBS_SIZEBOXBOTTOMRIGHTALIGN 0x0004u
#define SBS_SIZEBOX 0x0008u
#define SBS_SIZEGRIP 0x0010u

// ---- up-down (spin) control styles -------------------------------------------------------------
#define UDS_WRAP 0x0001u
#define UDS_SETBUDDYINT 0x0002u
#define UDS_ALIGNRIGHT 0x0004u
#define UDS_ALIGNLEFT 0x0008u
// Takes the previous window in Z order as the buddy, so the buddy control has to be created just
// before the up-down control.
#define UDS_AUTOBUDDY 0x0010u
#define UDS_ARROWKEYS 0x0020u
#define UDS_HORZ 0x0040u
#define UDS_NOTHOUSANDS 0x0080u
#define UDS_HOTTRACK 0x0100u

// ---- trackbar styles -----------------------------------------------------------------------------
#define TBS_AUTOTICKS 0x0001u
#define TBS_VERT 0x0002u
#define TBS_HORZ 0x0000u
#define TBS_TOP 0x0004u
#define TBS_BOTTOM 0x0000u
// Same bit as TBS_TOP; TBS_VERT decides which side is meant.
#define TBS_LEFT 0x0004u
#define TBS_RIGHT 0x0000u
#define TBS_BOTH 0x0008u
#define TBS_NOTICKS 0x0010u
#define TBS_ENABLESELRANGE 0x0020u
#define TBS_FIXEDLENGTH 0x0040u
#define TBS_NOTHUMB 0x0080u
#define TBS_TOOLTIPS 0x0100u

// ---- menu item flags (MENUITEMTEMPLATE mtOption, AppendMenu) ------------------------------------
#define MF_STRING 0x0000u
#define MF_GRAYED 0x0001u
#define MF_DISABLED 0x0002u
#define MF_BITMAP 0x0004u
#define MF_CHECKED 0x0008u
// In a menu template a popup item has no command ID; its own items follow it directly.
#define MF_POPUP 0x0010u
#define MF_MENUBARBREAK 0x0020u
#define MF_MENUBREAK 0x0040u
// Marks the last item of a menu level. Templates store no item count, so a missing mark makes a
// reader run past the end of the level.
#define MF_END 0x0080u
#define MF_OWNERDRAW 0x0100u
#define MF_SEPARATOR 0x0800u
#define MF_HELP 0x4000u
