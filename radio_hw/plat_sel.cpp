// radio_hw/plat_sel.cpp: the active selection.
#include "radio_hw/plat_sel.h"

#include "hooks/evlog.h"
#include "hooks/fatal.h"
#include "runtime/message.h"
#include "runtime/task.h"

namespace {
PlatSelHook1 hook1 = nullptr;
PlatSelHook2 hook2 = nullptr;
u16 stored = 0;

// The start-up listener: its notices reach the PERS task, which takes no further action on them.
void on_persinit(u32) {
    msg_post_call(TASK_PERS, [](void *) {});
}
}  // namespace

u16 plat_get_active_sel_id(void) {
    u16 value = 0;
    if (hook1 != nullptr && hook1(&value) != 0) return value;
    if (hook2 != nullptr) return hook2();
    return stored;
}

void plat_set_active_sel_id(u16 value) { stored = value; }
void plat_set_sel_hook1(PlatSelHook1 hook) { hook1 = hook; }
void plat_set_sel_hook2(PlatSelHook2 hook) { hook2 = hook; }
void plat_clear_sel_hook2(void) { hook2 = nullptr; }

void plat_sel_init(PlatSelAddListener add_listener) {
    if (add_listener == nullptr || !add_listener(on_persinit)) {
        evlog_record(PLAT_SEL_EVLOG_LISTENER, SYS_HERE(), 0, 0);
    }
    hook1 = nullptr;
    hook2 = nullptr;
}
