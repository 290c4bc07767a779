// features/feat_alink.h: the audio data link: short data frames over the analogue audio path.
// The DSP's tone generator B sends a link's bytes; received bytes come back through the word
// receiver. A link behaves like a serial port with modem signals: a transmit ring, a small receive
// buffer, six status flags and a machine of 7 states and 15 events driven by immediate and timed
// events. Class 0 sends frames of a fixed length behind its sync word; class 1 exchanges addressed
// frames with a CRC-16/USB in a slotted cycle (150, 300, 450 or 900 slots of 66.7 ms).
//
// The timed events share one pool of ALINK_TIMED_MAX records kept in a delta-ordered list; the
// high-resolution timer kicks the list (message 0x105D to the CP task). The pool is sized for
// ALINK_LINKS_MAX links of ALINK_TIMED_PER_LINK pending events each: a further link is refused at
// its creation and a further event of a link is refused with an event line, so the pool never
// runs dry. The high-resolution timer holds at most ALINK_HRT_MAX requests of ours.
//
// The engine clients' requests (0x184E) create a link and are answered with 0x0C48.
//
// Calls: the CP task, all of it.
#pragma once
#include "platform/types.h"
#include "runtime/message.h"

constexpr u32 ALINK_STATES = 7;
constexpr u32 ALINK_EVENTS = 15;     // 0..14; 15 is a neutralised timed event
constexpr u32 ALINK_EVENT_NONE = 15;
constexpr u32 ALINK_LINKS_MAX = 4;
constexpr u32 ALINK_TIMED_PER_LINK = 4;
constexpr u32 ALINK_TIMED_MAX = ALINK_LINKS_MAX * ALINK_TIMED_PER_LINK;  // 16
constexpr u32 ALINK_HRT_MAX = 2;
constexpr u32 ALINK_NOW_US = 100;    // a delay of at most this dispatches at once
constexpr u32 ALINK_RING_BYTES = 128;
constexpr u32 ALINK_RX_BYTES = 8;
constexpr u32 ALINK_C1_DATA = 10;    // data bytes of a frame this radio sends
constexpr u32 ALINK_C1_RX = 12;      // header and data bytes of a received frame
constexpr u16 ALINK_SYNC = 0xB433;
constexpr u32 ALINK_NONE = 0xFFFFFFFF;
constexpr MessageId ALINK_MSG_KICK = 0x105D;
constexpr MessageId ALINK_NOTE = 0x0C48;

// Codes of notice 0x0C48 {u32 code at 8, u32 the link's handle at 12, u32 0 at 16}.
enum : u32 {
    ALINK_CODE_CREATED = 0,
    ALINK_CODE_WAIT = 1,       // the class-1 wait timer ran out
    ALINK_CODE_ENDED = 3,      // the session ended
    ALINK_CODE_REFUSED = 5,    // no link was made
    ALINK_CODE_CUT = 8,        // a write of another length than the frame length, cut to it
    ALINK_CODE_SENT = 9,       // class 0: flag 4 set
};

// Event lines (aux1, aux2).
enum : s32 {
    ALINK_EV_UNEXPECTED = 11150,   // an event the state does not take (state, event): state 0
    ALINK_EV_TOO_SOON = 11151,     // a timed open or close less than 100 us ahead (delay, 0)
    ALINK_EV_NOT_IDLE = 11152,     // a link destroyed outside state 0 (state, 0)
    ALINK_EV_NOT_CURRENT = 11153,  // a session end of a link other than the current one
    ALINK_EV_LINKS = 11154,        // a link beyond the timed-event pool refused (links, 0)
    ALINK_EV_TIMED = 11155,        // a timed event beyond the link's share refused (event, 0)
    ALINK_EV_TIMER = 11156,        // no high-resolution timer request: the next kick runs it
    ALINK_EV_CREATE = 11157,       // a creation record refused (class, word at 12)
    ALINK_EV_WAIT_BUSY = 11158,    // the wait timer ran out while the request slot was busy
};

// The ways out of the link (system/ wires them; unset members do nothing or answer 0).
struct AlinkOps {
    // Radio channel control's proxy; the link itself takes the transmit path as owner 7 (any
    // other owner released) when it uses it, and gives it back at the session's end.
    void (*claim_tx)(u32 handle);
    void (*release_tx)(u32 handle);
    void (*tone_b_setup)(u16 sync, u16 word, u32 kind, u8 value);
    void (*rx_finished)(void);
    void (*request_tx)(u32 handle);           // DSP command 35 with 2, the transmission asked
    void (*end_tx)(u32 handle);
    void (*send_ring)(const u8 *bytes, u32 count);  // the tone-data sender
    u32 (*session_busy)(void);                // the session manager's protocol mode is busy
    u32 (*request_slot_busy)(void);
};
void alink_set_ops(const AlinkOps &ops);

// A creation record, already read from the link profile or given by the creating component.
struct AlinkCreate {
    u32 link_class;     // 0 or 1
    u32 tx_use;         // 1: the link uses the transmit path and tone B
    u32 tone_kind;
    u16 word;
    u16 sync;           // class 0 (class 1 always 0xB433)
    u16 frame_length;   // class 0, 1..128
    u8 whitening;       // class 0
    u16 own_address;    // class 1, 10 bits
    u32 own_id;         // class 1, below 0x100000
    u32 kind;           // 2: send at once when opened with data
    u32 event8_delay_us;
    u32 event8_early;
    u32 min_wait_us;
    // The creator's receive callback: (handle, count, bytes).
    void (*receive)(u32 handle, u32 count, const u8 *bytes);
};

// Handles are 1..ALINK_LINKS_MAX; 0 is no link.
u32 alink_create(const AlinkCreate &record);
void alink_destroy(u32 handle);
// Runs the state table for event now (above 14 is our own fault: fatal; 15 does nothing), or
// queues it after delay_us microseconds when that is above 100.
void alink_event(u32 handle, u32 event, u32 delay_us);
void alink_dispatch(u32 handle, u32 event);
// The kick of the timed events (0x105D).
void alink_kick(void);

// The class operations.
u32 alink_write(u32 handle, const u8 *bytes, u32 count);  // 1 when taken
void alink_open(u32 handle);
void alink_close(u32 handle);
void alink_open_at(u32 handle, u32 delay_us);   // event 5 at a time
void alink_close_at(u32 handle, u32 delay_us);  // event 2 at a time

// The ring.
u32 alink_ring_write(u32 handle, const u8 *bytes, u32 count);  // 1 when all fit
u32 alink_ring_read(u32 handle, u8 *out, u32 size);
u32 alink_ring_used(u32 handle);

// Class 1: the frame this radio sends (at most 10 data bytes, zero-padded): 10 data bytes and the
// CRC (low byte first) over the unsent own header and the data; 0 when refused.
u32 alink_tx_frame_crc(u32 handle, const u8 *data, u32 count);
// The received bytes after the sync word's detection: byte by byte with the time in microseconds.
void alink_rx_byte(u32 handle, u8 byte, u64 time_us);
// The class-1 header: cycle code, 10-bit address, 20-bit id.
void alink_c1_header(u32 cycle, u16 address, u32 id, u8 out[4]);
// The class-1 wait after a frame of address from (tenths of ms; 0 when no wait is taken).
u32 alink_c1_wait_tenths(u32 cycle, u16 own, u16 from);
u32 alink_c1_slots(u32 cycle);

// The CP side of the engine clients (instrumentation/eclient.h). 0x184E creates a link from link
// profile `argument` (record 0x151; the profile number must be below field 0x151FF), answered
// with 0x0C48 code 0, the handle and the client's slot, or code 2 with the slot when no link is
// made. 0x1850 writes (a class-0 length other than the frame length answers code 8 and is cut or
// padded to it), 0x1851 opens, 0x1852 closes.
void alink_on_register(const TaskMessage *message);
void alink_on_data(const TaskMessage *message);
void alink_on_start(const TaskMessage *message);
void alink_on_stop(const TaskMessage *message);
constexpr u32 ALINK_FIELD_PROFILES = 0x151FF;
constexpr u32 ALINK_FIELD_CLASS = 0x15108;
constexpr u32 ALINK_FIELD_TX_USE = 0x1510A;
constexpr u32 ALINK_FIELD_SYNC = 0x1510F;
constexpr u32 ALINK_FIELD_FRAME = 0x15109;
constexpr u32 ALINK_FIELD_WHITEN = 0x1510B;

// For tests.
struct AlinkView {
    u32 state;
    u8 flags[7];        // flags 1..6 at their index
    u32 ring_used;
    u32 rx_count;
    u32 wait_ms;        // the wait timer's last duration
    u32 pending;        // the link's queued timed events
    u8 closed;
    u32 cycle;
};
AlinkView alink_view(u32 handle);
u32 alink_current(void);
// Tests: the module back to its start (links, timed events, its wait timers deleted).
void alink_test_reset(void);
