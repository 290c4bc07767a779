// location/locrep_route.cpp
#include "location/locrep_route.h"

#include "BaseLibrary/bytebuffer.h"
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

}  // namespace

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
    g.ready = 1;
}

void locrep_pdu_route_down(void) {
    pdnet_sap_close(REPORT_SAP, MAKER_MFID);
    // The closed SAP reports nothing more: the reports on their way end here.
    drop_sends();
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
