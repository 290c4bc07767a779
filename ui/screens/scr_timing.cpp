// ui/screens/scr_timing.cpp: the screens' key repeat tick, screen timeout and idle reminder.
//
// Repeat: a held navigation key acts again 500 ms after its press, then every 300 ms; keys 15
// and 16 speed up to every 100 ms after five repeats. Ticks are spaced from their due times: a
// tick handled late brings the next one forward (at once when it is already due).
#include "ui/screens/scr_timing.h"

#include "runtime/message.h"
#include "runtime/task.h"
#include "runtime/timer.h"
#include "ui/engine/ui_config.h"
#include "ui/engine/ui_engine.h"
#include "ui/engine/ui_engine_ops.h"
#include "ui/engine/ui_event.h"
#include "ui/engine/ui_keys.h"
#include "ui/screens/scr_keys.h"
#include "ui/screens/scr_manager.h"

namespace {

constexpr u32 FIRST_MS = 500;
constexpr u32 SLOW_MS = 300;
constexpr u32 FAST_MS = 100;
constexpr u16 FAST_COUNT = 6;
constexpr u32 NO_TICK_MASK = 0x407E0001;  // codes 0, 17..22 and 30
constexpr u32 ACCELERATE_MASK = 0x18000;  // codes 15 and 16
constexpr u32 DEFAULT_TIMEOUT_S = 60;
constexpr u32 REMINDER_DELAY_MS = 1000;

struct Repeat {
    Timer *timer;
    u16 count;
    u64 due;
    u8 accelerate;
};
Repeat g_repeat;

struct ScreenTimeout {
    u32 ms;
    Timer *timer;
    u8 loaded;
};
ScreenTimeout g_timeout;

struct Reminder {
    u32 code = SCR_REMINDER_NONE;
    u8 started;
    u8 enabled;
    u8 suppressed;
    u64 after;
};
Reminder g_reminder;

void repeat_fire_call(void *) { scr_repeat_fire(); }
void repeat_expired(void) { msg_post_call(TASK_UIMMI_ENGINE, repeat_fire_call); }

Timer *repeat_timer(void) {
    if (g_repeat.timer == nullptr || tmr_is_valid(g_repeat.timer) == 0) {
        g_repeat.timer = tmr_create_callback(repeat_expired);
    }
    return g_repeat.timer;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Key repeat tick.

void scr_repeat_init(void) {
    scr_repeat_reset();
    repeat_timer();
}

void scr_repeat_delete(void) {
    if (g_repeat.timer != nullptr && tmr_is_valid(g_repeat.timer) != 0) {
        tmr_delete(&g_repeat.timer);
    }
    g_repeat.timer = nullptr;
}

void scr_repeat_reset(void) {
    g_repeat.count = 0;
    g_repeat.due = sys_time_ms();
}

void scr_repeat_start(u32 code) {
    g_repeat.accelerate = 0;
    if (code <= 30) {
        if ((NO_TICK_MASK & (1u << code)) != 0) {
            return;
        }
        if ((ACCELERATE_MASK & (1u << code)) != 0) {
            g_repeat.accelerate = 1;
        }
    }
    scr_repeat_schedule();
}

void scr_repeat_fast(void) { g_repeat.count = FAST_COUNT; }
void scr_repeat_slow(void) { g_repeat.count = 1; }

void scr_repeat_schedule(void) {
    const u64 now = sys_time_ms();
    if (ui_get_mode() == UI_MODE_UNLOCK) {
        return;
    }
    u32 delay = FAST_MS;
    if (g_repeat.count == 0) {
        g_repeat.count = 1;
        delay = FIRST_MS;
    } else if (g_repeat.count <= 5) {
        delay = SLOW_MS;
        if (g_repeat.accelerate != 0) {
            ++g_repeat.count;
        }
    }
    Timer *t = repeat_timer();
    tmr_stop(t);
    const u32 elapsed = static_cast<u32>(now - g_repeat.due);
    g_repeat.due += delay;
    if (delay > elapsed) {
        tmr_start(t, delay - elapsed);
    } else {
        task_run_when_idle(repeat_fire_call, nullptr);  // late: the tick is due already
    }
}

void scr_repeat_restart(void) {
    Timer *t = repeat_timer();
    tmr_stop(t);
    tmr_start(t, FIRST_MS);
}

void scr_repeat_stop(void) {
    if (g_repeat.timer != nullptr && tmr_is_valid(g_repeat.timer) != 0) {
        tmr_stop(g_repeat.timer);
    }
    scr_repeat_reset();
}

void scr_repeat_fire(void) {
    if (ui_key_code_held(scr_last_key_code()) != 0) {
        msg_send_byte(TASK_UIMMI_ENGINE, SCR_MSG_KEY_REPEAT, 1);
    }
}

u16 scr_repeat_count(void) { return g_repeat.count; }

// ---------------------------------------------------------------------------------------------
// Screen timeout.

void scr_timeout_init(void) {
    const u32 seconds = ui_config_open() != 0 ? ui_config_field(SCR_FIELD_SCREEN_TIMEOUT, 32, DEFAULT_TIMEOUT_S)
                                              : DEFAULT_TIMEOUT_S;
    g_timeout.ms = seconds <= 0xFFFFFFFFu / 1000 ? seconds * 1000 : 0xFFFFFFFFu;
    g_timeout.loaded = 1;
    if (g_timeout.timer == nullptr || tmr_is_valid(g_timeout.timer) == 0) {
        g_timeout.timer = tmr_create_message_to(SCR_MSG_SCREEN_TIMEOUT, TASK_UIMMI_ENGINE);
    }
}

void scr_timeout_delete(void) {
    if (g_timeout.timer != nullptr && tmr_is_valid(g_timeout.timer) != 0) {
        tmr_delete(&g_timeout.timer);
    }
    g_timeout.timer = nullptr;
    g_timeout.loaded = 0;
}

void scr_timeout_start(u32 kind) {
    if (g_timeout.loaded == 0 || g_timeout.timer == nullptr || tmr_is_valid(g_timeout.timer) == 0) {
        scr_timeout_init();
    }
    u32 ms = 60000;
    if (kind == 0) {
        ms = g_timeout.ms;
        if (ms == 0) {
            return;
        }
    } else if (kind == 1) {
        ms = 5000;
    } else if (kind == 2) {
        ms = 10000;
    }
    tmr_stop(g_timeout.timer);
    tmr_start(g_timeout.timer, ms);
}

void scr_timeout_stop(void) {
    if (g_timeout.timer != nullptr && tmr_is_valid(g_timeout.timer) != 0) {
        tmr_stop(g_timeout.timer);
    }
}

u32 scr_timeout_ms(void) {
    if (g_timeout.loaded == 0) {
        scr_timeout_init();
    }
    return g_timeout.ms;
}

// ---------------------------------------------------------------------------------------------
// Idle reminder.

void scr_reminder_key(void) {
    scr_reminder_stop();
    g_reminder.after = sys_time_ms() + REMINDER_DELAY_MS;
}

void scr_reminder_stop(void) {
    if (g_reminder.code != SCR_REMINDER_NONE && g_reminder.started != 0) {
        UiPostEvent(0, g_reminder.code, 0);
    }
    g_reminder.started = 0;
}

void scr_reminder_try_start(void) {
    if (g_reminder.code == SCR_REMINDER_NONE || g_reminder.started != 0 || g_reminder.enabled == 0 ||
        g_reminder.suppressed != 0) {
        return;
    }
    if (sys_time_ms() > g_reminder.after) {
        UiPostEvent(1, g_reminder.code, 0);
        g_reminder.started = 1;
    }
}

void scr_reminder_clear(void) {
    scr_reminder_stop();
    g_reminder.code = SCR_REMINDER_NONE;
    g_reminder.after = 0;
}

void scr_reminder_set(u32 code) {
    if (code == SCR_REMINDER_NONE) {
        scr_reminder_clear();
        return;
    }
    if (code != g_reminder.code) {
        scr_reminder_clear();
    }
    g_reminder.code = code;
    scr_reminder_try_start();
}

void scr_reminder_enable(u32 on) {
    g_reminder.enabled = on != 0 ? 1 : 0;
    if (g_reminder.code == SCR_REMINDER_NONE) {
        return;
    }
    if (on != 0) {
        scr_reminder_key();
        scr_reminder_try_start();
    } else {
        scr_reminder_stop();
    }
}

void scr_reminder_suppress(u32 on) {
    g_reminder.suppressed = on != 0 ? 1 : 0;
    if (g_reminder.code == SCR_REMINDER_NONE) {
        return;
    }
    if (on != 0) {
        scr_reminder_stop();
    } else {
        scr_reminder_try_start();
    }
}

u32 scr_reminder_code(void) { return g_reminder.code; }
u8 scr_reminder_started(void) { return g_reminder.started; }

void scr_timing_reset_for_tests(void) {
    g_repeat = Repeat{};
    g_timeout = ScreenTimeout{};
    g_reminder = Reminder{};
}
