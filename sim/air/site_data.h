// sim/air/site_data.h: the trunked sites' data channel service.
//
// A site with its data service on broadcasts SYS_SRV_BCST with data service supported and
// available. Its data channel is a channel of its own (identifier, the data channel number; its
// frequency keyed as any other channel) that comes up with its carrier at the site's level when
// the site first grants it.
//
// Answers: on the site's uplink
//   SN-DATA_CHN_REQ (ISP 0x12) -> SN-DATA_CHN_GNT (OSP 0x14) on the data channel, to the
//     requesting unit; or, as the site's data answer says, QUE_RSP (0x21) or DENY_RSP (0x27) for
//     service 0x12 with the site's reason, or nothing;
//   SN-DATA_PAGE_RES (ISP 0x13) -> proceed (0x20) is granted as a request would be; deny (0x21)
//     is logged and answered by nothing;
//   CAN_SRV_REQ for service 0x12 (the radio's release) is logged and acknowledged as any other.
// Told so, the site pages a unit for data (SN-DATA_PAGE_REQ, OSP 0x15) and announces its data
// channel explicitly (SN-DATA_CHN_ANN_EXP, OSP 0x16, with the autonomous- and requested-access
// flags). Each inbound unit and each answer adds a line to the air log, as the site's others.
//
// Calls: the kernel's context, as the rest of the air (sim/air/air.h).
#pragma once
#include <string>
#include <vector>

#include "platform/types.h"
#include "sim/air/air_encode.h"
#include "sim/air/site.h"

namespace sim::air {

constexpr u8 OP_SN_DATA_CHN_REQ = 0x12;      // in
constexpr u8 OP_SN_DATA_PAGE_RES = 0x13;     // in
constexpr u8 OP_SN_DATA_CHN_GNT = 0x14;      // out
constexpr u8 OP_SN_DATA_PAGE_REQ = 0x15;     // out
constexpr u8 OP_SN_DATA_CHN_ANN_EXP = 0x16;  // out
constexpr u8 SERVICE_DATA_CHANNEL = 0x12;
constexpr u8 DATA_PAGE_PROCEED = 0x20;
constexpr u8 DATA_PAGE_DENY = 0x21;

// The SYS_SRV_BCST service bit of data service (in both the available and supported words).
constexpr u32 SITE_DATA_SERVICE_BITS = 0x006000;

// The data channel's number (0: the control channel's plus 40) and frequency.
u16 site_data_channel(const AirSite &s);
u32 site_data_hz(const AirSite &s);
u16 site_data_channel_word(const AirSite &s);

// SN-DATA_CHN_GNT to unit on the site's data channel, with the request's service options.
AirTsbk site_data_grant(const AirSite &s, u8 options, u32 unit);
AirTsbk site_data_page(u32 unit);
AirTsbk site_data_announce(const AirSite &s, bool autonomous, bool requested);

// The air log's words for a data unit of the site's (inbound or outbound); false when it is none.
bool site_data_describe_inbound(const std::vector<u8> &octets, std::string *text);
bool site_data_describe_answer(const AirTsbk &t, std::string *text);

// An inbound TSBK on site index's uplink: true when it is the data service's (answered or not).
bool site_data_inbound(u32 index, const std::vector<u8> &octets, u64 time_ns);

// How the site answers SN-DATA_CHN_REQ: ACCEPT (the grant), QUEUE, DENY_RSP or MUTE.
void site_set_data_answer(u32 index, AirAnswer answer);
void site_data_clear(void);
// Pages unit for data; announces the data channel.
void site_data_page_unit(u32 index, u32 unit);
void site_data_announce_now(u32 index, bool autonomous, bool requested);

// The scenario's data lines (site.h hands them here):
//   site data I on|off                      the data service (SYS_SRV_BCST's data bits)
//   site datachn I accept|queue|denyrsp|mute how SN-DATA_CHN_REQ is answered
//   site datapage I UNIT                    the site pages unit UNIT for data
//   site dataann I [auto] [requested]       the explicit data channel announcement
// "" when done, else the reason.
std::string site_data_command(const std::vector<std::string> &words, bool run);

}  // namespace sim::air
