// board/iohi.cpp
#include "board/iohi.h"

#include <cstring>

#include "BaseLibrary/random.h"
#include "board/battery.h"
#include "board/expander.h"
#include "board/frontpanel.h"
#include "board/gpio.h"
#include "board/hal.h"
#include "board/ioline.h"
#include "board/motion.h"
#include "board/rtc.h"
#include "platform/kernel/kernel.h"
#include "runtime/bootargs.h"
#include "storage/loader.h"
#include "hooks/evlog.h"
#include "hooks/fatal.h"
#include "runtime/task.h"
#include "runtime/timer.h"
#include "storage/config_db.h"
#include "storage/config_read.h"
#include "storage/flash.h"

namespace {

IohiClientOps g_clients;

bool dsp_link_present(void) {
    return g_clients.dsp_load_image != nullptr && g_clients.dsp_mark_running != nullptr &&
           g_clients.dsp_send_cmd0 != nullptr && g_clients.dsp_send_cmd36 != nullptr;
}

u32 gps_info_byte(u32 index) {
    return g_clients.gps_info_byte != nullptr ? g_clients.gps_info_byte(index) : 0;
}

u32 gps_info_register(u32 index, void (*callback)(u32 value)) {
    return g_clients.gps_info_register != nullptr ? g_clients.gps_info_register(index, callback)
                                                  : 0;
}

// ---------------------------------------------------------------------------------------------
// The board status word: three parts, each written by one source and read without a lock.
volatile u32 g_part_panel;
volatile u32 g_part_line;
volatile u32 g_part_gps;

constexpr u32 PERIODIC_REPORT_EVERY = 6;  // the report hook's share of the periodic passes

u32 line_part(u32 level) { return level == 1 ? IOHI_STATUS_LINE_HIGH : IOHI_STATUS_LINE_LOW; }

u32 gps_part(u32 byte1, u32 byte2) {
    return (byte1 != 0 ? IOHI_STATUS_GPS_1 : 0) | (byte2 != 0 ? IOHI_STATUS_GPS_2 : 0);
}

// In IO_HI: the front panel's field 0 changed.
void status_panel_changed(void *payload) {
    u32 field = 0;
    std::memcpy(&field, payload, sizeof field);
    g_part_panel = field & IOHI_STATUS_PANEL_MASK;
    hal_input_set_bits(IOHI_STATUS_PANEL_MASK, g_part_panel);
}

// The status interrupt's deferred part: hands the field to IO_HI.
void status_panel_field(u32 *value) {
    void *payload = msg_alloc_call(TASK_IO_HI, status_panel_changed, sizeof(u32));
    std::memcpy(payload, value, sizeof(u32));
    msg_post(TASK_IO_HI);
}

void status_line_changed(u32 line, u32 level) {
    if (line != IOHI_STATUS_LINE) {
        return;
    }
    g_part_line = line_part(level);
    hal_input_set_bits(IOHI_STATUS_LINE_MASK, g_part_line);
}

void status_gps_changed(u32 bit, u32 value) {
    u32 part = g_part_gps;
    iohi_flag_update(&part, bit, value != 0);
    g_part_gps = part;
    hal_input_set_bits(IOHI_STATUS_GPS_MASK, part);
}
void status_gps_1_changed(u32 value) { status_gps_changed(IOHI_STATUS_GPS_1, value); }
void status_gps_2_changed(u32 value) { status_gps_changed(IOHI_STATUS_GPS_2, value); }

u32 status_part(u32 part, u32 mask, s32 line) {
    if ((part & ~mask) != 0) {
        evlog_record(line, SYS_HERE(), part, mask);
    }
    return part;
}

// ---------------------------------------------------------------------------------------------
// Knobs.
struct KnobGeometry {
    u8 positions;
    u8 wraps;
};
constexpr KnobGeometry kKnobs[IOHI_KNOBS] = {{16, 1}, {3, 0}, {0, 0}};

struct Knob {
    u8 current;
    u8 last;
    s8 wraps;
    Timer *timer;
};
Knob g_knobs[IOHI_KNOBS];
KMutex g_knob_mutex;
bool g_knobs_ready;
IohiKnobCallback g_knob_callback;

struct KnobEvent {
    u32 knob;
    u32 position;
    u32 up;
    u32 down;
};

void knob_event_call(void *payload) {
    KnobEvent e;
    std::memcpy(&e, payload, sizeof e);
    iohi_knob_event(e.knob, e.position, e.up, e.down);
}

void knob_post_event(u32 knob, u32 position, u32 up, u32 down) {
    const KnobEvent e = {knob, position, up, down};
    void *payload = msg_alloc_call(TASK_IO_HI, knob_event_call, sizeof e);
    std::memcpy(payload, &e, sizeof e);
    msg_post(TASK_IO_HI);
}

constexpr u32 KNOB0_POSITION_SHIFT = 24;
constexpr u32 KNOB0_UP_BIT = 0x80000000;
constexpr u32 KNOB0_DOWN_BIT = 0x00008000;

u32 knob0_position(u32 field) { return ((field >> KNOB0_POSITION_SHIFT) & 0x0F) + 1; }

void knob0_field(u32 *value) {
    knob_post_event(0, knob0_position(*value), (*value & KNOB0_UP_BIT) != 0,
                    (*value & KNOB0_DOWN_BIT) != 0);
}
void knob1_field(u32 *value) { knob_post_event(1, *value + 1, 0, 0); }

void knob_report_call(void *payload) {
    u32 knob = 0;
    std::memcpy(&knob, payload, sizeof knob);
    iohi_knob_report(knob);
}

// The knob's settle timer expired (alarm context): the report runs in IO_HI.
void knob_settled(uintptr_t *arg) {
    const u32 knob = static_cast<u32>(*arg);
    void *payload = msg_alloc_call(TASK_IO_HI, knob_report_call, sizeof knob);
    std::memcpy(payload, &knob, sizeof knob);
    msg_post(TASK_IO_HI);
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// IO_HI.

void iohi_set_client_ops(const IohiClientOps &ops) { g_clients = ops; }

void iohi_task_start(void) {
    gpio_init();
    board_aux_ctrl_off();
    board_ctrl_iohi_run_set();
    if (dsp_link_present()) {
        if (g_clients.dsp_load_image() == 0) {
            fatal(0, 0, SYS_HERE());
        }
        task_sleep_ms(IOHI_DSP_START_PAUSE_MS);
        g_clients.dsp_mark_running();
        if (g_clients.dsp_send_cmd0() != 1) {
            fatal(0, 0, SYS_HERE());
        }
        g_clients.dsp_send_cmd36(0);
    }
    const u64 unique = flash_unique_id();
    sys_random_seed(static_cast<u32>(unique >> 32) ^ static_cast<u32>(unique));
    panel_status_start();
    expander_init();  // the expander refuses writes until its mutex exists
    expander_port1_start();
    rtc_start();
}

void iohi_message_handler(TaskMessage *message) {
    switch (message->id) {
    case RF_MSG_9001:
        if (g_clients.rf_message != nullptr) {
            g_clients.rf_message(message);
        }
        break;
    case MOTION_MSG_CONFIGURE:
        motion_configure(message);
        break;
    default:
        break;
    }
}

void iohi_periodic_task_start(void) {
    hal_periodic_init();
    batt_init(g_clients.rf_chan_get_power_row, g_clients.rf_fpga_reg2_state_is2);
}

namespace {
// The battery report's hook: nothing takes the estimate's result on this board.
void periodic_report(u32 result) { (void)result; }
}  // namespace

void iohi_periodic_thread(void) {
    u32 pass = 0;
    for (;;) {
        hal_indicator_tick();
        const u32 result = batt_tick();
        if (++pass >= PERIODIC_REPORT_EVERY) {
            pass = 0;
            periodic_report(result);
        }
        task_sleep_ms(IOHI_PERIODIC_MS);
    }
}

void iohi_boot_mode_check(void) {
    if (sys_boot_mode_char() == '^') {
        sys_restart_to_loader();
    }
}

// ---------------------------------------------------------------------------------------------
// The board status word.

u32 iohi_status_start(void) {
    g_part_panel = panel_field_register(PANEL_FIELD_STATUS, status_panel_field);
    const u32 byte1 = gps_info_register(1, status_gps_1_changed);
    const u32 byte2 = gps_info_register(2, status_gps_2_changed);
    g_part_gps = gps_part(byte1, byte2);
    if (ioline_start_monitor(IOHI_STATUS_LINE, 1, IOHI_STATUS_LINE_DEBOUNCE_MS, 0) == IOLINE_OK) {
        ioline_attach_irq(IOHI_STATUS_LINE, status_line_changed);
        g_part_line = line_part(ioline_read(IOHI_STATUS_LINE));
    }
    return iohi_status_word();
}

u32 iohi_status_refresh(void) {
    g_part_gps = gps_part(gps_info_byte(1), gps_info_byte(2));
    g_part_line = line_part(ioline_read(IOHI_STATUS_LINE));
    return iohi_status_word();
}

u32 iohi_status_word(void) {
    return status_part(g_part_panel, IOHI_STATUS_PANEL_MASK, IOHI_EVLOG_PANEL_BITS) |
           status_part(g_part_line, IOHI_STATUS_LINE_MASK, IOHI_EVLOG_LINE_BITS) |
           status_part(g_part_gps, IOHI_STATUS_GPS_MASK, IOHI_EVLOG_GPS_BITS);
}

void iohi_flag_update(u32 *word, u32 mask, u32 on) {
    if (on != 0) {
        *word |= mask;
    } else {
        *word &= ~mask;
    }
}

// ---------------------------------------------------------------------------------------------
// Knobs.

void iohi_knobs_init(void) {
    kmutex_init(&g_knob_mutex);
    g_knobs_ready = true;
    const u32 field5 = panel_field_register(PANEL_FIELD_KNOB1, knob1_field);
    const u32 field4 = panel_field_register(PANEL_FIELD_KNOB0, knob0_field);
    KMutexGuard guard(g_knob_mutex);
    g_knobs[1].current = static_cast<u8>(field5 + 1);
    g_knobs[0].current = static_cast<u8>(knob0_position(field4));
    for (Knob &k : g_knobs) {
        k.last = k.current;
        k.wraps = 0;
    }
}

void iohi_knob_event(u32 knob, u32 position, u32 up, u32 down) {
    if (knob >= IOHI_KNOBS || !g_knobs_ready) {
        evlog_record(IOHI_EVLOG_KNOB, SYS_HERE(), knob, 0);
        return;
    }
    KMutexGuard guard(g_knob_mutex);
    Knob &k = g_knobs[knob];
    k.current = static_cast<u8>(position);
    if (up != 0) {
        ++k.wraps;
    }
    if (down != 0) {
        --k.wraps;
    }
    // A turn restarts the settle time; the first turn of a knob has no timer yet.
    if (k.timer != nullptr) {
        tmr_delete(&k.timer);
    }
    k.timer = tmr_create_callback_arg(knob_settled, knob);
    tmr_start(k.timer, IOHI_KNOB_SETTLE_MS);
}

void iohi_knob_report(u32 knob) {
    if (knob >= IOHI_KNOBS || !g_knobs_ready) {
        evlog_record(IOHI_EVLOG_KNOB, SYS_HERE(), knob, 1);
        return;
    }
    s32 w = 0;
    s32 l = 0;
    s32 c = 0;
    IohiKnobCallback callback = nullptr;
    {
        KMutexGuard guard(g_knob_mutex);
        Knob &k = g_knobs[knob];
        if (k.wraps == 0 && k.current == k.last) {
            return;
        }
        w = k.wraps;
        l = k.last;
        c = k.current;
        k.wraps = 0;
        k.last = k.current;
        callback = g_knob_callback;
    }
    if (callback == nullptr) {
        return;
    }
    u32 direction = IOHI_KNOB_NONE;
    s32 steps = 0;
    const s32 positions = kKnobs[knob].positions;
    if (kKnobs[knob].wraps != 0 && l != 0) {  // after a resync: the position alone
        if (w >= 1 || (w == 0 && l < c)) {
            direction = IOHI_KNOB_UP;
            steps = c - l + w * positions;
        } else {
            direction = IOHI_KNOB_DOWN;
            steps = l - c + (-w) * positions;
        }
    }
    callback(knob, static_cast<u32>(c), direction, static_cast<u32>(steps) & 0xFF);
}

void iohi_knob_resync(u32 knob) {
    if (knob >= IOHI_KNOBS || !g_knobs_ready) {
        evlog_record(IOHI_EVLOG_KNOB, SYS_HERE(), knob, 2);
        return;
    }
    KMutexGuard guard(g_knob_mutex);
    Knob &k = g_knobs[knob];
    k.last = 0;  // forgotten: the report after the settle time carries the position read now
    k.wraps = 0;
    if (k.timer != nullptr) {
        tmr_delete(&k.timer);
    }
    k.timer = tmr_create_callback_arg(knob_settled, knob);
    tmr_start(k.timer, IOHI_KNOB_SETTLE_MS);
}

u32 iohi_knob_position(u32 knob) {
    if (knob >= IOHI_KNOBS) {
        return 0;
    }
    const Knob &k = g_knobs[knob];
    return k.last != 0 ? k.last : k.current;
}

IohiKnobCallback iohi_set_knob_callback(IohiKnobCallback callback) {
    const IohiKnobCallback previous = g_knob_callback;
    g_knob_callback = callback;
    if (callback != nullptr) {
        callback(1, iohi_knob_position(1), IOHI_KNOB_NONE, 0);
        callback(0, iohi_knob_position(0), IOHI_KNOB_NONE, 0);
    }
    return previous;
}

void iohi_knob_config(u32 knob, u8 out[2]) {
    out[0] = 0;
    out[1] = 0;
    const bool open = db_is_open(IOHI_DB_KNOBS);
    if (knob == 0) {
        out[0] = kKnobs[0].positions;
        out[1] = !open ||
                 db_read_field(nullptr, IOHI_FIELD_KNOB0_WRAPS, 0, 0, 8, false, false) == 1;
    } else if (knob == 1) {
        const bool used =
            open && db_read_field(nullptr, IOHI_FIELD_KNOB1_USED, 0, 0, 8, false, false) == 1;
        out[0] = used ? kKnobs[1].positions : 0;
    }
}
