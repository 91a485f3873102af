#pragma once
// The machine's network adapters: lists its network interfaces with their
// hardware addresses (getifaddrs, AF_PACKET), in interface index order. Tests
// inject their own list.

#include <functional>
#include <string>
#include <vector>

namespace quarnel {

struct TNetInterface {
  std::string Name;
  unsigned Index = 0;
  bool Loopback = false;
  std::vector<unsigned char> HardwareAddress;  // empty when the interface has none
};

// Fills `out` (emptied first) with the interfaces; returns 0 on success, else the
// system's error number.
int ListNetInterfaces(std::vector<TNetInterface>& out);

// Test seam: a source that replaces the system's list until cleared with an empty function.
using TNetInterfaceSource = std::function<int(std::vector<TNetInterface>&)>;
void SetNetInterfaceSourceForTest(TNetInterfaceSource source);

}  // namespace quarnel
