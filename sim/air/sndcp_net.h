// sim/air/sndcp_net.h: the SNDCP network side on the trunked sites' data channels: the fixed end
// that answers the radio's context activations and carries its user data, speaking through the
// logical link control's data packets.
//
// A packet the radio sends on a site's data channel uplink (the data channel plus the site's
// transmit offset) is taken here once whole: a confirmed packet is acknowledged at once (a
// response packet, ACK with the packet's N(S), to the radio's LLID); SNDCP's control PDUs (SAP 6)
// are answered as the network is told:
//   ActivationReq -> ActivationAccept (NSAPI of the request; the chosen MTU, Ready and Standby
//     codes; NAT 1; the assigned address, or the requested one when none is set; IPHC, UDPC and
//     the data access control as set), or ActivationReject with the set reason, or nothing (mute);
//   DeactivationReq -> logged (the radio's own deactivation needs no answer).
// User data from the radio (UUserData or CUserData on SAP 0 or SAP 4) is logged with its
// datagram's length and kept (received_datagrams). Told so, the network sends the radio a
// DeactivationReq or user data for a context. User data goes at once while the unit is on its data
// channel (the Ready time of its accept, counted from the last PDU either way, has not run out);
// else it is held and the unit paged for data on its site (SN-DATA_PAGE_REQ, repeated every 2 s,
// four pages at most, then what was held is dropped): the data channel's grant that follows the
// unit's answer sends what was held. Everything the network sends goes as an unconfirmed
// data packet (SAP 6 for control, SAP 0 for user data) on the data channel the unit was last
// heard on. Each PDU adds a line to the air log ("sndcp < ActivationReq ...", "sndcp > ...").
//
// Calls: the kernel's context, as the rest of the air (sim/air/air.h).
#pragma once
#include <string>
#include <vector>

#include "platform/types.h"
#include "sim/air/air_encode.h"

namespace sim::air {

enum class SndcpNetAnswer : u8 { ACCEPT, REJECT, MUTE };
struct SndcpNetSettings {
    SndcpNetAnswer answer = SndcpNetAnswer::ACCEPT;
    u8 mtu_code = 4;      // 1500 octets
    u8 ready_code = 6;    // 10 s
    u8 standby_code = 3;  // 1 min
    u32 address = 0;      // 0: the requested address
    u8 iphc = 0;
    u8 udpc = 0;
    u16 dac = 0x0001;  // data access control: the radio answers pages whose control it shares
    u8 reject_reason = 0;
    u32 delay_ms = 500;  // from the radio's packet to the network's answer
};
void sndcp_net_set(const SndcpNetSettings &settings);
SndcpNetSettings sndcp_net_settings(void);
void sndcp_net_clear(void);  // the settings back to their defaults, nothing kept

// The 13-octet ActivationAccept for nsapi with the settings' codes and the address.
std::vector<u8> sndcp_net_accept_pdu(const SndcpNetSettings &s, u8 nsapi, u32 address);
// The header of a response packet (format 0x03, outbound): ACK with n_s, to llid.
std::array<u8, 12> sndcp_net_ack_header(u32 llid, u8 n_s);

// A whole packet the radio sent at hz: true when it was on a data channel uplink (taken here).
bool sndcp_net_on_packet(u32 hz, const AirPacket &packet, u64 time_ns);

// The site granted unit its data channel (the grant goes out at at_ns): the unit is on the
// channel from then on; datagrams held for it while it was paged follow the grant.
void sndcp_net_on_grant(u32 unit, u64 at_ns);

// The far network: a TUN interface (opened by the test in a network namespace it made; the fd
// stays the caller's). Every datagram the radio sends is written to it; every datagram the far
// network's kernel sends into it (read every 10 ms of the air's clock) goes to unit on nsapi as
// user data. -1: none (also after sndcp_net_clear).
void sndcp_net_set_tun(int fd, u32 unit, u8 nsapi);

// The datagrams the radio sent in user-data PDUs, in order.
const std::vector<std::vector<u8>> &sndcp_net_received(void);

// The scenario's lines (air.h hands them here):
//   sndcp accept [mtu N] [ready N] [standby N] [addr A.B.C.D] [iphc N] [udpc N] [dac N]
//   sndcp reject REASON / sndcp mute / sndcp delay MS
//   sndcp deactivate UNIT NSAPI          DeactivationReq (type 1) to the unit
//   sndcp send UNIT NSAPI HEX            a UUserData PDU with the datagram HEX to the unit
// "" when done, else the reason.
std::string sndcp_net_command(const std::vector<std::string> &words, bool run);

}  // namespace sim::air
