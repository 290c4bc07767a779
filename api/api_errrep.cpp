// api/api_errrep.cpp: the error-reporting group (api_errrep.h).
#include "api/api_errrep.h"

#include <cstdio>
#include <cstring>

#include "api/api_core.h"
#include "api/api_groups.h"
#include "api/api_pb.h"
#include "api/proto/api_system.pb.h"
#include "board/platform.h"
#include "hooks/evlog.h"
#include "hooks/fatal.h"
#include "platform/byteorder.h"
#include "runtime/crash.h"
#include "runtime/identity.h"
#include "runtime/task.h"
#include "runtime/timer.h"
#include "sockets/net_socket.h"
#include "storage/config_read.h"
#include "storage/evlog.h"

namespace {

constexpr u32 kDevicesMax = 5;
constexpr u8 kNoDevice = 255;
constexpr u32 kInfoBodyMax = 4;
// One piece: a crash-record chunk, or one page of the event log's export (whose pages are at
// least EVLOG_JSON_PAGE_MIN bytes).
constexpr u32 kTextBytes =
    EVLOG_JSON_PAGE_MIN > API_ERRREP_CHUNK + 1 ? EVLOG_JSON_PAGE_MIN : API_ERRREP_CHUNK + 1;

enum : u32 { kInfoNone = 0, kInfoComputing = 1, kInfoDone = 3 };
enum : u32 { kClearNone = 0, kClearRunning = 1, kClearDue = 2, kClearAnswered = 3 };
enum : u32 { kEndWrite = 1, kEndTimeout = 2, kEndDropped = 3 };

struct Device {
    u8 type;
    u8 head;
};

struct Group {
    CoapResource *info;
    CoapResource *report;
    Timer *devices_timer;
    Timer *connect_timer;
    Timer *piece_timer;
    u32 upload;
    u32 info_state;
    u32 clear_state;
    u8 crash_present;
    u8 log_not_empty;
    u8 client;
    u8 socket;
    u8 closing;
    u8 abort;
    u32 server;
    u16 port;
    u32 unacked;               // bytes of the last piece not yet acknowledged
    u8 device_index;
    u32 offset;                // in the crash record, or the event log's cursor
    Device devices[kDevicesMax];
    u8 device_count;
    u8 own_index;
    char text[kTextBytes];
};
Group g{};

void unregister_client(void) {
    if (g.socket != NET_SOCKET_NONE) {
        fatal(g.socket, 0, SYS_HERE());
    }
    if (g.client != NET_CLIENT_NONE) {
        net_client_unregister(g.client);
        g.client = NET_CLIENT_NONE;
    }
}

void close_done_call(void *payload) {
    NetSocketEvent e;
    std::memcpy(&e, payload, sizeof e);
    // The stack reports how the close went; one that went wrong leaves nothing to undo here.
    if (e.result != NET_OK) {
        evlog_record(API_EVLOG_ERRREP_CLOSE, SYS_HERE(), e.result, e.socket);
    }
    g.closing = 0;
    g.socket = NET_SOCKET_NONE;
    unregister_client();
}

void close_done(const NetSocketEvent *e) {
    void *payload = msg_alloc_call(TASK_PERS, close_done_call, sizeof *e);
    std::memcpy(payload, e, sizeof *e);
    msg_post(TASK_PERS);
}

void close_connection(void) {
    if (g.piece_timer != nullptr) {
        tmr_stop(g.piece_timer);
    }
    if (g.closing != 0) {
        return;
    }
    if (g.socket != NET_SOCKET_NONE) {
        g.closing = 1;
        net_socket_close_notify(g.socket, close_done);
    } else {
        unregister_client();
    }
}

void delete_connect_timer(void) {
    if (g.connect_timer != nullptr) {
        tmr_delete(&g.connect_timer);
    }
}

void fail_connection(void) {
    g.upload = API_ERRREP_FAILED;
    api_schedule_pump();
    delete_connect_timer();
    close_connection();
}

// An event for a socket other than ours is recorded, then taken as ours. False when no
// connection of ours stands (a late event after the close): the event is dropped.
bool check_socket(u8 socket, u32 event) {
    if (g.socket == NET_SOCKET_NONE || g.closing != 0) {
        return false;
    }
    if (socket != g.socket) {
        evlog_record(API_EVLOG_ERRREP_SOCKET, SYS_HERE(), event, socket);
        g.socket = socket;
    }
    return true;
}

void advance_device(void) {
    const u32 from = g.device_index == kNoDevice ? 0u : g.device_index + 1u;
    g.device_index = kNoDevice;
    for (u32 i = from; i < g.device_count; ++i) {
        if (i == g.own_index) {
            g.device_index = static_cast<u8>(i);
            g.offset = 0;
            return;
        }
    }
}

u32 put(const char *text) {
    const int n = std::snprintf(g.text, sizeof g.text, "%s", text);
    return n > 0 ? static_cast<u32>(n) : 0u;
}

// The piece of the current state into the text buffer, and the state after it. 0: nothing to
// write at this state.
u32 piece(u32 *next) {
    const u32 state = g.upload;
    *next = state + 1;
    switch (state) {
    case 4:
    case 6:
        return put("{");
    case 5:
        return put("\"devices\" : [");
    case 7:
        return put("\"device type\": \"torso\",");
    case 8: {
        const int n = std::snprintf(g.text, sizeof g.text, "%s%d%c", "\"serial\": ",
                                    static_cast<s32>(board_serial_number()), ',');
        return n > 0 ? static_cast<u32>(n) : 0u;
    }
    case 9:
        return put("\"errors\" : ");
    case 11: {
        const u32 n = errdump_read(g.text, g.offset, API_ERRREP_CHUNK + 1);
        if (n == API_ERRREP_CHUNK) {
            g.offset += API_ERRREP_CHUNK;
            *next = state;
        } else {
            g.offset = 0;
        }
        return n;
    }
    case 12:
        return put(",");
    case 14:
        return put("\"event logs\" : ");
    case 16: {
        const int r = evlog_format_json(g.text, sizeof g.text, &g.offset);
        if (r < 0) {
            // The export failed before it began: an empty array keeps the report whole.
            evlog_record(API_EVLOG_ERRREP_LOG, SYS_HERE(), static_cast<u32>(r), 0);
            g.offset = 0;
            return put("[]");
        }
        if (r == 1) {
            g.offset = 0;
        } else {
            *next = state;
        }
        return static_cast<u32>(std::strlen(g.text));
    }
    case 19:
        advance_device();
        if (g.device_index != kNoDevice) {
            *next = 6;
            return put("},");
        }
        return put("}");
    case 20:
        return put("]");
    case 21:
        return put("}");
    default:  // 10, 13, 15, 17, 18: no text of their own in the JSON form
        return 0;
    }
}

void piece_expired_call(void *) {
    if (g.upload < API_ERRREP_FIRST_PIECE || g.upload > API_ERRREP_LAST_PIECE || g.unacked == 0) {
        return;
    }
    evlog_record(API_EVLOG_ERRREP_ENDED, SYS_HERE(), kEndTimeout, g.upload);
    g.abort = 1;
    api_errrep_step();
}
void piece_expired(void) { msg_post_call(TASK_PERS, piece_expired_call); }

void write_piece(u32 length) {
    if (g.piece_timer == nullptr) {
        g.piece_timer = tmr_create_callback(piece_expired);
    }
    g.unacked = length;
    tmr_start(g.piece_timer, API_ERRREP_PIECE_TIMEOUT_MS);
    net_socket_write(g.socket, reinterpret_cast<const u8 *>(g.text), static_cast<u16>(length));
}

// ---- network events (copied in task 10, handled in the PERS task) ---------------------------

struct SocketWord {
    u8 socket;
    u16 length;
    u32 word;
};

void open_result_call(void *payload) {
    NetOpenEvent e;
    std::memcpy(&e, payload, sizeof e);
    if (e.result != NET_OK) {
        g.upload = API_ERRREP_FAILED;
        g.socket = NET_SOCKET_NONE;
        unregister_client();
        api_schedule_pump();
        return;
    }
    g.socket = e.socket;
    const NetAddressRequest r{g.socket, g.server, g.port};
    net_socket_connect(&r);
}

void connect_expired_call(void *) {
    if (g.upload != API_ERRREP_CONNECTING) {
        return;
    }
    fail_connection();
}
void connect_expired(void) { msg_post_call(TASK_PERS, connect_expired_call); }

void connect_result_call(void *payload) {
    NetSocketEvent e;
    std::memcpy(&e, payload, sizeof e);
    if (!check_socket(e.socket, 2)) {
        return;
    }
    if (e.result != NET_OK) {
        fail_connection();
        return;
    }
    if (g.connect_timer == nullptr) {
        g.connect_timer = tmr_create_callback(connect_expired);
    }
    tmr_start(g.connect_timer, API_ERRREP_CONNECT_MS);
}

void connected_call(void *payload) {
    SocketWord e;
    std::memcpy(&e, payload, sizeof e);
    if (!check_socket(e.socket, 7)) {
        return;
    }
    if (g.upload != API_ERRREP_CONNECTING) {
        return;
    }
    g.upload = API_ERRREP_CONNECTED;
    api_schedule_pump();
    delete_connect_timer();
}

void acked_call(void *payload) {
    SocketWord e;
    std::memcpy(&e, payload, sizeof e);
    if (!check_socket(e.socket, 9)) {
        return;
    }
    g.unacked = e.length < g.unacked ? g.unacked - e.length : 0u;
    // The last piece's acknowledgement finds the upload finished: the step then closes.
    if (g.unacked == 0 && g.upload >= API_ERRREP_FIRST_PIECE && g.upload <= API_ERRREP_FINISHED) {
        api_errrep_step();
    }
}

void write_result_call(void *payload) {
    SocketWord e;
    std::memcpy(&e, payload, sizeof e);
    if (!check_socket(e.socket, 6)) {
        return;
    }
    if (e.word != NET_OK && g.upload >= API_ERRREP_FIRST_PIECE &&
        g.upload <= API_ERRREP_LAST_PIECE) {
        evlog_record_input(API_EVLOG_ERRREP_ENDED, SYS_HERE(), kEndWrite, e.word);
        g.abort = 1;
        api_errrep_step();
    }
}

void receive_call(void *payload) {
    SocketWord e;
    std::memcpy(&e, payload, sizeof e);
    if (e.length != 0) {
        const NetRecvedRequest r{e.socket, e.length};
        net_socket_recved(&r);
    }
}

void error_call(void *payload) {
    NetSocketEvent e;
    std::memcpy(&e, payload, sizeof e);
    if (e.socket != g.socket && g.socket != NET_SOCKET_NONE) {
        evlog_record(API_EVLOG_ERRREP_SOCKET, SYS_HERE(), 11, e.socket);
    }
    switch (e.result) {
    case 1: case 2: case 4: case 5: case 6: case 7: case 14: case 15:
        break;
    default:
        return;
    }
    if (g.upload >= API_ERRREP_FIRST_PIECE && g.upload <= API_ERRREP_LAST_PIECE) {
        evlog_record_input(API_EVLOG_ERRREP_ENDED, SYS_HERE(), kEndDropped, e.result);
    }
    if (g.socket == NET_SOCKET_NONE && g.client == NET_CLIENT_NONE) {
        return;  // nothing of ours is open
    }
    fail_connection();
}

template <typename E>
void copy_event(MsgCallFn fn, const E &e) {
    void *payload = msg_alloc_call(TASK_PERS, fn, sizeof e);
    std::memcpy(payload, &e, sizeof e);
    msg_post(TASK_PERS);
}

const NetClientCallbacks kCallbacks = {
    [](const NetOpenEvent *e) { copy_event(open_result_call, *e); },
    nullptr,
    [](const NetSocketEvent *e) { copy_event(connect_result_call, *e); },
    nullptr,
    nullptr,
    nullptr,
    [](u8 socket, u16 length, u32 result) {
        copy_event(write_result_call, SocketWord{socket, length, result});
    },
    [](u8 socket) { copy_event(connected_call, SocketWord{socket, 0, 0}); },
    nullptr,
    [](u8 socket, u16 length) { copy_event(acked_call, SocketWord{socket, length, 0}); },
    [](const NetReceiveEvent *e) {
        const u16 length = net_buf_len(e->buffer);
        net_buf_free(e->buffer);
        copy_event(receive_call, SocketWord{e->socket, length, 0});
    },
    [](const NetSocketEvent *e) { copy_event(error_call, *e); },
};

// ---- the handlers ---------------------------------------------------------------------------

// The common entry: COAP_HANDLER_OK to go on, else the handler's result.
int common_entry(CoapMessage *response, bool *done) {
    *done = true;
    if (g.info_state == kInfoComputing || g.clear_state == kClearRunning) {
        return COAP_HANDLER_POSTPONE;
    }
    if (g.upload == API_ERRREP_CONNECTING ||
        (g.upload >= API_ERRREP_FIRST_PIECE && g.upload <= API_ERRREP_LAST_PIECE)) {
        api_respond_error(response, COAP_SERVICE_UNAVAILABLE, "Error reporting service busy");
        evlog_record(API_EVLOG_ERRREP_BUSY, SYS_HERE(), g.upload, 0);
        return COAP_HANDLER_ERROR;
    }
    *done = false;
    return COAP_HANDLER_OK;
}

void clear_done_call(void *) {
    if (errdump_present() || g.clear_state != kClearRunning) {
        fatal(g.clear_state, 0, SYS_HERE());
    }
    evlog_erase();
    g.clear_state = kClearDue;
    api_schedule_pump();
}
void clear_done(void) { msg_post_call(TASK_PERS, clear_done_call); }

int info_get(CoapMessage *response) {
    if (g.info_state == kInfoNone || g.info_state == kInfoDone) {
        g.info_state = kInfoComputing;
        g.crash_present = errdump_present() ? 1 : 0;
        g.log_not_empty = evlog_count_records() > 0 ? 1 : 0;
        g.info_state = kInfoDone;
    }
    pb_ErrorInfo body = pb_ErrorInfo_init_zero;
    body.has_crash_record_present = body.has_event_log_not_empty = true;
    body.crash_record_present = g.crash_present != 0;
    body.event_log_not_empty = g.log_not_empty != 0;
    u8 buffer[kInfoBodyMax];
    pb_ostream_t out = pb_ostream_from_buffer(buffer, sizeof buffer);
    if (!pb_encode(&out, pb_ErrorInfo_fields, &body)) {
        api_respond_error(response, COAP_INTERNAL_ERROR, "pb_ErrorInfo encoding error");
        evlog_record(API_EVLOG_ERRREP_ENCODE, SYS_HERE(), 0, 0);
        return COAP_HANDLER_ERROR;
    }
    return api_respond_payload(nullptr, response, buffer, static_cast<u16>(out.bytes_written))
               ? COAP_HANDLER_OK
               : COAP_HANDLER_ERROR;
}

int info_delete(CoapMessage *response) {
    if (g.clear_state == kClearDue) {
        g.crash_present = 0;
        g.log_not_empty = 0;
        g.clear_state = kClearAnswered;
        response->code = COAP_DELETED;
        return COAP_HANDLER_OK;
    }
    g.clear_state = kClearRunning;
    errdump_delete(clear_done);
    return COAP_HANDLER_POSTPONE;
}

// The server address: exactly 4 bytes in field 0x1EC04.
bool read_server(u32 *address) {
    const u8 count = db_field_element_count(nullptr, API_ERRREP_SERVER_FIELD, 0);
    u8 bytes[4] = {};
    if (count != 4 ||
        db_read_array(nullptr, API_ERRREP_SERVER_FIELD, 0, 4, DB_OUT_8, bytes, false) != 4) {
        evlog_record_input(API_EVLOG_ERRREP_CONFIG, SYS_HERE(), count, 0);
        return false;
    }
    *address = be32_get(bytes);
    return true;
}

bool free_client_entry(void) {
    for (u8 i = 0; i < NET_CLIENT_MAX; ++i) {
        if (!net_client_in_use(i)) {
            return true;
        }
    }
    return false;
}

int start_upload(const CoapMessage *request, CoapMessage *response) {
    ErrorReportRequest body = ErrorReportRequest_init_zero;
    bool ok = request->payload != nullptr && request->payload_length != 0;
    if (ok) {
        pb_istream_t in = pb_istream_from_buffer(request->payload, request->payload_length);
        ok = pb_decode(&in, ErrorReportRequest_fields, &body) && body.has_server_port &&
             body.server_port != 0;
    }
    u32 server = 0;
    if (!ok || !read_server(&server)) {
        api_respond_error(response, COAP_BAD_REQUEST, "Bad error reporting config");
        return COAP_HANDLER_ERROR;
    }
    if (g.client != NET_CLIENT_NONE) {
        // The last report's connection is still being closed.
        api_respond_error(response, COAP_SERVICE_UNAVAILABLE, "Error reporting service busy");
        return COAP_HANDLER_ERROR;
    }
    if (!free_client_entry()) {
        g.upload = API_ERRREP_FINISHED;
        api_respond_error(response, COAP_SERVICE_UNAVAILABLE, "No resource to create TCP client");
        return COAP_HANDLER_ERROR;
    }
    g.client = net_client_register(&kCallbacks);
    g.port = static_cast<u16>(body.server_port);
    g.server = server;
    g.abort = 0;
    g.closing = 0;
    g.unacked = 0;
    const NetOpenRequest open{g.client, 0, NET_SOCKET_TCP};
    net_socket_open(&open);
    g.upload = API_ERRREP_CONNECTING;
    return COAP_HANDLER_POSTPONE;
}

void build_devices_call(void *) { api_errrep_build_devices(); }
void devices_expired(void) { msg_post_call(TASK_PERS, build_devices_call); }

}  // namespace

void api_errrep_create(void) {
    if (g.info != nullptr || g.report != nullptr) {
        fatal(0, 0, SYS_HERE());
    }
    g.client = NET_CLIENT_NONE;
    g.socket = NET_SOCKET_NONE;
    g.info = api_create_pb_resource("error-reporting/v0", COAP_METHOD_GET | COAP_METHOD_DELETE,
                                    false, api_errrep_info_handler, nullptr);
    g.report = api_create_pb_resource("error-reporting/v0/report", COAP_METHOD_POST, false,
                                      api_errrep_report_handler, nullptr);
    g.devices_timer = tmr_create_callback(devices_expired);
    if (g.devices_timer == nullptr) {
        fatal(0, 0, SYS_HERE());
    }
    tmr_start(g.devices_timer, API_ERRREP_DEVICES_MS);
}

void api_errrep_event(const TaskMessage *) {}

void api_errrep_build_devices(void) {
    g.devices[0] = Device{board_platform_type(), 0};
    g.device_count = 1;
    g.own_index = 0;
}

int api_errrep_info_handler(CoapMessage *request, CoapMessage *response) {
    if (!api_is_started() || g.info == nullptr) {
        fatal(0, 0, SYS_HERE());
    }
    bool done = false;
    const int r = common_entry(response, &done);
    if (done) {
        return r;
    }
    if (g.upload == API_ERRREP_CONNECTED) {
        api_respond_error(response, COAP_SERVICE_UNAVAILABLE, "Error reporting service busy");
        return COAP_HANDLER_ERROR;
    }
    switch (request->code) {
    case COAP_GET:
        return info_get(response);
    case COAP_DELETE:
        return info_delete(response);
    default:
        fatal(request->code, 0, SYS_HERE());
    }
}

int api_errrep_report_handler(CoapMessage *request, CoapMessage *response) {
    if (!api_is_started() || g.report == nullptr || request->code != COAP_POST) {
        fatal(request->code, 0, SYS_HERE());
    }
    bool done = false;
    const int r = common_entry(response, &done);
    if (done) {
        return r;
    }
    switch (g.upload) {
    case API_ERRREP_FAILED:
        g.upload = API_ERRREP_FINISHED;
        api_respond_error(response, COAP_SERVICE_UNAVAILABLE, "No resource to create TCP socket");
        evlog_record(API_EVLOG_ERRREP_NO_SOCKET, SYS_HERE(), API_ERRREP_FAILED, 0);
        return COAP_HANDLER_ERROR;
    case API_ERRREP_CONNECTED:
        std::memset(g.text, 0, sizeof g.text);
        g.abort = 0;
        g.offset = 0;
        g.unacked = 0;
        g.device_index = kNoDevice;
        advance_device();
        g.upload = g.device_index != kNoDevice ? API_ERRREP_FIRST_PIECE : API_ERRREP_FINISHED;
        api_errrep_step();
        response->code = COAP_CREATED;
        return COAP_HANDLER_OK;
    default:
        return start_upload(request, response);
    }
}

void api_errrep_step(void) {
    if (g.abort != 0) {
        g.upload = API_ERRREP_FINISHED;
    }
    for (;;) {
        if (g.upload < API_ERRREP_FIRST_PIECE || g.upload > API_ERRREP_FINISHED) {
            evlog_record(API_EVLOG_ERRREP_STEP, SYS_HERE(), g.upload, 0);
            return;
        }
        if (g.upload == API_ERRREP_FINISHED) {
            close_connection();
            return;
        }
        u32 next = 0;
        const u32 length = piece(&next);
        if (length == 0 && next == g.upload) {
            next = g.upload + 1;  // a page that made no progress ends its part of the report
            g.offset = 0;
        }
        g.upload = next;
        if (length != 0) {
            write_piece(length);
            return;
        }
    }
}

u32 api_errrep_upload_state(void) { return g.upload; }
u8 api_errrep_socket(void) { return g.socket; }

void api_errrep_test_reset(void) {
    for (Timer **t : {&g.devices_timer, &g.connect_timer, &g.piece_timer}) {
        if (*t != nullptr && tmr_is_valid(*t) != 0) {
            tmr_delete(t);
        }
    }
    g = Group{};
}
