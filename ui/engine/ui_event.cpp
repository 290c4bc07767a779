// ui/engine/ui_event.cpp
#include "ui/engine/ui_event.h"

#include <cstring>

#include "board/platform_table.h"
#include "hooks/heap.h"
#include "runtime/task.h"
#include "ui/engine/ui_engine.h"
#include "ui/engine/ui_event_table.h"
#include "ui/engine/ui_indicator.h"
#include "ui/engine/uimsg_head.h"

namespace {

constexpr u32 kGroupFirst = 54;  // codes 54..61 start only while the group is open
constexpr u32 kGroupLast = 61;
constexpr u32 kAlwaysCode = 14;  // the one start that passes while alerts are disabled
constexpr u16 kToneNoSecond = 0xFFFF;

// Engine-task state.
bool g_alerts_enabled = false;
bool g_group_open = true;
u32 g_exclusive_current = UI_EVENT_NONE;

void handle_event_call(void *payload) { ui_handle_event(static_cast<const UiEvent *>(payload)); }

void send_tone_request(u32 tone_class, u32 word16, u16 first, u16 second, u32 stop) {
    const u8 own = board_local_platform();
    TaskMessage *m = uimsg_heap_new(UIMSG_TONE_REQUEST, UIMSG_TONE_REQUEST_BYTES, own, 0, own, 0);
    u8 *b = reinterpret_cast<u8 *>(m);
    uimsg_put32(b + uimsg_1ca0::CLASS, tone_class);
    uimsg_put32(b + uimsg_1ca0::KIND, word16);
    uimsg_put16(b + uimsg_1ca0::FIRST, first);
    uimsg_put16(b + uimsg_1ca0::SECOND, second);
    uimsg_put32(b + uimsg_1ca0::STOP, stop);
    msg_send(TASK_PERS, UIMSG_TONE_REQUEST, m);
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Posting.

void UiPostEvent(u8 start, u32 code, u32 value) {
    if (ui_get_mode() == UI_MODE_STARTUP) {
        return;
    }
    UiEvent e{};
    e.kind = UI_EVENT_KIND_ALERT;
    e.word3 = code;
    e.start = start;
    e.value = value;
    ui_post_event_record(&e);
}

void ui_post_event_record(const UiEvent *event) {
    void *payload = msg_alloc_call(TASK_UIMMI_ENGINE, handle_event_call, sizeof(UiEvent));
    std::memcpy(payload, event, sizeof(UiEvent));
    msg_post(TASK_UIMMI_ENGINE);
}

void ui_post_event_code5(void) { UiPostEvent(1, 5, 0); }
void ui_post_event_code6(void) { UiPostEvent(1, 6, 0); }
void ui_post_event_start(u32 code) { UiPostEvent(1, code, 0); }
void ui_post_event_stop(u32 code) { UiPostEvent(0, code, 0); }

u8 ui_event_exclusive(u8 start, u32 code, u32 value) {
    if (ui_event_is_exclusive(code) != 0) {
        if (start != 0) {
            if (ui_event_is_exclusive(g_exclusive_current) != 0) {
                UiPostEvent(0, g_exclusive_current, UI_EVENT_VALUE_SILENT);
            }
            g_exclusive_current = code;
        } else {
            // Any member's stop forgets the running one, whichever it is.
            g_exclusive_current = UI_EVENT_NONE;
        }
    }
    UiPostEvent(start, code, value);
    return start != 0 ? 1 : 0;
}

void ui_post_event_ended(u32 code) {
    TaskMessage *m = static_cast<TaskMessage *>(mem_alloc(UI_MSG_EVENT_ENDED_BYTES));
    m->length = UI_MSG_EVENT_ENDED_BYTES;
    m->id = UI_MSG_EVENT_ENDED;
    m->kind = MSG_KIND_BUILT;
    std::memcpy(msg_body(m), &code, sizeof code);
    msg_send(TASK_UIMMI_ENGINE, UI_MSG_EVENT_ENDED, m);
}

u32 ui_event_exclusive_current(void) { return g_exclusive_current; }

// ---------------------------------------------------------------------------------------------
// Gates.

void ui_events_enable(void) { g_alerts_enabled = true; }
void ui_events_disable(void) { g_alerts_enabled = false; }
u8 ui_events_enabled(void) { return g_alerts_enabled ? 1 : 0; }
u8 ui_events_group_open(u8 arg) {
    g_group_open = true;
    return arg;
}
u8 ui_events_group_close(u8 arg) {
    g_group_open = false;
    return arg;
}
u8 ui_events_group_is_open(void) { return g_group_open ? 1 : 0; }

// ---------------------------------------------------------------------------------------------
// Handling, in the engine task.

void ui_handle_event(const UiEvent *event) {
    switch (event->kind) {
    case UI_EVENT_KIND_ALERT:
        ui_event_run(event);
        break;
    case UI_EVENT_KIND_TONE:
        ui_event_tone_kind2(event);
        break;
    default:
        break;
    }
}

void ui_event_run(const UiEvent *event) {
    const u32 code = event->word3;
    if (event->start == 0) {
        ui_event_step(code, 0, event->value);
        return;
    }
    if (!g_alerts_enabled) {
        if (code == kAlwaysCode) {
            ui_event_step(kAlwaysCode, 1, event->value);
        }
        return;
    }
    if (code >= kGroupFirst && code <= kGroupLast && !g_group_open) {
        return;
    }
    ui_event_step(code, 1, event->value);
}

void ui_event_step(u32 code, u8 start, u32 value) {
    bool action = start != 0;
    while (code < UI_EVENT_CODES) {
        if (action) {
            ui_event_start(code, value);
        } else {
            ui_event_stop(code, value);
        }
        switch (key_map_step_type(code)) {
        case UI_EVENT_STEP_END:
            return;
        case UI_EVENT_STEP_STOP:
            action = false;
            break;
        case UI_EVENT_STEP_INVERSE:
            action = start == 0;
            break;
        default:  // UI_EVENT_STEP_SAME and anything unknown
            break;
        }
        ++code;
    }
}

void ui_event_start(u32 code, u32 value) {
    if (value != UI_EVENT_VALUE_SILENT) {
        ui_event_tone_start(code);
    }
    if (key_map_kind(code) == 1) {
        ui_ind_start(code);
    }
}

void ui_event_stop(u32 code, u32) {
    ui_event_tone_stop(code);
    if (key_map_kind(code) == 1) {
        ui_ind_stop(code);
    }
}

void ui_event_finished(u32 code) {
    if (key_map_kind(code) == 1 && ui_ind_holds_event(code)) {
        return;
    }
    if (key_map_step_type(code) == UI_EVENT_STEP_STOP) {
        u32 k = code + 1;
        ui_event_start(k, UI_EVENT_VALUE_SILENT);
        while (k < UI_EVENT_CODES && key_map_step_type(k) == UI_EVENT_STEP_SAME) {
            ++k;
            ui_event_start(k, UI_EVENT_VALUE_SILENT);
        }
    }
    if (code == kAlwaysCode) {
        msg_send_byte(TASK_UIMMI_ENGINE, UI_MSG_EVENT14_ENDED, 0);
    }
}

void ui_event_tone_kind2(const UiEvent *event) {
    u16 first = 0;
    u16 second = 0;
    switch (event->subtype) {
    case 1:
        first = ui_event_param1(*event);
        second = ui_event_param2(*event);
        break;
    case 3:
        first = ui_event_param2(*event);
        break;
    case 8:
        first = ui_event_param2(*event);
        second = ui_event_param3(*event);
        break;
    case 2: case 4: case 5: case 6: case 7: case 10: case 12:
        first = ui_event_param1(*event);
        break;
    default:  // 9, 11 and any other class carry no parameter
        break;
    }
    if (event->start == 0) {
        ui_tone_request_ex(first, second, event->subtype, 1);
        return;
    }
    if (g_alerts_enabled && event->value == 0) {
        ui_tone_request_ex(first, second, event->subtype, 0);
    }
}

void ui_event_tone_start(u32 code) {
    if (code == UI_EVENT_NONE) {
        return;
    }
    const u32 tone = key_map_function(code);
    if (tone != 0) {
        ui_tone_request(static_cast<u16>(tone), 0);
    }
}

void ui_event_tone_stop(u32 code) {
    if (code == UI_EVENT_NONE) {
        return;
    }
    const u32 tone = key_map_function(code);
    if (tone != 0) {
        ui_tone_request(static_cast<u16>(tone), 1);
    }
}

void ui_tone_request(u16 tone, u32 stop) {
    send_tone_request(UI_TONE_CLASS_EVENT, 0, tone, kToneNoSecond, stop);
}

void ui_tone_request_ex(u16 param1, u16 param2, u32 tone_class, u32 stop) {
    send_tone_request(UI_TONE_CLASS_PARAM, tone_class, param1, param2, stop);
}
