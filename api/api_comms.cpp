// api/api_comms.cpp: the comms group (api_comms.h).
#include "api/api_comms.h"

#include <cstdio>
#include <cstring>

#include "BaseLibrary/random.h"
#include "BaseLibrary/tea.h"
#include "api/api_core.h"
#include "api/api_groups.h"
#include "api/api_pb.h"
#include "board/platform_table.h"
#include "hooks/evlog.h"
#include "hooks/fatal.h"
#include "hooks/heap.h"
#include "platform/byteorder.h"
#include "runtime/task.h"
#include "runtime/timer.h"
#include "storage/nv_store.h"
#include "ui/engine/uimsg_api.h"
#include "ui/engine/uimsg_list.h"

namespace {

constexpr u32 kModeNone = 255;
constexpr u16 kNone16 = 0xFFFF;
constexpr u8 kSlotNone = 0xFF;
constexpr u32 kNameMax = 98;
constexpr u32 kPathMax = 79;
constexpr u32 kItemText = 3;
constexpr u32 kItemTextRoom = 77;
constexpr u32 kItemId = 80;
constexpr s16 kToFirst = -32768;
constexpr s16 kToLast = 32767;

struct Item {
    bool has_text;
    char text[kItemTextRoom + 1];
    u32 id;
};

struct Group {
    u32 mode = kModeNone;
    u32 open_param = 0;
    u32 state = API_COMMS_IDLE;
    bool restart_pending = false;
    u8 slot = kSlotNone;
    u16 list_id = kNone16;
    u16 item_id = kNone16;
    u16 pending_list = kNone16;
    u16 pending_item = kNone16;
    s16 pending_index = -1;
    s16 selected = -1;
    s16 cursor = -1;
    s32 count = -1;
    u32 cache_count = 0;
    Item cache[API_COMMS_BLOCK_MAX] = {};
    char name[kNameMax + 1] = {};
    u64 last_selection = 0;
    char path[kPathMax + 1] = {};
    CoapResource *comms = nullptr;
    CoapResource *selector = nullptr;
    // The request outstanding (state 3): what it asked for.
    u32 asked_origin = 0;
    s16 asked_steps = 0;
};
Group g;

void changed(CoapResource *r) {
    const u32 result = coap_resource_changed(r);
    if (result != COAP_OK) {
        evlog_record(API_EVLOG_COMMS_CHANGED, SYS_HERE(), result, 0);
    }
    api_schedule_pump();
}

TaskMessage *new_request(MessageId id, u32 bytes) {
    return uimsg_heap_new(id, bytes, board_local_platform(), API_COMMS_HEAD, board_local_platform(),
                          API_COMMS_HEAD);
}
void send_now(TaskMessage *m) { msg_send(TASK_PERS, m->id, m); }
void send_when_idle(TaskMessage *m) {
    task_run_when_idle([](void *arg) { send_now(static_cast<TaskMessage *>(arg)); }, m);
}

void post_open() {
    msg_post_call(TASK_PERS, [](void *) { api_comms_open(); });
}

void close_slot(u8 slot) {
    TaskMessage *m = new_request(uimsg_1c54::ID, uimsg_1c54::BYTES);
    reinterpret_cast<u8 *>(m)[uimsg_1c54::SLOT] = slot;
    send_now(m);
}

void ask(u32 origin, s16 steps, u32 count) {
    if (g.state != API_COMMS_READY || count > API_COMMS_BLOCK_MAX) {
        fatal(g.state, count, SYS_HERE());
    }
    TaskMessage *m = new_request(uimsg_1c52::ID, uimsg_1c52::BYTES);
    u8 *b = reinterpret_cast<u8 *>(m);
    b[uimsg_1c52::SLOT] = g.slot;
    be32_put(b + uimsg_1c52::ORIGIN, origin);
    be16_put(b + uimsg_1c52::STEPS, static_cast<u16>(steps));
    be32_put(b + uimsg_1c52::MODE, 0);
    be16_put(b + uimsg_1c52::COUNT, static_cast<u16>(count));
    b[uimsg_1c52::MARK_STALE] = 0;
    g.asked_origin = origin;
    g.asked_steps = steps;
    g.state = API_COMMS_WAITING;
    send_when_idle(m);
}

void refresh() {
    if (g.comms == nullptr) {
        return;
    }
    if (g.state == API_COMMS_IDLE || g.state == API_COMMS_READY) {
        if (g.slot != kSlotNone) {
            close_slot(g.slot);
            g.slot = kSlotNone;
        }
        g.state = API_COMMS_IDLE;
        post_open();
    } else {
        g.restart_pending = true;
    }
}

void drop_selector() {
    if (g.selector == nullptr) {
        return;
    }
    g.count = -1;
    g.cursor = -1;
    g.cache_count = 0;
    g.selected = -1;
    g.pending_index = -1;
    coap_resource_delete(g.selector);
    g.selector = nullptr;
    g.path[0] = '\0';
    changed(g.comms);
}

// The selector id's key: the stored one, else a new one stored at once.
void selector_key(u32 key[4]) {
    u8 bytes[16];
    if (nv_read(API_COMMS_NV_KEY, bytes, sizeof bytes) == 1) {
        for (u32 i = 0; i < 4; ++i) {
            key[i] = be32_get(bytes + 4 * i);
        }
        return;
    }
    const u64 now = sys_time_ms();
    key[0] = sys_random_below(0x7FFFFFFF);
    key[1] = static_cast<u32>(now >> 32);
    key[2] = static_cast<u32>(now);
    key[3] = 0;
    for (u32 i = 0; i < 4; ++i) {
        be32_put(bytes + 4 * i, key[i]);
    }
    if (nv_begin()) {
        nv_write(API_COMMS_NV_KEY, bytes, sizeof bytes);
        nv_end(nullptr);
    }
}

void set_position(s16 index) {
    if (index == -1) {
        return;
    }
    g.selected = index;
    if (g.selector != nullptr) {
        changed(g.selector);
    }
}

// ---------------------------------------------------------------------------------------------
// The radio's messages, re-posted to the PERS task.

// A reply addressed to this group: the own node and the group's sub-address (a head elsewhere
// may use the same sub-address for its own views).
bool ours(const u8 *m) { return m[8] == board_local_platform() && m[9] == API_COMMS_HEAD; }

void on_open_reply(const u8 *m) {
    if (g.comms == nullptr || !ours(m)) {
        return;
    }
    if (g.state != API_COMMS_OPENING || g.slot != kSlotNone) {
        fatal(g.state, g.slot, SYS_HERE());
    }
    const bool ok = m[uimsg_1c51::OK] != 0;
    const u8 slot = m[uimsg_1c51::SLOT];
    if (g.restart_pending) {
        g.restart_pending = false;
        g.state = API_COMMS_IDLE;
        refresh();
        if (ok) {
            close_slot(slot);
        }
        return;
    }
    if (!ok) {
        drop_selector();
        g.state = API_COMMS_IDLE;
        return;
    }
    g.state = API_COMMS_READY;
    g.slot = slot;
    g.cursor = -1;
    g.cache_count = 0;
    ask(0, kToFirst, 1);
    if (g.selector == nullptr) {
        u32 key[4];
        selector_key(key);
        api_comms_selector_path(key, g.mode, g.list_id, g.path, sizeof g.path);
        const CoapResourceAttributes a{COAP_FORMAT_PROTOBUF, COAP_METHOD_GET | COAP_METHOD_PUT, 0};
        g.selector = coap_resource_create(g.path, nullptr, &a, api_comms_selector_handler,
                                          api_comms_selector_observe, COAP_NOTIFY_INTERVAL_S);
        if (g.selector == nullptr) {
            fatal(0, 0, SYS_HERE());
        }
    }
    changed(g.comms);
}

void on_data_reply(const u8 *m) {
    if (g.slot == kSlotNone || m[uimsg_1c53::SLOT] != g.slot || !ours(m)) {
        return;
    }
    // The tag and the mode word are the echoes of our own request.
    if (m[uimsg_1c53::TAG] != 0 || be32_get(m + uimsg_1c53::MODE) != 0 ||
        g.state != API_COMMS_WAITING) {
        fatal(g.state, m[uimsg_1c53::TAG], SYS_HERE());
    }
    if (g.restart_pending) {
        g.restart_pending = false;
        g.state = API_COMMS_IDLE;
        refresh();
        return;
    }
    if (g.selector == nullptr) {
        fatal(0, 0, SYS_HERE());
    }
    const u32 delivered = be16_get(m + uimsg_1c53::COUNT);
    if (delivered > API_COMMS_BLOCK_MAX) {
        fatal(delivered, 0, SYS_HERE());
    }
    const s16 made = static_cast<s16>(be16_get(m + uimsg_1c53::MADE));
    g.state = API_COMMS_READY;
    g.cache_count = delivered;
    if (delivered == 0) {
        g.count = 0;
        g.selected = -1;
        changed(g.selector);
        return;
    }
    if (g.asked_steps == kToFirst) {
        if (g.asked_origin != 0) {
            fatal(g.asked_origin, 0, SYS_HERE());
        }
        g.selected = static_cast<s16>(-made);
        if (g.count == -1) {
            ask(1, kToLast, 1);
            return;
        }
        g.cursor = 0;
        changed(g.selector);
    } else if (g.asked_steps == kToLast) {
        if (g.asked_origin != 1 || made < 0) {
            fatal(g.asked_origin, static_cast<u16>(made), SYS_HERE());
        }
        g.cursor = made;
        g.count = made + 1;
        changed(g.selector);
    } else if (g.asked_origin != 0 || made != g.asked_steps) {
        fatal(static_cast<u16>(made), static_cast<u16>(g.asked_steps), SYS_HERE());
    }
    if (g.count == -1 || g.cursor == -1 || g.selected == -1) {
        fatal(static_cast<u32>(g.count), static_cast<u16>(g.cursor), SYS_HERE());
    }
    for (u32 i = 0; i < delivered; ++i) {
        const u8 *r = m + uimsg_1c53::ITEMS + i * uimsg_1c53::ITEM_BYTES;
        Item &it = g.cache[i];
        it.has_text = r[2] != 0;
        std::memcpy(it.text, r + kItemText, kItemTextRoom);
        it.text[kItemTextRoom] = '\0';
        it.id = be32_get(r + kItemId);
    }
    g.state = API_COMMS_READY;
    api_schedule_pump();
}

void item_changed(u16 item) {
    if (item == g.item_id) {
        return;
    }
    g.item_id = item;
    if (item == g.pending_item) {
        set_position(g.pending_index);
    }
    refresh();
}

void store_name(const u8 *text, u32 room) {
    u32 n = 0;
    while (n < room && n < kNameMax && text[n] != 0) {
        ++n;
    }
    std::memcpy(g.name, text, n);
    g.name[n] = '\0';
}

void on_message(void *payload) {
    const u8 *m = static_cast<const u8 *>(payload);
    u16 id;
    std::memcpy(&id, m + 2, sizeof id);
    switch (id) {
    case uimsg_1c51::ID: on_open_reply(m); return;
    case uimsg_1c53::ID: on_data_reply(m); return;
    case uimsg_1c55::ID:
        if (g.slot != kSlotNone && m[uimsg_1c55::SLOT] == g.slot && ours(m)) {
            refresh();
        }
        return;
    case 0x1C6A: {
        if (m[8] != board_local_platform()) {
            return;
        }
        const u32 v = be32_get(m + 12);
        if (v == 0 || v == 2) {
            g.mode = 1;
            g.open_param = 0;
        } else if (v == 1) {
            g.mode = 46;
            g.open_param = 256;
        } else {
            g.mode = kModeNone;
        }
        refresh();
        return;
    }
    case 0x1C81: {
        const u16 list = static_cast<u16>(be32_get(m + 116));
        if (list != g.list_id) {
            drop_selector();
            g.list_id = list;
            store_name(m + 17, 99);
            refresh();
        }
        return;
    }
    case 0x1CD9: {
        const u16 list = be16_get(m + 168);
        const u16 item = be16_get(m + 170);
        bool list_changed = false;
        if (list != g.list_id) {
            drop_selector();
            g.list_id = list;
            store_name(m + 134, 33);
            list_changed = true;
        }
        if (item != g.item_id || list_changed) {
            g.item_id = item;
            if (g.pending_list == g.list_id && g.pending_item == item) {
                set_position(g.pending_index);
            }
            refresh();
        }
        return;
    }
    case 0x1C7F: item_changed(be16_get(m + 12)); return;
    case 0x1CAB:
        if (be32_get(m + 24) == 0) {
            item_changed(static_cast<u16>(be32_get(m + 132)));
        }
        return;
    default: return;
    }
}

void repost(const TaskMessage *message, u32 bytes) {
    void *payload = msg_alloc_call(TASK_PERS, on_message, bytes);
    std::memset(payload, 0, bytes);
    std::memcpy(payload, message, message->length < bytes ? message->length : bytes);
    msg_post(TASK_PERS);
}

// ---------------------------------------------------------------------------------------------
// Bodies.

struct InfoArg {
    const Item *item;
    char uri[32];
};

void fill_info(pb_CommsInfo *out, InfoArg *arg, const Item *item) {
    *out = pb_CommsInfo_init_zero;
    arg->item = item;
    out->has_party = true;
    out->party.has_party_type = true;
    out->party.party_type = 2;
    if (item->has_text) {
        out->party.display.funcs.encode = api_pb_encode_cstring_cb;
        out->party.display.arg = const_cast<char *>(item->text);
    }
    if (g.mode == 46) {
        std::snprintf(arg->uri, sizeof arg->uri, "zone-workgroup:%u/%u",
                      static_cast<unsigned>(item->id >> 16), static_cast<unsigned>(item->id & 0xFFFF));
        out->party.uri.funcs.encode = api_pb_encode_cstring_cb;
        out->party.uri.arg = arg->uri;
    }
}

bool encode_items(pb_ostream_t *stream, const pb_field_t *field, void *const *) {
    for (u32 i = 0; i < g.cache_count; ++i) {
        pb_CommsInfo info;
        InfoArg arg{};
        fill_info(&info, &arg, &g.cache[i]);
        if (!pb_encode_tag_for_field(stream, field) ||
            !pb_encode_submessage(stream, pb_CommsInfo_fields, &info)) {
            return false;
        }
    }
    return true;
}

int respond(const CoapMessage *request, CoapMessage *response, const void *message,
            const pb_msgdesc_t *fields, const char *name, u32 which) {
    PbBuffer out{};
    if (!api_pb_encode_alloc(&out, message, fields)) {
        api_respond_error(response, COAP_INTERNAL_ERROR, "%s encoding error", name);
        evlog_record(API_EVLOG_COMMS_ENCODE, SYS_HERE(), which, 0);
        return COAP_HANDLER_ERROR;
    }
    const bool ok = api_respond_payload(request, response, out.data, static_cast<u16>(out.length));
    api_pb_buffer_free(&out);
    return ok ? COAP_HANDLER_OK : COAP_HANDLER_ERROR;
}

int summary(const CoapMessage *request, CoapMessage *response) {
    pb_CommsSelectorInfo m = pb_CommsSelectorInfo_init_zero;
    if (g.name[0] != '\0') {
        m.selector_name.funcs.encode = api_pb_encode_cstring_cb;
        m.selector_name.arg = g.name;
    }
    if (g.count != -1) {
        m.has_item_count = true;
        m.item_count = static_cast<u32>(g.count);
    }
    if (g.selected != -1) {
        m.has_selected_index = true;
        m.selected_index = static_cast<u32>(g.selected);
    }
    return respond(request, response, &m, pb_CommsSelectorInfo_fields, "pb_CommsSelectorInfo", 0);
}

// The index= query; 0xFFFFFFFF when missing or not a number.
u32 query_index(const CoapMessage *request) {
    u16 n = 0;
    const u8 *v = coap_find_query(request, "index=", &n);
    u32 index = 0;
    if (v == nullptr || !coap_parse_decimal(v, n, &index)) {
        return 0xFFFFFFFF;
    }
    return index;
}

int refuse(CoapMessage *response, u32 code, const char *text) {
    api_respond_error(response, code, "%s", text);
    return COAP_HANDLER_ERROR;
}

int get_items(const CoapMessage *request, CoapMessage *response) {
    if (g.state != API_COMMS_READY) {
        return COAP_HANDLER_POSTPONE;
    }
    if (g.count == -1) {
        fatal(0, 0, SYS_HERE());
    }
    const u32 index = query_index(request);
    if (index >= static_cast<u32>(g.count)) {
        return refuse(response, COAP_BAD_REQUEST, "Selector index out of bound");
    }
    const u32 queries = coap_count_queries(request->options);
    u32 block = 1;
    if (queries >= 2) {
        u16 n = 0;
        const u8 *v = coap_find_query(request, "blocks=", &n);
        if (v == nullptr || !coap_parse_decimal(v, n, &block) || block < 1 ||
            block > API_COMMS_BLOCK_MAX) {
            return refuse(response, COAP_BAD_REQUEST, "Request block size invalid");
        }
    }
    const u32 left = static_cast<u32>(g.count) - index;
    const u32 n = left < block ? left : block;
    if (static_cast<u32>(g.cursor) != index || g.cache_count != n) {
        ask(0, static_cast<s16>(static_cast<s32>(index) - g.cursor), n);
        g.cursor = static_cast<s16>(index);
        return COAP_HANDLER_POSTPONE;
    }
    if (queries < 2) {
        pb_CommsInfo info;
        InfoArg arg{};
        fill_info(&info, &arg, &g.cache[0]);
        return respond(request, response, &info, pb_CommsInfo_fields, "pb_CommsInfo", 1);
    }
    pb_CommsInfoBlock m = pb_CommsInfoBlock_init_zero;
    m.items.funcs.encode = encode_items;
    return respond(request, response, &m, pb_CommsInfoBlock_fields, "pb_CommsInfoBlock", 2);
}

int put_select(const CoapMessage *request, CoapMessage *response) {
    const u32 index = query_index(request);
    const u64 now = sys_time_ms();
    if (static_cast<u32>(static_cast<u32>(now) - static_cast<u32>(g.last_selection)) <=
            API_COMMS_SELECT_SPACING_MS &&
        g.last_selection != 0) {
        return refuse(response, COAP_SERVICE_UNAVAILABLE, "Req. too soon since last action");
    }
    if (g.state != API_COMMS_READY) {
        return COAP_HANDLER_POSTPONE;
    }
    if (g.count == -1) {
        fatal(0, 0, SYS_HERE());
    }
    if (index >= static_cast<u32>(g.count)) {
        return refuse(response, COAP_BAD_REQUEST, "Selector index out of bound");
    }
    if (static_cast<u32>(g.cursor) != index) {
        ask(0, static_cast<s16>(static_cast<s32>(index) - g.cursor), 1);
        g.cursor = static_cast<s16>(index);
        return COAP_HANDLER_POSTPONE;
    }
    g.last_selection = now;
    g.pending_index = static_cast<s16>(index);
    if (g.cache_count == 0) {
        fatal(0, 0, SYS_HERE());
    }
    const u32 id = g.cache[0].id;
    if (g.mode == 1) {
        g.pending_list = g.list_id;
        g.pending_item = static_cast<u16>(id);
        TaskMessage *m = new_request(uimsg_1c56::ID, uimsg_1c56::BYTES);
        reinterpret_cast<u8 *>(m)[uimsg_1c56::SLOT] = g.slot;
        send_now(m);
    } else if (g.mode == 46) {
        g.pending_list = static_cast<u16>(id >> 16);
        g.pending_item = static_cast<u16>(id);
        TaskMessage *m = new_request(uimsg_1cd6::ID, uimsg_1cd6::BYTES);
        u8 *b = reinterpret_cast<u8 *>(m);
        be32_put(b + uimsg_1cd6::WHAT, 7);
        be32_put(b + uimsg_1cd6::HOW, 2);
        be16_put(b + uimsg_1cd6::ZONE, g.pending_list);
        be16_put(b + uimsg_1cd6::WORKGROUP, g.pending_item);
        be32_put(b + uimsg_1cd6::WORD_28, 1);
        be32_put(b + uimsg_1cd6::WORD_36, 1);
        send_now(m);
    } else {
        fatal(g.mode, 0, SYS_HERE());
    }
    response->code = COAP_CHANGED;
    return COAP_HANDLER_OK;
}

}  // namespace

void api_comms_selector_path(const u32 key[4], u32 mode, u32 list_id, char *out, u32 size) {
    u32 block[2] = {mode, list_id};
    crypto_tea_encipher(block, key);
    std::snprintf(out, size, "comms/v0/%lx%08lx", static_cast<unsigned long>(block[0]),
                  static_cast<unsigned long>(block[1]));
}

void api_comms_create(void) {
    if (g.comms != nullptr) {
        fatal(0, 0, SYS_HERE());
    }
    g = Group{};
    g.comms = api_create_pb_resource("comms/v0", COAP_METHOD_GET, true, api_comms_handler,
                                     api_comms_observe);
}

void api_comms_event(const TaskMessage *message) {
    switch (message->id) {
    case uimsg_1c51::ID: repost(message, uimsg_1c51::BYTES); return;
    case uimsg_1c53::ID: repost(message, uimsg_1c53::BYTES); return;
    case uimsg_1c55::ID: repost(message, 16); return;
    case 0x1C6A: repost(message, 36); return;
    case 0x1C7F: repost(message, 164); return;
    case 0x1C81: repost(message, 156); return;
    case 0x1CAB: repost(message, 604); return;
    case 0x1CD9: repost(message, 260); return;
    case 0x1C80:
    case 0x1C83: post_open(); return;
    default: return;
    }
}

void api_comms_open(void) {
    if (g.comms == nullptr || g.mode == kModeNone || g.state != API_COMMS_IDLE) {
        return;
    }
    if (g.slot != kSlotNone) {
        fatal(g.slot, 0, SYS_HERE());
    }
    TaskMessage *m = new_request(uimsg_1c50::ID, uimsg_1c50::BYTES);
    u8 *b = reinterpret_cast<u8 *>(m);
    // The zone and workgroup entries have no list of their own: the zone list stands for them.
    be32_put(b + uimsg_1c50::KIND, g.mode == 46 ? 0 : g.mode);
    b[uimsg_1c50::WRAP] = 0;
    b[uimsg_1c50::OPTION] = 1;
    be32_put(b + uimsg_1c50::PARAM, g.open_param);
    g.state = API_COMMS_OPENING;
    send_when_idle(m);
}

int api_comms_observe(CoapObserver *, CoapMessage *notification) {
    if (!api_is_started() || g.comms == nullptr) {
        fatal(0, 0, SYS_HERE());
    }
    notification->code = COAP_CONTENT;
    if (g.selector != nullptr) {
        if (coap_add_location(notification, g.path) != COAP_OK) {
            return refuse(notification, COAP_BAD_REQUEST, "Unable to add location to msg");
        }
        return COAP_HANDLER_OK;
    }
    return g.state == API_COMMS_OPENING ? COAP_HANDLER_POSTPONE : COAP_HANDLER_OK;
}

int api_comms_handler(CoapMessage *request, CoapMessage *response) {
    if (request->code != COAP_GET) {
        fatal(request->code, 0, SYS_HERE());
    }
    return api_comms_observe(nullptr, response);
}

int api_comms_selector_observe(CoapObserver *, CoapMessage *notification) {
    if (!api_is_started() || g.selector == nullptr) {
        fatal(0, 0, SYS_HERE());
    }
    return summary(nullptr, notification);
}

int api_comms_selector_handler(CoapMessage *request, CoapMessage *response) {
    if (!api_is_started() || g.selector == nullptr) {
        fatal(0, 0, SYS_HERE());
    }
    switch (request->code) {
    case COAP_GET:
        if (!coap_has_query(request->options)) {
            return summary(request, response);
        }
        return get_items(request, response);
    case COAP_PUT: return put_select(request, response);
    default: fatal(request->code, 0, SYS_HERE());
    }
}

u32 api_comms_state(void) { return g.state; }
const char *api_comms_path(void) { return g.path; }
s32 api_comms_selected(void) { return g.selected; }
s32 api_comms_count(void) { return g.count; }
void api_comms_test_reset(void) { g = Group{}; }
