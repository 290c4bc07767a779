// api/api_core.cpp: the application interface's core: start, the socket on port 5683, the pump,
// the event fan-out and the reply helpers.
#include "api/api_core.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "api/api_groups.h"
#include "api/api_pb.h"
#include "api/coap/coap_resource.h"
#include "board/platform_table.h"
#include "hooks/evlog.h"
#include "hooks/fatal.h"
#include "hooks/heap.h"
#include "platform/byteorder.h"
#include "runtime/task.h"
#include "runtime/timer.h"
#include "sockets/net_socket.h"
#include "storage/config_db.h"
#include "storage/config_read.h"

namespace {

constexpr u32 API_CONFIG_DB = 1;

struct ApiCore {
    CoapInterface *coap;     // null until api_core_init: the started test
    u8 client;               // NET_CLIENT_NONE before registration
    u32 state;               // API_SOCKET_...
    u32 bind_address;        // host order, never 0
    u16 port;
    Timer *tick;
};

ApiCore g_core = {nullptr, NET_CLIENT_NONE, API_SOCKET_IDLE, 0, API_PORT, nullptr};
bool g_started;
bool g_pump_deferred;

// ---- socket events: copied in task 10, handled in the PERS task ------------------------------

struct OpenResult {
    u8 socket;
    u32 result;
};
struct BindResult {
    u8 socket;
    u16 port;
    u32 result;
};
struct Datagram {
    NetBuf *buffer;
    u32 address;
    u16 port;
    u8 socket;
};
static_assert(sizeof(Datagram) <= MSG_INLINE_MAX);

template <typename T>
void post_to_pers(MsgCallFn fn, const T &event) {
    void *payload = msg_alloc_call(TASK_PERS, fn, sizeof(T));
    std::memcpy(payload, &event, sizeof(T));
    msg_post(TASK_PERS);
}

void kick(void);

void on_open(void *payload) {
    OpenResult e;
    std::memcpy(&e, payload, sizeof e);
    if (e.result != 0) {
        fatal(e.result, 0, SYS_HERE());
    }
    if (g_core.state != API_SOCKET_OPENING) {
        net_socket_close(e.socket);
        return;
    }
    g_core.state = API_SOCKET_BINDING;
    g_core.coap->socket_id = e.socket;
    const NetAddressRequest bind = {e.socket, g_core.bind_address, g_core.port};
    net_socket_bind(&bind);
}

void on_bind(void *payload) {
    BindResult e;
    std::memcpy(&e, payload, sizeof e);
    if (g_core.state != API_SOCKET_BINDING) {
        return;
    }
    if (e.result != 0 || e.port != API_PORT) {
        fatal(e.result, e.port, SYS_HERE());
    }
    g_core.state = API_SOCKET_READY;
    g_core.coap->send = api_send_datagram;
    api_schedule_pump();
}

void on_sent(void *) { kick(); }

void on_datagram(void *payload) {
    Datagram e;
    std::memcpy(&e, payload, sizeof e);
    if (g_core.state != API_SOCKET_READY) {
        evlog_record_input(API_EVLOG_EARLY_DATAGRAM, SYS_HERE(), g_core.state, 0);
        net_buf_free(e.buffer);
        return;
    }
    if (e.socket != g_core.coap->socket_id) {
        fatal(e.socket, g_core.coap->socket_id, SYS_HERE());
    }
    u16 length = 0;
    u8 *data = net_buf_to_heap(e.buffer, &length);
    CoapPacket packet{};
    packet.data = data;
    packet.size = length;
    packet.sender = coap_endpoint_ipv4(e.address, e.port);
    packet.receiver = g_core.coap->local;
    g_core.coap->receive(e.socket, &packet);
    kick();
    mem_free(data);
    net_buf_free(e.buffer);
}

// Task 10: copy, post, nothing else.
void cb_open(const NetOpenEvent *e) { post_to_pers(on_open, OpenResult{e->socket, e->result}); }
void cb_bind(const NetBindEvent *e) {
    post_to_pers(on_bind, BindResult{e->socket, e->port, e->result});
}
void cb_sent(const NetSocketEvent *e) { post_to_pers(on_sent, OpenResult{e->socket, e->result}); }
void cb_receive(const NetReceiveEvent *e) {
    post_to_pers(on_datagram, Datagram{e->buffer, e->remote_address, e->remote_port, e->socket});
}

const NetClientCallbacks kCallbacks = {
    .open_result = cb_open,
    .bind_result = cb_bind,
    .connect_result = nullptr,
    .send_result = nullptr,
    .sendto_result = cb_sent,
    .sent_notice = nullptr,
    .write_result = nullptr,
    .connected = nullptr,
    .accepted = nullptr,
    .acked = nullptr,
    .receive = cb_receive,
    .error = nullptr,
};

// ---- the pump ---------------------------------------------------------------------------------

void pump(void);
void deferred_pump(void *) { pump(); }

void pump(void) {
    for (;;) {
        for (u32 step = 0; step < API_PUMP_STEPS; ++step) {
            coap_work();
            if (!coap_has_pending()) {
                g_pump_deferred = false;
                return;
            }
        }
        // Work remains: the rest waits until the other tasks are idle (or a tick has passed).
        if (task_defer_until_idle(deferred_pump, nullptr) == 0) {
            g_pump_deferred = true;
            return;
        }
    }
}

void kick(void) {
    if (!g_pump_deferred) {
        pump();
    }
}

void tick_job(void *) {
    if (g_core.tick == nullptr) {
        return;
    }
    kick();
    tmr_start(g_core.tick, API_TICK_MS);
}

void tick_expired(void) { api_schedule_pump(); }

// The host link's own address: field 0x1EC03 when it holds exactly 4 bytes, else the built-in
// default (a field present but malformed is recorded). Never "any": the interface answers on the
// tethered link alone.
u32 read_bind_address(void) {
    if (!db_is_open(API_CONFIG_DB) || db_record_count(nullptr, API_BIND_FIELD) == 0) {
        return API_DEFAULT_BIND_ADDRESS;
    }
    const u8 count = db_field_element_count(nullptr, API_BIND_FIELD, 0);
    u8 bytes[4] = {};
    if (count == 4 && db_read_array(nullptr, API_BIND_FIELD, 0, 4, DB_OUT_8, bytes, false) == 4 &&
        be32_get(bytes) != 0) {
        return be32_get(bytes);
    }
    if (count != 0) {
        evlog_record(API_EVLOG_BIND_ADDRESS, SYS_HERE(), count, be32_get(bytes));
    }
    return API_DEFAULT_BIND_ADDRESS;
}

}  // namespace

void api_start(void) {
    if (g_started) {
        fatal(0, 0, SYS_HERE());
    }
    g_started = true;
    api_core_init(read_bind_address());
    api_audio_create();
    api_io_create();
    api_notifications_create();
    api_voice_create();
    api_emerg_create();
    api_comms_create();
    api_launchers_create();
    api_location_create();
    api_swver_create();
    api_time_create();
    api_textmsg_create();
    api_statusmsg_create();
    api_serial_create();
    api_radio_create();
    api_network_create();
    api_bearer_create();
    api_ident_create();
    api_subscriptions_create();
    api_errrep_create();
}

void api_core_init(u32 bind_address) {
    if (g_core.coap != nullptr) {
        fatal(0, 0, SYS_HERE());
    }
    if (coap_set_observer_limits(API_PER_ENDPOINT_LIMIT, API_TOTAL_LIMIT) != COAP_OK) {
        fatal(0, 0, SYS_HERE());
    }
    CoapInterface *itf = coap_interface_alloc();
    if (itf == nullptr || itf->in_use || itf->send != nullptr) {
        fatal(0, 0, SYS_HERE());
    }
    g_core.bind_address = bind_address;
    itf->in_use = true;
    itf->local = coap_endpoint_ipv4(bind_address, API_PORT);
    itf->socket_id = NET_SOCKET_NONE;
    g_core.coap = itf;
    if (g_core.tick != nullptr) {
        fatal(0, 0, SYS_HERE());
    }
    g_core.tick = tmr_create_callback(tick_expired);
    if (g_core.client != NET_CLIENT_NONE) {
        fatal(g_core.client, 0, SYS_HERE());
    }
    g_core.client = net_client_register(&kCallbacks);
    g_core.state = API_SOCKET_OPENING;
    const NetOpenRequest open = {g_core.client, 0, NET_SOCKET_UDP};
    net_socket_open(&open);
}

bool api_is_started(void) { return g_core.coap != nullptr; }

void api_core_reopen(void) {
    if (g_core.coap == nullptr || net_client_holds(g_core.client, &kCallbacks)) {
        return;
    }
    g_core.coap->send = nullptr;
    g_core.coap->socket_id = NET_SOCKET_NONE;
    g_core.client = net_client_register(&kCallbacks);
    g_core.state = API_SOCKET_OPENING;
    const NetOpenRequest open = {g_core.client, 0, NET_SOCKET_UDP};
    net_socket_open(&open);
}

void api_dispatch_event(const TaskMessage *message) {
    if (!g_started) {
        return;
    }
    if (message->id == API_MSG_ERRREP_A || message->id == API_MSG_ERRREP_B) {
        api_errrep_event(message);
        return;
    }
    api_notifications_event(message);
    api_textmsg_event(message);
    api_statusmsg_event(message);
    api_voice_event(message);
    api_emerg_event(message);
    api_comms_event(message);
    api_radio_event(message);
    api_network_event(message);
    api_bearer_event(message);
    api_ident_event(message);
    api_audio_event(message);
    api_time_event(message);
}

void api_schedule_pump(void) { msg_post_call(TASK_PERS, tick_job); }

bool api_send_datagram(u8 socket_id, const CoapPacket *packet) {
    const CoapInterface *itf = g_core.coap;
    if (itf == nullptr || socket_id != itf->socket_id) {
        fatal(socket_id, 0, SYS_HERE());
    }
    if (packet->receiver.kind != COAP_ENDPOINT_IPV4) {
        fatal(packet->receiver.kind, 0, SYS_HERE());
    }
    if (!coap_endpoint_equal(&packet->sender, &itf->local)) {
        fatal(0, 0, SYS_HERE());
    }
    NetBuf *buffer = net_buf_alloc(packet->size);
    if (buffer == nullptr) {
        return false;
    }
    if (net_buf_copy_in(buffer, packet->data, packet->size) != packet->size) {
        fatal(packet->size, 0, SYS_HERE());
    }
    const NetSendToRequest send = {socket_id, buffer,
                                   coap_endpoint_ipv4_address(&packet->receiver),
                                   packet->receiver.port};
    net_socket_sendto(&send);
    api_schedule_pump();
    return true;
}

namespace {

void respond_error_at(CoapMessage *response, u32 code, const void *site, const char *format,
                      va_list args) {
    if (code < 0x80 || code > 0xA9) {
        code = COAP_INTERNAL_ERROR;
    }
    response->code = code;
    char text[COAP_ERROR_TEXT_MAX + 1];
    const int prefix = std::snprintf(text, sizeof text, "%08x:", coap_site_id(site));
    if (prefix < 0 || static_cast<u32>(prefix) >= sizeof text) {
        evlog_record(API_EVLOG_ERROR_TEXT, site, code, 0);
        return;
    }
    const size_t at = static_cast<size_t>(prefix);
    if (std::vsnprintf(text + at, sizeof text - at, format, args) < 0) {
        evlog_record(API_EVLOG_ERROR_TEXT, site, code, 1);
        return;
    }
    coap_remove_options(response, COAP_OPT_CONTENT_FORMAT);
    const u32 r = coap_set_payload(response, reinterpret_cast<const u8 *>(text),
                                   static_cast<u16>(std::strlen(text)));
    if (r != COAP_OK) {
        evlog_record(API_EVLOG_PAYLOAD, site, r, 0);
    }
}

void respond_error_from(CoapMessage *response, u32 code, const void *site, const char *format,
                        ...) {
    va_list args;
    va_start(args, format);
    respond_error_at(response, code, site, format, args);
    va_end(args);
}

}  // namespace

void api_respond_error(CoapMessage *response, u32 code, const char *format, ...) {
    va_list args;
    va_start(args, format);
    respond_error_at(response, code, __builtin_return_address(0), format, args);
    va_end(args);
}

void api_respond_coap_error(CoapMessage *response, u32 coap_result, const void *site) {
    if (coap_result == COAP_OK) {
        return;
    }
    respond_error_from(response, coap_result_to_code(coap_result), __builtin_return_address(0),
                       "%08x:%s", coap_site_id(site), coap_result_name(coap_result));
}

bool api_respond_payload(const CoapMessage *request_or_null, CoapMessage *response,
                         const u8 *buffer, u16 length) {
    const void *site = __builtin_return_address(0);
    u32 r = coap_set_content_format(response, COAP_FORMAT_PROTOBUF);
    if (r == COAP_OK) {
        r = coap_set_block_payload(request_or_null, response, buffer, length, true);
    }
    if (r != COAP_OK) {
        api_respond_coap_error(response, r, site);
        evlog_record(API_EVLOG_PAYLOAD, site, r, 0);
        return false;
    }
    response->code = COAP_CONTENT;
    return true;
}

u32 api_get_bind_address(void) { return g_core.bind_address; }
u16 api_get_port(void) { return g_core.port; }
u32 api_socket_state(void) { return g_core.state; }

void api_send_ui_request(u32 code, u32 value, u8 byte) {
    constexpr u16 kLength = 24;
    auto *m = static_cast<TaskMessage *>(mem_calloc(1, kLength));
    m->length = kLength;
    m->id = API_MSG_UI_REQUEST;
    m->kind = MSG_KIND_BUILT;
    u8 *b = reinterpret_cast<u8 *>(m);
    b[8] = board_local_platform();
    b[9] = 6;
    b[10] = board_local_platform();
    b[11] = 6;
    std::memcpy(b + 12, &code, 4);   // task messages stay in the process: host order
    std::memcpy(b + 16, &value, 4);
    b[20] = byte;
    msg_send(TASK_PERS, API_MSG_UI_REQUEST, m);
}

bool api_match_first_word(const void *entry, const void *key) {
    return std::memcmp(entry, key, 4) == 0;
}

bool api_match_byte_and_word(const void *entry, const void *key) {
    // Records of {u8 kind, u32 value}: both fields must be equal.
    struct KindValue {
        u8 kind;
        u32 value;
    };
    KindValue a;
    KindValue b;
    std::memcpy(&a, entry, sizeof a);
    std::memcpy(&b, key, sizeof b);
    return a.kind == b.kind && a.value == b.value;
}

void api_core_test_reset(void) {
    if (g_core.tick != nullptr) {
        tmr_delete(&g_core.tick);
    }
    g_core = ApiCore{nullptr, NET_CLIENT_NONE, API_SOCKET_IDLE, 0, API_PORT, nullptr};
    g_started = false;
    g_pump_deferred = false;
    coap_test_reset();
}

u8 api_test_socket(void) { return g_core.coap != nullptr ? g_core.coap->socket_id : NET_SOCKET_NONE; }

CoapResource *api_create_pb_resource(const char *path, u16 methods, bool observable,
                                     CoapHandler handler, CoapObserveCallback notify) {
    const CoapResourceAttributes a{COAP_FORMAT_PROTOBUF, methods, 0};
    CoapResource *r = coap_resource_create(path, nullptr, &a, handler, notify,
                                           observable ? COAP_NOTIFY_INTERVAL_S : 0);
    if (r == nullptr) {
        fatal(0, 0, SYS_HERE());
    }
    return r;
}

int api_respond_number_list(const CoapMessage *request_or_null, CoapMessage *response,
                            const ApiNumberList *list) {
    PbBuffer body{nullptr, 0};
    if (!api_pb_encode_number_list(&body, list)) {
        api_respond_error(response, COAP_INTERNAL_ERROR, "pb_MessageList encoding error");
        return COAP_HANDLER_OK;
    }
    api_respond_payload(request_or_null, response, body.data, static_cast<u16>(body.length));
    api_pb_buffer_free(&body);
    return COAP_HANDLER_OK;
}

void api_repost_copy(const TaskMessage *message, u32 bytes, MsgCallFn fn) {
    void *payload = msg_alloc_call(TASK_PERS, fn, bytes);
    std::memset(payload, 0, bytes);
    std::memcpy(payload, message, message->length < bytes ? message->length : bytes);
    msg_post(TASK_PERS);
}
