/*
 * Lists the machine's network interfaces from getifaddrs, or from a function set by
 * SetNetInterfaceSourceForTest, which lives in a function-local static that both public functions
 * share. ListNetInterfaces clears the output and fills it from whichever source is set. On failure
 * it discards any partial result, and on success it sorts the entries by interface index.
 */
#include "NetInterfaces.h"

#include <ifaddrs.h>
#include <linux/if_packet.h>
#include <net/if.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>

namespace quarnel {
namespace {

TNetInterfaceSource& Override() {
  static TNetInterfaceSource source;
  return source;
}

int ListSystemInterfaces(std::vector<TNetInterface>& out) {
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) return errno != 0 ? errno : -1;
  for (const ifaddrs* a = list; a != nullptr; a = a->ifa_next) {
    // getifaddrs yields one entry per address family, and only AF_PACKET entries carry a
    // sockaddr_ll with the index and hardware address.
    if (a->ifa_addr == nullptr || a->ifa_addr->sa_family != AF_PACKET) continue;
    const auto* ll = reinterpret_cast<const sockaddr_ll*>(a->ifa_addr);
    TNetInterface n;
    n.Name = a->ifa_name != nullptr ? a->ifa_name : "";
    n.Index = static_cast<unsigned>(ll->sll_ifindex);
    n.Loopback = (a->ifa_flags & IFF_LOOPBACK) != 0;
    // sll_halen is clamped to the size of the fixed sll_addr array, so a larger reported length
    // cannot read past it.
    const size_t len = std::min<size_t>(ll->sll_halen, sizeof ll->sll_addr);
    n.HardwareAddress.assign(ll->sll_addr, ll->sll_addr + len);
    out.push_back(std::move(n));
  }
  freeifaddrs(list);
  return 0;
}

}  // namespace

int ListNetInterfaces(std::vector<TNetInterface>& out) {
  out.clear();
  const int rc = Override() ? Override()(out) : ListSystemInterfaces(out);
  if (rc != 0) {
    out.clear();
    return rc;
  }
  // The sort is stable, so entries with equal index keep the order the source gave them.
  std::stable_sort(out.begin(), out.end(),
                   [](const TNetInterface& x, const TNetInterface& y) { return x.Index < y.Index; });
  return 0;
}

void SetNetInterfaceSourceForTest(TNetInterfaceSource source) { Override() = std::move(source); }

}  // namespace quarnel
