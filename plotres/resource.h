// Numbers of the PLOTRES texts that code refers to by name. Every other
// text is taken by its number from an option list (settings/model_info.h)
// or by the range it belongs to.
#pragma once

#define IDS_LOCALE 4000  // run-time locale name
#define IDS_LABEL_FONT_FIRST 4001
#define IDS_LABEL_FONT_LAST 4039

#define IDS_NORMAL 5001
#define IDS_BEST 5002
#define IDS_200_DPI 5003
#define IDS_300_DPI 5004
#define IDS_400_DPI 5005
#define IDS_600_DPI 5006
#define IDS_DEFAULTS_QUESTION 5007
#define IDS_DEFAULTS_CAPTION 5008
#define IDS_MEDIA_SIZES 5009
#define IDS_NO_ACCOUNT 5020
#define IDS_FAST 5026
#define IDS_UNSAVED_MEDIA_SETTINGS 5038

#define IDS_UNKNOWN 5301
#define IDS_UNIT_IN 5302
#define IDS_UNIT_MM 5304
#define IDS_UNIT_INCHES 5305
#define IDS_UNIT_MILLIMETERS 5306
#define IDS_INCH_SIGN 5307

#define IDS_ROLL_FIRST 5401  // "Roll 1" … 5406 "Roll 6"
#define IDS_MANUAL_FEED 5252
#define IDS_AUTO_SELECT 5251

#define IDS_LABEL_CODE_FIRST 5501  // "%%", "%d", "%n", "%p", "%s", "%t", "%x", "%c"
#define IDS_LABEL_CODE_LAST 5508

#define IDS_ROLL_UNKNOWN 5633
#define IDS_ROLL_EMPTY 5634
#define IDS_ROLL_LOW 5635
#define IDS_ROLL_FULL 5636

#define IDS_CUSTOM 5728
#define IDS_FOLDER_NOT_INSTALLED 5802

#define IDS_NAME_EMPTY 6001
#define IDS_TOO_MANY_FORMS 6002
#define IDS_ACCOUNT_RANGE 6003
#define IDS_SUBACCOUNT_RANGE 6004
#define IDS_VALUE_RANGE 6008

#define IDS_ADD_FINISHER 6100
#define IDS_OPEN_FINISHER_TITLE 6101
#define IDS_OPEN_FINISHER_FILTER 6102
#define IDS_FINISHER_PROGRAM_FORMAT 6152
#define IDS_ADD_FINISHER_ERROR 6154
#define IDS_TOO_MANY_FINISHERS 6155
#define IDS_DEFAULT_BIN 6156

#define IDS_RESTART_NOTICE 6200
#define IDS_FOLDER_MEDIA_CONFLICT 7004
