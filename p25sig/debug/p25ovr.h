// p25sig/debug/p25ovr.h: the trunking link-control override, a test mode of trunked operation:
// the radio is held on the current site's control channel or on a traffic channel, on its
// downlink (receive) or uplink (transmit) frequency, instead of following trunking link control.
// While it is on, trunking asks it how to behave (the queries below), and a state report shows
// the current and the required state.
//
// The required state is kept in NV item 52 (8 bytes: downlink, control, remain, fixed,
// identifier, a pad byte, then the channel number big-endian; default 01 01 01 01 00 00 00 00),
// written only on a change and at most once a minute (a held change goes to flash at power-down);
// the override itself is off after a restart.
//
// Calls: the CP task.
#pragma once
#include "platform/types.h"

struct P25OvrRequired {
    u8 downlink;    // 1 downlink, 0 uplink
    u8 control;     // 1 control channel, 0 traffic channel
    u8 remain;      // stay on the traffic channel
    u8 fixed;       // 1 a fixed traffic channel, 0 follow the received grants
    u8 identifier;  // of the fixed traffic channel
    u16 number;
};
constexpr u32 P25OVR_NV_ITEM = 52;
constexpr u32 P25OVR_NV_BYTES = 8;
void p25ovr_encode(const P25OvrRequired &r, u8 *out8);
P25OvrRequired p25ovr_decode(const u8 *in8);

// Reported links.
enum : u32 {
    P25OVR_LINK_NONE = 0,
    P25OVR_LINK_CC_DOWN = 1,
    P25OVR_LINK_CC_UP = 2,
    P25OVR_LINK_TC_DOWN = 3,
    P25OVR_LINK_TC_UP = 4,
};
const char *p25ovr_link_name(u32 link);

// Stores the required state and applies it: 1 on success (the state is kept in NV), 0 on
// failure (the state kept in NV comes back).
u32 p25ovr_set(u8 downlink, u8 control, u8 remain, u8 fixed, u8 identifier, u16 number);
// off 0: the control channel downlink; otherwise the override ends.
void p25ovr_command(u32 off);
u32 p25ovr_reapply(void);  // applies the stored required state again: 1 on success
void p25ovr_end(void);
// At the P25 layer's start (the air log's reset): the override off, no link reported, no channel
// noted; the required state is read again from NV item 52 on its next use (a change still held
// for NV stays). Nothing is tuned.
void p25ovr_reset(void);
// The state report, each line an intermediate console reply tagged 232.
constexpr u32 P25OVR_REPORT_TAG = 232;
void p25ovr_report(void);

// Queries of trunking link control.
u32 p25ovr_is_on(void);
u32 p25ovr_rx_downlink(void);
u32 p25ovr_tx_uplink(void);
u32 p25ovr_may_leave_traffic(void);
u32 p25ovr_uplink_selected(void);
// Notes of trunking (ignored while the override is off).
void p25ovr_set_link(u32 link);
void p25ovr_note_traffic_channel(u8 identifier, u16 number);
void p25ovr_note_second_channel(u8 identifier, u16 number);

u32 p25ovr_reported_link(void);
P25OvrRequired p25ovr_required(void);
// Writes a held change of NV item 52 (the power-down flush).
void p25ovr_flush(void);

// Event lines (aux1, aux2).
enum : s32 {
    P25OVR_EVLOG_APPLY = 6270,     // the control command's apply failed (control, downlink)
    P25OVR_EVLOG_END = 6271,       // ended off a trunked network (network type, 0)
    P25OVR_EVLOG_END_TUNE = 6272,  // the end's return to the control channel not done (tx, 0)
};

void p25ovr_reset_for_tests(void);
