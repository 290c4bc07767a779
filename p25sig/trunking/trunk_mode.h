// p25sig/trunking/trunk_mode.h: the trunked network as a protocol mode of call control's session
// manager: the channel record of the network, the loading of its trunking configuration (home
// system, roaming systems, channel identifiers, timers, the site list, the hunt configuration),
// the channel-request template from which link control builds every request, and the
// site-acquisition watchdog.
//
// Calls: the CP task.
#pragma once
#include "platform/types.h"
#include "radio_hw/squelch.h"

struct ChannelRecord;  // callctl/chan_record.h

constexpr u32 TRUNK_WATCHDOG_MS = 40000;
constexpr u16 TRUNK_MSG_MODE_STARTED = 0x0C11;  // to PERS: u32 0
constexpr u16 TRUNK_MSG_MODE_REFUSED = 0x0C12;  // to PERS, 12 bytes: the value at 8
constexpr u32 TRUNK_SITE_LISTS_MAX = 10;

using TrunkModeReadyFn = void (*)(u32 result);

// Call control enters a trunked network.
void trunk_mode_start(u16 network);
// The scan procedures need the trunked channel; one at a time. Answers 0 when submitted, else
// the refusal (logged; the caller ends its scan).
u32 trunk_mode_start_for_scan(TrunkModeReadyFn callback);
void trunk_mode_reset_template(void);
void trunk_mode_remember(u32 rx_hz, u32 tx_hz);
u32 trunk_mode_rx_hz(void);
u32 trunk_mode_tx_hz(void);
u16 trunk_mode_network(void);

// The channel-request template (the first words of the trunked channel record).
struct TrunkRequestTemplate {
    u32 mode_word;
    u16 channel;
    u16 profile;
    u8 flags[2];
    SquelchSetup squelch;  // the record's squelch set-up, receive-gate settings and scan value
    u8 rxgate[4];
    u32 scan_value;
    // The record's transmit settings every tuning with a transmit frequency carries.
    u32 tx_level;
    u32 tx_context;
    u8 valid;
};
const TrunkRequestTemplate &trunk_mode_template(void);

// The channel context hands over the network of a trunked channel it applied (any task): the home
// system and the roaming systems follow it in the CP task, before the trunked mode loads the
// rest of the network.
void trunk_take_network(u16 network);

// Network loading: builds the trunking configuration of the record's network. Answers the OR
// of the identifier results.
u32 trunk_network_load(ChannelRecord *record);
// The site list of the network (once per network index), with the hunt's configuration and the
// learning scan's frequency list (the receive and transmit frequencies of the channels programmed
// on the network).
void trunk_load_site_list(u16 network);

// The site-acquisition watchdog: the first arm starts it for TRUNK_WATCHDOG_MS when
// configuration field 0x1D203 is set and disarms it; an arm after that deletes its timer. Its
// expiry, with the site still not known on a trunked network, asks call control for the
// affiliation procedure (affiliation state 2).
void trunk_watchdog_arm(void);
void trunk_watchdog_delete(void);
u32 trunk_watchdog_running(void);  // 1 while its timer exists

// Registers the trunked mode with the session manager (system start).
void trunk_mode_register(void);

enum : s32 {
    TRUNK_MODE_EVLOG_SCAN_BUSY = 6170,   // a scan start while another is pending (0, 0)
    TRUNK_MODE_EVLOG_REFUSED = 6171,     // a start refused by call control (result, network)
    TRUNK_MODE_EVLOG_NO_RECORD = 6172,   // destroy with no record (0, 0)
    TRUNK_MODE_EVLOG_LOAD_CODE = 6173,   // a load failure code outside 0..2 (code, 0)
    TRUNK_MODE_EVLOG_NO_CALLBACK = 6174, // the scan's start ended with no callback waiting (ok, detail)
};
// Fatal codes (our own programming or call control went wrong; aux: the network).
enum : u32 {
    TRUNK_MODE_FATAL_DB = 0x6175,         // the configuration database is not open
    TRUNK_MODE_FATAL_NO_RECORD = 0x6176,  // the channel is applied without the mode's record
};

void trunk_mode_reset_for_tests(void);
