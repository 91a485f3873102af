#pragma once
// The program's PDF writer: a document with a drawing canvas, a small layer
// over libharu. It offers what the support report needs and nothing more: document information, page layout
// and page mode, pages of A4 size, the standard Times fonts (never embedded) with Windows-1252 text sent as
// WinAnsiEncoding, lines of text, rectangles and Flate-compressed page content.
//
// Coordinates are points (1/72 inch) from the page's upper left corner with y
// growing downward, as on a screen canvas; the writer turns them into PDF's
// lower-left system.
//
// Every failure of the library raises EPdfError; nothing is written to disk
// before SaveToFile, and SaveToBytes leaves the writing to the caller.

#include <stdexcept>
#include <string>
#include <string_view>

namespace quarnel {

class EPdfError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

enum class TPdfFontStyle { Regular, Bold };

// Document information; every text is Windows-1252.
struct TPdfInfo {
  std::string Title;
  std::string Author;
  std::string Creator;
  std::string Keywords;
  std::string Subject;
};

class TPdfDocument {
 public:
  // A4 portrait.
  static constexpr double kPageWidth = 595.276;
  static constexpr double kPageHeight = 841.89;

  // An empty document with Flate compression switched on. Throws EPdfError.
  TPdfDocument();
  ~TPdfDocument();
  TPdfDocument(TPdfDocument&& other) noexcept;
  TPdfDocument& operator=(TPdfDocument&& other) noexcept;
  TPdfDocument(const TPdfDocument&) = delete;
  TPdfDocument& operator=(const TPdfDocument&) = delete;

  void SetInfo(const TPdfInfo& info);
  // Asks the viewer for one page at a time (PageLayout SinglePage).
  void SetSinglePageLayout();
  // Asks the viewer to show the outline pane (PageMode UseOutlines).
  void SetOutlinePageMode();

  // Starts a new page; the drawing calls below draw on it. Font, line width and
  // grey level carry over to the new page.
  void NewPage();
  int PageCount() const { return pages_; }

  // Selects Times in the given style and size (points). Underlined text gets a
  // line under its baseline.
  void SetFont(TPdfFontStyle style, double size, bool underline = false);
  void SetLineWidth(double width);
  // Grey level 0 (black) to 1 (white) for text and lines.
  void SetGray(double level);

  // Draws one line of Windows-1252 text with its left end at `x` and the upper
  // edge of the font's ascent at `top`. A byte 0 ends the text.
  void TextOut(double x, double top, std::string_view text);
  // The width of `text` in the current font and size, in points.
  double TextWidth(std::string_view text) const;
  // The outline of the rectangle with the corners (x1, y1) and (x2, y2), in any order.
  void Rectangle(double x1, double y1, double x2, double y2);

  // Writes the document to `path` (a file-system path). Throws EPdfError naming
  // the path when the file cannot be written.
  void SaveToFile(const std::string& path);
  // The whole document as it would be written. Throws EPdfError.
  std::string SaveToBytes();

 private:
  void check(const char* what) const;
  void requirePage(const char* what) const;
  void applyState();

  void* pdf_ = nullptr;   // HPDF_Doc
  void* page_ = nullptr;  // HPDF_Page of the current page
  void* font_ = nullptr;  // HPDF_Font
  int pages_ = 0;
  double fontSize_ = 12;
  bool underline_ = false;
  double lineWidth_ = 1;
  double gray_ = 0;
};

}  // namespace quarnel
