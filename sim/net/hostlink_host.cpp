// sim/net/hostlink_host.cpp: the host side of the host link.
// MINIMAL BODY until the relay and TUN modes are built: nothing is opened.
#include "sim/net/hostlink_host.h"

#include <cstdio>

namespace sim::net {

class HostLinkImpl {
  public:
    HostLinkOptions options;
};

HostLink::HostLink(const HostLinkOptions &options) : impl_(std::make_unique<HostLinkImpl>()) {
    impl_->options = options;
}
HostLink::~HostLink() = default;
HostLinkMode HostLink::mode() const { return impl_->options.mode; }
const HostLinkOptions &HostLink::options() const { return impl_->options; }
u16 HostLink::coap_port() const { return 0; }
u16 HostLink::otap_port() const { return 0; }
u16 HostLink::serial_port() const { return 0; }
void HostLink::attach() {}
void HostLink::detach() {}

std::string ipv4_text(u32 address) {
    char text[16];
    std::snprintf(text, sizeof text, "%u.%u.%u.%u", address >> 24, (address >> 16) & 0xFF,
                  (address >> 8) & 0xFF, address & 0xFF);
    return text;
}

}  // namespace sim::net
