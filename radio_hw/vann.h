// radio_hw/vann.h: voice announcements, the recorded messages the DSP keeps in numbered slots:
// the slot count, the slot store's two global states, and preparing, programming, verifying and
// reading slots.
//
// The DSP is driven with command 156 (a sub-command and a value), 157 (one chunk of slot data, at
// most 86 bytes), 158 (the slot count) and 159 (the slot store's state, 0 when ready); it answers
// with slot events (opcode 81 {u16 code, u16 value}) and sends read data as opcode 82 blocks
// {u16 length, bytes}. Only one operation at a time receives the slot events: an operation that
// finds them taken answers VANN_ERR_BUSY.
//
// Single-step operations (global state, prepare, verify) call their callback once, with the
// status of the DSP's first slot event or VANN_ST_DSP_TIMEOUT, after the receiver and the timer
// are released. Transfers (program, read) run as state machines in the CP task over byte rings
// (1024 bytes for programming, 2048 for reading); their callbacks get the statuses below as the
// transfer goes on, and the transfer ends (the receiver released) after a finish or a failure.
//
// Calls: the begin, start, status and data calls from any task (the serial interface command
// module, the instrumentation commands); the machines, the slot events and the callbacks run in
// the CP task, except that vann_program_slot_data and vann_read_slot_want call back at once, in
// the caller's task, when the room or the data is already there. vann_init registers the DSP
// opcode receivers (the system's wiring, before the DSP runs).
#pragma once
#include "platform/types.h"

// The u32 a slot operation's callback gets by pointer.
using VannSlotStatus = u32;
using VannCallback = void (*)(const VannSlotStatus *status);

enum : VannSlotStatus {
    VANN_ST_STATE_SET = 1,       // global state set
    VANN_ST_STATE_OTHER = 2,     // the DSP answered another global state
    VANN_ST_PREPARED = 3,        // slot prepared for programming
    VANN_ST_PROGRAMMED = 4,      // programming finished
    VANN_ST_ROOM = 5,            // room in the program ring
    VANN_ST_VERIFY_PASSED = 6,
    VANN_ST_VERIFY_FAILED = 7,
    VANN_ST_DATA = 8,            // read data available
    VANN_ST_DATA_END = 9,        // end of the read data
    VANN_ST_DSP_TIMEOUT = 10,
    VANN_ST_SLOT_EMPTY = 11,
    VANN_ST_DSP_REJECT = 12,
    VANN_ST_READ_OVERRUN = 13,
    VANN_ST_DSP_ERROR = 14,
};

// Operation results.
enum : u32 {
    VANN_OK = 0,
    VANN_ERR_DATA_OVER_RUN = 1,
    VANN_ERR_INVALID_SLOT_NUM = 2,
    VANN_ERR_BUSY = 3,
    VANN_ERR_PROGRAMMING_TRANSATION_NOT_ACTIVE = 4,
    VANN_ERR_CREATE_TIMER = 5,
    VANN_ERR_NOT_PROGRAMMING = 6,
    VANN_ERR_NOT_READING = 7,
    VANN_ERR_READ_COMPLETE = 8,
    VANN_ERR_NO_STORAGE_AVAILABLE = 9,
};
constexpr u32 VANN_PROGRAM_RING_BYTES = 1024;
constexpr u32 VANN_READ_RING_BYTES = 2048;
constexpr u32 VANN_READ_WINDOW_BYTES = 1024;  // read data the DSP sends between two continues
constexpr u32 VANN_BLOCK_BYTES = 256;         // program data per DSP acknowledgement
constexpr u32 VANN_CHUNK_BYTES = 86;          // program data per command 157
constexpr u32 VANN_READ_BLOCK_MAX = 128;      // read data per opcode 82 block
constexpr u32 VANN_TRANSFER_TIMEOUT_MS = 1000;
constexpr u32 VANN_SLOT_TIMEOUT_MS = 3000;    // prepare and verify

// DSP command 156's sub-commands and the slot event codes (opcode 81).
enum : u16 {
    VANN_SUB_PREPARE = 0,
    VANN_SUB_PROGRAM_BEGIN = 1,
    VANN_SUB_PROGRAM_END = 2,
    VANN_SUB_VERIFY = 3,
    VANN_SUB_READ = 4,
    VANN_SUB_READ_CONTINUE = 5,
    VANN_SUB_READ_ALTERNATE = 6,
    VANN_SUB_GLOBAL_STATE = 7,
};
enum : u16 {
    VANN_EV_PREPARED = 0,
    VANN_EV_ERROR = 1,
    VANN_EV_FAILED = 2,      // read: value 2 means the slot is empty
    VANN_EV_MORE = 3,        // program: block accepted, send more
    VANN_EV_FINISHED = 4,    // program: programming finished
    VANN_EV_VERIFIED = 5,    // value 1 passed
    VANN_EV_READ_END = 6,
    VANN_EV_STATE = 7,       // value: the global state
    VANN_EV_READY = 8,       // program: ready for data
    VANN_EV_REJECTED = 9,    // program: rejected
};
constexpr u16 VANN_EV_VALUE_EMPTY = 2;

// Event lines (aux1, aux2).
enum : s32 {
    VANN_EVLOG_FLUSH_SHORT = 415,  // a flush took fewer than 256 bytes and left data (taken, left)
    VANN_EVLOG_READ_LENGTH = 473,  // a read block longer than 128 bytes was dropped (length, 0)
};

// Registers the slot event and read data receivers with the DSP link; forgets the cached count.
void vann_init(void);

// The number of slots, read once with DSP command 158 and cached (0, not cached, while the DSP
// does not run).
u16 vann_get_slot_count(void);
// 0 when there are no slots; 1 without asking the DSP when the slot events are taken (the
// caller's own take then answers VANN_ERR_BUSY); otherwise 1 when command 159 answers 0.
u32 vann_dsp_ready(void);

// The slot events for the slot player: 1 when taken for handler (called in the CP task with each
// slot event's code and value), 0 when another operation holds them.
using VannSlotEventFn = void (*)(u16 code, u16 value);
u32 vann_take_slot_events(VannSlotEventFn handler);
void vann_release_slot_events(void);

// Single-step operations: 0 started, else the result.
u32 vann_set_global_state(u16 state, VannCallback callback);   // 9, 3, 5; 1 or 2 (or 14, 10)
u32 vann_program_slot_begin(u16 slot, VannCallback callback);  // 2, 4, 3, 5; 3 (or 14, 10)
u32 vann_verify_slot(u16 slot, VannCallback callback);         // 2, 3, 5; 6 or 7 (or 14, 10)

// Program transfer. Begin writes the first bytes into the ring (1 when they do not fit); data
// returns the bytes taken; program_slot_data asks for wanted bytes of room (status 5 once there).
u32 vann_write_slot_begin(u16 slot, const u8 *data, u16 length, VannCallback callback);
u16 vann_write_slot_data(u16 slot, const u8 *data, u16 length);
u32 vann_program_slot_data(u16 slot, u16 wanted);      // 0, 6, 2
u32 vann_write_slot_space(u16 slot, u16 *free_bytes);  // 0, 6, 2
u32 vann_write_slot_end(u16 slot);                     // 0, 6, 2

// Read transfer (alternate: the DSP's second read mode). Want asks for wanted bytes (status 8
// once there, 9 when the slot's data ended first); status gives the bytes waiting; data copies.
u32 vann_read_slot_start(u16 slot, VannCallback callback, bool alternate);  // 0, 2, 3, 5
u32 vann_read_slot_want(u16 slot, u16 wanted);       // 0, 7, 2, 8 (read complete)
u32 vann_read_slot_status(u16 slot, u16 *count);     // 0, 2, 8 (no read active or complete)
u16 vann_read_slot_data(u16 slot, u8 *buffer, u16 length);
