// location/locrep_route.cpp
#include "location/locrep_route.h"

#include "BaseLibrary/bytebuffer.h"
#include "callctl/p25_air.h"
#include "hooks/evlog.h"
#include "hooks/fatal.h"
#include "location/lip_service.h"
#include "location/locrep_sched.h"
#include "net/pdnet_sap.h"
#include "runtime/task.h"

namespace {

constexpr u32 REPORT_SAP = 30;

struct OnItsWay {
    ByteBuffer *unit;
    LocrepJobHandle handle;
};
OnItsWay g_sends[LOCREP_ROUTE_SENDS];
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

}  // namespace

void locrep_route_set_services(const LocrepRouteServices &services) { g_services = services; }

u8 lip_location_key_ready(void) {
    const u16 group = g_services.network_group != nullptr ? g_services.network_group() : 0;
    if (group == 0) {
        return 1;
    }
    return g_services.key_held != nullptr && g_services.key_held(group) != 0 ? 1 : 0;
}

// MINIMAL BODY until the report routing is built: route 2 (report PDUs on SAP 30) is taken on
// every network, in clear, and the SAP is registered at the first report.
u8 locrep_pdu_send(const u8 *data, u16 length, LocrepJobHandle handle, u8 confirmed) {
    if (data == nullptr || length == 0) {
        return 0;
    }
    if (pdnet_sap_find(REPORT_SAP, MAKER_MFID, nullptr) == 0 &&
        pdnet_sap_open(REPORT_SAP, MAKER_MFID, TASK_PERS, on_event, on_receive) == 0) {
        evlog_record(LOCREP_EVLOG_SAP_REFUSED, SYS_HERE(), 0, 0);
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
    pdnet_sap_send(REPORT_SAP, MAKER_MFID, unit,
                   confirmed != 0 ? PDNET_MODE_CONFIRMED : PDNET_MODE_UNCONFIRMED, 0, nullptr);
    return 1;
}

void locrep_route_reset_for_tests(void) {
    for (OnItsWay &s : g_sends) {
        s = OnItsWay{};
    }
}

// MINIMAL BODY until the report routing is built: the location protocol's triggers merged into an
// empty profile and applied, as the routing's mode-5 reading does.
u8 locrep_profile_for_network(u16 network) {
    (void)network;
    LocationReportProfile profile{};
    const u8 merged = static_cast<u8>(lip_triggers_apply(&profile));
    locrep_apply_profile(&profile);
    return merged;
}
