// features/signalling/sibt.h: SIBT, a single in-band tone an analogue channel may send at the
// start of a transmission and detect on receive. This module keeps the channel's SIBT
// configuration and code, reports detection and loss to the PERS task (0x0C40) and times the
// decoder from the DSP's reports: tone present (opcode 52) and tone absent (opcode 53).
//
// Decoder timing: a tone must last the decoder duration, with gaps shorter than 100 ms, to be
// reported as decoded (event 0); after that a gap of 100 ms ends it (event 1). States: 0 idle,
// 1 counting, 2 gap while counting, 3 decoded, 4 gap after decoding, 5 ended. The timer posts
// 0x1052 to the CP task.
//
// Calls: the CP task.
#pragma once
#include "platform/types.h"
#include "runtime/message.h"

struct SibtConfig {
    u8 decoder_enabled;    // 0: channel field 0x10521
    u8 pad0;
    u16 encoder_freq;      // 2: Hz x 10
    u16 lower_bound;       // 4: Hz x 10
    u16 upper_bound;       // 6: Hz x 10
    u16 mixing_freq;       // 8: Hz x 10
    u16 bandwidth;         // 10: 0 narrow, 1 wide
    u16 encoder_ms;        // 12
    u16 decoder_ms;        // 14
    u16 lead_in_ms;        // 16
    u16 value_14b08;       // 18
    u16 confidence;        // 20: 30
    u16 tone_gap;          // 22: 80
    u16 level;             // 24: database 0 field 0x3600
    u8 start_now;          // 26: set by the test commands
    u8 pad1;
};
static_assert(sizeof(SibtConfig) == 28);

constexpr MessageId SIBT_MSG_EVENT = 0x0C40;   // to PERS, 16 bytes: u32 event, u32 code
constexpr MessageId SIBT_MSG_RX_TIMER = 0x1052;  // to CP: the decoder timing's timer
constexpr u16 SIBT_OP_TONE_ON = 52;
constexpr u16 SIBT_OP_TONE_OFF = 53;
constexpr u32 SIBT_GAP_MS = 100;
constexpr u32 SIBT_NO_CODE = 0xFFFF;

enum : u32 {
    SIBT_EVENT_DECODED = 0,
    SIBT_EVENT_ENDED = 1,
    SIBT_EVENT_RESET = 2,
};

constexpr u16 SIBT_CONFIDENCE_MS = 30;
constexpr u16 SIBT_TONE_GAP_MS = 80;

// The channel's configuration at channel load: the channel's decoder flag (0x10521), the SIBT
// profile the network names (0x11538; read only when its field 0x14B00 is set), the decoder's
// confidence time 30 and tone gap 80, and database 0's tone level, which is kept. The receive
// gate hears event 7.
void feat_sibt_load_channel(u16 channel, u16 network, SibtConfig *out);

// The encoder of a transmission. Start chooses frequency and duration by the channel mode (2: the
// network's 0x11539 with the flag, else 0, for 150 ms; 3 and 4: the network's signalling profile
// 0x11524's fields 0x1350D/0x1350F (mode 3) or 0x1350E/0x13510 (mode 4) with the flag, else
// nothing; other modes: the configuration's), arms the block and sends it (DSP command 68 {level,
// frequency} when participant 11 is ready); it answers the participant's readiness. Routes starts
// the duration timer (0: stops at once); its expiry stops the encoder. Stop with flag 0 calls the
// callback with (7, 0); cancel stops only while the timer runs.
using SibtEncodeCallback = void (*)(u32 event, u32 value);
u32 feat_sibt_encode_start(SibtEncodeCallback callback, u32 flag, u32 arg);
void feat_sibt_send_encoder(void);
u32 feat_sibt_encode_routes(void);
void feat_sibt_encode_stop(u32 flag);
void feat_sibt_encode_cancel(void);
// Requester kind 2's class of a SIBT transmission, and its actions: the tone once the lead-in has
// run (its end ends the transmission), the encoder cancelled when the transmission stops.
constexpr u32 SIBT_MODE_CLASS = 7;
void feat_sibt_tx_begin(void);
void feat_sibt_tx_stopped(void);

// Stores the configuration and applies it (feat_sibt_apply); with the start byte set, event 0
// goes to PERS.
void feat_sibt_set_config(const SibtConfig *config);
// Stops the decoder timing and starts it over for the decoder duration, builds the decoder's
// parameter block and starts the decoder.
void feat_sibt_apply(const SibtConfig *config);
// The decoder's parameter block (DSP command 69, big-endian words): confidence time, tone gap,
// mixing frequency in Hz, bandwidth, the upper bound as a step against the mixing frequency,
// 0x8000, the lower bound likewise, 0x8000. A step is the phase step of a 16-bit oscillator at
// 8000 samples per second: ((bound - mixing) in Hz x 33554) >> 12 on the signed difference.
constexpr u32 SIBT_DECODER_BLOCK_BYTES = 16;
void feat_sibt_decoder_block(const SibtConfig *config, u8 out[SIBT_DECODER_BLOCK_BYTES]);
// DSP command 69 with the block, then 70, when the decoder is configured and its audio
// participant (10) is ready.
void feat_sibt_decoder_start(void);
u32 feat_sibt_decoder_ready(void);
const SibtConfig *feat_sibt_get_config(void);
void feat_sibt_set_code(u32 code, const u8 *enable);
void feat_sibt_set_mode(u32 mode);
u32 feat_sibt_enabled(void);
u32 feat_sibt_detected(void);
// 0x0C40 to PERS: event 0 when flag is set, 1 when clear.
void feat_sibt_post_event(u32 flag);
// The same with event 2 after the decoder timing is reset.
void feat_sibt_post_detected(void);

// Decoder timing: the DSP's reports (records borrowed) and the timer's message.
void feat_sibt_rx_tone_on(const u8 *record, u32 size);
void feat_sibt_rx_tone_off(const u8 *record, u32 size);
void feat_sibt_rx_timer_expired(void);
// The DSP's detection report (record borrowed): detected := byte 8; the receive gate hears 6
// (present) or 7 (absent) through the hook call control gives (system/ wires it). A record too
// short to hold byte 8 is dropped.
void feat_sibt_on_detect(const u8 *record, u32 size);
void feat_sibt_set_gate_hook(void (*gate_event)(u32 event));

struct SibtTimingView {
    u32 state;
    u16 elapsed, target;
    u32 timer_left;  // 0: no timer
};
SibtTimingView feat_sibt_timing(void);
void feat_sibt_reset_for_tests(void);
