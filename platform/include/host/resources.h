// Parsed resource templates for the window system and the graphics engine:
// dialog templates (DIALOG and DIALOGEX), menus, icons and bitmaps.
//
// Dialog templates are read from their Windows binary forms (DLGTEMPLATE and
// DLGTEMPLATEEX), so templates built in memory can be parsed as well.
#pragma once

#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/include/host/base.h"
#include "platform/include/winstyles.h"

namespace platform::modules {

struct DialogControl {
  WORD id = 0;
  // "BUTTON", "EDIT", "STATIC", "LISTBOX", "COMBOBOX", "SCROLLBAR" for the
  // predefined classes (upper case), else the class as written in the
  // script ("msctls_updown32", "msctls_trackbar32", "ORVGauge").
  std::u16string className;
  std::u16string text;
  WORD textId = 0;  // an icon or bitmap by number (ICON, SS_BITMAP); 0 when text is used
  DWORD style = 0, exStyle = 0;
  short x = 0, y = 0, cx = 0, cy = 0;
  DWORD helpId = 0;             // DIALOGEX only
  std::vector<BYTE> creationData;  // rarely present
};

struct DialogTemplate {
  DWORD style = 0, exStyle = 0;
  short x = 0, y = 0, cx = 0, cy = 0;
  std::u16string caption, fontName;
  std::u16string menu;         // a named menu; empty when none or when menuId is set
  WORD menuId = 0;             // a menu by number
  std::u16string windowClass;  // empty: the dialog class
  WORD windowClassId = 0;      // a class atom
  WORD fontSize = 0;           // 0 when the template has no font (no DS_SETFONT)
  WORD fontWeight = 0;         // DIALOGEX
  bool fontItalic = false;     // DIALOGEX
  BYTE charSet = 1;            // DIALOGEX (DEFAULT_CHARSET when absent)
  bool extended = false;       // DIALOGEX
  DWORD helpId = 0;            // DIALOGEX
  std::vector<DialogControl> controls;
};

// name may be MAKEINTRESOURCEW(id). nullopt with the last error for a
// missing or malformed template.
std::optional<DialogTemplate> LoadDialogTemplate(HMODULE module, LPCWSTR name);
std::optional<DialogTemplate> ParseDialogTemplate(std::span<const BYTE> data);

// The bytes of the loaded resource that starts at data (as LockResource gave
// it), so a template handed over by pointer (DialogBoxIndirectParamW,
// PSP_DLGINDIRECT) can be parsed within its bounds; nullopt for other memory.
std::optional<std::span<const BYTE>> ResourceBytesAt(const void* data);

struct MenuItem {
  std::u16string text;
  WORD id = 0;
  // MF_* flags (styles.h): MF_POPUP for popups, MF_SEPARATOR for separators,
  // MF_CHECKED, MF_GRAYED, MF_DISABLED, MF_HELP, MF_MENUBREAK,
  // MF_MENUBARBREAK. MF_END is not kept.
  DWORD flags = 0;
  std::vector<MenuItem> children;
};

std::optional<std::vector<MenuItem>> LoadMenuTemplate(HMODULE module, LPCWSTR name);
std::optional<std::vector<MenuItem>> ParseMenuTemplate(std::span<const BYTE> data);

// One icon image or bitmap, as its resource holds it.
struct ImageData {
  UINT type = 0;  // IMAGE_BITMAP or IMAGE_ICON (modules.h)
  int width = 0, height = 0;
  WORD bitCount = 0;
  bool png = false;  // icon image stored as PNG
  // IMAGE_BITMAP: the DIB (BITMAPINFOHEADER, colour table, pixels).
  // IMAGE_ICON: the icon image (BITMAPINFOHEADER with twice the height, the
  // colour table, the XOR pixels and the AND mask), or the PNG file.
  std::vector<BYTE> bits;
};

// type IMAGE_BITMAP or IMAGE_ICON; for icons the image of the group nearest
// to cx × cy (0: 32 × 32), preferring more colours.
std::optional<ImageData> LoadImageData(HMODULE module, LPCWSTR name, UINT type, int cx, int cy);
// Reads a .bmp or .ico file (host path).
std::optional<ImageData> ReadImageFile(const std::filesystem::path& file, UINT type, int cx, int cy);

// The window system and the graphics engine make the objects behind HMENU,
// HICON and HBITMAP. Each installs its factory once; without one, LoadMenuW,
// LoadIconW, LoadBitmapW and LoadImageW return handles of records kept here
// for the life of the process (LookupMenu, LookupImage).
using MenuFactory = HMENU (*)(const std::vector<MenuItem>& items);
using ImageFactory = HANDLE (*)(const ImageData& image);
void SetMenuFactory(MenuFactory factory);
void SetImageFactory(ImageFactory factory);
const std::vector<MenuItem>* LookupMenu(HMENU menu);
const ImageData* LookupImage(HANDLE image);

}  // namespace platform::modules
