/*
 * Compiles the text of a preprocessed Windows resource script into a blob of binary resources. The
 * Lexer turns characters into tokens and follows line markers, so that errors name the source file
 * and line; the Parser pulls those tokens with one token of lookahead and hands each finished
 * resource to a shared BlobWriter. Strings take a longer path: they are gathered over the whole
 * script and written only after the last statement, because one block may draw on several tables.
 * A script error throws CompileError and ends the compile, so there is no recovery and no partial
 * output.
 */
#include "platform/modules/rc_compiler.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <set>

#include "platform/include/host/base.h"
#include "platform/modules/resource_blob.h"
#include "platform/modules/resource_types.h"
#include "platform/include/winstyles.h"

namespace fs = std::filesystem;

namespace platform::modules::rc {
namespace {

// ---- tokens ----------------------------------------------------------------

enum class Kind { End, Ident, Number, String, Punct };

// Carries its own file and line because the lexer may have moved on to another included file by
// the time the parser complains about the token. A default-constructed token has kind End, which
// is what Scan returns when the text runs out.
struct Token {
  Kind kind = Kind::End;
  std::string text;     // identifier (as written) or punctuation
  uint32_t value = 0;   // number
  bool isLong = false;  // number written with an L suffix
  std::u16string str;   // string
  std::string file;
  int line = 0;
  size_t pos = 0;  // where the token starts, for re-reading as a file name
};

// Changes ASCII letters only, so the bytes of UTF-8 sequences pass through untouched and the
// result does not depend on the locale. Keyword comparisons rely on it to ignore case.
std::string Upper(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  }
  return out;
}

// Keeps a view of the text, not a copy, so the text must outlive the lexer. The position, line and
// file advance together; while a token is peeked they already stand past that token, and code that
// needs its location must take it from the token.
class Lexer {
 public:
  Lexer(std::string_view text, std::string inputName) : text(text), file(std::move(inputName)) {}

  // Fail reports the place the lexer has reached, FailAt the place where a token began. The parser
  // has usually read ahead when it finds a problem, so it saves the token concerned and uses
  // FailAt.
  [[noreturn]] void Fail(const std::string& message) const { throw CompileError(file, line, message); }
  [[noreturn]] static void FailAt(const Token& t, const std::string& message) {
    throw CompileError(t.file, t.line, message);
  }

  // The reference points at the single lookahead slot. It still shows the same token straight
  // after Next(), but the next scan overwrites it, so copy any token that is needed later.
  const Token& Peek() {
    if (!peeked) {
      next = Scan();
      peeked = true;
    }
    return next;
  }
  Token Next() {
    Peek();
    peeked = false;
    return next;
  }

  // A file name: a quoted string, or a run of characters up to white space.
  // Backslashes become slashes.
  std::string FileName() {
    // A peeked token was cut by the ordinary token rules, which would take just "res" from
    // res\app.ico. Going back to the token's start, with its line and file, lets the whole name be
    // read again.
    if (peeked) {
      pos = next.pos;
      line = next.line;
      file = next.file;
      peeked = false;
    }
    SkipSpace();
    std::string name;
    // Quoted names go through Scan, where an unknown escape keeps its backslash: "res\icon.ico"
    // comes out unchanged and the replacement below makes it res/icon.ico.
    if (pos < text.size() && text[pos] == '"') {
      Token t = Scan();
      name = base::ToUtf8(t.str);
    } else {
      while (pos < text.size() && !IsSpace(text[pos]) && text[pos] != ',') name.push_back(text[pos++]);
    }
    if (name.empty()) Fail("expected a file name");
    std::replace(name.begin(), name.end(), '\\', '/');
    return name;
  }

  const std::string& File() const { return file; }
  int Line() const { return line; }
  const std::vector<std::string>& Files() const { return files; }

 private:
  static bool IsSpace(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v';
  }
  static bool IsIdentStart(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; }
  static bool IsIdentChar(char c) { return IsIdentStart(c) || (c >= '0' && c <= '9'); }

  // Loops because white space, comments and directives can follow one another in any order. It
  // returns only at the start of a token or at the end of the text, and keeps the line count right
  // on the way.
  void SkipSpace() {
    for (;;) {
      while (pos < text.size() && IsSpace(text[pos])) {
        if (text[pos] == '\n') {
          ++line;
          lineStart = true;
        }
        ++pos;
      }
      if (pos >= text.size()) return;
      // A '#' is a directive only when nothing but white space or comments stands before it on its
      // line; elsewhere it reaches Scan and is rejected as an unexpected character.
      if (text[pos] == '#' && lineStart) {
        Directive();
        continue;
      }
      // Comments survive only when the input was not preprocessed.
      if (text.compare(pos, 2, "//") == 0) {
        while (pos < text.size() && text[pos] != '\n') ++pos;
        continue;
      }
      if (text.compare(pos, 2, "/*") == 0) {
        size_t end = text.find("*/", pos + 2);
        if (end == std::string_view::npos) Fail("unterminated comment");
        // The jump to the end of the comment passes over its newlines, so they are counted here;
        // otherwise later errors would name too low a line.
        line += static_cast<int>(
            std::count(text.begin() + static_cast<long>(pos), text.begin() + static_cast<long>(end), '\n'));
        pos = end + 2;
        continue;
      }
      lineStart = false;
      return;
    }
  }

  // "# 12 "file" 1 3", "#line 12 "file"" and "#pragma code_page(n)".
  void Directive() {
    // Works on the rest of the line as a separate view, so malformed directive text cannot make it
    // read into the next line.
    size_t end = text.find('\n', pos);
    if (end == std::string_view::npos) end = text.size();
    std::string_view d = text.substr(pos + 1, end - pos - 1);
    pos = end;  // the newline itself is counted by SkipSpace
    size_t i = 0;
    auto skip = [&] {
      while (i < d.size() && (d[i] == ' ' || d[i] == '\t')) ++i;
    };
    skip();
    // When the directive is empty, i equals d.size(), which compare accepts as an empty range, so
    // a lone '#' falls through to the digit test and is ignored.
    if (d.compare(i, 4, "line") == 0) {
      i += 4;
      skip();
    } else if (d.compare(i, 6, "pragma") == 0) {
      std::string rest(d.substr(i + 6));
      size_t cp = rest.find("code_page");
      if (cp != std::string::npos) {
        size_t open = rest.find('(', cp);
        std::string inner = open == std::string::npos ? "" : rest.substr(open + 1);
        if (inner.rfind("65001", 0) == 0 || Upper(inner).rfind("DEFAULT", 0) == 0) {
          codePage = 65001;
        } else if (inner.rfind("1252", 0) == 0) {
          codePage = 1252;
        } else {
          Fail("unsupported code page in #pragma code_page");
        }
      }
      return;
    }
    if (i >= d.size() || d[i] < '0' || d[i] > '9') return;  // other directives are ignored
    int number = 0;
    while (i < d.size() && d[i] >= '0' && d[i] <= '9') {
      number = number * 10 + (d[i++] - '0');
      // Testing after each digit keeps the int from overflowing: the value is at most 100000000
      // before the next multiplication.
      if (number > 100000000) Fail("line number out of range in a line marker");
    }
    skip();
    if (i < d.size() && d[i] == '"') {
      size_t close = d.find('"', i + 1);
      if (close != std::string_view::npos) {
        file = std::string(d.substr(i + 1, close - i - 1));
        // Names such as <built-in> do not stand for files on disk and must not become
        // dependencies. The search drops repeats, since a preprocessor names a file again each
        // time it returns from an include.
        if (!file.empty() && file[0] != '<' && std::find(files.begin(), files.end(), file) == files.end()) {
          files.push_back(file);
        }
      }
    }
    line = number - 1;  // the newline ending the marker brings it to number
  }

  // Converts raw script bytes under the code page in force at this point; characters given by
  // escapes never pass through here.
  void AppendText(std::u16string& out, const std::string& bytes) {
    out += codePage == 1252 ? base::FromAnsi(bytes) : base::FromUtf8(bytes);
  }

  // Reads one token and leaves the position just after it. At the end of the text it returns an
  // End token without moving, so peeking there again gives the same answer.
  Token Scan() {
    SkipSpace();
    Token t;
    t.file = file;
    t.line = line;
    t.pos = pos;
    if (pos >= text.size()) return t;
    char c = text[pos];
    // The L prefix is dropped: plain and wide strings both become the same kind of UTF-16 token.
    if ((c == 'L' || c == 'l') && pos + 1 < text.size() && text[pos + 1] == '"') {
      ++pos;
      c = '"';
    }
    if (c == '"') {
      ++pos;
      t.kind = Kind::String;
      // Collects raw bytes between escapes. They are converted together, so a multi-byte UTF-8
      // character is never split, while an escape adds its UTF-16 unit directly, whatever the code
      // page.
      std::string run;
      for (;;) {
        if (pos >= text.size() || text[pos] == '\n') Fail("unterminated string");
        char ch = text[pos++];
        if (ch == '"') {
          // Because of this rule "a""b" is one string holding a"b, whereas "a" "b" with a space
          // between is two tokens, which ExpectString joins into ab.
          if (pos < text.size() && text[pos] == '"') {  // "" is a quote
            run.push_back('"');
            ++pos;
            continue;
          }
          break;
        }
        if (ch != '\\') {
          run.push_back(ch);
          continue;
        }
        if (pos >= text.size()) Fail("unterminated string");
        char e = text[pos++];
        char16_t unit = 0;
        switch (e) {
          case 'n': unit = u'\n'; break;
          case 't': unit = u'\t'; break;
          case 'r': unit = u'\r'; break;
          case 'a': unit = 0x08; break;  // in menus, \a right-aligns what follows
          case 'b': unit = 0x08; break;
          case 'f': unit = 0x0c; break;
          case 'v': unit = 0x0b; break;
          case '\\': unit = u'\\'; break;
          case '"': unit = u'"'; break;
          case '\'': unit = u'\''; break;
          case 'x':
          case 'X': {
            int digits = 0;
            uint32_t v = 0;
            // Takes at most four digits, one UTF-16 unit: in "\x263Ab" the escape is 0x263A and
            // the b is ordinary text.
            while (pos < text.size() && digits < 4 && isxdigit(static_cast<unsigned char>(text[pos]))) {
              char h = text[pos++];
              v = v * 16 + static_cast<uint32_t>(h <= '9' ? h - '0' : (h | 0x20) - 'a' + 10);
              ++digits;
            }
            if (digits == 0) Fail("\\x without hex digits in string");
            unit = static_cast<char16_t>(v);
            break;
          }
          default:
            if (e >= '0' && e <= '7') {
              uint32_t v = static_cast<uint32_t>(e - '0');
              // Takes up to two more octal digits after the first: \101 gives 1*64 + 0*8 + 1 = 65,
              // the letter A, and \0 embeds a NUL.
              for (int k = 0; k < 2 && pos < text.size() && text[pos] >= '0' && text[pos] <= '7'; ++k) {
                v = v * 8 + static_cast<uint32_t>(text[pos++] - '0');
              }
              unit = static_cast<char16_t>(v);
            } else {
              // Unknown escapes stay as written (file names use backslashes).
              run.push_back('\\');
              run.push_back(e);
              continue;
            }
        }
        // The text before the escape must be added first to keep the order; clearing the run then
        // stops it from being added a second time.
        AppendText(t.str, run);
        run.clear();
        t.str.push_back(unit);
      }
      AppendText(t.str, run);
      return t;
    }
    if (c >= '0' && c <= '9') {
      t.kind = Kind::Number;
      uint64_t v = 0;
      // Only the 0x prefix changes the base. A leading zero does not mean octal here, so 010 is
      // ten.
      if (c == '0' && pos + 1 < text.size() && (text[pos + 1] == 'x' || text[pos + 1] == 'X')) {
        pos += 2;
        if (pos >= text.size() || !isxdigit(static_cast<unsigned char>(text[pos]))) {
          Fail("malformed hexadecimal number");
        }
        while (pos < text.size() && isxdigit(static_cast<unsigned char>(text[pos]))) {
          char h = text[pos++];
          v = v * 16 + static_cast<uint64_t>(h <= '9' ? h - '0' : (h | 0x20) - 'a' + 10);
          // Checked after every digit, so the 64-bit accumulator itself can never overflow however
          // long the number is.
          if (v > 0xFFFFFFFFull) Fail("number too large");
        }
      } else {
        while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9') {
          v = v * 10 + static_cast<uint64_t>(text[pos++] - '0');
          if (v > 0xFFFFFFFFull) Fail("number too large");
        }
      }
      while (pos < text.size() &&
             (text[pos] == 'L' || text[pos] == 'l' || text[pos] == 'U' || text[pos] == 'u')) {
        if (text[pos] == 'L' || text[pos] == 'l') t.isLong = true;
        ++pos;
      }
      // Catches input such as 12ab, which would otherwise split silently into a number and an
      // identifier.
      if (pos < text.size() && IsIdentChar(text[pos])) Fail("malformed number");
      t.value = static_cast<uint32_t>(v);
      return t;
    }
    if (IsIdentStart(c)) {
      t.kind = Kind::Ident;
      while (pos < text.size() && IsIdentChar(text[pos])) t.text.push_back(text[pos++]);
      return t;
    }
    // Punctuation tokens are a single character each, which is why IsPunct need compare only
    // text[0].
    if (std::string_view(",|&+-*/~(){}").find(c) != std::string_view::npos) {
      t.kind = Kind::Punct;
      t.text = std::string(1, c);
      ++pos;
      return t;
    }
    Fail(std::string("unexpected character '") + c + "'");
  }

  std::string_view text;
  size_t pos = 0;
  std::string file;
  int line = 1;
  // True until something other than white space or a comment is met on the current line. It starts
  // true so that a marker on the very first line is recognised.
  bool lineStart = true;
  int codePage = 65001;
  bool peeked = false;
  Token next;
  std::vector<std::string> files;
};

// ---- binary writers --------------------------------------------------------

struct Bytes {
  // Offsets count from the start of this buffer, so each resource needs a fresh Bytes for its
  // alignment to come out right.
  std::vector<BYTE> data;
  // Writes the low 16 bits, low byte first, and drops higher bits silently; callers check the
  // range where that matters.
  void Word(uint32_t v) {
    data.push_back(static_cast<BYTE>(v));
    data.push_back(static_cast<BYTE>(v >> 8));
  }
  void Dword(uint32_t v) {
    Word(v & 0xFFFF);
    Word(v >> 16);
  }
  void Byte(uint32_t v) { data.push_back(static_cast<BYTE>(v)); }
  void Sz(const std::u16string& s) {
    for (char16_t c : s) Word(c);
    Word(0);
  }
  // Pads with zeros up to the next multiple of four: 10 bytes become 12, and 12 stay 12.
  void Align4() {
    while (data.size() % 4 != 0) data.push_back(0);
  }
  // Overwrites two bytes already written, for a length known only once the content after it is
  // complete. Both bytes must exist.
  void SetWord(size_t at, uint32_t v) {
    data[at] = static_cast<BYTE>(v);
    data[at + 1] = static_cast<BYTE>(v >> 8);
  }
};

// A dialog's menu or class, a control's class or text: an ordinal or a text.
struct NameOrOrdinal {
  bool isOrdinal = false;
  WORD ordinal = 0;
  std::u16string text;
  // The first word tells the two forms apart: ordinal 5 is written as FF FF 05 00, the text "A" as
  // 41 00 00 00, and an empty text as a single zero word.
  void Write(Bytes& out) const {
    if (isOrdinal) {
      out.Word(0xFFFF);
      out.Word(ordinal);
    } else {
      out.Sz(text);
    }
  }
};

// One parsed control, independent of the output format. The id is kept at 32 bits and cut to 16
// only when a plain DIALOG is written; the help id is written for DIALOGEX alone.
struct Control {
  NameOrOrdinal className;
  NameOrOrdinal text;
  DWORD id = 0, style = 0, exStyle = 0, helpId = 0;
  int32_t x = 0, y = 0, cx = 0, cy = 0;
};

// An entry left at its defaults, with no text, id or flags, is a separator. Children are filled
// only for a popup, which in turn has no id in the output.
struct MenuNode {
  std::u16string text;
  DWORD id = 0;
  DWORD flags = 0;
  bool popup = false;
  std::vector<MenuNode> children;
};

// One BLOCK or VALUE of the version tree. A BLOCK has children and no value, a VALUE has a value
// and no children.
struct VersionNode {
  std::u16string key;
  bool isText = true;
  std::vector<BYTE> value;  // text as UTF-16 with its NUL, or binary
  WORD valueLength = 0;     // characters for text, bytes for binary
  std::vector<VersionNode> children;
};

// Writes a node and, recursively, its children: length, value length, type, key, padding, value,
// children. The length starts as a placeholder and is patched last. With the key "A" and the text
// "B" at offset 0, the header takes 6 bytes, the key 4, padding 2 and the value 4, so the length
// is 16 and the value length 2. A non-null rootValue replaces the node's own value.
void WriteVersionNode(Bytes& out, const VersionNode& node, const std::vector<BYTE>* rootValue) {
  out.Align4();
  size_t start = out.data.size();
  out.Word(0);
  out.Word(rootValue ? static_cast<WORD>(rootValue->size()) : node.valueLength);
  out.Word(node.isText ? 1 : 0);
  out.Sz(node.key);
  out.Align4();
  const std::vector<BYTE>& value = rootValue ? *rootValue : node.value;
  out.data.insert(out.data.end(), value.begin(), value.end());
  for (const VersionNode& child : node.children) WriteVersionNode(out, child, nullptr);
  // The node's start was taken after alignment, so padding before a node counts towards its
  // parent's length and not its own.
  size_t length = out.data.size() - start;
  if (length > 0xFFFF) throw std::length_error("version block longer than 65535 bytes");
  out.SetWord(start, static_cast<uint32_t>(length));
}

// ---- the parser -------------------------------------------------------------

struct KeywordControl {
  const char* keyword;
  WORD classAtom;
  // Used only when the keyword form is written; a style in the statement is added to it, and NOT
  // can remove bits from it.
  DWORD defaultStyle;
  bool hasText;
};

// Control statements with their classes and the default styles Windows
// resource compilers give them (WS_CHILD | WS_VISIBLE is added to all).
constexpr KeywordControl kKeywordControls[] = {
    {"LTEXT", kAtomStatic, SS_LEFT | WS_GROUP, true},
    {"RTEXT", kAtomStatic, SS_RIGHT | WS_GROUP, true},
    {"CTEXT", kAtomStatic, SS_CENTER | WS_GROUP, true},
    {"EDITTEXT", kAtomEdit, ES_LEFT | WS_BORDER | WS_TABSTOP, false},
    {"COMBOBOX", kAtomComboBox, CBS_SIMPLE | WS_TABSTOP, false},
    {"LISTBOX", kAtomListBox, LBS_NOTIFY | WS_BORDER, false},
    {"SCROLLBAR", kAtomScrollBar, SBS_HORZ, false},
    {"PUSHBUTTON", kAtomButton, BS_PUSHBUTTON | WS_TABSTOP, true},
    {"DEFPUSHBUTTON", kAtomButton, BS_DEFPUSHBUTTON | WS_TABSTOP, true},
    {"PUSHBOX", kAtomButton, BS_PUSHBOX | WS_TABSTOP, true},
    {"CHECKBOX", kAtomButton, BS_CHECKBOX | WS_TABSTOP, true},
    {"AUTOCHECKBOX", kAtomButton, BS_AUTOCHECKBOX | WS_TABSTOP, true},
    {"STATE3", kAtomButton, BS_3STATE | WS_TABSTOP, true},
    {"AUTO3STATE", kAtomButton, BS_AUTO3STATE | WS_TABSTOP, true},
    {"RADIOBUTTON", kAtomButton, BS_RADIOBUTTON | WS_TABSTOP, true},
    {"AUTORADIOBUTTON", kAtomButton, BS_AUTORADIOBUTTON | WS_TABSTOP, true},
    {"GROUPBOX", kAtomButton, BS_GROUPBOX, true},
};

// These words are accepted in front of a resource's content and thrown away, since nothing in the
// output depends on them.
const char* const kMemoryOptions[] = {"PRELOAD", "LOADONCALL", "FIXED",  "MOVEABLE", "DISCARDABLE",
                                      "PURE",    "IMPURE",     "SHARED", "NONSHARED"};

// Matches without regard to case. An empty result means the name is not predefined; the caller
// decides whether that is a custom class or an error.
std::optional<WORD> ClassAtom(std::u16string_view name) {
  static const std::pair<const char16_t*, WORD> kClasses[] = {
      {u"BUTTON", kAtomButton},   {u"EDIT", kAtomEdit},           {u"STATIC", kAtomStatic},
      {u"LISTBOX", kAtomListBox}, {u"SCROLLBAR", kAtomScrollBar}, {u"COMBOBOX", kAtomComboBox}};
  for (auto& [n, atom] : kClasses) {
    if (base::EqualsIgnoreCase(name, n)) return atom;
  }
  return std::nullopt;
}

// A recursive-descent parser for one script. Resource methods are entered with the name and type
// already taken, StringTable with its keyword still waiting, and each consumes its statement to
// the end.
class Parser {
 public:
  Parser(std::string_view text, const Options& options) : lex(text, options.inputName), options(options) {}

  Output Run() {
    while (lex.Peek().kind != Kind::End) Statement();
    // Must come after the last statement, because a later STRINGTABLE can still add strings to a
    // block begun by an earlier one, and before Finish, which takes the blob.
    FlushStringTables();
    Output out;
    out.blob = writer.Finish();
    // Files named by line markers come first, then the icons, bitmaps and raw data files that were
    // read, so a build can tell when to compile again.
    out.dependencies = lex.Files();
    out.dependencies.insert(out.dependencies.end(), dataFiles.begin(), dataFiles.end());
    out.warnings = warnings;
    return out;
  }

 private:
  // ---- helpers ----
  bool IsIdent(const Token& t, const char* word) const {
    return t.kind == Kind::Ident && Upper(t.text) == word;
  }
  bool IsPunct(const Token& t, char c) const { return t.kind == Kind::Punct && t.text[0] == c; }
  bool IsBegin(const Token& t) const { return IsIdent(t, "BEGIN") || IsPunct(t, '{'); }
  bool IsEnd(const Token& t) const { return IsIdent(t, "END") || IsPunct(t, '}'); }
  bool Accept(char c) {
    if (IsPunct(lex.Peek(), c)) {
      lex.Next();
      return true;
    }
    return false;
  }
  void Expect(char c, const char* what) {
    if (!Accept(c)) Unexpected(std::string("expected '") + c + "' " + what);
  }
  void ExpectBegin(const char* what) {
    if (!IsBegin(lex.Peek())) Unexpected(std::string("expected BEGIN or '{' ") + what);
    lex.Next();
  }
  // The optional statements before a resource's BEGIN (LANGUAGE,
  // CHARACTERISTICS, VERSION): the language they give, else the current one.
  WORD ResourceOptions(const char* resource) {
    // Starts from the script's current language, and a LANGUAGE found here affects only this
    // resource. BEGIN is left unread for the caller to take.
    WORD lang = language;
    while (!IsBegin(lex.Peek())) {
      Token opt = lex.Next();
      if (IsIdent(opt, "LANGUAGE")) {
        lang = Language();
      } else if (IsIdent(opt, "CHARACTERISTICS") || IsIdent(opt, "VERSION")) {
        Expr();
      } else {
        Lexer::FailAt(opt, std::string("expected BEGIN after ") + resource);
      }
    }
    return lang;
  }
  // The statements of a block whose BEGIN is taken, up to and with its END:
  // statement() reads one; the file ending first is an error naming the block.
  template <class ReadStatement>
  void UntilEnd(const char* block, ReadStatement statement) {
    // Each call to statement() must consume a token or throw, or the loop would not end.
    while (!IsEnd(lex.Peek())) {
      if (lex.Peek().kind == Kind::End) Unexpected(std::string("expected END to close ") + block);
      statement();
    }
    lex.Next();
  }
  // The nodes of a nested BEGIN ... END block (menu items, version blocks):
  // node(keyword) reads the one each keyword starts.
  template <class Node, class ReadNode>
  std::vector<Node> NestedNodes(const char* nesting, const char* beginWhat, ReadNode node) {
    // Guards each recursive level, because menus and version blocks call themselves through this
    // method.
    Nesting guard(*this, nesting);
    ExpectBegin(beginWhat);
    std::vector<Node> nodes;
    // There is no test for the end of the text: the End token goes to node(), whose keyword checks
    // reject it with an error.
    while (!IsEnd(lex.Peek())) {
      Token keyword = lex.Next();
      nodes.push_back(node(keyword));
    }
    lex.Next();
    return nodes;
  }
  [[noreturn]] void Unexpected(const std::string& message) {
    const Token& t = lex.Peek();
    std::string got = t.kind == Kind::End      ? "end of file"
                      : t.kind == Kind::Number ? "number " + std::to_string(t.value)
                      : t.kind == Kind::String ? "string \"" + base::ToUtf8(t.str) + "\""
                                               : "'" + t.text + "'";
    Lexer::FailAt(t, message + ", found " + got);
  }
  std::u16string ExpectString(const char* what) {
    if (lex.Peek().kind != Kind::String) Unexpected(std::string("expected a string ") + what);
    std::u16string s = lex.Next().str;
    while (lex.Peek().kind == Kind::String) s += lex.Next().str;  // adjacent strings join
    return s;
  }
  // Whether the next token can start a value (of a VALUE statement written
  // without commas).
  bool AtArgument() {
    // BEGIN and END are excluded because they close or open a block and so can never belong to the
    // value.
    const Token& t = lex.Peek();
    if (t.kind == Kind::Number || t.kind == Kind::String) return true;
    if (t.kind == Kind::Punct) return std::string_view("(-~+").find(t.text[0]) != std::string_view::npos;
    return t.kind == Kind::Ident && !IsBegin(t) && !IsEnd(t);
  }
  // Stops at the first word that is not in the list and leaves it unread, so the words are
  // optional and may come in any number.
  void SkipMemoryOptions() {
    for (;;) {
      const Token& t = lex.Peek();
      if (t.kind != Kind::Ident) return;
      std::string word = Upper(t.text);
      if (std::find(std::begin(kMemoryOptions), std::end(kMemoryOptions), word) == std::end(kMemoryOptions))
        return;
      lex.Next();
    }
  }

  // ---- expressions ----
  // expr := and { '|' and | '|' NOT and }; NOT clears bits. Numbers are
  // unsigned 32-bit with wrap-around, as resource compilers compute them.
  struct Value {
    uint32_t value = 0;
    bool isLong = false;
  };
  // A number of RCDATA or a version VALUE: a WORD, or a DWORD when written long (L).
  void WriteNumber(Bytes& out, const Value& v) {
    // So 1 gives the bytes 01 00, and 1L gives 01 00 00 00.
    if (v.isLong) {
      out.Dword(v.value);
    } else {
      out.Word(v.value);
    }
  }
  // For places where only a plain number is wanted: the bits named by NOT are cleared from the
  // result and then forgotten.
  Value Expr() {
    Value v;
    uint32_t notBits = 0;
    OrTerms(v, notBits);
    v.value &= ~notBits;
    return v;
  }
  // For styles: bits to set and bits to clear, kept apart so that a control's
  // default style can be cleared with NOT.
  void StyleExpr(uint32_t& orBits, uint32_t& notBits) {
    Value v;
    OrTerms(v, notBits);
    orBits = v.value;
  }
  // Reads the terms from left to right, and the last mention of a bit wins: 3 | NOT 1 gives the
  // value 2 with bit 1 to clear, whereas NOT 1 | 3 gives 3 with nothing to clear.
  void OrTerms(Value& v, uint32_t& notBits) {
    bool first = true;
    do {
      if (IsIdent(lex.Peek(), "NOT")) {
        lex.Next();
        Value n = AndExpr();
        notBits |= n.value;
        v.value &= ~n.value;
      } else {
        Value term = AndExpr();
        v.value = first ? term.value : (v.value | term.value);
        // One long operand makes the whole result long, so 1 | 2L is written as a DWORD in raw
        // data.
        v.isLong |= term.isLong;
        notBits &= ~term.value;
      }
      first = false;
    } while (Accept('|'));
  }
  // Binds tighter than '|' and looser than '+': 1 & 1 + 1 is 1 & 2, which is 0.
  Value AndExpr() {
    Value v = AddExpr();
    while (Accept('&')) {
      Value r = AddExpr();
      v.value &= r.value;
      v.isLong |= r.isLong;
    }
    return v;
  }
  // Loops instead of recursing to the right, so 10 - 3 - 2 is (10 - 3) - 2 = 5.
  Value AddExpr() {
    Value v = MulExpr();
    for (;;) {
      if (Accept('+')) {
        Value r = MulExpr();
        v.value += r.value;
        v.isLong |= r.isLong;
      } else if (IsPunct(lex.Peek(), '-')) {
        lex.Next();
        Value r = MulExpr();
        v.value -= r.value;
        v.isLong |= r.isLong;
      } else {
        return v;
      }
    }
  }
  Value MulExpr() {
    Value v = Unary();
    for (;;) {
      if (Accept('*')) {
        Value r = Unary();
        v.value *= r.value;
        v.isLong |= r.isLong;
      } else if (IsPunct(lex.Peek(), '/')) {
        // The operator is saved so that a division by zero is reported at the slash, not at
        // whatever follows the divisor.
        Token slash = lex.Next();
        Value r = Unary();
        if (r.value == 0) Lexer::FailAt(slash, "division by zero");
        v.value /= r.value;
        v.isLong |= r.isLong;
      } else {
        return v;
      }
    }
  }
  // Keeps nesting (parentheses, unary operators, popups, version blocks)
  // within a depth no real script reaches, so the recursion stays shallow.
  class Nesting {
   public:
    // Throwing here skips the destructor and leaves the counter raised, which does no harm because
    // the error ends the parse.
    Nesting(Parser& parser, const char* what) : parser(parser) {
      if (++parser.depth > 100) Lexer::FailAt(parser.lex.Peek(), std::string(what) + " nested too deeply");
    }
    ~Nesting() { --parser.depth; }

   private:
    Parser& parser;
  };

  // The innermost level of the grammar. The guard covers both long chains of signs and
  // parentheses, since each of them comes back through here.
  Value Unary() {
    Nesting nesting(*this, "expression");
    if (Accept('-')) {
      Value v = Unary();
      v.value = 0u - v.value;
      return v;
    }
    if (Accept('+')) return Unary();
    if (Accept('~')) {
      Value v = Unary();
      v.value = ~v.value;
      return v;
    }
    if (Accept('(')) {
      Value v = Expr();
      Expect(')', "to close the parenthesis");
      return v;
    }
    const Token& t = lex.Peek();
    if (t.kind == Kind::Number) {
      Token n = lex.Next();
      return Value{n.value, n.isLong};
    }
    // After preprocessing, a word where a number belongs is nearly always a macro that was never
    // defined, so the error says that and does not merely complain of a wrong token.
    if (t.kind == Kind::Ident && !IsBegin(t) && !IsEnd(t)) {
      Lexer::FailAt(t, "undefined symbol '" + t.text + "' (is the header that defines it included?)");
    }
    Unexpected("expected a number");
  }
  int32_t Coordinate(const char* what) {
    // The token is copied because evaluating the expression replaces the lookahead, and the error
    // should point at where the value began.
    Token at = lex.Peek();
    uint32_t v = Expr().value;
    // Expressions are unsigned, so -5 arrives as 0xFFFFFFFB; reading it as signed restores -5
    // before the range test.
    int32_t s = static_cast<int32_t>(v);
    if (s < -32768 || s > 32767) Lexer::FailAt(at, std::string(what) + " out of range");
    return s;
  }
  WORD WordValue(const char* what) {
    Token at = lex.Peek();
    uint32_t v = Expr().value;
    if (v > 0xFFFF) {
      // Lets -32768 to -1 through in their wrapped form: -1 arrives as 0xFFFFFFFF and becomes
      // 0xFFFF, while 70000 is refused.
      if (v >= 0xFFFF8000u) return static_cast<WORD>(v);  // a small negative number such as -1
      Lexer::FailAt(at, std::string(what) + " does not fit in 16 bits");
    }
    return static_cast<WORD>(v);
  }

  // ---- resource names ----
  ResourceKey NameOrId(const char* what) {
    const Token& t = lex.Peek();
    ResourceKey key;
    if (t.kind == Kind::String) {
      // Names are stored in upper case, so that scripts differing only in case produce the same
      // key.
      key.name = base::ToUpper(lex.Next().str);
      if (key.name.empty()) Lexer::FailAt(t, std::string("empty ") + what);
      return key;
    }
    if (t.kind == Kind::Ident && !IsBegin(t) && !IsEnd(t) && !IsIdent(t, "NOT")) {
      // A bare word is a legal name, but it is also what an undefined macro looks like, so it is
      // accepted with a warning. NOT is left out above because it begins an expression.
      Token ident = lex.Next();
      key.name = base::FromUtf8(Upper(ident.text));
      warnings.push_back(ident.file + ":" + std::to_string(ident.line) + ": warning: " + what + " '" +
                         ident.text + "' is a name, not a number (is its #define included?)");
      return key;
    }
    key.id = WordValue(what);
    return key;
  }

  // Every resource except the string blocks passes through here, which is where a repeated
  // combination of type, name and language is refused. The token serves only to place the error.
  void Add(const Token& at, WORD type, const ResourceKey& name, std::vector<BYTE> data, WORD lang) {
    ResourceKey typeKey;
    typeKey.id = type;
    std::string dup = std::to_string(type) + "/" +
                      (name.IsId() ? std::to_string(name.id) : base::ToUtf8(name.name)) + "/" +
                      std::to_string(lang);
    if (!seen.insert(dup).second) {
      Lexer::FailAt(
          at, "duplicate resource " + (name.IsId() ? std::to_string(name.id) : base::ToUtf8(name.name)));
    }
    writer.Add(typeKey, name, lang, std::move(data));
  }

  WORD Language() {
    uint32_t primary = Expr().value;
    Expect(',', "between the language and the sublanguage");
    uint32_t sub = Expr().value;
    // Packs a Windows language id, ten bits of primary language below six bits of sublanguage: 9,
    // 1 gives (1 << 10) | 9 = 0x0409.
    return static_cast<WORD>(((sub & 0x3F) << 10) | (primary & 0x3FF));
  }

  // ---- statements ----
  void Statement() {
    const Token& t = lex.Peek();
    // STRINGTABLE and LANGUAGE take no name before them, so they must be tested before the first
    // token is read as a resource name.
    if (IsIdent(t, "STRINGTABLE")) return StringTable();
    if (IsIdent(t, "LANGUAGE")) {
      lex.Next();
      // Stays in force for every following resource until the next LANGUAGE statement.
      language = Language();
      return;
    }
    ResourceKey name = NameOrId("resource name");
    const Token& typeTok = lex.Peek();
    if (typeTok.kind != Kind::Ident) Unexpected("expected a resource type after the name");
    Token type = lex.Next();
    std::string word = Upper(type.text);
    if (word == "DIALOG" || word == "DIALOGEX") return Dialog(type, name, word == "DIALOGEX");
    if (word == "MENU") return Menu(type, name);
    if (word == "ICON") return Icon(type, name);
    if (word == "BITMAP") return Bitmap(type, name);
    if (word == "VERSIONINFO") return VersionInfo(type, name);
    if (word == "RCDATA") return RcData(type, name);
    Lexer::FailAt(type, "unsupported resource type '" + type.text + "'");
  }

  void StringTable() {
    // Takes the keyword itself, which Statement only looked at.
    lex.Next();
    SkipMemoryOptions();
    WORD lang = ResourceOptions("STRINGTABLE");
    // Takes the BEGIN that ResourceOptions left, as UntilEnd expects to start inside the block.
    lex.Next();
    UntilEnd("STRINGTABLE", [&] {
      Token at = lex.Peek();
      WORD id = WordValue("string id");
      // The comma between id and text is optional.
      Accept(',');
      std::u16string text = ExpectString("after the string id");
      auto key = std::make_pair(lang, id);
      // Ids need be unique only within one language, but across all the tables of the script.
      if (strings.count(key) != 0) Lexer::FailAt(at, "duplicate string id " + std::to_string(id));
      // The length is stored in front of the text as a WORD, so a longer string could not be
      // described.
      if (text.size() > 0xFFFF) Lexer::FailAt(at, "string too long");
      strings[key] = std::move(text);
    });
  }

  void FlushStringTables() {
    // Strings go in blocks of 16: block n + 1 holds ids 16n .. 16n + 15,
    // each a WORD length followed by that many characters.
    std::map<std::pair<WORD, WORD>, std::vector<const std::u16string*>> blocks;
    for (auto& [key, text] : strings) {
      // For id 33 the block is 33 / 16 + 1 = 3 and the slot 33 % 16 = 1. Even 65535 gives block
      // 4096, so the cast loses nothing.
      auto& block = blocks[{key.first, static_cast<WORD>(key.second / 16 + 1)}];
      block.resize(16, nullptr);
      // Points into the strings map, which must not change until the blocks have been written.
      block[key.second % 16] = &text;
    }
    for (auto& [key, block] : blocks) {
      Bytes out;
      for (const std::u16string* s : block) {
        // A slot without a string still writes a zero length, because a reader finds a string by
        // stepping over the ones before it.
        out.Word(s ? static_cast<uint32_t>(s->size()) : 0);
        if (s) {
          for (char16_t c : *s) out.Word(c);
        }
      }
      ResourceKey name;
      name.id = key.second;
      ResourceKey type;
      type.id = kRtString;
      // Goes straight to the writer: the map holds each language and block once, so no duplicate
      // can arise between blocks.
      writer.Add(type, name, key.first, std::move(out.data));
    }
  }

  // Used wherever a statement may give either a caption or a resource reference. Anything that is
  // neither a string nor a name is evaluated as a number and becomes an ordinal.
  NameOrOrdinal TextOrOrdinal() {
    NameOrOrdinal text;
    const Token& t = lex.Peek();
    if (t.kind == Kind::String) {
      text.text = ExpectString("");
    } else if (t.kind == Kind::Ident && !IsIdent(t, "NOT")) {
      text.text = base::FromUtf8(Upper(lex.Next().text));  // a named icon or bitmap
    } else {
      text.isOrdinal = true;
      text.ordinal = WordValue("resource id");
    }
    return text;
  }

  // Reads the whole statement first and writes afterwards, because the header needs the number of
  // controls and the final style, and both are known only at the end.
  void Dialog(const Token& at, const ResourceKey& name, bool ex) {
    SkipMemoryOptions();
    int32_t x = Coordinate("x"), y, cx, cy;
    Expect(',', "after x");
    y = Coordinate("y");
    Expect(',', "after y");
    cx = Coordinate("width");
    Expect(',', "after the width");
    cy = Coordinate("height");
    DWORD helpId = 0;
    if (ex && Accept(',')) helpId = Expr().value;

    bool hasStyle = false, hasCaption = false, hasFont = false;
    uint32_t styleOr = 0, styleNot = 0, exStyle = 0;
    std::u16string caption, fontName;
    WORD fontSize = 0, weight = 0;
    BYTE italic = 0, charset = 1;
    NameOrOrdinal menu, windowClass;
    // A LANGUAGE among the options changes this copy, so the dialog gets it but later resources do
    // not.
    WORD lang = language;
    while (!IsBegin(lex.Peek())) {
      if (lex.Peek().kind != Kind::Ident) Unexpected("expected a dialog statement or BEGIN");
      Token opt = lex.Next();
      std::string word = Upper(opt.text);
      if (word == "STYLE") {
        hasStyle = true;
        StyleExpr(styleOr, styleNot);
      } else if (word == "EXSTYLE") {
        exStyle = Expr().value;
      } else if (word == "CAPTION") {
        hasCaption = true;
        caption = ExpectString("after CAPTION");
      } else if (word == "FONT") {
        hasFont = true;
        fontSize = WordValue("font size");
        Expect(',', "after the font size");
        fontName = ExpectString("naming the font");
        if (Accept(',')) {
          weight = WordValue("font weight");
          if (Accept(',')) {
            italic = static_cast<BYTE>(Expr().value != 0);
            if (Accept(',')) charset = static_cast<BYTE>(Expr().value);
          }
        }
      } else if (word == "MENU") {
        ResourceKey m = NameOrId("menu name");
        menu.isOrdinal = m.IsId();
        menu.ordinal = m.id;
        menu.text = m.name;
      } else if (word == "CLASS") {
        windowClass = TextOrOrdinal();
      } else if (word == "CHARACTERISTICS" || word == "VERSION") {
        Expr();
      } else if (word == "LANGUAGE") {
        lang = Language();
      } else {
        Lexer::FailAt(opt, "unknown dialog statement '" + opt.text + "'");
      }
    }
    lex.Next();

    std::vector<Control> controls;
    UntilEnd("the dialog", [&] { controls.push_back(ParseControl(ex)); });
    if (controls.size() > 0xFFFF) Lexer::FailAt(at, "too many controls");

    // A STYLE statement replaces the default style completely; it does not add to it.
    uint32_t style = hasStyle ? (styleOr & ~styleNot) : (WS_POPUP | WS_BORDER | WS_SYSMENU);
    // CAPTION and FONT set their style bits after NOT has been applied, so a dialog with a CAPTION
    // has WS_CAPTION even if its STYLE says otherwise.
    if (hasCaption) style |= WS_CAPTION;
    if (hasFont) style |= DS_SETFONT;

    Bytes out;
    if (ex) {
      // The extended template starts with version 1 and the marker 0xFFFF, which let a reader tell
      // it from the plain one. The two forms also store style and extended style in opposite
      // order.
      out.Word(1);
      out.Word(0xFFFF);
      out.Dword(helpId);
      out.Dword(exStyle);
      out.Dword(style);
    } else {
      out.Dword(style);
      out.Dword(exStyle);
    }
    out.Word(static_cast<uint32_t>(controls.size()));
    for (int32_t v : {x, y, cx, cy}) out.Word(static_cast<uint32_t>(v) & 0xFFFF);
    if (!menu.isOrdinal && menu.text.empty()) {
      out.Word(0);
    } else {
      menu.Write(out);
    }
    if (!windowClass.isOrdinal && windowClass.text.empty()) {
      out.Word(0);
    } else {
      windowClass.Write(out);
    }
    out.Sz(caption);
    // Tests the style bit and not hasFont, because a reader decides by that bit whether a font
    // record follows. If STYLE sets DS_SETFONT without a FONT statement, a record with size 0 and
    // an empty name is written to keep the layout readable.
    if (style & DS_SETFONT) {
      out.Word(fontSize);
      // Weight, italic and character set exist only in the extended form; a plain DIALOG may give
      // them, but they are not stored.
      if (ex) {
        out.Word(weight);
        out.Byte(italic);
        out.Byte(charset);
      }
      out.Sz(fontName);
    }
    for (const Control& c : controls) {
      // Every control record begins on a four-byte boundary, counted from the start of the
      // template.
      out.Align4();
      if (ex) {
        out.Dword(c.helpId);
        out.Dword(c.exStyle);
        out.Dword(c.style);
      } else {
        out.Dword(c.style);
        out.Dword(c.exStyle);
      }
      for (int32_t v : {c.x, c.y, c.cx, c.cy}) out.Word(static_cast<uint32_t>(v) & 0xFFFF);
      if (ex) {
        out.Dword(c.id);
      } else {
        // A plain template has room for 16 bits only, so an id of -1 becomes 0xFFFF here and stays
        // 0xFFFFFFFF in the extended form.
        out.Word(c.id & 0xFFFF);
      }
      c.className.Write(out);
      c.text.Write(out);
      out.Word(0);  // no creation data
    }
    Add(at, kRtDialog, name, std::move(out.data), lang);
  }

  // Reads one control statement in any of three shapes: a keyword from the table, ICON with an
  // optional size, or the general CONTROL, which names its class and puts the style before the
  // position.
  Control ParseControl(bool ex) {
    Token kw = lex.Next();
    if (kw.kind != Kind::Ident) Lexer::FailAt(kw, "expected a control statement");
    std::string word = Upper(kw.text);
    Control c;
    uint32_t orBits = 0, notBits = 0;
    auto tail = [&](bool styleOptional) {
      // [, style [, exstyle [, helpid]]]
      if (styleOptional && !Accept(',')) return;
      StyleExpr(orBits, notBits);
      if (Accept(',')) {
        c.exStyle = Expr().value;
        // The help id is read for DIALOGEX only; in a plain DIALOG the comma stays unread and the
        // next control statement reports it.
        if (ex && Accept(',')) c.helpId = Expr().value;
      }
    };
    auto position = [&] {
      c.x = Coordinate("x");
      Expect(',', "after x");
      c.y = Coordinate("y");
      Expect(',', "after y");
      c.cx = Coordinate("width");
      Expect(',', "after the width");
      c.cy = Coordinate("height");
    };
    const KeywordControl* keyword = nullptr;
    for (const KeywordControl& k : kKeywordControls) {
      if (word == k.keyword) keyword = &k;
    }
    uint32_t defaults = 0;
    if (keyword) {
      c.className.isOrdinal = true;
      c.className.ordinal = keyword->classAtom;
      // Keywords without a text, such as EDITTEXT, go straight to the id, and their empty text is
      // written as a lone terminator.
      if (keyword->hasText) {
        c.text = TextOrOrdinal();
        Expect(',', "after the control text");
      }
      c.id = Expr().value;
      Expect(',', "after the control id");
      position();
      tail(true);
      defaults = keyword->defaultStyle;
    } else if (word == "ICON") {
      c.className.isOrdinal = true;
      c.className.ordinal = kAtomStatic;
      c.text = TextOrOrdinal();
      Expect(',', "after the icon");
      c.id = Expr().value;
      Expect(',', "after the control id");
      c.x = Coordinate("x");
      Expect(',', "after x");
      c.y = Coordinate("y");
      // The size may be left out and then stays 0 by 0; a style can follow only when the size is
      // given.
      if (Accept(',')) {
        c.cx = Coordinate("width");
        Expect(',', "after the width");
        c.cy = Coordinate("height");
        tail(true);
      }
      defaults = SS_ICON;
    } else if (word == "CONTROL") {
      c.text = TextOrOrdinal();
      Expect(',', "after the control text");
      c.id = Expr().value;
      Expect(',', "after the control id");
      const Token& cls = lex.Peek();
      // A quoted class may be a custom one, so an unknown name is kept as text. Without quotes,
      // only the predefined names are accepted, which catches misspellings.
      if (cls.kind == Kind::String) {
        std::u16string name = ExpectString("");
        if (auto atom = ClassAtom(name)) {
          c.className.isOrdinal = true;
          c.className.ordinal = *atom;
        } else {
          c.className.text = name;
        }
      } else if (cls.kind == Kind::Ident) {
        Token clsTok = lex.Next();
        auto atom = ClassAtom(base::FromUtf8(clsTok.text));
        if (!atom)
          Lexer::FailAt(clsTok, "unknown control class '" + clsTok.text + "' (quote a custom class)");
        c.className.isOrdinal = true;
        c.className.ordinal = *atom;
      } else {
        c.className.isOrdinal = true;
        c.className.ordinal = WordValue("class atom");
      }
      Expect(',', "after the control class");
      StyleExpr(orBits, notBits);
      Expect(',', "after the control style");
      position();
      if (Accept(',')) {
        c.exStyle = Expr().value;
        if (ex && Accept(',')) c.helpId = Expr().value;
      }
    } else {
      Lexer::FailAt(kw, "unknown control statement '" + kw.text + "'");
    }
    // A combo box's type is a two-bit value, not a flag: an explicit
    // CBS_DROPDOWN or CBS_DROPDOWNLIST replaces the default CBS_SIMPLE
    // instead of being ORed with it (which would turn a drop-down into a
    // drop-down list).
    if (keyword && keyword->classAtom == kAtomComboBox && (orBits & 0x3)) defaults &= ~DWORD{0x3};
    // Clearing comes last so that NOT reaches the defaults too: GROUPBOX starts as 0x50000007, and
    // NOT WS_VISIBLE leaves 0x40000007. The CONTROL form has no defaults beyond WS_CHILD and
    // WS_VISIBLE.
    c.style = ((WS_CHILD | WS_VISIBLE | defaults) | orBits) & ~notBits;
    return c;
  }

  // ---- menus ----
  void Menu(const Token& at, const ResourceKey& name) {
    SkipMemoryOptions();
    WORD lang = ResourceOptions("MENU");
    std::vector<MenuNode> items = MenuItems();
    // The end of a menu is marked by a flag on its last item, so a menu without items could not be
    // written in a form a reader can end.
    if (items.empty()) Lexer::FailAt(at, "empty menu");
    Bytes out;
    out.Word(0);  // MENUITEMTEMPLATEHEADER: version 0, no extra header bytes
    out.Word(0);
    WriteMenuItems(out, items);
    Add(at, kRtMenu, name, std::move(out.data), lang);
  }

  // Reads one level of a menu and calls itself for each POPUP.
  std::vector<MenuNode> MenuItems() {
    return NestedNodes<MenuNode>("menu", "to open the menu items", [&](const Token& kw) {
      MenuNode node;
      if (IsIdent(kw, "MENUITEM")) {
        // Returns the node with its defaults, which are written as zero flags, zero id and an
        // empty text.
        if (IsIdent(lex.Peek(), "SEPARATOR")) {
          lex.Next();
          return node;
        }
        node.text = ExpectString("as the menu item text");
        Expect(',', "after the menu item text");
        node.id = WordValue("menu item id");
        node.flags = MenuOptions();
      } else if (IsIdent(kw, "POPUP")) {
        node.popup = true;
        node.text = ExpectString("as the popup text");
        node.flags = MenuOptions();
        node.children = MenuItems();
        if (node.children.empty()) Lexer::FailAt(kw, "empty POPUP");
      } else {
        Lexer::FailAt(kw, "expected MENUITEM, POPUP or END in the menu");
      }
      return node;
    });
  }

  // Commas between the options are optional. A word that is not an option stays unread, so the
  // BEGIN of a popup or the next MENUITEM is still there for the caller.
  DWORD MenuOptions() {
    DWORD flags = 0;
    for (;;) {
      Accept(',');
      const Token& t = lex.Peek();
      if (t.kind != Kind::Ident) return flags;
      std::string word = Upper(t.text);
      DWORD bit = word == "CHECKED"        ? MF_CHECKED
                  : word == "GRAYED"       ? MF_GRAYED
                  : word == "INACTIVE"     ? MF_DISABLED
                  : word == "HELP"         ? MF_HELP
                  : word == "MENUBARBREAK" ? MF_MENUBARBREAK
                  : word == "MENUBREAK"    ? MF_MENUBREAK
                                           : 0;
      if (bit == 0) return flags;
      lex.Next();
      flags |= bit;
    }
  }

  // Writes the tree depth first, with a popup's children directly after its text. No count or
  // offset is stored; a reader relies entirely on the flags to follow the structure.
  void WriteMenuItems(Bytes& out, const std::vector<MenuNode>& items) {
    for (size_t i = 0; i < items.size(); ++i) {
      const MenuNode& item = items[i];
      // Each level marks its own last item with MF_END. A popup that is last has both bits, 0x10 |
      // 0x80 = 0x90, besides its own options.
      DWORD flags = item.flags | (item.popup ? MF_POPUP : 0) | (i + 1 == items.size() ? MF_END : 0);
      out.Word(flags);
      if (!item.popup) out.Word(item.id);
      out.Sz(item.text);
      if (item.popup) WriteMenuItems(out, item.children);
    }
  }

  // ---- files ----
  std::vector<BYTE> ReadDataFile(const Token& at, const std::string& name) {
    // Collects the places to look in order: beside the file containing the statement, then the
    // include directories, then the path as given. The first regular file wins.
    std::vector<fs::path> candidates;
    fs::path p(name);
    if (p.is_absolute()) {
      candidates.push_back(p);
    } else {
      // The token's file comes from the line markers, so a statement inside an included script
      // finds data next to that script and not next to the main one.
      if (!at.file.empty() && at.file[0] != '<') candidates.push_back(fs::path(at.file).parent_path() / p);
      for (const fs::path& dir : options.includeDirs) candidates.push_back(dir / p);
      candidates.push_back(p);
    }
    for (const fs::path& candidate : candidates) {
      std::error_code ec;
      // The error_code form makes a missing path a plain "no", so the search goes on instead of
      // throwing.
      if (!fs::is_regular_file(candidate, ec)) continue;
      std::ifstream in(candidate, std::ios::binary);
      std::vector<BYTE> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      // Catches a file that exists but cannot be opened, which would otherwise pass as an empty
      // one.
      if (!in.good() && !in.eof()) Lexer::FailAt(at, "cannot read '" + name + "'");
      // Made absolute and normalised so that a file reached by different spellings is listed once.
      std::string dep = fs::absolute(candidate).lexically_normal().string();
      if (std::find(dataFiles.begin(), dataFiles.end(), dep) == dataFiles.end()) dataFiles.push_back(dep);
      return bytes;
    }
    Lexer::FailAt(at, "cannot find file '" + name + "'");
  }

  // Splits an icon file into one resource per image and then a group resource under the script's
  // name, which lists the images by id.
  void Icon(const Token& at, const ResourceKey& name) {
    SkipMemoryOptions();
    std::string file = lex.FileName();
    std::vector<BYTE> ico = ReadDataFile(at, file);
    std::span<const BYTE> in(ico);
    WORD reserved = 1, type = 0, count = 0;
    if (!ReadWord(in, 0, reserved) || !ReadWord(in, 2, type) || !ReadWord(in, 4, count) || reserved != 0 ||
        type != 1 || count == 0) {
      Lexer::FailAt(at, "'" + file + "' is not an icon file");
    }
    Bytes group;
    group.Word(0);
    group.Word(1);
    group.Word(count);
    for (WORD i = 0; i < count; ++i) {
      // The file has a 6-byte header followed by 16-byte entries, so entry 2 starts at 6 + 32 =
      // 38.
      size_t e = 6 + 16u * i;
      WORD planes = 0, bitCount = 0;
      DWORD bytes = 0, offset = 0;
      // The offset is compared with the size first, so the subtraction after it cannot wrap round
      // to a huge number and let a bad length pass.
      if (!ReadWord(in, e + 4, planes) || !ReadWord(in, e + 6, bitCount) || !ReadDword(in, e + 8, bytes) ||
          !ReadDword(in, e + 12, offset) || offset > in.size() || in.size() - offset < bytes || bytes == 0) {
        Lexer::FailAt(at, "'" + file + "' is a damaged icon file");
      }
      // The counter runs on across all ICON statements, because the images of every icon share one
      // set of ids.
      WORD id = nextIconId++;
      ResourceKey imageName;
      imageName.id = id;
      Add(at, kRtIcon, imageName, std::vector<BYTE>(ico.begin() + offset, ico.begin() + offset + bytes),
          language);
      for (int k = 0; k < 4; ++k)
        group.Byte(in[e + static_cast<size_t>(k)]);  // width, height, colours, reserved
      group.Word(planes);
      group.Word(bitCount);
      group.Dword(bytes);
      // The group entry copies the file entry up to the byte count, then holds this WORD id in
      // place of the DWORD file offset, which makes it 14 bytes long instead of 16.
      group.Word(id);
    }
    Add(at, kRtGroupIcon, name, std::move(group.data), language);
  }

  void Bitmap(const Token& at, const ResourceKey& name) {
    SkipMemoryOptions();
    std::string file = lex.FileName();
    std::vector<BYTE> bmp = ReadDataFile(at, file);
    DWORD headerSize = 0;
    // At least 26 bytes are needed, the 14-byte file header and the smallest DIB header of 12. The
    // size stated in the DIB header must also fit in what is left of the file.
    if (bmp.size() < 14 + 12 || bmp[0] != 'B' || bmp[1] != 'M' ||
        !ReadDword(std::span<const BYTE>(bmp), 14, headerSize) || headerSize < 12 ||
        headerSize > bmp.size() - 14) {
      Lexer::FailAt(at, "'" + file + "' is not a bitmap file");
    }
    // The resource is the DIB: the file without its 14-byte BITMAPFILEHEADER.
    Add(at, kRtBitmap, name, std::vector<BYTE>(bmp.begin() + 14, bmp.end()), language);
  }

  void RcData(const Token& at, const ResourceKey& name) {
    SkipMemoryOptions();
    Bytes out;
    // Without BEGIN the statement names a file, whose bytes become the resource unchanged.
    // FileName goes back over the token peeked here.
    if (!IsBegin(lex.Peek())) {
      std::vector<BYTE> data = ReadDataFile(at, lex.FileName());
      Add(at, kRtRcData, name, std::move(data), language);
      return;
    }
    lex.Next();
    UntilEnd("RCDATA", [&] {
      if (lex.Peek().kind == Kind::String) {
        // Strings are written as they stand, without a terminating NUL.
        for (char16_t ch : ExpectString("")) out.Word(ch);
      } else {
        WriteNumber(out, Expr());
      }
      // Commas between items are optional, and one after the last item is accepted.
      Accept(',');
    });
    Add(at, kRtRcData, name, std::move(out.data), language);
  }

  // ---- version information ----
  void VersionInfo(const Token& at, const ResourceKey& name) {
    SkipMemoryOptions();
    // The 13 DWORDs of VS_FIXEDFILEINFO, beginning with its signature and structure version. The
    // last two, the file date, are never set and stay zero.
    DWORD fixed[13] = {0xFEEF04BDu, 0x00010000u, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    auto versionParts = [&](DWORD& ms, DWORD& ls) {
      uint32_t parts[4] = {0, 0, 0, 0};
      for (int i = 0; i < 4; ++i) {
        // WordValue keeps each part within 16 bits, so the parts cannot run into each other when
        // packed: 1,2,3,4 gives 0x00010002 and 0x00030004. Parts left out count as zero.
        parts[i] = WordValue("version part");
        if (!Accept(',')) break;
      }
      ms = (parts[0] << 16) | parts[1];
      ls = (parts[2] << 16) | parts[3];
    };
    while (!IsBegin(lex.Peek())) {
      if (lex.Peek().kind != Kind::Ident) Unexpected("expected a VERSIONINFO statement or BEGIN");
      Token opt = lex.Next();
      std::string word = Upper(opt.text);
      if (word == "FILEVERSION") {
        versionParts(fixed[2], fixed[3]);
      } else if (word == "PRODUCTVERSION") {
        versionParts(fixed[4], fixed[5]);
      } else if (word == "FILEFLAGSMASK") {
        fixed[6] = Expr().value;
      } else if (word == "FILEFLAGS") {
        fixed[7] = Expr().value;
      } else if (word == "FILEOS") {
        fixed[8] = Expr().value;
      } else if (word == "FILETYPE") {
        fixed[9] = Expr().value;
      } else if (word == "FILESUBTYPE") {
        fixed[10] = Expr().value;
      } else {
        Lexer::FailAt(opt, "unknown VERSIONINFO statement '" + opt.text + "'");
      }
    }
    VersionNode root;
    root.key = u"VS_VERSION_INFO";
    root.isText = false;
    root.children = VersionBlockBody();
    Bytes fixedBytes;
    for (DWORD v : fixed) fixedBytes.Dword(v);
    Bytes out;
    try {
      // The fixed information, 13 * 4 = 52 bytes, goes in as the root's value; the nodes below use
      // their own.
      WriteVersionNode(out, root, &fixedBytes.data);
    } catch (const std::length_error&) {
      // The writer works without tokens and cannot name a place in the script, so its exception is
      // turned into an error at the statement here.
      Lexer::FailAt(at, "version information longer than 65535 bytes");
    }
    Add(at, kRtVersion, name, std::move(out.data), language);
  }

  // Reads one level of the version tree and calls itself for each BLOCK.
  std::vector<VersionNode> VersionBlockBody() {
    return NestedNodes<VersionNode>("version block", "to open the version block", [&](const Token& kw) {
      VersionNode node;
      if (IsIdent(kw, "BLOCK")) {
        node.key = ExpectString("naming the BLOCK");
        node.isText = true;
        node.children = VersionBlockBody();
      } else if (IsIdent(kw, "VALUE")) {
        node.key = ExpectString("naming the VALUE");
        Bytes value;
        bool anyNumber = false;
        std::u16string text;
        // Accepts arguments with or without commas. Where there is no comma, a VALUE or BLOCK
        // keyword must end the list, since it would otherwise look like the start of another
        // argument.
        while (Accept(',') ||
               (AtArgument() && !IsIdent(lex.Peek(), "VALUE") && !IsIdent(lex.Peek(), "BLOCK"))) {
          if (lex.Peek().kind == Kind::String) {
            std::u16string s = ExpectString("");
            text += s;
            // Each string is kept in two forms, because only at the end is it known whether a
            // number occurs among the arguments.
            for (char16_t c : s) value.Word(c);
          } else {
            anyNumber = true;
            WriteNumber(value, Expr());
          }
        }
        // One number makes the whole value binary, with any strings in it stored without a
        // terminator. The pair 0x409, 1200 gives the bytes 09 04 B0 04 and a value length of 4.
        if (anyNumber) {
          node.isText = false;
          node.value = std::move(value.data);
          // The cast can lose bits only for a value over 65535 bytes, and WriteVersionNode refuses
          // the node that holds such a value.
          node.valueLength = static_cast<WORD>(node.value.size());
        } else {
          // Text values keep their NUL; the length counts characters with it.
          node.isText = true;
          Bytes t;
          t.Sz(text);
          node.value = std::move(t.data);
          // Counts characters, not bytes: "AB" has length 3 and occupies 6 bytes. A VALUE without
          // arguments becomes an empty text of length 1.
          node.valueLength = static_cast<WORD>(text.size() + 1);
        }
      } else {
        Lexer::FailAt(kw, "expected BLOCK, VALUE or END in the version information");
      }
      return node;
    });
  }

  Lexer lex;
  // Held by reference, so the caller's options must live as long as the parser.
  const Options& options;
  BlobWriter writer;
  // Applies to resources that come before any LANGUAGE statement: primary language 9, sublanguage
  // 1.
  WORD language = 0x0409;
  WORD nextIconId = 1;
  // Shared by expressions, menus and version blocks, so the limit holds for their combined
  // nesting.
  int depth = 0;
  // Keyed by language and string id; the sorted order makes the blocks come out in the same order
  // whatever the order of the script.
  std::map<std::pair<WORD, WORD>, std::u16string> strings;
  // Holds "type/name/language" for each resource added so far, icon images included.
  std::set<std::string> seen;
  std::vector<std::string> dataFiles;
  std::vector<std::string> warnings;
};

}  // namespace

// Uses a fresh parser for each call, so no ids, strings or language settings carry over from one
// script to the next. The text needs to stay alive only for the duration of the call.
Output Compile(std::string_view preprocessed, const Options& options) {
  Parser parser(preprocessed, options);
  return parser.Run();
}

}  // namespace platform::modules::rc
