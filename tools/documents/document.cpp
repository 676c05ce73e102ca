// Opening documents with MuPDF and placing their pages on a printer DC.
#include "tools/documents/document.h"

#include <mupdf/fitz.h>
#include <mupdf/pdf.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <vector>

#include "tools/documents/gdi_device.h"
#include "tools/documents/image_limits.h"
#include "tools/documents/tiff_document.h"

namespace orv::documents {

namespace {

// substr clamps to the length of s, so a shorter string simply compares unequal.
bool StartsWith(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

// A UTF-8 byte order mark counts only at the very start, so it goes before the white space.
std::string_view SkipSpace(std::string_view s) {
  if (StartsWith(s, "\xEF\xBB\xBF")) s.remove_prefix(3);
  while (!s.empty() && (s[0] == ' ' || s[0] == '\t' || s[0] == '\r' || s[0] == '\n')) s.remove_prefix(1);
  return s;
}

// The first and last bytes of a file: enough to tell its kind.
constexpr size_t kSniffBytes = 64 * 1024;

struct Ends {
  std::string head, tail;
};

// A file of up to 64 KB comes back whole in both strings; one of 100 KB gives its first 64 KB and
// its last 64 KB, which overlap. An empty file succeeds with empty strings, so that Open can
// report it in its own words.
bool ReadEnds(const std::string& path, Ends& ends) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  in.seekg(0, std::ios::end);
  const std::streamoff size = in.tellg();
  // tellg gives -1 when the stream cannot be positioned.
  if (size < 0) return false;
  in.seekg(0);
  ends.head.resize(static_cast<size_t>(std::min<std::streamoff>(size, kSniffBytes)));
  in.read(ends.head.data(), static_cast<std::streamsize>(ends.head.size()));
  const std::streamoff tailSize = std::min<std::streamoff>(size, kSniffBytes);
  ends.tail.resize(static_cast<size_t>(tailSize));
  in.seekg(size - tailSize);
  in.read(ends.tail.data(), tailSize);
  // A read that came up short has set the stream's fail bit, so this also catches a file that
  // shrank meanwhile.
  return static_cast<bool>(in);
}

// MuPDF reports its errors and warnings on standard error by default; they
// are kept here and the last error becomes part of our own message.
struct Messages {
  std::string lastError;
};

// Each error overwrites the one before. When TakeBudgetRefusal has a text, that is kept in place
// of MuPDF's own message.
void KeepError(void* user, const char* message) {
  static_cast<Messages*>(user)->lastError = TakeBudgetRefusal().value_or(message);
}
void DropWarning(void*, const char*) {}

// Owns the context and the document opened in it. MuPDF failures come back from the helpers below
// as plain results, and only then does Fail throw a DocumentError.
class MuDocument final : public Document {
 public:
  MuDocument(std::string path, fz_context* ctx, fz_document* doc, int pages)
      : Document(std::move(path)), ctx(ctx), doc(doc), pages(pages) {}
  // The document goes first, because dropping it needs the context. messages is destroyed after
  // this body, so the error callback still has its target during both drops.
  ~MuDocument() override {
    fz_drop_document(ctx, doc);
    fz_drop_context(ctx);
  }
  int PageCount() const override { return pages; }
  PageSize Size(int index) override;
  void Draw(int index, HDC dc, const Placement& placement) override;

  // Held on the heap because the context keeps a raw pointer to it as the callback's user data.
  std::unique_ptr<Messages> messages = std::make_unique<Messages>();

 private:
  [[noreturn]] void Fail(const std::string& reason) const { throw DocumentError(Path() + ": " + reason); }
  std::string Caught() const {
    std::string m = messages->lastError;
    return m.empty() ? "cannot be read" : m;
  }

  fz_context* ctx;
  fz_document* doc;
  int pages;
};

// fz_try is built on setjmp and longjmp: fz_var and volatile keep page's value across the jump, so
// the always block drops the page that was really loaded. A C++ exception must not leave the
// block, hence the ok flag instead of a throw.
fz_rect BoundPage(fz_context* ctx, fz_document* doc, int index, int* ok) {
  fz_page* volatile page = nullptr;
  fz_rect r = fz_empty_rect;
  *ok = 1;
  fz_var(page);
  fz_try(ctx) {
    page = fz_load_page(ctx, doc, index);
    r = fz_bound_page(ctx, page);
  }
  fz_always(ctx) fz_drop_page(ctx, page);
  fz_catch(ctx) *ok = 0;
  return r;
}

// The caller owns the list and must drop it; null means that MuPDF failed and the error callback
// holds the reason.
fz_display_list* ListOfPage(fz_context* ctx, fz_document* doc, int index) {
  fz_display_list* volatile list = nullptr;
  fz_try(ctx) list = fz_new_display_list_from_page_number(ctx, doc, index);
  fz_catch(ctx) list = nullptr;
  return list;
}

PageSize MuDocument::Size(int index) {
  int ok = 0;
  // Cleared first, so that Caught cannot report an error left by an earlier page.
  messages->lastError.clear();
  const fz_rect r = BoundPage(ctx, doc, index, &ok);
  if (!ok) Fail("page " + std::to_string(index + 1) + " of " + std::to_string(pages) + " cannot be read: " + Caught());
  const PageSize size{r.x1 - r.x0, r.y1 - r.y0};
  // Written as a negated test so that a NaN side is refused as well.
  if (!(size.width > 0 && size.height > 0))
    Fail("page " + std::to_string(index + 1) + " has no area");
  if (size.width > kMaxPageSide || size.height > kMaxPageSide) {
    char text[160];
    std::snprintf(text, sizeof text, "page %d is %.0f x %.0f points, larger than the %.0f points (200 inches) a page may have",
                  index + 1, size.width, size.height, kMaxPageSide);
    Fail(text);
  }
  return size;
}

void MuDocument::Draw(int index, HDC dc, const Placement& placement) {
  // Size is called for its checks too: it throws before anything is drawn.
  const PageSize size = Size(index);
  int ok = 0;
  // The bounds are read again for the page's corner, which Size does not return and which need not
  // be at 0,0.
  const fz_rect bounds = BoundPage(ctx, doc, index, &ok);
  const double scale = DeviceScale(dc, size, placement);
  const double width = GetDeviceCaps(dc, HORZRES), height = GetDeviceCaps(dc, VERTRES);
  // Page points to device pixels: the page's corner to the origin, a
  // quarter turn when asked, the scale, then centred in the printable area.
  fz_matrix ctm = fz_translate(-bounds.x0, -bounds.y0);
  // w and h follow the page as it will lie on the paper.
  double w = size.width, h = size.height;
  if (placement.rotate) {
    // The turn sends (x, y) to (-y, x), and the shift by the page height brings it back to
    // positive coordinates: on a 612 × 792 page the corner (0, 0) lands at (792, 0) and (612, 792)
    // at (0, 612).
    ctm = fz_concat(ctm, fz_concat(fz_rotate(90), fz_translate(static_cast<float>(size.height), 0)));
    std::swap(w, h);
  }
  // fz_concat applies its left matrix first, so each step here works on the result of the one
  // before.
  ctm = fz_concat(ctm, fz_scale(static_cast<float>(scale), static_cast<float>(scale)));
  // An 800-pixel page in a 1000-pixel area starts at 100. A page larger than the area gets a
  // negative offset and loses the same amount on both sides.
  ctm = fz_concat(ctm, fz_translate(static_cast<float>((width - w * scale) / 2), static_cast<float>((height - h * scale) / 2)));

  messages->lastError.clear();
  fz_display_list* list = ListOfPage(ctx, doc, index);
  if (!list) Fail("page " + std::to_string(index + 1) + " cannot be read: " + Caught());
  std::string error;
  const bool drawn = RunOnDc(ctx, list, ctm, dc, placement.monochrome, placement.bandBytes, error);
  // Dropped before the result is tested, because Fail throws and would leak the list.
  fz_drop_display_list(ctx, list);
  if (!drawn) Fail("page " + std::to_string(index + 1) + " cannot be drawn: " + error);
}

struct Opened {
  fz_document* doc = nullptr;
  int pages = 0;
  int needsPassword = 0;
  int repaired = 0;
};

// Opens with the handler for kind; false with the context's error kept.
bool OpenWith(fz_context* ctx, const char* path, const char* kind, Opened* out) {
  // Both are declared outside the try block and passed to fz_var, so the cleanup sees their values
  // after a jump.
  fz_stream* volatile stream = nullptr;
  fz_document* volatile doc = nullptr;
  int ok = 1;
  fz_var(stream);
  fz_var(doc);
  fz_try(ctx) {
    fz_register_document_handlers(ctx);
    stream = fz_open_file(ctx, path);
    doc = fz_open_document_with_stream(ctx, kind, stream);
    out->needsPassword = fz_needs_password(ctx, doc);
    // Pages are not counted for a locked file; pages stays 0 and the caller tests needsPassword
    // first.
    if (!out->needsPassword) {
      out->pages = fz_count_pages(ctx, doc);
      pdf_document* pdf = pdf_specifics(ctx, doc);
      out->repaired = pdf ? pdf_was_repaired(ctx, pdf) : 0;
    }
  }
  // The document holds its own reference to the stream, so this one is dropped on success as well.
  fz_always(ctx) fz_drop_stream(ctx, stream);
  fz_catch(ctx) {
    // Covers an error after the document was opened, for example while its pages were counted.
    fz_drop_document(ctx, doc);
    doc = nullptr;
    ok = 0;
  }
  out->doc = doc;
  return ok != 0;
}

}  // namespace

std::string_view KindOf(std::string_view head, std::string_view tail) {
  // The PDF marker may follow other bytes, as long as it lies within the first 1024.
  if (StartsWith(head, "%PDF-") || head.substr(0, 1024).find("%PDF-") != std::string_view::npos) return "pdf";
  if (StartsWith(head, "\x89PNG\r\n\x1a\n")) return "png";
  if (StartsWith(head, "\xFF\xD8\xFF")) return "jpg";
  // The explicit length is needed because the signatures contain a zero byte, where a plain C
  // string would end.
  if (StartsWith(head, std::string_view("II*\0", 4)) || StartsWith(head, std::string_view("MM\0*", 4))) return "tif";
  if (StartsWith(head, "GIF87a") || StartsWith(head, "GIF89a")) return "gif";
  // 26 bytes are the smallest BMP headers, 14 for the file and 12 for the bitmap; shorter text
  // starting with "BM" is not taken for one.
  if (StartsWith(head, "BM") && head.size() >= 26) return "bmp";
  if (StartsWith(head, std::string_view("\0\0\0\x0cjP  \r\n\x87\n", 12)) || StartsWith(head, "\xFF\x4F\xFF\x51"))
    return "jp2";
  // The white space after the digit is part of the test, so "P6\n" fits.
  if (head.size() >= 3 && head[0] == 'P' && head[1] >= '1' && head[1] <= '7' &&
      (head[2] == '\n' || head[2] == '\r' || head[2] == ' ' || head[2] == '\t'))
    return "pnm";
  if (StartsWith(head, "PK\x03\x04")) {
    // An XPS package names its fixed document sequence; any other archive
    // is read as a comic book archive of images.
    auto names = [](std::string_view s) {
      return s.find(".fdseq") != std::string_view::npos || s.find("FixedDocumentSequence") != std::string_view::npos ||
             s.find("FixedDocSeq") != std::string_view::npos;
    };
    // A ZIP archive lists its entry names at its end, so the tail can show them when the head does
    // not.
    return names(head) || names(tail) ? "xps" : "cbz";
  }
  // Printer jobs: a PJL universal exit, an HP-GL/2 or HP-RTL escape sequence.
  if (StartsWith(head, "\x1b%-12345X") || StartsWith(head, "\x1b%") || StartsWith(head, "\x1b" "E") ||
      StartsWith(head, "@PJL"))
    return "job";
  const std::string_view text = SkipSpace(head);
  // An XML declaration or a comment can open other formats too, so <svg must follow within 4096
  // characters.
  if ((StartsWith(text, "<?xml") || StartsWith(text, "<svg") || StartsWith(text, "<!DOCTYPE svg") ||
       StartsWith(text, "<!--")) &&
      text.substr(0, 4096).find("<svg") != std::string_view::npos)
    return "svg";
  return {};
}

// At 400 dpi and scale 1 a point is 400 / 72 = 5.56 pixels, so 144 points become 800. With fit,
// placement.scale is ignored and the tighter side decides: 612 × 792 points in 6120 × 8800 pixels
// gives min(10, 11.1) = 10.
double DeviceScale(HDC dc, PageSize page, const Placement& placement) {
  const double dpi = GetDeviceCaps(dc, LOGPIXELSX);
  double w = page.width, h = page.height;
  if (placement.rotate) std::swap(w, h);
  if (placement.fit) {
    const double width = GetDeviceCaps(dc, HORZRES), height = GetDeviceCaps(dc, VERTRES);
    return std::min(width / w, height / h);
  }
  return placement.scale * dpi / 72.0;
}

// Opens the file with MuPDF's handler for kind.
std::unique_ptr<Document> OpenWithMuPdf(const std::string& path, const std::string& kind);

std::unique_ptr<Document> Document::Open(const std::string& path) {
  Ends ends;
  if (!ReadEnds(path, ends)) throw DocumentError(path + ": cannot be read: " + std::strerror(errno));
  // Tested before KindOf, which would call an empty file unknown.
  if (ends.head.empty()) throw DocumentError(path + ": the file is empty");
  const std::string_view kind = KindOf(ends.head, ends.tail);
  if (kind == "job") throw DocumentError(path + ": is a printer job already; print it with --raw");
  if (kind.empty()) throw DocumentError(path + ": not a document this command reads (PDF, SVG, XPS, CBZ or an image file)");
  // A PDF ends with its end-of-file marker; one cut short would be
  // reconstructed from what is left and print incompletely.
  if (kind == "pdf" && ends.tail.find("%%EOF") == std::string::npos)
    throw DocumentError(path + ": the PDF file is truncated (it has no end-of-file marker)");

  // Runs before either reader is chosen, so a refused header never gets to a decoder.
  CheckImageHeader(path, kind);
  // The function passed along opens the same file with MuPDF. It holds its own copy of the path,
  // so it does not depend on the caller's string.
  if (kind == "tif") return OpenTiff(path, [path] { return OpenWithMuPdf(path, "tif"); });
  return OpenWithMuPdf(path, std::string(kind));
}

std::unique_ptr<Document> OpenWithMuPdf(const std::string& path, const std::string& kind) {
  // Each document gets a context of its own, which MuDocument's destructor drops.
  fz_context* ctx = fz_new_context(BudgetAllocator(), nullptr, FZ_STORE_DEFAULT);
  if (!ctx) throw DocumentError(path + ": not enough memory to read it");
  auto messages = std::make_unique<Messages>();
  fz_set_error_callback(ctx, KeepError, messages.get());
  fz_set_warning_callback(ctx, DropWarning, nullptr);
  Opened opened;
  const std::string& kindText = kind;
  if (!OpenWith(ctx, path.c_str(), kindText.c_str(), &opened)) {
    // OpenWith has dropped the document already, so only the context is left to release before the
    // throw.
    std::string reason = messages->lastError.empty() ? "cannot be opened" : messages->lastError;
    fz_drop_context(ctx);
    throw DocumentError(path + ": cannot be opened as " + kindText + ": " + reason);
  }
  // From here the MuDocument owns the context and the document, so the throws below release both.
  auto document = std::make_unique<MuDocument>(path, ctx, opened.doc, opened.pages);
  // The callback still points at the local messages, which die when this function returns, so it
  // has to be moved to the document's own.
  fz_set_error_callback(ctx, KeepError, document->messages.get());
  if (opened.needsPassword) throw DocumentError(path + ": is encrypted and needs a password");
  if (opened.pages <= 0) throw DocumentError(path + ": has no pages");
  return document;
}

}  // namespace orv::documents
