// Numbers of the PLOTRES dialog templates, their controls, the "Special"
// menu, the icons and the bitmaps. Shared by dialogs.rc and the dialog code
// of PLOTUI and PLOTUM; plain #defines so the resource compiler reads it too.
#pragma once

// ---- templates ------------------------------------------------------------------
#define IDD_DEVICE_OPTIONS 102
// The section headings below give these numbers in brackets to show which template a group of
// controls belongs to. Resources and code find each other by number alone, so a changed value
// needs the resource script and the dialog code rebuilt together.
#define IDD_GRAPHICS 103
#define IDD_JOB 104
#define IDD_PAPER 106
#define IDD_PAPER_UNUSED 107
#define IDD_RENDERING 108
#define IDD_DEBUG 109
#define IDD_ABOUT 201
#define IDD_INK_JET_STATUS 203
#define IDD_LABEL 204
// Several words name both a template and a control: IDD_MARGINS is this dialog, while IDC_MARGINS
// (1083) is a control on the Paper page. The compiler sees plain integers and will not notice if
// the two are swapped.
#define IDD_MARGINS 205
#define IDD_MEDIA_SIZES 206
#define IDD_PLOT_NESTING 207
#define IDD_ACCOUNTING_NUMERIC 208
#define IDD_RASTER_STAMP 209
#define IDD_ROLL_CONFIGURATION 210
#define IDD_SCALING 211
#define IDD_UNPRINTABLE_AREA 212
#define IDD_USER_DEFINED_MEDIA 213
#define IDD_FINISHING 214
#define IDD_ACCOUNTING_ID 215
#define IDD_MEDIA_SETTINGS 216

// ---- menu, icons, bitmaps --------------------------------------------------------
#define IDM_SPECIAL 300
// Menu commands and control notifications both arrive in WM_COMMAND with their number in the low
// word of wParam. The commands start at 2001 and the controls end at 1405, so a handler can tell
// them apart by number; keep new entries inside their own range.
#define IDM_PERCENT 2001
#define IDM_DATE 2002
#define IDM_JOB_NAME 2003
#define IDM_PAGE_NUMBER 2004
#define IDM_PRINT_TIME 2005
#define IDM_QUOTE 2006
#define IDM_NEW_LINE 2007

// Landscape takes 1 to 3 and portrait 4 to 6 in the same order (plain, length, width), so a
// portrait icon is its landscape partner plus 3. These are resource numbers, so they do not clash
// with the standard button ids IDOK (1) and IDCANCEL (2).
#define IDI_LANDSCAPE 1
#define IDI_LANDSCAPE_LENGTH 2
#define IDI_LANDSCAPE_WIDTH 3
#define IDI_PORTRAIT 4
#define IDI_PORTRAIT_LENGTH 5
#define IDI_PORTRAIT_WIDTH 6
#define IDI_PAGE 7
#define IDI_PAGE_LANDSCAPE 8

#define IDB_SMALL 50
#define IDB_ABOUT_PLOTTER 51
#define IDB_ABOUT_ROLL 52
#define IDB_ABOUT_DRAWING 53

// ---- controls every template shares ----------------------------------------------
#define IDC_SMALL_BITMAP 1261
#define IDC_RESTORE_DEFAULTS 1045

// ---- Paper page (106) --------------------------------------------------------------
#define IDC_ABOUT 1001
#define IDC_PAPER_SIZE_LABEL 1166
#define IDC_PAPER_SIZE 1009
#define IDC_MEDIA_SIZES 1121
#define IDC_MEDIA_TYPE_LABEL 1162
#define IDC_MEDIA_TYPE 1008
#define IDC_SOURCE_LABEL 1167
#define IDC_SOURCE 1010
#define IDC_ORIENTATION_GROUP 1086
#define IDC_ORIENTATION_ICON 1087
// Portrait and landscape are adjacent numbers. Calls that take a first and last id, such as
// CheckRadioButton, depend on such runs staying unbroken.
#define IDC_PORTRAIT 1093
#define IDC_LANDSCAPE 1094
#define IDC_COPIES_LABEL 1139
#define IDC_COPIES 1044
// A spin control's number has no fixed distance from its edit field: here it is 1102 - 1044 = 58,
// for the priority 1108 - 1088 = 20. Name both ids rather than compute one from the other.
#define IDC_COPIES_SPIN 1102
#define IDC_MARGINS 1083
#define IDC_MEDIA_SETTINGS 1278
#define IDC_UNPRINTABLE_AREA 1227

// ---- Job page (104) -----------------------------------------------------------------
#define IDC_BANNER_LABEL 1130
#define IDC_BANNER 1002
// 1147 is also IDC_LABEL_TEXT_LABEL in the Label dialog. A control number has to be unique only
// within its own dialog, because GetDlgItem looks in the one window it is given.
#define IDC_LABELING_LABEL 1147
#define IDC_LABELING 1006
#define IDC_LABEL_SETTINGS 1123
#define IDC_STAMP_LABEL 1193
#define IDC_STAMP 1126
#define IDC_STAMP_SETTINGS 1125
#define IDC_FINISHING_GROUP 1141
#define IDC_FINISHING 1067
#define IDC_FINISHING_SETTINGS 1122
#define IDC_NESTING_LABEL 1165
#define IDC_NESTING 1085
#define IDC_NESTING_SETTINGS 1124
#define IDC_MISMATCH_LABEL 1164
#define IDC_MISMATCH 1084
#define IDC_PRIORITY_LABEL 1172
#define IDC_PRIORITY 1088
#define IDC_PRIORITY_SPIN 1108

// ---- Graphics page (103) ------------------------------------------------------------
#define IDC_SCALING_GROUP 1188
#define IDC_SCALE_DEFAULT 1097
// The scaling choices run from 1097 to 1099; IDC_SCALE_FIT_SIZE, listed between them, lies outside
// that run.
#define IDC_SCALE_TO_FIT 1098
#define IDC_SCALE_FIT_SIZE 1016
#define IDC_SCALE_FIXED 1099
#define IDC_SCALE_PERCENT 1069
#define IDC_SCALE_PERCENT_SPIN 1103
#define IDC_RASTER_SCALING_GROUP 1145
#define IDC_RASTER_LINE 1095
#define IDC_RASTER_PHOTO 1096
#define IDC_MIRROR_GROUP 1163
#define IDC_MIRROR_X 1040
#define IDC_MIRROR_Y 1081
#define IDC_ROTATION_LABEL 1184
#define IDC_ROTATION 1015
#define IDC_NATIVE_RES 1041
#define IDC_DOCUMENT_TYPE_LABEL 1174
#define IDC_DOCUMENT_TYPE 1013

// ---- Rendering page (108) ------------------------------------------------------------
#define IDC_CONTRAST_LABEL 1306
#define IDC_CONTRAST 1307
// The value texts do not follow their controls at a constant distance: 1307 goes with 1330, but
// 1309 with 1331.
#define IDC_CONTRAST_VALUE 1330
#define IDC_LIGHTNESS_LABEL 1308
#define IDC_LIGHTNESS 1309
#define IDC_LIGHTNESS_VALUE 1331
#define IDC_HALFTONE_LABEL 1310
#define IDC_HALFTONE 1311
#define IDC_FINE_LINE_LABEL 1332
#define IDC_FINE_LINE 1327
#define IDC_THRESHOLD_LABEL 1333
#define IDC_THRESHOLD 1325
#define IDC_THRESHOLD_SPIN 1326
#define IDC_DARKEN 1035
#define IDC_QUALITY_LABEL 1328
#define IDC_QUALITY 1324
#define IDC_RENDER_MODE_LABEL 1329
#define IDC_RENDER_MODE 1323
#define IDC_RESOLUTION_LABEL 1175
#define IDC_RESOLUTION 1014

// ---- Device Options page (102) --------------------------------------------------------
#define IDC_UNITS_GROUP 1217
#define IDC_UNITS_ENGLISH 1091
#define IDC_UNITS_METRIC 1092
#define IDC_BIDI_GROUP 1250
#define IDC_REFRESH_ON_OPEN 1251
#define IDC_REFRESH 1252
// Shares 1129 with IDC_ACCOUNT_LABEL, which belongs to the accounting dialogs and not to this
// page.
#define IDC_ACCOUNTING_GROUP 1129
#define IDC_ACCOUNTING_ENABLE 1034
#define IDC_ACCOUNTING_SETTINGS 1120
#define IDC_FIRMWARE_LABEL 1253
#define IDC_FIRMWARE 1068
#define IDC_FINISHER_LABEL 1254
#define IDC_FINISHER 1066
#define IDC_ROLL_CONFIGURATION 1100
#define IDC_INK_JET_STATUS 1080

// ---- About (201) ------------------------------------------------------------------------
#define IDC_ABOUT_TITLE 1400
#define IDC_ABOUT_VERSION 1401
#define IDC_ABOUT_COPYRIGHT 1402
#define IDC_ABOUT_PLOTTER 1403
#define IDC_ABOUT_ROLL 1404
#define IDC_ABOUT_DRAWING 1405

// ---- Ink Jet Status (203) --------------------------------------------------------------
#define IDC_GAUGE_GREY 1070
#define IDC_GAUGE_CYAN 1071
#define IDC_GAUGE_MAGENTA 1072
#define IDC_GAUGE_YELLOW 1073
#define IDC_GAUGE_BLACK 1074

// ---- Label (204), Raster Stamp (209) -----------------------------------------------------
#define IDC_LABEL_TEXT_LABEL 1147
#define IDC_LABEL_TEXT 1050
#define IDC_SPECIAL 1082
#define IDC_PLACEMENT_GROUP 1149
#define IDC_X_LABEL 1222
#define IDC_X_POSITION 1032
#define IDC_X_ABSOLUTE 1064
#define IDC_X_SPIN 1118
#define IDC_X_UNIT 1223
#define IDC_Y_LABEL 1224
#define IDC_Y_POSITION 1033
#define IDC_Y_ABSOLUTE 1065
#define IDC_Y_SPIN 1119
#define IDC_Y_UNIT 1225
#define IDC_LABEL_ROTATION 1055
#define IDC_LABEL_ROTATION_SPIN 1110
#define IDC_DEGREES 1185
#define IDC_CHARACTERISTICS_GROUP 1148
#define IDC_SHADING_LABEL 1189
#define IDC_SHADING 1058
#define IDC_SHADING_SPIN 1113
#define IDC_SHADING_UNIT 1190
#define IDC_FONT_LABEL 1142
#define IDC_FONT 1004
// 1191 is used again as IDC_ROLL_SIZE_HEADER in Roll Configuration. Code that serves both dialogs
// must check which one it is in before acting on the number.
#define IDC_SIZE_LABEL 1191
#define IDC_SIZE 1059
#define IDC_SIZE_SPIN 1114
#define IDC_SIZE_UNIT 1192
#define IDC_STAMP_NAME_LABEL 1173
#define IDC_STAMP_NAME 1012
// Same number as IDC_SCALING_GROUP on the Graphics page, a different template.
#define IDC_STAMP_SCALING_GROUP 1188
#define IDC_FACTOR_LABEL 1187
#define IDC_FACTOR 1057
#define IDC_FACTOR_SPIN 1112
#define IDC_FACTOR_UNIT 1256
#define IDC_RELATIVE 1090
#define IDC_ABSOLUTE 1089
#define IDC_STAMP_PLACEMENT_GROUP 1257

// ---- Margins And Justification (205) -------------------------------------------------------
#define IDC_MARGINS_GROUP 1159
#define IDC_TOP_LABEL 1214
// The four sides cannot be handled by one offset: top and left have their spin 54 above the edit
// field, bottom 53 and right 55.
#define IDC_TOP 1061
#define IDC_TOP_SPIN 1115
#define IDC_TOP_UNIT 1215
#define IDC_BOTTOM_LABEL 1131
#define IDC_BOTTOM 1048
#define IDC_BOTTOM_SPIN 1101
#define IDC_BOTTOM_UNIT 1132
#define IDC_LEFT_LABEL 1150
#define IDC_LEFT 1051
#define IDC_LEFT_SPIN 1105
#define IDC_LEFT_UNIT 1151
#define IDC_RIGHT_LABEL 1176
#define IDC_RIGHT 1054
#define IDC_RIGHT_SPIN 1109
#define IDC_RIGHT_UNIT 1177
#define IDC_JUSTIFICATION_GROUP 1146
#define IDC_HORIZONTAL_LABEL 1143
#define IDC_HORIZONTAL 1005
#define IDC_HORIZONTAL_PLACE 1049
#define IDC_HORIZONTAL_SPIN 1104
#define IDC_HORIZONTAL_UNIT 1144
#define IDC_VERTICAL_LABEL 1218
#define IDC_VERTICAL 1031
#define IDC_VERTICAL_PLACE 1062
#define IDC_VERTICAL_SPIN 1116
#define IDC_VERTICAL_UNIT 1219

// ---- Media Sizes (206), User Defined Media (213) ----------------------------------------------
#define IDC_CUSTOM_GROUP 1140
#define IDC_WIDTH_LABEL 1220
#define IDC_WIDTH_ICON 1078
#define IDC_WIDTH 1063
#define IDC_WIDTH_SPIN 1117
#define IDC_WIDTH_UNIT 1221
#define IDC_LENGTH_LABEL 1152
#define IDC_LENGTH_ICON 1077
#define IDC_LENGTH 1052
#define IDC_LENGTH_SPIN 1106
#define IDC_LENGTH_UNIT 1153
#define IDC_MAPPING_LABEL 1161
#define IDC_MAPPING 1007
#define IDC_SHOW_GROUP 1255
// The numbers do not follow the listed order: letter is 1039, the next three are 1036 to 1038, and
// user sizes stand apart at 1235. A loop from the first name to the last would take in unrelated
// controls.
#define IDC_SHOW_LETTER 1039
#define IDC_SHOW_ANSI 1036
#define IDC_SHOW_ARCH 1037
#define IDC_SHOW_ISO 1038
#define IDC_SHOW_USER 1235
#define IDC_USER_DEFINED_MEDIA 1234
#define IDC_FORM_NAME_LABEL 1231
#define IDC_FORM_NAME 1229
#define IDC_FORM_LIST 1228
#define IDC_FORM_SAVE 1232
#define IDC_FORM_DELETE 1230
#define IDC_FORM_SIZE_GROUP 1258

// ---- Plot Nesting Options (207) -----------------------------------------------------------------
#define IDC_NEST_MARGIN_LABEL 1158
#define IDC_NEST_MARGIN 1053
#define IDC_NEST_MARGIN_SPIN 1107
#define IDC_NEST_MARGIN_UNIT 1160

// ---- accounting (208, 215) ----------------------------------------------------------------------
#define IDC_ACCOUNT_LABEL 1129
#define IDC_ACCOUNT 1047
#define IDC_ACCOUNT_DOT 1201
#define IDC_SUBACCOUNT 1060
#define IDC_ACCOUNT_SAVE 1043
#define IDC_USER_ID_LABEL 1276
#define IDC_USER_ID 1277

// ---- Roll Configuration (210) --------------------------------------------------------------------
#define IDC_ROLL_SIZE_HEADER 1191
#define IDC_ROLL_TYPE_HEADER 1216
#define IDC_ROLL_STATUS_HEADER 1194
// With six rows the labels occupy 1178 to 1183, and 1184 is already IDC_ROTATION_LABEL on the
// Graphics page. The numbers inside the run have no names of their own, so check against these
// ranges before giving a free-looking number to a new control.
#define IDC_ROLL_LABEL_FIRST 1178   // + row, rows 0-5
// Rows 0 to 5 take 1017 to 1022 and IDC_MANUAL_SIZE follows at 1023, as if it were row 6. The
// types do the same, with 1024 to 1029 and then 1030. A seventh roll row would run into the manual
// entries.
#define IDC_ROLL_SIZE_FIRST 1017
#define IDC_ROLL_TYPE_FIRST 1024
// Six rows end at 1200, directly below IDC_ACCOUNT_DOT. There is no manual entry in this run.
#define IDC_ROLL_STATUS_FIRST 1195
#define IDC_MANUAL_LABEL 1157
#define IDC_MANUAL_SIZE 1023
#define IDC_MANUAL_TYPE 1030

// ---- Finishing (214) ----------------------------------------------------------------------------
#define IDC_PROGRAM_LABEL 1263
#define IDC_PROGRAM 1265
#define IDC_PROGRAM_DESCRIPTION 1264
#define IDC_PUNCH 1267
#define IDC_TAB 1246
#define IDC_CROSS_FOLD 1266
#define IDC_FOLD_MARGIN 1268
#define IDC_BIN_LABEL 1248
#define IDC_BIN 1249
#define IDC_TITLE_BLOCK_LABEL 1275
#define IDC_TITLE_BLOCK 1274
#define IDC_INTELLIGENT_TITLE_BLOCK 1334

// ---- Media Specific Settings (216) ---------------------------------------------------------------
#define IDC_INK_GROUP 1279
// Each ink takes a step of 4: label, value and spin, then one number left out. Cyan's value is
// 1281, magenta's 1285, yellow's 1289 and black's 1293, so ink n has 1281 + 4 × n.
#define IDC_INK_CYAN_LABEL 1280
#define IDC_INK_CYAN 1281
#define IDC_INK_CYAN_SPIN 1282
#define IDC_INK_MAGENTA_LABEL 1284
#define IDC_INK_MAGENTA 1285
#define IDC_INK_MAGENTA_SPIN 1286
#define IDC_INK_YELLOW_LABEL 1288
#define IDC_INK_YELLOW 1289
#define IDC_INK_YELLOW_SPIN 1290
#define IDC_INK_BLACK_LABEL 1292
#define IDC_INK_BLACK 1293
#define IDC_INK_BLACK_SPIN 1294
#define IDC_GAMMA_GROUP 1296
// A slider and its value text are 18 apart for all four inks: black is 1304 and 1322. Both runs
// are closed in, by IDC_MEDIA_APPLY at 1305 and IDC_RENDER_MODE at 1323, so neither can grow in
// place.
#define IDC_GAMMA_FIRST 1301       // sliders 1301-1304 (cyan, magenta, yellow, black)
#define IDC_GAMMA_VALUE_FIRST 1319 // value texts 1319-1322
#define IDC_MEDIA_APPLY 1305
