// services/prio.h: the priority level of calls and procedures (0..99; 100 none) and the radio's
// operating mode. The level for a call comes from the programmed level tables (record 32: table
// key, level, mode, enabled; a kind-1 system's table key in record 29); a level the user chose is
// kept across restarts (NV items 65 and 66, the channel big-endian), and so is the operating mode
// (NV item 64: 8 and 9 the two inhibit modes, 14 none). Timed modes (2..7) last the system's
// notice time; modes 15..27 are notice modes the UI is told of; mode 10 lifts an inhibit.
//
// The NV items are written only when they change, at most once a minute per item (a change
// inside the minute waits for the minute's end) and always at power-down through the deferred
// NV writers' flush.
//
// Calls: the PERS task (the flush: the CP task's power-down path).
#pragma once
#include "platform/types.h"
#include "runtime/message.h"

constexpr u32 PRIO_NONE = 100;      // no level
constexpr u8 PRIO_MODE_NONE = 14;   // no mode
constexpr u16 PRIO_CHANNEL_NONE = 0xFFFF;
constexpr u32 PRIO_NV_MODE = 64;    // u8
constexpr u32 PRIO_NV_LEVEL = 65;   // u8, default 100
constexpr u32 PRIO_NV_CHANNEL = 66; // u16, the channel of the stored level
constexpr u32 PRIO_NV_SPACING_MS = 60'000;
constexpr u32 PRIO_TIMED_MIN_MS = 500;
constexpr u32 PRIO_TIMED_ENTRIES = 8;

// Messages.
constexpr MessageId PRIO_MSG_LEVEL = 0x2C0F;        // to PERS: u8 level at 8, u16 channel at 10
constexpr MessageId PRIO_MSG_SET_LEVEL = 0x2810;    // PERS: u16 channel at 8, u8 level at 10
constexpr MessageId PRIO_MSG_UI_SET_LEVEL = 0x1C24; // UI: u16 channel at 12, u8 level at 14 (big-endian)
constexpr MessageId PRIO_MSG_UI_RESULT = 0x1C25;    // 16 bytes: u8 result at 12
constexpr MessageId PRIO_MSG_TIMED_NOTICE = 0x1C23; // 12 bytes
constexpr MessageId PRIO_MSG_NOTICE_MODE = 0x1D65;  // 16 bytes: u32 code at 12 (mode - 14)
constexpr MessageId PRIO_MSG_INHIBIT = 0x2841;      // PERS: u32 at 12
constexpr MessageId PRIO_MSG_CP_182F = 0x182F;      // to CP: u32 11 or 0 at 8, u32 0 at 12
constexpr MessageId PRIO_MSG_CP_182E = 0x182E;      // to CP: u32 11 or 0 at 8, u32 0/1 at 12

struct PrioLevelMessage {
    TaskMessage head;
    u8 level;      // 8
    u8 pad;
    u16 channel;   // 10
};
static_assert(sizeof(PrioLevelMessage) == 12);
struct PrioCpMessage {
    TaskMessage head;
    u32 a;         // 8
    u32 b;         // 12
};
static_assert(sizeof(PrioCpMessage) == 16);

void prio_init(void);  // loads the NV items (PERS task's start)
u32 prio_level_for(u16 channel, u32 mode);
u32 prio_stored_level(u16 channel);
void prio_store_level(u32 level, u16 channel);
void prio_reset(void);
u32 prio_current_level(u16 channel);
u32 prio_mode_matches(u16 channel, u32 level);
u32 prio_set_level(u16 channel, u32 level);
void prio_note_request(u16 channel, u32 level, u32 request_class);
u32 prio_level_valid(u16 channel, u32 level);
void prio_set_requested_mode(u8 mode);
void prio_clear_requested_mode(u8 mode);
void prio_clear_call_mode(void);
// 0 found (level and count written), 1 not allowed, 2 no table; every failure writes 100 and 0.
u32 prio_select_for_call(u16 channel, u32 *level, u32 *count, u32 value, u32 fallback, u32 request_class);
void prio_set_mode(u16 channel, u32 mode);

// PERS handlers.
void prio_on_set_level(const TaskMessage *message);     // 0x2810
void prio_on_ui_set_level(const TaskMessage *message);  // 0x1C24
void prio_on_inhibit(const TaskMessage *message);       // 0x2841

// Event lines.
enum : s32 {
    PRIO_EVLOG_ABOVE_NONE = 7137,   // a level above 100 (level, channel)
    PRIO_EVLOG_TIMED_FULL = 7138,   // a timed mode with no free entry (mode, 0)
    PRIO_EVLOG_SHORT = 7139,        // a level or inhibit message too short (id, length)
};

// For tests (PERS task).
u8 prio_call_mode(void);
u8 prio_requested_mode(void);
u8 prio_nv_mode(void);
u32 prio_timed_count(void);
// The level scheme a system's table answers (the radio features' table) and the current
// network's kind-1 system, for tests without a configuration.
void prio_set_system_for_tests(u16 system, u32 scheme);
void prio_reset_for_tests(void);
