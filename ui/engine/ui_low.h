// ui/engine/ui_low.h: the UILOW task (7), the lower of the two UI tasks.
//
// UILOW passes the UI engine's requests on unchanged (ui/engine/ui_route.h), runs the block
// 0x2400-0x27FF messages addressed to it, gives the engine its start-up information once per
// start (UiStartupInfo, on 0x7805) and answers the engine's start-up handshake 0x8811 with
// 0x8408. It keeps no state but the start-up record and never touches the engine's data: all it
// does for the engine is a message to task 8.
//
// Calls: ui_low_init and ui_low_handle_message are task 7's entry points; ui_engine_post_noop
// from the start-up sequence (any task).
#pragma once
#include <cstddef>

#include "platform/types.h"
#include "runtime/message.h"

constexpr MessageId UILOW_MSG_UI_START = 0x7805;        // from the start-up sequence
constexpr MessageId UILOW_MSG_ENGINE_HANDSHAKE = 0x8811;  // from the engine
constexpr MessageId UIENG_MSG_STARTUP_INFO = 0x8406;    // UiStartupInfo, to task 8
constexpr MessageId UIENG_MSG_HANDSHAKE_ANSWER = 0x8408;  // one byte 0, to task 8

// How the engine starts, from the boot mode character.
enum UiStartMode : u32 {
    UI_START_NORMAL = 0,
    UI_START_TEST = 1,       // '%'
    UI_START_HALT = 2,       // '#', '!' (reason 11), or a database not open (reason 3)
    UI_START_SERVICE = 3,    // '$'
    UI_START_LOADER = 5,     // '^': the engine restarts into the boot loader
};
enum : u32 {
    UI_START_REASON_NONE = 0,
    UI_START_REASON_DATABASE = 3,   // not all four databases are open
    UI_START_REASON_BANG = 11,      // boot mode character '!'
};

// Internal message 0x8406 to the engine (task 8), 24 bytes.
struct UiStartupInfo {
    TaskMessage head;      // length 24, id 0x8406, kind 0
    u8 startup_flag;       // always 1
    u8 reserved_a[3];
    u32 start_mode;        // UiStartMode
    u32 reason;
    u8 maintenance;        // 1 when the boot asked for maintenance
    u8 flag;               // always 1
    u8 reserved_b[2];
};
static_assert(sizeof(UiStartupInfo) == 24);
static_assert(offsetof(UiStartupInfo, startup_flag) == 8 &&
              offsetof(UiStartupInfo, start_mode) == 12 && offsetof(UiStartupInfo, reason) == 16 &&
              offsetof(UiStartupInfo, maintenance) == 20 && offsetof(UiStartupInfo, flag) == 21);

// Event lines (auxiliary words 0).
enum : s32 {
    UILOW_EVLOG_BAD_MESSAGE = 161,   // id 0, or a block UILOW does not serve
    UILOW_EVLOG_BAD_ID = 202,        // an id of blocks 0x7800 or 0x8800 other than 0x7805, 0x8811
};

void ui_low_init(void);                          // task 7's start hook: nothing to do
void ui_low_handle_message(TaskMessage *message);
// For tests and diagnosis: the start-up record as last sent (its values before the first 0x7805
// are those of no start).
const UiStartupInfo *ui_low_startup_record(void);
// Posts a deferred call of a function that does nothing to task 8 (the start-up sequence's
// first message to the engine).
void ui_engine_post_noop(void);
