#pragma once
// The support report "Codes.pdf": one page (more when the body is long) naming
// the date, the database engine, the catalogue version, the need-of-update
// answer, the contact data of the person who asks for support, the last message
// of the tool with the errors it collected and, when no connection could be
// made, the connection data with the password masked.
//
// All texts are Windows-1252.

#include <cstddef>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace quarnel {

class TQuarnel;

// Everything the report shows.
struct TReportContent {
  std::string hospital;
  std::string station;
  std::string Name;
  std::string mail;
  std::string phone;
  std::string Version;
  std::string Text;  // report body; may hold line breaks
  std::string dbType;
  std::string Need;
  std::string DateTime;  // the moment of writing, as shown
  bool Connected = false;
  std::string DBase;       // data source, user and the password's length: shown only
  std::string DBUser;      // when there is no connection
  std::string SupportFax;  // the support desk's contact data
  std::string SupportMail;
};

// Lines of a text as a string list takes them: split at CR LF, CR or LF; a
// final line break starts no further line.
std::vector<std::string> ReportLines(const std::string& text);

// The body lines: the fixed first line, the lines of `Text` and, without a
// connection, the support notice.
std::vector<std::string> ReportBodyLines(const TReportContent& content);

// The body lines that fit one page below each other while the data block
// keeps its height; each line the data block grows by takes one of them.
inline constexpr std::size_t kReportBodyLinesPerPage = 33;

// Breaks `line` into pieces that are at most `width` wide as `measure` measures
// them: at the last blank that lets a piece fit (the blanks at a break are
// dropped), or between two characters where a single word is wider than
// `width` on its own. A line that fits stays whole and an empty line stays one
// empty piece; otherwise no piece is empty or blanks only.
std::vector<std::string> WrapReportLine(const std::string& line, double width,
                                        const std::function<double(std::string_view)>& measure);

// The current date and time as the report shows it ("dd.mm.yyyy hh:nn:ss").
std::string ReportDateTimeNow();

// The report's file name; createPDF writes it into the current folder.
inline constexpr const char* kReportFileName = "Codes.pdf";

// The folder the report goes to (the current folder), as program text.
std::string ReportFolder();

// Writes the report as `FileName` (program text), replacing an older report in
// one step (WriteNewFileExactName): the new report is written beside it and
// renamed over it, so a report that cannot be written leaves the older one as
// it was. Only a file of exactly that name is replaced: a file whose name
// differs only in letter case is another file and stays, and a symbolic link is
// replaced itself, never followed. Body lines wider than the body frame are
// wrapped inside it, and so are values wider than the data block, whose labels
// move down with them; a data block taller than its frame makes both upper
// frames taller and the body frame shorter. A body longer than one page
// continues on further pages with the same layout.
// Throws EPdfError when the document cannot be made and std::system_error when
// the file cannot be written.
void WriteCodesReport(const std::string& FileName, const TReportContent& content);

// A report that could not be written; the text says so, with the file's
// absolute path and the cause.
class EReportNotWritten : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The engine's report: writes "Codes.pdf" into the current folder from the
// engine's report data and connection data, and opens it with the desktop's
// program for PDF files (`pisReader` asks the writer to open it itself; the
// program opens it here). A file that cannot be written raises
// EReportNotWritten; nothing is opened then, and an older report stays. When
// the document cannot be opened, a message names its absolute path; the
// report stays on disk and the answer is false.
bool createPDF(TQuarnel& engine, bool pisReader);

}  // namespace quarnel
