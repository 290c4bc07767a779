// ui/screens/list_pairs.cpp: the pair list, the pair context and the option lists.
#include "ui/screens/list_pairs.h"

#include <algorithm>
#include <cstring>

#include "board/platform_table.h"
#include "hooks/evlog.h"
#include "hooks/heap.h"
#include "runtime/task.h"
#include "storage/config_db.h"
#include "storage/config_get.h"
#include "storage/config_read.h"
#include "ui/engine/uimsg_head.h"
#include "ui/engine/uimsg_list.h"
#include "ui/screens/list_browse.h"
#include "ui/screens/list_view_nav.h"

namespace {

// The target of the row under the cursor: none (0xFFFF) on a leading entry, in an empty list and
// while the configuration is closed (it is being replaced).
u16 row_target(const ListCursor *c) {
    return c->cursor == 0 || list_cursor_on_pseudo(c) || !db_is_open(1) ? 0xFFFF
                                                                          : list_cursor_item_ref(c);
}

constexpr u16 kNone = 0xFFFF;
constexpr u16 kMarkElsewhere = 100;
constexpr u32 kTemplateMax = 64;

PairContext g_pair{};
u8 g_matched = 0;

u16 list_head(u16 instance) { return list_cfg_u16_or(LIST_HEAD_FIELD, instance, 0); }

ListCursor *cursor_of(void *object) { return static_cast<ListCursor *>(object); }

void send_client(u8 node, u8 sub, u32 code, u16 row, u16 entry) {
    alignas(8) u8 m[20] = {};
    uimsg_set_head(m, PAIR_MSG_CLIENT, sizeof m, UIMSG_KIND_STACK, node, sub,
                   board_local_platform(), board_local_sub_id());
    uimsg_put32(m + 12, code);
    uimsg_put16(m + 16, row);
    uimsg_put16(m + 18, entry);
    msg_send_copy(TASK_PERS, reinterpret_cast<TaskMessage *>(m));
}

void send_request(u8 node, u8 sub, u16 entry) {
    alignas(8) u8 m[12] = {};
    TaskMessage head{12, PAIR_MSG_REQUEST, 0};
    std::memcpy(m, &head, sizeof head);
    m[8] = node;
    m[9] = sub;
    std::memcpy(m + 10, &entry, 2);
    msg_send_copy(TASK_PERS, reinterpret_cast<TaskMessage *>(m));
}

// The row under the cursor of slot's view moved by the request's steps; the cursor is put back.
// False when the view is gone or the move falls short.
bool row_at(const TaskMessage *request, u8 slot, u16 *target) {
    const u8 node = uimsg_u8(request, 8);
    const u8 sub = uimsg_u8(request, 9);
    if (list_view_get_provider(slot, node, sub) == nullptr) {
        return false;
    }
    const s16 steps = static_cast<s16>(uimsg_u16(request, uimsg_1c57::STEPS));
    const u32 at = list_view_get_cursor(slot, node, sub);
    const s16 made = list_view_move_cursor(slot, node, sub, LIST_ORIGIN_CURRENT, steps, false);
    const auto *c = static_cast<const ListCursor *>(list_view_get_provider(slot, node, sub));
    *target = row_target(c);
    list_view_set_cursor(slot, node, sub, at);
    return made == steps;
}

bool never_current(void *) { return false; }
void filter_release(void *) {}

}  // namespace

// ---- the pair context -------------------------------------------------------------------------

const PairContext &pair_context(void) { return g_pair; }

void pair_request_for_row(const TaskMessage *request, u8 slot) {
    u16 entry = kNone;
    (void)row_at(request, slot, &entry);
    g_pair.entry = entry;
    g_pair.pending_from_browse = 0;
    send_request(uimsg_u8(request, 8), uimsg_u8(request, 9), entry);
}

void pair_request_for_browsed(const TaskMessage *message) {
    g_pair.entry = list_get_browsed_item();
    g_pair.pending_from_browse = 1;
    send_request(uimsg_u8(message, 8), uimsg_u8(message, 9), g_pair.entry);
}

void pair_context_store(const TaskMessage *message) {
    if (message->length < 22) {
        evlog_record_input(LIST_PAIRS_EVLOG_SHORT, SYS_HERE(), message->length, 0);
    }
    g_pair.as_programmed = msg_field_u8(message, 10);
    g_pair.entry = msg_field_u16(message, 12);
    g_pair.value_a = msg_field_u16(message, 14);
    g_pair.value_b = msg_field_u16(message, 16);
    g_pair.value_c = msg_field_u16(message, 18);
    g_pair.value_d = msg_field_u16(message, 20);
    send_client(msg_field_u8(message, 8), msg_field_u8(message, 9),
                g_pair.pending_from_browse != 0 ? PAIR_CODE_BROWSED : PAIR_CODE_ROW, 0,
                g_pair.entry);
}

// ---- kind 17 ----------------------------------------------------------------------------------

ListCursor *pair_list_create(void) {
    ListCursor *c = list_cursor_alloc();
    const u16 head = list_head(PAIR_LIST_HEAD);
    g_matched = 0;
    u16 start = head;
    const u16 count = db_is_open(1) ? db_record_count(nullptr, PAIR_VALUE_A) : 0;
    for (u16 i = 0; head != 0 && i < count; ++i) {
        if (list_cfg_u16_or(PAIR_VALUE_D, i, kNone) == g_pair.value_d &&
            list_cfg_u16_or(PAIR_VALUE_C, i, kNone) == g_pair.value_c &&
            list_cfg_u16_or(PAIR_VALUE_B, i, kNone) == g_pair.value_b &&
            list_cfg_u16_or(PAIR_VALUE_A, i, kNone) == g_pair.value_a) {
            start = static_cast<u16>(head + i);
            g_matched = 1;
            break;
        }
    }
    // An answer that marks the pair as programmed opens on the "Original" row, matched or not.
    list_cursor_init(c, head, g_pair.as_programmed != 0 ? head : start);
    return c;
}

bool pair_list_matched(void) { return g_matched != 0; }

void pair_list_first(void *object) {
    ListCursor *c = cursor_of(object);
    c->cursor = g_pair.as_programmed != 0 ? c->first : static_cast<u16>(c->first + g_matched);
    if (c->cursor > c->last) {
        c->cursor = c->last;
    }
}

bool pair_list_prev(void *object) {
    ListCursor *c = cursor_of(object);
    if (g_pair.as_programmed == 0 && g_matched != 0 && c->first != 0 &&
        c->cursor == static_cast<u16>(c->first + 1)) {
        return false;
    }
    return list_cursor_prev(object);
}

bool pair_list_item_text(void *object, char *text, u32 size, u8 *length, u8 *item_type,
                         u8 *is_first, u8 *is_last, u32 *entry_id) {
    ListCursor *c = cursor_of(object);
    if (c->first == 0 || c->cursor != c->first) {
        return list_item_text(object, text, size, length, item_type, is_first, is_last, entry_id);
    }
    const char *name = g_pair.as_programmed != 0 ? "Original" : "Unknown Pair";
    const u32 n = size == 0 ? 0 : std::min<u32>(static_cast<u32>(std::strlen(name)), size - 1);
    if (size != 0) {
        std::memcpy(text, name, n);
        text[n] = '\0';
    }
    *length = static_cast<u8>(n);
    *item_type = PAIR_HEAD_ITEM_TYPE;
    *entry_id = 0;
    *is_first = 1;
    *is_last = c->first == c->last ? 1 : 0;
    return true;
}

void pair_list_detail(const TaskMessage *request, u8 slot) {
    u16 row = kNone;
    (void)row_at(request, slot, &row);
    const u16 entry = g_pair.pending_from_browse != 0
                          ? g_pair.entry
                          : static_cast<u16>(uimsg_u32(request, uimsg_1c57::PARAM) & 0xFFFF);
    send_client(uimsg_u8(request, 8), uimsg_u8(request, 9), PAIR_CODE_CHOSEN, row, entry);
}

const ListProvider PAIR_LIST_OPS = {
    .on_message = nullptr,
    .is_empty = list_is_empty,
    .get_cursor = list_cursor_get,
    .set_cursor = list_cursor_set,
    .first = pair_list_first,
    .last = list_cursor_last,
    .prev = pair_list_prev,
    .next = list_cursor_next,
    .item_text = pair_list_item_text,
    .is_current = never_current,
    .extra_value = nullptr,
    .destroy = list_cursor_free,
};

// ---- kinds 12 and 13 --------------------------------------------------------------------------

u8 option_system_status(u16 system) {
    if (system == kNone || !db_is_open(1) || !db_has_instance(nullptr, SYSTEM_TX_TEMPLATE, system)) {
        return 0;
    }
    u32 entries[kTemplateMax] = {};
    const u8 count = db_field_element_count(nullptr, SYSTEM_TX_TEMPLATE, system);
    const u16 n = db_read_array(nullptr, SYSTEM_TX_TEMPLATE, system,
                                static_cast<u16>(std::min<u32>(count, kTemplateMax)), DB_OUT_32,
                                entries, false);
    u32 type2 = 0;
    for (u16 i = 0; i < n; ++i) {
        type2 += entries[i] == 2 ? 1u : 0u;
    }
    return static_cast<u8>(std::min<u32>(type2, 2));
}

namespace {

u16 row_code(const ListCursor *c) {
    return list_cursor_on_pseudo(c) ? kNone : static_cast<u16>(row_target(c) & 0xFF);
}

// Seeks the row whose target is mark: one pass from the first row at most.
void seek_mark(ListCursor *c, u16 mark) {
    list_cursor_first(c);
    for (u32 steps = 0; steps <= LIST_CURSOR_WALK_MAX; ++steps) {
        if (c->cursor == 0 || row_target(c) == mark) {
            return;
        }
        if (!list_cursor_next(c)) {
            break;
        }
    }
    evlog_record_input(LIST_PAIRS_EVLOG_NO_MARK, SYS_HERE(), mark, c->first);
    list_cursor_first(c);
}

}  // namespace

OptionList *option_list_build(u32 value, u16 entry) {
    auto *o = static_cast<OptionList *>(mem_alloc(sizeof(OptionList)));
    *o = OptionList{};
    const u16 mark_entry = list_browse_get_mark_entry();
    const bool same_system = db_is_open(1) && entry != kNone && mark_entry != kNone &&
                             cfg_channel_index_valid(entry, nullptr) &&
                             cfg_channel_index_valid(mark_entry, nullptr) &&
                             cfg_channel_system_index(entry) == cfg_channel_system_index(mark_entry);
    const u16 mark = same_system ? list_browse_get_mark_item() : kMarkElsewhere;
    const u16 head = list_head(OPTION_LIST_HEAD);
    list_cursor_init(&o->base, head, head);
    seek_mark(&o->base, mark);

    u16 ctx_entry = kNone;
    u16 ctx_list = kNone;
    const u32 high = (value >> 16) & 0x7FFF;
    if ((value & 0x7FFFFFFF) == 0) {
        ctx_entry = db_is_open(1) && cfg_channel_index_valid(entry, nullptr) ? entry : kNone;
        ctx_list = list_browse_is_active() != 0 ? list_browse_get_list() : kNone;
    } else if (high == 0x7FF) {
        ctx_entry = static_cast<u16>(value & 0xFFFF);
    } else if (high == 0x10FF) {
        ctx_list = static_cast<u16>(value & 0xFFFF);
    }
    // Asked for while the configuration is closed (being programmed): no system, no codes.
    o->context = SystemRef{0, kNone};
    if (db_is_open(1)) {
        (void)list_system_of(ctx_entry, ctx_list, &o->context);
    }

    if (o->context.system == kNone) {
        const u8 none[6] = {0, 1, 1, 1, 1, 1};
        std::memcpy(o->flags, none, sizeof none);
    } else {
        const u8 s = option_system_status(o->context.system);
        u32 flag = 0;
        const bool read = list_cfg_read_one(SYSTEM_OPTION_FLAG, o->context.system, 16, &flag);
        o->flags[0] = s == 0 ? 1 : 0;
        o->flags[1] = s == 2 ? 1 : 0;
        o->flags[2] = 1;
        o->flags[3] = (value & 0x80000000u) == 0 ? 1 : 0;
        o->flags[4] = 1;
        o->flags[5] = !read || flag == 1 ? 1 : 0;
    }
    o->request_value = value;
    return o;
}

OptionList *option_list_create(u32 value, u16 entry) { return option_list_build(value, entry); }

OptionList *option_list_create_plain(u16 entry) {
    OptionList *o = option_list_build(0, entry);
    o->flags[2] = 0;
    o->flags[3] = 0;
    o->flags[4] = 0;
    return o;
}

bool option_list_on_message(const TaskMessage *message, void **object) {
    if (message->id != 0x2C0F && message->id != 0x2C16) {
        return true;
    }
    auto *old = static_cast<OptionList *>(*object);
    const u32 value = old->request_value;
    mem_free(old);
    // A rebuilt kind-13 list keeps the flags the build gives.
    *object = option_list_build(value, kNone);
    return false;
}

bool option_list_item_text(void *object, char *text, u32 size, u8 *length, u8 *item_type,
                           u8 *is_first, u8 *is_last, u32 *entry_id) {
    auto *o = static_cast<OptionList *>(object);
    if (!list_item_text(object, text, size, length, item_type, is_first, is_last, entry_id)) {
        return false;
    }
    CodeEntry ce{};
    list_code_entry(&o->context, static_cast<u8>(row_code(&o->base)), 0, &ce);
    list_code_text(&ce, size, text);
    *length = static_cast<u8>(std::min<size_t>(std::strlen(text), 0xFF));
    return true;
}

bool option_list_is_current(void *object) {
    const auto *o = static_cast<const OptionList *>(object);
    return !list_cursor_on_pseudo(&o->base) &&
           row_target(&o->base) == list_browse_get_mark_item();
}

bool option_list_filter(void *object) {
    const auto *o = static_cast<const OptionList *>(object);
    if (!db_is_open(1)) {
        return false;  // the configuration closed under the list: no row is shown
    }
    CodeEntry ce{};
    list_code_entry(&o->context, static_cast<u8>(row_code(&o->base)), 0, &ce);
    CodeShownOptions options{};
    std::memcpy(options.o, o->flags, sizeof options.o);
    return list_code_shown(&ce, options);
}

u8 option_list_peek_value(void *object) {
    return static_cast<u8>(row_code(static_cast<const ListCursor *>(object)) & 0xFF);
}

const ListProvider OPTION_LIST_OPS = {
    .on_message = option_list_on_message,
    .is_empty = list_is_empty,
    .get_cursor = list_cursor_get,
    .set_cursor = list_cursor_set,
    .first = list_cursor_first,
    .last = list_cursor_last,
    .prev = list_cursor_prev,
    .next = list_cursor_next,
    .item_text = option_list_item_text,
    .is_current = option_list_is_current,
    .extra_value = nullptr,
    .destroy = list_cursor_free,
};
const ListFilterOps OPTION_LIST_FILTER = {option_list_filter, filter_release};

void list_pairs_reset(void) {
    g_pair = PairContext{};
    g_matched = 0;
}
