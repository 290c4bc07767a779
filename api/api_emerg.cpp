// api/api_emerg.cpp: the emergency group: emergency/v0 (the emergency state, observable) and
// emergency/v0/intent (PUT raises, DELETE cancels).
#include "api/api_emerg.h"

#include <cstring>

#include "api/api_core.h"
#include "api/api_groups.h"
#include "api/api_pb.h"
#include "api/coap/coap_resource.h"
#include "board/platform_table.h"
#include "hooks/evlog.h"
#include "hooks/fatal.h"
#include "platform/byteorder.h"
#include "runtime/task.h"
#include "features/feat_emerg.h"
#include "ui/engine/uimsg_head.h"

namespace {

constexpr u32 kStatusBodyMax = 6;
constexpr u32 kStatusBytes = FEAT_EMERG_STATUS_BYTES, kChannelBytes = uimsg_1c18::BYTES;
constexpr u32 kStatusCodeAt = FEAT_EMERG_ST_CODE, kChannelFlagsAt = uimsg_1c18::FLAGS;
constexpr u32 kAvailableBit = 0x10;

struct Group {
    u8 active;
    u8 status3_seen;
    u8 raised_here;
    u8 available;
    CoapResource *status;
    CoapResource *intent;
};
Group g{};

void notify(void) {
    if (g.status == nullptr) {
        return;
    }
    // The observers are the network peers': a notification that cannot be started (memory
    // their registrations hold) is recorded, and the next change or the periodic notification
    // tells them.
    const u32 r = coap_resource_changed(g.status);
    if (r != COAP_OK) {
        evlog_record_input(API_EVLOG_EMERG_NOTIFY, SYS_HERE(), r, 0);
    }
    api_schedule_pump();
}

int status_get(CoapMessage *response) {
    pb_EmergencyStatus body = pb_EmergencyStatus_init_zero;
    body.has_emergency_active = true;
    body.emergency_active = g.active != 0;
    if (g.active != 0) {
        body.has_status3_seen = true;
        body.status3_seen = g.status3_seen != 0;
    }
    body.has_emergency_available = true;
    body.emergency_available = g.available != 0;
    u8 buffer[kStatusBodyMax];
    pb_ostream_t stream = pb_ostream_from_buffer(buffer, sizeof buffer);
    if (!pb_encode(&stream, pb_EmergencyStatus_fields, &body)) {
        api_respond_error(response, COAP_INTERNAL_ERROR, "pb_EmergencyStatus encoding error");
        evlog_record(API_EVLOG_EMERG_ENCODE, SYS_HERE(), 0, 0);
        return COAP_HANDLER_ERROR;
    }
    return api_respond_payload(nullptr, response, buffer, static_cast<u16>(stream.bytes_written))
               ? COAP_HANDLER_OK
               : COAP_HANDLER_ERROR;
}

void on_status_call(void *payload) {
    api_emerg_on_status(be32_get(static_cast<const u8 *>(payload) + kStatusCodeAt));
}
void on_channel_call(void *payload) {
    api_emerg_on_channel(be32_get(static_cast<const u8 *>(payload) + kChannelFlagsAt));
}

}  // namespace

void api_emerg_create(void) {
    if (g.status != nullptr || g.intent != nullptr) {
        fatal(0, 0, SYS_HERE());
    }
    const CoapResourceAttributes status{COAP_FORMAT_PROTOBUF, COAP_METHOD_GET, 0};
    g.status = coap_resource_create("emergency/v0", nullptr, &status, api_emerg_status_handler,
                                    api_emerg_status_observe, COAP_NOTIFY_INTERVAL_S);
    const CoapResourceAttributes intent{COAP_FORMAT_PROTOBUF,
                                        COAP_METHOD_PUT | COAP_METHOD_DELETE, 0};
    g.intent = coap_resource_create("emergency/v0/intent", nullptr, &intent,
                                    api_emerg_intent_handler, nullptr, 0);
    if (g.status == nullptr || g.intent == nullptr) {
        fatal(0, 0, SYS_HERE());
    }
    g.active = g.status3_seen = g.raised_here = g.available = 0;
}

void api_emerg_event(const TaskMessage *message) {
    if (message->id == FEAT_EMERG_MSG_STATUS) {
        api_repost_copy(message, kStatusBytes, on_status_call);
    } else if (message->id == uimsg_1c18::ID) {
        api_repost_copy(message, kChannelBytes, on_channel_call);
    }
}

int api_emerg_status_handler(CoapMessage *, CoapMessage *response) { return status_get(response); }
int api_emerg_status_observe(CoapObserver *, CoapMessage *notification) {
    return status_get(notification);
}

void api_emerg_on_status(u32 code) {
    switch (code) {
    case 0: case 1: case 9: case 13: case 16:
    case 14: case 15:  // the alarm cycle started
        if (g.active == 0) {
            g.active = 1;
            notify();
        }
        return;
    case 3: {
        const bool changed = g.active == 0 || g.status3_seen == 0;
        g.active = g.status3_seen = 1;
        if (changed) {
            notify();
        }
        return;
    }
    case 2: case 4: case 5: case 10: case 11: case 12: case 17: {
        const bool changed = (g.active | g.status3_seen | g.raised_here) != 0;
        g.active = g.status3_seen = g.raised_here = 0;
        if (changed) {
            notify();
        }
        return;
    }
    default:  // 6, 7, 8, the countdown (19) and anything unknown
        return;
    }
}

void api_emerg_on_channel(u32 flags) {
    const u8 available = (flags & kAvailableBit) != 0 ? 1 : 0;
    if (available != g.available) {
        g.available = available;
        notify();
    }
}

int api_emerg_intent_handler(CoapMessage *request, CoapMessage *response) {
    if (g.available == 0) {
        api_respond_error(response, COAP_SERVICE_UNAVAILABLE, "Not supported");
        return COAP_HANDLER_OK;
    }
    if (request->code == COAP_PUT) {
        if (g.raised_here != 0) {
            response->code = COAP_CHANGED;
            return COAP_HANDLER_OK;
        }
        response->code = COAP_CREATED;
        g.raised_here = 1;
        if (g.active == 0) {
            api_emerg_send_request(true);
        }
        return COAP_HANDLER_OK;
    }
    response->code = COAP_DELETED;
    g.raised_here = 0;
    api_emerg_send_request(false);
    return COAP_HANDLER_OK;
}

void api_emerg_send_request(bool raise) {
    alignas(8) u8 m[FEAT_EMERG_REQUEST_BYTES] = {};
    TaskMessage *head = reinterpret_cast<TaskMessage *>(m);
    head->length = sizeof m;
    head->id = FEAT_EMERG_MSG_REQUEST;
    head->kind = MSG_KIND_INLINE;
    m[8] = board_local_platform();
    m[9] = API_EMERG_SUB_ADDRESS;
    m[10] = board_local_platform();
    m[11] = API_EMERG_SUB_ADDRESS;
    be32_put(m + 12, raise ? API_EMERG_RAISE : API_EMERG_CANCEL);  // UI message words
    msg_send_copy(TASK_PERS, head);
}

void api_emerg_test_reset(void) { g = Group{}; }
