// ui/screens/scr_timing.h: the screens' timing services. The key repeat tick (the start, reset,
// stop and fast pace are in ui/screens/scr_keys.h, the restart and schedule the engine's modes
// call in ui/engine/ui_engine_ops.h) sends 0x8004 (byte 1) to the engine while the last key is
// held. The screen timeout sends 0x8005 (byte 0) once after the configured time of inactivity
// (field 0x2260A in seconds, 60 without database 2; 0 starts nothing), 5 s, 10 s or 60 s. The
// idle reminder starts the home screen's reminder alert (a UI event code; 205 none) when no key
// was pressed for a second and stops it at the next key.
//
// Calls: the UIMMI_ENGINE task (8) only.
#pragma once
#include "platform/types.h"
#include "runtime/message.h"

constexpr MessageId SCR_MSG_KEY_REPEAT = 0x8004;
constexpr MessageId SCR_MSG_SCREEN_TIMEOUT = 0x8005;
constexpr u32 SCR_FIELD_SCREEN_TIMEOUT = 0x2260A;
constexpr u32 SCR_REMINDER_NONE = 205;

void scr_repeat_init(void);  // the tick reset, its timer created (also on first use)
void scr_repeat_delete(void);
void scr_repeat_slow(void);
void scr_repeat_fire(void);  // a tick: 0x8004 while the last key's slot is held
u16 scr_repeat_count(void);

void scr_timeout_init(void);  // the configured time read, the timer created (also on first use)
void scr_timeout_delete(void);
u32 scr_timeout_ms(void);

void scr_reminder_set(u32 code);  // the home screen's composition: its reminder code
void scr_reminder_enable(u32 on); // the home screen has the focus
void scr_reminder_key(void);      // a key: stopped, and rearmed for a second later
void scr_reminder_stop(void);
void scr_reminder_try_start(void);
void scr_reminder_clear(void);
void scr_reminder_suppress(u32 on);
u32 scr_reminder_code(void);
u8 scr_reminder_started(void);

void scr_timing_reset_for_tests(void);
