// api/api_notify.cpp: the notifications group (api_notify.h).
#include "api/api_notify.h"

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

namespace {

constexpr u32 kTitleMax = 32, kTextMax = 98, kExtraMax = 32;
constexpr u32 kPathMax = 32;
constexpr u32 kStatusBodyMax = 8;
constexpr u8 kSubAddress = 1;

struct Notification {
    CoapResource *resource;
    alignas(8) u8 show[uimsg_1d57::BYTES];   // kind 0 here; the send sets it
    u32 handle;
    u32 state;
    u32 result;
    u64 last_refresh;
};

struct Group {
    CoapResource *root;
    Timer *housekeeping;
    u32 counter;                           // the last handle given out
    Notification *live[API_NOTIFY_MAX];    // creation order, count entries
    u32 count;
};
Group g{};

bool stale(const Notification *n, u64 now) {
    return static_cast<u32>(static_cast<u32>(now) - static_cast<u32>(n->last_refresh)) >
           API_NOTIFY_STALE_MS;
}

Notification *find_handle(u32 handle) {
    for (u32 i = 0; i < g.count; ++i) {
        if (g.live[i]->handle == handle) {
            return g.live[i];
        }
    }
    return nullptr;
}

Notification *find_path(const CoapOption *options) {
    for (u32 i = 0; i < g.count; ++i) {
        if (coap_path_equal(options, g.live[i]->resource->path)) {
            return g.live[i];
        }
    }
    return nullptr;
}

// The next handle: never 0, never one that lives.
u32 next_handle(void) {
    do {
        ++g.counter;
    } while (g.counter == 0 || find_handle(g.counter) != nullptr);
    return g.counter;
}

void destroy(u32 index) {
    Notification *n = g.live[index];
    coap_resource_delete(n->resource);
    mem_free(n);
    for (u32 i = index; i + 1 < g.count; ++i) {
        g.live[i] = g.live[i + 1];
    }
    --g.count;
    g.live[g.count] = nullptr;
}

void changed(Notification *n) {
    const u32 r = coap_resource_changed(n->resource);
    if (r != COAP_OK) {
        evlog_record(API_EVLOG_NOTIFY_CHANGED, SYS_HERE(), r, 0);
    }
    api_schedule_pump();
}

void post_housekeeping(void) {
    msg_post_call(TASK_PERS, [](void *) { api_notifications_housekeeping(); });
}

void housekeeping_expired(void) { post_housekeeping(); }

void put_text(u8 *show, u32 at, u32 length_at, const char *text) {
    const u32 n = static_cast<u32>(std::strlen(text));
    std::memcpy(show + at, text, n);
    show[length_at] = static_cast<u8>(n);
}

void send_close_request(u32 handle) {
    TaskMessage *m = uimsg_heap_new(uimsg_1d59::ID, uimsg_1d59::BYTES, board_local_platform(),
                                    kSubAddress, board_local_platform(), kSubAddress);
    u8 *b = reinterpret_cast<u8 *>(m);
    be32_put(b + uimsg_1d59::HANDLE, handle);
    be32_put(b + uimsg_1d59::ZERO, 0);
    msg_send(TASK_PERS, uimsg_1d59::ID, m);
}

int create(CoapMessage *request, CoapMessage *response) {
    if (g.count == API_NOTIFY_MAX) {
        api_respond_error(response, COAP_SERVICE_UNAVAILABLE, "Notification max reached");
        return COAP_HANDLER_ERROR;
    }
    char title[kTitleMax + 1] = {}, text[kTextMax + 1] = {};
    char extra1[kExtraMax + 1] = {}, extra2[kExtraMax + 1] = {};
    PbStringBuffer title_arg{title, kTitleMax}, text_arg{text, kTextMax};
    PbStringBuffer extra1_arg{extra1, kExtraMax}, extra2_arg{extra2, kExtraMax};
    pb_Notification m = pb_Notification_init_zero;
    m.title.funcs.decode = api_pb_decode_cstring_cb;
    m.title.arg = &title_arg;
    m.text.funcs.decode = api_pb_decode_cstring_cb;
    m.text.arg = &text_arg;
    m.extra_text_1.funcs.decode = api_pb_decode_cstring_cb;
    m.extra_text_1.arg = &extra1_arg;
    m.extra_text_2.funcs.decode = api_pb_decode_cstring_cb;
    m.extra_text_2.arg = &extra2_arg;
    bool ok = request->payload != nullptr && request->payload_length != 0;
    if (ok) {
        pb_istream_t in = pb_istream_from_buffer(request->payload, request->payload_length);
        ok = pb_decode(&in, pb_Notification_fields, &m);
    }
    // A type without a display type is refused like a body that does not decode.
    if (!ok || (m.has_type && m.type > 5)) {
        api_respond_error(response, COAP_BAD_REQUEST, "Unable to parse notification from data");
        return COAP_HANDLER_ERROR;
    }
    auto *n = static_cast<Notification *>(mem_calloc(1, sizeof(Notification)));
    n->handle = next_handle();
    u8 *s = n->show;
    TaskMessage *head = reinterpret_cast<TaskMessage *>(s);
    head->length = static_cast<u16>(uimsg_1d57::BYTES);
    head->id = uimsg_1d57::ID;
    s[8] = board_local_platform();
    s[9] = kSubAddress;
    s[10] = board_local_platform();
    s[11] = kSubAddress;
    be32_put(s + uimsg_1d57::HANDLE, n->handle);
    be32_put(s + uimsg_1d57::TYPE, api_notification_display_type(m.has_type ? m.type : 0));
    put_text(s, uimsg_1d57::TITLE, uimsg_1d57::TITLE_LENGTH, title);
    put_text(s, uimsg_1d57::TEXT, uimsg_1d57::TEXT_LENGTH, text);
    put_text(s, uimsg_1d57::EXTRA1, uimsg_1d57::EXTRA1_LENGTH, extra1);
    put_text(s, uimsg_1d57::EXTRA2, uimsg_1d57::EXTRA2_LENGTH, extra2);
    s[uimsg_1d57::FORCE] = m.has_force && m.force ? 1 : 0;
    s[uimsg_1d57::SECOND] = m.has_second_flag && m.second_flag ? 1 : 0;
    s[uimsg_1d57::ALERT] = m.has_alert && m.alert ? 1 : 0;

    char path[kPathMax];
    std::snprintf(path, sizeof path, "notifications/v0/%x", static_cast<unsigned>(n->handle));
    n->state = API_NOTIFY_CREATED;
    n->result = 0;
    n->last_refresh = sys_time_ms();
    const CoapResourceAttributes a{COAP_FORMAT_PROTOBUF,
                                   COAP_METHOD_GET | COAP_METHOD_PUT | COAP_METHOD_DELETE, 0};
    n->resource = coap_resource_create(path, nullptr, &a, api_notification_handler,
                                       api_notification_observe, COAP_NOTIFY_INTERVAL_S);
    if (n->resource == nullptr) {
        mem_free(n);
        api_respond_error(response, COAP_SERVICE_UNAVAILABLE,
                          "Unable to create resource for notification (oom)");
        return COAP_HANDLER_ERROR;
    }
    if (coap_add_location(response, path) != COAP_OK) {
        coap_resource_delete(n->resource);
        mem_free(n);
        api_respond_error(response, COAP_BAD_REQUEST, "Unable to add location to msg");
        return COAP_HANDLER_ERROR;
    }
    g.live[g.count++] = n;
    response->code = COAP_CREATED;
    return COAP_HANDLER_OK;
}

int status(const Notification *n, CoapMessage *response) {
    if (n->state == API_NOTIFY_SHOW_REQUESTED) {
        return COAP_HANDLER_POSTPONE;
    }
    pb_NotificationStatus body = pb_NotificationStatus_init_zero;
    body.has_is_open = true;
    body.is_open = n->state == API_NOTIFY_SHOWN;
    if (n->state == API_NOTIFY_CLOSED) {
        body.has_result = true;
        body.result = n->result;
    }
    u8 buffer[kStatusBodyMax];
    pb_ostream_t out = pb_ostream_from_buffer(buffer, sizeof buffer);
    if (!pb_encode(&out, pb_NotificationStatus_fields, &body)) {
        api_respond_error(response, COAP_INTERNAL_ERROR, "pb_NotificationStatus encoding error");
        evlog_record(API_EVLOG_NOTIFY_ENCODE, SYS_HERE(), 0, 0);
        return COAP_HANDLER_ERROR;
    }
    return api_respond_payload(nullptr, response, buffer, static_cast<u16>(out.bytes_written))
               ? COAP_HANDLER_OK
               : COAP_HANDLER_ERROR;
}

int show(Notification *n, CoapMessage *response) {
    n->last_refresh = sys_time_ms();
    switch (n->state) {
    case API_NOTIFY_CREATED: {
        n->state = API_NOTIFY_SHOW_REQUESTED;
        TaskMessage *m = uimsg_heap_new(uimsg_1d57::ID, uimsg_1d57::BYTES, n->show[8], n->show[9],
                                        n->show[10], n->show[11]);
        std::memcpy(reinterpret_cast<u8 *>(m) + UIMSG_HEAD_BYTES, n->show + UIMSG_HEAD_BYTES,
                    uimsg_1d57::BYTES - UIMSG_HEAD_BYTES);
        msg_send(TASK_PERS, uimsg_1d57::ID, m);
        return COAP_HANDLER_POSTPONE;
    }
    case API_NOTIFY_SHOW_REQUESTED:
        return COAP_HANDLER_POSTPONE;
    case API_NOTIFY_SHOWN:
        response->code = COAP_CHANGED;
        return COAP_HANDLER_OK;
    case API_NOTIFY_CLOSED:
        api_respond_error(response, COAP_BAD_REQUEST, "Notification closed");
        return COAP_HANDLER_ERROR;
    default:
        n->state = API_NOTIFY_CREATED;
        api_respond_error(response, COAP_PRECONDITION_FAILED, "Notification failed");
        return COAP_HANDLER_ERROR;
    }
}

void on_ui_event_call(void *payload) { api_notification_on_ui_event(static_cast<const u8 *>(payload)); }
void on_close_reply_call(void *payload) {
    api_notification_on_close_reply(static_cast<const u8 *>(payload));
}

}  // namespace

u32 api_notification_display_type(u32 type) {
    static constexpr u8 kDisplay[6] = {5, 2, 3, 1, 0, 4};
    if (type > 5) {
        fatal(type, 5, SYS_HERE());
    }
    return kDisplay[type];
}

void api_notifications_create(void) {
    if (g.root != nullptr || g.housekeeping != nullptr) {
        fatal(0, 0, SYS_HERE());
    }
    g.counter = 0;
    g.root = api_create_pb_resource("notifications/v0", COAP_METHOD_POST, false,
                                    api_notifications_handler, nullptr);
    g.housekeeping = tmr_create_callback(housekeeping_expired);
    if (g.housekeeping == nullptr) {
        fatal(0, 0, SYS_HERE());
    }
    tmr_start(g.housekeeping, API_NOTIFY_HOUSEKEEPING_MS);
}

void api_notifications_event(const TaskMessage *message) {
    if (message->id == uimsg_1d58::ID) {
        api_repost_copy(message, uimsg_1d58::BYTES, on_ui_event_call);
    } else if (message->id == uimsg_1d5a::ID) {
        api_repost_copy(message, uimsg_1d5a::BYTES, on_close_reply_call);
    }
}

int api_notifications_handler(CoapMessage *request, CoapMessage *response) {
    if (!api_is_started() || g.root == nullptr || request->code != COAP_POST) {
        fatal(request->code, 0, SYS_HERE());
    }
    return create(request, response);
}

int api_notification_handler(CoapMessage *request, CoapMessage *response) {
    if (!api_is_started() || g.root == nullptr) {
        fatal(0, 0, SYS_HERE());
    }
    Notification *n = find_path(request->options);
    if (n == nullptr) {
        fatal(request->code, 0, SYS_HERE());
    }
    switch (request->code) {
    case COAP_GET:
        return status(n, response);
    case COAP_PUT:
        return show(n, response);
    case COAP_DELETE:
        n->last_refresh = 0;
        response->code = COAP_DELETED;
        post_housekeeping();
        return COAP_HANDLER_OK;
    default:
        fatal(request->code, 0, SYS_HERE());
    }
}

int api_notification_observe(CoapObserver *observer, CoapMessage *notification) {
    if (!api_is_started() || g.root == nullptr) {
        fatal(0, 0, SYS_HERE());
    }
    Notification *n = find_path(observer->options);
    if (n == nullptr) {
        fatal(0, 0, SYS_HERE());
    }
    return status(n, notification);
}

void api_notification_on_ui_event(const u8 *message) {
    const u32 handle = be32_get(message + uimsg_1d58::HANDLE);
    const u32 event = be32_get(message + uimsg_1d58::EVENT);
    Notification *n = find_handle(handle);
    if (n == nullptr) {
        evlog_record_input(API_EVLOG_NOTIFY_STALE, SYS_HERE(), uimsg_1d58::ID, handle);
        return;
    }
    // The UI's word arrives from a head: one that does not fit the state is recorded and
    // dropped, the notification stays as it is.
    if (n->state == API_NOTIFY_SHOW_REQUESTED && event <= 1) {
        n->state = event == 1 ? API_NOTIFY_SHOWN : API_NOTIFY_FAILED;
    } else if (n->state == API_NOTIFY_SHOWN && event >= 2 && event <= 4) {
        n->state = API_NOTIFY_CLOSED;
        if (event != 2) {
            n->result = event - 2;
        }
    } else {
        evlog_record_input(API_EVLOG_NOTIFY_UI, SYS_HERE(), n->state, event);
        return;
    }
    changed(n);
}

void api_notification_on_close_reply(const u8 *message) {
    const u32 handle = be32_get(message + uimsg_1d5a::HANDLE);
    Notification *n = find_handle(handle);
    if (n == nullptr) {
        evlog_record_input(API_EVLOG_NOTIFY_STALE, SYS_HERE(), uimsg_1d5a::ID, handle);
        return;
    }
    const u32 zero = be32_get(message + uimsg_1d5a::ZERO);
    const u32 flag = be32_get(message + uimsg_1d5a::FLAG);
    if (zero != 0 ||
        ((n->state == API_NOTIFY_CREATED || n->state == API_NOTIFY_SHOWN) && flag != 0)) {
        evlog_record_input(API_EVLOG_NOTIFY_UI, SYS_HERE(), n->state, flag | (zero << 8));
        return;
    }
    post_housekeeping();
}

void api_notifications_housekeeping(void) {
    if (!api_is_started()) {
        return;
    }
    if (g.housekeeping == nullptr) {
        fatal(0, 0, SYS_HERE());
    }
    const u64 now = sys_time_ms();
    for (u32 i = 0; i < g.count; ++i) {
        const Notification *n = g.live[i];
        if ((n->state == API_NOTIFY_SHOW_REQUESTED || n->state == API_NOTIFY_SHOWN) &&
            stale(n, now)) {
            send_close_request(n->handle);
        }
    }
    for (u32 i = g.count; i-- > 0;) {
        const Notification *n = g.live[i];
        if (n->state != API_NOTIFY_SHOW_REQUESTED && n->state != API_NOTIFY_SHOWN &&
            stale(n, now)) {
            destroy(i);
        }
    }
    tmr_start(g.housekeeping, API_NOTIFY_HOUSEKEEPING_MS);
}

u32 api_notifications_count(void) { return g.count; }
u32 api_notification_state(u32 handle) {
    const Notification *n = find_handle(handle);
    return n != nullptr ? n->state : 255;
}

void api_notifications_test_reset(void) {
    if (g.housekeeping != nullptr) {
        tmr_delete(&g.housekeeping);
    }
    g = Group{};
}
