// api/api_voice.cpp: the voice group: its creation, its event hook and the voice sessions
// (voice/v0/sessions/NN, NN/membership, NN/talker and voice/v0/sessions/active).
#include "api/api_voice.h"
#include "api/api_dialler.h"

#include <cstddef>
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
#include "radio_hw/audio_client.h"
#include "runtime/task.h"
#include "storage/config_get.h"
#include "ui/engine/ui_call_record.h"
#include "ui/engine/uimsg_head.h"

namespace {

constexpr u32 kRecordBytes = UI_CALL_RECORD_BYTES;
constexpr u32 kRecordAt = 12;             // the call request's place in 0x1C13
constexpr u32 kCallRequestBytes = 892;
constexpr u32 kCallEndedBytes = 16;
constexpr u32 kCallEventBytes = 32;
constexpr u32 kCallEventCallIdAt = 28;
constexpr u32 kTxBytes = 24;
constexpr u32 kRouteBytes = 20;
constexpr u32 kModeBytes = 28;
constexpr u32 kServiceKinds = 0x43C7A;    // service kinds 1, 3-6, 10-14, 18
constexpr u32 kBusyRequestStates = 0x1EE; // request states 1-3, 5-8 of a call of this radio
constexpr u32 kRouteNone = 3;
constexpr u16 kNoChannel = 0xFFFF;
constexpr u16 kSpecialSelection = 0xFFFE;
constexpr u32 kAllTarget = 0xFFFF;
constexpr u32 kPhoneSystemId = 0xFFFFFD;
constexpr u32 kUriMax = 80;

// The call request's option flags (u16 at UI_CALL_AT_FLAGS2).
constexpr u16 kOptBit3 = 0x08;
constexpr u16 kOptGroup = 0x20;
constexpr u16 kOptAll = 0x80;
constexpr u16 kOptReceived = 0x4000;

enum : u32 { kStatusTrying = 100, kStatusRinging = 180, kStatusForwarded = 181,
             kStatusQueued = 182, kStatusProgress = 183, kStatusOk = 200,
             kStatusTerminated = 487, kStatusServerError = 500 };
enum : u32 { kSideSource = 1, kSideTarget = 2, kSideLocal = 3, kSideRemote = 4 };

struct Identity {
    char name[UI_CALL_NAME_MAX + 1];
    u32 id;
    char id_text[UI_TALKER_ID_TEXT_MAX + 1];
};

struct Talker {
    u32 valid;
    Identity identity;
    u8 mode;
    u16 channel;
};

struct Session {
    CoapResource *session;
    CoapResource *membership;
    CoapResource *talker;
    u32 call_id = API_VOICE_NO_CALL;
    char path[API_VOICE_PATH_MAX];
    u32 answer;
    u32 status;
    u8 activity;
};

struct Saved {
    u8 record[kRecordBytes];
    Session session;
};

struct Voice {
    Session current;
    u8 record[kRecordBytes];
    Talker local;
    Talker remote;
    Saved saved[API_VOICE_SAVED_MAX];
    u32 saved_count;
    u8 number;
    u8 local_talk;
    u8 remote_talk;
    u8 mode;
    u16 channel = kNoChannel;
    u32 route_kind = kRouteNone;
    CoapResource *active;
    bool created;
};
Voice g{};

// ---- the call record -----------------------------------------------------------------------
u32 rec32(const u8 *r, u32 at) { return be32_get(r + at); }
u16 opt_flags(const u8 *r) { return be16_get(r + UI_CALL_AT_FLAGS2); }
bool incoming(const u8 *r) { return rec32(r, UI_CALL_AT_INCOMING) == 1; }
u32 call_type(const u8 *r) { return rec32(r, UI_CALL_AT_WORD); }
bool phone_call(const u8 *r) {
    const u32 t = call_type(r);
    return t == 1 || t == 2 || t == 7;
}
u32 party_at(u32 side) { return side == kSideSource ? UI_CALL_AT_FIRST_NAME_LEN : UI_CALL_AT_SECOND; }
u32 family(u16 channel) { return cfg_system_kind_to_scheme(channel); }
bool p25(u16 channel) { return family(channel) == 3; }
u16 record_channel(const u8 *r) { return be16_get(r + UI_CALL_AT_CHANNEL); }
bool all_call(const u8 *r) {
    return (rec32(r, UI_CALL_AT_SECOND_ID) == kAllTarget && p25(record_channel(r))) ||
           (opt_flags(r) & kOptAll) != 0;
}
bool group_call(const u8 *r) { return !all_call(r) && (opt_flags(r) & kOptGroup) != 0; }
bool individual_call(const u8 *r) { return !all_call(r) && (opt_flags(r) & kOptGroup) == 0; }

// A text of the record: u8 length at at_len, the bytes after it (at most max).
void get_text(const u8 *r, u32 at_len, u32 max, char *out) {
    u32 n = r[at_len];
    if (n > max) {
        n = max;
    }
    std::memcpy(out, r + at_len + 1, n);
    out[n] = 0;
    out[strnlen(out, n)] = 0;
}
void put_text(u8 *r, u32 at_len, u32 max, const char *text) {
    const u32 n = static_cast<u32>(strnlen(text, max));
    std::memset(r + at_len + 1, 0, max);
    std::memcpy(r + at_len + 1, text, n);
    r[at_len] = static_cast<u8>(n);
}
bool text_empty(const u8 *r, u32 at_len) { return r[at_len] == 0 || r[at_len + 1] == 0; }

void identity_from(Identity *out, const u8 *block) {
    std::memset(out, 0, sizeof *out);
    get_text(block, UI_TALKER_NAME_LEN, UI_CALL_NAME_MAX, out->name);
    out->id = be32_get(block + UI_TALKER_ID);
    get_text(block, UI_TALKER_ID_TEXT_LEN, UI_TALKER_ID_TEXT_MAX, out->id_text);
}
void identity_from_party(Identity *out, const u8 *r, u32 side) {
    std::memset(out, 0, sizeof *out);
    const u32 at = party_at(side);
    get_text(r, at + UI_PARTY_NAME_LEN, UI_CALL_NAME_MAX, out->name);
    out->id = be32_get(r + at + UI_PARTY_ID);
    get_text(r, at + UI_PARTY_ID_TEXT_LEN, UI_CALL_ID_TEXT_MAX, out->id_text);
}
void identity_to_party(u8 *r, u32 side, const Identity &identity) {
    const u32 at = party_at(side);
    put_text(r, at + UI_PARTY_NAME_LEN, UI_CALL_NAME_MAX, identity.name);
    be32_put(r + at + UI_PARTY_ID, identity.id);
    put_text(r, at + UI_PARTY_ID_TEXT_LEN, UI_CALL_ID_TEXT_MAX, identity.id_text);
}

// The radio's own identity: only on channels of system kind 4.
Identity own_identity(void) {
    Identity id{};
    if (cfg_channel_system_kind(g.channel) != 4) {
        return id;
    }
    id.id = cfg_channel_kind4_value(g.channel);
    if (id.id != 0) {
        std::snprintf(id.id_text, sizeof id.id_text, "%04x", id.id);
    }
    cfg_channel_kind4_text(g.channel, sizeof id.name, id.name);
    return id;
}

bool session_in_progress(void) { return g.current.call_id != API_VOICE_NO_CALL; }

void recorded_notify(CoapResource *resource, u32 line) {
    if (resource == nullptr) {
        return;
    }
    // The observers are the network peers': a notification that cannot be started is recorded,
    // and the next change or the periodic notification tells them.
    const u32 r = coap_resource_changed(resource);
    if (r != COAP_OK) {
        evlog_record_input(API_EVLOG_VOICE_NOTIFY, SYS_HERE(), r, line);
    }
}
void notify_session(void) { recorded_notify(g.current.session, __LINE__); }
void notify_talker(void) { recorded_notify(g.current.talker, __LINE__); }
void notify_active(void) {
    recorded_notify(g.active, __LINE__);
    api_schedule_pump();
}

void send_action(u32 action, u32 call_id) {
    auto *m = static_cast<u8 *>(mem_calloc(1, API_VOICE_ACTION_BYTES));
    TaskMessage *head = reinterpret_cast<TaskMessage *>(m);
    head->length = API_VOICE_ACTION_BYTES;
    head->kind = MSG_KIND_BUILT;
    m[8] = board_local_platform();
    m[9] = 1;
    m[10] = board_local_platform();
    m[11] = 1;
    be32_put(m + 12, action);
    m[18] = static_cast<u8>(call_id);
    msg_send(TASK_PERS, API_VOICE_MSG_ACTION, head);
}

// ---- session set-up (steps 5 to 7 of a creation, and an activity session's take-over) --------
void fill_texts(u8 *r) {
    char text[UI_CALL_NAME_MAX + 1];
    const bool phone_out = phone_call(r) && !incoming(r);
    if (phone_out && text_empty(r, UI_CALL_AT_SECOND_ID_TEXT_LEN)) {
        get_text(r, UI_CALL_AT_SECOND_DIALLED_LEN, UI_CALL_ID_TEXT_MAX, text);
        put_text(r, UI_CALL_AT_SECOND_ID_TEXT_LEN, UI_CALL_ID_TEXT_MAX, text);
    }
    const u32 target_id = rec32(r, UI_CALL_AT_SECOND_ID);
    if (text_empty(r, UI_CALL_AT_SECOND_ID_TEXT_LEN) && target_id != 0) {
        std::snprintf(text, sizeof text, "%u", target_id);
        put_text(r, UI_CALL_AT_SECOND_ID_TEXT_LEN, UI_CALL_ID_TEXT_MAX, text);
    }
    if (text_empty(r, UI_CALL_AT_SECOND_NAME_LEN)) {
        if (all_call(r)) {
            put_text(r, UI_CALL_AT_SECOND_NAME_LEN, UI_CALL_NAME_MAX, "all");
        } else {
            get_text(r, UI_CALL_AT_SECOND_ID_TEXT_LEN, UI_CALL_ID_TEXT_MAX, text);
            put_text(r, UI_CALL_AT_SECOND_NAME_LEN, UI_CALL_NAME_MAX, text);
        }
    }
    const u32 source_id = rec32(r, UI_CALL_AT_FIRST_ID);
    if (text_empty(r, UI_CALL_AT_FIRST_ID_TEXT_LEN) && source_id != 0) {
        std::snprintf(text, sizeof text, "%u", source_id);
        put_text(r, UI_CALL_AT_FIRST_ID_TEXT_LEN, UI_CALL_ID_TEXT_MAX, text);
    }
    if (p25(record_channel(r)) && source_id == kPhoneSystemId) {
        put_text(r, UI_CALL_AT_FIRST_NAME_LEN, UI_CALL_NAME_MAX, "phone/system");
    } else if (phone_call(r) && incoming(r)) {
        const u32 t = call_type(r);
        put_text(r, UI_CALL_AT_FIRST_NAME_LEN, UI_CALL_NAME_MAX,
                 t == 1 ? "pabx" : t == 2 ? "pstn" : t == 7 ? "phone" : "");
    } else if (text_empty(r, UI_CALL_AT_FIRST_NAME_LEN)) {
        get_text(r, UI_CALL_AT_FIRST_ID_TEXT_LEN, UI_CALL_ID_TEXT_MAX, text);
        put_text(r, UI_CALL_AT_FIRST_NAME_LEN, UI_CALL_NAME_MAX, text);
    }
}

void set_answer_and_status(void) {
    const u8 *r = g.record;
    if (g.current.activity != 0 || (incoming(r) && !individual_call(r))) {
        g.current.answer = 1;
        g.current.status = kStatusOk;
    } else if (incoming(r)) {
        g.current.answer = 0;
        g.current.status = kStatusRinging;
    } else {
        g.current.answer = 0;
        g.current.status = kStatusTrying;
    }
}

bool no_call_signalling(u16 channel) {
    const u16 kind = cfg_channel_system_kind(channel);
    return kind == 5 || kind == 6 || channel == kSpecialSelection;
}

void refresh_talkers(void) {
    u8 *r = g.record;
    Talker &remote = g.remote;
    remote.mode = (opt_flags(r) & kOptBit3) != 0 ? 1 : 0;
    remote.channel = g.channel;
    bool taken = false;
    if (individual_call(r)) {
        identity_from_party(&remote.identity, r, incoming(r) ? kSideSource : kSideTarget);
        taken = true;
    } else if (incoming(r) && !no_call_signalling(g.channel)) {
        identity_from_party(&remote.identity, r, kSideSource);
        taken = true;
    }
    if (taken) {
        remote.valid = 1;
    }

    Talker &local = g.local;
    local = Talker{};
    local.channel = g.channel;
    local.mode = g.mode;
    local.valid = 1;
    if (!incoming(r) || individual_call(r)) {
        const u32 side = !incoming(r) ? kSideSource : kSideTarget;
        const u32 at = party_at(side);
        if (!text_empty(r, at + UI_PARTY_ID_TEXT_LEN)) {
            identity_from_party(&local.identity, r, side);
        } else {
            local.identity = own_identity();
            identity_to_party(r, side, local.identity);
        }
    } else if (!text_empty(r, UI_CALL_AT_TALKER + UI_TALKER_ID_TEXT_LEN)) {
        identity_from(&local.identity, r + UI_CALL_AT_TALKER);
    } else {
        local.identity = own_identity();
    }
}

void set_up(const u8 *record, u32 call_id, u8 activity) {
    std::memcpy(g.record, record, kRecordBytes);
    be16_put(g.record + UI_CALL_AT_CHANNEL, g.channel);
    g.current.call_id = call_id;
    g.current.activity = activity;
    fill_texts(g.record);
    set_answer_and_status();
}

// ---- creation, end -------------------------------------------------------------------------
void drop_oldest(void) {
    Session &old = g.saved[0].session;
    coap_resource_delete(old.session);
    coap_resource_delete(old.membership);
    coap_resource_delete(old.talker);
    std::memmove(&g.saved[0], &g.saved[1], sizeof(Saved) * (API_VOICE_SAVED_MAX - 1));
    --g.saved_count;
}

void save_current(void) {
    if (g.current.session != nullptr) {
        if (g.saved_count == API_VOICE_SAVED_MAX) {
            drop_oldest();
        }
        Saved &s = g.saved[g.saved_count++];
        std::memcpy(s.record, g.record, kRecordBytes);
        s.session = g.current;
    } else {
        coap_resource_delete(g.current.membership);
        coap_resource_delete(g.current.talker);
    }
    g.current.session = g.current.membership = g.current.talker = nullptr;
}

CoapResource *make(const char *path, u16 methods, bool observable, CoapHandler handler,
                   CoapObserveCallback observe) {
    const CoapResourceAttributes a{COAP_FORMAT_PROTOBUF, methods, 0};
    CoapResource *r = coap_resource_create(path, nullptr, &a, handler, observable ? observe : nullptr,
                                           observable ? COAP_NOTIFY_INTERVAL_S : 0);
    if (r == nullptr) {
        fatal(0, 0, SYS_HERE());
    }
    return r;
}

void create_session(const u8 *record, u32 call_id, u8 activity) {
    save_current();
    g.remote = Talker{};
    set_up(record, call_id, activity);
    refresh_talkers();
    std::snprintf(g.current.path, sizeof g.current.path, "voice/v0/sessions/%02x", g.number);
    g.number = static_cast<u8>(g.number + 1);
    char path[API_VOICE_PATH_MAX + 16];
    g.current.session = make(g.current.path, COAP_METHOD_GET, true, api_voice_session_handler,
                             api_voice_session_observe);
    std::snprintf(path, sizeof path, "%s/membership", g.current.path);
    g.current.membership = make(path, COAP_METHOD_PUT | COAP_METHOD_DELETE, false,
                                api_voice_membership_handler, nullptr);
    std::snprintf(path, sizeof path, "%s/talker", g.current.path);
    g.current.talker = make(path, COAP_METHOD_GET, true, api_voice_talker_handler,
                            api_voice_talker_observe);
    notify_active();
}

void on_call_request(const u8 *m) {
    const u8 *r = m + kRecordAt;
    const u32 call_id = r[UI_CALL_AT_REFERENCE];
    if (session_in_progress() && g.current.activity != 0) {
        // The call takes the activity session over: no new resources.
        set_up(r, call_id, 0);
        refresh_talkers();
        notify_session();
        notify_talker();
        return;
    }
    const u32 kind = rec32(r, UI_CALL_AT_TYPE);
    if (kind >= 32 || (kServiceKinds & (1u << kind)) == 0) {
        return;
    }
    const u32 state = rec32(r, UI_CALL_AT_FLAGS);
    if (!incoming(r) && state < 32 && (kBusyRequestStates & (1u << state)) != 0) {
        return;
    }
    if (call_id == g.current.call_id || g.active == nullptr) {
        return;
    }
    create_session(r, call_id, 0);
}

void end_session(void) {
    g.local_talk = 0;
    g.remote_talk = 0;
    if (g.current.activity == 0) {
        api_talk_session_ended();
    }
    if (g.current.status <= kStatusOk) {
        g.current.status = kStatusTerminated;
        notify_session();
    }
    g.current.activity = 0;
    g.current.call_id = API_VOICE_NO_CALL;
    notify_active();
}

void on_call_ended(const u8 *m) {
    if (session_in_progress() && m[12] == g.current.call_id) {
        end_session();
    }
}

u32 status_by_code(u32 code) {
    struct Entry {
        u8 code;
        u16 status;
    };
    static constexpr Entry kTable[] = {
        {1, 182}, {2, 182}, {3, 181}, {4, 487},  {5, 487},  {8, 200},  {11, 182}, {17, 182},
        {18, 200}, {21, 503}, {22, 600}, {23, 486}, {24, 503}, {25, 405}, {26, 404}, {27, 487},
        {30, 480}, {32, 405},
    };
    for (const Entry &e : kTable) {
        if (e.code == code) {
            return e.status;
        }
    }
    return 0;
}

// The status a call event gives; 0 for none.
u32 status_of_event(u32 kind, u32 code) {
    switch (kind) {
    case 0: return kStatusTrying;
    case 1: return status_by_code(code);
    case 2: return kStatusOk;
    case 3: return kStatusTrying;
    case 4: return kStatusProgress;
    case 5: return kStatusRinging;
    case 6: return 486;
    case 7: {
        const u32 s = status_by_code(code);
        return s != 0 ? s : kStatusServerError;
    }
    default: return status_by_code(code);
    }
}

void on_call_event(const u8 *m) {
    if (!session_in_progress() || m[kCallEventCallIdAt] != g.current.call_id) {
        return;
    }
    u32 status = status_of_event(be32_get(m + 12), be32_get(m + 16));
    if (incoming(g.record) && (status == kStatusTrying || status == kStatusProgress)) {
        status = kStatusRinging;
    }
    if (status == 0) {
        return;
    }
    if (status != g.current.status && !(status < kStatusOk && g.current.status == kStatusOk)) {
        g.current.status = status;
        notify_session();
    }
    if (g.current.status == kStatusOk) {
        api_talk_session_connected();
    }
}

void on_talker(const u8 *m) {
    if (!session_in_progress()) {
        return;
    }
    Identity identity;
    identity_from(&identity, m + API_VOICE_TALKER_IDENTITY_AT);
    if (g.current.activity != 0 && text_empty(g.record, UI_CALL_AT_FIRST_ID_TEXT_LEN)) {
        identity_to_party(g.record, kSideSource, identity);
        notify_session();
    }
    if (individual_call(g.record) && call_type(g.record) == 7) {
        return;
    }
    g.remote = Talker{};
    g.remote.valid = 1;
    g.remote.identity = identity;
    g.remote.mode = m[API_VOICE_TALKER_MODE_AT];
    g.remote.channel = be16_get(m + API_VOICE_TALKER_CHANNEL_AT);
    if (p25(g.channel)) {
        std::snprintf(g.remote.identity.id_text, sizeof g.remote.identity.id_text, "%u",
                      identity.id);
        if (identity.id == kPhoneSystemId) {
            std::snprintf(g.remote.identity.name, sizeof g.remote.identity.name, "phone/system");
        }
    }
    notify_talker();
}

// A set or cleared talk flag (remote after voice activity, local after a transmission report).
void talk_flag_examined(u8 flag, bool received) {
    if (!session_in_progress()) {
        if (flag == 0 || no_call_signalling(g.channel)) {
            return;
        }
        u8 r[kRecordBytes] = {};
        u16 opt = kOptAll;
        if (received) {
            opt = static_cast<u16>(opt | kOptReceived);
        } else if (g.mode != 0) {
            opt = static_cast<u16>(opt | kOptBit3);
        }
        be16_put(r + UI_CALL_AT_FLAGS2, opt);
        be32_put(r + UI_CALL_AT_INCOMING, received ? 1 : 0);
        put_text(r, UI_CALL_AT_SECOND_NAME_LEN, UI_CALL_NAME_MAX, "all");
        put_text(r, UI_CALL_AT_SECOND_ID_TEXT_LEN, UI_CALL_ID_TEXT_MAX, "all");
        create_session(r, 0, 1);
        return;
    }
    if (g.current.activity == 0) {
        notify_talker();
    } else if (flag == 0) {
        notify_talker();
        end_session();
    }
}

void on_transmission(void) {
    const bool examine = (g.local_talk != 0 && g.route_kind != kRouteNone) ||
                         (g.local_talk == 0 && g.route_kind == kRouteNone);
    if (examine) {
        talk_flag_examined(g.local_talk, false);
    }
}

struct Activity {
    u32 active;
    u16 sources;
    u16 blockers;
};
void on_activity(void *payload) {
    const Activity *a = static_cast<const Activity *>(payload);
    const u16 bit = be32_get(g.record + UI_CALL_AT_ACTIVITY_SELECTOR) == 0 ? 0x01 : 0x02;
    u8 present = 0;
    if (a->active == 1) {
        present = (a->sources & bit) != 0 ? 1 : 0;
    } else if (a->active == 0 && (a->blockers & 0x80) != 0) {
        return;
    }
    if (present != g.remote_talk) {
        g.remote_talk = present;
        talk_flag_examined(present, true);
    }
}

// The message copies, in a deferred call of the PERS task.
struct Copy {
    u16 id;
    u16 length;
    u8 bytes[kCallRequestBytes];
};
void on_message(void *payload) {
    const Copy *c = static_cast<const Copy *>(payload);
    const u8 *m = c->bytes;
    switch (c->id) {
    case API_VOICE_MSG_CALL_REQUEST: on_call_request(m); return;
    case API_VOICE_MSG_CALL_ENDED: on_call_ended(m); return;
    case API_VOICE_MSG_CALL_EVENT: on_call_event(m); return;
    case API_VOICE_MSG_TALKER: on_talker(m); return;
    case API_TALK_MSG_TX: {
        const u32 kind = be32_get(m + 16);
        if (kind == 1) {
            g.local_talk = 1;
        } else if (kind == 0 || kind == 2 || kind == 5) {
            g.local_talk = 0;
        }
        on_transmission();
        return;
    }
    case API_TALK_MSG_ROUTE:
        g.route_kind = be32_get(m + 12);
        on_transmission();
        return;
    case API_VOICE_MSG_CHANNEL: g.channel = be16_get(m + uimsg_1c84::CHANNEL); return;
    case API_VOICE_MSG_MODE: {
        const u32 word = be32_get(m + 12);
        if (word == 0 || word == 1) {
            g.mode = 1;
        } else if (word == 2) {
            g.mode = 0;
        }
        return;
    }
    default: return;
    }
}

u32 layout_bytes(MessageId id) {
    switch (id) {
    case API_VOICE_MSG_CALL_REQUEST: return kCallRequestBytes;
    case API_VOICE_MSG_CALL_ENDED: return kCallEndedBytes;
    case API_VOICE_MSG_CALL_EVENT: return kCallEventBytes;
    case API_VOICE_MSG_TALKER: return API_VOICE_TALKER_BYTES;
    case API_TALK_MSG_TX: return kTxBytes;
    case API_TALK_MSG_ROUTE: return kRouteBytes;
    case API_VOICE_MSG_CHANNEL: return uimsg_1c84::BYTES;
    case API_VOICE_MSG_MODE: return kModeBytes;
    default: return 0;
    }
}

// ---- the bodies ----------------------------------------------------------------------------
bool started_or_fatal(void) {
    if (!g.created) {
        fatal(0, 0, SYS_HERE());
    }
    return true;
}

// The party URI of a side of a session (record, status); empty when there is none.
void party_uri(char *out, u32 side, const u8 *r, u32 status) {
    out[0] = 0;
    // The longest identity text a side has, so that every URI below fits in kUriMax.
    static_assert(UI_CALL_ID_TEXT_MAX <= UI_TALKER_ID_TEXT_MAX);
    char text[UI_TALKER_ID_TEXT_MAX + 1] = {};
    const bool phone_out = phone_call(r) && !incoming(r);
    const bool all = all_call(r);
    if (side == kSideSource) {
        if (phone_call(r) && incoming(r)) {
            return;
        }
        get_text(r, UI_CALL_AT_FIRST_ID_TEXT_LEN, UI_CALL_ID_TEXT_MAX, text);
    } else if (side == kSideTarget) {
        if (phone_out) {
            get_text(r, UI_CALL_AT_SECOND_DIALLED_LEN, UI_CALL_ID_TEXT_MAX, text);
        } else {
            get_text(r, UI_CALL_AT_SECOND_ID_TEXT_LEN, UI_CALL_ID_TEXT_MAX, text);
        }
        if (text[0] == 0 && !all) {
            return;
        }
    } else {
        const Talker &t = side == kSideLocal ? g.local : g.remote;
        std::snprintf(text, sizeof text, "%s", t.identity.id_text);
        if (text[0] == 0 || status == kStatusTerminated) {
            return;
        }
    }
    if (side == kSideTarget && phone_out) {
        const u32 t = call_type(r);
        std::snprintf(out, kUriMax + 1, "%s:%s", t == 1 ? "pabx" : t == 2 ? "pstn" : "phone", text);
        return;
    }
    const bool target = side == kSideTarget;
    const u32 fam = family(record_channel(r));
    if (fam == 3 || fam == 4) {
        const char *net = fam == 3 ? "p25" : "dmr";
        if (target && all) {
            std::snprintf(out, kUriMax + 1, "%s-all", net);
        } else if (target && group_call(r)) {
            std::snprintf(out, kUriMax + 1, "%s-group:%s", net, text);
        } else if (fam == 4 && side == kSideRemote && phone_call(r) && incoming(r) &&
                   individual_call(r)) {
            std::snprintf(out, kUriMax + 1, "%s", text);
        } else if (fam == 4 && side == kSideRemote && phone_out) {
            std::snprintf(out, kUriMax + 1, "phone:%s", text);
        } else {
            std::snprintf(out, kUriMax + 1, "%s-unit:%s", net, text);
        }
    } else if (target && all) {
        std::snprintf(out, kUriMax + 1, "analog-all");
    } else if (target && group_call(r)) {
        std::snprintf(out, kUriMax + 1, "analog-group:%s", text);
    } else {
        std::snprintf(out, kUriMax + 1, "analog-unit:%s", text);
    }
}

struct PartyText {
    char name[UI_CALL_NAME_MAX + 1];
    char uri[kUriMax + 1];
    PbStringRef ref;
};
void fill_party(ApiPartyPb *out, PartyText *t, u32 type) {
    *out = ApiPartyPb_init_zero;
    out->has_party_type = true;
    out->party_type = type;
    t->ref.text = t->name;
    t->ref.length = static_cast<u32>(std::strlen(t->name));
    out->display.funcs.encode = api_pb_encode_string_cb;
    out->display.arg = &t->ref;
    out->uri.funcs.encode = api_pb_encode_cstring_cb;
    out->uri.arg = t->uri[0] != 0 ? t->uri : nullptr;
}

// Encodes body into a heap buffer with the texts of the failure table.
int respond_body(const CoapMessage *request, CoapMessage *response, const void *body,
                 const pb_msgdesc_t *fields, const char *type) {
    size_t size = 0;
    if (!pb_get_encoded_size(&size, fields, body)) {
        api_respond_error(response, COAP_INTERNAL_ERROR, "%s encoding error (sizing run)", type);
        return COAP_HANDLER_ERROR;
    }
    u8 *data = static_cast<u8 *>(mem_alloc(size > 0 ? size : 1));
    pb_ostream_t stream = pb_ostream_from_buffer(data, size);
    if (!pb_encode(&stream, fields, body)) {
        mem_free(data);
        api_respond_error(response, COAP_INTERNAL_ERROR, "%s encoding error", type);
        return COAP_HANDLER_ERROR;
    }
    const bool ok = api_respond_payload(request, response, data, static_cast<u16>(size));
    mem_free(data);
    return ok ? COAP_HANDLER_OK : COAP_HANDLER_ERROR;
}

bool path_is(const CoapOption *options, const CoapResource *resource) {
    return resource != nullptr && coap_path_equal(options, resource->path);
}

// The session a request's (or an observer's) path names: the current one, a saved one, or null.
bool find_session(const CoapOption *options, const Session **session, const u8 **record) {
    if (options == nullptr || path_is(options, g.current.session) ||
        path_is(options, g.current.talker)) {
        *session = &g.current;
        *record = g.record;
        return true;
    }
    for (u32 i = 0; i < g.saved_count; ++i) {
        if (path_is(options, g.saved[i].session.session)) {
            *session = &g.saved[i].session;
            *record = g.saved[i].record;
            return true;
        }
    }
    return false;
}

int session_body(const CoapOption *options, const CoapMessage *request, CoapMessage *response) {
    started_or_fatal();
    const Session *s = nullptr;
    const u8 *r = nullptr;
    if (!find_session(options, &s, &r)) {
        api_respond_error(response, COAP_NOT_FOUND, "Session info not found");
        return COAP_HANDLER_ERROR;
    }
    pb_SessionInfo body = pb_SessionInfo_init_zero;
    body.has_status = true;
    body.status = s->status;
    body.has_outgoing = true;
    body.outgoing = !incoming(r);
    PartyText peer{};
    PartyText target{};
    get_text(r, UI_CALL_AT_FIRST_NAME_LEN, UI_CALL_NAME_MAX, peer.name);
    party_uri(peer.uri, kSideSource, r, s->status);
    get_text(r, UI_CALL_AT_SECOND_NAME_LEN, UI_CALL_NAME_MAX, target.name);
    party_uri(target.uri, kSideTarget, r, s->status);
    body.has_peer = true;
    fill_party(&body.peer, &peer, 1);
    body.has_target = true;
    fill_party(&body.target, &target, all_call(r) ? 3 : group_call(r) ? 2 : 1);
    const u16 opt = opt_flags(r);
    body.has_option_number = true;
    body.option_number = (opt >> 1) & 7u;
    if (!(incoming(r) && (opt & kOptReceived) != 0)) {
        body.has_option_bit3 = true;
        body.option_bit3 = (opt & kOptBit3) != 0;
    }
    body.has_indicator = true;
    body.indicator = g.record[UI_CALL_AT_INDICATOR] != 0;
    body.has_indicator_copy = true;
    body.indicator_copy = body.indicator;
    return respond_body(request, response, &body, pb_SessionInfo_fields, "pb_SessionInfo");
}

int talker_body(const CoapOption *options, const CoapMessage *request, CoapMessage *response) {
    started_or_fatal();
    if (coap_find_option(options, COAP_OPT_URI_PATH) == nullptr) {
        api_respond_error(response, COAP_BAD_REQUEST, "Talker URI missing");
        return COAP_HANDLER_ERROR;
    }
    response->code = COAP_CONTENT;
    if (!path_is(options, g.current.talker)) {
        return COAP_HANDLER_OK;
    }
    const Talker *t = nullptr;
    if (g.remote_talk != 0) {
        t = &g.remote;
    } else if (g.local_talk != 0 || g.record[UI_CALL_AT_INDICATOR] != 0) {
        t = &g.local;
    }
    if (t == nullptr) {
        return COAP_HANDLER_OK;
    }
    pb_TalkerStatus body = pb_TalkerStatus_init_zero;
    const u8 *r = g.record;
    if (t == &g.local) {
        body.has_mode = true;
        body.mode = t->mode != 0;
        body.has_local = true;
        body.local = true;
    } else {
        if (!(incoming(r) && (opt_flags(r) & kOptReceived) != 0)) {
            body.has_mode = true;
            body.mode = t->mode != 0;
        }
        body.has_remote = true;
        body.remote = true;
    }
    PartyText talker{};
    if (t->identity.name[0] != 0 || t->identity.id_text[0] != 0) {
        std::snprintf(talker.name, sizeof talker.name, "%s",
                      t->identity.name[0] != 0 ? t->identity.name : t->identity.id_text);
        party_uri(talker.uri, t == &g.local ? kSideLocal : kSideRemote, r, g.current.status);
        body.has_talker = true;
        fill_party(&body.talker, &talker, 1);
    }
    return respond_body(request, response, &body, pb_TalkerStatus_fields, "pb_TalkerStatus");
}

}  // namespace

void voice_group_name(char *buffer, u32 size) {
    if (size == 0) {
        return;
    }
    std::snprintf(buffer, size, "%s", "voice/v0");
}

void api_voice_create(void) {
    if (g.created) {
        fatal(0, 0, SYS_HERE());
    }
    g.created = true;
    g.active = make("voice/v0/sessions/active", COAP_METHOD_GET, true, api_voice_active_handler,
                    [](CoapObserver *, CoapMessage *notification) {
                        return api_voice_active_handler(nullptr, notification);
                    });
    api_voice_talk_create();
    api_dialler_create();
    audio_vact_post_observer_add(api_voice_activity_observer);
}

void api_voice_event(const TaskMessage *message) {
    api_voice_talk_event(message);
    api_dialler_event(message);
    const u32 need = layout_bytes(message->id);
    if (need == 0) {
        return;
    }
    if (message->length < need) {
        evlog_record_input(API_EVLOG_VOICE_SHORT, SYS_HERE(), message->id, message->length);
        return;
    }
    const u32 size = static_cast<u32>(offsetof(Copy, bytes)) + need;
    Copy *c = static_cast<Copy *>(msg_alloc_call(TASK_PERS, on_message, size));
    c->id = message->id;
    c->length = static_cast<u16>(need);
    std::memcpy(c->bytes, message, need);
    msg_post(TASK_PERS);
}

void api_voice_activity_observer(u32 active, const u16 *sources, const u16 *blockers) {
    Activity *a = static_cast<Activity *>(msg_alloc_call(TASK_PERS, on_activity, sizeof(Activity)));
    a->active = active;
    a->sources = sources != nullptr ? *sources : 0;
    a->blockers = blockers != nullptr ? *blockers : 0;
    msg_post(TASK_PERS);
}

int api_voice_session_handler(CoapMessage *request, CoapMessage *response) {
    return session_body(request != nullptr ? request->options : nullptr, request, response);
}

// Each observer is told of the session its registration named (a saved one included).
int api_voice_session_observe(CoapObserver *observer, CoapMessage *notification) {
    return session_body(observer->options, nullptr, notification);
}

int api_voice_talker_handler(CoapMessage *request, CoapMessage *response) {
    return talker_body(request->options, request, response);
}

int api_voice_talker_observe(CoapObserver *observer, CoapMessage *notification) {
    return talker_body(observer->options, nullptr, notification);
}

int api_voice_membership_handler(CoapMessage *request, CoapMessage *response) {
    started_or_fatal();
    if (coap_find_option(request->options, COAP_OPT_URI_PATH) == nullptr) {
        api_respond_error(response, COAP_INTERNAL_ERROR, "Req/Option missing");
        return COAP_HANDLER_ERROR;
    }
    Session &s = g.current;
    if (!path_is(request->options, s.membership) || s.status == kStatusTerminated) {
        api_respond_error(response, COAP_SERVICE_UNAVAILABLE, "Session is terminated");
        return COAP_HANDLER_ERROR;
    }
    if (s.activity != 0) {
        api_respond_error(response, COAP_SERVICE_UNAVAILABLE, "Session is Tx based");
        return COAP_HANDLER_ERROR;
    }
    if (request->code == COAP_PUT) {
        if (s.status == kStatusOk) {
            response->code = COAP_CHANGED;
            return COAP_HANDLER_OK;
        }
        if (!incoming(g.record)) {
            api_respond_error(response, COAP_SERVICE_UNAVAILABLE, "Can't answer own call");
            return COAP_HANDLER_ERROR;
        }
        if (s.status != kStatusRinging) {
            api_respond_error(response, COAP_SERVICE_UNAVAILABLE, "Can't answer unless ringing");
            return COAP_HANDLER_ERROR;
        }
        response->code = s.answer == 1 ? COAP_CHANGED : COAP_CREATED;
        s.answer = 1;
        send_action(API_VOICE_ACTION_ANSWER, s.call_id);
        return COAP_HANDLER_OK;
    }
    s.answer = 2;
    response->code = COAP_DELETED;
    send_action(API_VOICE_ACTION_CANCEL, s.call_id);
    send_action(API_VOICE_ACTION_END, s.call_id);
    return COAP_HANDLER_OK;
}

int api_voice_active_handler(CoapMessage *, CoapMessage *response) {
    started_or_fatal();
    response->code = COAP_CONTENT;
    if (session_in_progress()) {
        const u32 r = coap_add_location(response, g.current.path);
        if (r != COAP_OK) {
            api_respond_coap_error(response, r, SYS_HERE());
            return COAP_HANDLER_ERROR;
        }
    }
    return COAP_HANDLER_OK;
}

void api_voice_test_reset(void) {
    g = Voice{};
    api_dialler_test_reset();
}
u32 api_voice_call_id(void) { return g.current.call_id; }
u32 api_voice_status(void) { return g.current.status; }
u32 api_voice_answer(void) { return g.current.answer; }
const char *api_voice_path(void) { return g.current.path; }
u32 api_voice_saved_count(void) { return g.saved_count; }
bool api_voice_remote_talk(void) { return g.remote_talk != 0; }
bool api_voice_local_talk(void) { return g.local_talk != 0; }
