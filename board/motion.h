// board/motion.h: the accelerometer (serial bus device 9, the register map of an ADXL345) and the
// motion filter that turns its samples into reports: moving (1) or still (2) in motion mode,
// upright (1) or tilted (2) in tilt mode.
//
// Driver: the first configuration requests the start; the next accel_read writes the start-up
// registers (stream mode, 100 Hz, +-2 g at 256 counts per g, measuring) and starts a 50 ms
// settle timer; its expiry completes the start in the IO_HI task. Then each accel_read averages
// what the FIFO holds.
//
// Filter: message MOTION_MSG_CONFIGURE (0x9002) to IO_HI sets the mode and the report id;
// motion_poll (every 50 ms from the IO_LO_HP poll) smooths the samples and keeps the last 8. A
// move is reported at once; still is reported once 20 still decisions (1 s) have been counted
// since the last still report. Reports go to the PERS task as a 12-byte message with the
// configured id and the value as u32 at byte 8.
//
// Calls: accel_read and motion_poll from IO_LO_HP; motion_configure from IO_HI; the settle
// completion runs in IO_HI. Failures: a transfer outside registers 0x1E..0x39 (register,
// length), a report id of 0 and a threshold table out of order are fatal.
#pragma once
#include "platform/types.h"
#include "runtime/message.h"

constexpr MessageId MOTION_MSG_CONFIGURE = 0x9002;
constexpr u32 MOTION_CONFIGURE_BYTES = 16;   // u32 mode at 8, u16 id at 12, u8 angles at 14, 15
constexpr u32 MOTION_REPORT_BYTES = 12;
enum : u32 { MOTION_MODE_MOTION = 0, MOTION_MODE_TILT = 1 };
enum : u32 { MOTION_MOVING = 1, MOTION_STILL = 2, MOTION_UPRIGHT = 1, MOTION_TILTED = 2 };
constexpr u32 MOTION_POLL_MS = 50;
constexpr u32 MOTION_STILL_HOLD_MS = 1000;
constexpr u32 ACCEL_SETTLE_MS = 50;
constexpr u32 ACCEL_THRESHOLDS = 8;
constexpr s32 MOTION_EVLOG_SHORT_MESSAGE = 3301;  // a configuration shorter than 16 bytes

// accel_read results.
enum : u32 {
    ACCEL_OK = 0,
    ACCEL_FIFO_EMPTY = 2,
    ACCEL_NOT_REQUESTED = 3,
    ACCEL_STARTING = 4,
};
// Driver states.
enum : u32 { ACCEL_IDLE = 0, ACCEL_START_REQUESTED = 1, ACCEL_SETTLING = 2, ACCEL_READY = 3 };

// Reads length bytes from register on: buffer gets length + 1 bytes, the data at 1..length.
void accel_transfer(u32 reg, u8 *buffer, u32 length);
// In the idle state only: requests the start and writes the 8 thresholds into thresholds.
void accel_request_start(s16 *thresholds);
// The FIFO's average of each axis, negated, and the interrupt-source word.
u32 accel_read(s16 *xyz, u32 *sources);
void accel_settle_expiry(void);
u32 accel_state(void);

// 256 x cos(angle) for 25, 30, 40, 45, 55 and 60 degrees; 0 for any other angle.
s16 motion_angle_threshold(u32 angle);
void motion_configure(const TaskMessage *message);
void motion_poll(void);
