// services/pers_ports.cpp
#include "services/pers_ports.h"

#include "console/console.h"
#include "features/feat_pers.h"
#include "features/feat_power.h"
#include "hooks/evlog.h"
#include "hooks/fatal.h"
#include "platform/byteorder.h"
#include "ports/portmgr.h"
#include "runtime/bootargs.h"
#include "runtime/crash.h"
#include "runtime/message.h"
#include "runtime/task.h"
#include "services/pers_state.h"
#include "services/pers_task.h"
#include "storage/nv_store.h"

namespace {

constexpr u32 PERS_PORTS = 16;
constexpr u32 PERS_SERVICES = 20;
constexpr u32 PERS_FIELD_SCI_ENABLED = 0x010922;  // u16
constexpr u32 PERS_FIELD_SCI_PORT = 0x010910;     // u32 external port id
constexpr u32 PERS_FIELD_DATA_ENABLED = 0x01EC02; // boolean
constexpr u32 PERS_FIELD_DATA_PORT = 0x01EC00;    // u32 external port id
constexpr u32 PERS_FIELD_LOG_MODE = 0x010933;     // 1: log output on a port
constexpr u32 PERS_FIELD_LOG_PORT = 0x010934;
constexpr u32 PERS_FIELD_RESTART_INDICATION = 0x01F503;

const PortClientOps *g_clients[PERS_SERVICES] = {};

u32 cfg_or(u32 id, u32 fallback) {
    u32 value = 0;
    return pers_cfg_read(id, 0, &value) ? value : fallback;
}

const PortClientOps *client_of(u32 service) {
    if (service == PERS_SVC_CONSOLE) {
        return &CON_CLIENT_OPS;
    }
    return service < PERS_SERVICES ? g_clients[service] : nullptr;
}

struct ProgrammedRole {
    u32 port;
    u32 service;
    const PortClientOps *ops;
};

// Runs in task 10, in order with every other port-manager request. A programmed role never takes
// a port that another service already holds (the Bluetooth controller's UART on serial port 1, a
// GPS receiver, a console): the first owner keeps it, because it is working and its client would
// be cut off mid-stream, while the programmed role is only a wish of the configuration. The role is
// recorded and left without a port; the radio runs on.
void assign_programmed_role(void *payload) {
    const ProgrammedRole *r = static_cast<const ProgrammedRole *>(payload);
    if (portmgr_port_assigned(r->port) != 0) {
        evlog_record_input(PERS_EVLOG_PORT_TAKEN, SYS_HERE(), r->port,
                           portmgr_port_service(r->port) << 16 | r->service);
        return;
    }
    portmgr_assign(r->port, r->service, r->ops);
}

// One role of an assignment pass: the first role on a port keeps it; a later one is recorded and
// left without a port.
void assign_role(bool (&taken)[PERS_PORTS], u32 service, u32 port_id) {
    const u32 port = portmgr_port_of_id(port_id);
    if (port >= PERS_PORTS) {
        return;
    }
    if (taken[port]) {
        evlog_record_input(PERS_EVLOG_PORT_TAKEN, SYS_HERE(), port, service);
        return;
    }
    taken[port] = true;
    pers_assign_programmed_role(service, port);
}

u8 restart_indication(void) {
    if (pers_nv76_cached() != 0) {
        return 0;
    }
    if (!feat_failed_restart_flag() || cfg_or(PERS_FIELD_RESTART_INDICATION, 0) != 0) {
        return errdump_failed_restart() ? 0 : 1;
    }
    return 0;
}

}  // namespace

u32 pers_boot_port_id(void) {
    switch (sys_boot_port_char()) {
    case 'B':
        return 1;
    case 'C':
        return 2;
    default:
        return 4;
    }
}

void pers_set_port_client(u32 service, const PortClientOps *ops) {
    if (service < PERS_SERVICES) {
        g_clients[service] = ops;
    }
}

void pers_assign_programmed_role(u32 service, u32 port) {
    const PortClientOps *ops = client_of(service);
    if (ops == nullptr) {
        evlog_record(PERS_EVLOG_PORT_SERVICE, SYS_HERE(), service, port);
        return;
    }
    void *area = msg_alloc_call(TASK_SISCM_LOW_LATENCY, assign_programmed_role,
                                sizeof(ProgrammedRole));
    *static_cast<ProgrammedRole *>(area) = ProgrammedRole{port, service, ops};
    msg_post(TASK_SISCM_LOW_LATENCY);
}

void pers_open_port_service(u32 service, u32 port) {
    const PortClientOps *ops = client_of(service);
    if (ops == nullptr) {
        // A service whose client is not built into this radio: the port stays with its owner.
        evlog_record(PERS_EVLOG_PORT_SERVICE, SYS_HERE(), service, port);
        return;
    }
    portmgr_post_assign(port, service, ops);
}

u8 pers_nv74_flag(void) {
    u8 flag = 0;
    return nv_read(PERS_NV_RECORD_PORT, &flag, sizeof flag) == 1 ? flag : 0;
}

char pers_loader_port_from_nv75(void) {
    u8 image[4] = {};
    if (nv_read(PERS_NV_LOADER_PORT, image, sizeof image) != 1) {
        return 0;
    }
    const u32 id = be32_get(image);
    if (id > PERS_PORT_ID_NONE) {
        return 0;
    }
    return static_cast<char>(portmgr_flag_code(portmgr_port_of_id(id)));
}

void pers_assign_ports(void) {
    bool taken[PERS_PORTS] = {};
    const u32 personality = pers_get_personality();
    u32 sci_id = PERS_PORT_ID_NONE;
    if (personality != PERS_NORMAL && personality != PERS_P25) {
        evlog_record(PERS_EVLOG_PORT_OUTSIDE, SYS_HERE(), personality, 0);
    } else if (cfg_or(PERS_FIELD_SCI_ENABLED, 0) != 0) {
        sci_id = cfg_or(PERS_FIELD_SCI_PORT, PERS_PORT_ID_NONE);
    }
    const u32 data_id = cfg_or(PERS_FIELD_DATA_ENABLED, 0) != 0
                            ? cfg_or(PERS_FIELD_DATA_PORT, PERS_PORT_ID_NONE)
                            : PERS_PORT_ID_NONE;
    const u32 log_id = cfg_or(PERS_FIELD_LOG_MODE, 0) == 1
                           ? cfg_or(PERS_FIELD_LOG_PORT, PERS_PORT_ID_NONE)
                           : PERS_PORT_ID_NONE;
    if (pers_nv74_flag() != 0 && nv_begin()) {
        u8 image[4];
        be32_put(image, sci_id == PERS_PORT_ID_NONE ? 0 : sci_id);
        nv_write(PERS_NV_LOADER_PORT, image, sizeof image);
        nv_end(nullptr);
        sys_set_loader_port(pers_loader_port_from_nv75());
    }
    // Ids the port manager does not know (a programmed value out of range) give no port.
    const auto known = [](u32 id) { return id <= PERS_PORT_ID_NONE ? id : PERS_PORT_ID_NONE; };
    assign_role(taken, PERS_SVC_SERIAL_CMD, known(sci_id));
    assign_role(taken, PERS_SVC_GPS, PERS_PORT_ID_GPS);
    assign_role(taken, PERS_SVC_DATA, known(data_id));
    assign_role(taken, PERS_SVC_SMLOG, known(log_id));
    if (pers_hooks().otap_post_restart_indication != nullptr) {
        pers_hooks().otap_post_restart_indication(restart_indication());
    }
    feat_timer_feature_init();
}

void pers_open_test_ports(void) {
    const u32 boot_port = portmgr_port_of_id(pers_boot_port_id());
    pers_open_port_service(PERS_SVC_CONSOLE, boot_port);
    const u32 gps_port = portmgr_port_of_id(PERS_PORT_ID_GPS);
    if (gps_port < PERS_PORTS && gps_port != boot_port) {
        pers_open_port_service(PERS_SVC_GPS, gps_port);
        if (pers_hooks().svcclient_report_start != nullptr) {
            pers_hooks().svcclient_report_start(1);
        }
    }
}

void pers_open_recovery_port(void) {
    // The boot port may still serve the start's own client (the key loader's link in the
    // key-loading start): the halt takes it over, releasing it first.
    const u32 port = portmgr_port_of_id(pers_boot_port_id());
    if (port < PERS_PORTS) {
        portmgr_post_release(port);
    }
    pers_open_port_service(PERS_SVC_SISCM, port);
}

void pers_open_keyload_port(void) {
    pers_open_port_service(PERS_SVC_KEYFILL, portmgr_port_of_id(pers_boot_port_id()));
}

void pers_ports_test_reset(void) {
    for (const PortClientOps *&ops : g_clients) {
        ops = nullptr;
    }
}
