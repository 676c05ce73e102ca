// Resource ids of the test module (shared by its script and the tests).
#pragma once

// Windows stores strings in blocks of 16, numbered id / 16 + 1: id 1 lies in block 1, 17 and 18
// share block 2, and 4000 and 4001 share block 251.
#define IDS_HELLO 1
#define IDS_QUOTE 17
#define IDS_UNICODE 18
#define IDS_LONG 4000
#define IDS_TAB 4001

#define IDD_PAGE 102
#define IDD_EX 129

#define IDC_ADDRESS 1000
#define IDC_HELP 1001
#define IDC_PORT 1002
#define IDC_SPIN 1003
#define IDC_SLIDER 1004
#define IDC_GAUGE 1005
#define IDC_LIST 1006
#define IDC_COMBO 1007
#define IDC_CHECK 1008
#define IDC_AUTOCHECK 1009
#define IDC_RADIO 1010
#define IDC_AUTORADIO 1011
#define IDC_SCROLL 1012
#define IDC_ICON 1013
#define IDC_DEFAULTS 1045
#define IDC_BITMAP 1261

#define IDM_SPECIAL 300
#define IDM_PERCENT 2001
#define IDM_DATE 2002
#define IDM_LINE 2007

#define IDI_PORTRAIT 4
#define IDB_SMALL 50
