// ui/screens/home/home_calls.h: the home screen's handling of the radio side's call messages (call
// event 0x1C0F, call status 0x1C13, call update 0x1C20, call end 0x1C21), the entry redirection
// while a call is set up, and the 500 ms entry delay.
//
// Calls: the UIMMI_ENGINE task (8) only.
#pragma once
#include "platform/types.h"
#include "runtime/message.h"

struct HomeRecord;
struct PwWindow;

void home_call_event(PwWindow *window, HomeRecord *record, const TaskMessage *message);
void home_call_status(PwWindow *window, HomeRecord *record, const TaskMessage *message);
void home_call_update(PwWindow *window, HomeRecord *record, const TaskMessage *message);
void home_call_end(PwWindow *window, HomeRecord *record, const TaskMessage *message);

// The entry delay: starting it clears the flag, its expiry (500 ms) sets it.
constexpr u32 HOME_ENTRY_DELAY_MS = 500;
void entry_delay_start(void);
void entry_delay_stop(void);  // the timer deleted and the flag cleared
u8 entry_delay_passed(void);
// While a call is set up (call kind 2, the head's call setting on) the home screen's digit entry
// goes to screen 210; the former entry screen comes back when the call ends.
constexpr u32 HOME_ENTRY_REDIRECT_SCREEN = 210;
void home_entry_redirect(HomeRecord *record);
void home_entry_restore(void);  // the entry redirection is undone
u32 home_entry_redirected(void);
void home_entry_restore_if_4(void);  // while the call state is 4: recorded, then restored
enum : s32 {
    HOME_CALLS_EVLOG_RESTORE = 309,  // the entry redirection undone because a call went on
};
