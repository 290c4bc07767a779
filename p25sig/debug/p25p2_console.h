// p25sig/debug/p25p2_console.h: the console's two-slot TDMA (Phase 2) layer-2 debug command
// (713, table B): its help, the test selection (the first value: 0 deselect, 1 T R C select with
// optional frequencies and logical channel, 2 n logical channel, 3 n t transmit voice and test
// patterns, 4 n t receive audio, 5 n d.. the test options, 6 n DSP test patterns), each answered
// with lines tagged 212. A select's transmit or receive frequency that the RF band does not
// allow answers 3. Other tests answer "Invalid Test request" with the values given.
//
// Calls: the CP task (the console's table B).
#pragma once
#include "console/cmdarg.h"

enum : u32 {
    P25P2_SETUP_ID = 209,  // 710
    P25P2_DEBUG_ID = 212,  // 713
    P25P2_LOGGER_ID = 215,  // 716
};
constexpr u32 P25P2_SETTING_NONE = 15;

// The test options (713 5 n d): listing indices 0..12 (9 is none).
struct P25P2Options {
    u32 source;          // 0: source unit id of test transmissions
    u16 group;           // 1: talkgroup of test transmissions
    u8 tx_symmetrical;   // 4
    u8 tx_without_sync;  // 5
    u16 tx_offset;       // 6
    u16 talker_limit;    // 7: talker validation limit
    u8 birdie;           // 8: the channel has a birdie
    u32 wacn;            // 10 (with system id and colour code)
    u16 system_id;
    u16 colour_code;
    u16 logical_channel; // 11: 0 or 1, else 4 (none)
    u8 reset_old_data;   // 12: reset old data on an open MAC
};
const P25P2Options &p25p2_options(void);
u16 p25p2_pattern_word(void);   // the last DSP test pattern word (command 138)
u32 p25p2_tx_frequency(void);
u32 p25p2_rx_frequency(void);
void p25p2_reset_for_tests(void);

void p25p2_debug_console(const ConsoleCommandMessage *command, ConsoleCommandMessage *reply);
// 710 (one integer 0..14, else 3): the test transmission set-up. 0 ends the test: the setting is
// cleared and the conventional (FM) client claims the channel (a set-up that was applied also
// stops the DSP's slot processing, request 136 with 0). 1..14 (4 while the RF section is held):
// received signalling frames are forwarded to the console's port and the FM client claims the
// channel; when the claim completes the audio path goes to mode 3 and the value becomes the
// setting in force. The empty final reply follows the claim's completion; a refused claim
// answers 4 at once.
void p25p2_setup_console(const ConsoleCommandMessage *command, ConsoleCommandMessage *reply);
u32 p25p2_setting(void);  // the setting in force (0 none)
// The site listing (reply code 231): after its header, one row of the site table every 90 ms
// from a timer whose deferred call reads and sends the row in the CP task, then the final empty
// reply; the timer is deleted at the end.
void p25p2_site_listing_start(void);
void p25p2_site_row_print(void);

// 716 (one integer): the two-slot channel's measurement logger: 0 off, 1 on (4 while the RF
// section is held), 10-12 output form 0-2 (11 and 12 take the console's port to its fastest rate
// first, and answer 4 without one), 20-22 the report kind 0-2; anything else 3.
void p25p2_logger_console(const ConsoleCommandMessage *command, ConsoleCommandMessage *reply);
