// Resource ids of the TCP/IP port monitor's texts and dialogs, shared by
// SOCKMENG.DLL and the copies inside SOCKMON.DLL.
#pragma once

// Texts.
#define IDS_SOCKETS_FAILED 101    // "Windows sockets initialization failed."
#define IDS_PORT_EXISTS 301       // "Port %s already exists."
#define IDS_MONITOR_NAME 500      // the monitor name, also the caption of messages
#define IDS_PORT_DESCRIPTION 501  // PORT_INFO_2 pDescription
#define IDS_MONITORS_KEY 502      // registry path of the print monitors, ending in "\"
#define IDS_PORT_NAME_FORMAT 503  // port name from address and TCP port
// What is wrong with a field of the port dialogs.
#define IDS_NEED_ADDRESS 504
#define IDS_NO_BACKSLASH 505
#define IDS_PORT_RANGE 506
#define IDS_NEED_INTEGER 507
#define IDS_TIMEOUT_TOO_SMALL 508

// Dialogs.
#define IDD_ADD_PORT 129
#define IDD_CONFIGURE_PORT 130

// Controls.
#define IDC_ADDRESS 1000
#define IDC_PORT_HELP 1001
#define IDC_PORT_NUMBER 1002  // in the add-port dialog
#define IDC_TIMEOUT 1002      // in the configuration dialog
#define IDC_TIMEOUT_SPIN 1003
