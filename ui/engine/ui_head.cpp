// ui/engine/ui_head.cpp
#include "ui/engine/ui_head.h"

#include <cstring>

#include "BaseLibrary/text_codec.h"
#include "board/platform.h"
#include "board/platform_table.h"
#include "hooks/evlog.h"
#include "hooks/fatal.h"
#include "hooks/heap.h"
#include "runtime/bootargs.h"
#include "runtime/task.h"
#include "runtime/timer.h"
#include "storage/nv_store.h"
#include "ui/engine/ui_alerts.h"
#include "ui/engine/ui_call_alert.h"
#include "ui/engine/ui_emerg.h"
#include "ui/engine/ui_engine.h"
#include "ui/engine/ui_event.h"
#include "ui/engine/ui_head_lamp.h"
#include "ui/engine/ui_head_mirror.h"
#include "ui/engine/ui_head_state.h"
#include "ui/engine/ui_indicator.h"
#include "ui/engine/ui_key_table.h"
#include "ui/engine/ui_modes.h"
#include "ui/engine/ui_params.h"
#include "ui/engine/uimsg_head.h"
#include "ui/screens/scr_bars.h"
#include "ui/screens/scr_entry.h"
#include "ui/screens/scr_manager.h"
#include "ui/screens/scr_table.h"

namespace {

// Head types.
enum : u32 {
    HEAD_TYPE_0 = 0,
    HEAD_TYPE_1 = 1,
    HEAD_TYPE_2 = 2,
    HEAD_TYPE_3 = 3,
    HEAD_TYPE_4 = 4,
    HEAD_TYPE_9 = 9,
};
constexpr u32 kKindCount = 6;
constexpr u32 kKindToType[kKindCount] = {0, 1, 0, 3, 9, 4};
constexpr u32 kAttachKindTakeover3 = 3;
constexpr u32 kAttachKindTakeover5 = 5;

// Engine-task state.
u8 g_current_index = 0;
u8 g_heads_ready = 0;
u8 g_head_count = 0;
UiHeadRecord *g_heads[UI_HEAD_MAX] = {};
u32 g_registered_nodes = 0;  // bit n: a head with node code n is registered (read by any task)
u32 g_type_expected = UI_HEAD_TYPE_NONE;
volatile u8 g_settled = 0;  // set in the alarm's context
Timer *g_settle_timer = nullptr;
u32 g_arrangement = 0;
u8 g_arrangement_flag = 0;
u8 g_arrangement_saved = 0;
u8 g_designated_slot = UI_HEAD_SLOT_DESIGNATED_NONE;

const TaskMessage *as_task(const UiMessage *msg) { return reinterpret_cast<const TaskMessage *>(msg); }

bool has_state_types(u32 type) { return type == HEAD_TYPE_0 || type == HEAD_TYPE_1 || type == HEAD_TYPE_2; }

void record_not_ready(const void *caller) {
    evlog_record(UI_HEAD_EVLOG_NOT_READY, caller, 0, 0);
}

void nv_store_u32(u32 item, u32 value) {
    if (!nv_begin()) {
        return;
    }
    nv_write(item, &value, sizeof value);
    nv_end(nullptr);
}

void nv_store_u8(u32 item, u8 value) {
    if (!nv_begin()) {
        return;
    }
    nv_write(item, &value, sizeof value);
    nv_end(nullptr);
}

UiShutdownRequestFn g_shutdown_request = nullptr;

void restart_for(u32 reason) {
    sys_set_restart_reason(reason);
    if (g_shutdown_request != nullptr) {
        g_shutdown_request();
    } else {
        evlog_record(UI_HEAD_EVLOG_NO_SHUTDOWN, __builtin_return_address(0), reason, 0);
    }
}

void send_internal(MessageId id) { msg_send_byte(TASK_UIMMI_ENGINE, id, 0); }

void send_head_state(u8 node, u16 value) {
    UiMessageBuf<20> m(UIMSG_HEAD_STATE);
    m.address(node, 0, board_local_platform(), board_local_sub_id());
    m.put32(12, 1);
    m.put16(16, value);
    msg_send_copy(TASK_PERS, m.msg());
}

void send_arrangement_report(void) {
    UiMessageBuf<16> m(UIMSG_HEAD_ARRANGEMENT);
    board_put_local_addresses(m.b + 8);
    m.put8(12, g_arrangement_flag);
    msg_send_copy(TASK_PERS, m.msg());
}

void send_activity_request(u32 on) {
    UiMessageBuf<20> m(UIMSG_HEAD_ACTIVITY);
    board_put_local_addresses(m.b + 8);
    m.put32(12, 2);
    m.put32(16, on);
    msg_send_copy(TASK_PERS, m.msg());
}

// In the engine task, after the settle timer: the other head hears that this one leads.
void settle_tell(void *) {
    if (g_head_count >= 2) {
        ui_head_tell_others(1);
    }
}

// The alarm's context: a flag and a posted call only.
void settle_expired(void) {
    g_settled = 1;
    if (g_head_count >= 2 &&
        (g_type_expected <= HEAD_TYPE_2 || g_type_expected == UI_HEAD_TYPE_NONE)) {
        msg_post_call(TASK_UIMMI_ENGINE, settle_tell);
    }
}

u8 index_of_current(bool *found) {
    for (u8 i = 0; i < g_head_count; ++i) {
        if (g_heads[i] != nullptr && g_heads[i]->current != 0) {
            *found = true;
            return i;
        }
    }
    *found = false;
    return 0;
}

u32 restart_reason_for(u32 a, u32 b) {
    if (a == HEAD_TYPE_3 || b == HEAD_TYPE_3) {
        return RESTART_REASON_2;
    }
    if (a == HEAD_TYPE_4 || b == HEAD_TYPE_4) {
        return RESTART_REASON_3;
    }
    if (a == HEAD_TYPE_9 || b == HEAD_TYPE_9) {
        return RESTART_REASON_4;
    }
    return RESTART_REASON_2;
}

void enter_arrangement_1(void) {
    nv_store_u32(UI_HEAD_NV_ARRANGEMENT, 1);
    g_arrangement = 1;
    if (g_arrangement_flag != 0) {
        g_arrangement_flag = 0;
        g_arrangement_saved = 0;
        ui_alert_174_off();
        send_internal(UI_MSG_HEAD_ARRANGE_OFF);
    } else {
        ui_alert_172_on();
    }
    send_internal(UI_MSG_HEAD_ARRANGE_1);
    send_arrangement_report();
}

void enter_arrangement_2(void) {
    nv_store_u32(UI_HEAD_NV_ARRANGEMENT, 2);
    g_arrangement = 2;
    g_arrangement_flag = 1;
    g_arrangement_saved = 1;
    ui_alert_174_on(0, 1);
    send_internal(UI_MSG_HEAD_ARRANGE_2);
    send_arrangement_report();
}

// The user functions do only their default (the refusal beep) while the current head reports
// an activity.
bool activity_blocks(void) {
    UiHeadRecord *r = ui_head_record(g_current_index);
    if (r != nullptr && r->state != nullptr && ui_hs_activity_on(g_current_index) != 0) {
        ui_post_event_code6();
        return true;
    }
    return false;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Lookups.

// The head records and their state lie on the heap; a test fixture that lays a new heap under a
// new engine forgets the old records with it.
void ui_heads_reset_for_tests(void) {
    g_current_index = 0;
    g_heads_ready = 0;
    g_head_count = 0;
    for (UiHeadRecord *&r : g_heads) {
        r = nullptr;
    }
    g_registered_nodes = 0;
    g_type_expected = UI_HEAD_TYPE_NONE;
    g_settled = 0;
    g_settle_timer = nullptr;
    g_arrangement = 0;
    g_arrangement_flag = 0;
    g_arrangement_saved = 0;
    g_designated_slot = UI_HEAD_SLOT_DESIGNATED_NONE;
}

u8 ui_current_head(void) { return g_current_index; }
u8 ui_head_is_current(u8 index) { return index == g_current_index ? 1 : 0; }

u8 ui_current_head_slot(void) {
    const UiHeadRecord *r = ui_head_record(g_current_index);
    return r != nullptr ? r->slot : 0;
}

u8 ui_head_count_get(void) { return g_head_count; }
u8 ui_has_two_heads(void) { return g_head_count > 1 ? 1 : 0; }
u8 ui_has_two_heads_b(void) { return ui_has_two_heads(); }

u8 ui_head_valid(u8 index) { return index < g_head_count && g_heads[index] != nullptr ? 1 : 0; }

u8 ui_head_announce_byte(u8 index) {
    const UiHeadRecord *r = ui_head_record(index);
    return r != nullptr ? r->attach_flag : 0;
}

UiHeadRecord *ui_head_record(u8 index) {
    return ui_head_valid(index) != 0 ? g_heads[index] : nullptr;
}

u8 ui_head_from_node(u8 node, u8 *index) {
    if (g_heads_ready != 0) {
        for (u8 i = 0; i < g_head_count; ++i) {
            if (g_heads[i] != nullptr && g_heads[i]->node == node) {
                *index = i;
                return 1;
            }
        }
    }
    *index = UI_HEAD_INDEX_NONE;
    return 0;
}

u8 ui_head_node_registered(u8 node) {
    return node < 32 && (__atomic_load_n(&g_registered_nodes, __ATOMIC_ACQUIRE) >> node & 1) != 0
               ? 1
               : 0;
}

u8 ui_head_node(u8 index) {
    if (g_heads_ready == 0) {
        record_not_ready(__builtin_return_address(0));
    }
    if (index >= UI_HEAD_MAX || g_heads[index] == nullptr) {
        fatal(g_heads_ready, index, SYS_HERE());
    }
    return static_cast<u8>(g_heads[index]->node & 0xFF);
}

u8 ui_current_head_node(u8 *node) {
    const UiHeadRecord *lowest = nullptr;
    for (u8 i = 0; i < g_head_count; ++i) {
        const UiHeadRecord *r = g_heads[i];
        if (r == nullptr) {
            continue;
        }
        if (r->current != 0) {
            *node = static_cast<u8>(r->node);
            return 1;
        }
        if (lowest == nullptr || r->slot < lowest->slot) {
            lowest = r;
        }
    }
    *node = lowest != nullptr ? static_cast<u8>(lowest->node) : board_local_platform();
    return 0;
}

u8 ui_msg_from_known_head(const UiMessage *msg) {
    const u8 node = uimsg_src_node(as_task(msg));
    for (u8 i = 0; i < g_head_count; ++i) {
        if (g_heads[i] != nullptr && g_heads[i]->node == node) {
            return 1;
        }
    }
    return 0;
}

u8 ui_msg_from_current_head(const UiMessage *msg) {
    if (g_heads_ready == 0) {
        return 0;
    }
    bool found = false;
    const u8 i = index_of_current(&found);
    return found && g_heads[i]->node == uimsg_src_node(as_task(msg)) ? 1 : 0;
}

u8 ui_first_noncurrent_head(void) {
    if (g_heads_ready == 0) {
        record_not_ready(__builtin_return_address(0));
    }
    for (u8 i = 0; i < g_head_count; ++i) {
        if (g_heads[i] != nullptr && g_heads[i]->current == 0) {
            return i;
        }
    }
    return g_head_count;
}

u8 ui_no_current_head(void) {
    bool found = false;
    index_of_current(&found);
    return found ? 0 : 1;
}

void ui_head_name(char *dst, u8 index, u32 size) {
    if (size == 0) {
        return;
    }
    dst[0] = '\0';
    if (g_heads_ready == 0) {
        record_not_ready(__builtin_return_address(0));
    }
    const UiHeadRecord *r = ui_head_record(index);
    if (r == nullptr) {
        return;
    }
    const u32 n = static_cast<u32>(strnlen(r->name, sizeof r->name));
    const u32 take = n < size - 1 ? n : size - 1;
    std::memcpy(dst, r->name, take);
    dst[take] = '\0';
}

void ui_head_set_name(const char *src, u32 node) {
    if (g_heads_ready == 0) {
        record_not_ready(__builtin_return_address(0));
    }
    for (u8 i = 0; i < g_head_count; ++i) {
        UiHeadRecord *r = g_heads[i];
        if (r == nullptr || r->node != node) {
            continue;
        }
        // The name is cut before a character that does not fit whole: a partial UTF-8 sequence
        // would draw nothing at all.
        str_utf8_lcpy(r->name, src, sizeof r->name);
        return;
    }
}

void ui_designated_slot_init(void) { g_designated_slot = board_platform_type(); }

u8 ui_slot_is_designated(u8 code) {
    if (g_designated_slot == UI_HEAD_SLOT_DESIGNATED_NONE) {
        return 0;
    }
    return board_platform_slot(code) == g_designated_slot ? 1 : 0;
}

void ui_designated_slot_update(const UiMessage *msg) {
    const u8 slot = uimsg_u8(as_task(msg), 12);
    if (slot != g_designated_slot) {
        g_designated_slot = slot;
        ui_head_lamp_refresh();
    }
}

// ---------------------------------------------------------------------------------------------
// Changing the registry.

void ui_head_attach(u8 slot, u32 kind, u8 attach_flag) {
    for (u8 i = 0; i < g_head_count; ++i) {
        if (g_heads[i] != nullptr && g_heads[i]->slot == slot) {
            evlog_record(UI_HEAD_EVLOG_DUPLICATE_SLOT, __builtin_return_address(0), slot, kind);
            return;
        }
    }
    if ((kind == kAttachKindTakeover3 || kind == kAttachKindTakeover5) && g_head_count != 0) {
        if (ui_get_mode() != UI_MODE_HOLD) {
            ui_send_state_report();
        }
        bool flag_clear = attach_flag == 0;
        for (u8 i = 0; i < g_head_count; ++i) {
            flag_clear = flag_clear || (g_heads[i] != nullptr && g_heads[i]->attach_flag == 0);
        }
        if (flag_clear) {
            restart_for(RESTART_REASON_2);
            return;
        }
    }
    u32 type = HEAD_TYPE_0;
    if (kind < kKindCount) {
        type = kKindToType[kind];
    } else {
        evlog_record(UI_HEAD_EVLOG_KIND, __builtin_return_address(0), kind, slot);
    }
    if (g_type_expected == UI_HEAD_TYPE_NONE) {
        g_type_expected = type;
    }
    u8 index = UI_HEAD_MAX;
    for (u8 i = 0; i < UI_HEAD_MAX; ++i) {
        if (g_heads[i] == nullptr) {
            index = i;
            break;
        }
    }
    if (index == UI_HEAD_MAX) {
        // A third head: the announcement comes from outside, so it is refused, not fatal.
        evlog_record(UI_HEAD_EVLOG_NO_ROOM, __builtin_return_address(0), slot, kind);
        return;
    }
    auto *r = static_cast<UiHeadRecord *>(mem_alloc(sizeof(UiHeadRecord)));
    std::memset(r, 0, sizeof *r);
    r->type = type;
    r->node = board_platform_code(slot);
    r->slot = slot;
    r->attach_flag = attach_flag;
    g_heads[index] = r;
    ++g_head_count;
    if (r->node < 32) {
        __atomic_or_fetch(&g_registered_nodes, 1u << r->node, __ATOMIC_RELEASE);
    }
    if (has_state_types(type)) {
        r->state = static_cast<UiHeadState *>(mem_alloc(sizeof(UiHeadState)));
        std::memset(r->state, 0, sizeof(UiHeadState));
        ui_hs_init(r->state, type);
    } else if (type != HEAD_TYPE_3 && type != HEAD_TYPE_4 && type != HEAD_TYPE_9) {
        evlog_record(UI_HEAD_EVLOG_TYPE, __builtin_return_address(0), type, slot);
    }
    if (type != g_type_expected) {
        evlog_record(UI_HEAD_EVLOG_TYPE_MISMATCH, __builtin_return_address(0), g_type_expected,
                     type);
        restart_for(restart_reason_for(type, g_type_expected));
        return;
    }
    if (type == HEAD_TYPE_4) {
        if (ui_no_current_head() != 0) {
            ui_select_head(index);
        }
    } else if (ui_emerg_active() == 0 && g_settled == 0) {
        if (ui_no_current_head() != 0) {
            if (tmr_is_valid(g_settle_timer) == 0) {
                g_settle_timer = tmr_create_callback(settle_expired);
            }
            tmr_start(g_settle_timer, UI_HEAD_SETTLE_MS);
        }
        ui_select_head(index);
    }
    if (has_state_types(type)) {
        void *table = nullptr;
        ui_key_table_alloc(&table);
        r->key_table = static_cast<u8 *>(table);
        ui_key_table_load(r->key_table, kind, index);
    }
    g_heads_ready = 1;
    UiMessageBuf<16> ask(UIMSG_HEAD_ITEM_REQUEST);
    ask.address(static_cast<u8>(r->node), 0, board_local_platform(), board_local_sub_id());
    ask.put32(12, UI_HEAD_ITEM_NAME);
    msg_send_copy(TASK_PERS, ask.msg());
}

void ui_select_head(u8 index) {
    if (index >= g_head_count || g_heads[index] == nullptr) {
        fatal(index, g_head_count, SYS_HERE());
    }
    for (u8 i = 0; i < g_head_count; ++i) {
        if (g_heads[i] != nullptr) {
            g_heads[i]->current = 0;
        }
    }
    UiHeadRecord *r = g_heads[index];
    r->current = 1;
    g_current_index = index;
    if (r->state != nullptr) {
        ui_reminder_restart(index, 1);
    }
    UiMessageBuf<20> m(UIMSG_HEAD_SELECTED);
    board_put_local_addresses(m.b + 8);
    m.put32(12, 2);
    msg_send_copy(TASK_PERS, m.msg());
    scr_status_bar_request_refresh_soon();
    if (r->key_table != nullptr) {
        scr_softkey_bar_load_key_labels();
    }
}

void ui_switch_head(void) {
    if (g_heads_ready == 0) {
        record_not_ready(__builtin_return_address(0));
    }
    if (g_head_count < 2) {
        return;
    }
    const TaskMessage key = {8, UI_MSG_HEAD_SWITCH_KEY, 0};
    scr_forward_to_active(&key);
    bool found = false;
    const u8 current = index_of_current(&found);
    const u8 next = found ? static_cast<u8>((current + 1) % g_head_count) : u8{1};
    ui_select_head(next);
    nv_store_u8(UI_HEAD_NV_SLOT, g_heads[next]->slot);
    if (g_arrangement == 0) {
        ui_head_tell_others(1);
        ui_head_tell_current();
    }
    if (ui_head_activate(next) != 0) {
        ui_show_head_name();
        scr_entry_announce(scr_home_entry_id_get());
    }
}

void ui_switch_head_to(u8 index) {
    if (ui_head_is_current(index) == 0) {
        ui_switch_head();
    }
}

u8 ui_head_activate(u8 index) {
    const UiHeadRecord *r = ui_head_record(index);
    const u32 type = r != nullptr ? r->type : UI_HEAD_TYPE_NONE;
    u32 layout = 0;
    switch (type) {
    case 0: layout = 2; break;
    case 1: layout = 1; break;
    case 2: layout = 2; break;
    case 3: layout = 3; break;
    case 4: layout = 5; break;
    case 5: layout = 6; break;
    case 9: layout = 4; break;
    default:
        evlog_record(UI_HEAD_EVLOG_LAYOUT, __builtin_return_address(0), type, index);
        break;
    }
    ui_param_radio_kind_store(layout);
    ui_ind_clear_all();
    ui_post_refresh_once();
    scr_table_build(scr_table_variant());
    if (r != nullptr) {
        switch (r->type) {
        case 0:
            ui_head_redraw_full(r->state, 0, 0, static_cast<u8>(r->node));
            break;
        case 1: {
            u8 node = 0;
            ui_current_head_node(&node);
            ui_head_redraw_full(r->state, 0, 0, node);
            break;
        }
        case 2:
            ui_head_redraw_reduced(r->state, 0, 0, static_cast<u8>(r->node));
            break;
        default:
            break;
        }
    }
    send_internal(UI_MSG_HEAD_SCREENS);
    return 1;
}

void ui_head_tell_others(u16 value) {
    for (u8 i = 0; i < g_head_count; ++i) {
        if (g_heads[i] != nullptr && g_heads[i]->current == 0) {
            send_head_state(static_cast<u8>(g_heads[i]->node), value);
        }
    }
}

void ui_head_tell_current(void) {
    bool found = false;
    const u8 i = index_of_current(&found);
    if (found) {
        send_head_state(static_cast<u8>(g_heads[i]->node), 0);
    }
}

void ui_store_head_count(u32 on) {
    nv_store_u32(UI_HEAD_NV_COUNT, on == 0 ? 0 : (g_head_count > 1 ? 2 : 1));
}

// ---------------------------------------------------------------------------------------------
// Activity requests and fixed answers.

void ui_head_activity_off_request(void) { send_activity_request(0); }
void ui_head_activity_on_request(void) { send_activity_request(1); }
u8 ui_head_arrangement_flag_get(void) { return g_arrangement_flag; }
u8 ui_head_arrangement_switched(void) { return 0; }
u8 ui_head_flag_off_a(void) { return 0; }
u8 ui_head_flag_off_b(void) { return 0; }
u8 ui_head_flag_off_c(void) { return 0; }
u8 ui_head_flag_on(void) { return 1; }
u8 ui_head_mode_query(u32 *) { return 0; }
const UiMessage *ui_head_msg_ignore(const UiMessage *msg) { return msg; }

// ---------------------------------------------------------------------------------------------
// Head arrangement.

void ui_head_function_query(void) {
    if (activity_blocks()) {
        return;
    }
    if (g_head_count >= 2) {
        send_internal(UI_MSG_HEAD_SWITCH_KEY);
    } else {
        ui_post_event_code6();
    }
}

void ui_head_arrangement_step(void) {
    if (activity_blocks()) {
        return;
    }
    if (g_head_count < 2) {
        ui_post_event_code6();
        return;
    }
    switch (g_arrangement) {
    case 0:
        ui_head_tell_others(0);
        enter_arrangement_1();
        break;
    case 1:
        enter_arrangement_2();
        break;
    default:
        enter_arrangement_1();
        break;
    }
}

void ui_head_arrangement_reset(void) {
    if (activity_blocks()) {
        return;
    }
    if (g_arrangement == 0) {
        ui_post_event_code6();
        return;
    }
    ui_head_tell_others(1);
    nv_store_u32(UI_HEAD_NV_ARRANGEMENT, 0);
    g_arrangement = 0;
    if (g_arrangement_flag != 0) {
        g_arrangement_flag = 0;
        g_arrangement_saved = 0;
        ui_alert_174_off();
        send_internal(UI_MSG_HEAD_ARRANGE_OFF);
    }
    send_internal(UI_MSG_HEAD_ARRANGE_RESET);
    send_arrangement_report();
}

void ui_head_arrangement_restore(void) {
    if (g_head_count < 2) {
        return;
    }
    ui_head_tell_others(g_arrangement == 0 ? 1 : 0);
    g_arrangement_flag = g_arrangement_saved;
    ui_head_tell_current();
}

void ui_head_arrangement_ensure(void) {
    if (g_arrangement == 0) {
        ui_head_tell_others(0);
        enter_arrangement_1();
    }
}

u8 ui_head_arrangement_active(void) { return g_arrangement == 1 || g_arrangement == 2 ? 1 : 0; }
u8 ui_head_arrangement_is_2(void) { return g_arrangement == 2 ? 1 : 0; }
u32 ui_head_arrangement_get(void) { return g_arrangement; }

void ui_head_set_shutdown_request(UiShutdownRequestFn fn) { g_shutdown_request = fn; }

u32 ui_head_kind(u8 index) {
    const UiHeadRecord *r = ui_head_record(index);
    return r != nullptr && r->type <= 2 ? r->type : 0;
}
