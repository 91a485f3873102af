/*
 * Answers which machine and user the program runs for: computer name, network adapter addresses,
 * effective user name and a machine number, where most lookups give empty text or 0 on failure and
 * only GetMACAdresses and NetBiosCheck raise ENetBIOSError. GetComputerName falls back to
 * GetMACAdress, which falls back to GetUniqueMachineID when the adapter list fails or yields no
 * address. The path of the machine-number file lives in one function-local static that only the
 * test seam changes. Delay waits either by sleeping or by running the Qt event loop, depending on
 * the calling thread.
 */
#include "cvSystem.h"

#include <pwd.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QThread>
#include <QTimer>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <thread>

#include "Cp1252.h"
#include "NetInterfaces.h"
#include "cvString.h"

namespace quarnel {
namespace {

std::string& MachineIdFile() {
  static std::string path;
  return path;
}

// A name from the system (UTF-8) as Windows-1252, cleaned of the characters that
// cannot stand in a file name ("\" too: program-text paths read it as a folder
// separator); empty when it cannot be converted.
std::string CleanName(std::string_view utf8) {
  std::optional<std::string> name = Utf8ToCp1252(utf8);
  if (!name) return std::string();
  std::string out;
  out.reserve(name->size());
  for (char c : *name)
    if (c != '/' && c != '\\' && c != '\0') out += c;
  return out;
}

std::string HostName() {
  // Zero-filled and one byte longer than what gethostname may write, so the name is NUL-terminated
  // even when cut short.
  char buf[HOST_NAME_MAX + 1] = {};
  if (gethostname(buf, sizeof buf - 1) != 0) return std::string();
  return CleanName(buf);
}

bool HasAddress(const std::vector<unsigned char>& a) {
  // Requiring six bytes also keeps the copy into the six-byte adapter_address within the vector.
  if (a.size() < 6) return false;
  for (size_t i = 0; i < 6; ++i)
    if (a[i] != 0) return true;
  return false;
}

}  // namespace

ENetBIOSError::ENetBIOSError(int code)
    : std::runtime_error("NetBios error\r\nError code " + std::to_string(code)), code_(code) {}

int NetBiosCheck(int b) {
  if (b != 0) throw ENetBIOSError(b);
  return b;
}

std::string AdapterToString(const TAdapterStatus& Adapter) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string s;
  s.reserve(12);
  for (unsigned char b : Adapter.adapter_address) {
    // High nibble first: byte 0x1A becomes "1a", and six bytes give twelve digits.
    s += kDigits[b >> 4];
    s += kDigits[b & 15];
  }
  return s;
}

void MachineNameToAdapter(std::string_view Name, std::array<char, 16>& AdapterName) {
  const std::string upper = Name.empty() ? std::string("*") : FastUpperCase(Name);
  // Filled with blanks first, so a short name is padded to 16; a longer one is cut after 16.
  AdapterName.fill(' ');
  for (size_t i = 0; i < upper.size() && i < AdapterName.size(); ++i) AdapterName[i] = upper[i];
}

int GetMACAdresses(std::vector<std::string>& Adresses, const std::string& MachineName) {
  Adresses.clear();
  // Only the local machine's adapters can be listed here; MachineName is always
  // empty in this program.
  (void)MachineName;
  std::vector<TNetInterface> interfaces;
  // A non-zero result from the listing throws ENetBIOSError from here, with Adresses left empty.
  NetBiosCheck(ListNetInterfaces(interfaces));
  int n = 0;
  for (const TNetInterface& i : interfaces) {
    if (i.Loopback) continue;
    // n counts every non-loopback interface, also those skipped next, so it can exceed the number
    // of addresses returned.
    ++n;
    // An adapter without a (non-zero) hardware address does not answer.
    if (!HasAddress(i.HardwareAddress)) continue;
    TAdapterStatus status;
    for (size_t k = 0; k < status.adapter_address.size(); ++k)
      status.adapter_address[k] = i.HardwareAddress[k];
    Adresses.push_back(AdapterToString(status));
  }
  return n;
}

std::string GetMACAdress() {
  try {
    std::vector<std::string> list;
    const int n = GetMACAdresses(list, "");
    // n == 0 means no adapter at all and gives empty text; adapters that all lack an address, or a
    // listing error, lead to the machine number below instead.
    if (n == 0) return std::string();
    if (!list.empty()) return list.front();
  } catch (...) {
    // Falls through to the machine's identity number.
  }
  return std::to_string(GetUniqueMachineID());
}

std::string GetComputerName() {
  std::string name;
  if (const char* env = std::getenv("COMPUTERNAME")) name = CleanName(env);
  if (name.empty()) name = HostName();
  if (name.empty()) name = CleanName(GetMACAdress());
  return name;
}

std::string GetMyUserName() {
  long size = sysconf(_SC_GETPW_R_SIZE_MAX);
  if (size <= 0) size = 1024;
  std::string buf;
  // sysconf may give -1 when no limit is known, hence a start of 1024; on ERANGE the buffer grows
  // fourfold, reaching 1024 * 4^7 = 16 MiB on the eighth try, after which the result is empty.
  for (int attempt = 0; attempt < 8; ++attempt, size *= 4) {
    buf.assign(static_cast<size_t>(size), '\0');
    passwd pwd{};
    passwd* result = nullptr;
    const int rc = getpwuid_r(geteuid(), &pwd, buf.data(), buf.size(), &result);
    if (rc == ERANGE) continue;
    if (rc != 0 || result == nullptr || result->pw_name == nullptr) return std::string();
    // A name that cannot be converted to Windows-1252 gives empty text.
    return Utf8ToCp1252(result->pw_name).value_or(std::string());
  }
  return std::string();
}

int32_t GetUniqueMachineID() {
  const std::string& file = MachineIdFile();
  std::ifstream in(file.empty() ? std::string("/etc/machine-id") : file, std::ios::binary);
  char digits[8];
  // Only the first eight characters count, read as one hexadecimal number; a shorter file or any
  // non-hex character gives 0.
  if (!in.read(digits, sizeof digits)) return 0;
  uint32_t v = 0;
  for (char c : digits) {
    int d;
    if (c >= '0' && c <= '9') {
      d = c - '0';
    } else if (c >= 'a' && c <= 'f') {
      d = c - 'a' + 10;
    } else if (c >= 'A' && c <= 'F') {
      d = c - 'A' + 10;
    } else {
      return 0;
    }
    v = v * 16u + static_cast<uint32_t>(d);
  }
  // Values from 80000000 hex up come out negative, e.g. "ffffffff" gives -1.
  return static_cast<int32_t>(v);
}

void SetMachineIdFileForTest(const std::string& path) { MachineIdFile() = path; }

void Delay(int ms, bool cdontdispatchmsg) {
  if (ms <= 0) return;
  using Clock = std::chrono::steady_clock;
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(ms);
  QCoreApplication* app = QCoreApplication::instance();
  // Without an application, off its thread, or when asked not to dispatch, a plain sleep is used
  // and events stay queued.
  if (cdontdispatchmsg || app == nullptr || QThread::currentThread() != app->thread()) {
    std::this_thread::sleep_until(deadline);
    return;
  }
  // A timer of our own ends the wait for events at the deadline, so the loop
  // sleeps in the event dispatcher instead of polling.
  QTimer wake;
  wake.setSingleShot(true);
  wake.setTimerType(Qt::PreciseTimer);
  for (Clock::time_point now = Clock::now(); now < deadline; now = Clock::now()) {
    // Rounded up so that any remaining fraction still gives a timer of at least 1 ms; other events
    // can end processEvents early, which is why the loop checks the clock again.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - now).count();
    wake.start(static_cast<int>(left));
    QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
  }
}

}  // namespace quarnel
