// radio_hw/dsp_link.h: the link to the DSP over its host port (platform/regs/dsp_hostport.h):
// the download of its program from flash region 8 and the start handshake, messages cut into
// 32-byte frames, the interrupt-driven receive path that reassembles the DSP's messages, the
// synchronous request dsp_call, and the dispatch of the DSP's unsolicited messages to the
// handlers of their opcodes (radio_hw/dsp_opcodes.h).
//
// Start-up (the IO_HI start hook): dsp_load_image (0 is fatal there), a 21 ms pause,
// dsp_mark_running, command 0 (must answer 1) and command 36 with 0 (radio_hw/dsp_cmd.h).
//
// Messages (at most 128 bytes, big-endian u16 fields, odd fields padded to an even offset):
//   request      {0, command, result length R, argc, then per argument: size S, S bytes, dir}
//   reply        {1, the out arguments' data in order, then R bytes of result}
//   unsolicited  {3, 2 bytes ignored, opcode (0-106), payload length P (<= 120), P bytes}
// A frame is a u16 header (bits 0-3 kind: 0 first piece, 3 continuation; bit 7 last piece;
// bits 8-12 data bytes) and up to 30 data bytes; a message of n bytes is ceil(n/30) pieces.
//
// Failures: a download time-out is fatal (elapsed us, limit us); a flash read failure, an image
// length beyond region 8 (a start fault: diagnostic line and event) or a wrong handshake echo
// make dsp_load_image return 0. dsp_call: a send failure, a reply time-out (five ticks) and an
// empty reply are fatal (current command, previous command); a lock failure and a result past
// the reply's end fatal (0, 0); an answer that is not a reply returns -1, and so does a stopped
// link. Received messages that are malformed are dropped and counted (DspLinkStats).
//
// Calls: dsp_call from tasks (a call from a DSR or another context is recorded, line 282, and
// still served); the rest from the IO_HI start, the shutdown path and the interrupt.
#pragma once
#include "platform/types.h"

// ---------------------------------------------------------------------------------------------
// Download and running state.

// Downloads the image and runs the start handshake. Non-zero when the DSP answered.
u8 dsp_load_image(void);
// Opens dsp_call: lock and reply semaphore, reassembly cleared, interrupt attached.
void dsp_mark_running(void);
// Closes dsp_call (later calls return -1) and detaches the interrupt (the shutdown path).
void dsp_mark_stopped(void);
bool dsp_is_running(void);

// ---------------------------------------------------------------------------------------------
// Requests.

enum : u32 { DSP_ARG_IN = 0, DSP_ARG_OUT = 1 };
struct DspArg {
    u32 size;
    void *data;
    u32 direction;  // DSP_ARG_IN: sent; DSP_ARG_OUT: sent, then filled from the reply
};
// The synchronous DSP request: the result (result_length bytes into result, which may be null)
// and argc arguments. 0 when done; -1 when the link is not running or the answer is no reply.
int dsp_call(u16 command, u16 result_length, void *result, u16 argc, const DspArg *args);

constexpr u32 DSP_CALL_TIMEOUT_TICKS = 5;   // the reply wait, in kernel ticks
constexpr u32 DSP_LOAD_LIMIT_US = 2'000'000;
constexpr u32 DSP_HANDSHAKE_LIMIT_US = 100'000;
constexpr u32 DSP_FRAME_POLLS = 1'001;      // status polls for bit 2 before a frame write
constexpr u32 DSP_RX_RING_SLOTS = 8;        // at most 7 frames held
constexpr u32 DSP_DSR_STARVED = 250;        // interrupts without a DSR before the line is masked
constexpr u32 DSP_UNSOL_RECORD_BYTES = 132;

// Event lines.
enum : s32 {
    DSP_EVLOG_CALL_CONTEXT = 282,  // dsp_call from outside a task (context, command)
    DSP_EVLOG_CALL_ARGC = 371,     // argc above 8 (argc, command)
    DSP_EVLOG_OPCODE = 586,        // unsolicited opcode above 106 (opcode, length)
    DSP_EVLOG_PAYLOAD = 587,       // payload length above 120, or past the message (P, length)
    DSP_EVLOG_PAYLOAD_BIG = 588,   // payload length above 132 (P, opcode)
    DSP_EVLOG_PACK = 694,          // a field past byte 128 (offset, length)
    DSP_EVLOG_PACK_CUT = 699,      // ... cut at byte 128 (offset, bytes kept)
    DSP_EVLOG_IMAGE_LENGTH = 3400, // image length beyond region 8 (L, the limit)
};

// Building and reading messages. dsp_pack_field appends a field to the request buffer and
// returns the bytes used including the pad byte; a field past byte 128 is cut there (recorded).
u32 dsp_pack_field(u32 offset, const void *data, u32 length);
// Copies up to length bytes of the field at offset, stopping at total; returns the bytes
// consumed including the pad byte.
u32 dsp_unpack_bytes(const u8 *msg, u32 offset, u32 total, void *dst, u32 length);
// count big-endian u16 words when offset + 2 * count does not pass total: returns 2 * count;
// else copies nothing and returns 0.
u32 dsp_unpack_words(const u8 *msg, u32 offset, u32 total, u16 *dst, u32 count);
// The same for a byte field: length or 0.
u32 dsp_unpack_exact(const u8 *msg, u32 offset, u32 total, void *dst, u32 length);

// Sends a message as pieces: 0 when every piece was written, -1 when a send is under way or a
// frame write fails (status bit 2 did not come within DSP_FRAME_POLLS reads).
int dsp_send_pieces(const u8 *msg, u32 length);

// ---------------------------------------------------------------------------------------------
// Receive path.

// Called by the DSR with each reassembled message.
void dsp_rx_dispatch(const u8 *msg, u32 length);
u32 dsp_rx_isr(u32 vector, uintptr_t data);
void dsp_rx_dsr(u32 vector, u32 count, uintptr_t data);
// One received frame through reassembly and dispatch, as the DSR takes it from the ring (the
// fuzz target feeds frames this way).
void dsp_rx_take_frame(const u8 *frame);
void dsp_link_reset(void);
void dsp_irq_attach(void);
void dsp_irq_detach(void);

struct DspLinkStats {
    u32 spurious;
    u32 frames_received;
    u32 frames_sent;
    u32 overruns;
    u32 messages_sent;
    u32 messages_dispatched;
    u32 first_during_collect;
    u32 stray_pieces;        // continuations outside a message (and pieces past 128 bytes)
    u32 rejected;
    u32 replies_dropped;     // a reply while another was pending, or while no call waited
    u32 starved;             // times the interrupt was masked for want of a DSR
};
DspLinkStats dsp_link_stats(void);
u32 dsp_dispatch_counter(void);  // the 6-bit dispatch counter
u16 dsp_current_command(void);
u16 dsp_previous_command(void);
