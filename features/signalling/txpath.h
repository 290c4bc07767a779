// features/signalling/txpath.h: the DSP's in-band data path (tone generator B used as a data
// transmitter, the DSP's word receiver) and the small bit-level routines the signalling classes
// share.
//
// The path has one owner at a time (a client id, 0 for none). The owner installs a TxPathTable;
// the path's events reach it through that table. An invoker does nothing when its slot is null
// (board_txpath_tx_stop and board_txpath_rx_close then answer 0).
//
// Owners: 2 the instrumentation's tone and data tests, 3 and 6 the framed serial data over the
// audio path, 6 also the MDC-1200 burst sender, 7 the audio data link.
//
// Received words: the DSP's opcode 74 carries a counted frame of words ({u16 byte count, words}),
// opcode 75 a counted trace of bytes. Their handlers run in the DSP link's dispatcher and copy the
// head of the record into a deferred call to the CP task (14 and 22 bytes).
//
// Calls: everything in the CP task, except board_dsp_frame_post and board_dsp_trace_post (the
// DSP link's dispatcher) and the two forwarding setters (any task: a byte store each).
#pragma once
#include "platform/types.h"

// The receive buffer of DSP message 74 frames.
struct TxPathRxBuffer {
    u16 count;     // words of the last frame (written on delivery)
    u16 capacity;  // words the array holds
    u16 *words;
};

struct TxPathTable {
    void (*tx_more)(void);       // 0: the data transmitter wants more words (opcode 15)
    void (*tx_done)(void);       // 1: the data transmission has finished (opcode 16)
    void (*frame)(void);         // 2: a frame has been copied into the buffer of slot 3
    TxPathRxBuffer *rx_buffer;   // 3: receive buffer (data, never called)
    void (*tx_start)(void);      // 4: the transmitter is up for the owner's signalling
    u32 (*tx_stop)(void);        // 5: the transmission ends or is cut
    void (*spare6)(void);        // 6: filled by some owners, never invoked
    void (*rx_open)(void);       // 7: the signalling receive path of the channel opens
    u32 (*rx_close)(void);       // 8: it closes
    void (*spare9)(void);        // 9: never invoked
    void (*rx_end)(void);        // 10: an owner's receive decoder finished a burst
};

enum : u32 {
    TXPATH_OWNER_NONE = 0,
    TXPATH_OWNER_TEST = 2,
    TXPATH_OWNER_VDATA = 3,
    TXPATH_OWNER_BURST = 6,
    TXPATH_OWNER_ADL = 7,
};

constexpr u32 TXPATH_FRAME_POST_BYTES = 14;   // count + at most 6 words
constexpr u32 TXPATH_TRACE_POST_BYTES = 22;   // count + at most 20 bytes
constexpr u32 TXPATH_FORWARD_MAX_WORDS = 14;
constexpr u32 TXPATH_WHITEN_WORDS = 147;

u32 board_txpath_owner(void);
// owner when it held the table (cleared, owner 0); otherwise nothing changes.
u32 board_txpath_release(u32 owner);
// 1 taken (entries copied, or cleared for a null table); 0 when another owner holds it, or for
// owner 0 on a free table. The current owner may claim again to replace or clear its entries.
u32 board_txpath_claim(u32 owner, const TxPathTable *table);

void board_txpath_tx_more(void);
void board_txpath_tx_done(void);
void board_txpath_tx_start(void);
u32 board_txpath_tx_stop(void);
void board_txpath_rx_open(void);
u32 board_txpath_rx_close(void);
void board_txpath_rx_end(void);

// DSP opcode handlers (the DSP link's dispatcher): 74 frame, 75 trace; 15 and 16 reach the CP
// task's receivers (board_txpath_tx_more, board_txpath_tx_done) outside CP states 1 and 4.
void board_dsp_frame_post(u16 opcode, const u8 *record, u32 size);
void board_dsp_trace_post(u16 opcode, const u8 *record, u32 size);
// Their deferred calls in the CP task (payloads of 14 and 22 bytes: the record's big-endian
// count and what follows it, zero-filled).
void board_frame_deliver(void *payload);
void board_trace_forward(void *payload);

void board_frame_forward_enable(void);
void board_frame_forward_disable(void);
void board_burst_forward_enable(void);
void board_burst_forward_disable(void);

void board_whiten_tx_reset(void);
void board_whiten_rx_reset(void);
u16 board_whiten_tx(u16 word);
u16 board_whiten_rx(u16 word);

// CRC-16/USB of the bytes with its two bytes exchanged: stored high byte first, the frame carries
// the CRC's low byte first. "123456789" gives 0xC8B4.
u16 board_crc16_usb(const u8 *bytes, u32 length);
// The 16-bit check word of count words: a 15-bit CRC (polynomial 0x6815, initial 0, each word
// most significant bit first) XOR 1 in bits 15..1, even parity over every data and CRC bit in
// bit 0.
u16 board_crc15_parity(const u16 *words, u32 count);

// Event lines (aux1, aux2).
enum : s32 {
    TXPATH_EVLOG_NULL_FRAME = 191,    // opcode 74 without a record (0, 0)
    TXPATH_EVLOG_FRAME_SIZE = 199,    // a frame longer than the owner's buffer (words, capacity)
    TXPATH_EVLOG_FORWARD_SIZE = 574,  // a forwarded frame of more than 14 words (words, 0)
    TXPATH_EVLOG_TRACE_SIZE = 616,    // a trace record of more than 20 bytes (bytes, 0)
};

// For tests.
struct TxPathView {
    u32 owner;
    TxPathTable table;
    u8 frame_forward;
    u8 burst_forward;
    u16 whiten_tx_cursor;
    u16 whiten_rx_cursor;
};
TxPathView board_txpath_view_for_tests(void);
void board_txpath_reset_for_tests(void);
