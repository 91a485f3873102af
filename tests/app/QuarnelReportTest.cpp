#include "QuarnelReport.h"

#include <gtest/gtest.h>

#include <QImage>
#include <sstream>
#include <system_error>

#include "../platform/PdfProbe.h"
#include "Cp1252.h"
#include "PdfDocument.h"
#include "TestSupport.h"

namespace quarnel {
namespace {

using test::PdfWord;
using test::PdfWords;
using test::TempDir;

TReportContent SampleContent() {
  TReportContent c;
  c.hospital = "St. J\xfcrgen";
  c.station = "An\xe4sthesie";
  c.Name = "Erika Muster";
  c.mail = "erika@example.org";
  c.phone = "";
  c.Version = "2019 ==> 2024";
  c.Text = "Zeile eins\r\nZeile zwei";
  c.dbType = "MySQL / MariaDB";
  c.Need = "Ja";
  c.DateTime = "01.02.2024 03:04:05";
  c.Connected = true;
  c.DBase = "codes";
  c.DBUser = "dba";
  c.SupportFax = "0000-111";
  c.SupportMail = "hilfe@example.org";
  return c;
}

// Writes the sample report with `text` as its body into `dir`; answers the file.
std::string WriteSampleWithBody(const TempDir& dir, const std::string& text) {
  const std::string file = (dir / "Codes.pdf").string();
  TReportContent c = SampleContent();
  c.Text = text;
  WriteCodesReport(file, c);
  return file;
}

// The words of the line whose first word starts at (x, top) on `page` and that
// begin left of `xEnd`, joined by blanks.
std::string LineAt(const std::vector<PdfWord>& words, int page, double x, double top, double xEnd = 600) {
  std::string line;
  bool started = false;
  for (const auto& w : words) {
    if (w.page != page || std::abs(w.yMin - top) > 0.5) continue;
    if (!started && std::abs(w.xMin - x) > 0.5) continue;
    if (started && (w.xMin < x || w.xMin >= xEnd)) continue;
    line += (started ? " " : "") + w.text;
    started = true;
  }
  return line;
}

TEST(QuarnelReport, LinesSplitAsAStringListDoes) {
  const std::pair<std::string, std::vector<std::string>> cases[] = {
      {"", {}},
      {"a", {"a"}},
      {"a\r\n", {"a"}},
      {"a\r\n\r\nb", {"a", "", "b"}},
      {"a\rb\nc", {"a", "b", "c"}},
      {"\r\n", {""}},
  };
  for (const auto& [text, lines] : cases) EXPECT_EQ(ReportLines(text), lines) << text;
}

TEST(QuarnelReport, PlacesBlocksAndLinesWhereTheLayoutSays) {
  TempDir dir;
  std::string file = (dir / "Codes.pdf").string();
  WriteCodesReport(file, SampleContent());
  auto words = PdfWords(file);

  // Title centred in the box from x 50 to 550, 14 points in a 50 point high box.
  auto title = std::find_if(words.begin(), words.end(), [](const PdfWord& w) { return w.text == "CORVANE"; });
  ASSERT_NE(title, words.end());
  EXPECT_NEAR(title->yMin, 18, 0.5);
  double titleEnd = 0;
  for (const auto& w : words)
    if (w.text == "Kataloge" && std::abs(w.yMin - 18) < 0.5) titleEnd = w.xMax;
  EXPECT_NEAR((title->xMin + titleEnd) / 2, 300, 1.0);

  // Support block: line k at y 54 + 15k.
  EXPECT_EQ(LineAt(words, 1, 45, 69, 220), "Fax an");
  EXPECT_EQ(LineAt(words, 1, 45, 99, 220), "CORVANE Support");
  EXPECT_EQ(LineAt(words, 1, 45, 144, 220), "oder per Email an");
  // The contact lines are indented by three blanks (fax) and one blank (mail).
  auto fax = std::find_if(words.begin(), words.end(), [](const PdfWord& w) { return w.text == "0000-111"; });
  auto mail = std::find_if(words.begin(), words.end(),
                           [](const PdfWord& w) { return w.text == "hilfe@example.org"; });
  ASSERT_NE(fax, words.end());
  ASSERT_NE(mail, words.end());
  EXPECT_NEAR(fax->yMin, 114, 0.5);
  EXPECT_NEAR(fax->xMin, 45 + 3 * 3.0, 0.5);  // a Times blank is 0.25 em
  EXPECT_NEAR(mail->yMin, 159, 0.5);
  EXPECT_NEAR(mail->xMin, 45 + 3.0, 0.5);

  // Data block: label and value k at y 39 + 15k.
  const std::tuple<double, std::string, std::string> data[] = {
      {54, "Datum:", "01.02.2024 03:04:05"},
      {69, "Datenbank:", "MySQL / MariaDB"},
      {84, "Version:", "2019 ==> 2024"},
      {99, "Notwendigkeit:", "Ja"},
      {129, "Krankenhaus:", "St. J\xc3\xbcrgen"},
      {144, "Abteilung:", "An\xc3\xa4sthesie"},
      {159, "Name:", "Erika Muster"},
      {174, "Telefon:", ""},
      {189, "Email:", "erika@example.org"},
  };
  for (const auto& [top, label, value] : data) {
    EXPECT_EQ(LineAt(words, 1, 235, top, 320), label) << top;
    EXPECT_EQ(LineAt(words, 1, 320, top), value) << top;
  }

  // Body: line k at y 234 + 15k; with a connection no support notice follows.
  EXPECT_EQ(LineAt(words, 1, 45, 249), "CORVANE Kataloge aktualisieren");
  EXPECT_EQ(LineAt(words, 1, 45, 264), "Zeile eins");
  EXPECT_EQ(LineAt(words, 1, 45, 279), "Zeile zwei");
  for (const auto& w : words) EXPECT_NE(w.text, "Supporthinweis:");
}

TEST(QuarnelReport, WithoutConnectionEndsWithTheSupportNoticeAndMasksThePassword) {
  TempDir dir;
  std::string file = (dir / "Codes.pdf").string();
  TReportContent c = SampleContent();
  c.Connected = false;
  c.Text = "Meldung";
  c.DBase = "codes";
  c.DBUser = "dba";
  WriteCodesReport(file, c);
  auto words = PdfWords(file);
  EXPECT_EQ(LineAt(words, 1, 45, 264), "Meldung");
  EXPECT_EQ(LineAt(words, 1, 45, 294), "Supporthinweis:");
  EXPECT_EQ(LineAt(words, 1, 45, 309),
            "Es kann keine Verbindung zur Datenbank \"codes\" hergestellt werden!");
  EXPECT_EQ(LineAt(words, 1, 45, 324), "Benutzer: \"dba\", Passwort: \"???\"");
  std::string raw = test::RunCapture("pdftotext " + test::ShellQuote(file) + " -");
  EXPECT_EQ(raw.find("qzx"), std::string::npos);
}

TEST(QuarnelReport, ALongBodyContinuesOnFurtherPagesInTheSameLayout) {
  std::string forty, wrapped;
  for (int i = 1; i <= 40; ++i) forty += "Fehlerzeile" + std::to_string(i) + "\r\n";
  for (int i = 1; i <= 31; ++i) wrapped += "Zeile" + std::to_string(i) + "\r\n";
  // Body lines 33 and 34 are the two halves of one line: they count as two.
  wrapped += std::string(50, 'w') + " " + std::string(50, 'v') + "\r\n";
  const struct {
    const char* what;
    std::string text;
    std::string lastOnFirst, firstOnSecond;
    int linesOnSecond;
    std::string lastOnSecond;
  } cases[] = {
      // 41 body lines: 33 on the first page, 8 on the second.
      {"lines", forty, "Fehlerzeile32", "Fehlerzeile33", 8, "Fehlerzeile40"},
      {"a wrapped line", wrapped, std::string(50, 'w'), std::string(50, 'v'), 1, std::string(50, 'v')},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.what);
    TempDir dir;
    const std::string file = WriteSampleWithBody(dir, k.text);

    EXPECT_EQ(test::PdfInfo(file)["Pages"], "2");
    auto words = PdfWords(file);
    EXPECT_EQ(LineAt(words, 1, 45, 234 + 15 * 33), k.lastOnFirst);
    EXPECT_EQ(LineAt(words, 2, 45, 249), k.firstOnSecond);
    EXPECT_EQ(LineAt(words, 2, 45, 234 + 15 * k.linesOnSecond), k.lastOnSecond);
    EXPECT_EQ(LineAt(words, 2, 235, 54, 320), "Datum:");
    EXPECT_EQ(LineAt(words, 2, 45, 69, 220), "Fax an");
    for (const auto& w : words) {
      EXPECT_LE(w.yMax, 750) << w.text << " on page " << w.page << " runs below the body frame";
    }
  }
}

TEST(QuarnelReport, WrapsALineAtBlanksAndAWordTooLongForTheWidthBetweenCharacters) {
  // Every character is one unit wide.
  auto length = [](std::string_view text) { return static_cast<double>(text.size()); };
  const struct {
    std::string line;
    std::vector<std::string> pieces;
  } cases[] = {
      {"", {""}},
      {"abcdefghij", {"abcdefghij"}},                       // exactly as wide as the room
      {"   abc", {"   abc"}},                               // an indented line keeps its blanks
      {"abc defg hij", {"abc defg", "hij"}},                // the last blank that lets a piece fit
      {"abcdefghij klm", {"abcdefghij", "klm"}},            // a blank right after a full piece
      {"abc  de   fghijklmno", {"abc  de", "fghijklmno"}},  // blanks at a break go
      {"abcdefghijklmnopqrstuvw", {"abcdefghij", "klmnopqrst", "uvw"}},
      {"ab cdefghijklmnop", {"ab", "cdefghijkl", "mnop"}},
      {"abcdefghij          ", {"abcdefghij"}},  // blanks that only overhang
      {"            x", {"x"}},                  // blanks then a word: no empty piece
  };
  for (const auto& c : cases) EXPECT_EQ(WrapReportLine(c.line, 10, length), c.pieces) << c.line;
}

// The words of the body lines on all pages, in order: every word below the
// fixed first line whose upper edge lies inside the body frame.
std::vector<PdfWord> BodyWords(const std::vector<PdfWord>& words) {
  std::vector<PdfWord> body;
  for (const auto& w : words)
    if (w.yMin > 255 && w.yMin < 750) body.push_back(w);
  return body;
}

std::vector<std::string> Words(const std::string& text) {
  std::vector<std::string> words;
  std::istringstream in(text);
  for (std::string w; in >> w;) words.push_back(w);
  return words;
}

TEST(QuarnelReport, ALongBodyLineIsWrappedInsideTheBodyFrameWithEveryWord) {
  const std::string error =
      "Fehler beim Erzeugen und aktualisieren des CORVANE-Katalogs.  (Sonstiger Datenbankfehler (MY_SQL). "
      "Errorcode=3730, [ma-3.1.20][10.11.6-MariaDB-0+deb12u1]Cannot drop table 'katalog' referenced by a "
      "foreign key constraint 'ref_ibfk_1' on table 'ref'[HY000] DROP TABLE katalog)";
  const struct {
    const char* what;
    std::string text;
    bool wholeWords;  // every word of the text stays whole
  } cases[] = {
      {"an error line", "Fehler: (\r\n" + error + "\r\n)", true},
      {"umlauts",
       std::string(40, 'x') +
           " \xdc"
           "berm\xe4\xdf"
           "ig gro\xdf"
           "e W\xf6rter " +
           error,
       true},
      {"a word wider than the frame",
       "Datei: /var/lib/quarnel/" + std::string(120, 'a') + std::string(30, 'b') + ".sql fehlt", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    auto body = BodyWords(PdfWords(WriteSampleWithBody(dir, c.text)));
    ASSERT_FALSE(body.empty());
    std::vector<double> tops;
    std::string shown, given;
    std::vector<std::string> shownWords;
    for (const auto& w : body) {
      EXPECT_GE(w.xMin, 45 - 0.5) << w.text;
      EXPECT_LT(w.xMax, 549) << w.text << " runs into or past the right edge of the body frame";
      if (tops.empty() || std::abs(w.yMin - tops.back()) > 0.5) tops.push_back(w.yMin);
      shown += w.text;
      shownWords.push_back(w.text);
    }
    EXPECT_GT(tops.size(), ReportLines(c.text).size()) << "the long line takes more than one line";
    for (size_t i = 0; i < tops.size(); ++i) EXPECT_NEAR(tops[i], 264 + 15.0 * i, 0.5) << i;
    for (const std::string& w : Words(Cp1252ToUtf8(c.text))) given += w;
    EXPECT_EQ(shown, given) << "every character of the text, in order";
    if (c.wholeWords) {
      EXPECT_EQ(shownWords, Words(Cp1252ToUtf8(c.text)));
    }
  }
}

TEST(QuarnelReport, AValueWithItsOwnLineBreakShiftsTheFollowingValues) {
  TempDir dir;
  std::string file = (dir / "Codes.pdf").string();
  TReportContent c = SampleContent();
  c.hospital = "Haus\r\nNord";
  WriteCodesReport(file, c);
  auto words = PdfWords(file);
  EXPECT_EQ(LineAt(words, 1, 320, 129), "Haus");
  EXPECT_EQ(LineAt(words, 1, 320, 144), "Nord");
  EXPECT_EQ(LineAt(words, 1, 320, 159), "An\xc3\xa4sthesie");
}

// The heights at which the first page of `file`, drawn at one pixel a point,
// has a dark horizontal line across the column `x`.
std::vector<int> DarkRowsAt(const std::string& file, int x, const TempDir& dir) {
  const std::string png = (dir / "page").string();
  test::RunCapture("pdftoppm -r 72 -gray -png -singlefile -f 1 -l 1 " + test::ShellQuote(file) + " " +
                   test::ShellQuote(png));
  QImage page(QString::fromStdString(png + ".png"));
  std::vector<int> rows;
  for (int y = 0; y < page.height(); ++y)
    if (qGray(page.pixel(x, y)) < 128 && (rows.empty() || rows.back() < y - 1)) rows.push_back(y);
  return rows;
}

// Contact values as long as users type them (a hospital name of 86 or 95
// characters, every field at the print dialog's limit) are wrapped inside the
// data block, as body lines are: every character is shown, none past the
// frame; a label stays beside the first line of its value, the following
// labels move down with their values, and the frames grow so that the body
// frame begins below the data block.
TEST(QuarnelReport, LongContactValuesWrapInsideTheDataBlockWhichGrowsWithThem) {
  const std::string w120(120, 'W');
  const struct {
    const char* what;
    std::string hospital, station, name, phone, mail;
  } cases[] = {
      {"86 characters",
       "Klinik f\xfcr An\xe4sthesiologie, operative Intensivmedizin und Schmerztherapie Bremen-Nord.",
       "An\xe4sthesie", "Erika Muster", "0421 12345", "erika@example.org"},
      {"95 characters",
       "Universit\xe4tsklinikum, Klinik f\xfcr An\xe4sthesiologie, Intensivmedizin und Schmerztherapie im "
       "Norden",
       "An\xe4sthesie", "Erika Muster", "0421 12345", "erika@example.org"},
      {"every field at the limit", w120, w120, w120, w120, w120},
  };
  ASSERT_EQ(std::string(cases[0].hospital).size(), 86u);
  ASSERT_EQ(std::string(cases[1].hospital).size(), 95u);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    const std::string file = (dir / "Codes.pdf").string();
    TReportContent content = SampleContent();
    content.hospital = c.hospital;
    content.station = c.station;
    content.Name = c.name;
    content.phone = c.phone;
    content.mail = c.mail;
    WriteCodesReport(file, content);
    const auto words = PdfWords(file);

    // The frames on the first page, found at x 233, between the data block's
    // left edge and its labels: the data block's top and bottom, then the body
    // frame's top.
    const std::vector<int> lines = DarkRowsAt(file, 233, dir);
    ASSERT_GE(lines.size(), 3u);
    const double dataBottom = lines[1], bodyTop = lines[2];
    EXPECT_NEAR(bodyTop - dataBottom, 20, 1.5);

    // The fields in their order, each label beside the first line of its
    // value, the value's lines one below the other up to the next label.
    const std::pair<const char*, std::string> fields[] = {{"Krankenhaus:", c.hospital},
                                                          {"Abteilung:", c.station},
                                                          {"Name:", c.name},
                                                          {"Telefon:", c.phone},
                                                          {"Email:", c.mail}};
    std::vector<double> labelTops;
    for (const auto& field : fields) {
      const auto label = std::find_if(words.begin(), words.end(), [&](const PdfWord& w) {
        return w.page == 1 && w.text == field.first && std::abs(w.xMin - 235) < 0.5;
      });
      ASSERT_NE(label, words.end()) << field.first;
      labelTops.push_back(label->yMin);
    }
    EXPECT_NEAR(labelTops.front(), 129, 0.5);
    for (size_t i = 0; i < std::size(fields); ++i) {
      SCOPED_TRACE(fields[i].first);
      const double end = i + 1 < std::size(fields) ? labelTops[i + 1] : bodyTop;
      std::string shown;
      std::vector<double> tops;
      for (const auto& w : words) {
        if (w.page != 1 || w.xMin < 319.5 || w.yMin < labelTops[i] - 0.5 || w.yMin > end - 0.5) continue;
        EXPECT_LT(w.xMax, 549) << w.text << " runs into or past the right edge of the data block";
        EXPECT_LT(w.yMax, dataBottom) << w.text << " runs below the data block";
        shown += w.text;
        if (std::find_if(tops.begin(), tops.end(), [&](double t) { return std::abs(t - w.yMin) < 0.5; }) ==
            tops.end())
          tops.push_back(w.yMin);
      }
      std::string given;
      for (const std::string& word : Words(Cp1252ToUtf8(fields[i].second))) given += word;
      EXPECT_EQ(shown, given) << "every character of the value, in order";
      std::sort(tops.begin(), tops.end());
      for (size_t k = 0; k < tops.size(); ++k) EXPECT_NEAR(tops[k], labelTops[i] + 15.0 * k, 0.5);
      if (i + 1 < std::size(fields)) {
        EXPECT_NEAR(end, labelTops[i] + 15.0 * tops.size(), 0.5) << "the next label follows the last line";
      }
    }
    // The body's first line stands 9 points below its frame's edge, as before.
    const auto bodyFirst = std::find_if(words.begin(), words.end(), [&](const PdfWord& w) {
      return w.page == 1 && w.text == "CORVANE" && std::abs(w.xMin - 45) < 0.5 && w.yMin > bodyTop;
    });
    ASSERT_NE(bodyFirst, words.end());
    EXPECT_NEAR(bodyFirst->yMin - bodyTop, 9, 1.5) << bodyTop;
    EXPECT_EQ(LineAt(words, 1, 45, bodyFirst->yMin), "CORVANE Kataloge aktualisieren");
    for (const auto& w : words) {
      if (w.page == 1 && w.yMin > 60 && w.yMin < bodyTop) {
        EXPECT_LT(w.yMax, dataBottom) << w.text << " runs below the upper frames";
      }
    }
  }
}

TEST(QuarnelReport, AFileThatCannotBeWrittenRaises) {
  TempDir dir;
  EXPECT_THROW(WriteCodesReport((dir / "no" / "Codes.pdf").string(), SampleContent()), std::system_error);
}

}  // namespace
}  // namespace quarnel
