// location/locrep_routing.cpp
#include "location/locrep_routing.h"

#include "hooks/evlog.h"
#include "hooks/fatal.h"
#include "location/lip_service.h"
#include "location/locrep.h"
#include "location/locrep_sched.h"
#include "location/locrep_route.h"
#include "location/locrep_textroute.h"
#include "location/locrep_udp.h"
#include "location/locrep_ui.h"
#include "net/pdnet_sap.h"
#include "runtime/task.h"
#include "storage/config_db.h"
#include "storage/config_get.h"
#include "storage/config_read.h"

namespace {

constexpr u32 kDb = 1;

struct Routing {
    u32 active = LOCREP_ROUTE_NONE;
    u8 stored_mode = 0xFF;
    u16 stored_network = 0xFFFF;
    u8 client_attached = 0;  // the sentence client is the report service's client
};
Routing g;
LocrepRoutingServices g_services{};

const LocationReportClient kSentenceClient{locrep_queue_event_report, nullptr, nullptr};

u8 mode_one(void) { return g_services.mode_one != nullptr ? g_services.mode_one() : 1; }
u16 network_type(u16 network) {
    return g_services.network_type != nullptr ? g_services.network_type(network)
                                              : cfg_network_type(network);
}

void udp_done(u32 result) { locrep_queue_complete(result); }

void install_sentence_callbacks(void) {
    locrep_set_unit_select_cb(locrep_queue_position_reply);
    locrep_set_position_req_cb(locrep_send_unit_list);
    locrep_set_third_req_cb(locrep_queue_poll);
}
void clear_callbacks(void) {
    locrep_set_unit_select_cb(nullptr);
    locrep_set_position_req_cb(nullptr);
    locrep_set_third_req_cb(nullptr);
}

void sap48_up(u8 attach_client) {
    locrep_text_route_up(0);
    pdnet_sap_close(LOCREP_TEXT_SAP, 0);
    if (pdnet_sap_open(LOCREP_TEXT_SAP, 0, TASK_PERS, locrep_sap48_event,
                       locrep_sap48_receive) == 0) {
        evlog_record(LOCREP_ROUTING_EVLOG_SAP_REFUSED, SYS_HERE(), 0, 0);
        return;
    }
    if (attach_client == 0) {
        return;
    }
    if (locrep_register_client(&kSentenceClient) == 0) {
        evlog_record(LOCREP_ROUTING_EVLOG_CLIENT_REFUSED, SYS_HERE(), LOCREP_ROUTE_SAP48, 0);
        return;
    }
    g.client_attached = 1;
    install_sentence_callbacks();
    locrep_text_commands_enable(0);
}

void udp_up(void) {
    locrep_text_route_up(1);
    locrep_udp_close();
    if (locrep_udp_open(TASK_PERS, nullptr, udp_done, locrep_receive_command) == 0) {
        evlog_record(LOCREP_ROUTING_EVLOG_UDP_REFUSED, SYS_HERE(), 0, 0);
        return;
    }
    if (locrep_register_client(&kSentenceClient) == 0) {
        evlog_record(LOCREP_ROUTING_EVLOG_CLIENT_REFUSED, SYS_HERE(), LOCREP_ROUTE_UDP, 0);
        return;
    }
    g.client_attached = 1;
    install_sentence_callbacks();
    locrep_text_commands_enable(1);
}

}  // namespace

u32 locrep_route_for(const LocrepRouteChoice &c) {
    const bool trunked = c.network_type == LOCREP_NETWORK_TRUNKED;
    switch (c.mode) {
    case 0:
        return c.receive_sentences != 0 ? LOCREP_ROUTE_SAP48 : LOCREP_ROUTE_NONE;
    case 1:
        return trunked ? LOCREP_ROUTE_NONE : LOCREP_ROUTE_PDU;
    case 2:
        if (c.mode_one == 0) {
            return LOCREP_ROUTE_NONE;
        }
        return trunked ? LOCREP_ROUTE_UDP : LOCREP_ROUTE_SAP48;
    case 3:
        return LOCREP_ROUTE_NONE;
    case 5:
        return c.mode_one != 0 ? LOCREP_ROUTE_PROTOCOL : LOCREP_ROUTE_NONE;
    default:
        return LOCREP_ROUTE_BAD_MODE;
    }
}

void locrep_routing_set_services(const LocrepRoutingServices &services) { g_services = services; }

void locrep_route_select(u16 network) {
    if (!db_is_open(kDb)) {
        evlog_record(LOCREP_ROUTING_EVLOG_NO_DATABASE, SYS_HERE(), network, 0);
        return;
    }
    LocrepRouteChoice c{};
    c.mode = static_cast<u8>(db_read_field(nullptr, LOCREP_FIELD_ROUTE_MODE, network, 0, 8,
                                           false, false));
    c.receive_sentences = static_cast<u8>(
        db_read_field(nullptr, LOCREP_FIELD_ROUTE_RECEIVE, network, 0, 1, false, false));
    if (c.mode == 4 || c.mode > 5) {
        evlog_record_input(LOCREP_ROUTING_EVLOG_BAD_MODE, SYS_HERE(), c.mode, network);
        locrep_route_teardown();
        return;
    }
    c.network_type = network_type(network);
    c.mode_one = mode_one();
    if (c.mode == 5 && g.stored_mode == 5 && g.active == LOCREP_ROUTE_PROTOCOL) {
        return;
    }
    if (c.mode == 2 && network == g.stored_network && g.active == LOCREP_ROUTE_UDP) {
        return;
    }
    const u32 route = locrep_route_for(c);
    if (locrep_service_enabled() == 0) {
        if (c.mode == 0 && route == LOCREP_ROUTE_SAP48) {
            sap48_up(0);
        }
        return;
    }
    locrep_route_teardown();
    g.stored_mode = c.mode;
    g.stored_network = network;
    g.active = route;
    switch (route) {
    case LOCREP_ROUTE_SAP48:
        sap48_up(c.mode == 2 ? 1 : 0);
        break;
    case LOCREP_ROUTE_UDP:
        udp_up();
        break;
    case LOCREP_ROUTE_PROTOCOL:
        lip_service_enable(network);
        break;
    case LOCREP_ROUTE_PDU:
        locrep_pdu_route_up(c.mode_one);
        break;
    default:
        break;
    }
}

namespace {

// Detaches the sentence client only when it is the one attached: a receive-only route leaves the
// report service's client alone.
void detach_client(void) {
    if (g.client_attached != 0) {
        locrep_unregister_client();
        g.client_attached = 0;
    }
}

}  // namespace

void locrep_route_teardown(void) {
    switch (g.active) {
    case LOCREP_ROUTE_SAP48:
        locrep_text_route_down();
        clear_callbacks();
        pdnet_sap_close(LOCREP_TEXT_SAP, 0);
        detach_client();
        break;
    case LOCREP_ROUTE_UDP:
        locrep_udp_close();
        clear_callbacks();
        detach_client();
        locrep_text_route_down();
        break;
    case LOCREP_ROUTE_PDU:
        locrep_pdu_route_down();
        break;
    case LOCREP_ROUTE_PROTOCOL:
        lip_service_disable();
        break;
    default:
        break;
    }
    g.active = LOCREP_ROUTE_NONE;
}

u32 locrep_active_route(void) { return g.active; }

u8 locrep_profile_for_network(u16 network) {
    LocationReportProfile profile{};
    if (!db_is_open(kDb)) {
        evlog_record(LOCREP_ROUTING_EVLOG_NO_DATABASE, SYS_HERE(), network, 1);
        return 0;
    }
    const u8 mode = static_cast<u8>(
        db_read_field(nullptr, LOCREP_FIELD_ROUTE_MODE, network, 0, 8, false, false));
    if (mode == 4 || mode > 5) {
        evlog_record_input(LOCREP_ROUTING_EVLOG_BAD_MODE, SYS_HERE(), mode, network);
        return 0;
    }
    locrep_profile_input_defaults(&profile);
    const u8 key = cfg_network_option_83(network);
    u8 result = key != 0 ? locrep_read_profile(&profile, key, 1, locrep_service_enabled()) : 0;
    if (mode == 5) {
        const u8 merged = static_cast<u8>(lip_triggers_apply(&profile));
        if (merged != 0) {
            result = merged;
        }
    }
    if (network_type(network) != LOCREP_NETWORK_TRUNKED) {
        profile.on_emergency = 0;  // the first flag byte
    }
    if (locrep_apply_profile(&profile) == 0) {
        evlog_record(LOCREP_EVLOG_APPLY_FAILED, SYS_HERE(), key, result);
    }
    return result;
}

void locrep_routing_reset_for_tests(void) {
    g = Routing{};
    g_services = LocrepRoutingServices{};
}
