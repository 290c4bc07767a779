// lines/cadence.h: the two alert cadences, which switch output functions 25 and 29 on and off
// in a pattern (on time, off time, repeats, pause) after a start delay and for a limited run,
// and the line module's small notifications to the PERS task.
//
// Configuration (database 1): record 0x34 the start delay and run duration per side; field
// 0x12216 the stop-on-input flag; record 0x47 the patterns; the pattern ids per network
// (0x11563..0x11566, 0x1152C..0x11531) and record 0x33.
//
// Calls: the PERS task; the timers' expiries only post deferred calls to it.
#pragma once
#include "platform/types.h"
#include "runtime/message.h"

struct AlertCadence;  // opaque
using CadenceDoneFn = void (*)(AlertCadence *cadence);

enum : MessageId {
    CADENCE_MSG_TOGGLE = 0x2C32,
    CADENCE_MSG_START = 0x2C04,      // u32 kind at 12, u32 l at 16, u16 network at 24
    CADENCE_MSG_START_ANY = 0x2C33,  // u32 kind at 12, u32 l at 16, u16 network at 20
    CADENCE_MSG_CALL = 0x2C48,
    CADENCE_MSG_DONE = 0x283D,       // 12 bytes, source bytes 3 and 0
    IOLINE_MSG_STATUS = 0x1C66,      // 16 bytes: u32 value at 12
    IOLINE_MSG_IDLE_EXPIRED = 0x2004,  // byte message: the inactivity timer ran out
};

void cadence_init(void);
void cadence_handle_message(TaskMessage *message);
u32 cadence_none_active(void);
void cadence_stop_all(void);
u32 cadence_disabled(void);
void cadence_enable(u32 value);
void cadence_disable(void);
// Input function 2 changed: a level other than 0 stops the cadences that stop on input.
void cadence_input2_changed(u32 level);

// Cadences come from a static pool of four (two for the alert cadences); a fifth is fatal.
AlertCadence *cadence_create(u32 output_function, u32 delay_ms, u32 duration_ms, u8 stop_on_input,
                             CadenceDoneFn done);
u32 cadence_start(AlertCadence *c, u16 on_ms, u16 off_ms, u16 repeats, u16 pause_ms, u16 priority,
                  u32 delay_ms);
void cadence_stop(AlertCadence *c);
u32 cadence_is_active(AlertCadence *c);
void cadence_finished(AlertCadence *c);

void ioline_post_status(u32 value);
void ioline_post_pers_event(MessageId id);
void ioline_post_2004(void);  // the inactivity timer's expiry: IOLINE_MSG_IDLE_EXPIRED to PERS
void cadence_post_done(void);
void ioline_nv_reset_request(const TaskMessage *message);
u32 ioline_lookup_pair(u16 key, u16 *value, const u16 (*table)[2], u32 count);

// Event lines. A cadence with the wrong magic is recorded at its operation's line (the magic, 0)
// and the operation does nothing.
enum : s32 {
    CADENCE_EVLOG_START_NULL = 184,  // cadence_start without a cadence (0, 0)
    CADENCE_EVLOG_MAGIC = 209,       // cadence_start
    CADENCE_EVLOG_STOP = 259,
    CADENCE_EVLOG_MODE_EXPIRY = 275,
    CADENCE_EVLOG_REPEATS = 322,  // phase expiry; a start with 0 repeats (output, priority)
    CADENCE_EVLOG_SET_MODE = 367,
    CADENCE_EVLOG_PHASE = 427,  // setting a phase; an expiry in an unknown phase (phase, 0)
    CADENCE_EVLOG_IS_ACTIVE = 489,
    CADENCE_EVLOG_STOP_ON_INPUT = 501,  // input 2 found a side without a valid cadence (0, 0)
};

// ---------------------------------------------------------------------------------------------
// For tests: the cadence of side 0 (output 25) or 1 (output 29).
AlertCadence *cadence_side_for_tests(u32 side);
