// location/gps_port.cpp
#include "location/gps_port.h"

#include "location/gps_assist.h"
#include "location/gps_fix.h"
#include "location/nmea.h"
#include "ports/port.h"
#include "runtime/message.h"
#include "runtime/task.h"
#include "storage/config_db.h"
#include "storage/config_read.h"

namespace {

PortHandle *g_gps_port;

void rx_notify(u32 device_word) {
    (void)device_word;
    msg_post_call(TASK_PERS, gps_port_on_receive);
}

u32 clock_option() {
    if (!db_is_open(1) || !db_has_instance(nullptr, GPS_FIELD_CLOCK, 0)) {
        return 0;
    }
    return db_read_field(nullptr, GPS_FIELD_CLOCK, 0, 0, 32, false, false);
}

}  // namespace

// MINIMAL BODY until the receiver control is built: the port's speed stays as configured and no
// internal receiver is powered or configured; the port is read as an external NMEA source.
int gps_port_attach(PortHandle *handle, u32 service) {
    (void)service;
    g_gps_port = handle;
    gps_set_clock_option(clock_option());
    gps_port_start();
    return 0;
}

void gps_port_detach(PortHandle *handle) {
    if (handle != g_gps_port || handle == nullptr) {
        return;
    }
    port_cancel_rx_notify(handle);
    g_gps_port = nullptr;
    gps_assist_close();
    gps_fix_stop();
}

void gps_port_start(void) {
    gps_fix_configure_start();
    if (g_gps_port != nullptr) {
        gps_assist_open(g_gps_port);
        port_discard_rx(g_gps_port);
        port_notify_rx(g_gps_port, 1, 0, rx_notify);
    }
}

void gps_port_on_receive(void *) {
    PortHandle *port = g_gps_port;
    if (port == nullptr) {
        return;  // the port was taken away after the notification
    }
    // Everything the port holds now, sentence by sentence; what is left waits for the next byte.
    for (u16 before = port_rx_available(port); before != 0;) {
        gps_stream_receive(port);
        const u16 after = port_rx_available(port);
        if (after >= before) {
            break;
        }
        before = after;
    }
    port_notify_rx(port, 1, 0, rx_notify);
}

// MINIMAL BODY until location/ is built: the port is accepted; nothing passes bytes through.
int gps_console_attach(PortHandle *handle, u32 service) {
    (void)handle;
    (void)service;
    return 0;
}

// MINIMAL BODY until location/ is built: there is no pass-through to stop.
void gps_console_detach(PortHandle *handle) { (void)handle; }
