// api/api_statusmsg.cpp
#include "api/api_statusmsg.h"

#include <cstdio>
#include <cstring>

#include "api/api_core.h"
#include "api/api_dialler.h"
#include "api/api_pb.h"
#include "api/coap/coap_resource.h"
#include "api/proto/api_bodies.pb.h"
#include "board/platform_table.h"
#include "hooks/evlog.h"
#include "hooks/fatal.h"
#include "hooks/heap.h"
#include "platform/byteorder.h"
#include "radio_hw/plat_sel.h"
#include "runtime/task.h"
#include "storage/config_get.h"
#include "storage/nv_store.h"
#include "storage/nvdefer.h"
#include "ui/engine/ui_call_record.h"
#include "ui/engine/uimsg_head.h"

#include <pb_decode.h>
#include <pb_encode.h>

namespace {

enum : u32 { NONE = 0, SENDING = 1, SENT = 2, QUEUED = 3, FAILED = 4, RECEIVED = 5 };
constexpr u32 NO_SCHEME = 8;
constexpr u32 FAMILY_P25 = 3;
constexpr u32 FAMILY_DMR = 4;
constexpr u32 CALL_REQUEST_TYPE_AT = uimsg_1c13::RECORD + UI_CALL_AT_TYPE;  // the request type
const char *const kSchemeNames[NO_SCHEME] = {"p25-unit", "p25-group", "dmr-unit",  "dmr-group",
                                             "mpt-1327", "mpt-1343",  "nokia-ann", "dmr-tier3"};

// 64 bytes, the layout of NV items 23 and 24.
struct StatusRecord {
    u32 id;
    u32 state;
    char destination[16];
    u32 destination_type;
    char source[16];
    u32 source_id;
    u8 value;
    u8 read;
    u16 channel;
    u32 scheme;
    u32 category;
    u8 spare[4];
};
static_assert(sizeof(StatusRecord) == API_STATUS_RECORD_BYTES);

struct State {
    CoapResource *capabilities = nullptr;
    CoapResource *send = nullptr;
    CoapResource *received = nullptr;
    CoapResource *latest = nullptr;
    StatusRecord current{};
    StatusRecord list[API_STATUS_RECEIVED_MAX]{};
    u32 count = 0;
};
State g;

u32 family(u16 selection) { return cfg_system_kind_to_scheme(selection); }

// Status messaging and its values follow the system kind of the selection's network: kind 5
// sends 1 to 239, kind 6 sends 0 to 99, other kinds send none.
bool status_range(u16 selection, u32 *minimum, u32 *maximum) {
    switch (cfg_channel_system_kind(selection)) {
    case 5: *minimum = 1; *maximum = 239; return true;
    case 6: *minimum = 0; *maximum = 99; return true;
    default: return false;
    }
}

// The last finished request as NV item 23 holds it (or will, once the spacing lets it).
StatusRecord g_saved_current{};

bool write_current(void) {
    if (!nv_begin()) {
        return false;
    }
    nv_write(API_STATUS_NV_CURRENT, &g_saved_current, sizeof g_saved_current);
    nv_end(nullptr);
    return true;
}

// The finished request is written on a change, at most once a minute, the rest at power-down.
NvHeldItem g_nv_current{write_current, TASK_PERS, false, false, 0, nullptr};

void save_current(void) {
    if (g.current.state != SENT && g.current.state != FAILED) {
        fatal(g.current.state, 0, SYS_HERE());  // only finished requests are kept
    }
    if (std::memcmp(&g_saved_current, &g.current, sizeof g.current) == 0) {
        return;
    }
    g_saved_current = g.current;
    nvdefer_held_changed(&g_nv_current);
}

bool write_list(void) {
    if (!nv_begin()) {
        return false;
    }
    u8 image[API_STATUS_NV_LIST_BYTES] = {};
    image[0] = static_cast<u8>(g.count);
    std::memcpy(image + 4, g.list, g.count * sizeof(StatusRecord));
    nv_write(API_STATUS_NV_LIST, image, sizeof image);
    nv_end(nullptr);
    return true;
}

// The list is rewritten on every received status: at most once a minute, the rest at power-down.
NvHeldItem g_nv_list{write_list, TASK_PERS, false, false, 0, nullptr};

void save_list(void) { nvdefer_held_changed(&g_nv_list); }

void terminate(char *text, u32 size) { text[size - 1] = '\0'; }

void load(void) {
    if (nv_read(API_STATUS_NV_CURRENT, &g.current, sizeof g.current) != 1) {
        g.current = StatusRecord{};
        g.current.channel = 0xFFFF;
        g.current.scheme = NO_SCHEME;
    }
    terminate(g.current.destination, sizeof g.current.destination);
    terminate(g.current.source, sizeof g.current.source);
    g_saved_current = g.current;
    u8 image[API_STATUS_NV_LIST_BYTES] = {};
    g.count = 0;
    if (nv_read(API_STATUS_NV_LIST, image, sizeof image) != 1) {
        return;
    }
    u32 count = image[0];
    if (count > API_STATUS_RECEIVED_MAX) {
        evlog_record(API_EVLOG_STATUS_NV_COUNT, SYS_HERE(), count, 0);
        count = 0;
    }
    std::memcpy(g.list, image + 4, count * sizeof(StatusRecord));
    g.count = count;
    for (u32 i = 0; i < count; ++i) {
        terminate(g.list[i].destination, sizeof g.list[i].destination);
        terminate(g.list[i].source, sizeof g.list[i].source);
        if (g.list[i].category == 3 || g.list[i].category == 4) {
            g.list[i].read = 1;
        }
    }
}

void finish(u32 state) {
    g.current.state = state;
    save_current();
}

u32 party_type(const StatusRecord &r) {
    switch (r.scheme) {
    case 0: case 2: return 1;
    case 1: case 3: return 2;
    default: return r.destination_type == 1 ? 1 : r.destination_type == 2 ? 2 : 0;
    }
}

void uri(char out[API_URI_BUFFER + 40], u32 scheme, const char *text) {
    out[0] = '\0';
    if (scheme < NO_SCHEME) {
        std::snprintf(out, API_URI_BUFFER + 40, "%s:%.79s", kSchemeNames[scheme], text);
    }
}

int respond_record(CoapMessage *request, CoapMessage *response, const StatusRecord &r) {
    const bool received = r.state == RECEIVED;
    const bool dialled = r.channel == API_DIAL_SELECTION_DIALLED;
    char dest_uri[API_URI_BUFFER + 40];
    char source_uri[API_URI_BUFFER + 40];
    uri(dest_uri, r.scheme, r.destination);
    const u32 unit_scheme = r.scheme == 1 ? 0 : r.scheme == 3 ? 2 : r.scheme;
    char source_number[16];
    std::snprintf(source_number, sizeof source_number, "%u", r.source_id);
    uri(source_uri, unit_scheme, source_number);
    const char *dest_display = received && r.destination[0] == '\0' && dialled ? "self"
                                                                                 : r.destination;
    const char *source_display = !received                          ? "self"
                                 : (r.source[0] == '\0' && dialled) ? "Out of fleet"
                                                                    : r.source;
    pb_StatusMessage m = pb_StatusMessage_init_zero;
    m.has_state = true;
    m.state = static_cast<s32>(r.state);
    m.has_value = true;
    m.value = r.value;
    m.has_destination = true;
    m.destination.has_party_type = true;
    m.destination.party_type = party_type(r);
    m.destination.display.funcs.encode = api_pb_encode_cstring_cb;
    m.destination.display.arg = const_cast<char *>(dest_display);
    m.destination.uri.funcs.encode = api_pb_encode_cstring_cb;
    m.destination.uri.arg = dest_uri[0] != '\0' ? dest_uri : nullptr;
    m.has_source = true;
    m.source.has_party_type = true;
    m.source.party_type = 1;
    m.source.display.funcs.encode = api_pb_encode_cstring_cb;
    m.source.display.arg = const_cast<char *>(source_display);
    m.source.uri.funcs.encode = api_pb_encode_cstring_cb;
    m.source.uri.arg = source_uri[0] != '\0' ? source_uri : nullptr;
    if (received) {
        m.has_category = true;
        m.category = r.category >= 1 && r.category <= 4 ? static_cast<s32>(r.category) : 0;
        m.has_read = true;
        m.read = r.read != 0;
    }
    PbBuffer body{nullptr, 0};
    if (!api_pb_encode_alloc(&body, &m, pb_StatusMessage_fields)) {
        api_respond_error(response, COAP_INTERNAL_ERROR, "pb_StatusMessage encoding error");
        return COAP_HANDLER_OK;
    }
    api_respond_payload(request, response, body.data, static_cast<u16>(body.length));
    api_pb_buffer_free(&body);
    return COAP_HANDLER_OK;
}

int respond_ids(CoapMessage *request, CoapMessage *response, bool latest) {
    if (latest && g.count == 0) {
        response->code = COAP_CONTENT;
        return COAP_HANDLER_OK;
    }
    ApiNumberList list{};
    for (u32 i = latest ? g.count - 1 : 0; i < g.count; ++i) {
        list.values[list.count++] = g.list[i].id;
    }
    return api_respond_number_list(request, response, &list);
}

bool query_id(CoapMessage *request, u32 *id) {
    u16 length = 0;
    const u8 *text = coap_find_query(request, "id=", &length);
    if (text == nullptr) {
        return false;
    }
    coap_parse_decimal(text, length, id);  // a value that does not parse matches no id
    return true;
}

StatusRecord *find(u32 id) {
    for (u32 i = 0; i < g.count; ++i) {
        if (g.list[i].id == id) {
            return &g.list[i];
        }
    }
    return nullptr;
}

int capabilities_get(CoapMessage *request, CoapMessage *response) {
    const u16 selection = plat_get_active_sel_id();
    u32 minimum = 0;
    u32 maximum = 0;
    const bool enabled = status_range(selection, &minimum, &maximum);
    const u32 fam = family(selection);
    if (coap_has_query(request->options)) {
        u16 length = 0;
        const u8 *text = coap_find_query(request, "scheme=", &length);
        if (text == nullptr) {
            api_respond_error(response, COAP_BAD_REQUEST, "Scheme not supplied");
            return COAP_HANDLER_OK;
        }
        const u32 first = fam == FAMILY_P25 ? 0 : fam == FAMILY_DMR ? 2 : NO_SCHEME;
        bool match = false;
        for (u32 s = first; s < first + 2 && s < NO_SCHEME; ++s) {
            const u32 n = static_cast<u32>(std::strlen(kSchemeNames[s]));
            match = std::memcmp(text, kSchemeNames[s], length < n ? length : n) == 0;
        }
        if (!match) {
            api_respond_error(response, COAP_NOT_FOUND, "Unsupported scheme");
            return COAP_HANDLER_OK;
        }
        if (!enabled) {
            response->code = COAP_CONTENT;
            return COAP_HANDLER_OK;
        }
        pb_StatusMessageSchemeCapabilities m = pb_StatusMessageSchemeCapabilities_init_zero;
        m.has_minimum = m.has_maximum = true;
        m.minimum = minimum;
        m.maximum = maximum;
        PbBuffer body{nullptr, 0};
        if (!api_pb_encode_alloc(&body, &m, pb_StatusMessageSchemeCapabilities_fields)) {
            api_respond_error(response, COAP_INTERNAL_ERROR,
                              "pb_StatusMessageSchemeCapabilities encoding error");
            return COAP_HANDLER_OK;
        }
        api_respond_payload(request, response, body.data, static_cast<u16>(body.length));
        api_pb_buffer_free(&body);
        return COAP_HANDLER_OK;
    }
    if (!enabled) {
        response->code = COAP_CONTENT;
        return COAP_HANDLER_OK;
    }
    ApiSchemeList list{};
    if (fam == FAMILY_P25 || fam == FAMILY_DMR) {
        list.schemes[0] = fam == FAMILY_P25 ? u32{API_SCHEME_P25_UNIT} : 1u;
        list.schemes[1] = fam == FAMILY_P25 ? u32{API_SCHEME_P25_GROUP} : 2u;
        list.count = 2;
    }
    PbBuffer body{nullptr, 0};
    if (!api_pb_encode_scheme_list(&body, &list)) {
        api_respond_error(response, COAP_INTERNAL_ERROR, "pb_StatusMessageCapabilities encoding error");
        return COAP_HANDLER_OK;
    }
    api_respond_payload(request, response, body.data, static_cast<u16>(body.length));
    api_pb_buffer_free(&body);
    return COAP_HANDLER_OK;
}

void header(u8 *m, MessageId id, u32 bytes, bool with_source) {
    auto *head = reinterpret_cast<TaskMessage *>(m);
    head->length = static_cast<u16>(bytes);
    head->id = id;
    head->kind = MSG_KIND_BUILT;
    m[8] = board_local_platform();
    m[9] = API_STATUS_SUB_ADDRESS;
    if (with_source) {
        m[10] = board_local_platform();
        m[11] = API_STATUS_SUB_ADDRESS;
    }
}

int prep_error(CoapMessage *response) {
    api_respond_error(response, COAP_BAD_REQUEST, "Request info for sending prep error");
    return COAP_HANDLER_OK;
}

int send_post(CoapMessage *request, CoapMessage *response) {
    if (g.current.state == SENDING || g.current.state == QUEUED) {
        api_respond_error(response, COAP_SERVICE_UNAVAILABLE, "Current message is queued/sending");
        return COAP_HANDLER_OK;
    }
    const u16 selection = plat_get_active_sel_id();
    u32 minimum = 0;
    u32 maximum = 0;
    if (request->payload == nullptr || request->payload_length == 0 ||
        !status_range(selection, &minimum, &maximum)) {
        return prep_error(response);
    }
    char destination[31] = {};
    PbStringBuffer dest_arg = {destination, sizeof destination - 1};
    pb_StatusMessageRequest m = pb_StatusMessageRequest_init_zero;
    m.destination.funcs.decode = api_pb_decode_string_cb;
    m.destination.arg = &dest_arg;
    pb_istream_t stream = pb_istream_from_buffer(request->payload, request->payload_length);
    if (!pb_decode(&stream, pb_StatusMessageRequest_fields, &m) || !m.has_value ||
        m.value < minimum || m.value > maximum) {
        return prep_error(response);
    }
    char *colon = std::strchr(destination, ':');
    if (colon == nullptr) {
        return prep_error(response);
    }
    *colon = '\0';
    const char *number = colon + 1;
    const u32 fam = family(selection);
    const u32 first = fam == FAMILY_P25 ? 0 : fam == FAMILY_DMR ? 2 : NO_SCHEME;
    u32 scheme = NO_SCHEME;
    for (u32 s = first; s < first + 2 && s < NO_SCHEME; ++s) {
        if (std::strcmp(destination, kSchemeNames[s]) == 0) {
            scheme = s;
        }
    }
    const size_t digits = std::strlen(number);
    if (scheme == NO_SCHEME || digits == 0 || std::strspn(number, "0123456789") != digits) {
        return prep_error(response);
    }
    u32 value = 0;
    const bool dialled = selection == API_DIAL_SELECTION_DIALLED;
    if (!dialled && !coap_parse_decimal(reinterpret_cast<const u8 *>(number),
                                        static_cast<u16>(digits), &value)) {
        return prep_error(response);
    }
    StatusRecord next{};
    next.id = g.current.id + 1;
    next.state = QUEUED;
    std::snprintf(next.destination, sizeof next.destination, "%.15s", number);
    next.source_id = cfg_channel_own_unit_id(selection);
    next.value = static_cast<u8>(m.value);
    next.channel = selection;
    next.scheme = scheme;
    g.current = next;
    if (dialled) {
        auto *d = static_cast<u8 *>(mem_calloc(1, API_DIAL_REQUEST_BYTES));
        header(d, API_DIAL_MSG_REQUEST, API_DIAL_REQUEST_BYTES, true);
        char dial[API_DIAL_STRING_MAX + 1] = {};
        const int n = std::snprintf(dial, sizeof dial, "*0%u*%s", m.value, number);
        be16_put(d + API_DIAL_SELECTION_AT, selection);
        be32_put(d + API_DIAL_KIND_AT, scheme == 2 ? 10 : 11);
        d[API_DIAL_SEQUENCE_AT] = static_cast<u8>(g.current.id % 255);
        be16_put(d + API_DIAL_LENGTH_AT, static_cast<u16>(n));
        std::memcpy(d + API_DIAL_STRING_AT, dial, static_cast<size_t>(n));
        msg_send(TASK_PERS, API_DIAL_MSG_REQUEST, reinterpret_cast<TaskMessage *>(d));
    } else {
        auto *s = static_cast<u8 *>(mem_calloc(1, api_1435::BYTES));
        header(s, api_1435::ID, api_1435::BYTES, false);
        const u32 action = api_1435::SEND_ACTION;
        std::memcpy(s + api_1435::ACTION, &action, 4);
        std::memcpy(s + api_1435::CHANNEL, &selection, 2);
        std::memcpy(s + api_1435::NUMBER, &value, 4);
        s[api_1435::GROUP] = (scheme == 1 || scheme == 3) ? 1 : 0;
        const u16 v = static_cast<u16>(m.value);
        std::memcpy(s + api_1435::VALUE, &v, 2);
        msg_send(TASK_PERS, api_1435::ID, reinterpret_cast<TaskMessage *>(s));
    }
    char location[80];
    std::snprintf(location, sizeof location, "status-msg/v0/messages/send?id=%lu",
                  static_cast<unsigned long>(g.current.id));
    if (coap_add_location(response, location) != COAP_OK) {
        api_respond_error(response, COAP_BAD_REQUEST, "Unable to add location to msg");
        return COAP_HANDLER_OK;
    }
    response->code = COAP_CREATED;
    return COAP_HANDLER_OK;
}

int send_handler(CoapMessage *request, CoapMessage *response) {
    if (request->code == COAP_POST) {
        return send_post(request, response);
    }
    u32 id = 0;
    if (!query_id(request, &id)) {
        api_respond_error(response, COAP_BAD_REQUEST, "ID message not supplied");
        return COAP_HANDLER_OK;
    }
    if (id != g.current.id || g.current.state == NONE) {
        api_respond_error(response, COAP_NOT_FOUND, "ID mismatch with the current/last request");
        return COAP_HANDLER_OK;
    }
    return respond_record(request, response, g.current);
}

void send_read(const StatusRecord &r) {
    auto *m = static_cast<u8 *>(mem_calloc(1, 20));
    header(m, 0x1D87, 20, true);
    be16_put(m + 12, r.value);
    be32_put(m + 16, r.source_id);
    msg_send(TASK_PERS, 0x1D87, reinterpret_cast<TaskMessage *>(m));
}

int received_handler(CoapMessage *request, CoapMessage *response) {
    const bool put = request != nullptr && request->code == COAP_PUT;
    if (request == nullptr || !coap_has_query(request->options)) {
        if (put) {
            api_respond_error(response, COAP_METHOD_NOT_ALLOWED,
                              "PUT method not allowed without any query");
            return COAP_HANDLER_OK;
        }
        return respond_ids(request, response, false);
    }
    u32 id = 0;
    if (!query_id(request, &id)) {
        api_respond_error(response, COAP_BAD_REQUEST, "Message ID not supplied");
        return COAP_HANDLER_OK;
    }
    StatusRecord *r = find(id);
    if (r == nullptr) {
        api_respond_error(response, COAP_NOT_FOUND, "Message not found");
        return COAP_HANDLER_OK;
    }
    if (!put) {
        return respond_record(request, response, *r);
    }
    r->read = 1;
    send_read(*r);
    save_list();
    coap_resource_changed(g.received);
    response->code = COAP_CHANGED;
    return COAP_HANDLER_OK;
}

void copy_text(char out[16], const u8 *text, u32 length) {
    const u32 n = length > api_1d5e::TEXT_ROOM ? api_1d5e::TEXT_ROOM : length;
    std::memcpy(out, text, n);
    out[n] = '\0';
    out[strnlen(out, 16)] = '\0';
}

void on_received(const u8 *b) {
    StatusRecord r{};
    r.id = g.count == 0 ? 0 : g.list[g.count - 1].id + 1;
    r.state = RECEIVED;
    r.value = static_cast<u8>(be32_get(b + api_1d5e::VALUE));
    r.source_id = be32_get(b + api_1d5e::SOURCE);
    copy_text(r.source, b + api_1d5e::SOURCE_TEXT, be16_get(b + api_1d5e::SOURCE_LENGTH));
    copy_text(r.destination, b + api_1d5e::DEST_TEXT, be16_get(b + api_1d5e::DEST_LENGTH));
    r.destination_type = be32_get(b + api_1d5e::DEST_TYPE);
    // The selection the status arrived on: the active one.
    r.channel = plat_get_active_sel_id();
    const u32 fam = family(r.channel);
    const bool group = r.destination_type == 2;
    r.scheme = fam == FAMILY_P25 ? (group ? 1 : 0) : fam == FAMILY_DMR ? (group ? 3 : 2) : NO_SCHEME;
    u32 kept = 0;
    for (u32 i = 0; i < g.count; ++i) {
        const StatusRecord &s = g.list[i];
        const bool same = s.value == r.value && s.source_id == r.source_id &&
                          s.destination_type == r.destination_type &&
                          std::strcmp(s.destination, r.destination) == 0;
        if (!same) {
            g.list[kept++] = s;
        }
    }
    g.count = kept;
    if (g.count == API_STATUS_RECEIVED_MAX) {
        std::memmove(g.list, g.list + 1, (API_STATUS_RECEIVED_MAX - 1) * sizeof(StatusRecord));
        --g.count;
    }
    g.list[g.count++] = r;
    save_list();
    coap_resource_changed(g.received);
    coap_resource_changed(g.latest);
}

constexpr auto create = api_create_pb_resource;

}  // namespace

void api_statusmsg_flush(void) {
    nvdefer_held_flush(&g_nv_current);
    nvdefer_held_flush(&g_nv_list);
}

void api_statusmsg_create(void) {
    if (g.capabilities != nullptr) {
        fatal(0, 0, SYS_HERE());
    }
    g_nv_list.held = false;
    g_nv_list.written = false;
    g_nv_current.held = false;
    g_nv_current.written = false;
    nvdefer_register(api_statusmsg_flush);
    g.capabilities = create("status-msg/v0", COAP_METHOD_GET, false, capabilities_get, nullptr);
    g.send = create("status-msg/v0/messages/send", COAP_METHOD_GET | COAP_METHOD_POST, false,
                    send_handler, nullptr);
    g.received = create("status-msg/v0/messages/received", COAP_METHOD_GET | COAP_METHOD_PUT, true,
                        received_handler,
                        [](CoapObserver *, CoapMessage *n) { return respond_ids(nullptr, n, false); });
    g.latest = create("status-msg/v0/messages/received/latest", COAP_METHOD_GET, true,
                      [](CoapMessage *q, CoapMessage *r) { return respond_ids(q, r, true); },
                      [](CoapObserver *, CoapMessage *n) { return respond_ids(nullptr, n, true); });
    load();
}

void api_statusmsg_event(const TaskMessage *message) {
    const u8 *b = reinterpret_cast<const u8 *>(message);
    const u32 size = message->length;
    const bool ours = size >= 12 && b[9] == API_STATUS_SUB_ADDRESS;
    switch (message->id) {
    case uimsg_1c13::ID:
        if (ours && size >= CALL_REQUEST_TYPE_AT + 4 && be32_get(b + CALL_REQUEST_TYPE_AT) == 8) {
            if (g.current.state == QUEUED) {
                g.current.state = SENDING;
            } else {
                // The radio services' report of a request that is not queued: recorded, kept.
                evlog_record_input(API_EVLOG_STATUS_CALL_EVENT, SYS_HERE(), g.current.state, 0);
            }
        }
        break;
    case uimsg_1c0f::ID:
        if (ours && size >= uimsg_1c0f::BYTES && g.current.state == SENDING) {
            const u32 code = be32_get(b + uimsg_1c0f::CODE);
            if (be32_get(b + uimsg_1c0f::KIND) == 7 || code == 28) {
                finish(FAILED);
            } else if (code == 10 || code == 31) {
                finish(SENT);
            }
        }
        break;
    case API_DIAL_MSG_RESULT:
        if (ours && size >= API_DIAL_RESULT_BYTES) {
            const u32 code = be32_get(b + API_DIAL_RESULT_CODE_AT);
            if (g.current.state == QUEUED &&
                b[API_DIAL_RESULT_SEQUENCE_AT] == static_cast<u8>(g.current.id % 255)) {
                if (code == API_DIAL_RESULT_DIALLED) {
                    g.current.state = SENDING;
                } else {
                    finish(FAILED);
                }
            } else if (g.current.state == SENDING &&
                       b[API_DIAL_RESULT_SEQUENCE_AT] == static_cast<u8>(g.current.id % 255)) {
                finish(code == 20 ? SENT : FAILED);
            }
        }
        break;
    case api_1d5e::ID:
        if (size >= api_1d5e::BYTES) {
            on_received(b);
        }
        break;
    case 0x1D87:
        if (size >= 20 && b[9] != API_STATUS_SUB_ADDRESS) {
            const u16 value = be16_get(b + 12);
            const u32 source = be32_get(b + 16);
            for (u32 i = 0; i < g.count; ++i) {
                if (g.list[i].value == value && g.list[i].source_id == source) {
                    g.list[i].read = 1;
                    coap_resource_changed(g.received);
                    save_list();
                    break;
                }
            }
        }
        break;
    default: break;
    }
}

void api_statusmsg_test_reset(void) { g = State{}; }
void api_statusmsg_test_restart(void) {
    State kept{};
    kept.capabilities = g.capabilities;
    kept.send = g.send;
    kept.received = g.received;
    kept.latest = g.latest;
    g = kept;
    load();
}
u32 api_statusmsg_current_state(void) { return g.current.state; }
