// ui/screens/list_view_service.cpp: the list-view service of the PERS task.
#include "ui/screens/list_view_service.h"

#include <cstring>

#include "board/platform_table.h"
#include "hooks/evlog.h"
#include "hooks/fatal.h"
#include "hooks/heap.h"
#include "platform/byteorder.h"
#include "runtime/task.h"
#include "ui/engine/uimsg_head.h"
#include "ui/engine/uimsg_list.h"
#include "ui/screens/list_browse.h"
#include "ui/screens/list_kinds.h"
#include "ui/screens/list_view_nav.h"

// A request of a view that waits for the one running: a copy of its message.
struct ListViewOp {
    ListViewOp *next;
    void (*run)(const TaskMessage *message, u8 slot);
    TaskMessage *copy;  // heap, its own length
};

namespace {

constexpr MessageId NOTIFY_ZONE_SELECTED = 0x284B;
constexpr MessageId NOTIFY_ZONE_PICKED = 0x284A;

ListView *view_of(u8 slot) { return list_view_slot(slot); }

// ---------------------------------------------------------------------------------------------
// One request of a view at a time.

void op_free(ListViewOp *op) {
    mem_free(op->copy);
    mem_free(op);
}

// Queues a request behind the one running. A client that sends faster than the view answers
// meets a full queue: its request is recorded and dropped, so no peer can fill the heap.
bool op_enqueue(ListView *v, const TaskMessage *message,
                void (*run)(const TaskMessage *message, u8 slot)) {
    ListViewOp **tail = &v->queue;
    u32 waiting = 0;
    while (*tail != nullptr) {
        tail = &(*tail)->next;
        ++waiting;
    }
    if (waiting >= LIST_VIEW_QUEUE_MAX) {
        evlog_record_input(LIST_SERVICE_EVLOG_QUEUE_FULL, SYS_HERE(), message->id, waiting);
        return false;
    }
    auto *op = static_cast<ListViewOp *>(mem_alloc(sizeof(ListViewOp)));
    op->next = nullptr;
    op->run = run;
    op->copy = static_cast<TaskMessage *>(mem_alloc(message->length));
    std::memcpy(op->copy, message, message->length);
    *tail = op;
    return true;
}

void op_run_next(void *payload) {
    ListHandle h;
    std::memcpy(&h, payload, sizeof h);
    ListView *v = list_handle_resolve(h);
    if (v == nullptr || v->busy != 0 || v->queue == nullptr) {
        return;
    }
    ListViewOp *op = v->queue;
    v->queue = op->next;
    op->run(op->copy, h.slot);
    op_free(op);
    // A request that ran to its end at once (select, detail, an unaffected notification) leaves
    // the view idle: the next one follows.
    v = list_handle_resolve(h);
    if (v != nullptr && v->busy == 0 && v->queue != nullptr) {
        void *p = msg_alloc_call(TASK_PERS, op_run_next, sizeof h);
        std::memcpy(p, &h, sizeof h);
        msg_post(TASK_PERS);
    }
}

// The running request of the view has ended: the next waiting one runs as a deferred call.
void op_end(const ListHandle &h) {
    ListView *v = list_handle_resolve(h);
    if (v == nullptr) {
        return;
    }
    v->busy = 0;
    if (v->queue != nullptr) {
        void *p = msg_alloc_call(TASK_PERS, op_run_next, sizeof h);
        std::memcpy(p, &h, sizeof h);
        msg_post(TASK_PERS);
    }
}

template <u32 N>
void send_reply(UiMessageBuf<N> &m, u8 node, u8 sub) {
    m.address(node, sub, board_local_platform(), 0);
    msg_send_copy(TASK_PERS, m.msg());
}

void send_open_result(u8 node, u8 sub, u8 slot, bool ok, u32 kind, u32 value, u32 position) {
    UiMessageBuf<uimsg_1c51::BYTES> m(uimsg_1c51::ID);
    m.put8(uimsg_1c51::SLOT, ok ? slot : LIST_SLOT_NONE);
    m.put8(uimsg_1c51::OK, ok ? 1 : 0);
    m.put32(uimsg_1c51::KIND, kind);
    m.put32(uimsg_1c51::VALUE, value);
    m.put32(uimsg_1c51::POSITION, position);
    send_reply(m, node, sub);
}

void send_select_result(u8 node, u8 sub, u8 slot, u32 kind, u8 result, u32 status) {
    UiMessageBuf<uimsg_1c58::BYTES> m(uimsg_1c58::ID);
    m.put8(uimsg_1c58::SLOT, slot);
    m.put8(uimsg_1c58::OK, status == 0 ? 1 : 0);
    m.put8(uimsg_1c58::RESULT, result);
    m.put32(uimsg_1c58::KIND, kind);
    m.put32(uimsg_1c58::VALUE, 0);
    m.put32(uimsg_1c58::STATUS, status);
    send_reply(m, node, sub);
}

// A change notification of a select, through the views, addressed like the request.
void notify_after_select(MessageId id, const TaskMessage *request) {
    UiMessageBuf<UIMSG_HEAD_BYTES> m(id);
    m.address(uimsg_u8(request, 8), uimsg_u8(request, 9), board_local_platform(), 0);
    list_view_notify_change(m.msg());
}

// ---------------------------------------------------------------------------------------------
// Open.

struct OpenState {
    ListHandle handle;
    u8 node;
    u8 sub;
};

void open_done(void *user) {
    auto *s = static_cast<OpenState *>(user);
    const ListHandle h = s->handle;
    ListView *v = list_handle_resolve(h);
    if (v != nullptr) {
        u32 value = 0;
        u32 position = 0;
        if (v->kind == 32) {
            value = list_kind_source_value(v->key);
            position = static_cast<u32>(list_view_position(h));
        }
        send_open_result(s->node, s->sub, h.slot, true, v->kind, value, position);
    }
    mem_free(s);
    op_end(h);
}

// ---------------------------------------------------------------------------------------------
// Read.

void read_replied(ListRead *read) {
    ListReadContext *c = read->context;
    const ListHandle h = c->handle;
    if (list_view_is_open(h)) {
        const TaskMessage *req = reinterpret_cast<const TaskMessage *>(c->request);
        UiMessageBuf<uimsg_1c53::BYTES> m(uimsg_1c53::ID);
        m.put8(uimsg_1c53::SLOT, h.slot);
        m.put8(uimsg_1c53::TAG, c->request[uimsg_1c52::TAG]);
        m.put32(uimsg_1c53::ORIGIN, be32_get(c->request + uimsg_1c52::ORIGIN));
        m.put16(uimsg_1c53::STEPS, be16_get(c->request + uimsg_1c52::STEPS));
        m.put16(uimsg_1c53::MADE, static_cast<u16>(read->moved));
        m.put32(uimsg_1c53::MODE, be32_get(c->request + uimsg_1c52::MODE));
        m.put8(uimsg_1c53::MARK_STALE, c->request[uimsg_1c52::MARK_STALE]);
        const u16 count =
            read->collected < uimsg_1c53::ITEMS_MAX ? read->collected : uimsg_1c53::ITEMS_MAX;
        m.put16(uimsg_1c53::COUNT, count);
        if (count != 0) {
            m.put_bytes(uimsg_1c53::ITEMS, read->items, count * uimsg_1c53::ITEM_BYTES);
        }
        send_reply(m, uimsg_u8(req, 8), uimsg_u8(req, 9));
    }
    mem_free(read->items);
    mem_free(read);
    mem_free(c);
    op_end(h);
}

void read_moved(void *user, s16 made) {
    auto *c = static_cast<ListReadContext *>(user);
    if (!list_view_is_open(c->handle)) {
        const ListHandle h = c->handle;
        mem_free(c);
        op_end(h);
        return;
    }
    u16 count = be16_get(c->request + uimsg_1c52::COUNT);
    if (count > LIST_READ_MAX) {
        // A reply carries at most five entries: a larger count is cut, never sized from.
        evlog_record(LIST_SERVICE_EVLOG_TOO_MANY, SYS_HERE(), count, LIST_READ_MAX);
        count = LIST_READ_MAX;
    }
    auto *read = static_cast<ListRead *>(mem_alloc(sizeof(ListRead)));
    std::memset(read, 0, sizeof *read);
    read->context = c;
    read->items = static_cast<u8 *>(mem_calloc(LIST_READ_MAX, list_item_rec::BYTES));
    read->moved = made;
    read->wanted = count;
    read->done = read_replied;
    list_view_read_begin(read);
}

void read_searched(ListReadContext *c) {
    ListView *v = list_handle_resolve(c->handle);
    if (v == nullptr) {
        const ListHandle h = c->handle;
        mem_free(c);
        op_end(h);
        return;
    }
    list_view_move_async(c->handle, be32_get(c->request + uimsg_1c52::ORIGIN),
                         static_cast<s16>(be16_get(c->request + uimsg_1c52::STEPS)), false,
                         read_moved, c);
}

void read_now(const TaskMessage *message, u8 slot) {
    ListView *v = view_of(slot);
    v->up_to_date = uimsg_u8(message, uimsg_1c52::MARK_STALE) == 0 ? 1 : 0;
    auto *c = static_cast<ListReadContext *>(mem_alloc(sizeof(ListReadContext)));
    std::memset(c, 0, sizeof *c);
    c->handle = list_view_handle(slot);
    uimsg_copy_out(message, 0, c->request, sizeof c->request);
    v->busy = 1;
    list_view_apply_search(c, read_searched);
}

// ---------------------------------------------------------------------------------------------
// Select and detail.

void select_now(const TaskMessage *message, u8 slot) {
    const u8 node = uimsg_u8(message, 8);
    const u8 sub = uimsg_u8(message, 9);
    const s16 steps = static_cast<s16>(uimsg_u16(message, uimsg_1c56::STEPS));
    const u32 kind = list_view_get_kind(slot);
    switch (list_kind_select_style(kind)) {
    case ListSelectStyle::A: {
        const u32 at = list_view_get_cursor(slot, node, sub);
        const s16 made = list_view_move_cursor(slot, node, sub, LIST_ORIGIN_CURRENT, steps, false);
        if (made != steps) {
            list_view_set_cursor(slot, node, sub, at);
            send_select_result(node, sub, slot, kind, 0, 1);
            return;
        }
        const u8 result = list_kind_select(kind, slot, message);
        list_view_set_cursor(slot, node, sub, at);
        const u32 status = list_view_is_up_to_date(slot, node, sub) ? 0 : 1;
        send_select_result(node, sub, slot, kind, result, status);
        if (kind == 0) {
            notify_after_select(NOTIFY_ZONE_SELECTED, message);
        }
        return;
    }
    case ListSelectStyle::B:
    case ListSelectStyle::D: {
        const bool d = list_kind_select_style(kind) == ListSelectStyle::D;
        const u32 at = list_view_get_cursor(slot, node, sub);
        const s16 made = list_view_move_cursor(slot, node, sub, LIST_ORIGIN_CURRENT, steps, false);
        const bool short_move = made != steps;
        if (short_move) {
            evlog_record(LIST_SERVICE_EVLOG_SELECT, SYS_HERE(), kind, static_cast<u16>(made));
        }
        if (!(d && short_move)) {
            list_kind_select(kind, slot, message);
        }
        list_view_set_cursor(slot, node, sub, at);
        if (d) {
            notify_after_select(NOTIFY_ZONE_PICKED, message);
        }
        return;
    }
    case ListSelectStyle::C:
        list_kind_select(kind, slot, message);
        return;
    case ListSelectStyle::NONE:
    default:
        evlog_record(LIST_SERVICE_EVLOG_SELECT, SYS_HERE(), kind, 0);
        return;
    }
}

void detail_now(const TaskMessage *message, u8 slot) {
    const u32 kind = list_view_get_kind(slot);
    if (kind == 12 || kind == 13) {
        const u8 node = uimsg_u8(message, 8);
        const u8 sub = uimsg_u8(message, 9);
        const s16 steps = static_cast<s16>(uimsg_u16(message, uimsg_1c57::STEPS));
        const u32 at = list_view_get_cursor(slot, node, sub);
        const s16 made = list_view_move_cursor(slot, node, sub, LIST_ORIGIN_CURRENT, steps, false);
        if (made != steps) {
            evlog_record(LIST_SERVICE_EVLOG_DETAIL, SYS_HERE(), kind, static_cast<u16>(made));
        }
        const u8 value = list_kind_entry_value(slot);
        list_view_set_cursor(slot, node, sub, at);
        UiMessageBuf<uimsg_1c1f::BYTES> m(uimsg_1c1f::ID);
        m.put8(uimsg_1c1f::SLOT, slot);
        m.put8(uimsg_1c1f::VALUE, value);
        send_reply(m, node, sub);
        return;
    }
    list_kind_detail(kind, slot, message);
}

// ---------------------------------------------------------------------------------------------
// Change notifications.

struct ChangeState {
    ListHandle handle;
};

void change_rescanned(void *user) {
    auto *s = static_cast<ChangeState *>(user);
    const ListHandle h = s->handle;
    mem_free(s);
    if (list_view_is_open(h)) {
        list_view_send_changed(h.slot, h.owner_node, h.owner_sub);
    }
    op_end(h);
}

void notify_one(const TaskMessage *message, u8 slot) {
    ListView *v = view_of(slot);
    if (v->in_use == 0 || v->provider == nullptr) {
        return;
    }
    const bool changed =
        v->ops->on_message != nullptr && !v->ops->on_message(message, &v->provider);
    if (!changed) {
        v->up_to_date = 1;
        return;
    }
    v->up_to_date = 0;
    ListFilter *f = v->filters;
    v->filters = nullptr;
    while (f != nullptr) {
        ListFilter *next = f->next;
        if (f->ops->release != nullptr) {
            f->ops->release(f->object);
        }
        mem_free(f);
        f = next;
    }
    auto *s = static_cast<ChangeState *>(mem_alloc(sizeof(ChangeState)));
    s->handle = list_view_handle(slot);
    v->busy = 1;
    list_view_install_filters(s->handle, change_rescanned, s);
}

// The owner of the request's slot, or null (recorded) when the requester does not own it.
ListView *requester_view(const TaskMessage *message, u32 slot_offset, u32 node_offset) {
    const u8 slot = uimsg_u8(message, slot_offset);
    if (!list_view_check_owner(slot, uimsg_u8(message, node_offset),
                               uimsg_u8(message, node_offset + 1))) {
        return nullptr;
    }
    return view_of(slot);
}

}  // namespace

void list_view_drop_queue(ListView *view) {
    ListViewOp *op = view->queue;
    view->queue = nullptr;
    while (op != nullptr) {
        ListViewOp *next = op->next;
        op_free(op);
        op = next;
    }
}

void list_view_send_changed(u8 slot, u8 node, u8 sub) {
    UiMessageBuf<uimsg_1c55::BYTES> m(uimsg_1c55::ID);
    m.put8(uimsg_1c55::SLOT, slot);
    send_reply(m, node, sub);
}

void list_view_serve_open(const TaskMessage *message) {
    const u8 node = uimsg_u8(message, 8);
    const u8 sub = uimsg_u8(message, 9);
    const u32 kind = uimsg_u32(message, uimsg_1c50::KIND);
    u8 slot = LIST_SLOT_NONE;
    if (!list_view_open(uimsg_u16(message, uimsg_1c50::KEY), kind, node, sub, &slot)) {
        send_open_result(node, sub, slot, false, kind, 0, 0);
        return;
    }
    ListOpenArgs args{};
    args.slot = slot;
    args.node = node;
    args.sub = sub;
    args.wrap = uimsg_u8(message, uimsg_1c50::WRAP);
    args.option = uimsg_u8(message, uimsg_1c50::OPTION);
    args.param = uimsg_u32(message, uimsg_1c50::PARAM);
    args.key = uimsg_u16(message, uimsg_1c50::KEY);
    if (kind > LIST_KIND_MAX || !list_kind_construct(kind, args) ||
        list_view_get_provider(slot, node, sub) == nullptr) {
        list_view_release(slot, node, sub);
        send_open_result(node, sub, slot, false, kind, 0, 0);
        return;
    }
    ListView *v = view_of(slot);
    v->busy = 1;
    auto *s = static_cast<OpenState *>(mem_alloc(sizeof(OpenState)));
    *s = OpenState{list_view_handle(slot), node, sub};
    list_view_install_filters(s->handle, open_done, s);
}

void list_view_serve_read(const TaskMessage *message) {
    ListView *v = requester_view(message, uimsg_1c52::SLOT, 8);
    if (v == nullptr || v->provider == nullptr) {
        return;
    }
    const u8 slot = uimsg_u8(message, uimsg_1c52::SLOT);
    if (v->busy != 0) {
        (void)op_enqueue(v, message, read_now);
        return;
    }
    read_now(message, slot);
}

void list_view_serve_close(const TaskMessage *message) {
    list_view_close(uimsg_u8(message, uimsg_1c54::SLOT), uimsg_u8(message, 10),
                    uimsg_u8(message, 11));
}

void list_view_serve_select(const TaskMessage *message) {
    ListView *v = requester_view(message, uimsg_1c56::SLOT, 8);
    if (v == nullptr || v->provider == nullptr) {
        return;
    }
    if (v->busy != 0) {
        (void)op_enqueue(v, message, select_now);
        return;
    }
    select_now(message, uimsg_u8(message, uimsg_1c56::SLOT));
}

void list_view_serve_detail(const TaskMessage *message) {
    ListView *v = requester_view(message, uimsg_1c57::SLOT, 8);
    if (v == nullptr || v->provider == nullptr) {
        return;
    }
    if (v->busy != 0) {
        (void)op_enqueue(v, message, detail_now);
        return;
    }
    detail_now(message, uimsg_u8(message, uimsg_1c57::SLOT));
}

void list_view_notify_change(const TaskMessage *message) {
    for (u8 slot = 0; slot < LIST_VIEW_SLOTS; ++slot) {
        ListView *v = view_of(slot);
        if (v->in_use == 0 || v->provider == nullptr) {
            continue;
        }
        if (v->busy != 0) {
            // A scan of this view is walking its provider: the notification waits for it.
            (void)op_enqueue(v, message, notify_one);
            continue;
        }
        notify_one(message, slot);
    }
}

void list_view_notify_if_small(const TaskMessage *message) {
    if (uimsg_u32(message, 16) <= 5) {
        list_view_notify_change(message);
    }
}

void list_browse_reset_and_notify(const TaskMessage *message) {
    list_browse_set_item(message);
    list_view_notify_change(message);
}

void list_browse_reset_on_request(const TaskMessage *message) {
    if (uimsg_u32(message, 20) == 1) {
        list_browse_reset_selections();
    }
}

// The codeplug gives identity and group list entries no level of their own: every entry has the
// level of an entry without one, 100.
constexpr u8 LIST_ENTRY_LEVEL_NONE = 100;
void list_id_level(u16, u8 *level) { *level = LIST_ENTRY_LEVEL_NONE; }
void list_group_level(u16, u8 *level) { *level = LIST_ENTRY_LEVEL_NONE; }
