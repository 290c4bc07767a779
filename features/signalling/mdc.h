// features/signalling/mdc.h: MDC-1200 bursts on analogue channels of signalling class 4. A burst
// is 13 words sent most significant bit first through tone generator B at 1,200 bit/s: two zero
// words, the line-coded preamble and sync 0xFFFF 0xFFFB 0x7240 0x99A7, then seven words of the
// line-coded, interleaved, convolutionally coded packet (opcode, argument, 16-bit unit id, CRC).
//
// Sending: a PTT identification is added to the radio's own transmissions of request kinds 0 and
// 5 (feat_mdc_ptt_request), and addressed call bursts come from the radio services
// (feat_mdc_post_call). Radio channel control calls feat_mdc_tx_begin once the transmission is
// up; the burst then owns the transmit path (owner 6) and is fed four words at a time.
// Receiving: feat_mdc_rx_word hunts for 0x99A7, collects seven words, decodes them (Viterbi over
// 64 states, CRC) and reports the packet to the PERS task as a SignallingNotice (0x0C37).
//
// Opwords carry opcode and argument in transmission bit order: bit 15 is bit 0 of the opcode,
// bit 8 its bit 7, bit 7 is bit 0 of the argument, bit 0 its bit 7.
//
// Calls: the CP task (feat_mdc_post_call from any task).
#pragma once
#include "platform/types.h"
#include "runtime/message.h"

struct SignalTxDescriptor;  // features/signalling/systab.h

constexpr u32 MDC_FRAME_WORDS = 13;
constexpr u16 MDC_SYNC_WORD = 0x99A7;
constexpr u32 MDC_RX_HUNTING = 2;
constexpr u32 MDC_RX_COLLECTING = 4;
constexpr u32 MDC_HOLD_MS = 156;

// Call request of the radio services: kind 0 call alert (0x0B, 0x00), 1 (0x0B, 0x0C), 2 the
// opword given (natural bit order: each of its bytes is reversed before sending).
struct MdcCallRequest {
    u32 kind;
    u16 unit;
    u16 opword;
};
static_assert(sizeof(MdcCallRequest) == 8);

// A decoded packet.
struct MdcPacket {
    u16 opword;  // W0 as received (transmission bit order)
    u16 unit;    // natural order
};

// ---- building and decoding (pure) ----
// The 13 frame words of a burst of opword and unit.
void feat_mdc_build_packet(u16 opword, u16 unit, u16 frame[MDC_FRAME_WORDS]);
// Steps of the build, for the receiver and tests: W0, W1, W2 (CRC word) and the seven
// interleaved words I0..I6 before the line code.
void feat_mdc_encode(u16 opword, u16 unit, u16 crc_words[3], u16 interleaved[7]);
// Line code of seven interleaved words (the bit before the first taken as 1) and its inverse.
void feat_mdc_line_code(const u16 in[7], u16 out[7]);
void feat_mdc_line_decode(const u16 in[7], u16 out[7]);
// De-interleave, Viterbi and CRC of seven interleaved words: true with the packet when the CRC
// passes.
bool feat_mdc_decode(const u16 interleaved[7], MdcPacket *out);
// CRC-16, polynomial 0x1021, initial 0, over the bits of count words, most significant bit first.
u16 feat_mdc_crc(const u16 *words, u32 count);
// Category and qualifier of a received opword (the SignallingNotice fields).
void feat_mdc_classify(u16 opword, u32 *category, u32 *qualifier);

// ---- sending ----
void feat_mdc_post_call(const MdcCallRequest &request);
void feat_mdc_send_call(const MdcCallRequest &request);
// Class-4 transmit requests of the channel-mode switch.
void feat_mdc_ptt_request(const SignalTxDescriptor &descriptor);
void feat_mdc_tx_result(u32 result);
void feat_mdc_tx_begin(void);
void feat_mdc_tx_abort(void);
void feat_mdc_set_pending(u16 opword, u16 unit);
void feat_mdc_clear_pending(void);
void feat_mdc_release_tx(void);
// The burst's transmit-path slots.
void feat_mdc_tx_first(void);
void feat_mdc_tx_more(void);
void feat_mdc_tx_done_post(void);
void feat_mdc_tx_finish(void);

// ---- channel mode ----
u32 feat_mdc_enabled(void);
u32 feat_mdc_busy(void);  // 1 from a submitted burst until it ends or is refused
void feat_mdc_load_config(void);
void feat_mdc_mode_end(void);

// ---- receiving ----
u32 feat_mdc_rx_word(u32 state, u16 word);

// Event lines (aux1, aux2).
enum : s32 {
    MDC_EVLOG_STALE_RESULT = 11090,  // a completion result while no burst is busy (result, 0)
    MDC_EVLOG_DROPPED = 11092,       // a decoded packet dropped: 1 CRC, 2 squelch, 3 no network
};

// For tests.
struct MdcView {
    u8 busy;
    u8 pending;
    u8 displaced;
    u8 flag13;
    u8 flag15;
    u8 enabled;
    u16 opword;
    u16 unit;
    u16 own_unit;
    u16 pre_delay;
    u16 post_delay;
    u16 level;
    u16 profile;
    u32 cursor;
    u16 frame[MDC_FRAME_WORDS];
    u32 rx_count;
    u32 rx_dropped;
};
MdcView feat_mdc_view_for_tests(void);
void feat_mdc_reset_for_tests(void);
