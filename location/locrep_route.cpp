// location/locrep_route.cpp
#include "location/locrep_route.h"

#include "BaseLibrary/bytebuffer.h"
#include "board/platform_table.h"
#include "callctl/p25_air.h"
#include "hooks/evlog.h"
#include "hooks/fatal.h"
#include "location/locrep_sched.h"
#include "net/pdnet_sap.h"
#include "runtime/task.h"

namespace {

constexpr u32 REPORT_SAP = 30;

struct OnItsWay {
    ByteBuffer *unit;
    LocrepJobHandle handle;
};
struct Route2 {
    u8 ready;        // route 2 is up
    u8 sender;       // SAP 30 is ours: the report PDUs are sent
    u8 key_missing;  // the last report found no location key
    u8 client;       // route 2's report client is the report service's
    LocrepUnitAnswerFn on_demand;  // the pending on-demand request's answer
};
OnItsWay g_sends[LOCREP_ROUTE_SENDS];
Route2 g;
LocrepRouteServices g_services{};

void on_event(ByteBuffer *unit, u32 result) {
    for (OnItsWay &s : g_sends) {
        if (s.unit == unit && unit != nullptr) {
            if (result == PDNET_SENT) {
                locrep_job_result(s.handle, LOCREP_EV_TRANSMITTED);
                locrep_job_result(s.handle, LOCREP_EV_DELIVERED);
            } else {
                locrep_job_result(s.handle, LOCREP_EV_FAILED);
            }
            s = OnItsWay{};
        }
    }
    bbuf_free(unit);
}

// Reports of other units are for the text and status message service, not built into this radio.
void on_receive(ByteBuffer *unit, u32, u32, const KeyRecord *) { pdnet_post_rx_release(unit, 0); }

void drop_sends(void) {
    for (OnItsWay &s : g_sends) {
        if (s.unit != nullptr) {
            locrep_job_result(s.handle, LOCREP_EV_FAILED);
        }
        s = OnItsWay{};
    }
}

void event_report_done(u32 success) {
    locrep_post_report_result(success != 0 ? LOCREP_RESULT_SENT : LOCREP_RESULT_FAILED);
}

void on_demand_done(u32 success) {
    const LocrepUnitAnswerFn answer = g.on_demand;
    g.on_demand = nullptr;
    if (answer != nullptr) {
        u8 record[LOCREP_PDU_ANSWER_BYTES] = {};
        record[0] = success != 0 ? 1 : 0;
        answer(record, board_local_sub_id());
    }
}

const LocationReportClient kRoute2Client{locrep_pdu_event_report, nullptr, nullptr};

}  // namespace

void locrep_pdu_event_report(const LocationReportRequest *request, const GpsFix *) {
    if (request->reasons == LOCREP_REASON_EMERGENCY) {
        return;
    }
    if (locrep_request_report(event_report_done, 2, locrep_option_enabled(), 0, nullptr) == 0) {
        locrep_post_report_result(LOCREP_RESULT_FAILED);
    }
}

void locrep_pdu_on_demand(u32, u8, LocrepUnitAnswerFn done) {
    if (g.on_demand != nullptr) {
        if (done != nullptr) {
            const u8 record[LOCREP_PDU_ANSWER_BYTES] = {};
            done(record, board_local_sub_id());
        }
        return;
    }
    g.on_demand = done;
    if (locrep_request_report(on_demand_done, 2, locrep_option_enabled(), 0, nullptr) == 0) {
        on_demand_done(0);
    }
}

void locrep_route_set_services(const LocrepRouteServices &services) { g_services = services; }

u8 locrep_location_key(const KeyRecord **key) {
    *key = nullptr;
    const u16 group = g_services.network_group != nullptr ? g_services.network_group() : 0;
    if (group == 0) {
        return 1;
    }
    *key = g_services.find_key != nullptr ? g_services.find_key(group) : nullptr;
    return *key != nullptr ? 1 : 0;
}

u8 lip_location_key_ready(void) {
    const KeyRecord *key = nullptr;
    return locrep_location_key(&key);
}

void locrep_pdu_route_up(u8 mode_one) {
    pdnet_sap_close(REPORT_SAP, MAKER_MFID);
    g.sender = 0;
    if (mode_one != 0) {
        if (pdnet_sap_open(REPORT_SAP, MAKER_MFID, TASK_PERS, on_event, on_receive) == 0) {
            evlog_record(LOCREP_EVLOG_SAP_REFUSED, SYS_HERE(), 0, 0);
        } else {
            g.sender = 1;
        }
    }
    if (locrep_register_client(&kRoute2Client) == 0) {
        evlog_record(LOCREP_EVLOG_CLIENT_REFUSED, SYS_HERE(), 0, 0);
    } else {
        g.client = 1;
    }
    locrep_set_unit_select_cb(locrep_pdu_on_demand);
    g.ready = 1;
}

void locrep_pdu_route_down(void) {
    pdnet_sap_close(REPORT_SAP, MAKER_MFID);
    // The closed SAP reports nothing more: the reports on their way end here.
    drop_sends();
    if (g.client != 0) {
        locrep_unregister_client();
    }
    locrep_set_unit_select_cb(nullptr);
    g = Route2{};
}

u8 locrep_pdu_route_ready(void) { return g.ready; }
u8 locrep_pdu_key_missing(void) { return g.key_missing; }

u8 locrep_pdu_send(const u8 *data, u16 length, LocrepJobHandle handle, u8 confirmed) {
    if (data == nullptr || length == 0) {
        evlog_record(LOCREP_EVLOG_NO_DATA, SYS_HERE(), 0, 0);
        return 0;
    }
    if (g.sender == 0) {
        evlog_record(LOCREP_EVLOG_NO_ROUTE, SYS_HERE(), 0, 0);
        return 0;
    }
    const KeyRecord *key = nullptr;
    g.key_missing = 0;
    if (locrep_location_key(&key) == 0) {
        g.key_missing = 1;
        return 0;
    }
    OnItsWay *free_entry = nullptr;
    for (OnItsWay &s : g_sends) {
        if (s.unit == nullptr) {
            free_entry = &s;
            break;
        }
    }
    if (free_entry == nullptr) {
        evlog_record(LOCREP_EVLOG_SEND_BUSY, SYS_HERE(), 0, 0);
        return 0;
    }
    ByteBuffer *unit = bbuf_alloc(length);
    bbuf_write(unit, data, length);
    *free_entry = OnItsWay{unit, handle};
    // No extended address: the link control sends to the channel's data destination.
    pdnet_sap_send(REPORT_SAP, MAKER_MFID, unit,
                   confirmed != 0 ? PDNET_MODE_CONFIRMED : PDNET_MODE_UNCONFIRMED, 0, key);
    return 1;
}

void locrep_route_reset_for_tests(void) {
    for (OnItsWay &s : g_sends) {
        s = OnItsWay{};
    }
    g = Route2{};
}
