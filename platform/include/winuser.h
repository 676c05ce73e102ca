// The window system: windows, classes, messages and the per-thread queue,
// the standard and common controls, dialogs built from resource templates,
// modal loops (dialogs, message boxes, the Open dialog, popup menus), help,
// cursors, property sheets and the common property sheet callback.
//
// Headless: windows have positions in a virtual screen but nothing is shown.
// Input comes from the input driver of platform/include/host/ui_input.h, which tests script
// the way a person works and which the window tree can be read back through.
// Menus, icons and bitmaps come from platform/modules (LoadMenuW, LoadIconW,
// LoadBitmapW); dialog templates from its LoadDialogTemplate.
#pragma once

#include "platform/include/winbase.h"
#include "platform/include/libloaderapi.h"
#include "platform/include/winstyles.h"
#include "platform/include/wingdi.h"

typedef LRESULT(CALLBACK* WNDPROC)(HWND, UINT, WPARAM, LPARAM);
// Unlike a window procedure, this returns TRUE for "handled" and FALSE for default processing. A
// message's actual result normally goes into DWLP_MSGRESULT first; a few messages, such as
// WM_INITDIALOG and the WM_CTLCOLOR family, use the returned value directly.
typedef INT_PTR(CALLBACK* DLGPROC)(HWND, UINT, WPARAM, LPARAM);

// ---- classes -------------------------------------------------------------------
#define CS_VREDRAW 0x0001u
#define CS_HREDRAW 0x0002u
// Double-click messages go to windows whose class has this style; others see two ordinary clicks.
#define CS_DBLCLKS 0x0008u
#define CS_OWNDC 0x0020u
#define CS_PARENTDC 0x0080u
#define CS_SAVEBITS 0x0800u
#define CS_GLOBALCLASS 0x4000u

// One registration serves all windows of the class, so the procedure must keep per-window state
// with the window, for example under GWLP_USERDATA, and not in globals.
typedef struct tagWNDCLASSW {
  UINT style;
  WNDPROC lpfnWndProc;
  int cbClsExtra;
  // Extra bytes per window, reached through non-negative indices of GetWindowLongPtrW. A class for
  // dialogs needs at least DLGWINDOWEXTRA here.
  int cbWndExtra;
  HINSTANCE hInstance;
  HICON hIcon;
  HCURSOR hCursor;
  // By Windows convention this may also be a system colour index plus one, such as COLOR_BTNFACE +
  // 1 = 16. The added one keeps COLOR_SCROLLBAR, index 0, apart from a NULL brush.
  HBRUSH hbrBackground;
  LPCWSTR lpszMenuName;
  LPCWSTR lpszClassName;
} WNDCLASSW, *PWNDCLASSW, *LPWNDCLASSW;

// What lParam points to in WM_NCCREATE and WM_CREATE. The fields run in the reverse order of the
// CreateWindowExW parameters, so cy comes before cx and y before x.
typedef struct tagCREATESTRUCTW {
  LPVOID lpCreateParams;
  HINSTANCE hInstance;
  // For a child window this carries the control ID, cast to a menu handle.
  HMENU hMenu;
  HWND hwndParent;
  int cy;
  int cx;
  int y;
  int x;
  LONG style;
  LPCWSTR lpszName;
  LPCWSTR lpszClass;
  DWORD dwExStyle;
} CREATESTRUCTW, *LPCREATESTRUCTW;

typedef struct tagMSG {
  HWND hwnd;
  UINT message;
  WPARAM wParam;
  LPARAM lParam;
  DWORD time;
  POINT pt;
} MSG, *PMSG, *LPMSG;

// Stands first in larger notification records such as NMUPDOWN and PSHNOTIFY. A WM_NOTIFY handler
// reads code through this header, then casts lParam to the record that belongs to the code.
typedef struct tagNMHDR {
  HWND hwndFrom;
  UINT_PTR idFrom;
  UINT code;
} NMHDR, *LPNMHDR;

typedef struct tagHELPINFO {
  UINT cbSize;
  // Decides how iCtrlId is read: a control ID for HELPINFO_WINDOW, a menu item ID for
  // HELPINFO_MENUITEM.
  int iContextType;
  int iCtrlId;
  HANDLE hItemHandle;
  DWORD_PTR dwContextId;
  POINT MousePos;
} HELPINFO, *LPHELPINFO;
#define HELPINFO_WINDOW 0x0001
#define HELPINFO_MENUITEM 0x0002

#define CW_USEDEFAULT ((int)0x80000000)
#define HWND_DESKTOP ((HWND)0)
// Same value as HWND_DESKTOP; the parameter it is passed for gives it its meaning. The values
// below are likewise markers and not windows, so do not hand them to calls that expect a real one.
#define HWND_TOP ((HWND)0)
#define HWND_BOTTOM ((HWND)1)
#define HWND_TOPMOST ((HWND)-1)
#define HWND_NOTOPMOST ((HWND)-2)
#define HWND_MESSAGE ((HWND)-3)

#define COLOR_SCROLLBAR 0
#define COLOR_BACKGROUND 1
#define COLOR_WINDOW 5
#define COLOR_WINDOWTEXT 8
#define COLOR_BTNFACE 15
#define COLOR_3DFACE COLOR_BTNFACE
#define COLOR_BTNSHADOW 16
#define COLOR_GRAYTEXT 17
#define COLOR_BTNTEXT 18
#define COLOR_BTNHIGHLIGHT 20

// ---- window data indices -------------------------------------------------------
#define GWLP_WNDPROC (-4)
// Negative indices name built-in fields; indices from 0 up address the window's extra bytes.
#define GWLP_HINSTANCE (-6)
#define GWLP_HWNDPARENT (-8)
#define GWLP_USERDATA (-21)
#define GWLP_ID (-12)
#define GWL_STYLE (-16)
#define GWL_EXSTYLE (-20)
// The GWL_ aliases are the same numbers, but GetWindowLongW returns a 32-bit LONG. Read procedures
// and other pointers through GetWindowLongPtrW, or a 64-bit build loses the upper half.
#define GWL_WNDPROC GWLP_WNDPROC
#define GWL_ID GWLP_ID
#define GWL_USERDATA GWLP_USERDATA
// Dialog window data: the result of a message, the dialog procedure and the
// application's slot. The slots are pointer-sized.
#define DWLP_MSGRESULT 0
// Each slot takes 8 bytes, so the three end at 24, which is DLGWINDOWEXTRA. Use the names and not
// literal offsets; a dialog class with fields of its own starts them at DLGWINDOWEXTRA.
#define DWLP_USER 8
#define DWLP_DLGPROC 16
#define DWL_MSGRESULT DWLP_MSGRESULT
#define DWL_USER DWLP_USER
#define DWL_DLGPROC DWLP_DLGPROC
#define DLGWINDOWEXTRA 24

#define GW_HWNDFIRST 0
#define GW_HWNDLAST 1
#define GW_HWNDNEXT 2
#define GW_HWNDPREV 3
// The owner is not the parent: a popup has an owner, while a child window has a parent and no
// owner.
#define GW_OWNER 4
#define GW_CHILD 5

// ---- show and position ---------------------------------------------------------
#define SW_HIDE 0
#define SW_SHOWNORMAL 1
#define SW_NORMAL 1
#define SW_SHOWMINIMIZED 2
#define SW_SHOWMAXIMIZED 3
#define SW_SHOWNOACTIVATE 4
#define SW_SHOW 5
#define SW_MINIMIZE 6
#define SW_SHOWNA 8
#define SW_RESTORE 9
#define SW_SHOWDEFAULT 10

// The SWP_NO bits each tell SetWindowPos to ignore some arguments. SWP_NOSIZE | SWP_NOZORDER,
// which is 5, gives a pure move in which cx, cy and insertAfter do not count.
#define SWP_NOSIZE 0x0001u
#define SWP_NOMOVE 0x0002u
#define SWP_NOZORDER 0x0004u
#define SWP_NOREDRAW 0x0008u
#define SWP_NOACTIVATE 0x0010u
// Pass this after changing frame bits in GWL_STYLE; the frame is not recalculated otherwise.
#define SWP_FRAMECHANGED 0x0020u
#define SWP_SHOWWINDOW 0x0040u
#define SWP_HIDEWINDOW 0x0080u
#define SWP_NOOWNERZORDER 0x0200u

// ---- system metrics ------------------------------------------------------------
#define SM_CXSCREEN 0
#define SM_CYSCREEN 1
#define SM_CYCAPTION 4
#define SM_CXBORDER 5
#define SM_CYBORDER 6
#define SM_CXDLGFRAME 7
#define SM_CYDLGFRAME 8
#define SM_CXICON 11
#define SM_CYICON 12
#define SM_CXFIXEDFRAME SM_CXDLGFRAME
#define SM_CYFIXEDFRAME SM_CYDLGFRAME
#define SM_CXSMICON 49
#define SM_CYSMICON 50

// ---- messages --------------------------------------------------------------------
#define WM_NULL 0x0000
#define WM_CREATE 0x0001
#define WM_DESTROY 0x0002
#define WM_MOVE 0x0003
#define WM_SIZE 0x0005
#define WM_ACTIVATE 0x0006
#define WM_SETFOCUS 0x0007
#define WM_KILLFOCUS 0x0008
#define WM_ENABLE 0x000A
#define WM_SETREDRAW 0x000B
#define WM_SETTEXT 0x000C
#define WM_GETTEXT 0x000D
#define WM_GETTEXTLENGTH 0x000E
#define WM_PAINT 0x000F
#define WM_CLOSE 0x0010
// Not delivered to a window procedure: it makes GetMessageW return 0 and so ends the loop.
#define WM_QUIT 0x0012
#define WM_ERASEBKGND 0x0014
#define WM_SHOWWINDOW 0x0018
#define WM_DEVMODECHANGE 0x001B
#define WM_SETCURSOR 0x0020
#define WM_WINDOWPOSCHANGED 0x0047
#define WM_NOTIFY 0x004E
#define WM_HELP 0x0053
#define WM_CONTEXTMENU 0x007B
// Arrives before WM_CREATE, and WM_NCDESTROY after WM_DESTROY. Memory tied to a window is best
// freed at WM_NCDESTROY, since messages can still come between the two.
#define WM_NCCREATE 0x0081
#define WM_NCDESTROY 0x0082
#define WM_GETDLGCODE 0x0087
#define WM_KEYDOWN 0x0100
#define WM_KEYUP 0x0101
#define WM_CHAR 0x0102
#define WM_SYSKEYDOWN 0x0104
#define WM_SYSKEYUP 0x0105
// lParam is the initParam of the call that created the dialog. Returning TRUE gives the default
// control the focus; return FALSE after setting the focus yourself.
#define WM_INITDIALOG 0x0110
// The low word of wParam is the control or menu ID, the high word the notification code, and
// lParam the control's window. Menu commands have code 0, the same as BN_CLICKED, and are told
// apart by lParam being 0.
#define WM_COMMAND 0x0111
#define WM_SYSCOMMAND 0x0112
#define WM_TIMER 0x0113
#define WM_HSCROLL 0x0114
#define WM_VSCROLL 0x0115
#define WM_INITMENUPOPUP 0x0117
#define WM_CTLCOLOREDIT 0x0133
#define WM_CTLCOLORSTATIC 0x0138
#define WM_MOUSEMOVE 0x0200
#define WM_LBUTTONDOWN 0x0201
#define WM_LBUTTONUP 0x0202
#define WM_RBUTTONDOWN 0x0204
#define WM_RBUTTONUP 0x0205
// The control uses the font but does not own it. The sender keeps the font alive as long as the
// control and deletes it afterwards.
#define WM_SETFONT 0x0030
#define WM_GETFONT 0x0031
#define WM_NEXTDLGCTL 0x0028
// Numbers from here up to WM_APP belong to the window class. DM_GETDEFID and TBM_GETPOS are both
// 0x0400, so sending one to the wrong kind of window silently means something else.
#define WM_USER 0x0400
#define WM_APP 0x8000

// The system uses the low four bits of wParam in WM_SYSCOMMAND, so mask with 0xFFF0 before
// comparing.
#define SC_CLOSE 0xF060

// Dialog messages.
#define DM_GETDEFID (WM_USER + 0)
#define DM_SETDEFID (WM_USER + 1)
// Placed in the high word of the DM_GETDEFID result when a default button exists; the low word
// then holds its ID.
#define DC_HASDEFID 0x534B

// Key state flags of mouse messages.
#define MK_LBUTTON 0x0001
#define MK_RBUTTON 0x0002
#define MK_SHIFT 0x0004
#define MK_CONTROL 0x0008

// Virtual keys.
#define VK_BACK 0x08
#define VK_TAB 0x09
#define VK_RETURN 0x0D
#define VK_SHIFT 0x10
#define VK_CONTROL 0x11
#define VK_MENU 0x12
#define VK_ESCAPE 0x1B
#define VK_SPACE 0x20
#define VK_PRIOR 0x21
#define VK_NEXT 0x22
#define VK_END 0x23
#define VK_HOME 0x24
#define VK_LEFT 0x25
#define VK_UP 0x26
#define VK_RIGHT 0x27
#define VK_DOWN 0x28
#define VK_DELETE 0x2E
#define VK_F1 0x70
#define VK_F2 0x71
#define VK_F4 0x73
#define VK_F10 0x79

// ---- message boxes (the results IDOK... are in winstyles.h) ----------------------
#define MB_OK 0x00000000u
// The low four bits are a number and the icon and default button are separate fields. MB_YESNO |
// MB_ICONQUESTION | MB_DEFBUTTON2 gives 0x124.
#define MB_OKCANCEL 0x00000001u
#define MB_ABORTRETRYIGNORE 0x00000002u
#define MB_YESNOCANCEL 0x00000003u
#define MB_YESNO 0x00000004u
#define MB_RETRYCANCEL 0x00000005u
#define MB_TYPEMASK 0x0000000Fu
#define MB_ICONHAND 0x00000010u
#define MB_ICONQUESTION 0x00000020u
// Contains the bits of both MB_ICONHAND and MB_ICONQUESTION, so mask with MB_ICONMASK and compare
// whole values.
#define MB_ICONEXCLAMATION 0x00000030u
#define MB_ICONASTERISK 0x00000040u
#define MB_ICONMASK 0x000000F0u
#define MB_ICONERROR MB_ICONHAND
#define MB_ICONSTOP MB_ICONHAND
#define MB_ICONWARNING MB_ICONEXCLAMATION
#define MB_ICONINFORMATION MB_ICONASTERISK
#define MB_DEFBUTTON1 0x00000000u
#define MB_DEFBUTTON2 0x00000100u
#define MB_DEFBUTTON3 0x00000200u
#define MB_APPLMODAL 0x00000000u
#define MB_SYSTEMMODAL 0x00001000u
#define MB_TASKMODAL 0x00002000u
#define MB_SETFOREGROUND 0x00010000u
#define MB_TOPMOST 0x00040000u

// ---- buttons ---------------------------------------------------------------------
#define BN_CLICKED 0
#define BN_DOUBLECLICKED 5
#define BN_SETFOCUS 6
#define BN_KILLFOCUS 7
#define BM_GETCHECK 0x00F0
// Changes the mark without sending BN_CLICKED, whereas BM_CLICK behaves like a user's click. Code
// that enables other controls on a click has to be run separately after BM_SETCHECK.
#define BM_SETCHECK 0x00F1
#define BM_GETSTATE 0x00F2
#define BM_SETSTATE 0x00F3
#define BM_SETSTYLE 0x00F4
#define BM_CLICK 0x00F5
#define BM_GETIMAGE 0x00F6
#define BM_SETIMAGE 0x00F7
#define BST_UNCHECKED 0x0000
#define BST_CHECKED 0x0001
#define BST_INDETERMINATE 0x0002
// Reported by BM_GETSTATE along with the check value; BM_GETCHECK yields just 0, 1 or 2.
#define BST_PUSHED 0x0004
#define BST_FOCUS 0x0008

// Codes of WM_GETDLGCODE.
#define DLGC_WANTARROWS 0x0001
#define DLGC_WANTTAB 0x0002
#define DLGC_WANTALLKEYS 0x0004
#define DLGC_HASSETSEL 0x0008
#define DLGC_DEFPUSHBUTTON 0x0010
#define DLGC_UNDEFPUSHBUTTON 0x0020
#define DLGC_RADIOBUTTON 0x0040
#define DLGC_WANTCHARS 0x0080
#define DLGC_STATIC 0x0100
#define DLGC_BUTTON 0x2000

// ---- edit controls -----------------------------------------------------------------
#define EN_SETFOCUS 0x0100
#define EN_KILLFOCUS 0x0200
// Setting the text of a single-line edit from code triggers this as well. A handler that writes
// back to the same control needs a guard against calling itself.
#define EN_CHANGE 0x0300
#define EN_UPDATE 0x0400
#define EN_MAXTEXT 0x0501
#define EM_GETSEL 0x00B0
// Start 0 and end -1 select the whole text; start -1 removes the selection.
#define EM_SETSEL 0x00B1
#define EM_REPLACESEL 0x00C2
// Limits what a user can enter. Text set by the program may be longer, so size a buffer from the
// text length and not from this limit.
#define EM_LIMITTEXT 0x00C5
#define EM_SETLIMITTEXT EM_LIMITTEXT
#define EM_SETREADONLY 0x00CF
#define EM_GETLIMITTEXT 0x00D5

// ---- static controls -----------------------------------------------------------------
#define STM_SETICON 0x0170
#define STM_GETICON 0x0171
#define STM_SETIMAGE 0x0172
#define STM_GETIMAGE 0x0173
#define STN_CLICKED 0

// ---- list boxes -----------------------------------------------------------------------
#define LB_ERR (-1)
// Compare results as signed values. LB_GETCURSEL gives this when nothing is selected, and using it
// as an index unchecked makes the next call fail too.
#define LB_ERRSPACE (-2)
#define LB_ADDSTRING 0x0180
#define LB_INSERTSTRING 0x0181
// Later items move down by one, so delete several from the highest index to the lowest.
#define LB_DELETESTRING 0x0182
#define LB_RESETCONTENT 0x0184
#define LB_SETSEL 0x0185
#define LB_SETCURSEL 0x0186
#define LB_GETSEL 0x0187
#define LB_GETCURSEL 0x0188
#define LB_GETTEXT 0x0189
#define LB_GETTEXTLEN 0x018A
#define LB_GETCOUNT 0x018B
#define LB_SELECTSTRING 0x018C
#define LB_FINDSTRING 0x018F
#define LB_GETITEMDATA 0x0199
#define LB_SETITEMDATA 0x019A
#define LB_FINDSTRINGEXACT 0x01A2
#define LBN_ERRSPACE (-2)
// Sent for a user's choice when the box has LBS_NOTIFY; LB_SETCURSEL does not cause it.
#define LBN_SELCHANGE 1
#define LBN_DBLCLK 2
#define LBN_SELCANCEL 3
#define LBN_SETFOCUS 4
#define LBN_KILLFOCUS 5

// ---- combo boxes ------------------------------------------------------------------------
#define CB_ERR (-1)
#define CB_ERRSPACE (-2)
#define CB_GETEDITSEL 0x0140
#define CB_LIMITTEXT 0x0141
#define CB_SETEDITSEL 0x0142
// With CBS_SORT the new item lands at its sorted place, so use the returned index for
// CB_SETITEMDATA. CB_INSERTSTRING puts it at the given index without sorting.
#define CB_ADDSTRING 0x0143
#define CB_DELETESTRING 0x0144
#define CB_GETCOUNT 0x0146
#define CB_GETCURSEL 0x0147
#define CB_GETLBTEXT 0x0148
// Counts characters without the terminator; the buffer for CB_GETLBTEXT needs one more.
#define CB_GETLBTEXTLEN 0x0149
#define CB_INSERTSTRING 0x014A
#define CB_RESETCONTENT 0x014B
#define CB_FINDSTRING 0x014C
#define CB_SELECTSTRING 0x014D
// Index -1 clears the selection and returns CB_ERR even though it worked. No CBN_SELCHANGE
// follows.
#define CB_SETCURSEL 0x014E
#define CB_SHOWDROPDOWN 0x014F
#define CB_GETITEMDATA 0x0150
#define CB_SETITEMDATA 0x0151
#define CB_GETDROPPEDSTATE 0x0157
#define CB_FINDSTRINGEXACT 0x0158
#define CBN_ERRSPACE (-1)
// The edit field may still show the old text at this point. Take the new one with CB_GETCURSEL and
// CB_GETLBTEXT.
#define CBN_SELCHANGE 1
#define CBN_DBLCLK 2
#define CBN_SETFOCUS 3
#define CBN_KILLFOCUS 4
#define CBN_EDITCHANGE 5
#define CBN_EDITUPDATE 6
#define CBN_DROPDOWN 7
#define CBN_CLOSEUP 8
#define CBN_SELENDOK 9
#define CBN_SELENDCANCEL 10

// ---- scroll codes (WM_HSCROLL, WM_VSCROLL) and trackbars ---------------------------------
#define SB_LINEUP 0
#define SB_LINELEFT 0
#define SB_LINEDOWN 1
#define SB_LINERIGHT 1
#define SB_PAGEUP 2
#define SB_PAGEDOWN 3
// For the two thumb codes the position is in the high word of wParam, which leaves it 16 bits. A
// trackbar's full position comes from TBM_GETPOS.
#define SB_THUMBPOSITION 4
#define SB_THUMBTRACK 5
#define SB_TOP 6
#define SB_BOTTOM 7
#define SB_ENDSCROLL 8

#define TRACKBAR_CLASSW u"msctls_trackbar32"
// The TB_ codes equal the SB_ codes because a trackbar reports through WM_HSCROLL and WM_VSCROLL,
// naming itself in lParam.
#define TB_LINEUP 0
#define TB_LINEDOWN 1
#define TB_PAGEUP 2
#define TB_PAGEDOWN 3
#define TB_THUMBPOSITION 4
#define TB_THUMBTRACK 5
#define TB_TOP 6
#define TB_BOTTOM 7
#define TB_ENDTRACK 8
#define TBM_GETPOS (WM_USER)
#define TBM_GETRANGEMIN (WM_USER + 1)
#define TBM_GETRANGEMAX (WM_USER + 2)
#define TBM_SETPOS (WM_USER + 5)
// Packs minimum and maximum into the two words of lParam, so wider ranges need TBM_SETRANGEMIN and
// TBM_SETRANGEMAX.
#define TBM_SETRANGE (WM_USER + 6)
#define TBM_SETRANGEMIN (WM_USER + 7)
#define TBM_SETRANGEMAX (WM_USER + 8)
#define TBM_SETPAGESIZE (WM_USER + 21)
#define TBM_GETPAGESIZE (WM_USER + 22)
#define TBM_SETLINESIZE (WM_USER + 23)
#define TBM_GETLINESIZE (WM_USER + 24)

// ---- up-down controls ------------------------------------------------------------------------
#define UPDOWN_CLASSW u"msctls_updown32"
#define UD_MAXVAL 0x7fff
#define UD_MINVAL (-UD_MAXVAL)
// lParam holds the upper limit in its low word and the lower limit in its high word. If the upper
// one is smaller, the arrows work in reverse. UDM_SETRANGE32 instead takes lower in wParam and
// upper in lParam, at full width.
#define UDM_SETRANGE (WM_USER + 101)
#define UDM_GETRANGE (WM_USER + 102)
#define UDM_SETPOS (WM_USER + 103)
#define UDM_GETPOS (WM_USER + 104)
#define UDM_SETBUDDY (WM_USER + 105)
#define UDM_GETBUDDY (WM_USER + 106)
#define UDM_SETRANGE32 (WM_USER + 111)
#define UDM_GETRANGE32 (WM_USER + 112)
// Unsigned on purpose, to match the UINT code of NMHDR: 0U - 721U wraps to 0xFFFFFD2F.
#define UDN_FIRST (0U - 721U)
#define UDN_DELTAPOS (UDN_FIRST - 1)  // -722

// Comes with UDN_DELTAPOS before the position changes: iPos is the current value and iDelta the
// proposed step. The handler may alter iDelta, or refuse the step with a nonzero result.
typedef struct _NM_UPDOWN {
  NMHDR hdr;
  int iPos;
  int iDelta;
} NMUPDOWN, *LPNMUPDOWN;

// ---- help ------------------------------------------------------------------------------------
#define HELP_CONTEXT 0x0001
#define HELP_QUIT 0x0002
#define HELP_INDEX 0x0003
#define HELP_CONTENTS 0x0003
#define HELP_HELPONHELP 0x0004
#define HELP_SETINDEX 0x0005
#define HELP_CONTEXTPOPUP 0x0008
#define HELP_FINDER 0x000b
// The data argument points to pairs of control ID and help context ID, ended by a zero pair.
// HELP_CONTEXTMENU uses the same table.
#define HELP_WM_HELP 0x000c
#define HELP_CONTEXTMENU 0x000a

// ---- cursors and icons -------------------------------------------------------------------
#define IDC_ARROW MAKEINTRESOURCEW(32512)
#define IDC_IBEAM MAKEINTRESOURCEW(32513)
#define IDC_WAIT MAKEINTRESOURCEW(32514)
#define IDC_CROSS MAKEINTRESOURCEW(32515)
#define IDC_APPSTARTING MAKEINTRESOURCEW(32650)
#define IDI_APPLICATION MAKEINTRESOURCEW(32512)
#define IDI_HAND MAKEINTRESOURCEW(32513)
#define IDI_QUESTION MAKEINTRESOURCEW(32514)
#define IDI_EXCLAMATION MAKEINTRESOURCEW(32515)
#define IDI_ASTERISK MAKEINTRESOURCEW(32516)

// ---- menus -------------------------------------------------------------------------------
#define TPM_LEFTBUTTON 0x0000u
#define TPM_RIGHTBUTTON 0x0002u
#define TPM_LEFTALIGN 0x0000u
#define TPM_CENTERALIGN 0x0004u
#define TPM_RIGHTALIGN 0x0008u
#define TPM_TOPALIGN 0x0000u
#define TPM_NONOTIFY 0x0080u
#define TPM_RETURNCMD 0x0100u
#define MF_BYCOMMAND 0x0000u
// MF_BYCOMMAND is 0 and therefore the default. Leaving this out when passing an index makes it be
// searched as a command ID.
#define MF_BYPOSITION 0x0400u
#define MF_ENABLED 0x0000u
#define MF_UNCHECKED 0x0000u

// ---- the Open dialog ---------------------------------------------------------------------
typedef UINT_PTR(CALLBACK* LPOFNHOOKPROC)(HWND, UINT, WPARAM, LPARAM);
typedef struct tagOFNW {
  DWORD lStructSize;
  HWND hwndOwner;
  HINSTANCE hInstance;
  // Pairs of description and pattern, each ended by a NUL, with one more NUL after the last pair.
  // nFilterIndex counts these pairs from 1.
  LPCWSTR lpstrFilter;
  LPWSTR lpstrCustomFilter;
  DWORD nMaxCustFilter;
  DWORD nFilterIndex;
  // Read as well as written: it supplies the initial name, so its first character must be NUL when
  // there is none. nMaxFile counts characters, not bytes.
  LPWSTR lpstrFile;
  DWORD nMaxFile;
  LPWSTR lpstrFileTitle;
  DWORD nMaxFileTitle;
  LPCWSTR lpstrInitialDir;
  LPCWSTR lpstrTitle;
  DWORD Flags;
  // Index of the file name within lpstrFile. For C:\dir\a.txt it is 7, and nFileExtension, which
  // points behind the dot, is 9.
  WORD nFileOffset;
  WORD nFileExtension;
  LPCWSTR lpstrDefExt;
  LPARAM lCustData;
  LPOFNHOOKPROC lpfnHook;
  LPCWSTR lpTemplateName;
  void* pvReserved;
  DWORD dwReserved;
  DWORD FlagsEx;
} OPENFILENAMEW, *LPOPENFILENAMEW;
#define OFN_READONLY 0x00000001u
#define OFN_OVERWRITEPROMPT 0x00000002u
#define OFN_HIDEREADONLY 0x00000004u
#define OFN_NOCHANGEDIR 0x00000008u
#define OFN_PATHMUSTEXIST 0x00000800u
#define OFN_FILEMUSTEXIST 0x00001000u
#define OFN_EXPLORER 0x00080000u
#define FNERR_BUFFERTOOSMALL 0x3003
#define CDERR_STRUCTSIZE 0x0001

// ---- windows and classes -------------------------------------------------------------------
ATOM WINAPI RegisterClassW(const WNDCLASSW* wndClass);
BOOL WINAPI UnregisterClassW(LPCWSTR className, HINSTANCE instance);
BOOL WINAPI GetClassInfoW(HINSTANCE instance, LPCWSTR className, LPWNDCLASSW wndClass);
int WINAPI GetClassNameW(HWND window, LPWSTR className, int maxCount);
// With WS_CHILD, menu is the control ID that GetDlgItem looks for. param reaches the window
// procedure as lpCreateParams while this call is still running, so what it needs must be ready
// beforehand.
HWND WINAPI CreateWindowExW(DWORD exStyle, LPCWSTR className, LPCWSTR windowName, DWORD style, int x, int y,
                            int width, int height, HWND parent, HMENU menu, HINSTANCE instance, LPVOID param);
inline HWND CreateWindowW(LPCWSTR className, LPCWSTR windowName, DWORD style, int x, int y, int width, int height,
                          HWND parent, HMENU menu, HINSTANCE instance, LPVOID param) {
  return CreateWindowExW(0, className, windowName, style, x, y, width, height, parent, menu, instance, param);
}
BOOL WINAPI DestroyWindow(HWND window);
BOOL WINAPI IsWindow(HWND window);
LRESULT WINAPI DefWindowProcW(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
// Used when a window's procedure has been replaced: the new one passes on what it does not handle
// to the pointer SetWindowLongPtrW returned, so the control keeps its normal behaviour.
LRESULT WINAPI CallWindowProcW(WNDPROC proc, HWND window, UINT message, WPARAM wParam, LPARAM lParam);
LONG_PTR WINAPI GetWindowLongPtrW(HWND window, int index);
// Returns the previous value, which may itself be 0. To tell that from a failure, clear the last
// error first and check it afterwards.
LONG_PTR WINAPI SetWindowLongPtrW(HWND window, int index, LONG_PTR value);
LONG WINAPI GetWindowLongW(HWND window, int index);
LONG WINAPI SetWindowLongW(HWND window, int index, LONG value);
BOOL WINAPI SetWindowTextW(HWND window, LPCWSTR text);
// maxCount includes the terminator, so longer text is cut to maxCount - 1 characters.
int WINAPI GetWindowTextW(HWND window, LPWSTR text, int maxCount);
int WINAPI GetWindowTextLengthW(HWND window);
BOOL WINAPI EnableWindow(HWND window, BOOL enable);  // the previous state: nonzero when it was disabled
BOOL WINAPI IsWindowEnabled(HWND window);
BOOL WINAPI ShowWindow(HWND window, int command);  // nonzero when it was visible
BOOL WINAPI IsWindowVisible(HWND window);
BOOL WINAPI UpdateWindow(HWND window);
BOOL WINAPI InvalidateRect(HWND window, const RECT* rect, BOOL erase);
HWND WINAPI GetDlgItem(HWND dialog, int id);
int WINAPI GetDlgCtrlID(HWND window);
// For a popup this returns the owner, unlike the strict parent relation of child windows.
HWND WINAPI GetParent(HWND window);
HWND WINAPI SetParent(HWND child, HWND newParent);
HWND WINAPI GetWindow(HWND window, UINT command);
HWND WINAPI GetDesktopWindow();
HWND WINAPI GetActiveWindow();
HWND WINAPI SetActiveWindow(HWND window);
HWND WINAPI GetForegroundWindow();
BOOL WINAPI SetForegroundWindow(HWND window);
BOOL WINAPI BringWindowToTop(HWND window);
BOOL WINAPI IsChild(HWND parent, HWND window);
BOOL WINAPI SetWindowPos(HWND window, HWND insertAfter, int x, int y, int cx, int cy, UINT flags);
BOOL WINAPI MoveWindow(HWND window, int x, int y, int width, int height, BOOL repaint);
BOOL WINAPI GetWindowRect(HWND window, LPRECT rect);
BOOL WINAPI GetClientRect(HWND window, LPRECT rect);
BOOL WINAPI ClientToScreen(HWND window, LPPOINT point);
BOOL WINAPI ScreenToClient(HWND window, LPPOINT point);
// A RECT can be converted as two points with count 2. Either window may be NULL, which means
// screen coordinates.
int WINAPI MapWindowPoints(HWND from, HWND to, LPPOINT points, UINT count);
int WINAPI GetSystemMetrics(int index);
// number × numerator / denominator, rounded half away from zero; -1 when denominator is 0.
int WINAPI MulDiv(int number, int numerator, int denominator);
HWND WINAPI SetFocus(HWND window);
HWND WINAPI GetFocus();
HWND WINAPI SetCapture(HWND window);
BOOL WINAPI ReleaseCapture();
// The key is down when the result is negative, as the state is in the top bit; the lowest bit is
// the toggle state.
SHORT WINAPI GetKeyState(int virtualKey);
SHORT WINAPI GetAsyncKeyState(int virtualKey);

// ---- messages and the queue -------------------------------------------------------------------
LRESULT WINAPI SendMessageW(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
// Returns before the message is handled, so lParam must not point to a local variable of the
// sender.
BOOL WINAPI PostMessageW(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
void WINAPI PostQuitMessage(int exitCode);
// Waits for a message: when the thread's queue is empty, the input driver is
// asked for the next input. 0 for WM_QUIT, and when the input driver has
// nothing more to give (the script is used up).
BOOL WINAPI GetMessageW(LPMSG msg, HWND window, UINT filterMin, UINT filterMax);
#define PM_NOREMOVE 0x0000u
#define PM_REMOVE 0x0001u
// Does not wait. With PM_NOREMOVE the message stays queued and the next call finds it again.
BOOL WINAPI PeekMessageW(LPMSG msg, HWND window, UINT filterMin, UINT filterMax, UINT removeFlags);
BOOL WINAPI TranslateMessage(const MSG* msg);
LRESULT WINAPI DispatchMessageW(const MSG* msg);
// When this returns nonzero the message is already dealt with; passing it to TranslateMessage and
// DispatchMessageW too would handle it twice.
BOOL WINAPI IsDialogMessageW(HWND dialog, LPMSG msg);

// ---- dialogs ----------------------------------------------------------------------------------
// Dialog templates come from the module's RT_DIALOG resources. Dialog units
// become pixels through the template font: base units of 6 × 13 pixels for
// an 8-point font, scaled with the point size.
INT_PTR WINAPI DialogBoxParamW(HINSTANCE instance, LPCWSTR templateName, HWND owner, DLGPROC dialogProc,
                               LPARAM initParam);
inline INT_PTR DialogBoxW(HINSTANCE instance, LPCWSTR templateName, HWND owner, DLGPROC dialogProc) {
  return DialogBoxParamW(instance, templateName, owner, dialogProc, 0);
}
// Returns at once with a modeless dialog. The caller runs the message loop and closes it with
// DestroyWindow; EndDialog is for modal dialogs.
HWND WINAPI CreateDialogParamW(HINSTANCE instance, LPCWSTR templateName, HWND parent, DLGPROC dialogProc,
                               LPARAM initParam);
// Marks the dialog as finished; it goes away after the dialog procedure returns, so code behind
// this call still runs. result becomes the return value of DialogBoxParamW.
BOOL WINAPI EndDialog(HWND dialog, INT_PTR result);
LRESULT WINAPI DefDlgProcW(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
// A horizontal unit is a quarter of the base width and a vertical one an eighth of the base
// height. With 6 × 13, a button of 50 × 14 units is 75 pixels wide and about 23 high.
BOOL WINAPI MapDialogRect(HWND dialog, LPRECT rect);
LONG WINAPI GetDialogBaseUnits();
LRESULT WINAPI SendDlgItemMessageW(HWND dialog, int id, UINT message, WPARAM wParam, LPARAM lParam);
BOOL WINAPI SetDlgItemTextW(HWND dialog, int id, LPCWSTR text);
UINT WINAPI GetDlgItemTextW(HWND dialog, int id, LPWSTR text, int maxCount);
BOOL WINAPI SetDlgItemInt(HWND dialog, int id, UINT value, BOOL isSigned);
// Returns 0 for unreadable text too; translated is what separates that from an entered zero.
UINT WINAPI GetDlgItemInt(HWND dialog, int id, BOOL* translated, BOOL isSigned);
BOOL WINAPI CheckDlgButton(HWND dialog, int id, UINT check);
UINT WINAPI IsDlgButtonChecked(HWND dialog, int id);
// Clears every radio button from firstId to lastId, so the IDs of a group should be consecutive
// and hold no other buttons.
BOOL WINAPI CheckRadioButton(HWND dialog, int firstId, int lastId, int checkId);
HWND WINAPI GetNextDlgTabItem(HWND dialog, HWND control, BOOL previous);

// A modal box: the input driver gives the answer. Owner disabled meanwhile.
int WINAPI MessageBoxW(HWND owner, LPCWSTR text, LPCWSTR caption, UINT type);
BOOL WINAPI MessageBeep(UINT type);
// The file the input driver picks; FALSE when it cancels (CommDlgExtendedError 0).
BOOL WINAPI GetOpenFileNameW(LPOPENFILENAMEW ofn);
DWORD WINAPI CommDlgExtendedError();
// Recorded (platform/include/host/ui_input.h); always TRUE for a window that exists or NULL.
BOOL WINAPI WinHelpW(HWND window, LPCWSTR helpFile, UINT command, ULONG_PTR data);

// ---- cursors -------------------------------------------------------------------------------
HCURSOR WINAPI LoadCursorW(HINSTANCE instance, LPCWSTR name);
HCURSOR WINAPI SetCursor(HCURSOR cursor);
HCURSOR WINAPI GetCursor();
BOOL WINAPI GetCursorPos(LPPOINT point);

// ---- menus (templates from LoadMenuW) --------------------------------------------------------
HMENU WINAPI CreatePopupMenu();
HMENU WINAPI GetSubMenu(HMENU menu, int position);
int WINAPI GetMenuItemCount(HMENU menu);
// An item that opens a submenu has no ID and gives (UINT)-1.
UINT WINAPI GetMenuItemID(HMENU menu, int position);
int WINAPI GetMenuStringW(HMENU menu, UINT item, LPWSTR text, int maxCount, UINT flags);
// With MF_POPUP, idNewItem is the submenu's handle. The submenu then belongs to this menu and is
// destroyed with it.
BOOL WINAPI AppendMenuW(HMENU menu, UINT flags, UINT_PTR idNewItem, LPCWSTR text);
BOOL WINAPI EnableMenuItem(HMENU menu, UINT item, UINT enable);
DWORD WINAPI CheckMenuItem(HMENU menu, UINT item, UINT check);
BOOL WINAPI DestroyMenu(HMENU menu);
// Modal: the input driver chooses an item (or none). With TPM_RETURNCMD the
// command is returned; otherwise it is posted as WM_COMMAND to the window and
// TRUE is returned.
BOOL WINAPI TrackPopupMenu(HMENU menu, UINT flags, int x, int y, int reserved, HWND window, const RECT* rect);

// ---- property sheets (common controls) --------------------------------------------------------
ORV_DECLARE_HANDLE(HPROPSHEETPAGE);
// Declared ahead because the callback type takes a pointer to the record, while the record holds a
// member of that callback type.
struct _PROPSHEETPAGEW;
typedef UINT(CALLBACK* LPFNPSPCALLBACKW)(HWND, UINT, struct _PROPSHEETPAGEW*);
typedef struct _PROPSHEETPAGEW {
  DWORD dwSize;
  // Optional fields count when their flag is set: pszTitle needs PSP_USETITLE and pfnCallback
  // needs PSP_USECALLBACK. Filling in the field alone has no effect.
  DWORD dwFlags;
  HINSTANCE hInstance;
  LPCWSTR pszTemplate;
  HICON hIcon;
  LPCWSTR pszTitle;
  DLGPROC pfnDlgProc;
  // The page's dialog procedure does not get this directly: lParam of WM_INITDIALOG points to the
  // page record, and this value is read from there.
  LPARAM lParam;
  LPFNPSPCALLBACKW pfnCallback;
  UINT* pcRefParent;
} PROPSHEETPAGEW, *LPPROPSHEETPAGEW;
typedef const PROPSHEETPAGEW* LPCPROPSHEETPAGEW;
#define PSP_DEFAULT 0x00000000u
#define PSP_DLGINDIRECT 0x00000001u
#define PSP_USETITLE 0x00000008u
#define PSP_USECALLBACK 0x00000080u
#define PSPCB_RELEASE 1
// A callback that returns 0 here keeps the page from being created. PSPCB_RELEASE is the place to
// free what lParam points to, as it also comes for pages that were not opened.
#define PSPCB_CREATE 2

typedef struct _PSHNOTIFY {
  NMHDR hdr;
  LPARAM lParam;
} PSHNOTIFY, *LPPSHNOTIFY;

#define PSN_FIRST (0U - 200U)
#define PSN_SETACTIVE (PSN_FIRST - 0)
// Sent before leaving a page and before PSN_APPLY, so it is the place to validate. A TRUE result
// through DWLP_MSGRESULT keeps the page active.
#define PSN_KILLACTIVE (PSN_FIRST - 1)
#define PSN_APPLY (PSN_FIRST - 2)
#define PSN_RESET (PSN_FIRST - 3)
#define PSN_HELP (PSN_FIRST - 5)
#define PSN_QUERYCANCEL (PSN_FIRST - 9)
#define PSNRET_NOERROR 0
#define PSNRET_INVALID 1
#define PSNRET_INVALID_NOCHANGEPAGE 2

// The same number as UDM_SETRANGE, WM_USER + 101, so the sheet messages must go to the sheet
// window and not to a page or control.
#define PSM_SETCURSEL (WM_USER + 101)
#define PSM_REMOVEPAGE (WM_USER + 102)
#define PSM_ADDPAGE (WM_USER + 103)
// wParam is the page's window. It enables Apply, and a page that did not send it may not be asked
// to apply its changes.
#define PSM_CHANGED (WM_USER + 104)  // 0x468
#define PSM_RESTARTWINDOWS (WM_USER + 105)
#define PSM_REBOOTSYSTEM (WM_USER + 106)
#define PSM_CANCELTOCLOSE (WM_USER + 107)
#define PSM_QUERYSIBLINGS (WM_USER + 108)
#define PSM_UNCHANGED (WM_USER + 109)  // 0x46D
#define PSM_APPLY (WM_USER + 110)
#define PSM_SETTITLEW (WM_USER + 120)
#define PSM_PRESSBUTTON (WM_USER + 113)
#define PSM_GETCURRENTPAGEHWND (WM_USER + 118)
#define PSBTN_OK 1
#define PSBTN_APPLYNOW 4
#define PSBTN_CANCEL 5
// The sheet's own buttons have these ids in the sheet window.
#define ID_APPLY_NOW 0x3021
#define IDC_SHEET_TAB 0x3020

// Once handed to PropertySheetW, the page is freed by the sheet. DestroyPropertySheetPage is for
// pages that were not passed on.
HPROPSHEETPAGE WINAPI CreatePropertySheetPageW(LPCPROPSHEETPAGEW page);
BOOL WINAPI DestroyPropertySheetPage(HPROPSHEETPAGE page);

typedef struct _PROPSHEETHEADERW {
  DWORD dwSize;
  DWORD dwFlags;
  HWND hwndParent;
  HINSTANCE hInstance;
  HICON hIcon;
  LPCWSTR pszCaption;
  UINT nPages;
  UINT nStartPage;
  HPROPSHEETPAGE* phpage;
} PROPSHEETHEADERW, *LPPROPSHEETHEADERW;
#define PSH_DEFAULT 0x00000000u
#define PSH_PROPTITLE 0x00000001u
#define PSH_MODELESS 0x00000400u
// Runs the sheet modally (or creates it, PSH_MODELESS, returning the sheet
// window). Modal result: 1 when a change was applied (OK or Apply), 0 when
// not, -1 on failure.
INT_PTR WINAPI PropertySheetW(const PROPSHEETHEADERW* header);

// ---- painting ----------------------------------------------------------------------------
// Windows paint with the engine's GDI calls on an off-screen surface. Outside
// a snapshot (platform/include/host/ui_input.h) BeginPaint and GetDC give a scratch
// surface of the window's size, so painting code always has a valid DC.
typedef struct tagPAINTSTRUCT {
  HDC hdc;
  BOOL fErase;
  RECT rcPaint;
  BOOL fRestore;
  BOOL fIncUpdate;
  BYTE rgbReserved[32];
} PAINTSTRUCT, *LPPAINTSTRUCT;
// Pair with EndPaint, and use the pair within WM_PAINT. A DC from GetDC goes back through
// ReleaseDC instead.
HDC WINAPI BeginPaint(HWND window, LPPAINTSTRUCT paint);
BOOL WINAPI EndPaint(HWND window, const PAINTSTRUCT* paint);
// GetDC(NULL): a DC of the display, whose BITSPIXEL is the display depth.
HDC WINAPI GetDC(HWND window);
int WINAPI ReleaseDC(HWND window, HDC dc);
DWORD WINAPI GetSysColor(int index);
// The system owns this brush; do not delete it.
HBRUSH WINAPI GetSysColorBrush(int index);
int WINAPI FrameRect(HDC dc, const RECT* rect, HBRUSH brush);
#define BDR_RAISEDOUTER 0x0001
#define BDR_SUNKENOUTER 0x0002
#define BDR_RAISEDINNER 0x0004
#define BDR_SUNKENINNER 0x0008
// An edge is one outer and one inner line. Raised is 1 | 4 = 5, sunken 2 | 8 = 10, and etched
// mixes them as 2 | 4 = 6.
#define EDGE_RAISED (BDR_RAISEDOUTER | BDR_RAISEDINNER)
#define EDGE_SUNKEN (BDR_SUNKENOUTER | BDR_SUNKENINNER)
#define EDGE_ETCHED (BDR_SUNKENOUTER | BDR_RAISEDINNER)
#define BF_LEFT 0x0001
#define BF_TOP 0x0002
#define BF_RIGHT 0x0004
#define BF_BOTTOM 0x0008
#define BF_RECT (BF_LEFT | BF_TOP | BF_RIGHT | BF_BOTTOM)
// Makes DrawEdge shrink the rectangle to the area inside the edge, ready for drawing the contents.
#define BF_ADJUST 0x2000
BOOL WINAPI DrawEdge(HDC dc, LPRECT rect, UINT edge, UINT flags);
#define DT_TOP 0x0000
#define DT_LEFT 0x0000
#define DT_CENTER 0x0001
#define DT_RIGHT 0x0002
// Has an effect together with DT_SINGLELINE; so does DT_BOTTOM.
#define DT_VCENTER 0x0004
#define DT_BOTTOM 0x0008
#define DT_WORDBREAK 0x0010
#define DT_SINGLELINE 0x0020
// Measures without drawing and writes the needed size into rect.
#define DT_CALCRECT 0x0400
#define DT_NOPREFIX 0x0800
// Lines broken at "\n" (and at spaces with DT_WORDBREAK); "&" marks a
// mnemonic and is not drawn ("&&" draws one) unless DT_NOPREFIX. The height
// of the text is returned.
int WINAPI DrawTextW(HDC dc, LPCWSTR text, int count, LPRECT rect, UINT format);
BOOL WINAPI DrawIconEx(HDC dc, int x, int y, HICON icon, int cx, int cy, UINT step, HBRUSH background, UINT flags);
#define DI_NORMAL 0x0003
// Moves each side outward, so the width grows by 2 × dx; negative values shrink the rectangle.
BOOL WINAPI InflateRect(LPRECT rect, int dx, int dy);
BOOL WINAPI OffsetRect(LPRECT rect, int dx, int dy);
BOOL WINAPI SetRect(LPRECT rect, int left, int top, int right, int bottom);
BOOL WINAPI IntersectRect(LPRECT out, const RECT* a, const RECT* b);
// The right and bottom edges lie outside: with left 0 and right 10, x = 9 is in and x = 10 is not.
BOOL WINAPI PtInRect(const RECT* rect, POINT point);

#include "platform/include/compstui.h"
