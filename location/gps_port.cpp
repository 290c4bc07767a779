// location/gps_port.cpp
#include "location/gps_port.h"

#include "board/expander.h"
#include "board/gpio.h"
#include "hooks/fatal.h"
#include "location/gps_assist.h"
#include "location/gps_fix.h"
#include "location/nmea.h"
#include "location/ubx.h"
#include "ports/port.h"
#include "ports/portmgr.h"
#include "runtime/timer.h"
#include "runtime/message.h"
#include "runtime/task.h"
#include "storage/config_db.h"
#include "storage/config_read.h"

namespace {

PortHandle *g_gps_port;

struct Control {
    u8 first_receive = 1;  // cleared at the first receive notification after system start
    s32 wake = 0;          // 0: the first power-up still owes the wake byte; -1 after it
    u8 internal = 0;       // the held port is the internal receiver's
    u8 listening = 0;
    u32 step = 0;          // configuration step 0..8; 9 done
    u8 configuring = 0;
    u32 mode = 0;          // stored constellation mode: 0 none, 1 GPS, 2 GLONASS
    Timer *power_timer = nullptr;
    Timer *config_timer = nullptr;
};
Control g_c;

constexpr u32 kGpsBaudCodeGen1 = 3;
constexpr u32 kStepDone = 9;

void rx_notify(u32 device_word) {
    (void)device_word;
    msg_post_call(TASK_PERS, gps_port_on_receive);
}

GpsFieldFn g_field_reader;

u32 field(u32 id, u32 fallback) {
    if (g_field_reader != nullptr) {
        return g_field_reader(id, fallback);
    }
    if (!db_is_open(1) || !db_has_instance(nullptr, id, 0) ||
        db_field_element_count(nullptr, id, 0) == 0) {
        return fallback;
    }
    return db_read_field(nullptr, id, 0, 0, 32, false, false);
}

u32 clock_option() { return field(GPS_FIELD_CLOCK, 0); }

void start_timer(Timer **t, TmrFn alarm, u32 ms) {
    if (tmr_is_valid(*t) == 0) {
        *t = tmr_create_callback(alarm);
    }
    tmr_stop(*t);
    tmr_start(*t, ms);
}

// ---- power-up of the internal receiver --------------------------------------------------------

void power_work(void *);
void power_alarm(void) { msg_post_call(TASK_PERS, power_work); }

void power_work(void *) {
    if (g_gps_port == nullptr || g_c.internal == 0) {
        return;
    }
    if (expander_port2_bit2() == 0) {
        expander_gps_supply_on();
        start_timer(&g_c.power_timer, power_alarm, GPS_POWER_UP_MS);
        return;
    }
    gps_port_start();
    if (g_c.wake == 0) {
        const u8 wake = GPS_WAKE_BYTE;
        port_write(g_gps_port, &wake, 1);
        g_c.wake = -1;
    }
}

// ---- the configuration sequence --------------------------------------------------------------

void config_work(void *);
void config_alarm(void) { msg_post_call(TASK_PERS, config_work); }

void generation_work(void *) {
    if (g_c.configuring == 0 && g_c.step < kStepDone) {
        g_c.configuring = 1;
        start_timer(&g_c.config_timer, config_alarm, GPS_CONFIG_TICK_MS);
    }
}

void external_port_work(void *) { gps_use_external_port(); }
void tx_drained(u32 device_word) {
    (void)device_word;
    msg_post_call(TASK_PERS, external_port_work);
}

void config_end(void) {
    g_c.configuring = 0;
    g_c.step = kStepDone;
    tmr_delete(&g_c.config_timer);
}

// One step; 1 when the sequence goes on.
u32 config_step(PortHandle *port, u32 generation) {
    switch (g_c.step) {
    case 0: {
        const UbxPortSettings settings{1, 0, 3, 4, 0, generation == 2 ? 38400u : 9600u, 0};
        if (generation == 2) {
            ubx_send_port_items(port, &settings);
        } else {
            ubx_send_cfg_prt(port, &settings);
        }
        g_c.step = 1;
        return 1;
    }
    case 1:
        if (field(GPS_FIELD_ENABLED, 0) != 0 && field(GPS_FIELD_PORT_ID, 0) == GPS_PORT_INTERNAL) {
            g_c.step = 2;
            return 1;
        }
        ubx_send_power_request(port, 0);  // backup until woken
        if (field(GPS_FIELD_ENABLED, 0) != 0) {
            port_notify_tx(port, 0xFFFF, tx_drained);
        }
        return 0;
    case 2: {
        UbxNav5 nav{};
        nav.mask = 0x0010;  // the position mask only
        nav.pdop = 120;
        nav.position_accuracy = 60;
        if (generation == 2) {
            ubx_send_nav_items(port, &nav);
        } else {
            ubx_send_cfg_nav5(port, &nav);
        }
        g_c.step = 3;
        return 1;
    }
    case 3: {
        u8 navx[40] = {};
        ubx_put_u16_le(0x0008, navx + 2);  // the signal floor only
        navx[12] = 15;                     // dBHz
        if (generation == 2) {
            ubx_send_navx_items(port, navx);
        } else {
            ubx_send_cfg_navx5(port, navx);
        }
        g_c.step = 4;
        return 1;
    }
    case 4: {
        const u8 enabled = field(GPS_FIELD_SBAS, 0) != 0 ? 1 : 0;
        const u8 test_mode = field(GPS_FIELD_SBAS_TEST, 0) != 0 ? 1 : 0;
        if (generation == 2) {
            ubx_send_sbas_items(port, test_mode, 1);
        } else {
            ubx_send_cfg_sbas(port, enabled, test_mode, 1);
        }
        g_c.step = 5;
        return 1;
    }
    case 5:
        gps_select_constellation(g_c.mode);
        g_c.step = 6;
        return 1;
    case 6:
        if (generation == 2) {
            ubx_send_step6_items(port);
        }
        g_c.step = 7;
        return 1;
    case 7:
        ubx_send_antenna_items(port);
        g_c.step = 8;
        return 1;
    case 8:
        if (generation == 2) {
            ubx_poll_mon_rf(port);
        } else {
            ubx_poll_mon_hw(port);
        }
        return 0;
    default:
        return 0;
    }
}

void config_work(void *) {
    const u32 generation = ubx_generation();
    if (g_c.configuring == 0) {
        return;
    }
    if (generation == 0 || g_gps_port == nullptr) {
        start_timer(&g_c.config_timer, config_alarm, GPS_CONFIG_TICK_MS);  // nothing yet
        return;
    }
    if (config_step(g_gps_port, generation) != 0) {
        start_timer(&g_c.config_timer, config_alarm, GPS_CONFIG_TICK_MS);
    } else {
        config_end();
    }
}

const PortClientOps kGpsClientOps = {gps_port_attach, gps_port_detach, nullptr, nullptr};

}  // namespace

int gps_port_attach(PortHandle *handle, u32 service) {
    (void)service;
    g_gps_port = handle;
    g_c.listening = 0;
    g_c.internal = handle == portmgr_port_handle(portmgr_port_of_id(GPS_PORT_INTERNAL)) ? 1 : 0;
    PortConfig config;
    port_get_config(handle, &config);
    if (g_c.internal != 0) {
        config.baud_code = ubx_generation() == 2 ? UBX_BAUD_CODE_38400 : kGpsBaudCodeGen1;
    } else {
        config.baud_code = gps_cfg_baud_code();
    }
    port_set_config(handle, &config);
    const u32 clock = clock_option();
    gps_set_clock_option(clock);
    if (g_c.internal == 0) {
        gps_port_start();
        return 0;
    }
    board_supply_gps_acquire();
    expander_gps_supply_off();
    start_timer(&g_c.power_timer, power_alarm, GPS_POWER_UP_MS);
    return 0;
}

void gps_port_detach(PortHandle *handle) {
    if (handle != g_gps_port || handle == nullptr) {
        return;
    }
    port_cancel_rx_notify(handle);
    g_gps_port = nullptr;
    g_c.listening = 0;
    if (g_c.power_timer != nullptr) {
        tmr_delete(&g_c.power_timer);
    }
    gps_assist_close();
    gps_fix_stop();
}

void gps_port_start(void) {
    gps_fix_configure_start();
    if (g_gps_port != nullptr) {
        gps_assist_open(g_gps_port);
        port_discard_rx(g_gps_port);
        port_notify_rx(g_gps_port, 1, 0, rx_notify);
        g_c.listening = 1;
    }
}

void gps_port_on_receive(void *) {
    PortHandle *port = g_gps_port;
    if (port == nullptr) {
        return;  // the port was taken away after the notification
    }
    if (g_c.first_receive != 0) {
        g_c.first_receive = 0;
        ubx_add_generation_callback(gps_on_generation);
        ubx_attach_port(port);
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

u32 gps_port_listening(void) { return g_c.listening; }

void gps_on_generation(u32 generation) {
    (void)generation;
    msg_post_call(TASK_PERS, generation_work);
}

void gps_apply_talker_mode(u32 mode) {
    if (mode == 0 || mode > 2) {
        fatal(mode, 0, SYS_HERE());
    }
    if (field(GPS_FIELD_ENABLED, 0) == 0 || field(GPS_FIELD_PORT_ID, 0) != GPS_PORT_INTERNAL) {
        return;
    }
    nmea_set_talker_mode(mode);
    const u32 before = g_c.mode;
    g_c.mode = mode;
    if (before != 0 && before != mode) {
        gps_select_constellation(mode);
    }
}

void gps_select_constellation(u32 mode) {
    if (mode > 2) {
        fatal(mode, 0, SYS_HERE());
    }
    PortHandle *port = g_gps_port;
    if (port == nullptr) {
        return;
    }
    ubx_send_cfg_gnss(port, mode == 2 ? 6 : 0);
}

void gps_use_external_port(void) {
    const u32 id = field(GPS_FIELD_PORT_ID, 0);
    if (id > 12) {
        return;  // a programmed id the port manager does not know
    }
    const u32 port = portmgr_port_of_id(id);
    if (port >= PORTMGR_NO_PORT || portmgr_port_service(port) != PORTMGR_SERVICE_STARTUP) {
        return;
    }
    portmgr_post_release(portmgr_port_of_id(GPS_PORT_INTERNAL));
    portmgr_post_assign(port, GPS_PORT_SERVICE, &kGpsClientOps);
}

u32 gps_port_config_step_for_tests(void) { return g_c.step; }

void gps_port_reset_for_tests(void) {
    if (g_c.power_timer != nullptr) {
        tmr_delete(&g_c.power_timer);
    }
    if (g_c.config_timer != nullptr) {
        tmr_delete(&g_c.config_timer);
    }
    g_c = Control{};
    g_gps_port = nullptr;
    g_field_reader = nullptr;
}

void gps_port_set_field_reader_for_tests(GpsFieldFn fn) { g_field_reader = fn; }
