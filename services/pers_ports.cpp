// services/pers_ports.cpp
#include "services/pers_ports.h"

#include "ports/portmgr.h"
#include "runtime/bootargs.h"
#include "hooks/evlog.h"
#include "hooks/fatal.h"
#include "console/console.h"
#include "services/pers_task.h"

namespace {

constexpr char PERS_BOOT_MODE_TEST = '%';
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

// MINIMAL BODY until services/ is built: only the console (service 0) has client operations;
// any other service is recorded and gets no port.
void pers_open_port_service(u32 service, u32 port) {
    if (service == CON_SERVICE) {
        portmgr_post_assign(port, service, &CON_CLIENT_OPS);
        return;
    }
    evlog_record(PERS_EVLOG_PORT_SERVICE, SYS_HERE(), service, port);
}

// MINIMAL BODY until services/ is built: the GPS receiver's test port is not opened.
void pers_open_test_ports(void) {
    pers_open_port_service(CON_SERVICE, portmgr_port_of_id(pers_boot_port_id()));
}

// MINIMAL BODY until services/ is built: only the test mode's ports are opened.
void pers_start_ports(void) {
    if (sys_boot_mode_char() == PERS_BOOT_MODE_TEST) {
        pers_open_test_ports();
    }
}

// MINIMAL BODIES until the port roles are built.
void pers_assign_ports(void) {}
void pers_open_recovery_port(void) {}
void pers_open_keyload_port(void) {}
u8 pers_nv74_flag(void) { return 0; }
char pers_loader_port_from_nv75(void) { return 0; }
void pers_set_port_client(u32, const PortClientOps *) {}
