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

u8 g_call_list_mode;

}  // namespace

void ui_hold_mask_set(u8 on, u32 bits) { ui_hold_word_set(bits, on); }

void ui_call_list_mode(u8 flag) { g_call_list_mode = flag; }
u8 ui_call_list_mode_get(void) { return g_call_list_mode; }
void ui_call_list_event(void) { UiPostEvent(1, 0x85, 0); }
void ui_indication_1_alt(void) { ui_post_event_code6(); }

void ui_key_event_apply(const KeyEventBody &body) {
    auto *m = static_cast<KeyEventMessage *>(mem_alloc(sizeof(KeyEventMessage)));
    std::memset(m, 0, sizeof *m);
    m->head = {sizeof(KeyEventMessage), UIENG_MSG_KEY_EVENT, MSG_KIND_BUILT};
    m->body = body;
    msg_send(TASK_UIMMI_ENGINE, UIENG_MSG_KEY_EVENT, &m->head);
}

void ui_engine_vann_step(void) { uisvc_vann_startup_check(); }
