// api/api_radio.cpp: the radio and network status groups (api_radio.h).
#include "api/api_radio.h"

#include <cstring>

#include "api/api_core.h"
#include "api/api_groups.h"
#include "api/api_pb.h"
#include "hooks/evlog.h"
#include "hooks/fatal.h"
#include "platform/byteorder.h"
#include "radio_hw/plat_sel.h"
#include "radio_hw/rf_level.h"
#include "runtime/task.h"
#include "runtime/timer.h"
#include "serial/sci_diag.h"
#include "services/scan_state.h"
#include "ui/engine/uimsg_api.h"

namespace {

constexpr char kRadioPath[] = "radio/v0";
constexpr char kNetworkPath[] = "network/v0";
constexpr u16 kLocalSelection = 0xFFFE;
constexpr u32 kStatusTextMax = 10;

struct RadioStatusRecord {
    u32 source;
    s16 rssi;
    u8 has_text;
    char text[kStatusTextMax + 1];
    u16 signal;
    u8 has_signal;
    u8 rf_flag;
    u32 rf_channel;
    u32 rf_event;
    u8 level;
    u8 pad[3];
};
static_assert(sizeof(RadioStatusRecord) == 36);

struct Radio {
    CoapResource *resource;
    Timer *refresh;
    RadioStatusRecord reported;
    RadioStatusRecord pending;
};
Radio g_radio{};

struct NetworkCodes {
    u32 a, b, c, type;
};

struct Network {
    CoapResource *resource;
    NetworkSlot slots[API_NETWORK_SLOTS];
    NetworkCodes cached;
    NetworkSlot cached_slot;
    u32 cached_number;
    u64 encoded_ms;
    u32 current;
    u8 suppressed;
    u8 channel_status[uimsg_1c84::BYTES];
};
Network g_net{};

void copy_text(char *out, u32 room, const u8 *text, u32 max) {
    u32 n = 0;
    while (n < max && text[n] != 0) {
        ++n;
    }
    if (n >= room) {
        n = room - 1;
    }
    std::memcpy(out, text, n);
    out[n] = '\0';
}

// ---- radio ---------------------------------------------------------------------------------------

bool sample(void) {
    RadioStatusRecord &p = g_radio.pending;
    p.level = sci_status_level_percent();
    if (p.source == 0) {
        p.rf_flag = rf_flag_get();
        p.signal = static_cast<u16>(api_radio_signal_percent(p.rssi));
        p.has_signal = 1;
    }
    const RadioStatusRecord &r = g_radio.reported;
    return p.source != r.source || p.rssi != r.rssi || p.has_text != r.has_text ||
           p.signal != r.signal || p.has_signal != r.has_signal || p.rf_flag != r.rf_flag ||
           p.rf_channel != r.rf_channel || p.rf_event != r.rf_event || p.level != r.level;
}

void report_radio(void) {
    g_radio.reported = g_radio.pending;
    const u32 r = coap_resource_changed(g_radio.resource);
    if (r != COAP_OK) {
        evlog_record(API_EVLOG_RADIO_NOTIFY, SYS_HERE(), r, 0);
    }
    api_schedule_pump();
}

void refresh_expired(void) {
    msg_post_call(TASK_PERS, [](void *) { api_radio_tick(); });
}

int radio_encode(CoapMessage *response) {
    const RadioStatusRecord &r = g_radio.reported;
    pb_RadioStatus m = pb_RadioStatus_init_zero;
    if (r.source == 0) {
        m.has_rf_channel = m.has_rf_event = true;
        m.rf_channel = r.rf_channel;
        m.rf_event = r.rf_event;
    }
    m.has_rf_flag = true;
    m.rf_flag = r.rf_flag != 0;
    if (r.rssi != DIAG_NO_SIGNAL) {
        m.has_rssi_dbm = true;
        m.rssi_dbm = r.rssi;
        if (r.level != 255) {
            m.has_level_percent = true;
            m.level_percent = r.level;
        }
        if (r.has_text != 0) {
            m.status_text.funcs.encode = api_pb_encode_cstring_cb;
            m.status_text.arg = const_cast<char *>(r.text);
        }
    }
    if (r.has_signal != 0) {
        m.has_signal_percent = true;
        m.signal_percent = r.signal;
    }
    PbBuffer body{};
    if (!api_pb_encode_alloc(&body, &m, pb_RadioStatus_fields)) {
        api_respond_error(response, COAP_INTERNAL_ERROR, "pb_RadioStatus encoding error");
        evlog_record(API_EVLOG_RADIO_ENCODE, SYS_HERE(), 0, 0);
        return COAP_HANDLER_ERROR;
    }
    const bool ok = api_respond_payload(nullptr, response, body.data, static_cast<u16>(body.length));
    api_pb_buffer_free(&body);
    return ok ? COAP_HANDLER_OK : COAP_HANDLER_ERROR;
}

void check_started(const CoapResource *resource) {
    if (!api_is_started() || resource == nullptr) {
        fatal(0, 0, SYS_HERE());
    }
}

// ---- network -------------------------------------------------------------------------------------

NetworkCodes codes(u32 s) {
    const NetworkSlot &slot = g_net.slots[s];
    NetworkCodes c{};
    if (slot.local_selection != 0) {
        c.a = 5;
    } else if (sreq_notified_state_on() != 0 && sreq_trunk_state() == 1) {
        c.a = 4;
    } else if (sreq_notified_state_on() != 0 && sreq_group_usable() == 0) {
        c.a = 3;
    } else if (be16_get(g_net.channel_status + uimsg_1c84::CHANNEL) == 0xFFFF) {
        c.a = 0;
    } else if (be32_get(g_net.channel_status + uimsg_1c84::STATE) == 2) {
        c.a = 5;
    } else {
        c.a = g_net.channel_status[uimsg_1c84::FLAG] == 0 ? 2 : 1;
    }
    if (c.a == 0) {
        c.b = 0;
    } else if (c.a != 5) {
        c.b = 6;
    } else if (slot.blocked != 0) {
        c.b = 6;
    } else {
        switch (slot.slot_state) {
        case 3: case 5: c.b = 1; break;
        case 4: c.b = 5; break;
        case 9: case 10: c.b = 7; break;
        default: c.b = 0; break;
        }
    }
    if (c.a != 5) {
        c.c = 0;
    } else if (slot.blocked != 0) {
        c.c = 3;
    } else if (slot.slot_state == 5 || slot.slot_state == 10) {
        c.c = 2;
    } else if (slot.slot_state == 3 || slot.slot_state == 9) {
        c.c = slot.link_flag != 0 ? 2 : 1;
    } else {
        c.c = 0;
    }
    static constexpr u8 kType[6] = {0, 2, 1, 4, 3, 5};
    c.type = slot.type_value <= 5 ? kType[slot.type_value] : 0;
    return c;
}

int network_encode(CoapMessage *response) {
    g_net.encoded_ms = sys_time_ms();
    pb_RadioNetworkStatus m = pb_RadioNetworkStatus_init_zero;
    m.has_network_state = m.has_slot_state = m.has_link_state = m.has_network_type = true;
    m.network_state = g_net.cached.a;
    m.slot_state = g_net.cached.b;
    m.link_state = g_net.cached.c;
    m.network_type = g_net.cached.type;
    m.network_name.funcs.encode = api_pb_encode_cstring_cb;
    m.network_name.arg = g_net.cached_slot.name;
    m.network_detail.funcs.encode = api_pb_encode_cstring_cb;
    m.network_detail.arg = g_net.cached_slot.detail;
    PbBuffer body{};
    if (!api_pb_encode_alloc(&body, &m, pb_RadioNetworkStatus_fields)) {
        api_respond_error(response, COAP_INTERNAL_ERROR, "pb_RadioNetworkStatus encoding error");
        evlog_record(API_EVLOG_RADIO_ENCODE, SYS_HERE(), 1, 0);
        return COAP_HANDLER_ERROR;
    }
    const bool ok = api_respond_payload(nullptr, response, body.data, static_cast<u16>(body.length));
    api_pb_buffer_free(&body);
    return ok ? COAP_HANDLER_OK : COAP_HANDLER_ERROR;
}

void post_refresh(u32 slot) {
    auto *p = static_cast<u32 *>(msg_alloc_call(
        TASK_PERS, [](void *arg) { api_network_refresh(*static_cast<u32 *>(arg)); }, sizeof(u32)));
    *p = slot;
    msg_post(TASK_PERS);
}

// A slot number of a radio-services message; one above 3 is recorded and the message dropped.
bool slot_ok(u16 id, u32 slot) {
    if (slot < API_NETWORK_SLOTS) {
        return true;
    }
    evlog_record_input(API_EVLOG_RADIO_SLOT, SYS_HERE(), id, slot);
    return false;
}

}  // namespace

u32 api_radio_signal_percent(s16 rssi) {
    if (rssi < -119) {
        return 0;
    }
    if (rssi >= -85) {
        return 100;
    }
    return static_cast<u32>((rssi + 120) * 9700 / 3500 + 1);
}

void api_radio_path(char *buffer, u32 size) {
    if (size < sizeof kRadioPath) {
        fatal(size, sizeof kRadioPath, SYS_HERE());
    }
    std::memcpy(buffer, kRadioPath, sizeof kRadioPath);
}

void api_network_path(char *buffer, u32 size) {
    if (size < sizeof kNetworkPath) {
        fatal(size, sizeof kNetworkPath, SYS_HERE());
    }
    std::memcpy(buffer, kNetworkPath, sizeof kNetworkPath);
}

void api_radio_create(void) {
    if (g_radio.resource != nullptr) {
        fatal(0, 0, SYS_HERE());
    }
    g_radio.resource =
        api_create_pb_resource(kRadioPath, COAP_METHOD_GET, true, api_radio_handler, api_radio_observe);
    rf_status_observer_set(api_radio_on_rf_status, 0, 6, 1);
    g_radio.pending = RadioStatusRecord{};
    g_radio.pending.rssi = sci_status_rssi();
    g_radio.pending.level = sci_status_level_percent();
    g_radio.reported = g_radio.pending;
    g_radio.refresh = tmr_create_callback(refresh_expired);
    if (g_radio.refresh == nullptr) {
        fatal(0, 0, SYS_HERE());
    }
}

void api_radio_event(const TaskMessage *message) {
    if (message->id == uimsg_1c83::ID) {
        api_repost_copy(message, uimsg_1c83::BYTES,
               [](void *p) { api_radio_on_status_message(static_cast<const u8 *>(p)); });
    }
}

void api_radio_on_rf_status(u16, u32 second, u32, u32) {
    auto *p = static_cast<u32 *>(msg_alloc_call(
        TASK_PERS,
        [](void *arg) {
            const u32 *w = static_cast<const u32 *>(arg);
            api_radio_store_rf_status(w[0], w[1]);
        },
        2 * sizeof(u32)));
    p[0] = second;
    p[1] = rf_get_channel_word(nullptr);
    msg_post(TASK_PERS);
}

void api_radio_store_rf_status(u32 event_word, u32 channel_word) {
    RadioStatusRecord &p = g_radio.pending;
    if (p.rf_event == event_word && p.rf_channel == channel_word) {
        return;
    }
    p.rf_event = event_word;
    p.rf_channel = channel_word;
    if (g_radio.resource == nullptr || g_radio.refresh == nullptr) {
        return;
    }
    if (tmr_is_running(g_radio.refresh)) {
        return;  // the next tick reports it
    }
    if (sample()) {
        report_radio();
    }
    tmr_start(g_radio.refresh, API_RADIO_REFRESH_MS);
}

void api_radio_tick(void) {
    if (g_radio.refresh == nullptr) {
        return;
    }
    tmr_start(g_radio.refresh, API_RADIO_REFRESH_MS);
    if (sample()) {
        report_radio();
    }
}

void api_radio_on_status_message(const u8 *m) {
    if (m[uimsg_1c83::VALID] == 0) {
        return;
    }
    RadioStatusRecord &p = g_radio.pending;
    p.source = be32_get(m + uimsg_1c83::SOURCE);
    p.rssi = static_cast<s16>(be16_get(m + uimsg_1c83::RSSI));
    p.has_text = m[uimsg_1c83::HAS_TEXT];
    copy_text(p.text, sizeof p.text, m + uimsg_1c83::TEXT, kStatusTextMax);
    p.signal = be16_get(m + uimsg_1c83::SIGNAL);
    p.has_signal = m[uimsg_1c83::HAS_SIGNAL];
    p.rf_flag = m[uimsg_1c83::RF_FLAG];
}

int api_radio_handler(CoapMessage *request, CoapMessage *response) {
    check_started(g_radio.resource);
    if (request->code != COAP_GET) {
        fatal(request->code, 0, SYS_HERE());
    }
    return radio_encode(response);
}

int api_radio_observe(CoapObserver *, CoapMessage *notification) {
    check_started(g_radio.resource);
    return radio_encode(notification);
}

// ---- network ---------------------------------------------------------------------------------------

void api_network_create(void) {
    if (g_net.resource != nullptr) {
        fatal(0, 0, SYS_HERE());
    }
    g_net = Network{};
    for (NetworkSlot &s : g_net.slots) {
        s.slot_state = 4;
    }
    be16_put(g_net.channel_status + uimsg_1c84::CHANNEL, 0xFFFF);
    g_net.resource = api_create_pb_resource(kNetworkPath, COAP_METHOD_GET, true,
                                            api_network_handler, api_network_observe);
}

void api_network_event(const TaskMessage *message) {
    switch (message->id) {
    case 0x1C7F: case 0x1C80: case 0x1C81:
        post_refresh(0);
        return;
    case uimsg_1c82::ID:
        api_repost_copy(message, uimsg_1c82::BYTES,
               [](void *p) { api_network_on_slot_update(static_cast<const u8 *>(p)); });
        return;
    case uimsg_1c84::ID:
        api_repost_copy(message, uimsg_1c84::BYTES,
               [](void *p) { api_network_on_channel_status(static_cast<const u8 *>(p)); });
        return;
    case uimsg_1c86::ID:
        api_repost_copy(message, uimsg_1c86::BYTES,
               [](void *p) { api_network_on_state(static_cast<const u8 *>(p)); });
        return;
    case uimsg_1d5f::ID:
        api_repost_copy(message, uimsg_1d5f::BYTES,
               [](void *p) { api_network_on_selection_event(static_cast<const u8 *>(p)); });
        return;
    default:
        return;
    }
}

void api_network_on_slot_update(const u8 *m) {
    const u32 s = be32_get(m + uimsg_1c82::SLOT);
    if (!slot_ok(uimsg_1c82::ID, s)) {
        return;
    }
    NetworkSlot &slot = g_net.slots[s];
    slot.link_flag = m[uimsg_1c82::LINK];
    slot.blocked = be32_get(m + uimsg_1c82::BLOCKED) != 0 ? 1 : 0;
    slot.local_selection = plat_get_active_sel_id() == kLocalSelection ? 1 : 0;
    slot.type_value = be32_get(m + uimsg_1c82::TYPE);
    if (m[uimsg_1c82::HAS_DETAIL] != 0) {
        copy_text(slot.detail, sizeof slot.detail, m + uimsg_1c82::DETAIL, API_NETWORK_NAME_MAX);
    } else {
        slot.detail[0] = '\0';
    }
    api_network_refresh(s);
}

void api_network_on_channel_status(const u8 *m) {
    std::memcpy(g_net.channel_status, m, uimsg_1c84::BYTES);
    api_network_refresh(0);
}

void api_network_on_state(const u8 *m) {
    const u32 s = be32_get(m + uimsg_1c86::SLOT);
    if (!slot_ok(uimsg_1c86::ID, s)) {
        return;
    }
    const u32 state = be32_get(m + uimsg_1c86::STATE);
    if (state == 3 || state == 4 || state == 5 || state == 9 || state == 10) {
        g_net.slots[s].slot_state = state;
        api_network_refresh(s);
    }
}

void api_network_on_selection_event(const u8 *m) {
    const u32 s = be32_get(m + uimsg_1d5f::SLOT);
    const u32 kind = be32_get(m + uimsg_1d5f::KIND);
    if (s >= API_NETWORK_SLOTS) {
        return;
    }
    switch (kind) {
    case 0: case 2: case 6: case 7:
        return;
    case 4:
        g_net.suppressed = 0;
        return;
    case 5:
        g_net.suppressed = 1;
        return;
    case 3:
        g_net.suppressed = 0;
        g_net.current = s;
        [[fallthrough]];
    default: {
        NetworkSlot &slot = g_net.slots[s];
        slot.type_value = be32_get(m + uimsg_1d5f::TYPE);
        copy_text(slot.name, sizeof slot.name, m + uimsg_1d5f::NAME, API_NETWORK_NAME_MAX);
        api_network_refresh(s);
        return;
    }
    }
}

void api_network_refresh(u32 s) {
    if (g_net.suppressed != 0 || s != g_net.current || s >= API_NETWORK_SLOTS ||
        g_net.resource == nullptr) {
        return;
    }
    const NetworkCodes c = codes(s);
    const NetworkSlot &slot = g_net.slots[s];
    if (c.a == g_net.cached.a && c.b == g_net.cached.b && c.c == g_net.cached.c &&
        c.type == g_net.cached.type && std::strcmp(slot.name, g_net.cached_slot.name) == 0 &&
        std::strcmp(slot.detail, g_net.cached_slot.detail) == 0) {
        return;
    }
    g_net.cached = c;
    g_net.cached_slot = slot;
    g_net.cached_number = s;
    const u32 r = coap_resource_changed(g_net.resource);
    if (r != COAP_OK) {
        evlog_record(API_EVLOG_RADIO_NOTIFY, SYS_HERE(), r, 1);
    }
    api_schedule_pump();
}

int api_network_handler(CoapMessage *request, CoapMessage *response) {
    check_started(g_net.resource);
    if (request->code != COAP_GET) {
        fatal(request->code, 0, SYS_HERE());
    }
    if (g_net.encoded_ms != 0 && sys_time_ms() - g_net.encoded_ms < API_NETWORK_MIN_INTERVAL_MS) {
        return COAP_HANDLER_POSTPONE;
    }
    return network_encode(response);
}

int api_network_observe(CoapObserver *, CoapMessage *notification) {
    check_started(g_net.resource);
    return network_encode(notification);
}

void api_network_fill_status(pb_RadioNetworkStatus *status, u32 s, bool with_detail) {
    if (s >= API_NETWORK_SLOTS) {
        fatal(s, API_NETWORK_SLOTS, SYS_HERE());
    }
    const NetworkCodes c = codes(s);
    *status = pb_RadioNetworkStatus_init_zero;
    status->has_network_state = status->has_slot_state = true;
    status->has_link_state = status->has_network_type = true;
    status->network_state = c.a;
    status->slot_state = c.b;
    status->link_state = c.c;
    status->network_type = c.type;
    status->network_name.funcs.encode = api_pb_encode_cstring_cb;
    status->network_name.arg = g_net.slots[s].name;
    if (with_detail) {
        status->network_detail.funcs.encode = api_pb_encode_cstring_cb;
        status->network_detail.arg = g_net.slots[s].detail;
    }
}

const NetworkSlot *api_network_slot(u32 s) {
    if (s >= API_NETWORK_SLOTS) {
        fatal(s, API_NETWORK_SLOTS, SYS_HERE());
    }
    return &g_net.slots[s];
}

void api_radio_test_reset(void) {
    if (g_radio.refresh != nullptr) {
        tmr_delete(&g_radio.refresh);
    }
    if (g_radio.resource != nullptr) {
        rf_status_observer_remove(api_radio_on_rf_status);
    }
    g_radio = Radio{};
    g_net = Network{};
}
