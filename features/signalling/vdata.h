// features/signalling/vdata.h: framed serial data over the audio path. Bytes read from a serial
// port (or a prepared block) are framed (features/signalling/vdata_frame.h) into the link's word
// buffer and handed to the DSP's tone generator B at most four words at a time; the words the DSP
// decodes are collected into the same buffer and told to the PERS task. The link holds the
// transmit path as owner 3 while it is active; owner 6 is the MDC-1200 receive path that shares
// the slot table (each received word to the MDC receive step).
//
// The word buffer is the link's own (its size comes with 0x1817, cut to VDATA_BUFFER_WORDS): no
// memory of another task is written, and received words travel in 0x0C25 itself.
//
// Calls: the CP task.
#pragma once
#include "platform/types.h"
#include "runtime/message.h"

struct PortHandle;

// Link states.
enum : u32 {
    VDATA_OFF = 1,         // no stream, or no buffer
    VDATA_IDLE = 2,        // receive hunting for a frame
    VDATA_GOT_SYNC = 3,    // the sync word heard, the length comes next
    VDATA_RECEIVING = 4,   // receiving data words
    VDATA_TX_PORT = 6,     // transmitting frames from the serial port
    VDATA_TX_EMPTY = 7,    // the port had no more data
    VDATA_TX_BLOCK = 8,    // transmitting a prepared block
    VDATA_TX_FILL_A = 9,   // transmit filler 0xAAAA
    VDATA_TX_FILL_5 = 10,  // transmit filler 0x5555
};

constexpr u32 VDATA_BUFFER_WORDS = 300;
constexpr u16 VDATA_SYNC_DEFAULT = 0x3B28;
constexpr u32 VDATA_TX_CLASS = 1;  // radio channel control: requester 2, class 1
constexpr u32 VDATA_TX_KIND = 2;
constexpr u32 VDATA_NO_PORT = 0xFFFFFFFF;

// CP messages (from the PERS task's message service). Bodies after the 8-byte head, host order.
constexpr MessageId VDATA_MSG_STREAM = 0x1815;    // u8 at 8: stream on
constexpr MessageId VDATA_MSG_OPTION = 0x1816;    // accepted and ignored (the bridge's open flag)
constexpr MessageId VDATA_MSG_BUFFER = 0x1817;    // u16 size in words at 12, u32 port at 16
constexpr MessageId VDATA_MSG_SYNC = 0x1819;      // u8 preamble at 8, u8 alternate sync at 9
constexpr MessageId VDATA_MSG_SQ_ON = 0x181A;
constexpr MessageId VDATA_MSG_SQ_OFF = 0x181B;
constexpr MessageId VDATA_MSG_HOLD_ON = 0x181C;
constexpr MessageId VDATA_MSG_HOLD_OFF = 0x181D;
constexpr MessageId VDATA_MSG_TX_TIMER = 0x100A;  // the transmit timer ran out
// The receive hold ran out (this link's 35 ms hold, or the MDC receiver's 156 ms hold): the
// voice-activity blocker 7 the hold set is released.
constexpr MessageId VDATA_MSG_HOLD_END = 0x1009;
// PERS notices.
constexpr MessageId VDATA_NOTE_TX_END = 0x0C24;   // 12-byte inline, byte 0
constexpr MessageId VDATA_NOTE_RX_WORDS = 0x0C25; // services/tmsg.h's layout, the words carried
constexpr MessageId VDATA_NOTE_RX_START = 0x0C26;
constexpr MessageId VDATA_NOTE_RX_END = 0x0C27;
constexpr u32 VDATA_RX_END_MS = 100;
constexpr u32 VDATA_HOLD_MS = 35;            // the receive hold, restarted by every data word
constexpr u32 VDATA_HOLD_BLOCKER = 7;        // the voice-activity blocker the hold sets
constexpr u16 VDATA_EMPTY_MARKER = 0xDEAD;   // word 0 of a word block that got no words
constexpr u16 VDATA_MDC_SYNC = 0x99A7;       // the tone word while MDC-1200 coexists

// Event lines (aux1, aux2).
enum : s32 {
    VDATA_EV_NO_BUFFER = 11070,   // a send without an attached buffer refused (0, 0)
    VDATA_EV_NO_PORT = 11071,     // a frame from the port without a port (port, 0)
    VDATA_EV_SMALL = 11072,       // the buffer too small for a frame (size, 0)
    VDATA_EV_CURSOR = 11073,      // words still buffered when a new frame is filled (read, write)
    VDATA_EV_LONG = 11074,        // a frame or block cut to the buffer (bytes asked, bytes sent)
    VDATA_EV_SHORT_READ = 11075,  // the port gave fewer bytes than it had (asked, read)
    VDATA_EV_LIST = 11076,        // a word list the buffer or the request cannot hold (bytes, 0)
    VDATA_EV_BUFFER_CUT = 11077,  // 0x1817's size above the link's buffer (size, kept)
    VDATA_EV_SHORT_MSG = 11078,   // a message shorter than its fields (id, length)
};

// The operation requests 0x180A (callctl/cp_vdata.h) that the link carries out.
struct VdataSendPort {
    u16 first;      // radio control's duration (pre-delay), ms
    u16 second;     // and hold, ms
    u8 client_kind;
    u32 value;
};
struct VdataSendBlock {
    u8 a;               // 1: no preamble; 0: the block alone (else the port's data follows)
    u8 check;           // a byte block closes with its check word
    const u8 *block;    // block_length bytes
    u16 block_length;
    u16 first, second;
    u8 client_kind;
    u32 value;
    u8 word_list;       // word-list mode
    u8 list_length;     // bytes of the word list
    const u16 *list;    // its words, high byte first
    u8 emergency;
};
void feat_vdata_send_port(const VdataSendPort &request);
void feat_vdata_send_block(const VdataSendBlock &request);
// Radio channel control's answer to the transmission request (0: not carried out).
void feat_vdata_tx_result(u32 admitted);
// Radio channel control's class-1 actions: the pre-delay has run (the transmitter is asked to
// start through the path), and a cut.
void feat_vdata_tx_begin(void);
void feat_vdata_tx_abort(void);

// The path's slots while the link holds it.
void feat_vdata_tx_more(void);
void feat_vdata_tx_done(void);
void feat_vdata_tx_start(void);
void feat_vdata_rx_word(void);
void feat_vdata_restart_rx(void);
u32 feat_vdata_hold_check(void);
void feat_vdata_on_tx_timer(void);
// Up to four words to send into out: word 0 holds VDATA_EMPTY_MARKER before anything is taken;
// the preamble's words while its send flag is on, then the buffer's. Answers the count.
u32 feat_vdata_next_words(u16 out[4]);
// The hold's expiry (VDATA_MSG_HOLD_END): releases blocker 7.
void feat_vdata_hold_expired(void);

// CP message handlers.
void feat_vdata_stream_msg(const TaskMessage *message);
void feat_vdata_buffer_msg(const TaskMessage *message);
void feat_vdata_sync_msg(const TaskMessage *message);
void feat_vdata_sq_on(void);
void feat_vdata_sq_off(void);
void feat_vdata_hold_on(void);
void feat_vdata_hold_off(void);

// The preamble frame from 8 bytes: 0xAAAA, the alternate sync word, 8, four words, check word.
void feat_vdata_set_preamble(const u8 *bytes8);
// Reads the sync words (database 0: 0x3603, default 0x3B28; 0x3607) and gives the sync word to
// the tone layer.
void feat_vdata_load_sync_words(void);
void feat_vdata_apply_tones(void);

u32 feat_vdata_get_hold(void);
// The channel loader's options of the loaded network: MDC-1200 coexistence and the receive hold
// (both only in class 4), and the network's signalling class.
void feat_vdata_set_stream(u32 coexist, u32 hold, u32 network_class);
u16 feat_vdata_get_alt_sync(void);
void feat_vdata_set_mode(u32 value);
u32 feat_vdata_get_mode_value(void);
void feat_vdata_arm_mdc(void);
// The framed data path's 16-bit check word over the first n words of a block.
u16 feat_vdata_word_crc(const u16 *words, u32 n);
// The data-tone parameter kind: 1 (the alternative parameters) when the mode value is 1.
u32 feat_vdata_tone_kind(void);

// The serial port numbers of 0x1817 to handles (the port manager, set by the wiring; unset: no
// port).
void feat_vdata_set_port_lookup(PortHandle *(*lookup)(u32 port));

// For tests.
struct VdataView {
    u32 state;
    u8 stream;
    u8 attached;
    u8 coexist;
    u8 first_frame;
    u32 size;
    u32 read;
    u32 write;
    u32 port;
    u16 sync;
    u16 alt_sync;
    u8 hold;
    u8 holding;   // the hold's blocker is set and its timer runs
};
VdataView feat_vdata_view_for_tests(void);
const u16 *feat_vdata_buffer_for_tests(void);
void feat_vdata_reset_for_tests(void);
