// radio_hw/subaud.h: subaudible signalling (CTCSS tone and DCS code). Keeps the receive and
// transmit configuration of the current channel, puts it into the DSP (parameter blocks and
// commands 47 to 58 of the DSP contract, platform/regs/dsp_analog.h), and turns the DSP's decoder
// reports (opcodes 6 and 7) into a receive state for hooks and observers: 0 off, 1 match, 2 no
// match. Four audio participants carry the blocks: 0 receive tone, 1 transmit tone, 2 receive
// code, 3 transmit code; a block whose participant is not in the path yet goes out when the
// path is prepared.
//
// Configurations are in-memory records of the channel (host order): a u32 type (0 none, 1 tone,
// 2 code, 3 none) and 16 bytes whose meaning depends on the side and the type (see
// SubaudibleConfig). The DSP blocks are big-endian byte images.
//
// Calls: the CP task. Failures: a failed DSP command and ending a transmission whose participant
// is not ready (unless suppressed) are our own faults (fatal), as are a second detector hook and
// a third observer. Enabling a receive type whose participant the path does not hold (a channel
// programmed with a tone or code its path leaves out) is recorded and sends no start: the
// participant's function starts the decoder when a path holding it is prepared. A tone or code
// level that does not fit s16 is clamped with an event.
#pragma once
#include "platform/types.h"

enum : u32 { SUBAUD_NONE = 0, SUBAUD_TONE = 1, SUBAUD_CODE = 2, SUBAUD_NONE3 = 3 };
enum : u32 { SUBAUD_OFF = 0, SUBAUD_MATCH = 1, SUBAUD_NO_MATCH = 2 };
enum : u32 { SUBAUD_FORCED_NONE = 0, SUBAUD_FORCED_PERMANENT = 1, SUBAUD_FORCED_ONCE = 2 };

constexpr u32 SUBAUD_GOLAY_POLY = 0xC75;
constexpr u32 SUBAUD_LEVEL_REF = 17530;   // level := ((17530 - T4 or attenuation) x 32768) / 17530
constexpr u32 SUBAUD_RX_TONE_ELEMENT = 10; // receive route elements that feed the decoders
constexpr u32 SUBAUD_RX_CODE_ELEMENT = 11;

// Body layouts (offsets into body):
// receive tone: u32 not read, then u16 R1, R2, R3, R4 at 4, 6, 8, 10;
// receive code: u32 not read, u32 code at 4 (9 bits: the octal code number as a number), 8
//   bytes of code parameters at 8;
// transmit tone: u16 T1..T4 at 0..6, 8 bytes not read;
// transmit code: u32 code at 0, u32 parameter at 4, u16 attenuation at 8, u16 parameter at 10,
//   4 bytes not read.
// The word at byte 16 of the configuration (body offset 12) is the transmit tail time in ms.
struct SubaudibleConfig {
    u32 type;
    u8 body[16];
};
static_assert(sizeof(SubaudibleConfig) == 20);

// The channel's subaudible block, as radio channel control gives it.
struct SubaudChannelBlock {
    u32 reserved;
    SubaudibleConfig rx;
    SubaudibleConfig tx;
    u8 forced_a;  // one-shot forced state from value A
    u8 forced_b;  // permanent forced state from value B
    u32 value_a;  // 1 match, anything else no match
    u32 value_b;
};
static_assert(sizeof(SubaudChannelBlock) == 56);

// The decoder's report hook (the receive-audio gate's): 1 match, 2 another one, 0 none.
using SubaudReportHook = void (*)(u32 report);
using SubaudStateHook = u32 (*)(u32 state);  // its answer goes to the stop hook
using SubaudStopHook = void (*)(u32 answer);
using SubaudObserverFn = void (*)(u32 state);
using SubaudDetectorHook = void (*)(u32 value);

// The DCS codeword of a code: the 9 code bits, the pattern 1 0 0 in bits 11..9, and the 11
// check bits of the Golay (23,12) code in bits 12..22. Code bits above bit 8 are ignored.
u32 subaud_dcs_codeword(u32 code);
// The transmit level of a tone's T4 or a code's attenuation; s16 overflow is clamped (event).
s16 subaud_tx_level(u16 value);

void subaud_init(void);

// Receive.
void subaud_rx_configure(const SubaudibleConfig &config);
void subaud_rx_configure_from_channel(const SubaudChannelBlock &block);
void subaud_rx_config_copy(SubaudibleConfig *out);
u32 subaud_rx_type(void);
void subaud_rx_enable(void);
void subaud_rx_disable(void);
void subaud_rx_enable_forced(void);
u32 subaud_rx_is_configured(void);
u32 subaud_rx_match_state(void);  // 1 while the programmed tone or code matches
u32 subaud_rx_gate(void);
void subaud_rx_gate_latch(void);
u32 subaud_rx_gate_latched(void);
void subaud_rx_set_state_hook(SubaudStateHook hook);
void subaud_rx_set_stop_hook(SubaudStopHook hook);
void subaud_rx_set_report_hook(SubaudReportHook hook);
void subaud_rx_set_detector_hook(SubaudDetectorHook hook);
void subaud_rx_clear_detector_hook(SubaudDetectorHook hook);
void subaud_rx_observer_add(SubaudObserverFn fn, u32 late);
void subaud_rx_observer_remove(SubaudObserverFn fn);
void subaud_rx_on_report(u32 value);  // the decoder's report (opcodes 6 and 7), CP task

// Transmit.
void subaud_tx_configure(const SubaudibleConfig &config);
void subaud_tx_configure_from_channel(const SubaudChannelBlock &block);
void subaud_tx_config_copy(SubaudibleConfig *out);
u32 subaud_tx_type(void);  // the stored transmit type: 0 none, 1 tone, 2 code
u32 subaud_tx_is_configured(void);
u32 subaud_tx_config_word16(void);
void subaud_tx_route_on(void);   // the transmit participant joins the transmit path
void subaud_tx_route_off(void);
// The hook is called with (transmit type, value) when the DSP reports the subaudible
// transmission (opcodes 8 and 9).
using SubaudTxHook = void (*)(u32 type, u32 value);
void subaud_tx_begin(SubaudTxHook hook);
void subaud_tx_end(void);
void subaud_tx_reapply_tone(void);
void subaud_tx_hook_call(u32 value);
u16 subaud_tail_time_ms(void);  // the tail kept after a transmission

// Test commands.
u32 subaud_disable_all(void);
u32 subaud_enable_by_type(u32 kind);

// For tests: the blocks as last built (big-endian images) and their levels.
struct SubaudBlocks {
    u8 rx_tone[6];
    u8 rx_code[12];
    u8 tx_tone[8];
    u8 tx_code[12];
    s16 tx_tone_level;
    s16 tx_code_level;
};
const SubaudBlocks &subaud_blocks(void);
u32 subaud_forced_mode(void);

enum : s32 {
    SUBAUD_EVLOG_LEVEL = 41231,  // a transmit level outside s16: clamped (value, level >> 16)
    SUBAUD_EVLOG_TX_NOT_READY = 41232,  // an encoder begun outside the transmit path (participant)
    SUBAUD_EVLOG_RX_NOT_READY = 41233,  // a decoder enabled outside the receive path (participant)
};
