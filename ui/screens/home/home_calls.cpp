// ui/screens/home/home_calls.cpp
#include "ui/screens/home/home_calls.h"

#include "runtime/timer.h"
#include "ui/engine/ui_event.h"
#include "ui/screens/home/home_compose.h"

namespace {

struct EntryDelay {
    Timer *timer;
    u8 passed;
};
EntryDelay g_delay;

// In the alarm's context: a byte store, read by the engine task.
void entry_delay_expired(void) { g_delay.passed = 1; }

}  // namespace

// MINIMAL BODY until the home screen's call messages are built: the screen is recomposed.
void home_call_event(PwWindow *window, HomeRecord *record, const TaskMessage *) {
    home_compose(record, window);
}
// MINIMAL BODY until the home screen's call messages are built: the screen is recomposed.
void home_call_status(PwWindow *window, HomeRecord *record, const TaskMessage *) {
    home_compose(record, window);
}
// MINIMAL BODY until the home screen's call messages are built: the screen is recomposed.
void home_call_update(PwWindow *window, HomeRecord *record, const TaskMessage *) {
    home_compose(record, window);
}
// MINIMAL BODY until the home screen's call messages are built: the screen is recomposed.
void home_call_end(PwWindow *window, HomeRecord *record, const TaskMessage *) {
    home_compose(record, window);
}

void entry_delay_start(void) {
    g_delay.passed = 0;
    if (g_delay.timer == nullptr || !tmr_is_valid(g_delay.timer)) {
        g_delay.timer = tmr_create_callback(entry_delay_expired);
    }
    tmr_start(g_delay.timer, HOME_ENTRY_DELAY_MS);
}

void entry_delay_stop(void) {
    if (g_delay.timer != nullptr && tmr_is_valid(g_delay.timer)) {
        tmr_delete(&g_delay.timer);
    }
    g_delay.timer = nullptr;
    g_delay.passed = 0;
}

u8 entry_delay_passed(void) { return g_delay.passed; }

// MINIMAL BODY until the entry redirection is built: no entry is redirected; events 65 and 66 are
// stopped.
void home_entry_restore(void) {
    ui_post_event_stop(65);
    ui_post_event_stop(66);
}
