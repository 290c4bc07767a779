// location/lip_service.cpp: the location protocol service (see the header).
#include "location/lip_service.h"

#include <cstring>

#include "hooks/evlog.h"
#include "hooks/fatal.h"
#include "hooks/heap.h"
#include "location/gps_fix.h"
#include "location/lip_doc.h"
#include "location/lip_exi.h"
#include "location/locrep_routing.h"
#include "net/dport.h"
#include "platform/byteorder.h"
#include "runtime/message.h"
#include "runtime/svcfw.h"
#include "runtime/task.h"
#include "storage/config_db.h"
#include "storage/config_read.h"
#include "storage/nv_store.h"
#include "storage/nvdefer.h"

namespace {

constexpr u32 kDb = 1;
constexpr u32 kReasonOnDemand = 255;
constexpr u32 kReasonStale = 15;
constexpr u32 kReasonFinal = 1;

struct Server {
    LipAddress address;
    xmlDocPtr slot;  // the document being built for the server, or null
};

struct LipServiceState {
    u16 source;
    Server server;
    u32 send_timeout_ms;
    u16 registration;
    u16 attempts;
    SvcfwTimerHandle retry_timer;
    SvcfwTimerHandle lifetime_timer;
    bool timers_ready;
    u32 lifetime_ms;
    bool deregistering;
    bool final_report;
    bool stop_pending;
    bool dport_added;
    bool follow_requester;
    bool report_client_attached;
    u32 suppress_distance;
    bool report_without_fix;
    bool triggers_loaded;
    bool flush_registered;
    LocrepUnitAnswerFn on_demand;
    u8 on_demand_argument;
    LipTriggerEntry triggers[LIP_TRIGGERS];
};

LipServiceState initial_state() {
    LipServiceState s{};
    s.source = LIP_SOURCE_NONE;
    s.server.address = LipAddress{0, LIP_SERVER_PORT_DEFAULT};
    s.send_timeout_ms = LIP_SEND_TIMEOUT_MS;
    s.suppress_distance = 1;
    return s;
}
LipServiceState g = initial_state();

u8 g_nv_held[LIP_TRIGGER_TABLE_BYTES];
NvSpacedItem g_nv{LIP_TRIGGER_NV_ITEM, LIP_TRIGGER_TABLE_BYTES, g_nv_held, TASK_PERS};

void registration_attempt(void*);

// ---- Timers ------------------------------------------------------------------------------------
void on_retry(SvcfwTimerHandle*) { registration_attempt(nullptr); }
void on_lifetime(SvcfwTimerHandle*);

void timers_init() {
    if (g.timers_ready) return;
    svcfw_timer_init(&g.retry_timer, on_retry);
    svcfw_timer_init(&g.lifetime_timer, on_lifetime);
    g.timers_ready = true;
}

void cancel_timers() {
    timers_init();
    svcfw_timer_cancel(&g.retry_timer);
    svcfw_timer_cancel(&g.lifetime_timer);
}

void post_attempt() { msg_post_call(TASK_PERS, registration_attempt); }

// ---- Trigger table -----------------------------------------------------------------------------
void encode_table(u8 out[LIP_TRIGGER_TABLE_BYTES]) {
    memset(out, 0, LIP_TRIGGER_TABLE_BYTES);
    for (u32 i = 0; i < LIP_TRIGGERS; ++i) {
        const LipTriggerEntry& e = g.triggers[i];
        u8* p = out + i * LIP_TRIGGER_BYTES;
        p[lip_trigger_nv::FLAGS] = e.flags;
        be32_put(p + lip_trigger_nv::REQUEST_ID, e.request_id);
        be16_put(p + lip_trigger_nv::INTERVAL, e.interval_s);
        be32_put(p + lip_trigger_nv::DISTANCE, e.distance);
        be32_put(p + lip_trigger_nv::ADDRESS, e.server.address);
        be16_put(p + lip_trigger_nv::PORT, e.server.port);
        be32_put(p + lip_trigger_nv::EVENTS, e.events);
    }
}

void load_table() {
    u8 image[LIP_TRIGGER_TABLE_BYTES] = {};
    const bool valid = nvdefer_spaced_read(&g_nv, image) == 1;
    for (u32 i = 0; i < LIP_TRIGGERS; ++i) {
        const u8* p = image + i * LIP_TRIGGER_BYTES;
        LipTriggerEntry e{};
        if (valid && (p[lip_trigger_nv::FLAGS] & LIP_TRIGGER_IN_USE) != 0) {
            e.flags = p[lip_trigger_nv::FLAGS];
            e.request_id = be32_get(p + lip_trigger_nv::REQUEST_ID);
            e.interval_s = be16_get(p + lip_trigger_nv::INTERVAL);
            e.distance = be32_get(p + lip_trigger_nv::DISTANCE);
            e.server = LipAddress{be32_get(p + lip_trigger_nv::ADDRESS), be16_get(p + lip_trigger_nv::PORT)};
            e.events = be32_get(p + lip_trigger_nv::EVENTS);
        }
        g.triggers[i] = e;
    }
    g.triggers_loaded = true;
}

void save_table() {
    if (!g.flush_registered) {
        nvdefer_register(lip_triggers_flush);
        g.flush_registered = true;
    }
    u8 image[LIP_TRIGGER_TABLE_BYTES];
    encode_table(image);
    nvdefer_spaced_write(&g_nv, image);
}

// ---- Sending -----------------------------------------------------------------------------------
// Hands a document to the endpoint; done (may be null) gets 0 at once when it could not be.
void send_document(const LipAddress& to, xmlDocPtr doc, LipSentFn done) {
    bool handed = false;
    if (doc != nullptr && lip_socket_ready()) {
        static u8 area[LIP_EXI_STREAM_BYTES];
        memset(area, 0, sizeof area);
        const int len = lip_exi_encode(doc, area);
        if (len <= 0) {
            evlog_record(LIP_EVLOG_ENCODE_FAILED, SYS_HERE(), static_cast<u32>(len), 0);
        } else {
            handed = lip_socket_send(&to, area, static_cast<size_t>(len), done, g.send_timeout_ms);
        }
    }
    if (g.server.slot == doc) g.server.slot = nullptr;
    lip_doc_free(doc);
    if (!handed && done != nullptr) done(0);
}

// A document for the server is built in its slot; a taken slot refuses the new one.
bool take_slot() { return g.server.slot == nullptr; }

void send_registration(u64 application, LipSentFn done) {
    if (!take_slot()) {
        evlog_record(LIP_EVLOG_REQUEST_DROPPED, SYS_HERE(), 1, 0);
        if (done) done(0);
        return;
    }
    g.server.slot = lip_build_protocol_request(application);
    send_document(g.server.address, g.server.slot, done);
}

// ---- Report service ----------------------------------------------------------------------------
void report_status(u32 sent) { locrep_post_report_result(sent ? LOCREP_RESULT_SENT : LOCREP_RESULT_FAILED); }
void deregister_after(u32) { lip_deregister(); }
void on_demand_done(u32 sent) {
    LocrepUnitAnswerFn answer = g.on_demand;
    g.on_demand = nullptr;
    if (answer != nullptr) {
        u8 record[52] = {};
        record[0] = sent ? 1 : 0;
        answer(record, g.on_demand_argument);
    }
}

void report_event(const LocationReportRequest* request, const GpsFix* fix);
const LocationReportClient kReportClient = {report_event, nullptr, nullptr};

bool attach() {
    if (g.report_client_attached) return true;
    if (locrep_register_client(&kReportClient) == 0) return false;
    g.report_client_attached = true;
    g.suppress_distance = 1;
    return true;
}

void detach() {
    if (!g.report_client_attached) return;
    locrep_unregister_client();
    g.report_client_attached = false;
}

struct ReportJob {
    u32 events;
    u32 reason;
    GpsFix fix;
};

void send_triggered(void* payload) {
    const ReportJob* job = static_cast<const ReportJob*>(payload);
    const GpsFix& fix = job->fix;
    if (fix.status == GPS_STATUS_VALID || fix.status == GPS_STATUS_STALE) {
        const LipSentFn done = (job->events & LOCREP_REASON_POWER_DOWN) ? deregister_after : report_status;
        for (LipTriggerEntry& e : g.triggers) {
            if ((e.flags & LIP_TRIGGER_IN_USE) == 0) {
                e = LipTriggerEntry{};
                continue;
            }
            if ((e.events & job->events) == 0) continue;
            const u32 id = e.request_id;
            xmlDocPtr doc = lip_build_position_report("Triggered-Location-Report", &id, fix,
                                                      (e.flags & LIP_TRIGGER_TIME) != 0,
                                                      (e.flags & LIP_TRIGGER_SPEED) != 0,
                                                      (e.flags & LIP_TRIGGER_HEADING) != 0);
            send_document(e.server, doc, done);
            if ((e.flags & LIP_TRIGGER_ONESHOT) != 0 && fix.status == GPS_STATUS_VALID) e = LipTriggerEntry{};
        }
        return;
    }
    if (fix.status != GPS_STATUS_NO_FIX && fix.status != GPS_STATUS_UNDETERMINED) fatal(fix.status, 0, SYS_HERE());
    if (job->events & LOCREP_REASON_POWER_DOWN) lip_deregister();
    report_status(0);
}

void send_unsolicited(void* payload) {
    const ReportJob* job = static_cast<const ReportJob*>(payload);
    u32 reason = job->reason;
    // The unit-selection callback's report is the one without an event; a report the
    // application interface asked for is sent the same way but told to the report service.
    const bool selection = reason == kReasonOnDemand && job->events == 0;
    const LipSentFn done = reason == kReasonFinal ? deregister_after
                           : selection            ? on_demand_done
                                                  : report_status;
    if (!attach() && reason == kReasonOnDemand) {
        done(0);
        return;
    }
    if (!take_slot()) {
        done(0);
        return;
    }
    const GpsFix& fix = job->fix;
    if (fix.status == GPS_STATUS_STALE) {
        reason = reason == kReasonOnDemand ? reason : kReasonStale;
    } else if (fix.status == GPS_STATUS_NO_FIX || fix.status == GPS_STATUS_UNDETERMINED) {
        if (!g.triggers_loaded || !g.report_without_fix) {
            done(0);
            return;
        }
    } else if (fix.status != GPS_STATUS_VALID) {
        fatal(fix.status, 0, SYS_HERE());
    }
    const u32 id = reason;
    g.server.slot = lip_build_position_report("Unsolicited-Location-Report", reason == kReasonOnDemand ? nullptr : &id,
                                              fix, true, true, true);
    send_document(g.server.address, g.server.slot, done);
}

void post_job(MsgCallFn fn, u32 events, u32 reason, const GpsFix& fix) {
    void* p = msg_alloc_call(TASK_PERS, fn, sizeof(ReportJob));
    ReportJob job{events, reason, fix};
    memcpy(p, &job, sizeof job);
    msg_post(TASK_PERS);
}

void report_event(const LocationReportRequest* request, const GpsFix* fix) {
    const u32 mask = request->reasons;
    struct Bit {
        u32 bit;
        u32 reason;
    } static constexpr kOrder[] = {// The application interface's request: a report without an
                                   // identifier, like one on demand; any other bit overrides it.
                                   {LOCREP_REASON_API, kReasonOnDemand},
                                   {0x08, 15}, {0x02, 0},  {0x800, 1}, {0x04, 46}, {0x1000, 4},
                                   {0x2000, 4}, {0x10, 47}, {0x40, 45}, {0x01, 2}};
    bool found = false;
    u32 reason = 0;
    for (const Bit& b : kOrder) {
        if ((mask & b.bit) == 0) continue;
        if (b.bit == 0x04) {
            if (g.suppress_distance != 0) {
                --g.suppress_distance;
                locrep_post_report_result(LOCREP_RESULT_BUSY);
                return;
            }
            g.suppress_distance = 1;
        }
        reason = b.reason;
        found = true;
    }
    if (!found || g.registration != LIP_REGISTERED) {
        locrep_post_report_result(LOCREP_RESULT_FAILED);
        return;
    }
    if (reason == kReasonFinal) {
        g.final_report = true;
        g.send_timeout_ms = LIP_SEND_TIMEOUT_FINAL_MS;
    }
    bool triggered = false;
    for (const LipTriggerEntry& e : g.triggers) {
        triggered = triggered || ((e.flags & LIP_TRIGGER_IN_USE) != 0 && (e.events & mask) != 0);
    }
    post_job(triggered ? send_triggered : send_unsolicited, mask, reason, *fix);
}

// ---- Registration ------------------------------------------------------------------------------
void registration_attempt(void*) {
    if (g.registration == LIP_REGISTERED) return;
    ++g.attempts;
    timers_init();
    svcfw_timer_start(&g.retry_timer, g.attempts <= LIP_RETRY_SHORT_ATTEMPTS ? LIP_RETRY_SHORT_MS : LIP_RETRY_LONG_MS);
    send_registration(LIP_APP_REGISTER, nullptr);
}

void restart_registration() {
    cancel_timers();
    g.attempts = 0;
    g.registration = LIP_UNREGISTERED;
    post_attempt();
}

void on_lifetime(SvcfwTimerHandle*) {
    if (g.registration == LIP_REGISTERED) {
        cancel_timers();
        send_registration(LIP_APP_DEREGISTER, lip_on_deregistered);
        return;
    }
    restart_registration();
}

void handle_registration_answer(xmlDocPtr doc) {
    u16 code = 0;
    if (lip_attr_u16(doc, "result", "result-code", &code) && code != 0) {
        if (code == 3 || code == 4) {
            if (g.registration != LIP_REGISTERING) {
                g.registration = LIP_REGISTERING;
                post_attempt();
            }
        } else {
            evlog_record_input(LIP_EVLOG_REGISTRATION_RESULT, SYS_HERE(), code, 0);
        }
        return;
    }
    u64 application = 0;
    const u32 hours = lip_element_hex64(doc, "application", &application) ? lip_registration_hours(application) : 0;
    if (hours == 0) return;
    timers_init();
    svcfw_timer_cancel(&g.retry_timer);
    g.attempts = 0;
    g.lifetime_ms = hours * LIP_HOUR_MS;
    svcfw_timer_start(&g.lifetime_timer, g.lifetime_ms);
    if (g.registration != LIP_REGISTERED) {
        g.registration = LIP_REGISTERED;
        attach();
        load_table();
        lip_service_changed();
    }
}

// ---- Requests ----------------------------------------------------------------------------------
void clear_entry(LipTriggerEntry& e) { e = LipTriggerEntry{}; }

u16 read_triggered(xmlDocPtr doc, const LipAddress& server, u32* id) {
    if (!lip_element_hex32(doc, "request-id", id) || *id == 0) {
        *id = LIP_REQUEST_ID_MISSING;
        return LIP_RESULT_SYNTAX;
    }
    if (gps_is_enabled() == 0) return LIP_RESULT_GPS_OFF;
    GpsFix fix{};
    gps_get_current_fix(&fix);
    if (fix.status != GPS_STATUS_VALID && !g.report_without_fix) return LIP_RESULT_NO_POSITION;
    const bool periodic = lip_find_element(doc, "periodic-trigger") != nullptr;
    const bool oneshot = lip_find_element(doc, "oneshot-trigger") != nullptr;
    if (periodic == oneshot) return LIP_RESULT_SYNTAX;
    LipTriggerEntry* entry = nullptr;
    for (LipTriggerEntry& e : g.triggers) {
        if (g.triggers_loaded && (e.flags & LIP_TRIGGER_IN_USE) != 0 && e.request_id == *id) clear_entry(e);
    }
    for (LipTriggerEntry& e : g.triggers) {
        if ((e.flags & LIP_TRIGGER_IN_USE) == 0) {
            entry = &e;
            break;
        }
    }
    if (entry == nullptr) return LIP_RESULT_NO_RESOURCES;
    clear_entry(*entry);
    entry->request_id = *id;
    entry->server = server;
    u8 flags = 0;
    if (lip_find_element(doc, "request-speed-hor") != nullptr) flags |= LIP_TRIGGER_SPEED;
    if (lip_find_element(doc, "request-direction-hor") != nullptr) flags |= LIP_TRIGGER_HEADING;
    if (lip_attr_equals(doc, "ret-info", "ret-info-time", "YES")) flags |= LIP_TRIGGER_TIME;
    if (lip_attr_equals(doc, "ret-info", "ret-info-accuracy", "YES")) flags |= LIP_TRIGGER_ACCURACY;
    if (oneshot) {  // one-shot triggers are refused (the decoder already drops such documents)
        clear_entry(*entry);
        return LIP_RESULT_ONESHOT_UNSUPPORTED;
    }
    u16 interval = 0;
    u32 distance = 0;
    u16 condition = 0;
    const bool has_interval = lip_element_u16(doc, "interval", &interval);
    const bool has_distance = lip_element_int(doc, "trg-distance", &distance);
    const bool has_condition = lip_element_u16(doc, "trg-condition", &condition);
    if (!has_interval && !has_distance && !has_condition) {
        clear_entry(*entry);
        return LIP_RESULT_SYNTAX;
    }
    bool in_use = false;
    if (has_interval && interval != 0) {
        if (interval < 5 || interval > 3600) {
            clear_entry(*entry);
            return LIP_RESULT_NO_RESOURCES;
        }
        entry->interval_s = interval;
        entry->events |= LIP_EVENT_INTERVAL;
        in_use = true;
    }
    if (has_distance && distance != 0) {
        entry->distance = distance;
        entry->events |= LIP_EVENT_DISTANCE;
        in_use = true;
    }
    if (has_condition && condition == 2) {
        entry->events |= LIP_EVENT_CONDITION;
        in_use = true;
    }
    if (in_use) {
        entry->flags = static_cast<u8>(flags | LIP_TRIGGER_IN_USE);
    } else {
        clear_entry(*entry);
    }
    save_table();
    return LIP_RESULT_OK;
}

void answer(xmlDocPtr doc) {
    if (!take_slot()) {
        evlog_record(LIP_EVLOG_REQUEST_DROPPED, SYS_HERE(), 1, 0);
        lip_doc_free(doc);
        return;
    }
    g.server.slot = doc;
    send_document(g.server.address, doc, nullptr);
}

enum class Kind { Unknown, Immediate, RegistrationAnswer, VersionRequest, Triggered, Stop };

Kind kind_of(const char* root) {
    struct Name {
        const char* name;
        Kind kind;
    } static constexpr kNames[] = {
        {"Immediate-Location-Request", Kind::Immediate},  {"Location-Protocol-Report", Kind::RegistrationAnswer},
        {"Location-Protocol-Request", Kind::VersionRequest}, {"Triggered-Location-Request", Kind::Triggered},
        {"Triggered-Location-Stop-Request", Kind::Stop},
    };
    for (const Name& n : kNames) {
        if (strncmp(root, n.name, 32) == 0) return n.kind;
    }
    return Kind::Unknown;
}

void on_request(const LipAddress* from, u8* data, size_t length) {
    xmlDocPtr doc = lip_exi_decode(data, length);
    mem_free(data);
    if (doc == nullptr) return;
    char root[32];
    lip_root_name(doc, root);
    const Kind kind = kind_of(root);
    const bool registered = g.registration == LIP_REGISTERED;
    const bool expected = kind == Kind::Immediate || kind == Kind::RegistrationAnswer || kind == Kind::VersionRequest ||
                          (registered && (kind == Kind::Triggered || kind == Kind::Stop));
    if (expected && g.follow_requester) g.server.address = *from;
    switch (kind) {
        case Kind::Immediate: {
            xmlDocPtr report = lip_build_immediate_report(doc);
            if (report == nullptr) {
                evlog_record_input(LIP_EVLOG_REQUEST_DROPPED, SYS_HERE(), 2, 0);
            } else {
                answer(report);
            }
            break;
        }
        case Kind::RegistrationAnswer:
            handle_registration_answer(doc);
            break;
        case Kind::VersionRequest:
            answer(lip_build_protocol_report(doc));
            break;
        case Kind::Triggered:
        case Kind::Stop:
        case Kind::Unknown:
            if (!registered) {
                restart_registration();
            } else if (kind == Kind::Triggered) {
                u32 id = 0;
                const u16 code = read_triggered(doc, g.server.address, &id);
                answer(lip_build_triggered_answer(id, code));
                lip_service_changed();
            } else if (kind == Kind::Stop) {
                u32 id = 0;
                if (!lip_element_hex32(doc, "request-id", &id) || id == 0) {
                    answer(lip_build_triggered_answer(LIP_REQUEST_ID_MISSING, LIP_RESULT_SYNTAX));
                } else {
                    for (LipTriggerEntry& e : g.triggers) {
                        if ((e.flags & LIP_TRIGGER_IN_USE) != 0 && e.request_id == id) clear_entry(e);
                    }
                    answer(lip_build_stop_answer(id));
                }
                lip_service_changed();
            }
            break;
    }
    lip_doc_free(doc);
}

// ---- Packet-data activation client -------------------------------------------------------------
bool read_configuration() {
    if (!db_is_open(kDb)) return false;
    u8 address[4] = {};
    if (db_read_array(nullptr, LIP_FIELD_SERVER_ADDRESS, 0, 4, DB_OUT_8, address, false) != 4) return false;
    const u16 port = static_cast<u16>(db_read_field(nullptr, LIP_FIELD_SERVER_PORT, 0, 0, 16, false, false));
    if (port == 0) return false;
    g.server.address = LipAddress{be32_get(address), port};
    g.follow_requester = db_read_field(nullptr, LIP_FIELD_FOLLOW_REQUESTER, 0, 0, 1, false, false) != 0;
    g.send_timeout_ms = LIP_SEND_TIMEOUT_MS;
    return true;
}

void do_start(void*) {
    if (!read_configuration()) return;
    const u16 local = static_cast<u16>(db_read_field(nullptr, LIP_FIELD_LOCAL_PORT, 0, 0, 16, false, false));
    if (lip_socket_state() != LIP_SOCKET_CLOSED) lip_socket_close();
    lip_socket_open(local);
    g.deregistering = false;
    if (g.registration != LIP_REGISTERED) restart_registration();
}

void do_stop(void*) {
    if (g.registration != LIP_REGISTERED) {
        dport_client_done();
        return;
    }
    g.stop_pending = true;
    if (!g.final_report) lip_deregister();
}

void do_close(void*) {
    lip_socket_close();
    g.deregistering = false;
    g.final_report = false;
}

void client_start(const DportStart*) { lip_client_start(); }
void client_stop(const u32*) { lip_client_stop(); }
const DportClient kDportClient = {client_start, client_stop, lip_client_close};

}  // namespace

void lip_client_start(void) { msg_post_call(TASK_PERS, do_start); }
void lip_client_stop(void) { msg_post_call(TASK_PERS, do_stop); }
void lip_client_close(void) { msg_post_call(TASK_PERS, do_close); }

void lip_service_enable(u16 network) {
    g.source = network;
    if (!g.dport_added) {
        dport_client_add(&kDportClient);
        g.dport_added = true;
    }
    if (g.registration != LIP_REGISTERED) g.registration = LIP_REGISTERING;
    lip_socket_set_handler(on_request);
    if (g.registration == LIP_REGISTERED) attach();
    locrep_set_unit_select_cb(lip_send_position_now);
}

void lip_service_disable(void) {
    if (!g.final_report) lip_deregister();
    g.source = LIP_SOURCE_NONE;
    lip_socket_set_handler(nullptr);
}

void lip_send_position_now(u32, u8 argument, LocrepUnitAnswerFn answer_fn) {
    g.on_demand = answer_fn;
    g.on_demand_argument = argument;
    GpsFix fix{};
    gps_get_current_fix(&fix);
    ReportJob job{0, kReasonOnDemand, fix};
    send_unsolicited(&job);
}

u32 lip_triggers_apply(LocationReportProfile* profile) {
    if (!g.triggers_loaded || profile == nullptr) return 0;
    g.report_without_fix = profile->without_fix != 0;
    u32 applied = 0;
    for (const LipTriggerEntry& e : g.triggers) {
        if ((e.flags & LIP_TRIGGER_IN_USE) == 0) continue;
        if (e.events & LIP_EVENT_CONDITION) {
            profile->on_emergency = 1;  // the profile's first flag byte
            applied = 1;
        }
        if ((e.events & LIP_EVENT_INTERVAL) && (profile->interval_s == 0 || profile->interval_s > e.interval_s)) {
            profile->interval_s = e.interval_s;
            applied = 1;
        }
        if ((e.events & LIP_EVENT_DISTANCE) && (profile->pairs[0][1] == 0 || profile->pairs[0][1] > e.distance)) {
            memset(profile->pairs, 0, sizeof profile->pairs);
            profile->pairs[0][0] = 0;
            profile->pairs[0][1] = e.distance;
            applied = 1;
        }
    }
    return applied;
}

void lip_service_changed(void) {
    if (g.source != LIP_SOURCE_NONE) locrep_profile_for_network(g.source);
}

void lip_deregister(void) {
    if (g.deregistering) return;
    g.deregistering = true;
    cancel_timers();
    if (g.registration == LIP_REGISTERED) {
        send_registration(LIP_APP_DEREGISTER, lip_on_deregistered);
        return;
    }
    g.deregistering = false;
    g.final_report = false;
}

void lip_on_deregistered(u32) {
    if (g.registration == LIP_REGISTERED) {
        save_table();
        g.triggers_loaded = false;
        detach();
        g.attempts = 0;
        g.registration = LIP_UNREGISTERED;
    }
    if (g.stop_pending) {
        dport_client_done();
        g.stop_pending = false;
    }
    if (!g.deregistering) post_attempt();
}

u16 lip_service_registration(void) { return g.registration; }
u16 lip_service_source(void) { return g.source; }
u32 lip_service_send_timeout_ms(void) { return g.send_timeout_ms; }
LipAddress lip_service_server(void) { return g.server.address; }

bool lip_service_trigger(u32 index, LipTriggerEntry* out) {
    if (index >= LIP_TRIGGERS) return false;
    *out = g.triggers[index];
    return (out->flags & LIP_TRIGGER_IN_USE) != 0;
}

void lip_trigger_table_image(u8 out[LIP_TRIGGER_TABLE_BYTES]) { encode_table(out); }

void lip_triggers_store_for_tests(u32 index, const LipTriggerEntry& entry) {
    if (index >= LIP_TRIGGERS) return;
    g.triggers[index] = entry;
    g.triggers_loaded = true;
    save_table();
}

void lip_triggers_flush(void) { nvdefer_spaced_flush(&g_nv); }
