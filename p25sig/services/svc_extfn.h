// p25sig/services/svc_extfn.h: the radio inhibit, uninhibit and radio check services and their
// stop operations.
//
// Commands sent to another unit wait for its answer (0x00FF, 0x00FE, 0x0080); the answer or the
// queue giving the request up gives the callback 0 or 1, a disabled service 2 at once. Commands of
// other units are obeyed when the network accepts them and the commanding unit is authorised:
// by the network's policy (field 0x1C811: 0 every unit, 1 the authorised-unit list, any other
// value nobody), except that under policy 0 an inhibit that erases the keys (field 0x1DF02) still
// needs the list. Every accepted command is recorded. Commands in the alternate form (handed over
// by key management) follow their own acceptance flags, must name this unit as their target, and
// end a permanent inhibit only in the test personality.
//
// Calls: the PERS task.
#pragma once
#include "callctl/cp_chanstate.h"  // P25Address
#include "p25sig/rx/sig_msg.h"
#include "p25sig/services/svc.h"
#include "platform/types.h"
#include "runtime/message.h"

void svc_send_inhibit(u32 target_unit, ServiceCallback callback);
void svc_send_uninhibit(u32 target_unit, ServiceCallback callback);
void svc_send_radio_check(u32 target_unit, ServiceCallback callback);
void svc_extfn_done(void);
void svc_check_done(void);
// The acceptance flags of a network (instance), loaded at every channel load.
void svc_extfn_load_config(u16 instance);
u32 svc_extfn_authorized(u32 unit, u16 system_id, u32 wacn, u32 function);
// 1 when an inhibit (operand 0x7F) or uninhibit (0x7E) handed over by key management now would be
// refused, by the rules the hand-over itself meets; key management answers it refused.
u32 svc_extfn_refuses_key_management(u32 target, u8 operand, u32 argument);

constexpr u16 SVC_FN_CHECK = 0x0000;
constexpr u16 SVC_FN_UNINHIBIT = 0x007E;
constexpr u16 SVC_FN_INHIBIT = 0x007F;
constexpr u16 SVC_FN_CHECK_ANSWER = 0x0080;
constexpr u16 SVC_FN_UNINHIBIT_ANSWER = 0x00FE;
constexpr u16 SVC_FN_INHIBIT_ANSWER = 0x00FF;

enum : u32 {
    SVC_FIELD_INHIBIT_ACCEPT = 0x1155D,    // instance of the loader
    SVC_FIELD_UNINHIBIT_ACCEPT = 0x1155E,
    SVC_FIELD_INHIBIT_ACCEPT_ALT = 0x1C830,  // current network, alternate form
    SVC_FIELD_UNINHIBIT_ACCEPT_ALT = 0x1C831,
    SVC_FIELD_AUTH_POLICY = 0x1C811,       // 0 every unit, 1 the list, other values refuse
    SVC_FIELD_AUTH_LIST_ID = 0x11526,
    SVC_FIELD_AUTH_KEY = 0x1D100,          // the authorised units' records: their list id
    SVC_FIELD_AUTH_UNIT = 0x1D101,         // the authorised unit (32 bits)
    SVC_FIELD_CHECK_ANSWER = 0x11558,
    SVC_FIELD_ERASE_ON_INHIBIT = 0x1DF02,  // a permanent inhibit erases every key
};
constexpr u32 SVC_AUTH_RECORD = 0x1D1FF;

// CP 0x182E and 0x182F (16 bytes, host order, as the PERS task's other word pairs): u32 selector
// 11 at 8, u32 value at 12.
constexpr u32 SVC_CP_INHIBIT_SELECTOR = 11;
constexpr MessageId SVC_MSG_CP_INHIBIT_A = 0x182E;
constexpr MessageId SVC_MSG_CP_INHIBIT_B = 0x182F;
constexpr u32 SVC_UNINHIBIT_RESTART_MS = 2000;
constexpr u32 SVC_INHIBIT_RESELECT_MS = 500;

// Event lines.
enum : s32 {
    SVC_EVLOG_EXTFN_ACCEPTED = 6390,  // an accepted command (function, commanding unit)
    SVC_EVLOG_EXTFN_REFUSED = 6391,   // a refused inhibit or uninhibit (function, commanding unit)
    SVC_EVLOG_CHECK_ANSWERED = 6392,  // a radio check answered (commanding unit, 0)
    SVC_EVLOG_EXTFN_NOT_OWN = 6393,   // an alternate-form command for another unit (target, 0)
};

// The PERS-task handler of key 0x24 (public for tests).
void svc_extfn_on_message(const SignallingMessage *message);
// Any task: a copy of a locally made message (key 0x24) to the handler above in the PERS task.
void sig_post_local_message(const SignallingMessage *message);
void svc_extfn_register(void);

// For tests (PERS task): the authorised-unit list (null: the database).
void svc_extfn_set_list_for_tests(bool (*listed)(u32 unit));
void svc_extfn_reset_for_tests(void);
