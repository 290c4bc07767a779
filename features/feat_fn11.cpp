// features/feat_fn11.cpp
#include "features/feat_fn11.h"

#include "features/feat_lines.h"
#include "runtime/task.h"

namespace {
const FeatFn11Ops *g_ops = nullptr;
u8 g_on = 0;

void post_mode(u8 on) {
    if (g_ops == nullptr) {
        return;
    }
    void (*fn)(void) = on != 0 ? g_ops->enter : g_ops->leave;
    if (fn != nullptr) {
        fn();
    }
}
}  // namespace

void feat_fn11_set_ops(const FeatFn11Ops *ops) { g_ops = ops; }

u8 feat_fn11_active(void) { return g_on; }

void feat_fn11_set(u8 on) {
    g_on = on != 0 ? 1 : 0;
    feat_post_ui_event(FEAT_FN11_UI_EVENT, static_cast<u32>(g_on ^ 1U), 0, 1);
    post_mode(g_on);
}

u32 feat_fn11_toggle(void) {
    feat_fn11_set(static_cast<u8>(g_on ^ 1U));
    return 0;
}

void feat_fn11_restore(u8 on) {
    g_on = on != 0 ? 1 : 0;
    post_mode(g_on);
    if (g_on != 0) {
        msg_send_byte(TASK_PERS, FEAT_FN11_MSG_RESTORED, 0);
    }
}

void feat_fn11_on_cp_ended(u8 notify) {
    if (g_on == 0) {
        return;
    }
    feat_post_ui_event(FEAT_FN11_UI_EVENT, 1, 0, notify != 0 ? 1 : 0);
    g_on = 0;
}
