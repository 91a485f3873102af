#include "QuarnelReport.h"

#include <gtest/gtest.h>

#include <system_error>

#include "../platform/PdfProbe.h"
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
  TempDir dir;
  std::string file = (dir / "Codes.pdf").string();
  TReportContent c = SampleContent();
  c.Text.clear();
  for (int i = 1; i <= 40; ++i) c.Text += "Fehlerzeile" + std::to_string(i) + "\r\n";
  WriteCodesReport(file, c);  // 41 body lines: 33 on the first page, 8 on the second

  EXPECT_EQ(test::PdfInfo(file)["Pages"], "2");
  auto words = PdfWords(file);
  EXPECT_EQ(LineAt(words, 1, 45, 234 + 15 * 33), "Fehlerzeile32");
  EXPECT_EQ(LineAt(words, 2, 45, 249), "Fehlerzeile33");
  EXPECT_EQ(LineAt(words, 2, 45, 234 + 15 * 8), "Fehlerzeile40");
  EXPECT_EQ(LineAt(words, 2, 235, 54, 320), "Datum:");
  EXPECT_EQ(LineAt(words, 2, 45, 69, 220), "Fax an");
  for (const auto& w : words) {
    EXPECT_LE(w.yMax, 750) << w.text << " on page " << w.page << " runs below the body frame";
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

TEST(QuarnelReport, AFileThatCannotBeWrittenRaises) {
  TempDir dir;
  EXPECT_THROW(WriteCodesReport((dir / "no" / "Codes.pdf").string(), SampleContent()), std::system_error);
}

}  // namespace
}  // namespace quarnel
