#include "TestSupport.h"

#include <unistd.h>
#include <QApplication>
#include <QColor>
#include <QImage>
#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>

namespace quarnel::test {

TempDir::TempDir() {
  std::random_device rd;
  const std::filesystem::path base = std::filesystem::temp_directory_path();
  std::error_code ec;
  // A name that exists already is drawn again; any other failure ends the attempt.
  for (int attempt = 0; attempt < 100 && !ec; ++attempt) {
    auto p = base / ("quarnel-test-" + std::to_string(::getpid()) + "-" + std::to_string(rd()));
    if (std::filesystem::create_directory(p, ec)) {
      path_ = p;
      return;
    }
  }
  throw std::runtime_error("cannot create a temporary folder in " + base.string() +
                           (ec ? ": " + ec.message() : std::string()));
}

TempDir::~TempDir() {
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

bool ServersRequired() {
  const char* v = std::getenv("QUARNEL_TEST_REQUIRE_SERVERS");
  return v && std::string(v) == "1";
}

std::string TestPassword() {
  const char* v = std::getenv("QUARNEL_TEST_PASSWORD");
  return v ? v : "qzx";
}

bool ServerAvailable(const std::string& dsn) {
  auto flag = [](const char* name) {
    const char* v = std::getenv(name);
    return v && std::string(v) == "1";
  };
  if (dsn == kPostgresDsn) return flag("QUARNEL_RIG_POSTGRES");
  if (dsn == kMariaDsn) return flag("QUARNEL_RIG_MARIADB");
  if (dsn == kSqliteDsn) return flag("QUARNEL_RIG_SQLITE");
  return false;
}

std::string ReadFileBytes(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

void WriteFileBytes(const std::filesystem::path& p, const std::string& bytes) {
  if (p.has_parent_path()) std::filesystem::create_directories(p.parent_path());
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

void EnsureQtApp() {
  if (QCoreApplication::instance()) return;
  static int argc = 1;
  static char name[] = "quarnel-test";
  static char* argv[] = {name, nullptr};
  new QApplication(argc, argv);  // lives until the process ends
}

TImageLook LookOf(const QImage& image) {
  TImageLook look;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) {
      const QColor c = image.pixelColor(x, y);
      const int grey = qGray(c.rgb());
      look.darkest = std::min(look.darkest, grey);
      look.lightest = std::max(look.lightest, grey);
      look.saturation = std::max(look.saturation, c.hsvSaturation());
    }
  return look;
}

}  // namespace quarnel::test
