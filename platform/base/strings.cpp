// UTF-16 string calls, the wsprintf formatter and code-page conversion.
#include <algorithm>
#include <cstring>
#include <cwctype>
#include <locale.h>
#include <wctype.h>

#include "platform/include/host/base.h"

namespace platform::base {

// Takes one UTF-16 unit at a time and joins surrogate pairs: D83D DE00 gives 0x10000 + (0x3D <<
// 10) + 0x200 = 0x1F600, written as F0 9F 98 80. A surrogate without its partner becomes U+FFFD,
// so the output is always valid UTF-8.
std::string ToUtf8(std::u16string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    char32_t c = text[i];
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
        text[i + 1] <= 0xDFFF) {
      c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      ++i;
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      c = 0xFFFD;
    }
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      out += static_cast<char>(0xE0 | (c >> 12));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (c >> 18));
      out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

// Decodes without ever failing: bad input turns into U+FFFD. E2 82 AC gives 0x2000 | 0x80 | 0x2C =
// 0x20AC.
std::u16string FromUtf8(std::string_view text) {
  std::u16string out;
  out.reserve(text.size());
  size_t i = 0;
  // Checks the bounds before the byte, so a sequence cut off by the end of the text is rejected
  // without reading past it.
  auto cont = [&](size_t k) {
    return k < text.size() && (static_cast<unsigned char>(text[k]) & 0xC0) == 0x80;
  };
  while (i < text.size()) {
    unsigned char b = static_cast<unsigned char>(text[i]);
    char32_t c = 0xFFFD;
    // A byte that starts no complete sequence is replaced alone and decoding resumes at the next
    // byte. A final E2 82 therefore yields two U+FFFD.
    size_t len = 1;
    if (b < 0x80) {
      c = b;
    } else if ((b & 0xE0) == 0xC0 && cont(i + 1)) {
      c = ((b & 0x1F) << 6) | (text[i + 1] & 0x3F);
      len = 2;
      // Overlong forms are refused: C0 80 would decode to 0, so it becomes a single U+FFFD and
      // both bytes are skipped.
      if (c < 0x80) c = 0xFFFD;
    } else if ((b & 0xF0) == 0xE0 && cont(i + 1) && cont(i + 2)) {
      c = ((b & 0x0F) << 12) | ((text[i + 1] & 0x3F) << 6) | (text[i + 2] & 0x3F);
      len = 3;
      // Besides overlong forms this refuses encoded surrogates, which would otherwise put unpaired
      // halves into the UTF-16 output.
      if (c < 0x800 || (c >= 0xD800 && c <= 0xDFFF)) c = 0xFFFD;
    } else if ((b & 0xF8) == 0xF0 && cont(i + 1) && cont(i + 2) && cont(i + 3)) {
      c = ((b & 0x07) << 18) | ((text[i + 1] & 0x3F) << 12) | ((text[i + 2] & 0x3F) << 6) |
          (text[i + 3] & 0x3F);
      len = 4;
      if (c < 0x10000 || c > 0x10FFFF) c = 0xFFFD;
    }
    i += len;
    if (c >= 0x10000) {
      // Splits the remaining 20 bits into two halves of ten: 0x1F600 leaves 0xF600, giving D83D
      // and DE00.
      c -= 0x10000;
      out += static_cast<char16_t>(0xD800 + (c >> 10));
      out += static_cast<char16_t>(0xDC00 + (c & 0x3FF));
    } else {
      out += static_cast<char16_t>(c);
    }
  }
  return out;
}

namespace {

// Windows-1252 bytes 0x80..0x9F; 0 marks the five unassigned bytes, which
// map to the C1 control of the same value, as Windows does.
const char16_t kCp1252High[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

// Byte 0x80 gives 0x20AC from the table; 0x81 finds a 0 there and stays 0x81. WideToAnsi reverses
// each of these, so every byte survives a round trip.
char16_t AnsiToWide(unsigned char b) {
  if (b >= 0x80 && b <= 0x9F) {
    char16_t w = kCp1252High[b - 0x80];
    return w ? w : b;
  }
  return b;
}

// -1 when the character has no Windows-1252 byte.
int WideToAnsi(char16_t w) {
  // Handles the codes that equal their byte. NUL must leave here too, before the scan below, where
  // a 0 entry means "unassigned".
  if (w < 0x80 || (w >= 0xA0 && w <= 0xFF)) return w;
  for (int i = 0; i < 32; ++i) {
    if (kCp1252High[i] == w) return 0x80 + i;
    // Accepts a C1 control only in the slot of an unassigned byte: U+0081 returns 0x81, but U+0080
    // returns -1 because byte 0x80 belongs to another character.
    if (kCp1252High[i] == 0 && w == 0x80 + i) return w;
  }
  return -1;
}

}  // namespace

// Works per UTF-16 unit, so a character stored as a surrogate pair comes out as two question
// marks.
std::string ToAnsi(std::u16string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char16_t w : text) {
    int b = WideToAnsi(w);
    out += b < 0 ? '?' : static_cast<char>(b);
  }
  return out;
}

std::u16string FromAnsi(std::string_view text) {
  std::u16string out;
  out.reserve(text.size());
  for (char c : text) out += AnsiToWide(static_cast<unsigned char>(c));
  return out;
}

// Folds upwards, one unit to one unit, so folding never changes a string's length. ASCII and the
// Latin-1 letters are handled by arithmetic, for instance 0xE9 to 0xC9, and so don't depend on a
// locale being available.
WCHAR FoldCase(WCHAR c) {
  if (c < 0x80) return (c >= u'a' && c <= u'z') ? static_cast<WCHAR>(c - 32) : c;
  // 0xF7 is the division sign, which sits among the small letters but has no capital.
  if ((c >= 0xE0 && c <= 0xFE && c != 0xF7)) return static_cast<WCHAR>(c - 32);
  // The capital of this letter lies outside Latin-1, so subtracting 32 would give the wrong
  // character.
  if (c == 0xFF) return 0x178;
  // Half of a surrogate pair is not a character by itself, so it must not be given to towupper_l.
  if (c >= 0xD800 && c <= 0xDFFF) return c;
  // The fold must not follow the process's locale: registry names are stored
  // folded, and every process has to fold them alike.
  static const locale_t unicode = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
  // Without that locale, characters past the ranges above stay as they are and compare
  // case-sensitively.
  if (unicode == static_cast<locale_t>(0)) return c;
  return static_cast<WCHAR>(towupper_l(static_cast<wint_t>(c), unicode));
}

// Orders by folded unit values, not by language rules, and returns exactly -1, 0 or 1. Because
// letters fold to capitals, "a_" sorts after "ab": 0x5F is greater than 0x42. When one string is a
// prefix of the other, the shorter comes first.
int CompareIgnoreCase(std::u16string_view a, std::u16string_view b) {
  size_t n = a.size() < b.size() ? a.size() : b.size();
  for (size_t i = 0; i < n; ++i) {
    WCHAR x = FoldCase(a[i]), y = FoldCase(b[i]);
    if (x != y) return x < y ? -1 : 1;
  }
  if (a.size() == b.size()) return 0;
  return a.size() < b.size() ? -1 : 1;
}

bool EqualsIgnoreCase(std::u16string_view a, std::u16string_view b) {
  // Unequal lengths can be ruled out at once because folding keeps the length.
  return a.size() == b.size() && CompareIgnoreCase(a, b) == 0;
}

std::u16string ToUpper(std::u16string_view text) {
  std::u16string out(text);
  for (auto& c : out) c = FoldCase(c);
  return out;
}

namespace {

struct Conversion {
  bool left = false, zero = false, plus = false, space = false, alt = false;
  // -1 means "not given". For precision this differs from 0, which cuts text to nothing and prints
  // the number 0 as no digits.
  int width = -1, precision = -1;
};

// Adds only what is missing up to the width; text already that long, or a width of -1, adds
// nothing.
template <class Out>
void Pad(Out& out, size_t len, const Conversion& s) {
  for (int i = static_cast<int>(len); i < s.width; ++i) out += u' ';
}

// One formatter for both the wide and the narrow family: Char is the format's
// character type; %s takes Char text, %S the other width.
template <class Char>
std::u16string Format(const Char* f, va_list args) {
  std::u16string out;
  // Precision cuts the text before the width is applied, so "%-5.2s" with "abc" gives "ab" and
  // three spaces.
  auto emitText = [&](std::u16string_view text, const Conversion& s) {
    if (s.precision >= 0 && text.size() > static_cast<size_t>(s.precision))
      text = text.substr(0, s.precision);
    if (!s.left) Pad(out, text.size(), s);
    out.append(text);
    if (s.left) Pad(out, text.size(), s);
  };
  while (*f) {
    if (*f != '%') {
      out += static_cast<char16_t>(static_cast<std::make_unsigned_t<Char>>(*f++));
      continue;
    }
    ++f;
    if (*f == '%') {
      out += u'%';
      ++f;
      continue;
    }
    Conversion s;
    for (;; ++f) {
      if (*f == '-') s.left = true;
      else if (*f == '0') s.zero = true;
      else if (*f == '+') s.plus = true;
      else if (*f == ' ') s.space = true;
      else if (*f == '#') s.alt = true;
      else break;
    }
    if (*f == '*') {
      s.width = va_arg(args, int);
      ++f;
    } else {
      while (*f >= '0' && *f <= '9') s.width = (s.width < 0 ? 0 : s.width * 10) + (*f++ - '0');
    }
    if (*f == '.') {
      ++f;
      // A dot with no digits after it means precision 0. A negative value passed for '*' acts as
      // if no precision had been given.
      s.precision = 0;
      if (*f == '*') {
        s.precision = va_arg(args, int);
        ++f;
      } else {
        while (*f >= '0' && *f <= '9') s.precision = s.precision * 10 + (*f++ - '0');
      }
    }
    int size = 0;  // 0 int, 1 long (32-bit on Windows), 2 64-bit, -1 short/narrow
    if (*f == 'l') {
      size = 1;
      ++f;
      if (*f == 'l') {
        size = 2;
        ++f;
      }
    } else if (*f == 'h') {
      size = -1;
      // The tests run left to right and stop at a NUL, so a format ending in "%I" is not read past
      // its end.
      ++f;
    } else if (*f == 'I' && f[1] == '6' && f[2] == '4') {
      size = 2;
      f += 3;
    } else if (*f == 'z') {
      // Selects a size_t argument in the integer branch below.
      size = 3;
      ++f;
    }
    // If the format ends inside a conversion, f stays on the NUL so that the outer loop stops.
    Char conv = *f ? *f++ : 0;
    bool wideFormat = sizeof(Char) == 2;
    switch (conv) {
      case 's':
      case 'S': {
        // %s is text of the format's width; %S the other; %ls wide; %hs narrow.
        bool wideArg = (conv == 's') == wideFormat;
        if (size == 1) wideArg = true;
        if (size == -1) wideArg = false;
        if (wideArg) {
          // The text must be NUL-terminated even when a precision is given, because its whole
          // length is measured before it is cut.
          const char16_t* p = va_arg(args, const char16_t*);
          emitText(p ? std::u16string_view(p) : std::u16string_view(u"(null)"), s);
        } else {
          const char* p = va_arg(args, const char*);
          emitText(FromAnsi(p ? std::string_view(p) : std::string_view("(null)")), s);
        }
        break;
      }
      case 'c':
      case 'C': {
        int v = va_arg(args, int);
        char16_t c = static_cast<char16_t>(v);
        if (!((conv == 'c') == wideFormat || size == 1)) c = AnsiToWide(static_cast<unsigned char>(v));
        Conversion t = s;
        // Precision doesn't apply to a single character; left in place, "%.0c" would print
        // nothing.
        t.precision = -1;
        emitText(std::u16string_view(&c, 1), t);
        break;
      }
      case 'd':
      case 'i':
      case 'u':
      case 'x':
      case 'X':
      case 'o':
      case 'p': {
        bool isSigned = conv == 'd' || conv == 'i';
        unsigned long long mag = 0;
        bool negative = false;
        if (conv == 'p') {
          mag = reinterpret_cast<uintptr_t>(va_arg(args, void*));
          // Pads pointers to their full width, which is 16 digits when pointers are 64 bits.
          s.precision = sizeof(void*) * 2;
        } else if (size == 2) {
          long long v = va_arg(args, long long);
          negative = isSigned && v < 0;
          // Negates in unsigned arithmetic because the most negative value has no positive
          // counterpart: -5 gives 5, and the minimum gives 2^63 without overflow.
          mag = isSigned ? (negative ? 0ULL - static_cast<unsigned long long>(v) : v)
                         : static_cast<unsigned long long>(v);
        } else if (size == 3) {
          size_t v = va_arg(args, size_t);
          mag = v;
        } else {
          // int and Windows long are both 32 bits.
          int v = va_arg(args, int);
          // Short arguments arrive promoted to int and are cut back here: 70000 prints as 4464
          // with %hd, and -1 prints as 65535 with %hu.
          if (size == -1) v = isSigned ? static_cast<short>(v) : static_cast<unsigned short>(v);
          negative = isSigned && v < 0;
          mag = isSigned ? (negative ? 0ULL - static_cast<long long>(v) : static_cast<unsigned long long>(v))
                         : static_cast<unsigned>(v);
        }
        unsigned base = (conv == 'x' || conv == 'X' || conv == 'p') ? 16 : conv == 'o' ? 8 : 10;
        const char* digits = (conv == 'X' || conv == 'p') ? "0123456789ABCDEF" : "0123456789abcdef";
        std::u16string num;
        // Digits come out lowest first, so each goes in at the front. The loop tests at the end so
        // that 0 still yields one digit.
        do {
          num.insert(num.begin(), static_cast<char16_t>(digits[mag % base]));
          mag /= base;
        } while (mag);
        if (s.precision == 0 && num == u"0") num.clear();
        while (s.precision > 0 && num.size() < static_cast<size_t>(s.precision)) num.insert(num.begin(), u'0');
        std::u16string prefix;
        if (negative) prefix = u"-";
        else if (isSigned && s.plus) prefix = u"+";
        else if (isSigned && s.space) prefix = u" ";
        if (s.alt && base == 16 && conv != 'p') prefix += conv == 'X' ? u"0X" : u"0x";
        size_t len = prefix.size() + num.size();
        if (s.left) {
          out += prefix + num;
          // Zeros go between the sign and the digits: "%05d" with -42 gives "-0042". Left
          // alignment or an explicit precision switches zero padding off, so "%05.3d" with 7 gives
          // "  007".
          Pad(out, len, s);
        } else if (s.zero && s.precision < 0) {
          out += prefix;
          for (int i = static_cast<int>(len); i < s.width; ++i) out += u'0';
          out += num;
        } else {
          Pad(out, len, s);
          out += prefix + num;
        }
        break;
      }
      default:
        // Unknown conversions are copied, as wsprintf does.
        if (conv) out += static_cast<char16_t>(conv);
        break;
    }
  }
  return out;
}

}  // namespace

std::u16string FormatW(std::u16string_view format, va_list args) {
  // A view need not end in a NUL, but Format stops only at one, so the text is copied first.
  std::u16string f(format);
  return Format(f.c_str(), args);
}

std::u16string FormatW(const char16_t* format, ...) {
  va_list args;
  va_start(args, format);
  std::u16string out = Format(format, args);
  va_end(args);
  return out;
}

}  // namespace platform::base

using namespace platform::base;

namespace {

// lstrcpyn of both forms: at most max - 1 characters and the NUL.
template <class Char>
Char* CopyAtMost(Char* dst, const Char* src, int max) {
  // With no room even for the NUL, dst is left untouched. A null src yields an empty string, and a
  // max of 4 turns "hello" into "hel".
  if (!dst || max <= 0) return dst;
  int i = 0;
  if (src)
    for (; i < max - 1 && src[i]; ++i) dst[i] = src[i];
  dst[i] = 0;
  return dst;
}

// wvsprintf's output of both forms: at most 1023 characters and the NUL.
template <class Char>
int PutFormatted(Char* out, std::basic_string<Char> text) {
  // The function isn't told the buffer's size, so the caller must provide 1024 characters unless
  // the result is known to be shorter. The count returned leaves out the NUL.
  if (text.size() > 1023) text.resize(1023);
  std::copy(text.begin(), text.end(), out);
  out[text.size()] = 0;
  return static_cast<int>(text.size());
}

}  // namespace

extern "C" {

int WINAPI lstrlenW(LPCWSTR s) { return s ? static_cast<int>(std::char_traits<char16_t>::length(s)) : 0; }
int WINAPI lstrlenA(LPCSTR s) { return s ? static_cast<int>(std::strlen(s)) : 0; }

LPWSTR WINAPI lstrcpyW(LPWSTR dst, LPCWSTR src) {
  if (!dst || !src) return nullptr;
  size_t n = std::char_traits<char16_t>::length(src);
  // Uses move, not copy, so source and destination may overlap. The extra unit is the NUL.
  std::char_traits<char16_t>::move(dst, src, n + 1);
  return dst;
}

LPWSTR WINAPI lstrcpynW(LPWSTR dst, LPCWSTR src, int max) { return CopyAtMost(dst, src, max); }
LPSTR WINAPI lstrcpynA(LPSTR dst, LPCSTR src, int max) { return CopyAtMost(dst, src, max); }

LPWSTR WINAPI lstrcatW(LPWSTR dst, LPCWSTR src) {
  if (!dst || !src) return nullptr;
  lstrcpyW(dst + lstrlenW(dst), src);
  return dst;
}

int WINAPI lstrcmpW(LPCWSTR a, LPCWSTR b) {
  // Compares unit values with case kept, then reduces the result to -1, 0 or 1.
  int c = View(a).compare(View(b));
  return c < 0 ? -1 : c > 0 ? 1 : 0;
}

int WINAPI lstrcmpiW(LPCWSTR a, LPCWSTR b) { return CompareIgnoreCase(View(a), View(b)); }
int WINAPI _wcsicmp(LPCWSTR a, LPCWSTR b) { return CompareIgnoreCase(View(a), View(b)); }

int WINAPI _wcsnicmp(LPCWSTR a, LPCWSTR b, size_t n) {
  // Limits both sides to n units before comparing, so "abcX" and "ABCy" are equal for n = 3, and n
  // = 0 makes any two strings equal.
  auto x = View(a), y = View(b);
  return CompareIgnoreCase(x.substr(0, n < x.size() ? n : x.size()), y.substr(0, n < y.size() ? n : y.size()));
}

int WINAPI lstrcmpiA(LPCSTR a, LPCSTR b) {
  // Decoding to UTF-16 first lets accented letters fold by the same rules as in the wide version.
  // Null counts as empty.
  return CompareIgnoreCase(FromAnsi(a ? a : ""), FromAnsi(b ? b : ""));
}

int WINAPI wvsprintfW(LPWSTR out, LPCWSTR format, va_list args) {
  if (!out || !format) return 0;
  return PutFormatted(out, Format(format, args));
}

int WINAPIV wsprintfW(LPWSTR out, LPCWSTR format, ...) {
  va_list args;
  va_start(args, format);
  int n = wvsprintfW(out, format, args);
  va_end(args);
  return n;
}

int WINAPI wvsprintfA(LPSTR out, LPCSTR format, va_list args) {
  if (!out || !format) return 0;
  // The text is built in UTF-16 and converted at the end, so the 1023 limit applies to the
  // resulting bytes.
  return PutFormatted(out, ToAnsi(Format(format, args)));
}

int WINAPIV wsprintfA(LPSTR out, LPCSTR format, ...) {
  va_list args;
  va_start(args, format);
  int n = wvsprintfA(out, format, args);
  va_end(args);
  return n;
}

int WINAPI WideCharToMultiByte(UINT codePage, DWORD, LPCWSTR wide, int cchWide, LPSTR multi, int cbMulti,
                               LPCSTR defaultChar, LPBOOL usedDefault) {
  if (!wide || cbMulti < 0 || cchWide == 0 || cchWide < -1) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  // A length of -1 takes in the NUL, so it is converted and counted. With an explicit length no
  // NUL is added, and the caller must terminate the output itself.
  std::u16string_view in = cchWide == -1 ? std::u16string_view(wide, lstrlenW(wide) + 1)
                                         : std::u16string_view(wide, cchWide);
  std::string out;
  BOOL used = FALSE;
  if (codePage == CP_UTF8) {
    out = ToUtf8(in);
  } else if (codePage == CP_ACP || codePage == CP_OEMCP || codePage == CP_THREAD_ACP || codePage == CP_1252) {
    // Only the first byte of defaultChar is used. It replaces each UTF-16 unit that has no byte,
    // so a surrogate pair yields it twice.
    char def = defaultChar && *defaultChar ? *defaultChar : '?';
    out.reserve(in.size());
    for (char16_t w : in) {
      int b = WideToAnsi(w);
      if (b < 0) {
        used = TRUE;
        out += def;
      } else {
        out += static_cast<char>(b);
      }
    }
  } else {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  // Set before the size checks, so a caller that only asks for the size also learns whether
  // characters would be lost.
  if (usedDefault) *usedDefault = used;
  // A zero cbMulti asks for the size without writing. The euro sign with length -1 needs 2 bytes
  // in code page 1252 and 4 in UTF-8.
  if (cbMulti == 0) return static_cast<int>(out.size());
  // The whole result must fit; unlike lstrcpyn, nothing is cut short or partly written.
  if (!multi || out.size() > static_cast<size_t>(cbMulti)) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  std::memcpy(multi, out.data(), out.size());
  return static_cast<int>(out.size());
}

int WINAPI MultiByteToWideChar(UINT codePage, DWORD, LPCSTR multi, int cbMulti, LPWSTR wide, int cchWide) {
  if (!multi || cchWide < 0 || cbMulti == 0 || cbMulti < -1) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  std::string_view in = cbMulti == -1 ? std::string_view(multi, std::strlen(multi) + 1)
                                      : std::string_view(multi, cbMulti);
  std::u16string out;
  if (codePage == CP_UTF8) {
    out = FromUtf8(in);
  } else if (codePage == CP_ACP || codePage == CP_OEMCP || codePage == CP_THREAD_ACP || codePage == CP_1252) {
    out = FromAnsi(in);
  } else {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  // The size is in UTF-16 units, not characters: a four-byte UTF-8 sequence such as F0 9F 98 80
  // counts as 2.
  if (cchWide == 0) return static_cast<int>(out.size());
  if (!wide || out.size() > static_cast<size_t>(cchWide)) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  std::char_traits<char16_t>::copy(wide, out.data(), out.size());
  return static_cast<int>(out.size());
}

}  // extern "C"
