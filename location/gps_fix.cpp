// location/gps_fix.cpp
#include "location/gps_fix.h"

#include <cstring>

#include "board/platform_table.h"
#include "board/rtc.h"
#include "hooks/evlog.h"
#include "hooks/fatal.h"
#include "hooks/heap.h"
#include "location/gps_assist.h"
#include "location/loc_trigger.h"
#include "location/nmea.h"
#include "platform/byteorder.h"
#include "platform/kernel/kernel.h"
#include "runtime/task.h"
#include "runtime/timer.h"
#include "storage/config_db.h"
#include "storage/config_read.h"
#include "instrumentation/smlog.h"

namespace {

constexpr u32 kDb = 1;

struct Slot {
    u32 kind;
    char text[GPS_SENTENCE_CHARS];
    u64 received_at;
};

struct GpsState {
    Slot rmc_slot;
    Slot gga_slot;
    Slot gsa_slot;
    GpsFix rmc;      // the last parsed RMC
    GpsFix gga;      // the last parsed GGA
    GpsFix current;  // written and copied under the scheduler lock
    u8 started;
    u8 receiver_error_pending;
    u8 ever_valid;
    u8 receiver_timed_out;
    u32 indication;  // 0 after start, 3 fix valid, 2 no fix, 1 fix lost
    u64 last_valid_ms;
    u32 fix_lost_ms;         // in force
    u32 fix_lost_config_ms;  // configured
    u32 no_data_ms;          // in force
    u8 alert_a;
    u8 alert_b;
    Timer *watchdog;
    Timer *no_data;
    Timer *clock_hold;
    u8 runtime_enable;
    u32 talker_mode;
    u32 clock_option;
    GpsFixNoticeFn fix_callback;
};
GpsState g_gps;

u32 read_field(u32 id, u32 fallback) {
    if (!db_is_open(kDb) || !db_has_instance(nullptr, id, 0) ||
        db_field_element_count(nullptr, id, 0) == 0) {
        return fallback;
    }
    return db_read_field(nullptr, id, 0, 0, 32, false, false);
}

void send_indication(u32 code, u16 value) {
    auto *m = static_cast<TaskMessage *>(mem_calloc(1, GPS_INDICATION_BYTES));
    m->length = GPS_INDICATION_BYTES;
    m->kind = MSG_KIND_BUILT;
    u8 *b = reinterpret_cast<u8 *>(m);
    const u8 node = board_local_platform();
    b[8] = node;
    b[9] = 2;
    b[10] = node;
    b[11] = 0;
    be32_put(b + 12, code);
    be16_put(b + 16, value);
    msg_send(TASK_PERS, GPS_MSG_INDICATION, m);
}

u32 low32(u64 v) { return static_cast<u32>(v); }

// ---- timers (their expiries post their work to the PERS task)
void watchdog_work(void *) {
    if (!g_gps.started || g_gps.watchdog == nullptr || tmr_is_running(g_gps.watchdog) != 0) {
        return;
    }
    if (g_gps.indication == 0 || g_gps.indication == 3) {
        send_indication(gps_cfg_enabled() != 0 ? GPS_IND_NO_FIX : GPS_IND_NOT_CONFIGURED, 0);
        g_gps.indication = 2;
    }
}
void watchdog_expired(void) { msg_post_call(TASK_PERS, watchdog_work); }

void no_data_work(void *) {
    if (!g_gps.started) {
        return;
    }
    {
        KSchedGuard lock;
        g_gps.current.receiver_error = 1;
    }
    g_gps.receiver_error_pending = 1;
    g_gps.receiver_timed_out = 1;
    gps_notify_fix_callback(0);
    loc_trigger_evaluate_all();
    send_indication(GPS_IND_NO_DATA, g_gps.alert_a);
}
void no_data_expired(void) { msg_post_call(TASK_PERS, no_data_work); }

void clock_hold_work(void *) { rtc_set_time_source(0); }
void clock_hold_expired(void) { msg_post_call(TASK_PERS, clock_hold_work); }

// ---- merging
u32 merge_part(const GpsFix *p, GpsFix *out) {
    if (out->status == GPS_STATUS_UNDETERMINED) {
        *out = *p;
        return p->status != GPS_STATUS_UNDETERMINED ? 1 : 0;
    }
    if (p->status == GPS_STATUS_UNDETERMINED) {
        return 0;
    }
    if (p->rmc_present != 0 && out->rmc_present == 0) {
        out->rmc_present = 1;
        out->year = p->year;
        out->month = p->month;
        out->day = p->day;
        out->speed = p->speed;
        out->course = p->course;
        out->variation = p->variation;
        out->variation_direction = p->variation_direction;
        std::memcpy(out->rmc_text, p->rmc_text, sizeof out->rmc_text);
    }
    if (p->gga_present != 0 && out->gga_present == 0) {
        out->gga_present = 1;
        out->altitude = p->altitude;
        out->hdop = p->hdop;
        out->satellites_in_use = p->satellites_in_use;
        out->satellites_seen_last = p->satellites_seen_last;
        std::memcpy(out->gga_text, p->gga_text, sizeof out->gga_text);
    }
    return out->status != GPS_STATUS_UNDETERMINED ? 1 : 0;
}

void process_slot(const Slot &slot) {
    GpsFix *part = slot.kind == GPS_KIND_RMC ? &g_gps.rmc : &g_gps.gga;
    std::memset(part, 0, sizeof *part);
    part->kind = slot.kind;
    part->received_at = slot.received_at;
    // The text starts "$ttSSS": the fields from the comma after the sentence name.
    const char *fields = std::strchr(slot.text, ',');
    if (fields == nullptr) {
        fields = slot.text + std::strlen(slot.text);
    }
    if (slot.kind == GPS_KIND_RMC) {
        nmea_parse_rmc(fields, part);
        std::memcpy(part->rmc_text, slot.text, sizeof part->rmc_text);
        nmea_rewrite_talker(part->rmc_text);
    } else {
        nmea_parse_gga(fields, part);
        std::memcpy(part->gga_text, slot.text, sizeof part->gga_text);
        nmea_rewrite_talker(part->gga_text);
    }

    GpsFix local;
    const u32 n = gps_merge_fix_parts(&g_gps.rmc, &g_gps.gga, &local);
    if (n == 0) {
        local.error = 1;
    }
    if (local.status == GPS_STATUS_VALID) {
        local.valid_since = local.received_at;
        g_gps.ever_valid = 1;
    } else if (g_gps.ever_valid == 0) {
        local.status = GPS_STATUS_UNDETERMINED;
    }

    KSchedGuard lock;
    GpsFix &c = g_gps.current;
    const u32 s = c.status;
    const u32 m = static_cast<u32>(c.rmc_present) + c.gga_present;
    const u32 t = local.status;
    bool seen = true;
    if (s == GPS_STATUS_UNDETERMINED || (n >= m && s == t) ||
        (t == GPS_STATUS_VALID && (local.received_at > c.received_at || n > m))) {
        c = local;
    } else if (s == GPS_STATUS_VALID) {
        if (t == GPS_STATUS_UNDETERMINED) {
            c.status = GPS_STATUS_STALE;
        } else if (t == GPS_STATUS_NO_FIX) {
            c.status = GPS_STATUS_STALE;
            c.receiver_error = 0;
        }
    } else if (s == GPS_STATUS_STALE) {
        if (t == GPS_STATUS_NO_FIX) {
            c.status = GPS_STATUS_STALE;
            c.receiver_error = 0;
        }
    } else {
        seen = false;  // no fix: nothing changes
    }
    if (seen) {
        c.satellites_seen_last = local.satellites_in_use;
    }
}

// ---- the clock from an RMC
void clock_from_fix(void) {
    if (g_gps.clock_option == 0) {
        return;
    }
    if (g_gps.clock_hold != nullptr && tmr_is_running(g_gps.clock_hold) != 0 &&
        tmr_remaining_ms(g_gps.clock_hold) > 9999) {
        return;
    }
    GpsFix fix;
    gps_get_current_fix(&fix);
    if ((fix.day == 0 && fix.month == 0 && fix.year == 0) || fix.rmc_present == 0) {
        return;
    }
    if (rtc_get_time(nullptr) != -1 && fix.status != GPS_STATUS_VALID) {
        return;
    }
    struct tm tm{};
    tm.tm_sec = fix.second;
    tm.tm_min = fix.minute;
    tm.tm_hour = fix.hour;
    tm.tm_mday = fix.day;
    tm.tm_mon = fix.month - 1;
    tm.tm_year = fix.year + 100;
    tm.tm_isdst = -1;
    rtc_set_time_source(rtc_set_time(&tm) != -1 ? 1 : 0);
    if (g_gps.clock_hold == nullptr) {
        g_gps.clock_hold = tmr_create_callback(clock_hold_expired);
    }
    tmr_start(g_gps.clock_hold, GPS_CLOCK_HOLD_MS);
}

void update_indication(u64 received_at) {
    if (g_gps.current.status == GPS_STATUS_VALID) {
        g_gps.last_valid_ms = received_at;
        g_gps.fix_lost_ms = g_gps.fix_lost_config_ms;
        if (g_gps.indication != 3) {
            send_indication(GPS_IND_FIX_VALID, g_gps.alert_b);
            g_gps.indication = 3;
        }
    } else if (g_gps.indication == 0 || g_gps.indication == 3) {
        send_indication(GPS_IND_NO_FIX, 0);
        g_gps.indication = 2;
    } else if (g_gps.indication == 2 && g_gps.fix_lost_ms != 0 &&
               low32(sys_time_ms()) - low32(g_gps.last_valid_ms) > g_gps.fix_lost_ms) {
        send_indication(GPS_IND_FIX_LOST, g_gps.alert_b);
        g_gps.indication = 1;
    }
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Queries.

void gps_fix_clear(GpsFix *fix) {
    std::memset(fix, 0, sizeof *fix);
    fix->status = GPS_STATUS_UNDETERMINED;
}

u32 gps_get_current_fix(GpsFix *out) {
    GpsFix local;
    GpsFix *dest = out != nullptr ? out : &local;
    if (!g_gps.started) {
        gps_fix_clear(dest);
        return 0;
    }
    u32 status;
    u64 valid_since;
    {
        KSchedGuard lock;
        *dest = g_gps.current;
        dest->checksum_errors = nmea_checksum_errors();
        status = dest->status;
        valid_since = dest->valid_since;
    }
    if (status != GPS_STATUS_VALID) {
        return 0;
    }
    if (low32(sys_time_ms()) - low32(valid_since) > GPS_FIX_MAX_AGE_MS) {
        dest->status = GPS_STATUS_STALE;
        return 0;
    }
    return 1;
}

u32 gps_has_valid_fix(void) { return gps_get_current_fix(nullptr); }

u32 gps_get_utc_time(struct tm *out) {
    std::memset(out, 0, sizeof *out);
    GpsFix fix;
    gps_get_current_fix(&fix);
    const u32 source = rtc_time_source();
    if (source == 2) {
        rtc_get_time(out);
        return 1;
    }
    if (fix.status == GPS_STATUS_VALID && fix.kind != GPS_KIND_NO_TIME) {
        out->tm_sec = fix.second;
        out->tm_min = fix.minute;
        out->tm_hour = fix.hour;
        out->tm_mday = fix.day;
        out->tm_mon = fix.month - 1;
        out->tm_year = fix.year + 100;
        return 1;
    }
    rtc_get_time(out);
    return 0;
}

GpsPosition gps_fix_to_position(const GpsFix *fix) {
    GpsPosition p = {0, 0, GPS_ALTITUDE_NONE, GPS_ACCURACY_INVALID};
    if (fix == nullptr || fix->status != GPS_STATUS_VALID || fix->receiver_error != 0 ||
        fix->error != 0) {
        return p;
    }
    if (fix->gga_present == 0) {
        evlog_record(GPS_EVLOG_NO_GGA, SYS_HERE(), fix->status, 0);
    }
    const double lat =
        fix->lat_degrees + fix->lat_minutes / 60.0 + fix->lat_fraction / 10000.0 / 60.0;
    const double lon =
        fix->lon_degrees + fix->lon_minutes / 60.0 + fix->lon_fraction / 10000.0 / 60.0;
    // The conversions truncate toward zero.
    p.latitude = static_cast<s32>(lat * 10000000.0);
    p.longitude = static_cast<s32>(lon * 10000000.0);
    if (fix->lat_hemisphere == GPS_SOUTH) {
        p.latitude = -p.latitude;
    }
    if (fix->lon_hemisphere == GPS_WEST) {
        p.longitude = -p.longitude;
    }
    if (fix->gga_present != 0) {
        const s32 whole = fix->altitude.whole;
        const s32 tenths = 10 * static_cast<s32>(fix->altitude.tenths);
        p.altitude = 100 * whole + (whole < 0 || fix->altitude.negative != 0 ? -tenths : tenths);
        s32 h = 100 * fix->hdop.whole + 10 * static_cast<s32>(fix->hdop.tenths);
        if (h <= 0) {
            h = 100;
        }
        p.accuracy = static_cast<u32>(h * 6.7);
    }
    return p;
}

// ---------------------------------------------------------------------------------------------
// Configuration.

u32 gps_cfg_enabled(void) { return read_field(GPS_FIELD_ENABLED, 0) != 0 ? 1 : 0; }
u32 gps_is_enabled(void) { return gps_cfg_enabled() != 0 || g_gps.runtime_enable != 0 ? 1 : 0; }
void gps_set_runtime_enable(void) { g_gps.runtime_enable = 1; }
u32 gps_cfg_port_id(void) { return read_field(GPS_FIELD_PORT_ID, 0); }
u32 gps_port_is_internal(void) { return gps_cfg_port_id() == GPS_PORT_INTERNAL ? 1 : 0; }
u32 gps_cfg_baud_code(void) { return read_field(GPS_FIELD_BAUD_CODE, 0) & 0xFFFF; }
void gps_set_clock_option(u32 on) { g_gps.clock_option = on != 0 ? 1 : 0; }

// ---------------------------------------------------------------------------------------------
// Start and stop.

void gps_fix_configure_start(void) {
    u32 period = 5000;
    u32 timeout = 120000;
    u8 alert_a = 0;
    u8 alert_b = 0;
    if (db_is_open(kDb)) {
        period = read_field(GPS_FIELD_NO_DATA_S, 0) * 1000;
        alert_a = read_field(GPS_FIELD_ALERT_A, 0) != 0 ? 1 : 0;
        timeout = read_field(GPS_FIELD_FIX_LOST_S, 0) * 1000;
        alert_b = read_field(GPS_FIELD_ALERT_B, 0) != 0 ? 1 : 0;
    }
    if (gps_cfg_enabled() == 0) {
        period = 0;
        timeout = 0;
    }
    gps_fix_start(period, alert_a, timeout, alert_b);
    nmea_rx_alloc();
}

void gps_fix_start(u32 no_data_ms, u8 alert_a, u32 fix_lost_ms, u8 alert_b) {
    std::memset(&g_gps.rmc_slot, 0, sizeof g_gps.rmc_slot);
    std::memset(&g_gps.gga_slot, 0, sizeof g_gps.gga_slot);
    std::memset(&g_gps.gsa_slot, 0, sizeof g_gps.gsa_slot);
    gps_fix_clear(&g_gps.rmc);
    gps_fix_clear(&g_gps.gga);
    {
        KSchedGuard lock;
        gps_fix_clear(&g_gps.current);
    }
    loc_trigger_init();
    g_gps.started = 1;
    g_gps.receiver_error_pending = 1;
    g_gps.indication = 0;

    if (g_gps.no_data == nullptr) {
        g_gps.no_data = tmr_create_callback(no_data_expired);
    }
    g_gps.no_data_ms =
        no_data_ms == 0 ? 0 : (no_data_ms > GPS_NO_DATA_MIN_MS ? no_data_ms : GPS_NO_DATA_MIN_MS);
    if (g_gps.no_data_ms != 0) {
        tmr_start(g_gps.no_data, g_gps.no_data_ms > GPS_NO_DATA_FIRST_MIN_MS
                                     ? g_gps.no_data_ms
                                     : GPS_NO_DATA_FIRST_MIN_MS);
    }
    g_gps.alert_a = alert_a;
    if (g_gps.watchdog == nullptr) {
        g_gps.watchdog = tmr_create_callback(watchdog_expired);
    }
    tmr_start(g_gps.watchdog, GPS_WATCHDOG_MS);
    g_gps.alert_b = alert_b;
    g_gps.last_valid_ms = 0;
    g_gps.fix_lost_config_ms = fix_lost_ms;
    g_gps.fix_lost_ms = fix_lost_ms == 0 ? 0
                                         : (fix_lost_ms > GPS_FIX_LOST_FIRST_MIN_MS
                                                ? fix_lost_ms
                                                : GPS_FIX_LOST_FIRST_MIN_MS);
    // The position-trigger table is set up by its first client's open.
}

void gps_fix_stop(void) {
    g_gps.started = 0;
    tmr_delete(&g_gps.watchdog);
    tmr_delete(&g_gps.no_data);
    gps_fix_clear(&g_gps.rmc);
    gps_fix_clear(&g_gps.gga);
    KSchedGuard lock;
    gps_fix_clear(&g_gps.current);
}

// ---------------------------------------------------------------------------------------------
// One sentence.

void gps_process_sentence(u32 kind, const char *text) {
    if (g_gps.receiver_error_pending != 0) {
        g_gps.receiver_error_pending = 0;
        send_indication(GPS_IND_DATA_AGAIN, 0);
    }
    if (g_gps.no_data_ms != 0 && g_gps.no_data != nullptr) {
        tmr_start(g_gps.no_data, g_gps.no_data_ms);
    }
    if (g_gps.watchdog != nullptr) {
        tmr_start(g_gps.watchdog, GPS_WATCHDOG_MS);
    }
    Slot *slot = kind == GPS_KIND_RMC   ? &g_gps.rmc_slot
                 : kind == GPS_KIND_GGA ? &g_gps.gga_slot
                 : kind == GPS_KIND_GSA ? &g_gps.gsa_slot
                                        : nullptr;
    if (slot == nullptr) {
        return;
    }
    std::strncpy(slot->text, text != nullptr ? text : "", GPS_SENTENCE_CHARS - 1);
    slot->text[GPS_SENTENCE_CHARS - 1] = '\0';
    slot->kind = kind;
    slot->received_at = sys_time_ms();
    if (kind == GPS_KIND_GSA) {
        return;
    }
    process_slot(*slot);
    if (kind == GPS_KIND_RMC) {
        clock_from_fix();
    } else if (gps_port_is_internal() != 0) {
        const GpsPosition position = gps_fix_to_position(&g_gps.gga);
        gps_assist_store_position(&position);
    }
    update_indication(slot->received_at);
    loc_trigger_evaluate_all();
}

u32 gps_merge_fix_parts(const GpsFix *a, const GpsFix *b, GpsFix *out) {
    const bool b_newer = b->received_at >= a->received_at;
    const GpsFix *newer = b_newer ? b : a;
    const GpsFix *older = b_newer ? a : b;
    gps_fix_clear(out);
    u32 merged = 0;
    if (newer->kind != GPS_KIND_NONE && newer->kind != GPS_KIND_GSA) {
        merged += merge_part(newer, out);
    }
    if (older->status != GPS_STATUS_UNDETERMINED && older->kind != GPS_KIND_NONE &&
        older->kind != GPS_KIND_GSA &&
        newer->received_at - older->received_at <= GPS_FIX_MAX_AGE_MS) {
        merged += merge_part(older, out);
    }
    return merged;
}

// ---------------------------------------------------------------------------------------------
// The fix callback and the fix query.

void gps_set_fix_callback(GpsFixNoticeFn callback) { g_gps.fix_callback = callback; }

void gps_post_set_fix_callback(GpsFixNoticeFn callback) {
    void *p = msg_alloc_call(TASK_PERS,
                             [](void *payload) {
                                 GpsFixNoticeFn fn;
                                 std::memcpy(&fn, payload, sizeof fn);
                                 gps_set_fix_callback(fn);
                             },
                             sizeof callback);
    std::memcpy(p, &callback, sizeof callback);
    msg_post(TASK_PERS);
}

void gps_notify_fix_callback(u32 code) {
    if (g_gps.fix_callback == nullptr) {
        return;
    }
    GpsFixNotice notice;
    notice.code = code;
    gps_get_current_fix(&notice.fix);
    g_gps.fix_callback(&notice);
}

void gps_answer_fix_query(u16 tag, GpsFixAnswerFn callback) {
    if (callback == nullptr) {
        return;
    }
    GpsFixAnswer answer;
    answer.tag = tag;
    answer.zero = 0;
    gps_get_current_fix(&answer.fix);
    callback(&answer);
}

void nmea_set_talker_mode(u32 mode) { g_gps.talker_mode = mode; }
u32 nmea_talker_mode(void) { return g_gps.talker_mode; }

void gps_fix_reset_for_tests(void) {
    tmr_delete(&g_gps.watchdog);
    tmr_delete(&g_gps.no_data);
    tmr_delete(&g_gps.clock_hold);
    g_gps = GpsState{};
    gps_fix_clear(&g_gps.current);
}

bool gps_fix_for_log(SmLogFix *out) {
    GpsFix fix{};
    if (gps_get_current_fix(&fix) == 0 || fix.status == 3) {
        return false;
    }
    *out = {.valid = 1,
            .lat_degrees = fix.lat_degrees,
            .lat_minutes = fix.lat_minutes,
            .lat_fraction = fix.lat_fraction,
            .south = static_cast<u8>(fix.lat_hemisphere == GPS_SOUTH ? 1 : 0),
            .lon_degrees = fix.lon_degrees,
            .lon_minutes = fix.lon_minutes,
            .lon_fraction = fix.lon_fraction,
            .west = static_cast<u8>(fix.lon_hemisphere == GPS_WEST ? 1 : 0),
            .fix_ms = fix.received_at};
    return true;
}
