// Micro-benchmark of the string routines that run per script line and per text
// column, each against a plain standard-library reference doing the same work.
// Prints the median time of each and the ratio (routine / reference).

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "cvConvert.h"
#include "cvString.h"

namespace {

using quarnel::TReplaceFlags;

// Each measured run adds its result here, and the store through a volatile keeps the optimizer
// from dropping work whose result is otherwise unused.
volatile size_t g_sink;

// Times `work` `runs` times and returns the middle of the sorted times. With the default 7 runs
// that is t[3], so one slow outlier run does not move the figure.
double MedianMs(const std::function<size_t()>& work, int runs = 7) {
  std::vector<double> t;
  for (int r = 0; r < runs; ++r) {
    const auto start = std::chrono::steady_clock::now();
    g_sink = g_sink + work();
    t.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
  }
  std::sort(t.begin(), t.end());
  return t[t.size() / 2];
}

void Report(const char* name, const std::function<size_t()>& routine,
            const std::function<size_t()>& reference) {
  // Routine and reference each get their own seven runs, and a ratio below 1 means the routine was
  // faster.
  const double a = MedianMs(routine);
  const double b = MedianMs(reference);
  std::printf("%-34s %9.2f ms  reference %9.2f ms  ratio %5.2f\n", name, a, b, a / b);
}

// Resumes the search after the inserted text, so a replacement that contains `from` (as "''"
// contains "'") is never matched again and the loop ends.
std::string ReferenceReplaceAll(std::string s, const std::string& from, const std::string& to) {
  for (size_t p = s.find(from); p != std::string::npos; p = s.find(from, p + to.size()))
    s.replace(p, from.size(), to);
  return s;
}

}  // namespace

int main() {
  // Lines like those of the catalogue scripts.
  std::vector<std::string> lines;
  // Each line has its "2024" near the end and four apostrophes, so the search scans most of the
  // line and the replacement grows each line by four characters.
  for (int i = 0; i < 200000; ++i)
    lines.push_back("INSERT INTO katalog (code, text, jahr) VALUES ('K" + std::to_string(i) +
                    "', 'Beschreibung der Position Nummer " + std::to_string(i * 7) + " mit Text', 2024);");
  // The cheap per-line routines repeat the pass 5 times so that their timings are long enough to
  // compare.
  const int rounds = 5;

  Report(
      "FastPos (late hit)",
      [&] {
        size_t n = 0;
        for (int r = 0; r < rounds; ++r)
          for (const auto& l : lines) n += static_cast<size_t>(quarnel::FastPos("2024", l));
        return n;
      },
      [&] {
        size_t n = 0;
        for (int r = 0; r < rounds; ++r)
          for (const auto& l : lines) n += std::string_view(l).find("2024") + 1;
        return n;
      });

  Report(
      "FastUpperCase",
      [&] {
        size_t n = 0;
        for (const auto& l : lines) n += quarnel::FastUpperCase(l).size();
        return n;
      },
      [&] {
        size_t n = 0;
        for (const auto& l : lines) {
          std::string u(l);
          std::transform(u.begin(), u.end(), u.begin(), [](char c) {
            return static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
          });
          n += u.size();
        }
        return n;
      });

  Report(
      "FastStringReplace (all, grows)",
      [&] {
        size_t n = 0;
        for (const auto& l : lines)
          n += quarnel::FastStringReplace(l, "'", "''", quarnel::rfReplaceAll).size();
        return n;
      },
      [&] {
        size_t n = 0;
        for (const auto& l : lines) n += ReferenceReplaceAll(l, "'", "''").size();
        return n;
      });

  Report(
      "DecodeAnsi (no backslash)",
      [&] {
        size_t n = 0;
        for (int r = 0; r < rounds; ++r)
          for (const auto& l : lines) n += quarnel::DecodeAnsi(l).size();
        return n;
      },
      [&] {
        size_t n = 0;
        for (int r = 0; r < rounds; ++r)
          for (const auto& l : lines) n += std::string(l).size();
        return n;
      });

  std::vector<std::string> encoded;
  // The lines are encoded once before timing, so only decoding is measured.
  for (const auto& l : lines) encoded.push_back(quarnel::EncodeAnsi(l, ""));
  Report(
      "DecodeAnsi (escaped text)",
      [&] {
        size_t n = 0;
        for (const auto& l : encoded) n += quarnel::DecodeAnsi(l).size();
        return n;
      },
      [&] {
        size_t n = 0;
        for (const auto& l : encoded) n += std::string(l).size();
        return n;
      });
  return 0;
}
