// sim/net/hostlink_host.h: the host side of the radio's host link (platform/net/hostlink_model.h):
// the tethered terminal and its network, as the supervisor plays them. Two modes:
//
// Relay (unprivileged, the default of the `radio` program): UDP sockets on 127.0.0.1. A datagram
// a host program sends to the CoAP relay's port is wrapped as an IPv4/UDP packet from the peer
// address (port: the sender's own port) to the radio's address, port 5683, and handed to the
// device; the radio's answers from port 5683 are unwrapped and sent back to 127.0.0.1 at their
// destination port. A second relay does the same for the over-the-air programming port. One TCP
// forward listens on 127.0.0.1 and joins one host connection at a time to the radio's network
// serial port, speaking TCP to the radio itself. Anything else the radio sends is dropped.
//
// TUN (root only, inside a network namespace the caller made, e.g. `unshare -n`): the packets
// cross a TUN interface (default "radio0") given the peer address/24 and raised, so the
// namespace's own programs (ping, nc, coap-client, tshark) reach the radio at its address.
//
// The sockets (or the TUN interface) are opened by the supervisor's process once, so their host
// ports stay the same across the radio's restarts; each boot's child serves them with host
// threads while the device model is attached.
//
// Calls: construction, the ports and mode() in the supervisor's process; attach() and detach()
// in a boot's child after the device model is attached and before it is detached.
#pragma once
#include <memory>
#include <string>

#include "platform/types.h"

namespace sim::net {

enum class HostLinkMode : u8 { OFF, RELAY, TUN };

constexpr u16 RADIO_COAP_PORT = 5683;          // the radio's application interface
constexpr u16 RADIO_OTAP_PORT_DEFAULT = 49200; // the radio's over-the-air programming bearer
constexpr u16 RADIO_SERIAL_PORT_DEFAULT = 4001;  // the radio's first network serial port

struct HostLinkOptions {
    HostLinkMode mode = HostLinkMode::OFF;
    u32 radio_address = 0x0A4D0002;  // 10.77.0.2: the radio's configured address
    u32 peer_address = 0x0A4D0001;   // 10.77.0.1: the tethered terminal's
    // Relay: host ports on 127.0.0.1 (0: the kernel picks a free one, read back below).
    u16 coap_port = 0;
    // true: a coap_port another program holds gives way to a free one (the bound port says
    // which); false: a port in use fails the construction.
    bool coap_port_or_free = false;
    u16 otap_port = 0;
    u16 serial_port = 0;
    // Relay: the radio's ports they lead to.
    u16 otap_radio_port = RADIO_OTAP_PORT_DEFAULT;
    u16 serial_radio_port = RADIO_SERIAL_PORT_DEFAULT;
    // TUN: the interface's name.
    std::string tun_name = "radio0";
};

class HostLinkImpl;

class HostLink {
  public:
    // Opens the relay's sockets or the TUN interface; a failure throws std::runtime_error with
    // the reason (a port in use, no permission for /dev/net/tun).
    explicit HostLink(const HostLinkOptions &options);
    ~HostLink();
    HostLink(const HostLink &) = delete;
    HostLink &operator=(const HostLink &) = delete;

    HostLinkMode mode() const;
    const HostLinkOptions &options() const;
    // Relay: the bound host ports (0 in TUN mode).
    u16 coap_port() const;
    u16 otap_port() const;
    u16 serial_port() const;

    // In a boot's child: serves the device model until detach (host threads, the model's sink).
    void attach();
    void detach();

  private:
    std::unique_ptr<HostLinkImpl> impl_;
};

// "a.b.c.d" of an address held with its first octet in the most significant byte.
std::string ipv4_text(u32 address);

}  // namespace sim::net
