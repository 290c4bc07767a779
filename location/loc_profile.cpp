// location/loc_profile.cpp: reading a location-report profile and its pairs.
#include "location/locrep_sched.h"

#include "hooks/evlog.h"
#include "hooks/fatal.h"
#include "storage/config_db.h"
#include "storage/config_read.h"

namespace {

constexpr u32 kDb = 1;

u32 rd(u32 id, u16 row, u8 bits) { return db_read_field(nullptr, id, row, 0, bits, false, false); }
u8 flag(u32 id, u16 row) { return rd(id, row, 32) != 0 ? 1 : 0; }

// The profile's row of key, or -1.
s32 profile_row(u8 key) {
    const u16 rows = db_record_count(nullptr, LOCREP_FIELD_PROFILE_KEY);
    for (u16 row = 0; row < rows; ++row) {
        u8 k = 0;
        if (db_read_array(nullptr, LOCREP_FIELD_PROFILE_KEY, row, 1, 0, &k, false) == 1 && k == key) {
            return row;
        }
    }
    return -1;
}

// The speed and distance pairs of key in whole knots and whole metres (single precision,
// truncated toward zero).
void read_pairs(LocationReportProfile *out, u8 key) {
    u16 first = 0;
    u16 last = db_record_count(nullptr, LOCREP_FIELD_PAIR_KEY);
    if (last == 0 || !db_find_range(nullptr, LOCREP_FIELD_PAIR_KEY, key, &first, &last)) {
        return;
    }
    const bool imperial = (rd(LOCREP_FIELD_UNITS, 0, 8) & 0xFF) != 0;
    const float to_knots = imperial ? 0.868976f : 0.539957f;
    const float to_metres = imperial ? 0.9144f : 1.0f;
    for (u16 row = first, n = 0; row < last && n < LOCREP_PAIRS; ++row, ++n) {
        const u32 speed = rd(LOCREP_FIELD_PAIR_SPEED, row, 16) & 0xFFFF;
        const u32 distance = rd(LOCREP_FIELD_PAIR_DISTANCE, row, 16) & 0xFFFF;
        out->pairs[n][0] = static_cast<u32>(static_cast<float>(speed) * to_knots);
        out->pairs[n][1] = static_cast<u32>(static_cast<float>(distance) * to_metres);
    }
}

}  // namespace

u8 locrep_read_profile(LocationReportProfile *out, u8 key, u8 full, u8 extras) {
    if (key == 0 || !db_is_open(kDb)) {
        return 0;
    }
    const s32 found = profile_row(key);
    if (found < 0) {
        return 0;
    }
    const u16 row = static_cast<u16>(found);
    u8 result = 1;
    if (full != 0) {
        out->on_emergency = flag(0x12D03, row);
        out->min_spacing_s = rd(0x12D04, row, 32);
        out->without_fix = flag(0x12D05, row);
        out->interval_s = rd(0x12D06, row, 32);
        out->jitter = flag(0x12D07, row);
        out->on_fix_lost = flag(0x12D0A, row);
        out->stationary_s = rd(0x12D0B, row, 32);
        out->altitude_change_m = static_cast<u16>(rd(0x12D0C, row, 32));
        out->heading_change_deg = static_cast<u16>(rd(0x12D0D, row, 32));
        out->flag_b = flag(0x12D0E, row);
        out->flag_c = flag(0x12D0F, row);
        out->talker = rd(0x12D11, row, 8) & 0xFF;
        out->alt_interval_s = rd(0x12D13, row, 32);
        read_pairs(out, key);
    } else {
        result = out->extras_without_fix;
    }
    if (extras != 0 && (full != 0 || out->extras_without_fix != 0)) {
        out->on_registration = flag(0x12D08, row);
        out->on_network_change = flag(0x12D09, row);
        out->on_power_down = flag(0x12D12, row);
    }
    out->flag_a = flag(0x12D10, row);
    return result;
}

void locrep_profile_input_defaults(LocationReportProfile *profile) {
    profile->input_lines = 0;
    profile->input_spacing_ms = 5000;
    for (u32 i = 0; i < 8; ++i) {
        profile->codes_active[i] = 0;
        profile->codes_inactive[i] = 0;
    }
}
