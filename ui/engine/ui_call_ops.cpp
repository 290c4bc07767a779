// ui/engine/ui_call_ops.cpp
#include "ui/engine/ui_call_ops.h"
#include "ui/engine/uisvc_vann.h"

#include <cstring>

#include "hooks/heap.h"
#include "runtime/task.h"
#include "ui/engine/ui_data_state.h"
#include "ui/engine/ui_engine_ops.h"
#include "ui/engine/ui_event.h"
#include "ui/engine/ui_head.h"

namespace {

struct CallOps {
    u32 call_flags;
    u8 call_list_mode;
};
CallOps g_ops;

}  // namespace

void ui_call_flag_set(u32 bits) { g_ops.call_flags |= bits; }
void ui_call_flag_clear(u32 bits) { g_ops.call_flags &= ~bits; }
u32 ui_call_flag_word(void) { return g_ops.call_flags; }
u32 ui_call_flag_class(void) {
    if (g_ops.call_flags == 0) {
        return 0;
    }
    return g_ops.call_flags == 4 ? 1 : 2;
}
void ui_hold_mask_set(u8 on, u32 bits) { ui_hold_word_set(bits, on); }

void ui_call_list_mode(u8 flag) { g_ops.call_list_mode = flag; }
u8 ui_call_list_mode_get(void) { return g_ops.call_list_mode; }
void ui_call_list_event(void) { UiPostEvent(1, 0x85, 0); }
void ui_indication_1_alt(void) { ui_post_event_code6(); }

void ui_key_event_apply(const KeyEventBody &body) {
    auto *m = static_cast<KeyEventMessage *>(mem_alloc(sizeof(KeyEventMessage)));
    std::memset(m, 0, sizeof *m);
    m->head = {sizeof(KeyEventMessage), UIENG_MSG_KEY_EVENT, MSG_KIND_BUILT};
    m->body = body;
    msg_send(TASK_UIMMI_ENGINE, UIENG_MSG_KEY_EVENT, &m->head);
}

// MINIMAL BODY until the engine's indications are built: nothing shows.
void ui_indication_on(u32) {}
// MINIMAL BODY until the engine's indications are built: nothing shows.
void ui_indication_off(u32) {}
// MINIMAL BODY until the engine's indications are built: nothing shows.
void ui_indication_5(u8) {}
// MINIMAL BODY until the engine's indications are built: nothing shows.
void ui_indication_6_show(void) {}
// MINIMAL BODY until the engine's indications are built: nothing shows.
void ui_indication_6_on(void) {}
// MINIMAL BODY until the engine's indications are built: nothing shows.
void ui_indication_7_show(void) {}
// MINIMAL BODY until the engine's indications are built: nothing shows.
void ui_indication_7(void) {}
// MINIMAL BODY until the head mode reports are built: the report changes nothing.
void ui_head_mode_report(u8) {}
// MINIMAL BODY until the head mode reports are built: nothing happens.
void ui_head_mode6_on(void) {}
// MINIMAL BODY until the head mode reports are built: nothing happens.
void ui_head_mode6_off(void) {}
// MINIMAL BODY until the head announcement is built: nothing is sent.
void ui_head_announce(u32) {}
// MINIMAL BODY until the head set-up steps are built: every head counts as attached.
u8 ui_head_attached(u8) { return 1; }
// MINIMAL BODY until the head set-up steps are built: nothing runs.
void ui_head_setup_step(u32) {}
// MINIMAL BODY until the engine's reaction to 0x1C70 is built: nothing happens.
void ui_on_1c70_1(const TaskMessage *) {}
// MINIMAL BODY until the head refreshes are built: nothing is refreshed.
void ui_head_refresh(u8, u32) {}
// MINIMAL BODY until the status refreshes are built: nothing is refreshed.
void ui_status_refresh(void) {}
// MINIMAL BODY until the head key entries are built: no key entry takes the value.
void ui_head_keys_set_value(u16, u8) {}
// MINIMAL BODY until the engine's reaction to 0x1D1C is built: nothing happens.
void ui_on_1d1c_zero(void) {}
// MINIMAL BODY until the selection by entry number is built: nothing is selected.
void ui_select_entry(u16) {}
// MINIMAL BODY until the call list is built: no entry is selected.
void ui_call_list_select(u8) {}
// MINIMAL BODY until the call list is built: nothing is refreshed.
void ui_call_list_refresh(void) {}
// MINIMAL BODY until the call list is built: the check never holds.
u8 ui_call_list_check(void) { return 0; }
void ui_engine_vann_step(void) { uisvc_vann_startup_check(); }
// MINIMAL BODY until the engine's call view is built: nothing is redrawn.
void ui_engine_call_redraw_b(void) {}
// MINIMAL BODY until the engine's call view is built: nothing is redrawn.
void ui_engine_call_redraw_c(void) {}
// MINIMAL BODY until the call set-up is built: no value is known.
u8 ui_call_setup_known(u32) { return 0; }
// MINIMAL BODY until the playback reports are built: nothing happens.
void ui_on_play_report(u16) {}
// MINIMAL BODY until the result modes are built: the mode stays.
void ui_result_mode(u32) {}
