// api/api_dialler.cpp
#include "api/api_dialler.h"

#include <cstring>

#include "api/api_core.h"
#include "api/api_pb.h"
#include "api/coap/coap_resource.h"
#include "api/proto/api_bodies.pb.h"
#include "board/platform_table.h"
#include "hooks/evlog.h"
#include "hooks/fatal.h"
#include "hooks/heap.h"
#include "platform/byteorder.h"
#include "radio_hw/plat_sel.h"
#include "runtime/timer.h"
#include "runtime/task.h"

#include <pb_decode.h>
#include <pb_encode.h>

namespace {

constexpr u8 NO_DIAL = 0xFF;
constexpr u32 TARGET_MAX = 137;

struct Pending {
    u8 sequence = NO_DIAL;
    u8 *payload = nullptr;
    u32 length = 0;
    u32 result = 0;
    u64 dialled_ms = 0;  // when the dial request went to the radio
};

struct State {
    CoapResource *resource = nullptr;
    u32 kinds[API_DIAL_CAPABILITIES_MAX] = {};
    u32 count = 0;
    PbBuffer encoded{nullptr, 0};
    bool have_encoding = false;
    Pending pending;
    u8 counter = 0;
};
State g;

// The scheme names of a dial kind, in the order the capabilities list them.
u32 names_of(u32 kind, const char *names[2]) {
    switch (kind) {
    case 1: names[0] = "dtmf"; return 1;
    case 3: names[0] = "p25-unit"; return 1;
    case 4: names[0] = "dmr-unit"; return 1;
    case 5: names[0] = "mpt-1327"; return 1;
    case 6: names[0] = "mpt-1343"; return 1;
    case 7: names[0] = "nokia-ann"; return 1;
    case 8: names[0] = "dmr-tier3"; return 1;
    case 10:
        names[0] = "dmr-unit";
        names[1] = "dmr-group";
        return 2;
    default: return 0;
    }
}

bool encode_names(pb_ostream_t *stream, const pb_field_t *field, void *const *) {
    for (u32 i = 0; i < g.count; ++i) {
        const char *names[2] = {};
        const u32 n = names_of(g.kinds[i], names);
        for (u32 k = 0; k < n; ++k) {
            if (!pb_encode_tag_for_field(stream, field) ||
                !pb_encode_string(stream, reinterpret_cast<const pb_byte_t *>(names[k]),
                                  std::strlen(names[k]))) {
                return false;
            }
        }
    }
    return true;
}

void clear_pending(void) {
    mem_free(g.pending.payload);
    g.pending = Pending{};
}

bool digits_only(const char *s, const char *allowed_extra) {
    if (*s == '\0') {
        return false;
    }
    for (; *s != '\0'; ++s) {
        const bool extra = allowed_extra != nullptr && std::strchr(allowed_extra, *s) != nullptr;
        if ((*s < '0' || *s > '9') && !extra) {
            return false;
        }
    }
    return true;
}

bool put(char out[API_DIAL_STRING_MAX + 1], const char *prefix, const char *address) {
    const size_t p = std::strlen(prefix);
    const size_t a = std::strlen(address);
    if (p + a > API_DIAL_STRING_MAX) {
        return false;
    }
    std::memcpy(out, prefix, p);
    std::memcpy(out + p, address, a);
    out[p + a] = '\0';
    return true;
}

void copy_prefix(char *out, const char *text) { std::memcpy(out, text, std::strlen(text) + 1); }

void send_dial(u32 kind, const char *dial) {
    auto *m = static_cast<u8 *>(mem_calloc(1, API_DIAL_REQUEST_BYTES));
    auto *head = reinterpret_cast<TaskMessage *>(m);
    head->length = API_DIAL_REQUEST_BYTES;
    head->id = API_DIAL_MSG_REQUEST;
    head->kind = MSG_KIND_BUILT;
    m[8] = board_local_platform();
    m[9] = API_DIAL_SUB_ADDRESS;
    m[10] = board_local_platform();
    m[11] = API_DIAL_SUB_ADDRESS;
    const u32 length = static_cast<u32>(std::strlen(dial));
    be16_put(m + API_DIAL_SELECTION_AT, plat_get_active_sel_id());
    be32_put(m + API_DIAL_KIND_AT, kind);
    m[API_DIAL_SEQUENCE_AT] = g.pending.sequence;
    be16_put(m + API_DIAL_LENGTH_AT, static_cast<u16>(length));
    std::memcpy(m + API_DIAL_STRING_AT, dial, length);
    msg_send(TASK_PERS, API_DIAL_MSG_REQUEST, head);
}

int answer_get(CoapMessage *request, CoapMessage *response) {
    if (!g.have_encoding) {
        api_respond_error(response, COAP_SERVICE_UNAVAILABLE, "Empty encoded capabilities");
        return COAP_HANDLER_OK;
    }
    api_respond_payload(request, response, g.encoded.data, static_cast<u16>(g.encoded.length));
    return COAP_HANDLER_OK;
}

int bad_target(CoapMessage *response) {
    api_respond_error(response, COAP_BAD_REQUEST, "Payload empty or no target");
    return COAP_HANDLER_OK;
}

bool same_as_pending(const u8 *payload, u32 length) {
    return length == g.pending.length &&
           (length == 0 || std::memcmp(payload, g.pending.payload, length) == 0);
}

int post(CoapMessage *request, CoapMessage *response) {
    const u8 *payload = request->payload;
    const u32 length = request->payload_length;
    if (g.pending.sequence != NO_DIAL &&
        sys_time_ms() - g.pending.dialled_ms >= API_DIAL_KEEP_MS) {
        // Kept long past the layer's time-out, the dial's result is given up so that it blocks
        // no other dial: its own POST, if still waiting, hears that it failed.
        evlog_record_input(API_EVLOG_DIAL_DROPPED, SYS_HERE(), g.pending.sequence,
                           g.pending.result);
        const bool same = same_as_pending(payload, length);
        clear_pending();
        if (same) {
            api_respond_error(response, COAP_SERVICE_UNAVAILABLE, "Dial result lost");
            return COAP_HANDLER_OK;
        }
    }
    if (g.pending.sequence != NO_DIAL) {
        if (!same_as_pending(payload, length)) {
            api_respond_error(response, COAP_SERVICE_UNAVAILABLE, "Request mismatch");
            return COAP_HANDLER_OK;
        }
        if (g.pending.result == 0) {
            return COAP_HANDLER_POSTPONE;
        }
        response->code = g.pending.result;
        clear_pending();
        return COAP_HANDLER_OK;
    }
    if (payload == nullptr || length == 0) {
        return bad_target(response);
    }
    char target[TARGET_MAX + 1] = {};
    PbStringBuffer target_arg = {target, TARGET_MAX};
    pb_DialRequest m = pb_DialRequest_init_zero;
    m.target.funcs.decode = api_pb_decode_string_cb;
    m.target.arg = &target_arg;
    pb_istream_t stream = pb_istream_from_buffer(payload, length);
    if (!pb_decode(&stream, pb_DialRequest_fields, &m)) {
        return bad_target(response);
    }
    char *colon = std::strchr(target, ':');
    if (colon == nullptr) {
        return bad_target(response);
    }
    *colon = '\0';
    char dial[API_DIAL_STRING_MAX + 1] = {};
    const u32 kind = api_dial_string(target, colon + 1, plat_get_active_sel_id(),
                                     m.has_prefix_digit ? m.prefix_digit : 0,
                                     m.has_alternate && m.alternate, dial);
    if (kind == 0) {
        return bad_target(response);
    }
    g.pending.sequence = g.counter;
    g.pending.result = 0;
    g.pending.payload = static_cast<u8 *>(mem_calloc(1, length));
    std::memcpy(g.pending.payload, payload, length);
    g.pending.length = length;
    g.pending.dialled_ms = sys_time_ms();
    g.counter = static_cast<u8>(g.counter + 1 == NO_DIAL ? 0 : g.counter + 1);
    send_dial(kind, dial);
    return COAP_HANDLER_POSTPONE;
}

void on_capabilities(const u8 *b, u32 size) {
    const u32 count = b[12];
    if (count > API_DIAL_CAPABILITIES_MAX || 16 + 8 * count > size) {
        evlog_record_input(API_EVLOG_DIAL_CAPABILITIES, SYS_HERE(), count, size);
        return;
    }
    g.count = count;
    for (u32 i = 0; i < count; ++i) {
        g.kinds[i] = be32_get(b + 16 + 8 * i);
    }
    api_pb_buffer_free(&g.encoded);
    pb_SchemeList list = pb_SchemeList_init_zero;
    list.schemes.funcs.encode = encode_names;
    if (!api_pb_encode_alloc(&g.encoded, &list, pb_SchemeList_fields)) {
        fatal(count, 0, SYS_HERE());  // our own names always encode
    }
    g.have_encoding = true;
    api_schedule_pump();
}

void on_result(const u8 *b) {
    if (b[8] != board_local_platform() || b[9] != API_DIAL_SUB_ADDRESS ||
        g.pending.sequence == NO_DIAL || b[API_DIAL_RESULT_SEQUENCE_AT] != g.pending.sequence ||
        sys_time_ms() - g.pending.dialled_ms >= API_DIAL_KEEP_MS) {
        return;
    }
    g.pending.result = be32_get(b + API_DIAL_RESULT_CODE_AT) == API_DIAL_RESULT_DIALLED
                           ? COAP_CREATED
                           : COAP_SERVICE_UNAVAILABLE;
    api_schedule_pump();
}

}  // namespace

u32 api_dial_string(const char *scheme, const char *address, u16 selection, u32 prefix_digit,
                    bool alternate, char out[API_DIAL_STRING_MAX + 1]) {
    out[0] = '\0';
    if (selection == API_DIAL_SELECTION_DIALLED) {
        static const struct {
            const char *name;
            u32 kind;
            bool group;
        } kSchemes[] = {{"mpt-1343", 6, false}, {"mpt-1327", 5, false}, {"nokia-ann", 7, false},
                        {"dmr-tier3", 8, false}, {"dmr-unit", 10, false}, {"dmr-group", 10, true}};
        for (const auto &s : kSchemes) {
            if (std::strcmp(scheme, s.name) != 0) {
                continue;
            }
            if (!digits_only(address, nullptr) || (!alternate && prefix_digit > 9)) {
                return 0;
            }
            char prefix[8] = {};
            if (alternate) {
                copy_prefix(prefix, s.group ? "*9*1*" : "*9*");
            } else if (prefix_digit == 0) {
                copy_prefix(prefix, s.group ? "*1*" : "");
            } else {
                prefix[0] = '*';
                prefix[1] = '8';
                prefix[2] = static_cast<char>('0' + prefix_digit);
                prefix[3] = '*';
                if (s.group) {
                    copy_prefix(prefix + 4, "1*");
                }
            }
            return put(out, prefix, address) ? s.kind : 0;
        }
        return 0;
    }
    u32 kind = 0;
    const char *extra = nullptr;
    if (std::strcmp(scheme, "p25-unit") == 0) {
        kind = 3;
    } else if (std::strcmp(scheme, "dmr-unit") == 0) {
        kind = 4;
    } else if (std::strcmp(scheme, "dtmf") == 0) {
        kind = 1;
        extra = "*#";
    }
    if (kind == 0 || !digits_only(address, extra) || !put(out, "", address)) {
        out[0] = '\0';
        return 0;
    }
    return kind;
}

void api_dialler_create(void) {
    if (g.resource != nullptr) {
        fatal(0, 0, SYS_HERE());
    }
    const CoapResourceAttributes a{COAP_FORMAT_PROTOBUF, COAP_METHOD_GET | COAP_METHOD_POST, 0};
    g.resource = coap_resource_create("voice/v0/dialler", nullptr, &a, api_dialler_handler,
                                      [](CoapObserver *, CoapMessage *notification) {
                                          return answer_get(nullptr, notification);
                                      },
                                      COAP_NOTIFY_INTERVAL_S);
    if (g.resource == nullptr) {
        fatal(0, 0, SYS_HERE());
    }
}

void api_dialler_event(const TaskMessage *message) {
    const u8 *b = reinterpret_cast<const u8 *>(message);
    if (message->id == API_DIAL_MSG_CAPABILITIES && message->length >= 16) {
        on_capabilities(b, message->length);
    } else if (message->id == API_DIAL_MSG_RESULT && message->length >= API_DIAL_RESULT_BYTES) {
        on_result(b);
    }
}

int api_dialler_handler(CoapMessage *request, CoapMessage *response) {
    if (request->code == COAP_POST) {
        return post(request, response);
    }
    return answer_get(request, response);
}

void api_dialler_test_reset(void) {
    api_pb_buffer_free(&g.encoded);
    clear_pending();
    g = State{};
}
