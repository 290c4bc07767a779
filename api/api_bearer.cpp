// api/api_bearer.cpp: the bearer group (api_bearer.h).
#include "api/api_bearer.h"

#include <cstdio>
#include <cstring>

#include "api/api_core.h"
#include "api/api_groups.h"
#include "api/api_pb.h"
#include "api/api_radio.h"
#include "api/api_voice.h"
#include "hooks/evlog.h"
#include "hooks/fatal.h"
#include "platform/byteorder.h"
#include "radio_hw/plat_sel.h"
#include "runtime/task.h"
#include "runtime/timer.h"
#include "ui/engine/uimsg_api.h"

namespace {

constexpr u16 kLocalSelection = 0xFFFE;
constexpr s16 kFree = -1;
constexpr s16 kBuiltIn = -2;

struct BearerUri {
    u32 address;
    u16 port;
    char path[API_BEARER_PATH_MAX + 1];
};
static_assert(sizeof(BearerUri) == 108);

struct BearerSlot {
    u32 number;
    char id[API_BEARER_ID_MAX + 1];
    BearerUri uris[API_BEARER_URIS];
    s16 mark;
    CoapResource *resource;
};

struct Group {
    CoapResource *list;
    CoapResource *preference;
    BearerSlot slots[API_BEARER_SLOTS];
    ApiBearerPreference pref;
    Timer *pending_timer;
};
Group g{};

void clear_slot(u32 i) {
    BearerSlot &s = g.slots[i];
    if (s.resource != nullptr) {
        coap_resource_delete(s.resource);
    }
    s = BearerSlot{};
    s.number = i;
    s.mark = kFree;
}

void check_started(const CoapResource *resource) {
    if (!api_is_started() || resource == nullptr) {
        fatal(0, 0, SYS_HERE());
    }
}

int encode_failed(CoapMessage *response, const char *text, u32 which) {
    api_respond_error(response, COAP_INTERNAL_ERROR, "%s", text);
    evlog_record(API_EVLOG_BEARER_ENCODE, SYS_HERE(), which, 0);
    return COAP_HANDLER_ERROR;
}

int respond(CoapMessage *request, CoapMessage *response, PbBuffer *body) {
    const bool ok = api_respond_payload(request, response, body->data, static_cast<u16>(body->length));
    api_pb_buffer_free(body);
    return ok ? COAP_HANDLER_OK : COAP_HANDLER_ERROR;
}

// ---- the list ----------------------------------------------------------------------------------

bool encode_entries(pb_ostream_t *stream, const pb_field_t *field, void *const *) {
    for (const BearerSlot &s : g.slots) {
        if (s.mark == kFree) {
            continue;
        }
        pb_BearerEntry e = pb_BearerEntry_init_zero;
        e.bearer_id.funcs.encode = api_pb_encode_cstring_cb;
        e.bearer_id.arg = const_cast<char *>(s.id);
        e.has_network = true;
        api_network_fill_status(&e.network, s.number, false);
        if (!pb_encode_tag_for_field(stream, field) ||
            !pb_encode_submessage(stream, pb_BearerEntry_fields, &e)) {
            return false;
        }
    }
    return true;
}

int list_get(CoapMessage *request, CoapMessage *response) {
    pb_BearerList m = pb_BearerList_init_zero;
    m.bearers.funcs.encode = encode_entries;
    PbBuffer body{};
    if (!api_pb_encode_alloc(&body, &m, pb_BearerList_fields)) {
        return encode_failed(response, "pb_BearerList encoding error", 0);
    }
    if (body.length == 0) {
        api_pb_buffer_free(&body);
        response->code = COAP_CONTENT;
        return COAP_HANDLER_OK;
    }
    return respond(request, response, &body);
}

// ---- one bearer ----------------------------------------------------------------------------------

struct UriText {
    char text[API_BEARER_URI_TEXT_MAX + 1];
};

void uri_text(const BearerUri &u, UriText *out) {
    std::snprintf(out->text, sizeof out->text, "coap://%u.%u.%u.%u:%u/%s", u.address >> 24,
                  (u.address >> 16) & 0xFFu, (u.address >> 8) & 0xFFu, u.address & 0xFFu,
                  static_cast<unsigned>(u.port), u.path);
}

int bearer_get(const BearerSlot &s, CoapMessage *request, CoapMessage *response) {
    UriText texts[API_BEARER_URIS];
    rbpb_BearerRegistrationInfo m = rbpb_BearerRegistrationInfo_init_zero;
    m.bearer_id.funcs.encode = api_pb_encode_cstring_cb;
    m.bearer_id.arg = const_cast<char *>(s.id);
    m.has_uris = true;
    pb_callback_t *fields[API_BEARER_URIS] = {
        &m.uris.radio_uri, &m.uris.network_uri, &m.uris.voice_uri, &m.uris.presence_uri,
        &m.uris.group_affiliation_uri, &m.uris.uri_6, &m.uris.uri_7, &m.uris.uri_8,
        &m.uris.uri_9, &m.uris.uri_10, &m.uris.uri_11};
    for (u32 i = 0; i < API_BEARER_URIS; ++i) {
        if (i >= 3 && s.uris[i].path[0] == '\0') {
            continue;
        }
        uri_text(s.uris[i], &texts[i]);
        fields[i]->funcs.encode = api_pb_encode_cstring_cb;
        fields[i]->arg = texts[i].text;
    }
    PbBuffer body{};
    if (!api_pb_encode_alloc(&body, &m, rbpb_BearerRegistrationInfo_fields)) {
        return encode_failed(response, "rbpb_BearerRegistrationInfo encoding error", 1);
    }
    return respond(request, response, &body);
}

// ---- the preference --------------------------------------------------------------------------------

void pending_expired(void) {
    msg_post_call(TASK_PERS, [](void *) { api_bearer_pending_expired(); });
}

void end_pending(void) {
    g.pref.pending = API_BEARER_NO_TARGET;
    g.pref.result = 0;
    if (g.pending_timer != nullptr) {
        tmr_stop(g.pending_timer);
    }
}

int preference_get(CoapMessage *request, CoapMessage *response) {
    if (g.pref.pending != API_BEARER_NO_TARGET) {
        return COAP_HANDLER_POSTPONE;
    }
    if (g.pref.preferred >= API_BEARER_SLOTS) {
        response->code = COAP_CONTENT;
        return COAP_HANDLER_OK;
    }
    pb_BearerPreference m = pb_BearerPreference_init_zero;
    m.bearer_id.funcs.encode = api_pb_encode_cstring_cb;
    m.bearer_id.arg = g.slots[g.pref.preferred].id;
    m.has_preference_flag = true;
    m.preference_flag = g.pref.flag != 0;
    PbBuffer body{};
    if (!api_pb_encode_alloc(&body, &m, pb_BearerPreference_fields)) {
        return encode_failed(response, "pb_BearerPreference encoding error", 2);
    }
    return respond(request, response, &body);
}

int wrong_info(CoapMessage *response) {
    api_respond_error(response, COAP_BAD_REQUEST, "Wrong info in pb_BearerPreference");
    return COAP_HANDLER_ERROR;
}

int preference_put(CoapMessage *request, CoapMessage *response) {
    if (request->payload == nullptr || request->payload_length == 0) {
        api_respond_error(response, COAP_BAD_REQUEST, "Empty payload");
        return COAP_HANDLER_ERROR;
    }
    char id[API_BEARER_ID_MAX + 1] = {};
    PbStringBuffer id_arg{id, API_BEARER_ID_MAX};
    pb_BearerPreference m = pb_BearerPreference_init_zero;
    m.bearer_id.funcs.decode = api_pb_decode_cstring_cb;
    m.bearer_id.arg = &id_arg;
    pb_istream_t in = pb_istream_from_buffer(request->payload, request->payload_length);
    if (!pb_decode(&in, pb_BearerPreference_fields, &m)) {
        return wrong_info(response);
    }
    const bool flag = m.has_preference_flag && m.preference_flag;
    u32 target = API_BEARER_NO_TARGET;
    if (id[0] == '\0' && flag) {
        target = API_BEARER_TARGET_ANY;
    } else if (id[0] != '\0') {
        for (u32 i = 0; i < API_BEARER_SLOTS; ++i) {
            if (g.slots[i].mark != kFree && std::strcmp(g.slots[i].id, id) == 0) {
                target = i;
                break;
            }
        }
    }
    if (target == API_BEARER_NO_TARGET) {
        return wrong_info(response);
    }
    if (g.pref.pending == API_BEARER_NO_TARGET) {
        g.pref.pending = target;
        g.pref.result = 0;
        api_send_ui_request(flag ? 24 : 23, 0, static_cast<u8>(target));
        if (g.pending_timer != nullptr) {
            tmr_start(g.pending_timer, API_BEARER_PENDING_LIMIT_MS);
        }
        return COAP_HANDLER_POSTPONE;
    }
    if (g.pref.pending != target || g.pref.result == 0) {
        return COAP_HANDLER_POSTPONE;
    }
    const u32 result = g.pref.result;
    end_pending();
    if (result == 1) {
        api_respond_error(response, COAP_SERVICE_UNAVAILABLE, "Preference update failed (%s)", id);
        return COAP_HANDLER_ERROR;
    }
    response->code = COAP_CHANGED;
    return COAP_HANDLER_OK;
}

}  // namespace

void api_bearer_create(void) {
    if (g.list != nullptr || g.preference != nullptr) {
        fatal(0, 0, SYS_HERE());
    }
    for (u32 i = 0; i < API_BEARER_SLOTS; ++i) {
        g.slots[i] = BearerSlot{};
        g.slots[i].number = i;
        g.slots[i].mark = kFree;
    }
    g.pref = ApiBearerPreference{API_BEARER_NO_TARGET, API_BEARER_NO_TARGET, 0, 0};
    g.list = api_create_pb_resource("bearer/v0", COAP_METHOD_GET | COAP_METHOD_POST, false,
                                    api_bearer_list_handler, nullptr);
    g.preference = api_create_pb_resource("bearer/v0/preference", COAP_METHOD_GET | COAP_METHOD_PUT,
                                          false, api_bearer_preference_handler, nullptr);
    g.pending_timer = tmr_create_callback(pending_expired);
}

void api_bearer_event(const TaskMessage *message) {
    if (message->id == 0x1C7F) {
        msg_post_call(TASK_PERS, [](void *) { api_bearer_register_local(); });
    } else if (message->id == uimsg_1d5f::ID) {
        api_repost_copy(message, uimsg_1d5f::BYTES,
               [](void *p) { api_bearer_on_preference_event(static_cast<const u8 *>(p)); });
    }
}

void api_bearer_register_local(void) {
    if (!api_is_started() || plat_get_active_sel_id() != kLocalSelection) {
        return;
    }
    clear_slot(0);
    BearerSlot &s = g.slots[0];
    s.id[0] = '\0';  // the local selection has no network number: the built-in bearer's id is empty
    const u32 address = api_get_bind_address();
    const u16 port = api_get_port();
    for (u32 i = 0; i < 3; ++i) {
        s.uris[i].address = address;
        s.uris[i].port = port;
    }
    api_radio_path(s.uris[0].path, sizeof s.uris[0].path);
    api_network_path(s.uris[1].path, sizeof s.uris[1].path);
    voice_group_name(s.uris[2].path, sizeof s.uris[2].path);
    s.mark = kBuiltIn;
    char path[16 + API_BEARER_ID_MAX];
    std::snprintf(path, sizeof path, "bearer/v0/%s", s.id);
    const CoapResourceAttributes a{COAP_FORMAT_PROTOBUF, COAP_METHOD_GET | COAP_METHOD_DELETE, 0};
    s.resource = coap_resource_create(path, nullptr, &a, api_bearer_handler, nullptr, 0);
    if (s.resource == nullptr) {
        fatal(0, 0, SYS_HERE());
    }
}

int api_bearer_list_handler(CoapMessage *request, CoapMessage *response) {
    check_started(g.list);
    if (request->code == COAP_GET) {
        return list_get(request, response);
    }
    if (request->code != COAP_POST) {
        fatal(request->code, 0, SYS_HERE());
    }
    if (request->payload == nullptr || request->payload_length == 0) {
        api_respond_error(response, COAP_BAD_REQUEST, "Empty payload");
    } else {
        api_respond_error(response, COAP_SERVICE_UNAVAILABLE, "Not supported on the current network");
    }
    return COAP_HANDLER_ERROR;
}

int api_bearer_handler(CoapMessage *request, CoapMessage *response) {
    check_started(g.list);
    BearerSlot *found = nullptr;
    for (BearerSlot &s : g.slots) {
        if (s.resource != nullptr && coap_path_equal(request->options, s.resource->path)) {
            found = &s;
            break;
        }
    }
    if (request->code == COAP_GET) {
        if (found == nullptr) {
            api_respond_error(response, COAP_NOT_FOUND, "bearer not found");
            return COAP_HANDLER_ERROR;
        }
        return bearer_get(*found, request, response);
    }
    if (request->code != COAP_DELETE) {
        fatal(request->code, 0, SYS_HERE());
    }
    if (found == nullptr) {
        response->code = COAP_DELETED;
        return COAP_HANDLER_OK;
    }
    if (found->mark == kBuiltIn) {
        api_respond_error(response, COAP_BAD_REQUEST, "Cannot derigister MPT/DMR bearer");
        return COAP_HANDLER_ERROR;
    }
    clear_slot(found->number);
    response->code = COAP_DELETED;
    return COAP_HANDLER_OK;
}

int api_bearer_preference_handler(CoapMessage *request, CoapMessage *response) {
    check_started(g.preference);
    if (request->code == COAP_GET) {
        return preference_get(request, response);
    }
    if (request->code != COAP_PUT) {
        fatal(request->code, 0, SYS_HERE());
    }
    return preference_put(request, response);
}

void api_bearer_on_preference_event(const u8 *m) {
    const u32 kind = be32_get(m + uimsg_1d5f::KIND);
    const u32 slot = be32_get(m + uimsg_1d5f::SLOT);
    const u32 state = be32_get(m + uimsg_1d5f::STATE);
    const bool to_us = m[9] == API_BEARER_SUB_ADDRESS;
    switch (kind) {
    case 6:
        g.pref.flag = state != 4 ? 1 : 0;
        return;
    case 3:
        if (slot == API_BEARER_TARGET_ANY) {
            g.pref.flag = 0;
        } else if (slot < API_BEARER_SLOTS) {
            g.pref.preferred = slot;
            g.pref.flag = state != 4 ? 1 : 0;
        }
        if (to_us) {
            g.pref.result = 2;
            api_schedule_pump();
        }
        return;
    case 1:
        if (g.pref.preferred >= API_BEARER_SLOTS && slot < API_BEARER_SLOTS) {
            g.pref.preferred = slot;
            g.pref.flag = 1;
        }
        return;
    case 4:
        if (to_us) {
            g.pref.result = 1;
            api_schedule_pump();
        }
        return;
    default:
        return;
    }
}

void api_bearer_pending_expired(void) {
    if (g.pref.pending == API_BEARER_NO_TARGET) {
        return;
    }
    evlog_record(API_EVLOG_BEARER_EXPIRED, SYS_HERE(), g.pref.pending, g.pref.result);
    end_pending();
}

ApiBearerPreference api_bearer_preference(void) { return g.pref; }
u32 api_bearer_count(void) {
    u32 n = 0;
    for (const BearerSlot &s : g.slots) {
        n += s.mark != kFree ? 1 : 0;
    }
    return n;
}

void api_bearer_test_reset(void) {
    if (g.pending_timer != nullptr) {
        tmr_delete(&g.pending_timer);
    }
    g = Group{};
}
