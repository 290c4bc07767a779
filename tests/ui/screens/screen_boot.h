// tests/ui/screens/screen_boot.h: what the booted screen tests share besides their pictures.
#pragma once

#include "runtime/message.h"
#include "runtime/task.h"
#include "runtime/timer.h"
#include "tests/support/booted.h"
#include "ui/engine/ui_engine.h"

// A booted screen test's start: the panel's engine reaches its normal (or operation start) mode
// within 10 s of radio time, is left a second, and is put in normal mode. False when it never
// got there.
inline bool settle_in_normal_mode(void) {
    if (!wait_for([] { return ui_get_mode() == UI_MODE_NORMAL || ui_get_mode() == UI_MODE_OPERATION_START; },
                  10'000)) {
        return false;
    }
    task_sleep_ms(1'000);
    msg_post_call(TASK_UIMMI_ENGINE, [](void *) { ui_set_mode(UI_MODE_NORMAL, 0); });
    task_sleep_ms(600);
    return true;
}
