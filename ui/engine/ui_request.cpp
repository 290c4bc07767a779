// ui/engine/ui_request.cpp
#include "ui/engine/ui_request.h"

#include <cstring>

#include "BaseLibrary/text_codec.h"
#include "board/platform_table.h"
#include "hooks/evlog.h"
#include "hooks/fatal.h"
#include "platform/byteorder.h"
#include "runtime/task.h"
#include "runtime/timer.h"
#include "ui/engine/ui_config.h"
#include "ui/engine/ui_emerg.h"
#include "ui/engine/ui_event.h"
#include "ui/engine/ui_head.h"
#include "ui/engine/ui_head_state.h"
#include "ui/engine/uimsg_head.h"
#include "ui/engine/uimsg_panel.h"
#include "ui/engine/uisvc.h"
#include "ui/screens/scr_dialogs.h"
#include "ui/screens/scr_manager.h"
#include "ui/screens/scr_shared.h"
#include "ui/screens/scr_text.h"

namespace {

constexpr u32 HEADS = 2;
constexpr u32 ALIAS_MAX = uimsg_1cfb::ALIAS_MAX;
constexpr u32 BLOCK_BYTES = uimsg_1cfb::BLOCK_BYTES;
constexpr u32 REQUEST_EVENT = 188;
constexpr u32 REQUEST_SCREEN = 268;
constexpr u16 TEXT_UNIT_FORMAT = 315;
constexpr u32 LAMP_FEATURE = 12;

struct HeadRequest {
    Timer *timer;
    u8 block[BLOCK_BYTES];
    u8 active;
    u32 unit;
    u8 alias_len;
    char alias[ALIAS_MAX + 1];
    u32 answer_word;  // sent with a positive answer; nothing fills it, so it stays 0
    u32 unit2;
    u8 alias2_len;
    char alias2[ALIAS_MAX + 1];
};
HeadRequest g_requests[HEADS];

bool head_ok(u8 index) {
    if (index < HEADS) {
        return true;
    }
    evlog_record(UI_REQUEST_EVLOG_HEAD_INDEX, SYS_HERE(), index, 0);
    return false;
}

// The head of the message's node; false (recorded) when none.
bool head_of(const TaskMessage *m, u8 *index) {
    const u8 node = uimsg_src_node(m);
    if (ui_head_from_node(node, index) == 0 || *index >= HEADS) {
        evlog_record_input(UI_REQUEST_EVLOG_NO_HEAD, SYS_HERE(), node, m->id);
        return false;
    }
    return true;
}

// An alias of the message: its length clamped to 32 (recorded), copied and terminated.
u8 read_alias(const TaskMessage *m, u32 length_at, u32 text_at, char *out) {
    u32 n = uimsg_u8(m, length_at);
    if (n > ALIAS_MAX) {
        evlog_record_input(UI_REQUEST_EVLOG_ALIAS_LENGTH, SYS_HERE(), n, m->id);
        n = ALIAS_MAX;
    }
    std::memset(out, 0, ALIAS_MAX + 1);
    uimsg_copy_out(m, text_at, out, n);
    return static_cast<u8>(n);
}

void post_changed(void) { msg_send_byte(TASK_UIMMI_ENGINE, UI_REQUEST_MSG_CHANGED, 0); }

// In task 8, after the hold timer ran out: the request ends unless the timer runs again.
void hold_ended(u8 index) {
    HeadRequest &r = g_requests[index];
    if (r.timer == nullptr || tmr_is_valid(r.timer) == 0 || tmr_is_running(r.timer) != 0) {
        return;
    }
    r.active = 0;
    tmr_delete(&r.timer);
    r.timer = nullptr;
    post_changed();
}

// In the timer's context: only a deferred call to task 8.
void expired_0(void) { msg_post_call(TASK_UIMMI_ENGINE, [](void *) { hold_ended(0); }); }
void expired_1(void) { msg_post_call(TASK_UIMMI_ENGINE, [](void *) { hold_ended(1); }); }

void unit_text(u32 unit, const char *alias, char *out, u32 size) {
    if (out == nullptr || size == 0) {
        return;
    }
    if (alias[0] != '\0' && scr_marker_get() != 0) {
        str_utf8_lcpy(out, alias, size);
    } else {
        scr_format_name_or_number(nullptr, unit, TEXT_UNIT_FORMAT, out, size);
    }
}

u8 current_node(void) {
    u8 node = 0;
    ui_current_head_node(&node);
    return node;
}

void send_answer(u32 answer, u32 word) {
    const u8 own = board_local_platform();
    const u8 sub = board_local_sub_id();
    TaskMessage *m = uimsg_heap_new(uimsg_1cfc::ID, uimsg_1cfc::BYTES, own, sub, own, sub);
    u8 *b = reinterpret_cast<u8 *>(m);
    be32_put(b + uimsg_1cfc::ANSWER, answer);
    be32_put(b + uimsg_1cfc::WORD, word);
    msg_send(TASK_PERS, uimsg_1cfc::ID, m);
}

void new_request(const TaskMessage *m) {
    u8 head = 0;
    if (!head_of(m, &head)) {
        return;
    }
    // A request before the radio is programmed (the start wait runs without database 2) has no
    // hold time: it is recorded and not taken.
    if (ui_config_open() == 0) {
        evlog_record_input(UI_REQUEST_EVLOG_NO_CONFIG, SYS_HERE(), UI_REQUEST_FIELD_HOLD_S, 0);
        return;
    }
    HeadRequest &r = g_requests[head];
    const u32 unit = uimsg_u32(m, uimsg_1cfb::UNIT);
    if (!(scr_active_screen_id() == REQUEST_SCREEN && ui_hs_saved_word(head) == unit)) {
        ui_post_refresh_once();
    }
    uisvc_backlight_restart();
    const u32 hold_s = ui_config_field(UI_REQUEST_FIELD_HOLD_S, 16, 0) & 0xFFFF;
    UiPostEvent(1, REQUEST_EVENT, 0);
    u8 block[BLOCK_BYTES] = {};
    uimsg_copy_out(m, uimsg_1cfb::BLOCK, block, sizeof block);
    if (!(r.active != 0 && r.unit == unit && be32_get(block) == 3)) {
        std::memcpy(r.block, block, sizeof block);
    }
    r.active = 1;
    if (r.timer == nullptr || tmr_is_valid(r.timer) == 0) {
        r.timer = tmr_create_callback(head == 0 ? expired_0 : expired_1);
    }
    tmr_start(r.timer, hold_s * 1000);
    if (unit != r.unit) {
        post_changed();
    }
    r.unit = unit;
    r.alias_len = read_alias(m, uimsg_1cfb::ALIAS_LENGTH, uimsg_1cfb::ALIAS, r.alias);
    ui_hs_set_saved(head, unit, uimsg_u8(m, uimsg_1cfb::UNIT_FLAG));
}

void block_update(const TaskMessage *m) {
    u8 head = 0;
    if (!head_of(m, &head)) {
        return;
    }
    HeadRequest &r = g_requests[head];
    std::memset(r.block, 0, sizeof r.block);
    uimsg_copy_out(m, uimsg_1cfb::BLOCK, r.block, sizeof r.block);
    ui_hs_set_saved(head, uimsg_u32(m, uimsg_1cfb::UNIT), uimsg_u8(m, uimsg_1cfb::UNIT_FLAG));
}

// The request ended by the other unit: the local end of an emergency and the call display.
void ended_elsewhere(void) {
    ui_emerg_clear();
    uisvc_call_display_reset();
}

}  // namespace

void ui_request_message(const TaskMessage *m) {
    if (m == nullptr) {
        return;
    }
    switch (uimsg_u32(m, uimsg_1cfb::SUB)) {
    case 0: new_request(m); break;
    case 3: block_update(m); break;
    default: break;
    }
}

void ui_request_control(const TaskMessage *m) {
    if (m == nullptr) {
        return;
    }
    u8 h = 0;
    if (!head_of(m, &h)) {
        return;
    }
    const bool current = h == ui_current_head();
    HeadRequest &r = g_requests[h];
    switch (uimsg_u32(m, uimsg_1cfa::SUB)) {
    case 0:
        if (current) {
            UiPostEvent(1, 185, 0);
            ui_lamp_on(LAMP_FEATURE, current_node());
        }
        break;
    case 1:
        if (current) {
            ShowTimedNotice(442);
            UiPostEvent(1, 133, 0);
            uisvc_call_display_mode(0);
            ui_lamp_off(LAMP_FEATURE, current_node());
        }
        ended_elsewhere();
        break;
    case 2:
        if (current) {
            ShowTimedNotice(444);
            UiPostEvent(1, 187, 0);
            ui_lamp_off(LAMP_FEATURE, current_node());
        }
        ended_elsewhere();
        break;
    case 3:
        r.unit2 = uimsg_u32(m, uimsg_1cfa::UNIT2);
        r.alias2_len = read_alias(m, uimsg_1cfa::ALIAS2_LENGTH, uimsg_1cfa::ALIAS2, r.alias2);
        if (current) {
            UiPostEvent(1, 186, 0);
            uisvc_call_display_mode(0);
            ui_lamp_off(LAMP_FEATURE, current_node());
        }
        ended_elsewhere();
        break;
    case 4:
        r.active = 0;
        if (current) {
            UiPostEvent(1, 5, 0);
            ShowTimedNotice(440);
        }
        break;
    case 5:
        if (r.active != 0) {
            ui_request_accept(h);
        }
        break;
    default: break;
    }
}

u8 ui_request_active(u8 index) { return head_ok(index) ? g_requests[index].active : 0; }

bool ui_request_any_active(void) { return g_requests[0].active != 0 || g_requests[1].active != 0; }

u8 ui_request_not_update(u8 index) {
    return head_ok(index) && be32_get(g_requests[index].block) != 3 ? 1 : 0;
}

void ui_request_unit_text(u8 index, char *out, u32 size) {
    if (!head_ok(index)) {
        index = 0;
    }
    unit_text(g_requests[index].unit, g_requests[index].alias, out, size);
}

void ui_request_unit2_text(u8 index, char *out, u32 size) {
    if (!head_ok(index)) {
        index = 0;
    }
    unit_text(g_requests[index].unit2, g_requests[index].alias2, out, size);
}

void ui_request_accept(u8 index) {
    if (head_ok(index)) {
        send_answer(1, g_requests[index].answer_word);
    }
}

void ui_request_decline(void) { send_answer(0, 0); }

void ui_request_clear(u8 index) {
    if (!head_ok(index)) {
        return;
    }
    HeadRequest &r = g_requests[index];
    r.active = 0;
    if (r.timer != nullptr && tmr_is_valid(r.timer) != 0) {
        tmr_delete(&r.timer);
        r.timer = nullptr;
        post_changed();
    }
}

const u8 *ui_request_block(u8 index) { return g_requests[index < HEADS ? index : 0].block; }
u32 ui_request_unit(u8 index) { return g_requests[index < HEADS ? index : 0].unit; }

void ui_request_reset_for_tests(void) {
    for (HeadRequest &r : g_requests) {
        if (r.timer != nullptr && tmr_is_valid(r.timer) != 0) {
            tmr_delete(&r.timer);
        }
        r = HeadRequest{};
    }
}
