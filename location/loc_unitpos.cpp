// location/loc_unitpos.cpp
#include "location/loc_unitpos.h"

#include <cstddef>
#include <cstring>

#include "board/platform_table.h"
#include "hooks/evlog.h"
#include "hooks/fatal.h"
#include "hooks/heap.h"
#include "location/gps_geo.h"
#include "location/locrep_route.h"
#include "location/nmea.h"
#include "platform/byteorder.h"
#include "runtime/task.h"
#include "runtime/timer.h"
#include "storage/nv_store.h"
#include "storage/nvdefer.h"

namespace {

struct State {
    LocUnitposServices services;
    Timer *hold_off;
    u32 last_unit;
    u8 last_had_text;
    u32 accepted_s;  // seconds since start of the last acceptance; 0 = none yet
    bool registered;
};
State g{};

u8 g_nv_held[LOC_UNITPOS_NV_BYTES];
NvSpacedItem g_nv{LOC_UNITPOS_NV_ITEM, LOC_UNITPOS_NV_BYTES, g_nv_held, TASK_PERS};

void put_tenths(u8 *out, GpsTenths v) {
    be16_put(out, static_cast<u16>(v.whole));
    be16_put(out + 2, v.tenths);
}

void parse_part(const char *fields, u32 kind, GpsFix *part) {
    std::memset(part, 0, sizeof *part);
    part->kind = kind;
    if (kind == GPS_KIND_RMC) {
        nmea_parse_rmc(fields, part);
    } else {
        nmea_parse_gga(fields, part);
    }
    if (part->error != 0) {
        part->status = GPS_STATUS_UNDETERMINED;
    }
}

// The record's text: at most room - 1 characters of text and a terminator.
void copy_text(char *out, u32 room, const char *text, u32 length) {
    const u32 n = length < room - 1 ? length : room - 1;
    std::memcpy(out, text, n);
    out[n] = '\0';
}

void send_position(u32 kind, const UnitRecord &unit, const GpsFix &fix) {
    auto *m = static_cast<u8 *>(mem_calloc(1, LOC_UNITPOS_BYTES));
    auto *head = reinterpret_cast<TaskMessage *>(m);
    head->length = LOC_UNITPOS_BYTES;
    head->kind = MSG_KIND_BUILT;
    m[8] = board_local_platform();
    m[10] = board_local_platform();
    be32_put(m + 12, kind);
    be32_put(m + 16, unit.unit_id);
    m[20] = g.services.unit_addressable != nullptr && unit.unit_id != 0 &&
                    g.services.unit_addressable(unit.unit_id) != 0
                ? 1
                : 0;
    const u32 alias = static_cast<u32>(strnlen(unit.alias, unit.alias_length < sizeof unit.alias
                                              ? unit.alias_length
                                              : sizeof unit.alias - 1));
    m[21] = static_cast<u8>(alias);
    std::memcpy(m + 22, unit.alias, alias);
    be32_put(m + 56, fix.status);
    if (fix.status != GPS_STATUS_UNDETERMINED) {
        gps_fix_put_view(&fix, m + 56);
        m[140] = fix.rmc_present;
        m[141] = fix.gga_present;
        GpsFix own;
        (void)gps_get_current_fix(&own);  // a stale fix counts
        if (own.status != GPS_STATUS_UNDETERMINED) {
            m[124] = 1;
            be32_put(m + 128, static_cast<u32>(gps_fix_distance(&fix, &own)));
            be16_put(m + 132, gps_fix_bearing(&own, &fix));
        }
    }
    // The age in 64-bit seconds: the clock's millisecond count outgrows 32 bits after 49 days.
    u32 age = 0xFFFFFFFF;
    if (g.accepted_s != 0) {
        const u64 now_s = sys_time_ms() / 1000;
        const u64 a = now_s > g.accepted_s ? now_s - g.accepted_s : 0;
        age = a < 0xFFFFFFFF ? static_cast<u32>(a) : 0xFFFFFFFE;
    }
    be32_put(m + 136, age);
    msg_send(TASK_PERS, LOC_UNITPOS_MSG, head);
}

void restart_hold_off(u32 unit_id) {
    if (g.hold_off == nullptr) {
        g.hold_off = tmr_create_callback([] {});
        if (g.hold_off == nullptr) {
            evlog_record(LOC_UNITPOS_EVLOG_NO_TIMER, SYS_HERE(), unit_id, 0);
            return;
        }
    }
    tmr_start(g.hold_off, LOC_UNITPOS_HOLD_OFF_MS);
    g.last_unit = unit_id;
}

void store(const UnitRecord &unit, const char *text, u32 text_length) {
    if (!g.registered) {
        g.registered = true;
        nvdefer_register(loc_unitpos_flush);
    }
    u8 b[LOC_UNITPOS_NV_BYTES] = {};
    be32_put(b + unitpos_nv::UNIT, unit.unit_id);
    if (unit.alias_length != 0) {
        copy_text(reinterpret_cast<char *>(b + unitpos_nv::ALIAS), unitpos_nv::ALIAS_ROOM,
                  unit.alias, static_cast<u32>(strnlen(unit.alias, sizeof unit.alias)));
    }
    if (text != nullptr) {
        copy_text(reinterpret_cast<char *>(b + unitpos_nv::TEXT), unitpos_nv::TEXT_ROOM, text,
                  text_length);
    }
    nvdefer_spaced_write(&g_nv, b);
}

// Asks a unit for its position when the location key is there; otherwise the user interface
// hears that it is missing (0x1CBD, result 5).
void request_unit_position(u32 unit_id) {
    if (lip_location_key_ready() != 0) {
        loc_emg_unit_request(unit_id);
        UnitRecord unit{};
        unit.unit_id = unit_id;
        loc_emg_state_event(4, &unit);
        return;
    }
    auto *m = static_cast<u8 *>(mem_calloc(1, LOC_UNITPOS_KEY_MISSING_BYTES));
    auto *head = reinterpret_cast<TaskMessage *>(m);
    head->length = LOC_UNITPOS_KEY_MISSING_BYTES;
    head->kind = MSG_KIND_BUILT;
    m[8] = 4;
    m[9] = 2;
    m[10] = board_local_platform();
    m[11] = 2;
    be32_put(m + 48, LOC_UNITPOS_KEY_MISSING_RESULT);
    msg_send(TASK_PERS, LOC_UNITPOS_MSG_KEY_MISSING, head);
}

}  // namespace

void gps_fix_put_view(const GpsFix *fix, u8 *out) {
    std::memset(out, 0, GPS_FIX_VIEW_BYTES);
    be32_put(out, fix->status);
    const u8 time[6] = {fix->hour, fix->minute, fix->second, fix->year, fix->month, fix->day};
    std::memcpy(out + 4, time, sizeof time);
    be16_put(out + 10, fix->lat_degrees);
    be16_put(out + 12, fix->lat_minutes);
    be16_put(out + 14, fix->lat_fraction);
    be32_put(out + 16, fix->lat_hemisphere);
    be16_put(out + 20, fix->lon_degrees);
    be16_put(out + 22, fix->lon_minutes);
    be16_put(out + 24, fix->lon_fraction);
    be32_put(out + 28, fix->lon_hemisphere);
    put_tenths(out + 32, fix->speed);
    put_tenths(out + 36, fix->course);
    put_tenths(out + 40, fix->variation);
    be32_put(out + 44, fix->variation_direction);
    put_tenths(out + 48, fix->altitude);
    put_tenths(out + 52, fix->hdop);
    be16_put(out + 56, fix->satellites_in_use);
    be16_put(out + 58, fix->satellites_seen_last);
}

void gps_fix_put_query_position(const GpsFix *fix, u8 *out) {
    std::memset(out, 0, GPS_QUERY_POSITION_BYTES);
    out[0] = fix->status == GPS_STATUS_VALID ? 1 : 0;
    be16_put(out + 1, fix->hour);
    be16_put(out + 3, fix->minute);
    be16_put(out + 5, fix->second);
    be16_put(out + 7, fix->lat_degrees);
    be16_put(out + 9, fix->lat_minutes);
    be16_put(out + 11, fix->lat_fraction);
    out[13] = fix->lat_hemisphere == GPS_NORTH ? 'N' : 'S';
    be16_put(out + 14, fix->lon_degrees);
    be16_put(out + 16, fix->lon_minutes);
    be16_put(out + 18, fix->lon_fraction);
    out[20] = fix->lon_hemisphere == GPS_EAST ? 'E' : 'W';
    put_tenths(out + 21, fix->speed);
    put_tenths(out + 25, fix->course);
}

void loc_unitpos_set_services(const LocUnitposServices &services) { g.services = services; }

void nmea_parse_fix_parts(const char *rmc_fields, const char *gga_fields, GpsFix *out) {
    GpsFix rmc;
    GpsFix gga;
    std::memset(&rmc, 0, sizeof rmc);
    std::memset(&gga, 0, sizeof gga);
    if (rmc_fields != nullptr) {
        parse_part(rmc_fields, GPS_KIND_RMC, &rmc);
    }
    if (gga_fields != nullptr) {
        parse_part(gga_fields, GPS_KIND_GGA, &gga);
    }
    if (rmc_fields == nullptr && gga_fields == nullptr) {
        gps_fix_clear(out);
        return;
    }
    (void)gps_merge_fix_parts(&rmc, &gga, out);
}

void nmea_parse_fix_text(const char *text, GpsFix *out) {
    const char *rmc = text != nullptr ? std::strstr(text, "$GPRMC") : nullptr;
    const char *gga = text != nullptr ? std::strstr(text, "$GPGGA") : nullptr;
    nmea_parse_fix_parts(rmc != nullptr ? rmc + 6 : nullptr, gga != nullptr ? gga + 6 : nullptr, out);
}

void gps_accept_unit_position(const UnitRecord *unit, const char *text, u32 from_air) {
    if (unit == nullptr) {
        return;
    }
    const bool has_text = text != nullptr && text[0] != '\0';
    if (g.hold_off != nullptr && tmr_is_running(g.hold_off) != 0 && unit->unit_id == g.last_unit) {
        if (g.last_had_text != 0 || !has_text) {
            return;  // the same unit within the hold-off
        }
    }
    g.last_had_text = has_text ? 1 : 0;
    GpsFix fix;
    u32 length = 0;
    if (has_text) {
        length = static_cast<u32>(strnlen(text, LOC_UNITPOS_TEXT_MAX));
        // The fix comes from the text as kept.
        char kept[LOC_UNITPOS_TEXT_MAX + 1];
        copy_text(kept, sizeof kept, text, length);
        nmea_parse_fix_text(kept, &fix);
    } else {
        gps_fix_clear(&fix);
    }
    UnitRecord named = *unit;
    if (named.alias_length == 0) {
        std::memset(named.alias, 0, sizeof named.alias);
    }
    named.alias[sizeof named.alias - 1] = '\0';
    store(named, has_text ? text : nullptr, length);
    g.accepted_s = static_cast<u32>(sys_time_ms() / 1000);
    if (g.accepted_s == 0) {
        g.accepted_s = 1;  // 0 means none; an acceptance in the first second counts from 1 s
    }
    restart_hold_off(unit->unit_id);
    send_position(from_air != 0 ? LOC_UNITPOS_FROM_AIR : LOC_UNITPOS_FROM_TEXT, named, fix);
}

void gps_resend_last_unit_position(void) {
    u8 b[LOC_UNITPOS_NV_BYTES] = {};
    const bool stored = nvdefer_spaced_read(&g_nv, b) == 1;  // a value held for it first
    UnitRecord unit{};
    GpsFix fix;
    gps_fix_clear(&fix);
    if (!stored) {
        send_position(LOC_UNITPOS_NONE_STORED, unit, fix);
        return;
    }
    unit.unit_id = be32_get(b + unitpos_nv::UNIT);
    const char *alias = reinterpret_cast<const char *>(b + unitpos_nv::ALIAS);
    unit.alias_length = static_cast<u8>(strnlen(alias, unitpos_nv::ALIAS_ROOM - 1));
    std::memcpy(unit.alias, alias, unit.alias_length);
    char text[unitpos_nv::TEXT_ROOM];
    copy_text(text, sizeof text, reinterpret_cast<const char *>(b + unitpos_nv::TEXT),
              static_cast<u32>(strnlen(reinterpret_cast<const char *>(b + unitpos_nv::TEXT),
                                       unitpos_nv::TEXT_ROOM - 1)));
    if (text[0] != '\0') {
        nmea_parse_fix_text(text, &fix);
    }
    send_position(LOC_UNITPOS_STORED, unit, fix);
}

void loc_unitpos_on_message(const TaskMessage *message) {
    const auto *b = reinterpret_cast<const u8 *>(message);
    if (message->length < 16) {
        return;
    }
    const u32 kind = be32_get(b + 12);
    if (message->id == LOC_UNITPOS_MSG && kind == 0 && message->length >= 20) {
        restart_hold_off(be32_get(b + 16));
    } else if (message->id == LOC_UNITPOS_MSG_REQUEST && kind == 0) {
        gps_resend_last_unit_position();
    } else if (message->id == LOC_UNITPOS_MSG_REQUEST && kind == 1 && message->length >= 20) {
        request_unit_position(be32_get(b + 16));
    }
}

void loc_unitpos_flush(void) { nvdefer_spaced_flush(&g_nv); }

void loc_unitpos_reset_for_tests(void) {
    if (g.hold_off != nullptr) {
        if (g.hold_off != nullptr) {
            tmr_delete(&g.hold_off);
        }
    }
    g = State{};
    std::memset(g_nv_held, 0, sizeof g_nv_held);
    g_nv = NvSpacedItem{LOC_UNITPOS_NV_ITEM, LOC_UNITPOS_NV_BYTES, g_nv_held, TASK_PERS};
}
