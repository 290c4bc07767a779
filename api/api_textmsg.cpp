// api/api_textmsg.cpp
#include "api/api_textmsg.h"

#include <cstdio>
#include <cstring>

#include "api/api_core.h"
#include "api/api_dialler.h"
#include "api/api_pb.h"
#include "api/coap/coap_resource.h"
#include "board/platform_table.h"
#include "hooks/evlog.h"
#include "hooks/fatal.h"
#include "ui/engine/uimsg_head.h"
#include "hooks/heap.h"
#include "platform/byteorder.h"
#include "runtime/task.h"
#include "storage/nv_store.h"
#include "storage/nvdefer.h"

namespace {

enum : u32 { STATE_NONE = 0, STATE_SENDING = 1, STATE_SENT = 2, STATE_FAILED = 4, STATE_RECEIVED = 5 };
enum : u32 { SCHEME_DMR_UNIT = 1, SCHEME_DMR_GROUP = 2, SCHEME_ANALOG_UNIT = 10 };
constexpr u32 MODE_NONE = 11;
constexpr u32 MODE_APCO = 3;
constexpr u16 NO_CHANNEL = 0xFFFF;

// The stored record: 456 bytes, the layout of NV item 0.
struct TextRecord {
    u32 id;
    u32 state;
    u16 channel;
    u8 unused[2];
    ApiPartyRecord destination;
    ApiPartyRecord source;
    char text[API_TEXT_MAX];
    u32 text_length;
};
static_assert(sizeof(TextRecord) == API_TEXT_RECORD_BYTES);

struct State {
    CoapResource *capabilities = nullptr;
    CoapResource *send = nullptr;
    CoapResource *received = nullptr;
    CoapResource *latest = nullptr;
    u32 mode = MODE_NONE;
    u32 max_length = 0;
    u32 encoding = 0;
    u16 channel = NO_CHANNEL;
    bool channel_flag = false;
    ApiPartyAddress unit_address{};
    ApiPartyAddress other_address{};
    TextRecord current{};
    TextRecord list[API_TEXT_RECEIVED_MAX]{};
    u32 count = 0;
    u32 next_id = 1;
};
State g;

bool capable(void) { return g.max_length != 0 && g.encoding != 0; }

const ApiPartyAddress &own_address(u32 scheme) {
    return (scheme == SCHEME_DMR_UNIT || scheme == SCHEME_DMR_GROUP || scheme == SCHEME_ANALOG_UNIT)
               ? g.unit_address
               : g.other_address;
}

bool write_item(void) {
    if (!nv_begin()) {
        return false;
    }
    auto *image = static_cast<u8 *>(mem_calloc(1, API_TEXT_NV_BYTES));
    image[0] = static_cast<u8>(g.count);
    std::memcpy(image + 4, g.list, g.count * sizeof(TextRecord));
    std::memcpy(image + API_TEXT_NV_CURRENT_AT, &g.current, sizeof g.current);
    nv_write(API_TEXT_NV_ITEM, image, API_TEXT_NV_BYTES);
    nv_end(nullptr);
    mem_free(image);
    return true;
}

// The item is rewritten on every received text: at most once a minute, the rest at power-down.
NvHeldItem g_nv{write_item, TASK_PERS, false, false, 0, nullptr};

void save(void) { nvdefer_held_changed(&g_nv); }

void load(void) {
    auto *image = static_cast<u8 *>(mem_calloc(1, API_TEXT_NV_BYTES));
    if (nv_read(API_TEXT_NV_ITEM, image, API_TEXT_NV_BYTES) == 1) {
        u32 count = image[0];
        if (count > API_TEXT_RECEIVED_MAX) {
            // A damaged count never reads past the ten stored records.
            evlog_record(API_EVLOG_TEXT_NV_COUNT, SYS_HERE(), count, 0);
            count = 0;
        }
        g.count = count;
        std::memcpy(g.list, image + 4, count * sizeof(TextRecord));
        for (u32 i = 0; i < count; ++i) {
            g.list[i].text_length = g.list[i].text_length > API_TEXT_MAX ? API_TEXT_MAX
                                                                         : g.list[i].text_length;
        }
        std::memcpy(&g.current, image + API_TEXT_NV_CURRENT_AT, sizeof g.current);
        if (g.current.state == STATE_SENDING || g.current.state == 3) {
            g.current.state = STATE_FAILED;
        }
        if (count != 0 && g.list[count - 1].state == STATE_RECEIVED) {
            g.next_id = g.list[count - 1].id + 1;
        }
    }
    mem_free(image);
}

void send_data_request(u32 dest_type) {
    u8 m[uimsg_1d54::BYTES] = {};
    auto *head = reinterpret_cast<TaskMessage *>(m);
    head->length = uimsg_1d54::BYTES;
    head->id = uimsg_1d54::ID;
    head->kind = MSG_KIND_INLINE;
    m[8] = board_local_platform();
    m[9] = API_TEXT_SUB_ADDRESS;
    m[10] = board_local_platform();
    m[11] = API_TEXT_SUB_ADDRESS;
    be16_put(m + uimsg_1d54::CHANNEL, g.current.channel);
    be32_put(m + uimsg_1d54::DEST_TYPE, dest_type);
    be32_put(m + uimsg_1d54::DEST_NUMBER, g.current.destination.address.number);
    be16_put(m + uimsg_1d54::TEXT_LENGTH, static_cast<u16>(g.current.text_length));
    std::memcpy(m + uimsg_1d54::TEXT, g.current.text, g.current.text_length);
    msg_send_copy(TASK_PERS, head);
}

void send_dial(u32 kind) {
    auto *m = static_cast<u8 *>(mem_calloc(1, API_DIAL_REQUEST_BYTES));
    auto *head = reinterpret_cast<TaskMessage *>(m);
    head->length = API_DIAL_REQUEST_BYTES;
    head->id = API_DIAL_MSG_REQUEST;
    head->kind = MSG_KIND_BUILT;
    m[8] = board_local_platform();
    m[9] = API_TEXT_SUB_ADDRESS;
    m[10] = board_local_platform();
    m[11] = API_TEXT_SUB_ADDRESS;
    char dial[API_DIAL_STRING_MAX + 1] = {};
    // Texts that do not fit the dial string were refused before this.
    const int n = std::snprintf(dial, sizeof dial, "*2*%.*s*%u",
                                static_cast<int>(g.current.text_length), g.current.text,
                                g.current.destination.address.number);
    be16_put(m + API_DIAL_SELECTION_AT, NO_CHANNEL);
    be32_put(m + API_DIAL_KIND_AT, kind);
    m[API_DIAL_SEQUENCE_AT] = static_cast<u8>(g.current.id % 255);
    be16_put(m + API_DIAL_LENGTH_AT, static_cast<u16>(n));
    std::memcpy(m + API_DIAL_STRING_AT, dial, static_cast<size_t>(n));
    msg_send(TASK_PERS, API_DIAL_MSG_REQUEST, head);
}

// The dial kind of a scheme sent by dialling, 0 when the scheme is not dialled.
u32 dial_kind(u32 scheme) {
    if (scheme >= 12 && scheme <= 15) {
        return scheme - 7;
    }
    if ((scheme == SCHEME_DMR_UNIT || scheme == SCHEME_DMR_GROUP) &&
        g.channel == API_DIAL_SELECTION_DIALLED) {
        return MODE_NONE;
    }
    return 0;
}

bool fits_dial(const ApiTextRequest &r) {
    // "*2*" text "*" number: the text must not carry the dial string's own separators.
    if (std::memchr(r.text, '*', r.text_length) != nullptr ||
        std::memchr(r.text, '#', r.text_length) != nullptr) {
        return false;
    }
    char number[16];
    const int digits = std::snprintf(number, sizeof number, "%u", r.destination.number);
    return 3 + r.text_length + 1 + static_cast<u32>(digits) <= API_DIAL_STRING_MAX - 1;
}

int respond_record(CoapMessage *request, CoapMessage *response, const TextRecord &r,
                   bool self_source) {
    if (r.text_length > API_TEXT_MAX) {
        api_respond_error(response, COAP_INTERNAL_ERROR, "Text too long (max: %u, act: %u)",
                          API_TEXT_MAX, r.text_length);
        return COAP_HANDLER_OK;
    }
    ApiTextRecord out{};
    out.kind = r.state > API_TEXT_KIND_MAX ? 0 : r.state;
    std::memcpy(out.text, r.text, r.text_length);
    out.text_length = r.text_length;
    out.first = r.destination;
    out.second = r.source;
    if (self_source) {
        std::snprintf(out.second.display, sizeof out.second.display, "self");
    }
    PbBuffer body{nullptr, 0};
    if (!api_pb_encode_text_message(&body, &out)) {
        api_respond_error(response, COAP_INTERNAL_ERROR, "pb_TextMessage encoding error");
        return COAP_HANDLER_OK;
    }
    api_respond_payload(request, response, body.data, static_cast<u16>(body.length));
    api_pb_buffer_free(&body);
    return COAP_HANDLER_OK;
}

bool query_id(CoapMessage *request, CoapMessage *response, u32 *id) {
    u16 length = 0;
    const u8 *text = coap_find_query(request, "id=", &length);
    if (text == nullptr) {
        api_respond_error(response, COAP_BAD_REQUEST, "Message ID not supplied");
        return false;
    }
    coap_parse_decimal(text, length, id);  // a value that does not parse matches no id (0)
    return true;
}

int send_get(CoapMessage *request, CoapMessage *response) {
    u32 id = 0;
    if (!query_id(request, response, &id)) {
        return COAP_HANDLER_OK;
    }
    if (id != g.current.id || g.current.state == STATE_NONE) {
        api_respond_error(response, COAP_NOT_FOUND, "ID mismatch (exp: %u, act: %u, sta: %d)",
                          g.current.id, id, static_cast<int>(g.current.state));
        return COAP_HANDLER_OK;
    }
    return respond_record(request, response, g.current, true);
}

int send_post(CoapMessage *request, CoapMessage *response) {
    if (request->payload == nullptr || request->payload_length == 0) {
        api_respond_error(response, COAP_BAD_REQUEST, "No payload");
        return COAP_HANDLER_OK;
    }
    if (g.current.state == STATE_SENDING) {
        api_respond_error(response, COAP_SERVICE_UNAVAILABLE, "Current message (%u) is sending",
                          g.current.id);
        return COAP_HANDLER_OK;
    }
    if (g.mode == MODE_APCO) {
        api_respond_error(response, COAP_SERVICE_UNAVAILABLE, "APCO text messaging not supported");
        return COAP_HANDLER_OK;
    }
    if (!capable()) {
        api_respond_error(response, COAP_SERVICE_UNAVAILABLE, "No text message capability (%u/%d)",
                          g.max_length, static_cast<int>(g.encoding));
        return COAP_HANDLER_OK;
    }
    ApiTextRequest r{};
    if (!api_pb_decode_text_request(&r, request->payload, request->payload_length) ||
        r.text_length > API_TEXT_MAX) {
        api_respond_error(response, COAP_BAD_REQUEST,
                          "Unable to set Text Message Request Info From Request");
        return COAP_HANDLER_OK;
    }
    const u32 scheme = r.destination.scheme;
    const u32 kind = dial_kind(scheme);
    const bool plain = scheme == SCHEME_DMR_UNIT || scheme == SCHEME_DMR_GROUP ||
                       scheme == SCHEME_ANALOG_UNIT;
    if (kind == 0 && !plain) {
        api_respond_error(response, COAP_BAD_REQUEST, "scheme not handled: %d",
                          static_cast<int>(scheme));
        return COAP_HANDLER_OK;
    }
    // Everything is checked before the current request is replaced: a refused text leaves the
    // request as it was.
    if (r.text_length == 0 || r.text_length > g.max_length || (kind != 0 && !fits_dial(r))) {
        api_respond_error(response, COAP_BAD_REQUEST, "Invalid message length");
        return COAP_HANDLER_OK;
    }
    TextRecord next{};
    next.id = g.current.id + 1;
    next.state = STATE_NONE;
    next.destination.address = r.destination;
    next.source.address = own_address(scheme);
    std::memcpy(next.text, r.text, r.text_length);
    next.text_length = r.text_length;
    next.channel = g.channel;
    g.current = next;
    if (kind != 0) {
        send_dial(kind);
    } else {
        send_data_request(scheme == SCHEME_DMR_GROUP ? 5 : 3);
    }
    g.current.state = STATE_SENDING;
    char location[40];
    std::snprintf(location, sizeof location, "text-msg/v0/messages/send?id=%lu",
                  static_cast<unsigned long>(g.current.id));
    response->code = coap_add_location(response, location) == COAP_OK ? COAP_CREATED : COAP_CONTENT;
    return COAP_HANDLER_OK;
}

int capabilities_get(CoapMessage *request, CoapMessage *response) {
    if (!coap_has_query(request->options)) {
        if (g.mode == MODE_APCO || !capable()) {
            response->code = COAP_CONTENT;
            return COAP_HANDLER_OK;
        }
        ApiSchemeList list{};
        list.count = 1;
        switch (g.mode) {
        case 4:
            list.schemes[0] = SCHEME_DMR_UNIT;
            list.schemes[1] = SCHEME_DMR_GROUP;
            list.count = 2;
            break;
        case 5: case 6: case 7: case 8: list.schemes[0] = g.mode + 7; break;
        default: list.schemes[0] = SCHEME_ANALOG_UNIT; break;
        }
        PbBuffer body{nullptr, 0};
        if (!api_pb_encode_scheme_list(&body, &list)) {
            api_respond_error(response, COAP_INTERNAL_ERROR,
                              "pb_TextMessageCapabilities encoding error");
            return COAP_HANDLER_OK;
        }
        api_respond_payload(request, response, body.data, static_cast<u16>(body.length));
        api_pb_buffer_free(&body);
        return COAP_HANDLER_OK;
    }
    u16 length = 0;
    const u8 *text = coap_find_query(request, "scheme=", &length);
    if (text == nullptr) {
        api_respond_error(response, COAP_BAD_REQUEST, "Scheme not supplied");
        return COAP_HANDLER_OK;
    }
    if (!capable()) {
        api_respond_error(response, COAP_SERVICE_UNAVAILABLE, "text messaging not enabled");
        return COAP_HANDLER_OK;
    }
    char name[13] = {};
    std::snprintf(name, sizeof name, "%.*s", static_cast<int>(length > 12 ? 12 : length),
                  reinterpret_cast<const char *>(text));
    u32 scheme = 0;
    if (length > 12 || !api_scheme_from_name(&scheme, name)) {
        api_respond_error(response, COAP_NOT_FOUND, "unknown scheme");
        return COAP_HANDLER_OK;
    }
    ApiEncodingList list{};
    list.entries[0] = {g.encoding, g.max_length};
    list.count = 1;
    PbBuffer body{nullptr, 0};
    if (!api_pb_encode_encoding_list(&body, &list)) {
        api_respond_error(response, COAP_INTERNAL_ERROR, "pb_TextSchemeCapabilities encoding error");
        return COAP_HANDLER_OK;
    }
    api_respond_payload(request, response, body.data, static_cast<u16>(body.length));
    api_pb_buffer_free(&body);
    return COAP_HANDLER_OK;
}

int respond_ids(CoapMessage *request, CoapMessage *response, bool latest_only) {
    ApiNumberList list{};
    for (u32 i = latest_only && g.count != 0 ? g.count - 1 : 0; i < g.count; ++i) {
        list.values[list.count++] = g.list[i].id;
    }
    return api_respond_number_list(request, response, &list);
}

int received_get(CoapMessage *request, CoapMessage *response) {
    if (request == nullptr || !coap_has_query(request->options)) {
        return respond_ids(request, response, false);
    }
    u32 id = 0;
    if (!query_id(request, response, &id)) {
        return COAP_HANDLER_OK;
    }
    for (u32 i = 0; i < g.count; ++i) {
        if (g.list[i].id == id) {
            return respond_record(request, response, g.list[i], false);
        }
    }
    api_respond_error(response, COAP_NOT_FOUND, "Unkown message");
    return COAP_HANDLER_OK;
}

void take_outcome(u32 state) {
    if (g.current.state != state) {
        g.current.state = state;
        save();
    }
}

void on_received(const u8 *b) {
    if (be32_get(b + uimsg_1d5c::KIND) != 0) {
        return;
    }
    if (g.count != 0 && g.list[g.count - 1].state == STATE_RECEIVED) {
        g.next_id = g.list[g.count - 1].id + 1;
    }
    TextRecord r{};
    r.id = g.next_id++;
    r.state = STATE_RECEIVED;
    // The unit scheme of the radio's own network family: P25, the family of every channel the
    // radio services report texts on.
    const u32 type = be32_get(b + uimsg_1d5c::DEST_TYPE);
    r.source.address.scheme = API_SCHEME_P25_UNIT;
    r.source.address.number = be32_get(b + uimsg_1d5c::SOURCE);
    if (r.source.address.number == 0) {
        evlog_record(API_EVLOG_TEXT_SOURCE, SYS_HERE(), 0, 0);
        r.source.address.scheme = 0;
    }
    r.destination.address.scheme =
        type == 1 ? API_SCHEME_P25_UNIT : type == 3 ? API_SCHEME_P25_ALL : API_SCHEME_P25_GROUP;
    r.destination.address.number = be32_get(b + uimsg_1d5c::DESTINATION);
    u32 length = be16_get(b + uimsg_1d5c::TEXT_LENGTH);
    if (length > API_TEXT_MAX) {
        evlog_record_input(API_EVLOG_TEXT_CUT, SYS_HERE(), length, 0);
        length = API_TEXT_MAX;
        // Cut on a UTF-8 character boundary.
        while (length > 0 && (b[uimsg_1d5c::TEXT + length] & 0xC0) == 0x80) {
            --length;
        }
    }
    std::memcpy(r.text, b + uimsg_1d5c::TEXT, length);
    r.text_length = length;
    r.channel = be16_get(b + uimsg_1d5c::CHANNEL);
    if (g.count == API_TEXT_RECEIVED_MAX) {
        std::memmove(g.list, g.list + 1, (API_TEXT_RECEIVED_MAX - 1) * sizeof(TextRecord));
        --g.count;
    }
    g.list[g.count++] = r;
    save();
    coap_resource_changed(g.received);
    coap_resource_changed(g.latest);
}

constexpr auto create = api_create_pb_resource;

}  // namespace

void api_textmsg_create(void) {
    if (g.capabilities != nullptr) {
        fatal(0, 0, SYS_HERE());
    }
    g.unit_address = ApiPartyAddress{};
    g.other_address = ApiPartyAddress{};
    g_nv.held = false;
    g_nv.written = false;
    nvdefer_register(api_textmsg_flush);
    g.capabilities = create("text-msg/v0", COAP_METHOD_GET, false, capabilities_get, nullptr);
    g.send = create("text-msg/v0/messages/send", COAP_METHOD_GET | COAP_METHOD_POST, false,
                    api_textmsg_handler, nullptr);
    g.received = create("text-msg/v0/messages/received", COAP_METHOD_GET, true, received_get,
                        [](CoapObserver *, CoapMessage *n) { return received_get(nullptr, n); });
    g.latest = create("text-msg/v0/messages/received/latest", COAP_METHOD_GET, true,
                      [](CoapMessage *q, CoapMessage *r) { return respond_ids(q, r, true); },
                      [](CoapObserver *, CoapMessage *n) { return respond_ids(nullptr, n, true); });
    load();
}

void api_textmsg_flush(void) { nvdefer_held_flush(&g_nv); }

int api_textmsg_handler(CoapMessage *request, CoapMessage *response) {
    return request->code == COAP_POST ? send_post(request, response) : send_get(request, response);
}

void api_textmsg_event(const TaskMessage *message) {
    const u8 *b = reinterpret_cast<const u8 *>(message);
    const u32 size = message->length;
    switch (message->id) {
    case uimsg_1c18::ID:
        // The channel's text capability: its maximum length (u16) and its encoding kind (u32).
        if (size >= uimsg_1c18::SCAN_WORD_2 + 4) {
            const u32 max = be16_get(b + uimsg_1c18::SCAN_U16);
            g.max_length = max > API_TEXT_MAX ? API_TEXT_MAX : max;
            static const u32 kEncodings[] = {0, 3, 6, 5, 4, 7, 8};
            const u32 kind = be32_get(b + uimsg_1c18::SCAN_WORD_2);
            if (kind < sizeof kEncodings / sizeof kEncodings[0]) {
                g.encoding = kEncodings[kind];
            }
        }
        break;
    case 0x1C84:
        if (size >= 20) {
            g.channel = be16_get(b + 12);
            const u32 type = be32_get(b + 16);
            g.channel_flag = type == 1;
            if (type != 2) {
                g.unit_address.scheme = type == 1 ? SCHEME_DMR_UNIT : SCHEME_ANALOG_UNIT;
            }
        }
        break;
    case API_DIAL_MSG_CAPABILITIES: {
        const u32 count = size >= 16 ? b[12] : 0;
        if (count > API_DIAL_CAPABILITIES_MAX || 16 + 8 * count > size) {
            evlog_record_input(API_EVLOG_TEXT_CAPABILITIES, SYS_HERE(), count, size);
            break;
        }
        u32 mode = MODE_NONE;
        for (u32 i = 0; i < count; ++i) {
            if (be32_get(b + 20 + 8 * i) == 1) {
                mode = be32_get(b + 16 + 8 * i);
                if (mode >= 5 && mode <= 8) {
                    g.other_address.scheme = mode + 7;
                }
                break;
            }
        }
        g.mode = g.channel_flag ? 3 : mode;
        break;
    }
    case uimsg_1c48::ID:
        if (size >= uimsg_1c48::REASON + 4 && b[9] == API_TEXT_SUB_ADDRESS &&
            be32_get(b + uimsg_1c48::FIRST) == 1) {
            const u32 outcome = be32_get(b + uimsg_1c48::OUTCOME);
            if (outcome == 3 || outcome == 4) {
                take_outcome(STATE_SENT);
            } else if (outcome == 5) {
                take_outcome(STATE_FAILED);
            }
        }
        break;
    case API_DIAL_MSG_RESULT:
        // Sub-address 6 also carries the status messages' dials: only the answer to this
        // request's own dial, while it is sending, changes it.
        if (size >= API_DIAL_RESULT_BYTES && b[9] == API_TEXT_SUB_ADDRESS &&
            g.current.state == STATE_SENDING &&
            b[API_DIAL_RESULT_SEQUENCE_AT] == static_cast<u8>(g.current.id % 255)) {
            const u32 code = be32_get(b + API_DIAL_RESULT_CODE_AT);
            if (code != API_DIAL_RESULT_DIALLED) {
                take_outcome(code == 19 ? STATE_SENT : STATE_FAILED);
            }
        }
        break;
    case uimsg_1d5c::ID:
        if (size >= uimsg_1d5c::BYTES) {
            on_received(b);
        }
        break;
    default: break;
    }
}

void api_textmsg_test_reset(void) { g = State{}; }
void api_textmsg_test_restart(void) {
    State kept{};
    kept.capabilities = g.capabilities;
    kept.send = g.send;
    kept.received = g.received;
    kept.latest = g.latest;
    g = kept;
    load();
}
u32 api_textmsg_current_state(void) { return g.current.state; }
u32 api_textmsg_current_id(void) { return g.current.id; }
