// api/api_voice_talk.cpp: voice/v0/talk and voice/v0/talk/intent.
#include <cstring>

#include "api/api_core.h"
#include "api/api_pb.h"
#include "api/api_voice.h"
#include "board/platform_table.h"
#include "hooks/evlog.h"
#include "hooks/fatal.h"
#include "hooks/heap.h"
#include "platform/byteorder.h"
#include "runtime/task.h"
#include "runtime/timer.h"

namespace {

constexpr u32 kTalkBodyMax = 2;
constexpr u32 kRouteNone = 3;

struct Talk {
    u8 intent;
    u8 ended;
    u8 transmitting;
    u8 connected;
    u8 needs_connection;
    u32 route_kind = kRouteNone;
    Timer *timer;
    CoapResource *status;
    CoapResource *intent_resource;
};
Talk g{};

u32 word(const u8 *m, u32 length, u32 at) { return at + 4 <= length ? be32_get(m + at) : 0; }

void send_ptt(MessageId id, u32 first, u32 second, bool second_is_u16) {
    auto *m = static_cast<u8 *>(mem_calloc(1, API_TALK_MSG_BYTES));
    TaskMessage *head = reinterpret_cast<TaskMessage *>(m);
    head->length = API_TALK_MSG_BYTES;
    head->kind = MSG_KIND_BUILT;
    m[8] = board_local_platform();
    m[9] = API_TALK_SUB_ADDRESS;
    m[10] = board_local_platform();
    m[11] = API_TALK_SUB_ADDRESS;
    be32_put(m + 12, first);
    if (second_is_u16) {
        be16_put(m + 16, static_cast<u16>(second));
    } else {
        be32_put(m + 16, second);
    }
    msg_send(TASK_PERS, id, head);
}
// A press or a release: the request, then the input indication.
void send_press(bool press) {
    send_ptt(API_TALK_MSG_REQUEST, 3, 1, true);
    send_ptt(API_TALK_MSG_INPUT, press ? 0 : 1, 1, false);
}

void timer_fired(void *);
void timer_expiry(void) { msg_post_call(TASK_PERS, timer_fired); }

u32 refresh(void) {
    const u32 state = api_talk_state();
    if (state == API_TALK_REQUESTED && g.timer == nullptr) {
        g.timer = tmr_create_callback(timer_expiry);
        tmr_start(g.timer, API_TALK_INTENT_MS);
    } else if (state != API_TALK_REQUESTED && g.timer != nullptr) {
        tmr_delete(&g.timer);
    }
    if (g.status == nullptr) {
        fatal(0, 0, SYS_HERE());
    }
    const u32 r = coap_resource_changed(g.status);
    api_schedule_pump();
    return r;
}
// After a radio event: a failed notification is recorded (the observers are the peers').
void refresh_after(MessageId id) {
    const u32 r = refresh();
    if (r != COAP_OK) {
        evlog_record_input(API_EVLOG_TALK_REFRESH, SYS_HERE(), r, id);
    }
}

void end_intent(void) {
    g.intent = 0;
    g.ended = 1;
    send_press(false);
}

void timer_fired(void *) {
    if (g.timer != nullptr) {
        end_intent();
        refresh_after(0);
    }
}

int status_get(CoapMessage *response) {
    pb_TalkStatus body = pb_TalkStatus_init_zero;
    body.has_state = true;
    body.state = api_talk_state();
    u8 buffer[kTalkBodyMax];
    pb_ostream_t stream = pb_ostream_from_buffer(buffer, sizeof buffer);
    if (!pb_encode(&stream, pb_TalkStatus_fields, &body)) {
        api_respond_error(response, COAP_INTERNAL_ERROR, "pb_TalkStatus encoding error");
        return COAP_HANDLER_ERROR;
    }
    return api_respond_payload(nullptr, response, buffer, static_cast<u16>(stream.bytes_written))
               ? COAP_HANDLER_OK
               : COAP_HANDLER_ERROR;
}

// The radio's messages, in a deferred call of the PERS task (a copy of the message).
struct Copy {
    u16 id;
    u16 length;
    u8 bytes[28];
};
void on_message(void *payload) {
    const Copy *c = static_cast<const Copy *>(payload);
    const u32 w1 = word(c->bytes, c->length, 12);
    const u32 w2 = word(c->bytes, c->length, 16);
    const u8 had_intent = g.intent;
    switch (c->id) {
    case API_TALK_MSG_SERVICE:
        if (g.intent != 0 && w1 != 0) {
            end_intent();
        }
        if (had_intent != 0) {
            // A notification that cannot be started after the service report is recorded like
            // every other: the observers are the network peers'.
            refresh_after(c->id);
        }
        return;
    case API_TALK_MSG_DIAL:
        if (g.intent != 0 && g.needs_connection != 0 &&
            (w2 == 0 || w2 == 1 || w2 == 2 || w2 == 10 || w2 == 12 || w2 == 13)) {
            end_intent();
            refresh_after(c->id);
        }
        return;
    case API_TALK_MSG_TX:
        if (w2 == 1) {
            g.transmitting = 1;
        } else if (w2 == 0 || w2 == 2) {
            g.transmitting = 0;
        }
        if (g.intent != 0 && w2 == 2) {
            end_intent();
        }
        if (had_intent != 0) {
            refresh_after(c->id);
        }
        return;
    case API_TALK_MSG_ROUTE:
        if (g.intent != 0) {
            g.route_kind = w1;
            refresh_after(c->id);
        }
        return;
    case API_TALK_MSG_CALL_STATE:
        if (g.intent != 0 && word(c->bytes, c->length, 24) == 1) {
            end_intent();
        }
        if (had_intent != 0) {
            refresh_after(c->id);
        }
        return;
    default:
        return;
    }
}

}  // namespace

void api_voice_talk_create(void) {
    if (g.status != nullptr || g.intent_resource != nullptr) {
        fatal(0, 0, SYS_HERE());
    }
    const CoapResourceAttributes status{COAP_FORMAT_PROTOBUF, COAP_METHOD_GET, 0};
    g.status = coap_resource_create("voice/v0/talk", nullptr, &status, api_talk_status_handler,
                                    api_talk_status_observe, COAP_NOTIFY_INTERVAL_S);
    const CoapResourceAttributes intent{COAP_FORMAT_PROTOBUF,
                                        COAP_METHOD_PUT | COAP_METHOD_DELETE, 0};
    g.intent_resource = coap_resource_create("voice/v0/talk/intent", nullptr, &intent,
                                             api_talk_intent_handler, nullptr, 0);
    if (g.status == nullptr || g.intent_resource == nullptr) {
        fatal(0, 0, SYS_HERE());
    }
}

// The talk group's share of the voice group's event hook.
void api_voice_talk_event(const TaskMessage *message) {
    switch (message->id) {
    case API_TALK_MSG_HEAD: {
        const u8 *b = reinterpret_cast<const u8 *>(message);
        g.needs_connection = word(b, message->length, 12) == 1 ? 1 : 0;
        return;
    }
    case API_TALK_MSG_SERVICE:
    case API_TALK_MSG_DIAL:
    case API_TALK_MSG_TX:
    case API_TALK_MSG_ROUTE:
    case API_TALK_MSG_CALL_STATE: {
        Copy *c = static_cast<Copy *>(msg_alloc_call(TASK_PERS, on_message, sizeof(Copy)));
        std::memset(c, 0, sizeof *c);
        c->id = message->id;
        c->length = message->length < sizeof c->bytes ? message->length : sizeof c->bytes;
        std::memcpy(c->bytes, message, c->length);
        msg_post(TASK_PERS);
        return;
    }
    default:
        return;
    }
}

u32 api_talk_state(void) {
    if (g.ended != 0) {
        return API_TALK_ENDED;
    }
    if (g.intent == 0) {
        return API_TALK_IDLE;
    }
    if (g.transmitting == 0 || g.route_kind != 1) {
        return API_TALK_REQUESTED;
    }
    if (g.needs_connection == 0 || g.connected != 0) {
        return API_TALK_TALKING;
    }
    return API_TALK_REQUESTED;
}

int api_talk_status_handler(CoapMessage *, CoapMessage *response) { return status_get(response); }
int api_talk_status_observe(CoapObserver *, CoapMessage *notification) {
    return status_get(notification);
}

int api_talk_intent_handler(CoapMessage *request, CoapMessage *response) {
    if (request->code == COAP_PUT) {
        if (g.intent != 0) {
            response->code = COAP_CHANGED;
        } else {
            g.intent = 1;
            g.ended = 0;
            response->code = COAP_CREATED;
            send_press(true);
        }
    } else {
        g.intent = 0;
        g.ended = 0;
        response->code = COAP_DELETED;
        send_press(false);
    }
    if (refresh() != COAP_OK) {
        api_respond_error(response, COAP_INTERNAL_ERROR, "Refresh status error");
    }
    return COAP_HANDLER_OK;
}

void api_talk_session_connected(void) {
    g.connected = 1;
    if (g.intent != 0 && g.needs_connection != 0) {
        refresh_after(0);
    }
}

void api_talk_session_ended(void) {
    g.connected = 0;
    if (g.intent != 0 && g.needs_connection != 0) {
        end_intent();
        refresh_after(0);
    }
}

void api_voice_talk_test_reset(void) {
    if (g.timer != nullptr) {
        tmr_delete(&g.timer);
    }
    g = Talk{};
}
bool api_talk_timer_for_tests(void) { return g.timer != nullptr; }
