// Definitions that resource scripts take from the Windows headers, for the
// resource compiler's C preprocessor pass only (orv_resources puts this
// folder on its include path; C++ never sees it).
#pragma once
#ifndef RC_INVOKED
#error "platform/include/rc/ is for resource scripts only"
#endif

#include "../verrsrc.h"
#include "../winstyles.h"

#define IDC_STATIC (-1)

#define LANG_NEUTRAL 0x00
#define LANG_GERMAN 0x07
#define LANG_ENGLISH 0x09
#define LANG_SPANISH 0x0a
#define LANG_FRENCH 0x0c
#define LANG_ITALIAN 0x10
#define LANG_JAPANESE 0x11
#define SUBLANG_NEUTRAL 0x00
#define SUBLANG_DEFAULT 0x01
#define SUBLANG_SYS_DEFAULT 0x02
#define SUBLANG_ENGLISH_US 0x01
#define SUBLANG_ENGLISH_UK 0x02

#define VS_VERSION_INFO 1

#define UPDOWN_CLASS "msctls_updown32"
#define TRACKBAR_CLASS "msctls_trackbar32"
#define PROGRESS_CLASS "msctls_progress32"
