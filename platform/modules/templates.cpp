// Dialog and menu templates, icons and bitmaps: parsing their Windows binary
// forms and the LoadMenu/LoadIcon/LoadBitmap/LoadImage calls.

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <tuple>

#include "platform/include/host/export_guard.h"
#include "platform/include/host/files.h"
#include "platform/modules/module_table.h"
#include "platform/modules/resource_types.h"
#include "platform/include/host/resources.h"

namespace platform::modules {
namespace {

// A bounds-checked cursor; after the first short read every read fails.
class Reader {
 public:
  // The span is kept, not copied, so the bytes must outlive the reader.
  explicit Reader(std::span<const BYTE> data) : data(data) {}
  bool Ok() const { return ok; }
  size_t Pos() const { return pos; }
  WORD Word() { return Take<WORD>([&](WORD& v) { return ReadWord(data, pos, v); }); }
  DWORD Dword() { return Take<DWORD>([&](DWORD& v) { return ReadDword(data, pos, v); }); }
  BYTE Byte() {
    if (!ok || pos >= data.size()) {
      ok = false;
      return 0;
    }
    return data[pos++];
  }
  // Stops at the zero unit, which is consumed, or at a failed read. The latter returns the text so
  // far, so callers must check Ok() before trusting it.
  std::u16string Sz() {
    std::u16string s;
    for (;;) {
      WORD c = Word();
      if (!ok || c == 0) return s;
      s.push_back(static_cast<char16_t>(c));
    }
  }
  // sz_Or_Ord: 0x0000 nothing, 0xFFFF and an ordinal, or a text.
  void SzOrOrd(std::u16string& text, WORD& ordinal) {
    // Peeks without moving the cursor, because the first unit of a text is already part of that
    // text and Sz has to read it again.
    WORD first = 0;
    if (!ok || !ReadWord(data, pos, first)) {
      ok = false;
      return;
    }
    if (first == 0xFFFF) {
      // Steps over the 0xFFFF marker; the ordinal is the next word, and text stays untouched.
      pos += 2;
      ordinal = Word();
    } else {
      // Also covers the 0x0000 case: Sz consumes the zero and returns an empty text, leaving
      // ordinal as the caller set it.
      text = Sz();
    }
  }
  // Rounds relative to the start of the data, for example 18 to 20. It may step past the end,
  // which the next read then has to reject.
  void Align4() { pos = (pos + 3) & ~size_t{3}; }
  std::vector<BYTE> Bytes(size_t count) {
    // Compares count with the bytes left instead of adding it to pos, so a large count cannot wrap
    // around. The pos test comes first because Align4 can leave pos beyond the end, where the
    // subtraction would underflow.
    if (!ok || pos > data.size() || data.size() - pos < count) {
      ok = false;
      return {};
    }
    std::vector<BYTE> out(data.begin() + static_cast<long>(pos),
                          data.begin() + static_cast<long>(pos + count));
    pos += count;
    return out;
  }

 private:
  // A little-endian value read at the cursor by read(value), which fails when
  // it does not fit.
  template <class T, class Read>
  T Take(Read read) {
    T v = 0;
    // A failed reader does not even try, so the cursor stays at the point of the first short read.
    if (ok && read(v)) {
      pos += sizeof(T);
    } else {
      ok = false;
    }
    return v;
  }
  std::span<const BYTE> data;
  size_t pos = 0;
  // Never set back to true, which lets callers read a run of fields and check once at the end.
  bool ok = true;
};

// An atom outside the predefined six becomes its decimal number, for example 0x0086 gives "#134".
std::u16string ClassName(WORD atom) {
  switch (atom) {
    case kAtomButton: return u"BUTTON";
    case kAtomEdit: return u"EDIT";
    case kAtomStatic: return u"STATIC";
    case kAtomListBox: return u"LISTBOX";
    case kAtomScrollBar: return u"SCROLLBAR";
    case kAtomComboBox: return u"COMBOBOX";
    default: {
      std::u16string name = u"#";
      for (char c : std::to_string(atom)) name.push_back(static_cast<char16_t>(c));
      return name;
    }
  }
}

// Reads items until one carries MF_END, which closes this level only. A popup's children follow it
// directly in the data, so the recursion reads them before the next sibling.
bool ParseMenuLevel(Reader& in, std::vector<MenuItem>& items, int depth) {
  if (depth > 16) return false;  // deeper than any menu; a loop in damaged data
  for (;;) {
    MenuItem item;
    WORD flags = in.Word();
    if (flags & MF_POPUP) {
      // A popup has no id word; its text follows the flags at once.
      item.text = in.Sz();
      // MF_END only marks the end of the list in the data, so it is stripped from the stored
      // flags.
      item.flags = flags & ~MF_END;
      if (!in.Ok() || !ParseMenuLevel(in, item.children, depth + 1)) return false;
    } else {
      item.id = in.Word();
      item.text = in.Sz();
      item.flags = flags & ~MF_END;
      // An item with id 0, no text and no flags besides MF_END is how a template writes a
      // separator; it is marked so that users of the list need not repeat this test.
      if (item.id == 0 && item.text.empty() && (flags & ~MF_END) == 0) item.flags |= MF_SEPARATOR;
    }
    if (!in.Ok()) return false;
    items.push_back(std::move(item));
    // Tested on the raw flags, since the stored ones no longer have the bit, and after the push,
    // since the last item belongs to the list too.
    if (flags & MF_END) return true;
  }
}

// Images: the resource's own size and colour depth.
bool DescribeImage(ImageData& image) {
  std::span<const BYTE> bits(image.bits);
  static const BYTE kPng[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  // 24 bytes reach just past the height field: the signature takes 8, the chunk length and type 8,
  // width and height 4 each.
  if (bits.size() >= 24 && std::equal(kPng, kPng + 8, bits.begin())) {
    image.png = true;
    // IHDR: width and height, big-endian, at 16 and 20.
    image.width = (bits[16] << 24) | (bits[17] << 16) | (bits[18] << 8) | bits[19];
    image.height = (bits[20] << 24) | (bits[21] << 16) | (bits[22] << 8) | bits[23];
    // The PNG's own depth is not read; each PNG counts as 32 bits when icons are compared.
    image.bitCount = 32;
    return true;
  }
  DWORD headerSize = 0;
  if (!ReadDword(bits, 0, headerSize)) return false;
  // The old header has 16-bit sizes at 4 and 6 and the depth at 10; the newer ones have 32-bit
  // sizes at 4 and 8 and the depth at 14.
  if (headerSize == 12) {  // BITMAPCOREHEADER
    WORD w = 0, h = 0, bpp = 0;
    if (!ReadWord(bits, 4, w) || !ReadWord(bits, 6, h) || !ReadWord(bits, 10, bpp)) return false;
    image.width = w;
    image.height = h;
    image.bitCount = bpp;
  } else if (headerSize >= 40) {
    DWORD w = 0, h = 0;
    WORD bpp = 0;
    if (!ReadDword(bits, 4, w) || !ReadDword(bits, 8, h) || !ReadWord(bits, 14, bpp)) return false;
    image.width = static_cast<int32_t>(w);
    // Signed on purpose: a negative height marks a bitmap stored top row first. The sign is
    // dropped below, as only the size is wanted.
    image.height = static_cast<int32_t>(h);
    image.bitCount = bpp;
  } else {
    return false;
  }
  // An icon's header counts both parts, so a 32 by 32 icon says 64 here.
  if (image.type == IMAGE_ICON) image.height /= 2;  // the XOR image and the AND mask
  if (image.height == INT32_MIN) return false;  // no size when negated
  if (image.height < 0) image.height = -image.height;
  // A zero width or height, or a negative width, makes the image invalid.
  return image.width > 0 && image.height > 0;
}

// The image with its size and depth read from its header; ERROR_INVALID_DATA
// when its bits begin with no PNG or bitmap header.
std::optional<ImageData> Described(ImageData image) {
  if (!DescribeImage(image)) {
    SetLastError(ERROR_INVALID_DATA);
    return std::nullopt;
  }
  return image;
}

// The group entry nearest to the wanted size, then with the most colours.
template <class Entry>
size_t ChooseIcon(const std::vector<Entry>& entries, int cx, int cy) {
  // No wanted size means 32 by 32, as in LoadImageW with LR_DEFAULTSIZE.
  if (cx <= 0) cx = 32;
  if (cy <= 0) cy = 32;
  // The caller must pass at least one entry; for an empty list the result 0 would not be a valid
  // index.
  size_t best = 0;
  for (size_t i = 1; i < entries.size(); ++i) {
    // The distance is the sum of both differences. For a wanted 32 by 32, entries of 16 and 48
    // both score 32, so the greater bitCount wins, and on a further tie the earlier entry stays.
    auto score = [&](const Entry& e) { return std::abs(e.width - cx) + std::abs(e.height - cy); };
    int a = score(entries[i]), b = score(entries[best]);
    if (a < b || (a == b && entries[i].bitCount > entries[best].bitCount)) best = i;
  }
  return best;
}

// One form for both sources: a group resource fills id, which names the icon resource, while an
// icon file fills offset, where the bits start in the file.
struct GroupEntry {
  int width, height, bitCount;
  WORD id;
  DWORD offset, bytes;  // icon files only
};

// Guards everything in TheRecords(). It is never deleted, so calls made while the process shuts
// down still find a live mutex.
std::mutex& RecordLock() {
  static std::mutex* lock = new std::mutex;
  return *lock;
}
// Handles are the addresses of these records, so each sits behind its own unique_ptr: growing a
// container moves the pointers but not the records.
struct Records {
  std::vector<std::unique_ptr<std::vector<MenuItem>>> menus;
  // Resource images are shared by module, name, type and requested size; images from files get a
  // new record on each load.
  std::map<std::tuple<HMODULE, std::u16string, UINT, int, int>, std::unique_ptr<ImageData>> images;
  std::vector<std::unique_ptr<ImageData>> fileImages;
};
Records& TheRecords() {
  static Records* records = new Records;  // handles stay valid until the process ends
  return *records;
}
// While a factory is null, loads hand out record addresses; once it is set, loads return what the
// factory makes and store no record.
std::atomic<MenuFactory> menuFactory{nullptr};
std::atomic<ImageFactory> imageFactory{nullptr};

// Makes names comparable as map keys: texts are upper-cased so that case does not matter, and the
// integer 50 becomes "#50".
std::u16string KeyText(LPCWSTR name) {
  if (IS_INTRESOURCE(name)) {
    std::u16string text = u"#";
    for (char c : std::to_string(reinterpret_cast<ULONG_PTR>(name))) text.push_back(static_cast<char16_t>(c));
    return text;
  }
  return base::ToUpper(base::View(name));
}

// Without a factory, a repeated load with the same key returns the first handle, and the newly
// read image is dropped.
HANDLE MakeImageHandle(HMODULE module, LPCWSTR name, ImageData image, int cx, int cy) {
  if (ImageFactory factory = imageFactory.load()) return factory(image);
  std::lock_guard<std::mutex> guard(RecordLock());
  // The key has to be built before the image is moved into its slot, since it reads image.type.
  auto key = std::make_tuple(module, KeyText(name), image.type, cx, cy);
  auto& slot = TheRecords().images[key];
  if (!slot) slot = std::make_unique<ImageData>(std::move(image));
  return slot.get();
}

}  // namespace

std::optional<DialogTemplate> ParseDialogTemplate(std::span<const BYTE> data) {
  Reader in(data);
  DialogTemplate dialog;
  WORD version = 0, signature = 0;
  // Read straight from the data, not through the reader, so the cursor is still at 0 and a plain
  // template can read the same four bytes as its style.
  if (!ReadWord(data, 0, version) || !ReadWord(data, 2, signature)) return std::nullopt;
  dialog.extended = version == 1 && signature == 0xFFFF;
  if (dialog.extended) {
    // Skips the version and signature words checked above.
    in.Dword();
    dialog.helpId = in.Dword();
    dialog.exStyle = in.Dword();
    dialog.style = in.Dword();
  } else {
    // The plain form stores style before the extended style; the extended form has them the other
    // way round, here and in each control.
    dialog.style = in.Dword();
    dialog.exStyle = in.Dword();
  }
  WORD count = in.Word();
  // Positions and sizes are signed 16-bit values, so 0xFFFF must become -1 and not 65535.
  dialog.x = static_cast<short>(in.Word());
  dialog.y = static_cast<short>(in.Word());
  dialog.cx = static_cast<short>(in.Word());
  dialog.cy = static_cast<short>(in.Word());
  in.SzOrOrd(dialog.menu, dialog.menuId);
  in.SzOrOrd(dialog.windowClass, dialog.windowClassId);
  dialog.caption = in.Sz();
  // The font fields are in the data only when the style asks for them; reading them otherwise
  // would shift everything after.
  if (dialog.style & (DS_SETFONT | DS_SHELLFONT)) {
    dialog.fontSize = in.Word();
    if (dialog.extended) {
      dialog.fontWeight = in.Word();
      dialog.fontItalic = in.Byte() != 0;
      dialog.charSet = in.Byte();
    }
    dialog.fontName = in.Sz();
  }
  // Checked before the loop, so a short header is rejected before any control is read.
  if (!in.Ok()) return std::nullopt;
  for (WORD i = 0; i < count; ++i) {
    DialogControl control;
    // Each control starts on a 4-byte boundary counted from the start of the template; the texts
    // before it may end in between.
    in.Align4();
    if (dialog.extended) {
      control.helpId = in.Dword();
      control.exStyle = in.Dword();
      control.style = in.Dword();
    } else {
      control.style = in.Dword();
      control.exStyle = in.Dword();
    }
    control.x = static_cast<short>(in.Word());
    control.y = static_cast<short>(in.Word());
    control.cx = static_cast<short>(in.Word());
    control.cy = static_cast<short>(in.Word());
    // Extended templates store 32 bits, of which the low 16 are kept: 0xFFFFFFFF becomes 0xFFFF.
    control.id = dialog.extended ? static_cast<WORD>(in.Dword()) : in.Word();
    WORD atom = 0;
    in.SzOrOrd(control.className, atom);
    // An empty name means the class came as an atom, so className is filled in either way.
    if (control.className.empty()) control.className = ClassName(atom);
    in.SzOrOrd(control.text, control.textId);
    WORD extra = in.Word();
    control.creationData = in.Bytes(extra);
    // One truncated control rejects the whole dialog; no partial list is returned.
    if (!in.Ok()) return std::nullopt;
    dialog.controls.push_back(std::move(control));
  }
  return dialog;
}

// Sets ERROR_INVALID_DATA only when the resource was found but could not be parsed.
std::optional<DialogTemplate> LoadDialogTemplate(HMODULE module, LPCWSTR name) {
  const ResourceRecord* record = LookupResource(module, MAKEINTRESOURCEW(kRtDialog), name, 0xFFFF);
  if (record == nullptr) return std::nullopt;
  auto dialog = ParseDialogTemplate(record->data);
  if (!dialog) SetLastError(ERROR_INVALID_DATA);
  return dialog;
}

std::optional<std::vector<MenuItem>> ParseMenuTemplate(std::span<const BYTE> data) {
  Reader in(data);
  WORD version = in.Word();
  WORD headerSize = in.Word();
  if (!in.Ok() || version != 0) return std::nullopt;  // MENUEX templates are not read
  // Skips any extra header bytes the template declares; if they run past the end, the first read
  // in ParseMenuLevel fails.
  in.Bytes(headerSize);
  std::vector<MenuItem> items;
  if (!ParseMenuLevel(in, items, 0)) return std::nullopt;
  return items;
}

std::optional<std::vector<MenuItem>> LoadMenuTemplate(HMODULE module, LPCWSTR name) {
  const ResourceRecord* record = LookupResource(module, MAKEINTRESOURCEW(kRtMenu), name, 0xFFFF);
  if (record == nullptr) return std::nullopt;
  auto menu = ParseMenuTemplate(record->data);
  if (!menu) SetLastError(ERROR_INVALID_DATA);
  return menu;
}

// A bitmap is one resource, while an icon takes two steps: the group lists the available sizes,
// and the chosen entry's id leads to the resource with the bits.
std::optional<ImageData> LoadImageData(HMODULE module, LPCWSTR name, UINT type, int cx, int cy) {
  ImageData image;
  image.type = type;
  if (type == IMAGE_BITMAP) {
    const ResourceRecord* record = LookupResource(module, MAKEINTRESOURCEW(kRtBitmap), name, 0xFFFF);
    if (record == nullptr) return std::nullopt;
    // A bitmap resource has no file header, so its bits begin with the bitmap header DescribeImage
    // expects.
    image.bits.assign(record->data.begin(), record->data.end());
  } else if (type == IMAGE_ICON) {
    const ResourceRecord* group = LookupResource(module, MAKEINTRESOURCEW(kRtGroupIcon), name, 0xFFFF);
    if (group == nullptr) return std::nullopt;
    Reader in(group->data);
    in.Word();
    WORD kind = in.Word();
    WORD count = in.Word();
    std::vector<GroupEntry> entries;
    // The Ok() test ends the loop early when a damaged group claims more entries than it holds.
    for (WORD i = 0; i < count && in.Ok(); ++i) {
      GroupEntry e{};
      e.width = in.Byte();
      e.height = in.Byte();
      // The colour count, a reserved byte and the planes are passed over; the choice needs only
      // size and depth.
      in.Byte();
      in.Byte();
      in.Word();
      e.bitCount = in.Word();
      e.bytes = in.Dword();
      e.id = in.Word();
      // A byte cannot hold 256, so the format writes it as 0. Left at 0, the largest icon would
      // look like the smallest to ChooseIcon.
      if (e.width == 0) e.width = 256;
      if (e.height == 0) e.height = 256;
      entries.push_back(e);
    }
    if (!in.Ok() || kind != 1 || entries.empty()) {
      SetLastError(ERROR_INVALID_DATA);
      return std::nullopt;
    }
    const GroupEntry& chosen = entries[ChooseIcon(entries, cx, cy)];
    const ResourceRecord* icon =
        LookupResource(module, MAKEINTRESOURCEW(kRtIcon), MAKEINTRESOURCEW(chosen.id), 0xFFFF);
    if (icon == nullptr) return std::nullopt;
    image.bits.assign(icon->data.begin(), icon->data.end());
  } else {
    SetLastError(ERROR_INVALID_PARAMETER);
    return std::nullopt;
  }
  return Described(std::move(image));
}

std::optional<ImageData> ReadImageFile(const std::filesystem::path& file, UINT type, int cx, int cy) {
  std::ifstream in(file, std::ios::binary);
  if (!in) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return std::nullopt;
  }
  std::vector<BYTE> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::span<const BYTE> all(bytes);
  ImageData image;
  image.type = type;
  if (type == IMAGE_BITMAP) {
    // 14 bytes of file header plus the 12 of the smallest bitmap header.
    if (bytes.size() < 14 + 12 || bytes[0] != 'B' || bytes[1] != 'M') {
      SetLastError(ERROR_INVALID_DATA);
      return std::nullopt;
    }
    // Dropping the file header leaves the same layout as a bitmap resource, so Described serves
    // both.
    image.bits.assign(bytes.begin() + 14, bytes.end());
  } else if (type == IMAGE_ICON) {
    // Starts at 1 so that only a zero really read from the file passes the test.
    WORD reserved = 1, kind = 0, count = 0;
    if (!ReadWord(all, 0, reserved) || !ReadWord(all, 2, kind) || !ReadWord(all, 4, count) || reserved != 0 ||
        kind != 1 || count == 0) {
      SetLastError(ERROR_INVALID_DATA);
      return std::nullopt;
    }
    std::vector<GroupEntry> entries;
    for (WORD i = 0; i < count; ++i) {
      // The header takes 6 bytes and each entry 16, so the second entry starts at 22.
      size_t at = 6 + 16u * i;
      GroupEntry e{};
      WORD bpp = 0;
      // Each entry is checked, not just the chosen one, so the copy below cannot leave the file.
      // The size is compared with what remains after the offset, which avoids an overflowing sum.
      if (at + 16 > bytes.size() || !ReadWord(all, at + 6, bpp) || !ReadDword(all, at + 8, e.bytes) ||
          !ReadDword(all, at + 12, e.offset) || e.offset > bytes.size() ||
          bytes.size() - e.offset < e.bytes) {
        SetLastError(ERROR_INVALID_DATA);
        return std::nullopt;
      }
      e.width = bytes[at] ? bytes[at] : 256;
      e.height = bytes[at + 1] ? bytes[at + 1] : 256;
      e.bitCount = bpp;
      entries.push_back(e);
    }
    const GroupEntry& chosen = entries[ChooseIcon(entries, cx, cy)];
    image.bits.assign(bytes.begin() + chosen.offset, bytes.begin() + chosen.offset + chosen.bytes);
  } else {
    SetLastError(ERROR_INVALID_PARAMETER);
    return std::nullopt;
  }
  return Described(std::move(image));
}

void SetMenuFactory(MenuFactory factory) { menuFactory.store(factory); }
void SetImageFactory(ImageFactory factory) { imageFactory.store(factory); }

// Compares addresses and never follows the handle, so an unknown or stale value just gives null.
// Handles made by a factory are not found here.
const std::vector<MenuItem>* LookupMenu(HMENU menu) {
  std::lock_guard<std::mutex> guard(RecordLock());
  for (auto& record : TheRecords().menus) {
    if (reinterpret_cast<HMENU>(record.get()) == menu) return record.get();
  }
  return nullptr;
}

// The result stays usable after the lock is released, because no record is ever removed.
const ImageData* LookupImage(HANDLE image) {
  std::lock_guard<std::mutex> guard(RecordLock());
  for (auto& [key, record] : TheRecords().images) {
    if (record.get() == image) return record.get();
  }
  for (auto& record : TheRecords().fileImages) {
    if (record.get() == image) return record.get();
  }
  return nullptr;
}

}  // namespace platform::modules

using namespace platform::modules;

HMENU WINAPI LoadMenuW(HINSTANCE instance, LPCWSTR name) {
  return ExportGuard<HMENU>(nullptr, [&]() -> HMENU {
    auto items = LoadMenuTemplate(instance, name);
    if (!items) return nullptr;
    // The factory runs before the lock is taken, so it may itself call LookupMenu or LookupImage
    // without a deadlock.
    if (MenuFactory factory = menuFactory.load()) return factory(*items);
    std::lock_guard<std::mutex> guard(RecordLock());
    // Menus are not shared: each call adds a record and returns a new handle.
    TheRecords().menus.push_back(std::make_unique<std::vector<MenuItem>>(std::move(*items)));
    return reinterpret_cast<HMENU>(TheRecords().menus.back().get());
  });
}

HICON WINAPI LoadIconW(HINSTANCE instance, LPCWSTR name) {
  return ExportGuard<HICON>(nullptr, [&]() -> HICON {
    // Zero sizes become 32 by 32 through LR_DEFAULTSIZE, so repeated loads of one icon share a
    // key.
    return static_cast<HICON>(LoadImageW(instance, name, IMAGE_ICON, 0, 0, LR_DEFAULTSIZE | LR_SHARED));
  });
}

HBITMAP WINAPI LoadBitmapW(HINSTANCE instance, LPCWSTR name) {
  return ExportGuard<HBITMAP>(nullptr, [&]() -> HBITMAP {
    return static_cast<HBITMAP>(LoadImageW(instance, name, IMAGE_BITMAP, 0, 0, 0));
  });
}

HANDLE WINAPI LoadImageW(HINSTANCE instance, LPCWSTR name, UINT type, int cx, int cy, UINT flags) {
  return ExportGuard<HANDLE>(nullptr, [&]() -> HANDLE {
    if (name == nullptr || (type != IMAGE_BITMAP && type != IMAGE_ICON)) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return nullptr;
    }
    // Done before both branches, so that the size reaches the icon choice and the image key alike.
    if (flags & LR_DEFAULTSIZE) {
      if (cx == 0) cx = 32;
      if (cy == 0) cy = 32;
    }
    if (flags & LR_LOADFROMFILE) {
      // An integer id is not a pointer to text; reading it as a path would access an invalid
      // address.
      if (IS_INTRESOURCE(name)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
      }
      auto host = platform::files::ToHostPath(platform::base::View(name));
      if (!host) return nullptr;
      auto image = ReadImageFile(*host, type, cx, cy);
      if (!image) return nullptr;
      if (ImageFactory factory = imageFactory.load()) return factory(*image);
      std::lock_guard<std::mutex> guard(RecordLock());
      TheRecords().fileImages.push_back(std::make_unique<ImageData>(std::move(*image)));
      return TheRecords().fileImages.back().get();
    }
    auto image = LoadImageData(instance, name, type, cx, cy);
    if (!image) return nullptr;
    return MakeImageHandle(instance, name, std::move(*image), cx, cy);
  });
}
