// api/api_audio.cpp: the audio group (see api_audio.h).
#include "api/api_audio.h"

#include "api/api_core.h"
#include "api/api_groups.h"
#include "api/api_pb.h"
#include "board/hal.h"
#include "hooks/evlog.h"
#include "hooks/fatal.h"
#include "radio_hw/audio_mode.h"
#include "runtime/message.h"
#include "runtime/task.h"
#include "runtime/timer.h"

namespace {

constexpr MessageId MSG_LEVEL_REPORT = 0x1D12;
constexpr u32 STATUS_BODY_MAX = 2;

struct Group {
    u8 output_active;
    u8 last_volume;
    u8 last_valid;
    u8 pending;
    Timer *holdoff;
    CoapResource *output;
    CoapResource *volume;
};
Group g{};

void changed(CoapResource *resource) {
    if (resource == nullptr) {
        return;
    }
    // The observers are network peers: a notification that cannot be started (the memory their
    // registrations hold) is recorded, and the next change or the periodic one tells them.
    const u32 r = coap_resource_changed(resource);
    if (r != COAP_OK) {
        evlog_record_input(API_EVLOG_AUDIO_NOTIFY, SYS_HERE(), r, 0);
    }
    api_schedule_pump();
}

void holdoff_expired(void) {
    msg_post_call(TASK_PERS, [](void *) { api_audio_holdoff_end(); });
}

void notify_volume(void) {
    changed(g.volume);
    if (g.holdoff == nullptr) {
        g.holdoff = tmr_create_callback(holdoff_expired);
    }
    if (g.holdoff != nullptr) {
        tmr_start(g.holdoff, API_AUDIO_HOLDOFF_MS);
    }
    g.pending = 0;
}

int output_get(CoapMessage *response) {
    // pb_AudioStatus: field 1 (bool) always present.
    const u8 body[STATUS_BODY_MAX] = {0x08, static_cast<u8>(g.output_active != 0 ? 1 : 0)};
    return api_respond_payload(nullptr, response, body, sizeof body) ? COAP_HANDLER_OK
                                                                     : COAP_HANDLER_ERROR;
}

int volume_get(CoapMessage *response) {
    const u8 percent = api_audio_level_to_percent(hal_volume_level());
    PbBuffer body{};
    if (!api_pb_encode_value(&body, percent)) {
        api_respond_error(response, COAP_INTERNAL_ERROR, "pb_Volume encoding error");
        evlog_record(API_EVLOG_AUDIO_ENCODE, SYS_HERE(), 1, 0);
        return COAP_HANDLER_ERROR;
    }
    const bool ok = api_respond_payload(nullptr, response, body.data, static_cast<u16>(body.length));
    api_pb_buffer_free(&body);
    if (!ok) {
        return COAP_HANDLER_ERROR;
    }
    g.last_volume = percent;
    g.last_valid = 1;
    return COAP_HANDLER_OK;
}

}  // namespace

u8 api_audio_level_to_percent(u8 level) { return static_cast<u8>((u32{level} * 100u + 127u) / 255u); }
u8 api_audio_percent_to_level(u32 percent) {
    const u32 p = percent > 100 ? 100 : percent;
    return static_cast<u8>((p * 255u + 50u) / 100u);
}

void api_audio_create(void) {
    if (g.output != nullptr || g.volume != nullptr) {
        fatal(0, 0, SYS_HERE());
    }
    const CoapResourceAttributes attributes{
        COAP_FORMAT_PROTOBUF, COAP_METHOD_GET | COAP_METHOD_PUT | COAP_METHOD_DELETE, 0};
    g.output = coap_resource_create("audio/v0/output", nullptr, &attributes,
                                    api_audio_output_handler, api_audio_output_observe,
                                    COAP_NOTIFY_INTERVAL_S);
    g.volume = coap_resource_create("audio/v0/volume", nullptr, &attributes,
                                    api_audio_volume_handler, api_audio_volume_observe,
                                    COAP_NOTIFY_INTERVAL_S);
    if (g.output == nullptr || g.volume == nullptr) {
        fatal(0, 0, SYS_HERE());
    }
    g.last_valid = 0;
}

void api_audio_event(const TaskMessage *message) {
    if (message->id == MSG_LEVEL_REPORT) {
        msg_post_call(TASK_PERS, [](void *) { api_audio_volume_changed(); });
    }
}

int api_audio_output_handler(CoapMessage *request, CoapMessage *response) {
    if (request->code == COAP_GET) {
        return output_get(response);
    }
    if (request->code == COAP_PUT) {
        response->code = g.output_active != 0 ? COAP_CHANGED : COAP_CREATED;
        audio_lease_y_post_request(API_AUDIO_OUTPUT_TYPE, 0, api_audio_output_state);
        return COAP_HANDLER_OK;
    }
    response->code = COAP_DELETED;
    audio_lease_y_post_release(api_audio_output_state);
    return COAP_HANDLER_OK;
}

int api_audio_output_observe(CoapObserver *, CoapMessage *notification) {
    return output_get(notification);
}

void api_audio_output_state(u32 code) {
    auto *p = static_cast<u32 *>(msg_alloc_call(
        TASK_PERS, [](void *payload) { api_audio_output_update(*static_cast<u32 *>(payload)); },
        sizeof(u32)));
    *p = code;
    msg_post(TASK_PERS);
}

void api_audio_output_update(u32 code) {
    const u8 before = g.output_active;
    if (code == AUDIO_LEASE_STARTED) {
        g.output_active = 1;
    } else if (code == AUDIO_LEASE_ENDED) {
        g.output_active = 0;
    }
    // Observers hear a change of the output at once, not at the next periodic notification.
    if (g.output_active != before) {
        changed(g.output);
    } else {
        api_schedule_pump();
    }
}

int api_audio_volume_handler(CoapMessage *request, CoapMessage *response) {
    if (request->code == COAP_GET) {
        return volume_get(response);
    }
    if (request->code == COAP_PUT) {
        if (request->payload == nullptr || request->payload_length == 0) {
            api_respond_error(response, COAP_BAD_REQUEST, "Empty payload");
            return COAP_HANDLER_OK;
        }
        u32 percent = 0;
        if (!api_pb_decode_value(&percent, request->payload, request->payload_length)) {
            api_respond_error(response, COAP_BAD_REQUEST, "pb_Volume decoding error");
            return COAP_HANDLER_OK;
        }
        if (percent > 100) {
            api_respond_error(response, COAP_BAD_REQUEST, "pb_Volume not a valid percentage");
            return COAP_HANDLER_OK;
        }
        hal_volume_override(api_audio_percent_to_level(percent), API_AUDIO_RELEASE_PERCENT);
        api_schedule_pump();
        g.last_volume = static_cast<u8>(percent);
        g.last_valid = 1;
        response->code = COAP_CHANGED;
        return COAP_HANDLER_OK;
    }
    hal_volume_cancel_override();
    api_schedule_pump();
    response->code = COAP_DELETED;
    return COAP_HANDLER_OK;
}

int api_audio_volume_observe(CoapObserver *, CoapMessage *notification) {
    return volume_get(notification);
}

void api_audio_volume_changed(void) {
    if (g.volume == nullptr) {
        return;
    }
    if (g.last_valid != 0) {
        const u8 percent = api_audio_level_to_percent(hal_volume_level());
        const u32 distance = percent > g.last_volume ? u32{percent} - g.last_volume
                                                     : u32{g.last_volume} - percent;
        if (distance <= 1) {
            return;
        }
    }
    if (g.holdoff != nullptr) {  // the hold-off runs until api_audio_holdoff_end
        g.pending = 1;
        return;
    }
    notify_volume();
}

void api_audio_holdoff_end(void) {
    if (g.holdoff != nullptr) {
        tmr_delete(&g.holdoff);
    }
    if (g.pending != 0) {
        g.pending = 0;
        notify_volume();
    }
}

u8 api_audio_output_active(void) { return g.output_active; }
void api_audio_test_reset(void) { g = Group{}; }
