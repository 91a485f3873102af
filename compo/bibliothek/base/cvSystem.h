#pragma once
// Which machine and user the program runs for, and a wait that keeps the window
// alive.

#include <array>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace quarnel {

// Raised when the network adapters cannot be listed. Message: "NetBios error",
// CR LF, "Error code " and the code in decimal.
class ENetBIOSError : public std::runtime_error {
 public:
  explicit ENetBIOSError(int code);
  int Code() const { return code_; }

 private:
  int code_;
};

// The status of one adapter; it begins with the adapter's six address bytes.
struct TAdapterStatus {
  std::array<unsigned char, 6> adapter_address{};
};

// The computer name: environment COMPUTERNAME, else the host name, else
// GetMACAdress. "/", "\" and NUL are removed (the name becomes part of file
// names).
// Never raises.
std::string GetComputerName();

// Twelve lower-case hexadecimal digits of the first adapter that has an address;
// empty when there is no adapter; the decimal GetUniqueMachineID when the adapters
// cannot be listed or none has an address. Never raises.
std::string GetMACAdress();

// Empties `Adresses` and adds the address text of every adapter that has one, in
// interface order; returns the number of adapters listed (loopback interfaces are
// not adapters). Raises ENetBIOSError when the adapters cannot be listed.
// `MachineName` names the machine; only the local machine ("") is supported.
int GetMACAdresses(std::vector<std::string>& Adresses, const std::string& MachineName);

// The name of the user the process runs as (effective user); empty on failure.
std::string GetMyUserName();

// The machine's identity number, read as a signed 32-bit number; 0 when it
// cannot be read.
int32_t GetUniqueMachineID();

// Waits `ms` milliseconds (0 or negative: returns at once). On the thread of a
// Q*Application the pending events are processed meanwhile unless
// `cdontdispatchmsg`; then they stay queued.
void Delay(int ms, bool cdontdispatchmsg = false);

// Raises ENetBIOSError when `b` is not 0; returns `b`.
int NetBiosCheck(int b);

// The adapter address as twelve lower-case hexadecimal digits.
std::string AdapterToString(const TAdapterStatus& Adapter);

// `Name` in ASCII upper case ("*" when empty), padded with blanks or cut to 16 characters.
void MachineNameToAdapter(std::string_view Name, std::array<char, 16>& AdapterName);

// Test seam: the file that holds the machine's identity (default /etc/machine-id);
// an empty path restores the default.
void SetMachineIdFileForTest(const std::string& path);

}  // namespace quarnel
