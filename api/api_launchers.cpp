// api/api_launchers.cpp: the launchers group (api_launchers.h).
//
// Everything here runs in the PERS task, the list provider's operations included (the list-view
// service is the PERS task's), so the launchers and the selection need no lock of their own.
#include "api/api_launchers.h"

#include <cstdio>
#include <cstring>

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
#include "ui/engine/uimsg_api.h"
#include "ui/engine/uimsg_list.h"
#include "ui/screens/list_kinds.h"
#include "ui/screens/list_view.h"
#include "ui/screens/list_view_nav.h"

namespace {

constexpr const char *kRoot = "launchers/v0";
constexpr const char *kSelection = "launchers/v0/selection";
constexpr u32 kLocationMax = 286;
constexpr u16 kNoIndex = 0xFFFF;
constexpr u8 kSubAddress = 1;

struct Launcher {
    CoapResource *resource;
    char label[API_LAUNCHER_LABEL_MAX + 1];
    char uid[API_LAUNCHER_UID_MAX + 1];
    u64 last_update;
    bool deleted;  // DELETE asked for it: the next cleanup removes it whatever its age
};

// The provider object of one open list: the cursor, a launcher index.
struct Cursor {
    u32 at;
};

struct Selection {
    TaskMessage *pending = nullptr;  // the prepared 0x1C58
    Cursor *provider = nullptr;
    u16 index = kNoIndex;
    Timer *timer = nullptr;
    u32 serial = 0;  // the timer's word: a late expiry of an ended selection finds another serial
};

struct Group {
    CoapResource *root;
    CoapResource *selection_resource;
    Timer *cleanup;
    Launcher *live[API_LAUNCHERS_MAX];  // creation order, count entries
    u32 count;
    u32 open_lists;
    Selection sel;
};
Group g{};
Selection inactive() { return Selection{}; }

void check_started() {
    if (!api_is_started() || g.root == nullptr || g.selection_resource == nullptr) {
        fatal(0, 0, SYS_HERE());
    }
}

bool selection_active() {
    const Selection &s = g.sel;
    const bool none = s.pending == nullptr && s.provider == nullptr && s.index == kNoIndex &&
                      s.timer == nullptr;
    const bool all = s.pending != nullptr && s.provider != nullptr && s.index < g.count &&
                     s.timer != nullptr;
    if (!none && !all) {
        fatal(s.index, g.count, SYS_HERE());
    }
    return all;
}

Launcher *find_uid(const char *uid) {
    for (u32 i = 0; i < g.count; ++i) {
        if (std::strcmp(g.live[i]->uid, uid) == 0) {
            return g.live[i];
        }
    }
    return nullptr;
}

Launcher *find_path(const CoapOption *options) {
    for (u32 i = 0; i < g.count; ++i) {
        if (coap_path_equal(options, g.live[i]->resource->path)) {
            return g.live[i];
        }
    }
    return nullptr;
}

u32 index_of(const Launcher *l) {
    for (u32 i = 0; i < g.count; ++i) {
        if (g.live[i] == l) {
            return i;
        }
    }
    return kNoIndex;
}

u32 add_location(CoapMessage *response, const Launcher *l) {
    char location[kLocationMax + 1];
    const int n = std::snprintf(location, sizeof location, "%s/%s", kRoot, l->uid);
    if (n < 0 || static_cast<u32>(n) > kLocationMax) {
        fatal(static_cast<u32>(n), kLocationMax, SYS_HERE());
    }
    return coap_add_location(response, location);
}

void send_ui_event(u32 value) {
    TaskMessage *m = uimsg_heap_new(uimsg_1c5c::ID, uimsg_1c5c::BYTES, board_local_platform(),
                                    kSubAddress, board_local_platform(), kSubAddress);
    u8 *b = reinterpret_cast<u8 *>(m);
    be32_put(b + uimsg_1c5c::KIND, API_LAUNCHER_UI_EVENT);
    be32_put(b + uimsg_1c5c::VALUE, value);
    msg_send(TASK_PERS, uimsg_1c5c::ID, m);
}

// A 0x1C58 for the choice in request, result r; the result bytes are written again when a
// prepared reply is sent.
TaskMessage *new_reply(const TaskMessage *request, u8 r) {
    TaskMessage *m = uimsg_heap_new(uimsg_1c58::ID, uimsg_1c58::BYTES, uimsg_u8(request, 8),
                                    uimsg_u8(request, 9), board_local_platform(), kSubAddress);
    u8 *b = reinterpret_cast<u8 *>(m);
    b[uimsg_1c58::SLOT] = uimsg_u8(request, uimsg_1c56::SLOT);
    b[uimsg_1c58::OK] = r;
    be32_put(b + uimsg_1c58::KIND, API_LAUNCHER_LIST_KIND);
    be32_put(b + uimsg_1c58::VALUE, 0);
    be32_put(b + uimsg_1c58::STATUS, 1u - r);
    return m;
}

void notify_selection_now(void *) {
    if (g.selection_resource == nullptr) {
        return;
    }
    const u32 r = coap_resource_changed(g.selection_resource);
    if (r != COAP_OK) {
        evlog_record(API_EVLOG_LAUNCHER_CHANGED, SYS_HERE(), r, 0);
    }
    api_schedule_pump();
}
void post_selection_notification() { msg_post_call(TASK_PERS, notify_selection_now); }

void end_selection(u8 r) {
    TaskMessage *m = g.sel.pending;
    tmr_delete(&g.sel.timer);
    u8 *b = reinterpret_cast<u8 *>(m);
    b[uimsg_1c58::OK] = r;
    be32_put(b + uimsg_1c58::STATUS, 1u - r);
    const u32 serial = g.sel.serial;
    g.sel = inactive();
    g.sel.serial = serial;
    msg_send(TASK_PERS, uimsg_1c58::ID, m);
    post_selection_notification();
}

void confirm_expired_now(void *payload) {
    u32 serial;
    std::memcpy(&serial, payload, sizeof serial);
    if (selection_active() && g.sel.serial == serial) {
        end_selection(0);
    }
}
// Timer alarm context: only posts.
void confirm_expired(uintptr_t *arg) {
    void *p = msg_alloc_call(TASK_PERS, confirm_expired_now, sizeof(u32));
    const u32 serial = static_cast<u32>(*arg);
    std::memcpy(p, &serial, sizeof serial);
    msg_post(TASK_PERS);
}

void cleanup_now(void *) { api_launcher_cleanup(); }
void cleanup_expired(void) { msg_post_call(TASK_PERS, cleanup_now); }

void destroy(u32 index) {
    Launcher *l = g.live[index];
    coap_resource_delete(l->resource);
    mem_free(l);
    for (u32 i = index; i + 1 < g.count; ++i) {
        g.live[i] = g.live[i + 1];
    }
    --g.count;
    g.live[g.count] = nullptr;
}

// The uid of the request's first "uid=" query into uid; false when there is none.
bool query_uid(const CoapMessage *request, char (&uid)[API_LAUNCHER_UID_MAX + 1]) {
    u16 n = 0;
    const u8 *v = coap_find_query(request, "uid=", &n);
    if (v == nullptr || n == 0 || n > API_LAUNCHER_UID_MAX) {
        return false;
    }
    std::memcpy(uid, v, n);
    uid[n] = '\0';
    return true;
}

// The label of a pb_Launcher body into label; false when it does not decode or is too long.
bool decode_label(const CoapMessage *request, char (&label)[API_LAUNCHER_LABEL_MAX + 1]) {
    label[0] = '\0';
    PbStringBuffer arg{label, API_LAUNCHER_LABEL_MAX};
    pb_Launcher m = pb_Launcher_init_zero;
    m.label.funcs.decode = api_pb_decode_cstring_cb;
    m.label.arg = &arg;
    if (request->payload == nullptr || request->payload_length == 0) {
        return true;  // an empty body: no label
    }
    pb_istream_t in = pb_istream_from_buffer(request->payload, request->payload_length);
    return pb_decode(&in, pb_Launcher_fields, &m);
}

int refuse(CoapMessage *response, u32 code, const char *text) {
    api_respond_error(response, code, "%s", text);
    return COAP_HANDLER_ERROR;
}

int create(CoapMessage *request, CoapMessage *response) {
    char uid[API_LAUNCHER_UID_MAX + 1];
    if (!query_uid(request, uid)) {
        return refuse(response, COAP_BAD_REQUEST, "UID not provided");
    }
    if (!api_launcher_uid_ok(uid)) {
        return refuse(response, COAP_BAD_REQUEST, "UID not valid");
    }
    char label[API_LAUNCHER_LABEL_MAX + 1];
    if (!decode_label(request, label)) {
        return refuse(response, COAP_BAD_REQUEST, "pb_Launcher decoding error");
    }
    if (label[0] == '\0') {
        return refuse(response, COAP_BAD_REQUEST, "Label cannot be empty");
    }
    if (const Launcher *known = find_uid(uid); known != nullptr) {
        if (add_location(response, known) != COAP_OK) {
            return refuse(response, COAP_SERVICE_UNAVAILABLE, "Unable to add location to path");
        }
        response->code = COAP_CHANGED;
        return COAP_HANDLER_OK;
    }
    if (g.count == API_LAUNCHERS_MAX) {
        return refuse(response, COAP_SERVICE_UNAVAILABLE, "Too many launchers");
    }
    if (g.open_lists != 0) {
        return refuse(response, COAP_PRECONDITION_FAILED, "Edition while opened");
    }
    auto *l = static_cast<Launcher *>(mem_calloc(1, sizeof(Launcher)));
    std::memcpy(l->uid, uid, std::strlen(uid) + 1);
    char path[kLocationMax + 1];
    std::snprintf(path, sizeof path, "%s/%s", kRoot, uid);
    const CoapResourceAttributes a{COAP_FORMAT_PROTOBUF, COAP_METHOD_PUT | COAP_METHOD_DELETE, 0};
    l->resource = coap_resource_create(path, nullptr, &a, api_launcher_handler, nullptr, 0);
    if (l->resource == nullptr) {
        mem_free(l);
        return refuse(response, COAP_SERVICE_UNAVAILABLE, "Failed to Create Resource");
    }
    l->last_update = sys_time_ms();
    std::memcpy(l->label, label, sizeof label);
    if (add_location(response, l) != COAP_OK) {
        coap_resource_delete(l->resource);
        mem_free(l);
        return refuse(response, COAP_SERVICE_UNAVAILABLE, "Failed to Add Location");
    }
    if (g.count == 0) {
        send_ui_event(0);
    }
    g.live[g.count++] = l;
    response->code = COAP_CREATED;
    return COAP_HANDLER_OK;
}

// ---------------------------------------------------------------------------------------------
// The list provider (kind 58).

bool p_is_empty(void *) { return g.count == 0; }
u32 p_get_cursor(void *object) { return static_cast<Cursor *>(object)->at; }
void p_set_cursor(void *object, u32 position) {
    if (position >= g.count && !(position == 0 && g.count == 0)) {
        fatal(position, g.count, SYS_HERE());
    }
    static_cast<Cursor *>(object)->at = position;
}
void p_first(void *object) { static_cast<Cursor *>(object)->at = 0; }
void p_last(void *object) { static_cast<Cursor *>(object)->at = g.count == 0 ? 0 : g.count - 1; }
bool p_prev(void *object) {
    Cursor *c = static_cast<Cursor *>(object);
    if (c->at == 0) {
        return false;
    }
    --c->at;
    return true;
}
bool p_next(void *object) {
    Cursor *c = static_cast<Cursor *>(object);
    if (c->at + 1 >= g.count) {
        return false;
    }
    ++c->at;
    return true;
}
bool p_item_text(void *object, char *text, u32 size, u8 *length, u8 *item_type, u8 *is_first,
                 u8 *is_last, u32 *entry_id) {
    const u32 at = static_cast<Cursor *>(object)->at;
    *item_type = 255;
    *entry_id = 0;
    *is_first = 0;
    *is_last = 0;
    *length = 0;
    if (size != 0) {
        text[0] = '\0';
    }
    if (at >= g.count || size == 0) {
        return false;
    }
    const char *label = g.live[at]->label;
    u32 n = static_cast<u32>(std::strlen(label));
    if (n > size - 1) {
        n = size - 1;
    }
    std::memcpy(text, label, n);
    text[n] = '\0';
    *length = static_cast<u8>(n);
    *is_first = at == 0 ? 1 : 0;
    *is_last = at + 1 == g.count ? 1 : 0;
    return true;
}
bool p_is_current(void *object) {
    return selection_active() && g.sel.index == static_cast<Cursor *>(object)->at;
}
void p_destroy(void *object) {
    Cursor *c = static_cast<Cursor *>(object);
    if (g.open_lists == 0) {
        fatal(0, 0, SYS_HERE());
    }
    --g.open_lists;
    if (selection_active() && g.sel.provider == c) {
        end_selection(0);
    }
    mem_free(c);
}

constexpr ListProvider kOps{nullptr,   p_is_empty, p_get_cursor, p_set_cursor,
                            p_first,   p_last,     p_prev,       p_next,
                            p_item_text, p_is_current, nullptr,  p_destroy};
constexpr ListAppListHooks kHooks{api_launcher_list_open, &kOps, api_launcher_list_select};

}  // namespace

bool api_launcher_uid_ok(const char *uid) {
    const u32 n = static_cast<u32>(std::strlen(uid));
    if (n == 0 || n > API_LAUNCHER_UID_MAX || std::strcmp(uid, "selection") == 0 ||
        std::strlen(kRoot) + 1 + n > kLocationMax) {
        return false;
    }
    for (u32 i = 0; i < n; ++i) {
        const char c = uid[i];
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                        c == '-' || c == '_' || c == '.';
        if (!ok) {
            return false;
        }
    }
    return true;
}

void api_launchers_create(void) {
    if (g.root != nullptr || g.cleanup != nullptr || g.open_lists != 0 ||
        g.sel.pending != nullptr || g.sel.provider != nullptr || g.sel.index != kNoIndex ||
        g.sel.timer != nullptr) {
        fatal(0, 0, SYS_HERE());
    }
    g.root = api_create_pb_resource(kRoot, COAP_METHOD_POST, false, api_launchers_handler, nullptr);
    g.selection_resource =
        api_create_pb_resource(kSelection, COAP_METHOD_GET | COAP_METHOD_DELETE, true,
                               api_launcher_selection_handler, api_launcher_selection_observe);
    g.cleanup = tmr_create_callback(cleanup_expired);
    if (g.cleanup == nullptr) {
        fatal(0, 0, SYS_HERE());
    }
    tmr_start(g.cleanup, API_LAUNCHER_CLEANUP_MS);
    list_kinds_set_app_list(&kHooks);
}

int api_launchers_handler(CoapMessage *request, CoapMessage *response) {
    check_started();
    if (request->code != COAP_POST) {
        fatal(request->code, 0, SYS_HERE());
    }
    return create(request, response);
}

int api_launcher_handler(CoapMessage *request, CoapMessage *response) {
    check_started();
    Launcher *l = find_path(request->options);
    if (l == nullptr) {
        if (request->code == COAP_PUT) {
            return refuse(response, COAP_PRECONDITION_FAILED, "Cannot find instance");
        }
        fatal(request->code, 0, SYS_HERE());
    }
    switch (request->code) {
    case COAP_PUT: {
        char label[API_LAUNCHER_LABEL_MAX + 1];
        if (!decode_label(request, label)) {
            return refuse(response, COAP_BAD_REQUEST, "pb_Launcher decoding error");
        }
        l->last_update = sys_time_ms();
        if (g.open_lists != 0) {
            return refuse(response, COAP_PRECONDITION_FAILED, "Edition while opened");
        }
        std::memcpy(l->label, label, sizeof label);
        response->code = COAP_CHANGED;
        return COAP_HANDLER_OK;
    }
    case COAP_DELETE:
        if (g.open_lists != 0) {
            return refuse(response, COAP_PRECONDITION_FAILED, "Edition while opened");
        }
        l->last_update = 0;
        l->deleted = true;
        msg_post_call(TASK_PERS, cleanup_now);
        response->code = COAP_DELETED;
        return COAP_HANDLER_OK;
    default:
        fatal(request->code, 0, SYS_HERE());
    }
}

int api_launcher_selection_observe(CoapObserver *, CoapMessage *notification) {
    check_started();
    notification->code = COAP_CONTENT;
    if (selection_active() &&
        add_location(notification, g.live[g.sel.index]) != COAP_OK) {
        return refuse(notification, COAP_SERVICE_UNAVAILABLE, "Unable to add location to path");
    }
    return COAP_HANDLER_OK;
}

int api_launcher_selection_handler(CoapMessage *request, CoapMessage *response) {
    check_started();
    switch (request->code) {
    case COAP_GET:
        return api_launcher_selection_observe(nullptr, response);
    case COAP_DELETE: {
        char uid[API_LAUNCHER_UID_MAX + 1];
        const Launcher *l = query_uid(request, uid) ? find_uid(uid) : nullptr;
        if (l == nullptr) {
            return refuse(response, COAP_BAD_REQUEST, "No active selection");
        }
        if (!selection_active() || g.sel.index != index_of(l)) {
            return refuse(response, COAP_BAD_REQUEST, "Requested is not the active selection");
        }
        end_selection(1);
        response->code = COAP_DELETED;
        return COAP_HANDLER_OK;
    }
    default:
        fatal(request->code, 0, SYS_HERE());
    }
}

void *api_launcher_list_open(void) {
    auto *c = static_cast<Cursor *>(mem_calloc(1, sizeof(Cursor)));
    c->at = selection_active() ? g.sel.index : 0;
    ++g.open_lists;
    return c;
}

void api_launcher_list_select(const TaskMessage *request) {
    const u8 slot = uimsg_u8(request, uimsg_1c56::SLOT);
    const u8 node = uimsg_u8(request, 8);
    const u8 sub = uimsg_u8(request, 9);
    if (list_view_get_kind(slot) != API_LAUNCHER_LIST_KIND) {
        fatal(list_view_get_kind(slot), slot, SYS_HERE());
    }
    auto *c = static_cast<Cursor *>(list_view_get_provider(slot, node, sub));
    if (c == nullptr) {
        return;  // not the sender's view (recorded by the list views)
    }
    // The choice comes from a head: a word the list does not use is refused, not fatal.
    const u32 word = uimsg_u32(request, uimsg_1c56::PARAM_A);
    if (word != 0) {
        evlog_record_input(API_EVLOG_LAUNCHER_SELECT, SYS_HERE(), slot, word);
        msg_send(TASK_PERS, uimsg_1c58::ID, new_reply(request, 0));
        return;
    }
    if (selection_active() && g.sel.provider != c) {
        msg_send(TASK_PERS, uimsg_1c58::ID, new_reply(request, 0));
        return;
    }
    const u32 remembered = c->at;
    const s16 steps = static_cast<s16>(uimsg_u16(request, uimsg_1c56::STEPS));
    const s16 made = list_view_move_cursor(slot, node, sub, LIST_ORIGIN_CURRENT, steps, true);
    if (made != steps || c->at >= g.count) {
        list_view_set_cursor(slot, node, sub, remembered);
        msg_send(TASK_PERS, uimsg_1c58::ID, new_reply(request, 0));
        return;
    }
    if (selection_active()) {
        end_selection(0);
    }
    g.sel.index = static_cast<u16>(c->at);
    g.sel.provider = c;
    g.sel.pending = new_reply(request, 0);
    list_view_set_cursor(slot, node, sub, remembered);
    ++g.sel.serial;
    g.sel.timer = tmr_create_callback_arg_checked(confirm_expired, g.sel.serial);
    if (g.sel.timer == nullptr) {
        fatal(0, 0, SYS_HERE());
    }
    tmr_start(g.sel.timer, API_LAUNCHER_CONFIRM_MS);
    post_selection_notification();
}

void api_launcher_cleanup(void) {
    if (!api_is_started() || g.cleanup == nullptr) {
        return;
    }
    if (g.open_lists == 0) {
        const bool had = g.count != 0;
        const u32 now = static_cast<u32>(sys_time_ms());
        for (u32 i = g.count; i-- > 0;) {
            const Launcher *l = g.live[i];
            if (l->deleted ||
                static_cast<u32>(now - static_cast<u32>(l->last_update)) > API_LAUNCHER_LEASE_MS) {
                destroy(i);
            }
        }
        if (had && g.count == 0) {
            send_ui_event(1);
        }
    }
    tmr_start(g.cleanup, API_LAUNCHER_CLEANUP_MS);
}

u32 api_launchers_count(void) { return g.count; }
const char *api_launcher_label(const char *uid) {
    const Launcher *l = find_uid(uid);
    return l != nullptr ? l->label : nullptr;
}
u32 api_launchers_open_lists(void) { return g.open_lists; }
u32 api_launchers_selected(void) { return g.sel.index; }

void api_launchers_test_reset(void) {
    list_kinds_set_app_list(nullptr);
    if (g.cleanup != nullptr) {
        tmr_delete(&g.cleanup);
    }
    if (g.sel.timer != nullptr) {
        tmr_delete(&g.sel.timer);
    }
    if (g.sel.pending != nullptr) {
        mem_free(g.sel.pending);
    }
    for (u32 i = 0; i < g.count; ++i) {
        mem_free(g.live[i]);
    }
    g = Group{};
}
