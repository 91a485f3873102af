#include "QuarnelReport.h"

#include <algorithm>
#include <ctime>
#include <iterator>
#include <system_error>
#include <vector>

#include "PdfDocument.h"
#include "SystemText.h"
#include "cvIO.h"
#include "oQuarnel.h"

namespace quarnel {

namespace {

constexpr double kFontSize = 12;
constexpr double kTitleSize = 14;
constexpr double kLineHeight = 15;
// Body lines start at x 45, 5 points inside the body frame (x 40 to 550); they
// end at the same distance from its right edge, clear of the frame's line.
constexpr double kBodyLeft = 45;
constexpr double kBodyWidth = 550 - 5 - kBodyLeft;
// The data block's values start at x 320 and end as the body lines do.
constexpr double kValueLeft = 320;
constexpr double kValueWidth = 550 - 5 - kValueLeft;
// The rows the data block holds without growing: its ten labels and one more.
constexpr std::size_t kDataRowsInFrame = 11;

// The upper edge of a line centred vertically in the box from `y1` to `y2`.
double CentredTop(double y1, double y2, double fontSize) {
  if (y2 < y1) std::swap(y1, y2);
  return y1 + ((y2 - y1) - fontSize) / 2;
}

// One row of the data block: a label (empty where a value goes on) and a piece
// of a value.
struct TDataRow {
  std::string label;
  std::string value;
};

void DrawPage(TPdfDocument& doc, const TReportContent& content, const std::vector<TDataRow>& rows,
              const std::vector<std::string>& body, std::size_t firstBodyLine, std::size_t bodyLinesPerPage) {
  doc.NewPage();

  doc.SetFont(TPdfFontStyle::Bold, kTitleSize, true);
  const std::string title = "CORVANE Kataloge";
  double titleX = 50 + ((550 - 50) - doc.TextWidth(title)) / 2;
  doc.TextOut(titleX, CentredTop(0, 50, kTitleSize), title);

  doc.SetLineWidth(2);
  doc.SetFont(TPdfFontStyle::Regular, kFontSize);

  const std::string support[] = {"Fax an",
                                 "",
                                 "CORVANE Support",
                                 "   " + content.SupportFax,
                                 "",
                                 "oder per Email an",
                                 " " + content.SupportMail};
  for (int k = 1; k <= 7; ++k) doc.TextOut(45, CentredTop(30, 90 + 30 * k, kFontSize), support[k - 1]);

  for (std::size_t k = 1; k <= rows.size(); ++k) {
    const double top = CentredTop(30, 60 + 30 * static_cast<double>(k), kFontSize);
    doc.TextOut(235, top, rows[k - 1].label);
    doc.TextOut(kValueLeft, top, rows[k - 1].value);
  }

  // Rows beyond the frame's own make both upper frames taller and move the
  // body frame down by as much.
  const double grown =
      kLineHeight * static_cast<double>(rows.size() - std::min(rows.size(), kDataRowsInFrame));
  doc.Rectangle(40, 50, 220, 220 + grown);
  doc.Rectangle(230, 50, 550, 220 + grown);
  doc.Rectangle(40, 240 + grown, 550, 750);

  std::size_t last = std::min(body.size(), firstBodyLine + bodyLinesPerPage);
  for (std::size_t i = firstBodyLine; i < last; ++i) {
    double k = static_cast<double>(i - firstBodyLine + 1);
    doc.TextOut(kBodyLeft, grown + CentredTop(30, 450 + 30 * k, kFontSize), body[i]);
  }
}

// The data block's rows: the labels beside the lines of the values, each value
// line wrapped inside the block; a label stands beside the first piece of its
// line, and the following labels move down with their lines. A value holding
// a line break of its own still moves the values after it against their labels.
std::vector<TDataRow> DataRows(const TReportContent& content,
                               const std::function<double(std::string_view)>& measure) {
  static const char* const kLabels[] = {"Datum:",       "Datenbank:", "Version:", "Notwendigkeit:", "",
                                        "Krankenhaus:", "Abteilung:", "Name:",    "Telefon:",       "Email:"};
  const std::string crlf = "\r\n";
  const std::vector<std::string> values =
      ReportLines(content.DateTime + crlf + content.dbType + crlf + content.Version + crlf + content.Need +
                  crlf + crlf + content.hospital + crlf + content.station + crlf + content.Name + crlf +
                  content.phone + crlf + content.mail + crlf);
  std::vector<TDataRow> rows;
  const std::size_t lines = std::max(values.size(), std::size(kLabels));
  for (std::size_t k = 0; k < lines; ++k) {
    const std::string label = k < std::size(kLabels) ? kLabels[k] : "";
    const std::string value = k < values.size() ? values[k] : "";
    bool first = true;
    for (std::string& piece : WrapReportLine(value, kValueWidth, measure)) {
      rows.push_back({first ? label : std::string(), std::move(piece)});
      first = false;
    }
  }
  return rows;
}

}  // namespace

std::vector<std::string> ReportLines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  std::size_t i = 0;
  while (i < text.size()) {
    char c = text[i];
    if (c == '\r' || c == '\n') {
      lines.push_back(text.substr(start, i - start));
      i += (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ? 2 : 1;
      start = i;
    } else {
      ++i;
    }
  }
  if (start < text.size()) lines.push_back(text.substr(start));
  return lines;
}

std::vector<std::string> WrapReportLine(const std::string& line, double width,
                                        const std::function<double(std::string_view)>& measure) {
  std::vector<std::string> pieces;
  std::string_view rest(line);
  while (!rest.empty() && measure(rest) > width) {
    // The longest beginning that fits; one character at least, so the line
    // always gets shorter.
    std::size_t low = 1, high = rest.size();
    while (low < high) {
      std::size_t mid = (low + high + 1) / 2;
      if (measure(rest.substr(0, mid)) <= width)
        low = mid;
      else
        high = mid - 1;
    }
    // A blank right after the part that fits is a break as good as one inside it.
    std::size_t end = low;
    std::size_t blank = rest.substr(0, low + 1).find_last_of(' ');
    if (blank != std::string_view::npos) {
      std::string_view before = rest.substr(0, blank);
      std::size_t last = before.find_last_not_of(' ');
      if (last != std::string_view::npos) end = last + 1;
    }
    // Blanks alone that overhang the room make no piece of their own.
    std::string_view piece = rest.substr(0, end);
    if (piece.find_first_not_of(' ') != std::string_view::npos) pieces.emplace_back(piece);
    rest.remove_prefix(end);
    rest.remove_prefix(std::min(rest.size(), rest.find_first_not_of(' ')));
  }
  if (!rest.empty() || pieces.empty()) pieces.emplace_back(rest);
  return pieces;
}

std::vector<std::string> ReportBodyLines(const TReportContent& content) {
  std::vector<std::string> body = ReportLines(content.Text);
  body.insert(body.begin(), "CORVANE Kataloge aktualisieren");
  if (!content.Connected) {
    body.push_back("");
    body.push_back("Supporthinweis:");
    body.push_back("Es kann keine Verbindung zur Datenbank \"" + content.DBase + "\" hergestellt werden!");
    // The password stays hidden, its length too: the mark is always the same.
    body.push_back("Benutzer: \"" + content.DBUser + "\", Passwort: \"???\"");
  }
  return body;
}

std::string ReportDateTimeNow() {
  std::time_t now = std::time(nullptr);
  std::tm tm{};
  localtime_r(&now, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%d.%m.%Y %H:%M:%S", &tm);
  return buf;
}

std::string ReportFolder() {
  const std::string folder = CurrentFolderPath();
  return folder.empty() ? "." : SystemTextToProgram(folder);
}

void WriteCodesReport(const std::string& FileName, const TReportContent& content) {
  TPdfDocument doc;
  // Every line is measured in the font of the values and the body.
  doc.SetFont(TPdfFontStyle::Regular, kFontSize);
  const auto measure = [&doc](std::string_view text) { return doc.TextWidth(text); };
  const std::vector<TDataRow> rows = DataRows(content, measure);
  std::vector<std::string> body;
  for (const std::string& line : ReportBodyLines(content))
    for (std::string& piece : WrapReportLine(line, kBodyWidth, measure)) body.push_back(std::move(piece));
  // A data block taller than its frame takes its rows from the body's page.
  const std::size_t grown = rows.size() - std::min(rows.size(), kDataRowsInFrame);
  const std::size_t bodyLinesPerPage = kReportBodyLinesPerPage - std::min(grown, kReportBodyLinesPerPage - 1);

  doc.SetInfo({"Kataloge aktualisieren", "corvane: Codes", "CORVANE", "Kataloge aktualisieren", "Codes"});
  doc.SetSinglePageLayout();
  doc.SetOutlinePageMode();
  doc.SetGray(0);
  std::size_t first = 0;
  do {
    DrawPage(doc, content, rows, body, first, bodyLinesPerPage);
    first += bodyLinesPerPage;
  } while (first < body.size());
  WriteNewFileExactName(FileName, doc.SaveToBytes());
}

bool createPDF(TQuarnel& engine, bool pisReader) {
  TReportContent content;
  const TRText& data = engine.Data;
  content.hospital = data.hospital;
  content.station = data.station;
  content.Name = data.Name;
  content.mail = data.mail;
  content.phone = data.phone;
  content.Version = data.Version;
  content.Text = data.Text;
  content.dbType = data.dbType;
  content.Need = data.Need;
  content.DateTime = ReportDateTimeNow();
  content.Connected = engine.DBConnect() != nullptr;
  content.DBase = engine.DBase();
  content.DBUser = engine.DBUser();
  content.SupportFax = engine.Support().fax;
  content.SupportMail = engine.Support().mail;
  // Relative to the current folder, whatever characters its path holds.
  try {
    WriteCodesReport(kReportFileName, content);
  } catch (const std::system_error& e) {
    throw EReportNotWritten("Es wurde kein Bericht geschrieben: Die Datei " + ReportFolder() + "/" +
                            kReportFileName + " kann nicht geschrieben werden (" +
                            SystemErrorText(e.code().value()) + ").");
  }

  // The writer never opens the file itself; the program always does, once.
  (void)pisReader;
  return ShellExecute_AndWait(kReportFileName, {}, false);
}

}  // namespace quarnel
