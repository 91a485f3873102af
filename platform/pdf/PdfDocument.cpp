/*
 * Wraps one libharu document behind an opaque handle and turns screen-style coordinates (top-left
 * origin, y downward) into PDF page coordinates. Every library call is followed by check(), which
 * reads libharu's error state, clears it and throws EPdfError. Font, size, underline, line width
 * and grey level are kept in members: SetLineWidth and SetGray apply them to the current page,
 * NewPage applies them again to each new page, and TextOut passes the font and size to the page on
 * every call. Drawing calls need NewPage first, and a moved-from object throws on check.
 */
#include "PdfDocument.h"

#include <hpdf.h>

#include <cstdio>
#include <utility>

namespace quarnel {
namespace {

// libharu reports through this callback and through its error state; the
// writer reads the state after each call, so the callback only has to exist.
void IgnoreError(HPDF_STATUS, HPDF_STATUS, void*) {}

HPDF_Doc Doc(void* p) { return static_cast<HPDF_Doc>(p); }
HPDF_Page Page(void* p) { return static_cast<HPDF_Page>(p); }
HPDF_Font Font(void* p) { return static_cast<HPDF_Font>(p); }

// Appends the code as four hex digits and the detail in decimal, so 64 bytes hold both numbers.
std::string ErrorText(const char* what, HPDF_STATUS error, HPDF_STATUS detail) {
  char buf[64];
  std::snprintf(buf, sizeof buf, " (libharu error 0x%04X, detail %u)", static_cast<unsigned>(error),
                static_cast<unsigned>(detail));
  return std::string("PDF: ") + what + buf;
}

// Text up to the first byte 0: libharu takes C strings.
std::string CText(std::string_view text) {
  std::string s(text);
  if (auto nul = s.find('\0'); nul != std::string::npos) s.resize(nul);
  return s;
}

constexpr const char* kEncoding = "WinAnsiEncoding";

}  // namespace

// libharu returns null here when it cannot allocate, and no error state can be read yet.
TPdfDocument::TPdfDocument() {
  pdf_ = HPDF_New(IgnoreError, nullptr);
  if (!pdf_) throw EPdfError("PDF: the document cannot be created");
  HPDF_SetCompressionMode(Doc(pdf_), HPDF_COMP_ALL);
  HPDF_SetCurrentEncoder(Doc(pdf_), kEncoding);
  check("set-up");
  // Loads Times-Roman at 12 points, so TextOut and TextWidth have a font before any SetFont call.
  SetFont(TPdfFontStyle::Regular, 12);
}

TPdfDocument::~TPdfDocument() {
  if (pdf_) HPDF_Free(Doc(pdf_));
}

TPdfDocument::TPdfDocument(TPdfDocument&& other) noexcept { *this = std::move(other); }

// pdf_ starts null in a newly built object, so the move constructor frees nothing here. The source
// is left with null handles; its destructor then frees nothing, and its checks throw "moved away".
TPdfDocument& TPdfDocument::operator=(TPdfDocument&& other) noexcept {
  if (this != &other) {
    if (pdf_) HPDF_Free(Doc(pdf_));
    pdf_ = std::exchange(other.pdf_, nullptr);
    page_ = std::exchange(other.page_, nullptr);
    font_ = std::exchange(other.font_, nullptr);
    pages_ = std::exchange(other.pages_, 0);
    fontSize_ = other.fontSize_;
    underline_ = other.underline_;
    lineWidth_ = other.lineWidth_;
    gray_ = other.gray_;
  }
  return *this;
}

void TPdfDocument::check(const char* what) const {
  if (!pdf_) throw EPdfError(std::string("PDF: ") + what + ": the document was moved away");
  HPDF_STATUS error = HPDF_GetError(Doc(pdf_));
  if (error == HPDF_OK) return;
  HPDF_STATUS detail = HPDF_GetErrorDetail(Doc(pdf_));
  // Resetting is needed because the state persists; without it, the next check would throw the
  // same error again.
  HPDF_ResetError(Doc(pdf_));
  throw EPdfError(ErrorText(what, error, detail));
}

void TPdfDocument::requirePage(const char* what) const {
  if (!page_) throw EPdfError(std::string("PDF: ") + what + " before the first page");
}

void TPdfDocument::SetInfo(const TPdfInfo& info) {
  const std::pair<HPDF_InfoType, const std::string*> items[] = {
      {HPDF_INFO_TITLE, &info.Title},     {HPDF_INFO_AUTHOR, &info.Author},
      {HPDF_INFO_CREATOR, &info.Creator}, {HPDF_INFO_KEYWORDS, &info.Keywords},
      {HPDF_INFO_SUBJECT, &info.Subject},
  };
  for (const auto& [type, value] : items) {
    // Every field is set, including empty ones. Each call is checked at once so that the message
    // names this step.
    HPDF_SetInfoAttr(Doc(pdf_), type, CText(*value).c_str());
    check("document information");
  }
}

void TPdfDocument::SetSinglePageLayout() {
  HPDF_SetPageLayout(Doc(pdf_), HPDF_PAGE_LAYOUT_SINGLE);
  check("page layout");
}

void TPdfDocument::SetOutlinePageMode() {
  HPDF_SetPageMode(Doc(pdf_), HPDF_PAGE_MODE_USE_OUTLINE);
  check("page mode");
}

void TPdfDocument::NewPage() {
  page_ = HPDF_AddPage(Doc(pdf_));
  // Checked before page_ is used, because a failed AddPage leaves it null.
  check("new page");
  HPDF_Page_SetWidth(Page(page_), static_cast<HPDF_REAL>(kPageWidth));
  HPDF_Page_SetHeight(Page(page_), static_cast<HPDF_REAL>(kPageHeight));
  ++pages_;
  // Reapplies the stored line width and grey to the new page, so these settings carry over between
  // pages.
  applyState();
}

void TPdfDocument::applyState() {
  // Without a page the values stay stored and take effect at the next NewPage.
  if (!page_) return;
  HPDF_Page_SetLineWidth(Page(page_), static_cast<HPDF_REAL>(lineWidth_));
  // Fill and stroke get the same grey, so text (filled) and lines (stroked) match.
  HPDF_Page_SetGrayFill(Page(page_), static_cast<HPDF_REAL>(gray_));
  HPDF_Page_SetGrayStroke(Page(page_), static_cast<HPDF_REAL>(gray_));
  check("graphics state");
}

void TPdfDocument::SetFont(TPdfFontStyle style, double size, bool underline) {
  const char* name = style == TPdfFontStyle::Bold ? "Times-Bold" : "Times-Roman";
  HPDF_Font font = HPDF_GetFont(Doc(pdf_), name, kEncoding);
  check("font");
  // The font is stored only after the check passes, so a failed lookup keeps the previous font.
  font_ = font;
  fontSize_ = size;
  underline_ = underline;
}

void TPdfDocument::SetLineWidth(double width) {
  lineWidth_ = width;
  applyState();
}

void TPdfDocument::SetGray(double level) {
  gray_ = level;
  applyState();
}

void TPdfDocument::TextOut(double x, double top, std::string_view text) {
  requirePage("text");
  std::string s = CText(text);
  // The ascent is in 1/1000 em. For an ascent of 700 at size 12 it is 8.4 points, and top 100
  // gives a baseline of 841.89 - 100 - 8.4 = 733.49.
  double ascent = HPDF_Font_GetAscent(Font(font_)) * fontSize_ / 1000.0;
  double baseline = kPageHeight - top - ascent;
  HPDF_Page page = Page(page_);
  HPDF_Page_BeginText(page);
  HPDF_Page_SetFontAndSize(page, Font(font_), static_cast<HPDF_REAL>(fontSize_));
  HPDF_Page_TextOut(page, static_cast<HPDF_REAL>(x), static_cast<HPDF_REAL>(baseline), s.c_str());
  HPDF_Page_EndText(page);
  check("text");
  if (underline_ && !s.empty()) {
    double width = TextWidth(s);
    // At size 12 the underline lies 1.2 points below the baseline and is 0.6 points wide.
    double y = baseline - fontSize_ * 0.1;
    // GSave/GRestore keep the underline's width from replacing lineWidth_ on the page.
    HPDF_Page_GSave(page);
    HPDF_Page_SetLineWidth(page, static_cast<HPDF_REAL>(fontSize_ * 0.05));
    HPDF_Page_MoveTo(page, static_cast<HPDF_REAL>(x), static_cast<HPDF_REAL>(y));
    HPDF_Page_LineTo(page, static_cast<HPDF_REAL>(x + width), static_cast<HPDF_REAL>(y));
    HPDF_Page_Stroke(page);
    HPDF_Page_GRestore(page);
    check("underline");
  }
}

double TPdfDocument::TextWidth(std::string_view text) const {
  std::string s = CText(text);
  HPDF_TextWidth w = HPDF_Font_TextWidth(Font(font_), reinterpret_cast<const HPDF_BYTE*>(s.data()),
                                         static_cast<HPDF_UINT>(s.size()));
  check("text width");
  // A width of 2500 units at size 12 gives 30 points. No page is needed.
  return w.width * fontSize_ / 1000.0;
}

void TPdfDocument::Rectangle(double x1, double y1, double x2, double y2) {
  requirePage("rectangle");
  if (x2 < x1) std::swap(x1, x2);
  if (y2 < y1) std::swap(y1, y2);
  // The upper screen edge y2 becomes the lower PDF edge. For corners (10,20) and (110,70) the
  // result is x 10, y 771.89, width 100, height 50.
  HPDF_Page_Rectangle(Page(page_), static_cast<HPDF_REAL>(x1), static_cast<HPDF_REAL>(kPageHeight - y2),
                      static_cast<HPDF_REAL>(x2 - x1), static_cast<HPDF_REAL>(y2 - y1));
  HPDF_Page_Stroke(Page(page_));
  check("rectangle");
}

void TPdfDocument::SaveToFile(const std::string& path) {
  HPDF_STATUS status = HPDF_SaveToFile(Doc(pdf_), path.c_str());
  // Both the returned status and the error state are tested; the state's code is reported in
  // preference to the status.
  if (status != HPDF_OK || HPDF_GetError(Doc(pdf_)) != HPDF_OK) {
    HPDF_STATUS detail = HPDF_GetErrorDetail(Doc(pdf_));
    HPDF_STATUS error = HPDF_GetError(Doc(pdf_));
    HPDF_ResetError(Doc(pdf_));
    throw EPdfError(
        ErrorText(("the file \"" + path + "\" cannot be written").c_str(), error ? error : status, detail));
  }
}

std::string TPdfDocument::SaveToBytes() {
  if (!pdf_) throw EPdfError("PDF: the document was moved away");
  HPDF_Doc doc = Doc(pdf_);
  if (HPDF_SaveToStream(doc) != HPDF_OK || HPDF_GetError(doc) != HPDF_OK) {
    // Throws with libharu's code when its state is set; otherwise the generic error below is
    // thrown.
    check("the document cannot be made");
    throw EPdfError("PDF: the document cannot be made");
  }
  std::string bytes(HPDF_GetStreamSize(doc), '\0');
  HPDF_UINT32 size = static_cast<HPDF_UINT32>(bytes.size());
  // Rewinds the in-memory stream so the read starts at its first byte.
  HPDF_ResetStream(doc);
  if (!bytes.empty()) {
    HPDF_STATUS status = HPDF_ReadFromStream(doc, reinterpret_cast<HPDF_BYTE*>(bytes.data()), &size);
    // The end of the stream is reported once everything has been read.
    HPDF_ResetError(doc);
    if (status != HPDF_OK && status != HPDF_STREAM_EOF)
      throw EPdfError("PDF: the document cannot be read back");
    // size now holds the bytes actually read, so the string is trimmed to them.
    bytes.resize(size);
  }
  return bytes;
}

}  // namespace quarnel
