// features/feat_inhibit.h: radio inhibit. The radio can be disabled for use temporarily (state 1)
// or permanently (state 2) by P25 signalling, the radio services or an instrumentation command.
// The state is kept in NV item 32 (InhibitState) and, for the permanent inhibit, in the marker
// word of flash region 1 that the serial interface owns (storage/region1_layout.h): while the
// marker is set the state reads as 2 whatever NV item 32 holds. Registered listeners hear every
// change.
//
// A change that cannot be written (no NV session: nothing is written, the marker included) is
// reported to the caller and kept pending: the listeners are not told, and the retry timer
// (FEAT_INHIBIT_RETRY_MS, feat_inhibit_retry in the PERS task, again while it fails) or the next
// change writes it again.
//
// Calls: the queries and setters from any task (the PERS and CP tasks); the listener list is
// guarded by a kernel mutex, and listeners run in the setter's task with it held (they must not
// add or remove listeners).
#pragma once
#include "platform/types.h"

// NV item 32, 8 bytes, big-endian: u32 state, u32 source of the last change.
enum : u32 {
    FEAT_INHIBIT_NORMAL = 0,
    FEAT_INHIBIT_TEMPORARY = 1,
    FEAT_INHIBIT_PERMANENT = 2,
};
enum : u32 {
    FEAT_INHIBIT_SOURCE_SERVICES = 1,   // the radio services and the instrumentation command
    FEAT_INHIBIT_SOURCE_SIGNALLING = 2, // P25 signalling
};
constexpr u32 FEAT_INHIBIT_NV_BYTES = 8;
struct InhibitState {
    u32 state;
    u32 source;
};

// 1 when inhibited; *state (may be null) := 2 when the marker is set, else NV item 32's state.
// Tells the serial interface (sci_set_inhibited).
u32 feat_inhibit_state(u32 *state);
bool feat_inhibit_active(void);     // the state is not 0
bool feat_inhibit_permanent(void);  // the state is 2

// Sets the state (a request for 1 while permanently inhibited stays 2; any other request is
// taken as it is), writes the marker and NV item 32 and tells the listeners. Answers the state
// written, or FEAT_INHIBIT_NOT_WRITTEN when NV item 32 could not be written (recorded; the change
// stays pending for feat_inhibit_retry).
constexpr u32 FEAT_INHIBIT_NOT_WRITTEN = 0xFFFFFFFFu;
u32 feat_inhibit_set(u32 state, u32 source);
// Writes a pending change again: its result as feat_inhibit_set's, or the current state when
// nothing is pending.
u32 feat_inhibit_retry(void);
constexpr u32 FEAT_INHIBIT_RETRY_MS = 1000;
bool feat_inhibit_pending(void);

// The instrumentation command's uninhibit (state 0, source 1). It ends a permanent inhibit only
// in the test personality; otherwise it is refused (FEAT_INHIBIT_NOT_WRITTEN). Recorded either way.
u32 feat_inhibit_clear_by_command(bool test_personality);

// Listeners get a pointer to the new state (borrowed). Adding one that is there moves it to the
// end; a null one is ignored.
using FeatInhibitListener = void (*)(const u32 *state);
void feat_inhibit_add_listener(FeatInhibitListener fn);
void feat_inhibit_remove_listener(FeatInhibitListener fn);

// Event lines (aux1, aux2).
enum : s32 {
    FEAT_INHIBIT_EVLOG_NOT_WRITTEN = 11401,  // NV item 32 not written (state, source)
    FEAT_INHIBIT_EVLOG_COMMAND = 11402,      // instrumentation uninhibit (state, taken)
    FEAT_INHIBIT_EVLOG_MARKER = 11403,       // the marker write failed (state, 0)
};

// ---------------------------------------------------------------------------------------------
// For tests: the inhibit state the queries answer, in place of NV item 32 and the marker.
void feat_inhibit_set_for_tests(bool active, bool permanent);
u32 feat_inhibit_listener_capacity(void);  // 0 while the list is not created
u32 feat_inhibit_listener_count(void);
