/*
 * Writes PDFs with TPdfDocument into a temporary folder and reads them back through the poppler
 * probes of PdfProbe.h. The tests check document information, page layout and mode, fonts, word
 * positions, page separation, compression and the error on an unwritable file. Text handed to the
 * document is Windows-1252 program text, while the probes return UTF-8, so the expected strings
 * are written in UTF-8.
 */
#include "PdfDocument.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "PdfProbe.h"
#include "TestSupport.h"

namespace quarnel {
namespace {

using test::PdfFonts;
using test::PdfInfo;
using test::PdfWords;
using test::ReadFileBytes;
using test::TempDir;

// Returns the first word with exactly this text, or nullptr; callers ASSERT_NE before
// dereferencing.
const test::PdfWord* FindWord(const std::vector<test::PdfWord>& words, const std::string& text) {
  for (const auto& w : words)
    if (w.text == text) return &w;
  return nullptr;
}

TEST(PdfDocument, WritesInfoLayoutFontsAndTextAtTheGivenPlaces) {
  TempDir dir;
  std::string file = (dir / "out.pdf").string();
  TPdfDocument doc;
  doc.SetInfo({"Titel \xe4", "Autor", "Ersteller", "Stichw\xf6rter", "Thema"});
  doc.SetSinglePageLayout();
  doc.SetOutlinePageMode();
  doc.NewPage();
  doc.SetFont(TPdfFontStyle::Bold, 14, true);
  doc.TextOut(100, 20, "Kopf");
  doc.SetFont(TPdfFontStyle::Regular, 12);
  doc.SetLineWidth(2);
  doc.Rectangle(220, 220, 40, 50);  // corners in either order
  doc.TextOut(45, 69,
              "Gr\xfc\xdf"
              "e \x80"
              "5");
  doc.SaveToFile(file);

  auto info = PdfInfo(file);
  EXPECT_EQ(info["Title"], "Titel \xc3\xa4");
  EXPECT_EQ(info["Author"], "Autor");
  EXPECT_EQ(info["Creator"], "Ersteller");
  EXPECT_EQ(info["Keywords"], "Stichw\xc3\xb6rter");
  EXPECT_EQ(info["Subject"], "Thema");
  EXPECT_EQ(info["Pages"], "1");

  auto fonts = PdfFonts(file);
  ASSERT_EQ(fonts.size(), 2u);
  for (const auto& f : fonts) {
    // Only the standard Times faces are used, in WinAnsi encoding and not embedded, so exactly two
    // fonts appear for the two styles set.
    EXPECT_TRUE(f.name == "Times-Bold" || f.name == "Times-Roman") << f.name;
    EXPECT_EQ(f.encoding, "WinAnsi");
    EXPECT_FALSE(f.embedded) << f.name;
  }

  auto words = PdfWords(file);
  const auto* head = FindWord(words, "Kopf");
  ASSERT_NE(head, nullptr);
  // The coordinates given to TextOut come back unchanged as pdftotext's top-down box, so (100, 20)
  // appears as xMin 100 and yMin 20.
  EXPECT_NEAR(head->xMin, 100, 0.01);
  EXPECT_NEAR(head->yMin, 20, 0.01);  // the upper edge of the line
  const auto* body = FindWord(words,
                              "Gr\xc3\xbc\xc3\x9f"
                              "e");
  ASSERT_NE(body, nullptr);
  EXPECT_NEAR(body->xMin, 45, 0.01);
  EXPECT_NEAR(body->yMin, 69, 0.01);
  EXPECT_NE(FindWord(words,
                     "\xe2\x82\xac"
                     "5"),
            nullptr);  // 0x80 is the euro sign

  std::string raw = ReadFileBytes(file);
  EXPECT_NE(raw.find("/PageLayout /SinglePage"), std::string::npos);
  EXPECT_NE(raw.find("/PageMode /UseOutlines"), std::string::npos);
  EXPECT_NE(raw.find("/FlateDecode"), std::string::npos);
  // Finding no plain "Kopf" in the raw bytes only holds because the page content stream is
  // Flate-compressed.
  EXPECT_EQ(raw.find("Kopf"), std::string::npos) << "page content is compressed";
}

TEST(PdfDocument, KeepsPagesApartAndReportsAFileThatCannotBeWritten) {
  TempDir dir;
  TPdfDocument doc;
  // Drawing before any NewPage has no page to draw on and throws EPdfError.
  EXPECT_THROW(doc.TextOut(10, 10, "x"), EPdfError);
  doc.NewPage();
  doc.TextOut(10, 10, "eins");
  doc.NewPage();
  doc.TextOut(10, 10, "zwei");
  EXPECT_EQ(doc.PageCount(), 2);
  std::string file = (dir / "two.pdf").string();
  doc.SaveToFile(file);
  auto words = PdfWords(file);
  // Exactly two words in all, and the page numbers pdftotext assigns show each text stayed on its
  // own page.
  ASSERT_EQ(words.size(), 2u);
  EXPECT_EQ(words[0].page, 1);
  EXPECT_EQ(words[1].page, 2);
  EXPECT_EQ(words[1].text, "zwei");

  // A save into a missing folder throws and must not create that folder.
  EXPECT_THROW(doc.SaveToFile((dir / "missing" / "x.pdf").string()), EPdfError);
  EXPECT_FALSE(std::filesystem::exists(dir / "missing"));

  // The bytes are the very document the file holds.
  EXPECT_EQ(doc.SaveToBytes(), test::ReadFileBytes(file));
  EXPECT_EQ(doc.SaveToBytes(), test::ReadFileBytes(file)) << "a second time, the same";
}

}  // namespace
}  // namespace quarnel
