/*
 * Each probe runs one poppler tool through RunCapture, with the file name shell-quoted and
 * standard error discarded, then parses the captured text into plain structs. A tool that cannot
 * start or prints nothing yields an empty result rather than an error, so tests detect failure
 * through missing data.
 */
#pragma once
// Reads back a written PDF with poppler's command-line tools: the words with
// their boxes (pdftotext -bbox), the document information (pdfinfo) and the
// fonts (pdffonts). Text comes back as UTF-8.

#include <cstdio>
#include <map>
#include <regex>
#include <string>
#include <vector>

namespace quarnel::test {

// Runs a command line through the shell and returns its standard output.
inline std::string RunCapture(const std::string& command) {
  std::string out;
  FILE* p = popen(command.c_str(), "r");
  if (!p) return out;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  pclose(p);
  return out;
}

// Wraps the text in single quotes and turns each inner quote into '\'' (close, escaped quote,
// reopen), so the shell sees one word: a'b becomes 'a'\''b'.
inline std::string ShellQuote(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

struct PdfWord {
  int page = 0;  // from 1
  // Box corners in points, as pdftotext prints them.
  double xMin = 0, yMin = 0, xMax = 0, yMax = 0;
  std::string text;  // UTF-8, HTML entities of pdftotext resolved
};

// Entities are replaced in table order with &amp; last, so "&amp;lt;" becomes "&lt;" and not "<";
// the search continues after the inserted text so it is never rescanned.
inline std::string UnescapeHtml(std::string s) {
  const std::pair<const char*, const char*> entities[] = {{"&quot;", "\""}, {"&lt;", "<"},  {"&gt;", ">"},
                                                          {"&apos;", "'"},  {"&#39;", "'"}, {"&amp;", "&"}};
  for (const auto& [from, to] : entities) {
    for (size_t pos = 0; (pos = s.find(from, pos)) != std::string::npos; pos += std::string(to).size())
      s.replace(pos, std::string(from).size(), to);
  }
  return s;
}

inline std::vector<PdfWord> PdfWords(const std::string& file) {
  std::string html = RunCapture("pdftotext -bbox " + ShellQuote(file) + " - 2>/dev/null");
  std::vector<PdfWord> words;
  int page = 0;
  static const std::regex kPage("<page ");
  static const std::regex kWord(
      "<word xMin=\"([0-9.]+)\" yMin=\"([0-9.]+)\" xMax=\"([0-9.]+)\" yMax=\"([0-9.]+)\">([^<]*)</word>");
  size_t pos = 0;
  // Each "<page " found before the next word raises the page count, so words carry 1-based page
  // numbers; the loop ends when no word remains.
  while (pos < html.size()) {
    size_t nextPage = html.find("<page ", pos);
    size_t nextWord = html.find("<word ", pos);
    if (nextWord == std::string::npos) break;
    if (nextPage != std::string::npos && nextPage < nextWord) {
      ++page;
      pos = nextPage + 6;
      continue;
    }
    size_t end = html.find("</word>", nextWord);
    std::smatch m;
    // Cuts out one element from "<word " through "</word>" (7 characters); an element whose
    // attributes do not fit kWord is skipped.
    std::string one = html.substr(nextWord, end + 7 - nextWord);
    if (std::regex_match(one, m, kWord)) {
      words.push_back(
          {page, std::stod(m[1]), std::stod(m[2]), std::stod(m[3]), std::stod(m[4]), UnescapeHtml(m[5])});
    }
    pos = end + 7;
  }
  return words;
}

// The "Key: value" lines of pdfinfo.
inline std::map<std::string, std::string> PdfInfo(const std::string& file) {
  std::map<std::string, std::string> info;
  std::string out = RunCapture("pdfinfo " + ShellQuote(file) + " 2>/dev/null");
  size_t pos = 0;
  while (pos < out.size()) {
    size_t eol = out.find('\n', pos);
    if (eol == std::string::npos) eol = out.size();
    std::string line = out.substr(pos, eol - pos);
    pos = eol + 1;
    // The key is everything before the first colon and the value starts after its leading spaces;
    // lines without a colon are skipped and a repeated key keeps its last value.
    size_t colon = line.find(':');
    if (colon == std::string::npos) continue;
    size_t v = line.find_first_not_of(' ', colon + 1);
    info[line.substr(0, colon)] = v == std::string::npos ? "" : line.substr(v);
  }
  return info;
}

struct PdfFont {
  std::string name, type, encoding;
  bool embedded = false;
};

inline std::vector<PdfFont> PdfFonts(const std::string& file) {
  std::vector<PdfFont> fonts;
  std::string out = RunCapture("pdffonts " + ShellQuote(file) + " 2>/dev/null");
  // Header and dash lines do not match and are skipped; the name is the first token, the encoding
  // the token after the type, and the yes/no column is the embedded flag.
  static const std::regex kLine(
      "^(\\S+)\\s+(Type 1|TrueType|Type 3|CID Type 0C?|Type 1C)\\s+(\\S+)\\s+(yes|no)\\s+.*$");
  size_t pos = 0;
  while (pos < out.size()) {
    size_t eol = out.find('\n', pos);
    if (eol == std::string::npos) eol = out.size();
    std::string line = out.substr(pos, eol - pos);
    pos = eol + 1;
    std::smatch m;
    if (std::regex_match(line, m, kLine)) fonts.push_back({m[1], m[2], m[3], m[4] == "yes"});
  }
  return fonts;
}

}  // namespace quarnel::test
