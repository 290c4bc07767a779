// system/wire_location.cpp: the report jobs' neighbours: the service-request manager that gives a
// report the channel, and the road the report takes when it has it.
#include <algorithm>
#include <cstddef>
#include <cstring>

#include "bluetooth/btapp.h"
#include "callctl/chan_info.h"
#include "bluetooth/btapp_route.h"
#include "features/feat_appmod.h"
#include "features/feat_selection.h"
#include "features/feat_time.h"
#include "hooks/heap.h"
#include "instrumentation/commands/sensor_cmds.h"
#include "instrumentation/instr_stream.h"
#include "keys/keystore.h"
#include "location/gps_assist.h"
#include "location/lip_socket.h"
#include "location/loc_emg.h"
#include "location/loc_trigger.h"
#include "location/loc_unitpos.h"
#include "location/locrep_sched.h"
#include "location/locrep.h"
#include "location/locrep_repeat.h"
#include "location/locrep_route.h"
#include "location/locrep_textroute.h"
#include "location/locrep_ui.h"
#include "net/dsvc_access.h"
#include "net/rquery.h"
#include "radio_hw/rf_level.h"
#include "services/ids_group.h"
#include "services/ids_secure.h"
#include "services/p25app_ready.h"
#include "services/msgstore.h"
#include "services/p25app_emerg.h"
#include "services/p25app_reg.h"
#include "services/dreq_client.h"
#include "services/sreq.h"
#include "storage/config_db.h"
#include "storage/config_read.h"
#include "system/wiring.h"

namespace {

constexpr u32 REPORT_CLIENTS = 4;

// The console's location report test (345): value 0 runs a report job whose report is read out
// on the console; 1, 2 and 3 request reports of types 2, 3 and 5. Both end with the test's final
// reply.
// The shown report's result: transmitted (and delivered) or failed.
LocrepJobHandle g_test_handle;
void test_report_result(void *, u32 event) {
    locrep_job_result(g_test_handle, event == 0 ? LOCREP_EV_TRANSMITTED : LOCREP_EV_FAILED);
    if (event == 0) {
        locrep_job_result(g_test_handle, LOCREP_EV_DELIVERED);
    }
}
void test_report(const GpsFix *fix, LocrepJobHandle handle, u32, u8, u8, const char *) {
    const InstrGpsFix shown{fix->status, fix->error, fix->lat_degrees, fix->lat_minutes,
                            fix->lat_fraction};
    g_test_handle = handle;
    instr_gps_report(shown, {nullptr, test_report_result, nullptr});
}
u8 location_test(u32 value) {
    if (value == 0) {
        return locrep_start_job(instr_gps_report_done, test_report, 2, locrep_option_enabled(), 0,
                                nullptr);
    }
    constexpr u32 kTypes[] = {2, 3, 5};
    return locrep_request_report(instr_gps_report_done, kTypes[(value - 1) % 3],
                                 locrep_option_enabled(), 0, nullptr);
}

// One report on its way through the manager: the manager owns it until it is released.
struct ReportClient {
    LocrepJobHandle handle;
    u16 length;
    u8 ended;  // the job has heard its outcome
    u8 data[LOCREP_SUBMIT_MAX];
};
ReportClient *g_clients[REPORT_CLIENTS];

void forget(ReportClient *c) {
    for (ReportClient *&p : g_clients) {
        if (p == c) {
            p = nullptr;
        }
    }
}

void fail(ReportClient *c, u32 event) {
    if (c != nullptr && c->ended == 0) {
        c->ended = 1;
        locrep_job_result(c->handle, event);
    }
}

void on_start(void *client, u32) {
    auto *c = static_cast<ReportClient *>(client);
    if (locrep_pdu_send(c->data, c->length, c->handle, 0) != 0) {
        c->ended = 1;  // the send's own result tells the job
    } else {
        fail(c, LOCREP_EV_FAILED);
    }
}

void on_complete(u32, u32, void *client, u32) {
    fail(static_cast<ReportClient *>(client), LOCREP_EV_FAILED);
}
void on_refused(u32, u32, void *client) {
    fail(static_cast<ReportClient *>(client), LOCREP_EV_CANCELLED);
}
void on_end(void *client) { fail(static_cast<ReportClient *>(client), LOCREP_EV_CANCELLED); }
u32 on_release(void *client) {
    forget(static_cast<ReportClient *>(client));
    return 1;  // the manager frees the record
}

const ServiceOps kReportOps{
    .start = on_start,
    .complete = on_complete,
    .filter_event = nullptr,
    .consult = nullptr,
    .refused = on_refused,
    .release = on_release,
    .on_end = on_end,
    .select_query = nullptr,
};

u8 submit(const LocrepRequest *request, u32 service_kind, LocrepJobHandle handle) {
    if (request == nullptr || request->data == nullptr || request->length == 0) {
        return 0;  // a record without data is ignored
    }
    auto *c = static_cast<ReportClient *>(mem_calloc(1, sizeof(ReportClient)));
    c->handle = handle;
    c->length = static_cast<u16>(std::min<u32>(request->length, sizeof c->data));
    std::memcpy(c->data, request->data, c->length);
    for (ReportClient *&p : g_clients) {
        if (p == nullptr) {
            p = c;
            break;
        }
    }
    // How the request ends is told through the table, whatever the manager answers here.
    (void)sreq_submit(request->channel, service_kind, 0, 0, c, &kReportOps);
    return 1;
}

// Only a report's own request is ended by the report's outcome.
u8 end_active_on_event(u32 event) {
    void *active = sreq_get_active_client();
    for (ReportClient *p : g_clients) {
        if (p != nullptr && p == active) {
            return sreq_end_active_on_event(event);
        }
    }
    return 0;
}

// The remote queries' periodic position: one trigger, opened on the first interval query and
// kept; later queries only change its interval.
struct QueryPosition {
    u16 trigger;
    void (*on_position)(const u8 *position);
};
QueryPosition g_query{};

void query_position_fired(const LocTriggerEvent *event) {
    if (g_query.on_position != nullptr) {
        u8 position[GPS_QUERY_POSITION_BYTES];
        gps_fix_put_query_position(&event->fix, position);
        g_query.on_position(position);
    }
}

void query_periodic(u32 interval_ms, void (*on_position)(const u8 *position)) {
    g_query.on_position = on_position;
    if (g_query.trigger == 0) {
        g_query.trigger = loc_trigger_open(
            query_position_fired,
            LOC_EVT_FIX | LOC_EVT_USABLE_CHANGE | LOC_EVT_RECEIVER_LOST | LOC_EVT_RECEIVER_BACK,
            LOC_NEED_RMC);
    }
    (void)loc_trigger_set_interval(g_query.trigger, interval_ms, LOC_EVT_FIX);
}

// The name a report sentence carries while the trunked services cannot be used: the current
// network's text 0x1C83C, when its element 0x1C83D is set.
u32 text_route_name(char *out, u32 size) {
    out[0] = '\0';
    u16 network = 0;
    if (size == 0 || p25app_trunk_link_ready() != 0 || !db_is_open(1) ||
        feat_get_current_network(&network) == 0 ||
        db_read_field(nullptr, 0x1C83D, network, 0, 16, false, false) == 0) {
        return 0;
    }
    const u32 room = std::min<u32>(size - 1, LOCREP_NAME_MAX);
    const u16 n = db_read_string(nullptr, 0x1C83C, network, static_cast<u16>(room), 0, out, false);
    out[n < room ? n : room] = '\0';
    return static_cast<u32>(strnlen(out, room));
}

// The data access state for field 8 of a report sentence: the configured value 0x10704 of the
// state's entry, when its target state is 0.
u8 text_route_data_status(u32 *value, u8 *value_set) {
    DataRequestStatus status{};
    if (sreq_get_data_status(&status) == 0) {
        return 0;
    }
    u32 target_state = 0;
    std::memcpy(&target_state, reinterpret_cast<const u8 *>(&status) + offsetof(DataRequestStatus, target_state),
                sizeof target_state);
    u16 target = 0;
    std::memcpy(&target, reinterpret_cast<const u8 *>(&status) + offsetof(DataRequestStatus, target),
                sizeof target);
    *value_set = target_state == 0 && target != 0xFFFF && db_is_open(1) ? 1 : 0;
    if (*value_set != 0) {
        *value = db_read_field(nullptr, 0x10704, target, 0, 16, false, false);
    }
    return 1;
}

const LocrepEnvironment kEnvironment = {.emergency_active = loc_emg_is_active,
                                         .repetition_running = locrep_repeat_active,
                                         .feature_report_channel = nullptr,
                                         .submit = submit,
                                         .end_active_on_event = end_active_on_event};
void emg_end_active_on_event(u32 event) { (void)sreq_end_active_on_event(event); }
const LocEmgServices kEmgServices = {.end_active_on_event = emg_end_active_on_event,
                                     .emergency_stop = p25app_emergency_stop,
                                     .headset_audio_up = btapp_headset_audio_is_up,
                                     .set_headset_route = btapp_set_headset_route,
                                     .route_event = btapp_post_audio_route_event};
u8 unit_addressable(u32 unit_id) {
    return msgstore_check_destination(MSGSTORE_DEST_UNIT, unit_id, nullptr, nullptr) ==
                   MSGSTORE_DEST_OK
               ? 1
               : 0;
}
const LocUnitposServices kUnitposServices = {.unit_addressable = unit_addressable};
const KeyRecord *find_traffic_key(u16 key_id) {
    const KeyRecord *key = nullptr;
    return keystore_find_key(&key, key_id, 0, KEY_KIND_TRAFFIC, KEYSET_STATE_ACTIVE) ? key
                                                                                       : nullptr;
}
// The location key is the current network's key group's traffic key; the group's name comes
// with the location protocol, which this radio does not carry: no name notice is sent.
const LocrepRouteServices kRouteServices = {.network_group = ids_get_network_group,
                                            .find_key = find_traffic_key};
u8 reports_held(void) {
    return static_cast<u8>(dsvc_current_priority() > 7 || feat_reports_suspended() != 0 ? 1 : 0);
}
u8 link_ready(void) { return static_cast<u8>(p25app_trunk_link_ready() != 0 ? 1 : 0); }
s32 signal_level(void) { return static_cast<s32>(static_cast<s16>(rf_get_rssi_cached())); }
u32 pending_talkgroup(void) { return static_cast<u32>(ids_get_pending_talkgroup()); }
const KeyRecord *location_key(void) {
    const KeyRecord *key = nullptr;
    (void)locrep_location_key(&key);
    return key;
}
void unit_report(const LocrepUnitReport *report, const char *text, u8 flag) {
    locrep_post_report_copy(*report, flag, 0, text,
                            static_cast<u32>(strnlen(text, LOCREP_COPY_TEXT_MAX)));
}
void copy_text(u32 type, const char *text, u32 length) {
    LocrepUnitReport own{};
    own.identity = chan_get_unit_id();
    own.type = type;
    locrep_post_report_copy(own, 1, 1, text, length);
}
// The report sentences: who the radio is, what holds reports back, the link, the key, and where
// the copies of reports go (the unit reports and the serial interface, message 0x2C40).
const LocrepTextServices kTextServices = {.own_unit_id = chan_get_unit_id,
                                          .reports_held = reports_held,
                                          .network_name = text_route_name,
                                          .link_ready = link_ready,
                                          .signal = signal_level,
                                          .data_status = text_route_data_status,
                                          .pending_talkgroup = pending_talkgroup,
                                          .emergency_active = loc_emg_is_active,
                                          .location_key = location_key,
                                          .unit_report = unit_report,
                                          .copy_text = copy_text};
const LocrepUiServices kUiServices = {.current_text = msgstore_get_flag13,
                                      .location_key_ready = lip_location_key_ready,
                                      .key_group_name = nullptr};
u8 query_gps_enabled(void) { return static_cast<u8>(gps_cfg_enabled() != 0 ? 1 : 0); }
void query_position(u8 *out) {
    GpsFix fix;
    (void)gps_get_current_fix(&fix);
    gps_fix_put_query_position(&fix, out);
}
u32 query_min_interval_s(void) { return locrep_active_profile().min_spacing_s; }
static_assert(GPS_QUERY_POSITION_BYTES == RQUERY_POSITION_BYTES);
const RqueryLocation kQueryLocation = {.gps_enabled = query_gps_enabled,
                                       .position = query_position,
                                       .periodic = query_periodic,
                                       .min_interval_s = query_min_interval_s};

}  // namespace

void sys_wire_location(void) {
    // A time set by hand reaches the location side (the receiver's time assistance).
    feat_time_set_hook(loc_time_changed_post);
    locrep_set_environment(kEnvironment);
    loc_emg_set_services(kEmgServices);
    loc_unitpos_set_services(kUnitposServices);
    locrep_route_set_services(kRouteServices);
    locrep_text_set_services(kTextServices);
    lip_socket_set_services({.use_assigned_id = p25app_use_assigned_id});
    sensor_cmd_set_location_test(location_test);
    locrep_ui_set_services(kUiServices);
    rquery_set_location(kQueryLocation);
}
