// services/uitmr.cpp: the UI countdown timers: six named slots, each a one-shot timer whose
// running state goes to the UI (0x1D7F) with, while any runs, the list of running timers once a
// second (0x1D80).
#include "services/uitmr.h"

#include <cstring>

#include "board/platform_table.h"
#include "hooks/evlog.h"
#include "hooks/fatal.h"
#include "platform/byteorder.h"
#include "runtime/task.h"
#include "runtime/timer.h"

namespace {

constexpr u32 TICK_MS = 1000;
constexpr u32 STATE_BYTES = 24;
constexpr u32 REPORT_BYTES = 88;
constexpr u32 ENTRY_BYTES = 12;

struct UiTimerSlot {
    u32 id;
    Timer *timer;
    u32 period;
    u8 paused;
    u32 remaining;
    UitmrFn on_expiry;
    UitmrFn on_stop;
};

UiTimerSlot g_slots[UITMR_SLOTS];
u8 g_enabled;
Timer *g_tick;

UiTimerSlot *slot_of(u32 id) {
    if (id == 0) {
        return nullptr;
    }
    for (UiTimerSlot &s : g_slots) {
        if (s.id == id) {
            return &s;
        }
    }
    return nullptr;
}

bool valid(const UiTimerSlot *s) { return s != nullptr && s->timer != nullptr && tmr_is_valid(s->timer) != 0; }
bool running(UiTimerSlot *s) { return valid(s) && tmr_is_running(s->timer) != 0; }

void head(u8 *b, MessageId id, u32 length) {
    TaskMessage m{static_cast<u16>(length), id, MSG_KIND_BUILT};
    std::memcpy(b, &m, sizeof m);
    board_put_local_addresses(b + 8);
}

void send_state(u32 id, u8 on) {
    alignas(8) u8 b[STATE_BYTES] = {};
    head(b, UITMR_MSG_STATE, STATE_BYTES);
    be32_put(b + 12, id);
    b[16] = on;
    msg_send_copy(TASK_PERS, reinterpret_cast<TaskMessage *>(b));
}

void tick_delete(void) {
    if (g_tick != nullptr && tmr_is_valid(g_tick) != 0) {
        tmr_delete(&g_tick);
    }
    g_tick = nullptr;
}

void tick_delete_if_idle(void) {
    if (uitmr_running_count() == 0) {
        tick_delete();
    }
}

void tick_call(void *) { uitmr_send_report(); }
void tick_expired(void) { msg_post_call(TASK_PERS, tick_call); }

void expiry_call(void *payload) {
    u32 id = 0;
    std::memcpy(&id, payload, sizeof id);
    UiTimerSlot *s = slot_of(id);
    if (!valid(s)) {
        return;
    }
    send_state(id, 0);
    if (s->on_expiry != nullptr) {
        s->on_expiry(id);
    }
    tick_delete_if_idle();
}

void slot_expired(uintptr_t *arg) {
    const u32 id = static_cast<u32>(*arg);
    void *payload = msg_alloc_call(TASK_PERS, expiry_call, sizeof id);
    std::memcpy(payload, &id, sizeof id);
    msg_post(TASK_PERS);
}

void misuse(u32 line, u32 id, u32 what) { evlog_record(static_cast<s32>(line), SYS_HERE(), id, what); }

}  // namespace

void uitmr_init(void) {
    for (UiTimerSlot &s : g_slots) {
        if (s.timer != nullptr && tmr_is_valid(s.timer) != 0) {
            tmr_delete(&s.timer);
        }
        s = UiTimerSlot{};
    }
    tick_delete();
    g_enabled = 1;
}

void uitmr_register(u32 id, u32 period_ms, UitmrFn on_expiry, UitmrFn on_stop) {
    if (g_enabled == 0) {
        return;
    }
    if (id == 0) {
        misuse(UITMR_EVLOG_ID_0, 0, 0);
        return;
    }
    if (slot_of(id) != nullptr) {
        uitmr_unregister(id);
    }
    for (UiTimerSlot &s : g_slots) {
        if (s.id == 0) {
            s = UiTimerSlot{id, tmr_create_callback_arg(slot_expired, id), period_ms, 0, 0, on_expiry,
                            on_stop};
            return;
        }
    }
    misuse(UITMR_EVLOG_FULL, id, 0);
}

void uitmr_start(u32 id) {
    if (g_enabled == 0) {
        return;
    }
    UiTimerSlot *s = slot_of(id);
    if (!valid(s)) {
        misuse(UITMR_EVLOG_NO_SLOT, id, 0);
        return;
    }
    tmr_start(s->timer, s->paused != 0 ? s->remaining : s->period);
    s->paused = 0;
    if (g_tick == nullptr || tmr_is_valid(g_tick) == 0) {
        g_tick = tmr_create_callback(tick_expired);
    }
    if (tmr_is_running(g_tick) == 0) {
        tmr_start_periodic(g_tick, TICK_MS);
    }
    send_state(id, 1);
    uitmr_send_report();
}

void uitmr_stop(u32 id) {
    if (g_enabled == 0) {
        return;
    }
    UiTimerSlot *s = slot_of(id);
    if (s == nullptr) {
        misuse(UITMR_EVLOG_NO_SLOT, id, 1);
        return;
    }
    if (s->paused != 0) {
        s->paused = 0;
        s->remaining = 0;
    }
    if (valid(s)) {
        tmr_stop(s->timer);
    }
    send_state(id, 0);
    if (s->on_stop != nullptr) {
        s->on_stop(id);
    }
    tick_delete_if_idle();
}

void uitmr_pause(u32 id) {
    if (g_enabled == 0) {
        return;
    }
    UiTimerSlot *s = slot_of(id);
    if (s == nullptr) {
        misuse(UITMR_EVLOG_NO_SLOT, id, 3);
        return;
    }
    if (s->paused != 0) {
        return;
    }
    if (!running(s)) {
        misuse(UITMR_EVLOG_NOT_RUNNING, id, 3);
        return;
    }
    s->paused = 1;
    s->remaining = tmr_remaining_ms(s->timer);
    tmr_stop(s->timer);
    send_state(id, 0);
    tick_delete_if_idle();
}

void uitmr_restart(u32 id) {
    if (g_enabled == 0) {
        return;
    }
    UiTimerSlot *s = slot_of(id);
    if (!valid(s)) {
        misuse(UITMR_EVLOG_NO_SLOT, id, 2);
        return;
    }
    if (running(s) || s->paused != 0) {
        tmr_start(s->timer, s->period);
        uitmr_send_report();
    } else {
        misuse(UITMR_EVLOG_NOT_RUNNING, id, 2);
    }
}

void uitmr_unregister(u32 id) {
    if (g_enabled == 0) {
        return;
    }
    UiTimerSlot *s = slot_of(id);
    if (s == nullptr) {
        misuse(UITMR_EVLOG_NO_SLOT, id, 4);
        return;
    }
    if (running(s)) {
        uitmr_stop(id);
    }
    if (s->timer != nullptr && tmr_is_valid(s->timer) != 0) {
        tmr_delete(&s->timer);
    }
    *s = UiTimerSlot{};
    tick_delete_if_idle();
}

u8 uitmr_is_registered(u32 id) {
    const UiTimerSlot *s = slot_of(id);
    return s != nullptr && s->timer != nullptr ? 1 : 0;
}

u8 uitmr_is_running(u32 id) { return uitmr_is_registered(id) != 0 && running(slot_of(id)) ? 1 : 0; }

u32 uitmr_running_count(void) {
    u32 n = 0;
    for (UiTimerSlot &s : g_slots) {
        if (s.id != 0 && running(&s)) {
            ++n;
        }
    }
    return n;
}

void uitmr_send_report(void) {
    alignas(8) u8 b[REPORT_BYTES] = {};
    head(b, UITMR_MSG_REPORT, REPORT_BYTES);
    u32 n = 0;
    for (UiTimerSlot &s : g_slots) {
        if (s.id == 0 || !running(&s)) {
            continue;
        }
        u8 *e = b + 16 + n * ENTRY_BYTES;
        be32_put(e, s.id);
        be32_put(e + 4, s.period);
        be32_put(e + 8, tmr_remaining_ms(s.timer));
        ++n;
    }
    b[12] = static_cast<u8>(n);
    msg_send_copy(TASK_PERS, reinterpret_cast<TaskMessage *>(b));
}

void uitmr_on_request(TaskMessage *message) {
    if (message == nullptr || message->length < 20) {
        return;
    }
    const u8 *b = reinterpret_cast<const u8 *>(message);
    const u32 id = be32_get(b + 12);
    if (slot_of(id) == nullptr) {
        return;
    }
    switch (be32_get(b + 16)) {
    case 0: uitmr_start(id); break;
    case 1: uitmr_stop(id); break;
    case 2: uitmr_restart(id); break;
    case 3: uitmr_pause(id); break;
    default: break;
    }
}
