// board/iohi.h: the IO_HI task (4) and the PERIODIC_INDICATOR task (13), with the board services
// that run partly in IO_HI: the board status word and the two front-panel selector knobs.
//
// IO_HI: its init hook brings the board and the DSP up (a DSP that does not load or does not
// report status 1 is fatal, code 0, with no retry); its handler serves RF requests (RF_MSG_9001)
// and the motion sensor's configuration (0x9002, board/motion.h).
// PERIODIC_INDICATOR: every 50 ms the HAL's indicator step and the battery estimate's step.
//
// Board status word: the OR of three parts, each with one writer:
//   IOHI_STATUS_PANEL_MASK  0x003F7FFF  front-panel status field 0 (IO_HI)
//   IOHI_STATUS_LINE_MASK   0x18000000  bit 27: logical line 0 reads 1; bit 28: it does not
//   IOHI_STATUS_GPS_MASK    0x60000000  bit 29/30: GPS receiver information byte 1/2 not 0
// Every change of a part goes to the PERS task as hal_input_set_bits (mask of the part, part).
//
// Knobs: knob 0 has 16 positions and wraps, knob 1 has 3 and does not; knob 2 has none. A report
// follows 250 ms after the last movement, through the knob callback (knob, position, direction
// 0 none / 1 up / 2 down, steps).
//
// The DSP link, the RF layer and the GPS receiver's information record lie
// above the board layer: IO_HI reaches them through the client operations that the system's
// wiring registers (iohi_set_client_ops) before the tasks start.
//
// Calls: the task entry points from the task table; the status word from the HAL and IO_LO_HP;
// iohi_knobs_init from the IO_LO_HP start; iohi_set_knob_callback and the queries from any task.
#pragma once
#include "platform/types.h"
#include "runtime/message.h"

struct RfTxChannel;  // the RF layer's transmit channel object, opaque here

// The RF layer's requests delivered to IO_HI; the registered rf_message serves them.
constexpr MessageId RF_MSG_9001 = 0x9001;  // an RF request to IO_HI, served by rf_message_9001

// What IO_HI and PERIODIC_INDICATOR call above the board layer. A null field is an absent client:
// its step is skipped and a GPS information byte reads 0. The four DSP operations go together:
// without all of them the DSP start is skipped.
struct IohiClientOps {
    // The DSP's start, in the IO_HI start: load, a 21 ms pause, mark running, the status (1 while
    // its program runs), command 36 (0).
    u8 (*dsp_load_image)(void);  // 0 on failure
    void (*dsp_mark_running)(void);
    u16 (*dsp_send_cmd0)(void);
    void (*dsp_send_cmd36)(u16 mode);  // radio_hw/dsp_cmd.h: DSP command 36 (audio path mode)
    // The RF layer: its requests (RF_MSG_9001, in IO_HI), and the battery estimate's channel
    // query (the transmit channel's power row) and transmit predicate (board/battery.h).
    void (*rf_message)(TaskMessage *message);
    u32 (*rf_chan_get_power_row)(const RfTxChannel *channel);
    u32 (*rf_fpga_reg2_state_is2)(void);
    // The GPS receiver's information bytes 1 and 2, read and watched for the status word.
    u32 (*gps_info_byte)(u32 index);
    u32 (*gps_info_register)(u32 index, void (*callback)(u32 value));  // returns the byte
};
// Keeps a copy; from the start routine, before the tasks start.
void iohi_set_client_ops(const IohiClientOps &ops);

constexpr u32 IOHI_STATUS_PANEL_MASK = 0x003F7FFF;
constexpr u32 IOHI_STATUS_LINE_MASK = 0x18000000;
constexpr u32 IOHI_STATUS_LINE_HIGH = 0x08000000;  // bit 27
constexpr u32 IOHI_STATUS_LINE_LOW = 0x10000000;   // bit 28
constexpr u32 IOHI_STATUS_GPS_MASK = 0x60000000;
constexpr u32 IOHI_STATUS_GPS_1 = 0x20000000;      // bit 29: GPS information byte 1 not 0
constexpr u32 IOHI_STATUS_GPS_2 = 0x40000000;      // bit 30: GPS information byte 2 not 0
constexpr u32 IOHI_STATUS_LINE = 0;                // the logical line watched
constexpr u8 IOHI_STATUS_LINE_DEBOUNCE_MS = 25;
constexpr u32 IOHI_DSP_START_PAUSE_MS = 21;
constexpr u32 IOHI_PERIODIC_MS = 50;
constexpr u32 IOHI_KNOBS = 3;
constexpr u32 IOHI_KNOB_SETTLE_MS = 250;

// Event lines.
enum : s32 {
    IOHI_EVLOG_PANEL_BITS = 3151,  // a status part with bits outside its mask (the part)
    IOHI_EVLOG_LINE_BITS = 3152,
    IOHI_EVLOG_GPS_BITS = 3153,
    IOHI_EVLOG_KNOB = 3154,        // a knob index above 2
};

void iohi_task_start(void);
void iohi_message_handler(TaskMessage *message);
void iohi_periodic_task_start(void);
void iohi_periodic_thread(void);
void iohi_boot_mode_check(void);

// The board status word.
u32 iohi_status_start(void);    // registers the sources, returns the word
u32 iohi_status_refresh(void);  // recomputes the GPS and line parts, returns the word
u32 iohi_status_word(void);

// Knobs.
using IohiKnobCallback = void (*)(u32 knob, u32 position, u32 direction, u32 steps);
enum : u32 { IOHI_KNOB_NONE = 0, IOHI_KNOB_UP = 1, IOHI_KNOB_DOWN = 2 };
void iohi_knobs_init(void);
void iohi_knob_event(u32 knob, u32 position, u32 up, u32 down);  // IO_HI
void iohi_knob_report(u32 knob);                                   // IO_HI
// Forgets the knob's reported position and reports the position read now after the settle
// time (no direction, no steps). A knob above 2 is recorded and dropped.
void iohi_knob_resync(u32 knob);
u32 iohi_knob_position(u32 knob);
IohiKnobCallback iohi_set_knob_callback(IohiKnobCallback callback);
// out[0] positions, out[1] wraps (0/1) as configured: knob 0 has 16 positions and wraps unless
// database 3 is open and its field 0x30302 is not 1; knob 1 has 3 positions when database 3 is
// open and its field 0x30303 is 1, else none; knob 2 has none.
constexpr u32 IOHI_DB_KNOBS = 3;
constexpr u32 IOHI_FIELD_KNOB0_WRAPS = 0x30302;
constexpr u32 IOHI_FIELD_KNOB1_USED = 0x30303;
void iohi_knob_config(u32 knob, u8 out[2]);

void iohi_flag_update(u32 *word, u32 mask, u32 on);

// The accessory status output (services/acc_status.h holds its port and notify target).
// Writes the byte (borrowed) to the accessory port; a byte the port does not take is dropped and
// recorded (IOHI_EVLOG_ACCESSORY_WRITE). Nothing while no port holds the accessory service.
void iohi_accessory_write(const u8 *byte);
// Sends the configured accessory message id as a one-byte message (value 0) to the configured
// task; nothing while the id is 0.
void iohi_accessory_notify(void);
constexpr s32 IOHI_EVLOG_ACCESSORY_WRITE = 3155;  // (byte, bytes written)
