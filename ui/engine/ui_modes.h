// ui/engine/ui_modes.h: the operations of the engine's modes (the rows of the mode table) and the
// entries other components use to reach a mode.
//
// Calls: the UIMMI_ENGINE task only.
#pragma once
#include "platform/types.h"
#include "runtime/message.h"
#include "ui/engine/ui_keys.h"
#include "ui/engine/uimsg_head.h"

// Start-up (0), hold (3) and state-2 (9) modes.
void ui_startup_enter(void);
void ui_startup_leave(void);   // the start of operation
void ui_hold_enter(void);
void ui_hold_leave(void);
void ui_hold_timer_expired(void);  // the hold timer, in the timer's context: posts ui_hold_poll
void ui_hold_poll(void);           // 500 ms after the hold began: the report, then the pending mode
void ui_state2_enter(void);
void ui_state2_leave(void);
// Records mode as the pending mode, sends the state report 0x1C6D and switches to mode unless
// it is 0.
void ui_request_mode(u32 mode);
void ui_send_state_report(void);  // 0x1C6D (16 bytes, u32 0 at 12) to the PERS task
u32 ui_pending_mode_get(void);
// Input 23 at the start of operation: 1 present, 0 absent, 2 absent and reported; 2 before.
u32 ui_input23_state_get(void);

// Power-down (1), start wait (2), shutdown (10) and off (12) modes.
enum : s32 {
    UI_EVLOG_STARTWAIT_NO_CONFIG = 9041,  // the start wait without database 2 (mode, 0)
};
void ui_powerdown_enter(void);
void ui_powerdown_leave(void);
void ui_powerdown_message(TaskMessage *message);
void ui_startwait_enter(void);
void ui_startwait_key(TaskMessage *key_event);
void ui_shutdown_enter(void);
void ui_off_key(TaskMessage *key_event);
void ui_off_message(TaskMessage *message);
void ui_power_init(void);  // the engine's start: no sequence, no timers, no confirmation
void ui_enter_powerdown(void);
void ui_enter_powerdown_by_radio(void);
void ui_enter_shutdown(u32 maintenance);
void ui_shutdown_request(void);        // internal message 0x8407
void ui_power_key_held(void);          // key 25 held
void ui_powerdown_display_off_ack(void);  // 0x8408
void ui_powerdown_finish(void);        // 0x801E
void ui_power_key_timer_start(void);   // key 27
// 1 when the key started a power-down (the caller then posts no refusal beep).
u32 ui_power_confirm_check(u32 key);
u32 ui_power_confirm_configured(void);  // 1 when a confirmation key is set up
// The confirmation's state: 0 none, 1 configured, 2 armed, 3 power-down started.
u32 ui_power_confirm_state_get(void);

// Operation start (4) and normal (6) modes.
void ui_opstart_enter(void);
void ui_opstart_key(TaskMessage *key_event);
void ui_normal_enter(void);
void ui_normal_key(TaskMessage *key_event);
u8 ui_normal_auto_repeat_mark(void);     // set while key 28 or 29 is held
void ui_send_radio_event_report(void);   // 0x1D40
// The key report 0x1CD0 (20 bytes: event kind at 12, radio key at 16) to the PERS task; keys
// without a radio key send nothing. (The key-press slots' entry is ui_key_slot_event,
// ui/engine/ui_keys.h.)
void ui_send_key_report(const KeyEventBody *body);
// The key lock check of a key event: non-zero lets the key through.
u8 ui_key_filter(u32 key, u32 kind, u32 value);
void ui_key_after_report(u32 key, u32 kind);  // the lock follow-up of a reported key
void ui_key23_handle(const KeyEventBody *body);
// A key event the radio side injects (key 23 from 0x1D5D): filter, report, follow-up and, for key
// 23, its handling.
void ui_key_inject(const KeyEventBody *body);
// Keys 19 and 20 belong to the screen while the soft-key label bar's layout gives them to it.
void ui_screen_keys_19_20_set(void);
void ui_screen_keys_19_20_clear(void);
u8 ui_screen_keys_19_20_get(void);  // 1 while keys 19 and 20 act for the screen

// Unlock mode (5), the power-up and access codes (database 2, record 0x56; each stored element
// stands for the key code one higher) and the radio hold handshake (0x1C0A to the PERS task).
void ui_unlock_enter(void);
void ui_unlock_leave(void);
void ui_unlock_key(TaskMessage *key_event);
void ui_unlock_start(void);    // the 0x1C0B handler's unlock start: mode 5
void ui_unlock_refused(void);  // the refusal beep
// Indication 1 on (0x1C0B type 1, value 1): the radio side is ready for operation. In the
// operation start with a power-up code configured it starts the unlock mode; while the unlock
// mode runs it is refused; otherwise it changes nothing.
void ui_indication_1_on(void);
// 1 while a report must not switch the panel to the normal mode: the unlock mode is current or
// an access-code check is running (the code entry alone ends them).
u8 ui_unlock_switch_blocked(void);
void ui_unlock_init(void);  // the engine's start: no entry, no grant, hold idle
constexpr u32 UI_CODE_MAX_KEYS = 32;  // a longer configured code counts as none (an event)
enum : u8 {
    UI_CODE_MORE = 0,            // more keys needed (also: a key refused)
    UI_CODE_POWERUP_OK = 2,
    UI_CODE_POWERUP_WRONG = 3,
    UI_CODE_ACCESS_OK = 4,
    UI_CODE_ACCESS_WRONG = 5,
    UI_CODE_LOCKED = 6,
};
enum : s32 {
    UI_EVLOG_CODE_TOO_LONG = 9061,  // a configured code longer than the panel takes (count, which)
};
// Adds a key to the running entry. Keys beyond the code's length, or with no entry running, are
// refused (the refusal beep, UI_CODE_MORE); a wrong entry empties the entry for a new try.
u8 ui_code_enter_key(u32 key);
void ui_code_entry_reset(void);
u8 ui_code_load(u32 which);  // 0 power-up code, 1 access code; 0 when none is configured
void ui_code_free(void);     // wipes the entered keys and the loaded code
void ui_code_lock(void);     // NV item 97 := 1 at once, UI event 10 and notice 955
u8 ui_code_max_failures(void);
u8 ui_code_key_in_powerup_code(u32 key);
u8 ui_unlock_code_configured(void);
// Ends the access-code entry (the code entry screen): a grant lasts 5 minutes from the first.
void ui_access_check_end(u8 granted);
u8 ui_access_granted(void);
// For tests: the codes' configuration in place of database 2's record 0x56 (null: the database).
struct UiCodeConfig {
    u8 powerup_enabled;
    u8 powerup[UI_CODE_MAX_KEYS];
    u16 powerup_len;
    u8 access_enabled;
    u8 access[UI_CODE_MAX_KEYS];
    u16 access_len;
    u8 max_failures;
};
void ui_code_config_override(const UiCodeConfig *config);

// Programming (8), state-3 (7) and detached (13) modes.
void ui_prog_enter(void);
void ui_prog_leave(void);
void ui_state3_enter(void);
void ui_state3_leave(void);
void ui_state3_key(TaskMessage *key_event);
void ui_state3_message(TaskMessage *message);
u8 ui_state3_key_forward(void);  // 1 while mode 7 reports keys to the radio side
void ui_detached_enter(void);
void ui_detached_message(TaskMessage *message);
// The programming reason record, kept for the life of the system: a new record replaces the
// stored one when none is stored, or when the new reason is not 0 and the stored one has reason
// not 0 with origin 1, or reason 0 with origin 0. The programming screen reads it.
void ui_prog_reason_set(u8 slot, u32 reason, u32 origin);
u8 ui_prog_reason_slot(void);
u32 ui_prog_reason_code(void);
u32 ui_prog_reason_origin(void);

// Halt mode (11): entered on the radio side's halt request 0x1C00 (u32 reason at 12, the sender's
// platform type at 27; a crash record at this start sends reason 0) or the engine's upgrade
// (0x8409). It switches the indicators off, keeps the backlight on, shows the halt screen
// (ui/screens/scr_halt.h) and, unless for the upgrade, restarts the unit after
// UI_HALT_RESTART_MS when the restart after an error is on (errdump_notice_flag) and
// database 1's field 0x12200 does not say 0. While halted only restart, power and mode requests
// are taken. A later halt request keeps the first reason.
constexpr u32 UI_HALT_RESTART_MS = 4000;
void ui_halt_enter(void);
void ui_halt_message(TaskMessage *message);
void ui_halt_request(const UiMessage *message);  // 0x1C00
void ui_halt_upgrade(void);                      // 0x8409
u32 ui_halt_reason(void);
bool ui_halt_restart_armed(void);
// The power-down loop a power key (0x1CA5, key bits 0x40 or 0x100) enters while halted;
// registered by the start-up wiring (system/).
using UiHaltPowerDownFn = void (*)(void);
void ui_halt_set_power_down(UiHaltPowerDownFn fn);

// Power-down mode's helpers the normal mode calls.
void ui_power_key_timer_stop(void);  // key 26
void ui_power_confirm_load(void);
// The radio event machine of the unlock mode: types 0 to 9.
void ui_hold_event(u32 type);
u8 ui_unlock_pending(void);  // 1 while an unlock-code check runs
// Runs f once access is granted: at once when it already is or no access code is configured,
// else after the access-code entry grants it.
using UiAccessFn = void (*)(void);
void ui_access_check_then(UiAccessFn f);
