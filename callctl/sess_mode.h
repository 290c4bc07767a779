// callctl/sess_mode.h: the protocol mode manager. It holds the protocol modes that can own the
// physical channel (0 radio channel control, 1 P25 conventional, 2 P25 trunking; 3 stays free)
// and switches between them for the session (callctl/sess.h). A mode may chain to a second mode:
// activation runs the chained mode first, deactivation the chaining mode first. It routes
// transmission requests, the busy query and notifications to the active mode, and runs the
// scheduler that interleaves periodic data (position, identity) into a transmission.
//
// Calls: the CP task.
#pragma once
#include "platform/types.h"
#include "runtime/message.h"

struct ChannelRequest;  // callctl/sess.h

constexpr u32 SESS_MODES = 4;
constexpr u32 SESS_MODE_NONE = 5;

// The payload of a transmission request (CP 0x1804, 0x1805, 0x1806): the type, then a word
// whose top byte is the requesting client's kind, bit 22 the periodic-data flag (flag A of the
// transmit request), bit 23 flag C, bits 18 to 21 the class group of a stop.
struct SessTxRecord {
    u32 type;
    u32 word;
};
static_assert(sizeof(SessTxRecord) == 8);
inline u8 sess_tx_client_kind(const SessTxRecord &r) { return static_cast<u8>(r.word >> 24); }
inline u8 sess_tx_periodic(const SessTxRecord &r) { return static_cast<u8>((r.word >> 22) & 1); }
inline u8 sess_tx_flag_c(const SessTxRecord &r) { return static_cast<u8>((r.word >> 23) & 1); }
inline u32 sess_tx_class_group(const SessTxRecord &r) { return (r.word >> 18) & 0xF; }

// A protocol mode's operations, in slot order; any but chained_mode may be null.
struct ModeOps {
    u16 chained_mode;  // SESS_MODE_NONE: none
    void (*activate)(ChannelRequest *request);  // completion: sess_mode_event(mode, 11, ..)
    void (*deactivate)(u32 arg);                // completion: sess_mode_event(mode, 12, ..)
    void (*start_mode)(void);
    void (*stop_mode)(void);
    void (*tx_start)(const SessTxRecord *record);
    void (*tx_stop)(const SessTxRecord *record);
    void (*tx_abort)(void);
    u8 (*is_busy)(u32 zero);
    void (*notify_scan)(u32 value);
    // kind 0 RF supervision flag, 1 receive lock, 2 transmit lock; value 1: set or unlocked.
    void (*notify_rf)(u32 is_active, u32 kind, u32 value);
    void (*send_periodic)(const void *item);
};

enum : u32 { SESS_EV_ACTIVE = 11, SESS_EV_INACTIVE = 12 };

u32 sess_register_mode(u32 index, const ModeOps *ops);  // 0, or 2 above index 3
// 0..3 the registry; 6 the active mode; 7 the active or else the last started mode.
const ModeOps *sess_get_mode_ops(u32 index);
u32 sess_get_active_mode(void);
void sess_modes_reset(void);
// The argument is a number or, for some events, the address of a record valid during the call.
using SessModeEventHook = void (*)(u32 mode, u32 event, uintptr_t argument);
u32 sess_set_mode_event_hook(SessModeEventHook hook);

// The switching steps of the session. activate and deactivate answer 1 (in progress) or 2 (no
// such mode); start and stop answer 0 or 2.
using SessModeCompletion = void (*)(void);
u32 sess_modes_start(u32 mode);
u32 sess_modes_activate(u32 mode, ChannelRequest *request, SessModeCompletion completion);
u32 sess_modes_deactivate(SessModeCompletion completion);
u32 sess_modes_stop(u32 mode);
void sess_mode_event(u32 mode, u32 event, uintptr_t argument);

// Transmission requests and queries.
void sess_mode_tx_start(const SessTxRecord *record);
void sess_mode_tx_stop(const SessTxRecord *record);
void sess_mode_tx_abort(void);
u8 sess_mode_is_busy(void);
void sess_modes_notify_active(u32 value);
void sess_modes_notify(u32 kind, u32 value);

// Periodic data sources: kind 1 (slot 0) and kind 2 (slot 1). The query is asked at each
// transmission start; a non-zero answer supplies a getter whose items go out in turn.
struct SessPeriodicContext {
    u32 mode;  // the active mode
    u8 flag;   // the transmission's periodic-data flag
};
using SessPeriodicGetter = const void *(*)(void);
using SessPeriodicQuery = u32 (*)(const SessPeriodicContext *context, SessPeriodicGetter *getter);
void sess_register_periodic_source(u32 kind, SessPeriodicQuery query);
constexpr u32 SESS_PERIODIC_UNIT_MS = 360;

// Messages to the PERS task.
constexpr MessageId SESS_NOTE_TX_NONE = 0x0C06;     // byte 0: an abort found no mode
constexpr MessageId SESS_NOTE_TX_REFUSED = 0x0C0A;  // 16 bytes, see callctl/rfctl_tx.h
constexpr u32 SESS_STATUS_NO_MODE = 64;             // 0x40: the session is not established

// Event lines (aux1, aux2).
enum : s32 {
    SESS_EVLOG_ACTIVE_OTHER = 8610,    // event 11 from a mode other than the active one (mode, active)
    SESS_EVLOG_INACTIVE_OTHER = 8620,  // event 12 from a mode that was not switched (mode, arg)
    SESS_EVLOG_MODE_RANGE = 8630,      // a mode index above 3 reported an event (mode, event)
    SESS_EVLOG_TX_NO_MODE = 8640,      // a transmission request with no mode to take it (mode, 0)
};

// For tests: the scheduler's current entry (-1 when stopped) and step.
struct SessPeriodicView {
    s32 entry;
    u16 step;
};
SessPeriodicView sess_periodic_view_for_tests(void);
void sess_modes_reset_for_tests(void);  // registry, hook and sources cleared too
