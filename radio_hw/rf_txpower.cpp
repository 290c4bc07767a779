// radio_hw/rf_txpower.cpp
#include "radio_hw/rf_txpower.h"

#include <cstring>

#include "BaseLibrary/numeric.h"
#include "hooks/evlog.h"
#include "radio_hw/rf_band.h"
#include "radio_hw/rf_start.h"
#include "radio_hw/rf_txchan.h"
#include "runtime/message.h"
#include "runtime/task.h"
#include "runtime/timer.h"
#include "storage/config_db.h"
#include "storage/config_read.h"

namespace {

constexpr u32 LEVELS = 5;  // the table levels 1..5
constexpr u32 POWER_MAX = 1023;
constexpr u32 BYTE_MAX = 255;

// Database 0: field ids are record << 8 | field; a record's count is asked with field 0xFF.
constexpr u32 FIELD_ROW_A = 0x2900;
constexpr u32 FIELD_ROW_B = 0x2901;
constexpr u32 FIELD_FREQ_TABLE = 0x2902;
constexpr u32 FIELD_BREAKPOINTS = 0x2903;
constexpr u32 RECORD_BANDS = 0x29FF;
constexpr u32 FIELD_POWER_TABLE = 0x2800;
constexpr u32 FIELD_ROW_TABLE = 0x2801;
constexpr u32 FIELD_ROW_PROFILES = 0x4F00;
constexpr u32 FIELD_RAMP = 0x5000;
constexpr u32 RECORD_RAMPS = 0x50FF;

// What a failed load names in its event (aux2).
enum : u32 {
    FAIL_NO_BANDS = 0,
    FAIL_ROW_BYTES = 1,
    FAIL_BREAKPOINTS = 2,
    FAIL_LEVEL_TABLE = 3,
    FAIL_FREQ_TABLE = 4,
    FAIL_PROFILE_MAP = 5,
    FAIL_RAMP = 6,
};

struct Band {
    u8 row_a[RF_TX_ROWS];
    u8 row_b[RF_TX_ROWS];
    u32 points;
    PwlEntry power[LEVELS][RF_TX_BREAKPOINTS];
    PwlEntry row[LEVELS][RF_TX_BREAKPOINTS];
    PwlEntry freq[RF_TX_BREAKPOINTS];
};

struct Tables {
    Band bands[RF_TX_BANDS];
    u32 band_count;
    u32 ramp_slot[RF_TX_RAMPS];  // FPGA slot handles, 0 = none
    u8 row_profile[RF_TX_ROWS];
};
Tables g_t;

struct Cutback {
    u32 cap = RF_TX_CAP_FULL;
    u8 active = 0;
    u8 restore_requested = 0;
    u32 frequency = 0;
    Timer *timer = nullptr;
};
Cutback g_cb;

// The default ramp shapes: a rise over 32 samples held at full, and a rise over all 64.
constexpr u8 DEFAULT_RISE_32[32] = {
    0x00, 0x0D, 0x19, 0x25, 0x32, 0x3E, 0x4A, 0x56, 0x62, 0x6D, 0x78, 0x83, 0x8E, 0x98, 0xA2, 0xAB,
    0xB4, 0xBD, 0xC5, 0xCD, 0xD4, 0xDB, 0xE1, 0xE7, 0xEC, 0xF0, 0xF4, 0xF7, 0xFA, 0xFC, 0xFE, 0xFF};
constexpr u8 DEFAULT_RISE_64[64] = {
    0x00, 0x06, 0x0D, 0x13, 0x19, 0x1F, 0x25, 0x2C, 0x32, 0x38, 0x3E, 0x44, 0x4A, 0x50, 0x56, 0x5C,
    0x62, 0x67, 0x6D, 0x73, 0x78, 0x7E, 0x83, 0x88, 0x8E, 0x93, 0x98, 0x9D, 0xA2, 0xA7, 0xAB, 0xB0,
    0xB4, 0xB9, 0xBD, 0xC1, 0xC5, 0xC9, 0xCD, 0xD0, 0xD4, 0xD7, 0xDB, 0xDE, 0xE1, 0xE4, 0xE7, 0xE9,
    0xEC, 0xEE, 0xF0, 0xF2, 0xF4, 0xF6, 0xF7, 0xF9, 0xFA, 0xFB, 0xFC, 0xFD, 0xFE, 0xFE, 0xFF, 0xFF};

u32 min_u32(u32 a, u32 b) { return a < b ? a : b; }

u32 elements(u32 id, u32 instance) {
    return db_has_instance(nullptr, id, instance)
               ? db_field_element_count(nullptr, id, static_cast<u16>(instance))
               : 0;
}

// Row bytes 1..5 from the database; row 0 is 0 and row 6 repeats row 5.
bool read_row_bytes(u32 id, u32 band, u8 *out) {
    if (elements(id, band) != LEVELS) {
        return false;
    }
    u8 bytes[LEVELS];
    db_read_array(nullptr, id, static_cast<u16>(band), LEVELS, DB_OUT_8, bytes, false);
    out[0] = 0;
    std::memcpy(out + 1, bytes, LEVELS);
    out[RF_TX_ROWS - 1] = bytes[LEVELS - 1];
    return true;
}

// One table over the band's breakpoints: as many values as breakpoints.
bool read_table(u32 id, u32 instance, u32 points, const u32 *xs, PwlEntry *table) {
    if (elements(id, instance) != points) {
        return false;
    }
    u32 ys[RF_TX_BREAKPOINTS];
    db_read_array(nullptr, id, static_cast<u16>(instance), static_cast<u16>(points), DB_OUT_32, ys,
                  false);
    return sys_pwl_build(points, xs, ys, table) == 1;
}

u32 load_band(u32 j) {
    Band &b = g_t.bands[j];
    if (!read_row_bytes(FIELD_ROW_A, j, b.row_a) || !read_row_bytes(FIELD_ROW_B, j, b.row_b)) {
        return FAIL_ROW_BYTES;
    }
    const u32 points = elements(FIELD_BREAKPOINTS, j);
    if (points < 2 || points > RF_TX_BREAKPOINTS) {
        return FAIL_BREAKPOINTS;
    }
    u32 xs[RF_TX_BREAKPOINTS];
    db_read_array(nullptr, FIELD_BREAKPOINTS, static_cast<u16>(j), static_cast<u16>(points),
                  DB_OUT_32, xs, false);
    b.points = points;
    for (u32 k = 0; k < LEVELS; ++k) {
        const u32 instance = LEVELS * j + k;
        if (!read_table(FIELD_POWER_TABLE, instance, points, xs, b.power[k]) ||
            !read_table(FIELD_ROW_TABLE, instance, points, xs, b.row[k])) {
            return FAIL_LEVEL_TABLE;
        }
    }
    if (!read_table(FIELD_FREQ_TABLE, j, points, xs, b.freq)) {
        return FAIL_FREQ_TABLE;
    }
    return UINT32_MAX;
}

bool load_profile_map(void) {
    u8 map[RF_TX_ROWS];
    if (!read_row_bytes(FIELD_ROW_PROFILES, 0, map)) {
        return false;
    }
    std::memcpy(g_t.row_profile, map, sizeof map);  // row 0 -> profile 0, row 6 -> row 5's
    return true;
}

// The ramp profiles, one bank slot each. More than the seven slots is a programming the tables
// cannot take: false, and the defaults serve.
bool load_ramps(void) {
    const u32 count = db_record_count(nullptr, RECORD_RAMPS);
    if (count > RF_TX_RAMPS) {
        return false;
    }
    for (u32 i = 0; i < count; ++i) {
        if (elements(FIELD_RAMP, i) != RF_TX_RAMP_BYTES) {
            return false;
        }
        u8 profile[RF_TX_RAMP_BYTES];
        db_read_array(nullptr, FIELD_RAMP, static_cast<u16>(i), RF_TX_RAMP_BYTES, DB_OUT_8, profile,
                      false);
        g_t.ramp_slot[i] = fpga_slot_create(profile, i);
        if (g_t.ramp_slot[i] == 0) {
            return false;
        }
    }
    return true;
}

void release_ramps(void) {
    for (u32 &slot : g_t.ramp_slot) {
        if (slot != 0) {
            fpga_slot_release(slot);
            slot = 0;
        }
    }
}

void constant_table(u32 value, PwlEntry *table) {
    const u32 xs[2] = {0, 1'000'000'000};
    const u32 ys[2] = {value, value};
    (void)sys_pwl_build(2, xs, ys, table);
}

void use_defaults(void) {
    release_ramps();
    Band &b = g_t.bands[0];
    b.points = 2;
    for (u32 k = 0; k < LEVELS; ++k) {
        constant_table(200, b.power[k]);
        constant_table(BYTE_MAX, b.row[k]);
    }
    constant_table(BYTE_MAX, b.freq);  // the frequency value is not given: full scale
    std::memset(b.row_a, 128, sizeof b.row_a);
    std::memset(b.row_b, 128, sizeof b.row_b);
    g_t.band_count = 1;
    u8 rise_hold[RF_TX_RAMP_BYTES];
    std::memcpy(rise_hold, DEFAULT_RISE_32, sizeof DEFAULT_RISE_32);
    std::memset(rise_hold + sizeof DEFAULT_RISE_32, 0xFF, sizeof rise_hold - sizeof DEFAULT_RISE_32);
    g_t.ramp_slot[0] = fpga_slot_create(rise_hold, 0);
    g_t.ramp_slot[1] = fpga_slot_create(DEFAULT_RISE_64, 1);
    const u8 map[RF_TX_ROWS] = {0, 0, 1, 1, 1, 1, 1};
    std::memcpy(g_t.row_profile, map, sizeof map);
}

const Band &band_for(u32 frequency) {
    const u16 band = rf_band_index(frequency);
    return g_t.bands[band < g_t.band_count ? band : 0];
}

u32 clamped(u32 frequency, u32 points, const PwlEntry *table, u32 max) {
    return min_u32(sys_pwl_eval(frequency, points, table), max);
}

u32 ramp_bank_of_row(u32 row) {
    const u32 profile = g_t.row_profile[row];
    if (profile >= RF_TX_RAMPS || g_t.ramp_slot[profile] == 0) {
        return RF_TX_RAMP_NONE;
    }
    return fpga_slot_bank(g_t.ramp_slot[profile]);
}

u32 row_for(u32 power_level, u32 cap) {
    return min_u32(min_u32(power_level, cap), RF_TX_ROWS - 1);
}

// Register 12 whole: row bytes A and B, the row's power value and its ramp bank.
u32 reg12_of(const RfTxImageValues &v) {
    return u32{v.row_a} | u32{v.row_b} << 8 | (u32{v.power_value} & 0x3FF) << 16 |
           (u32{v.ramp_bank} & 0xF) << 28;
}

// The row's values into the image and the active transmit bank.
u32 write_row(const RfTxParams *params, RfTxImageRecord *record, u32 row) {
    record->row = row;
    rf_tx_row_values(params->frequency, row, &record->setup, &record->values);
    const RfTxImageValues &v = record->values;
    struct Field {
        u32 reg, width, shift, value;
    };
    const Field fields[] = {
        {12, 32, 0, reg12_of(v)},  {13, 8, 0, v.freq_value}, {14, 8, 0, v.tag},
        {14, 8, 8, v.row_value},   {11, 8, 0, v.spare[0]},   {11, 8, 8, v.spare[1]},
        {13, 8, 8, v.spare[2]},
    };
    u32 ok = 1;
    for (const Field &f : fields) {
        ok &= rf_tx_active_set_field(f.reg, f.width, f.shift, f.value, record->image);
    }
    return ok;
}

void cutback_expiry_post(void) { msg_post_call(TASK_IO_HI, [](void *) { rf_tx_cutback_expired(); }); }

void clear_cutback(void) {
    tmr_delete(&g_cb.timer);
    g_cb.active = 0;
    g_cb.restore_requested = 0;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Tables.

void rf_tx_power_tables_load(void) {
    fpga_slots_release_all();
    g_t = Tables{};
    u32 failure = FAIL_NO_BANDS;
    u32 failed_band = 0;
    const u32 count = db_is_open(0) ? db_record_count(nullptr, RECORD_BANDS) : 0;
    const u32 bands = min_u32(count, RF_TX_BANDS);
    bool failed = bands == 0;
    for (u32 j = 0; j < bands && !failed; ++j) {
        const u32 result = load_band(j);
        if (result != UINT32_MAX) {
            failed = true;
            failure = result;
            failed_band = j;
        }
    }
    g_t.band_count = bands;
    if (!failed && !load_profile_map()) {
        failed = true;
        failure = FAIL_PROFILE_MAP;
    }
    if (!failed && !load_ramps()) {
        failed = true;
        failure = FAIL_RAMP;
    }
    if (failed) {
        if (count != 0) {
            evlog_record_input(RF_TXPOWER_EVLOG_TABLES, __builtin_return_address(0), failed_band,
                               failure);
        }
        use_defaults();
    }
}

void rf_tx_ramps_release(void) { release_ramps(); }

void rf_tx_setup_for_freq(u32 frequency, RfTxSetup *setup) {
    const Band &b = band_for(frequency);
    setup->tag = RF_TX_TAG;
    setup->freq_value = static_cast<u8>(clamped(frequency, b.points, b.freq, BYTE_MAX));
    setup->power_value[0] = 0;
    setup->row_value[0] = 0;
    for (u32 i = 1; i <= LEVELS; ++i) {
        setup->power_value[i] = static_cast<u16>(clamped(frequency, b.points, b.power[i - 1], POWER_MAX));
        setup->row_value[i] = static_cast<u8>(clamped(frequency, b.points, b.row[i - 1], BYTE_MAX));
    }
    setup->power_value[RF_TX_ROWS - 1] = POWER_MAX;
    setup->row_value[RF_TX_ROWS - 1] = BYTE_MAX;
}

void rf_tx_row_values(u32 frequency, u32 row, const RfTxSetup *setup, RfTxImageValues *out) {
    row = min_u32(row, RF_TX_ROWS - 1);
    const Band &b = band_for(frequency);
    *out = RfTxImageValues{};
    out->tag = setup->tag;
    out->row_value = setup->row_value[row];
    out->row_a = b.row_a[row];
    out->row_b = b.row_b[row];
    out->freq_value = setup->freq_value;
    out->power_value = setup->power_value[row];
    out->ramp_bank = static_cast<u8>(ramp_bank_of_row(row));
}

// ---------------------------------------------------------------------------------------------
// Applying a channel.

u32 rf_tx_image_setup(const RfTxParams *params, RfTxImageRecord *record) {
    record->row = row_for(params->power_level, g_cb.cap);
    rf_tx_tune(params->frequency, &record->fe);
    rf_tx_setup_for_freq(params->frequency, &record->setup);
    rf_tx_row_values(params->frequency, record->row, &record->setup, &record->values);
    return rf_tx_image_build(record, record->image);
}

u32 rf_tx_image_apply(const RfTxParams *params, RfTxImageRecord *record) {
    if (rf_tx_cutback_check(params->frequency) != 0) {
        g_cb.cap = RF_TX_CAP_FULL;
    }
    const u32 row = row_for(params->power_level, g_cb.cap);
    if (row != record->row) {
        record->row = row;
        rf_tx_row_values(params->frequency, row, &record->setup, &record->values);
        if (rf_tx_image_build(record, record->image) == 0) {
            return 0;
        }
    }
    return rf_tx_image_write(record->image);
}

u32 rf_tx_reprogram(const RfTxParams *params, RfTxImageRecord *record) {
    const u32 row = row_for(params->power_level, g_cb.cap);
    if (row == record->row) {
        return 0;
    }
    (void)write_row(params, record, row);
    return 1;
}

u32 rf_tx_power_row_set(u32 cap, const RfTxParams *params, RfTxImageRecord *record) {
    if (cap > RF_TX_CAP_FULL) {
        return 0;
    }
    g_cb.cap = cap;
    return params != nullptr && record != nullptr ? rf_tx_reprogram(params, record) : 0;
}

// ---------------------------------------------------------------------------------------------
// Cut-back.

void rf_tx_cutback(u32 cap, u32 restart) {
    RfTxParams *params = nullptr;
    RfTxImageRecord *record = nullptr;
    rf_chan_current_image(&params, &record);
    if (rf_tx_power_row_set(cap, params, record) != 0) {
        rfseq_strobe_image();
    }
    if (restart != 0) {
        if (g_cb.timer == nullptr) {
            g_cb.timer = tmr_create_callback(cutback_expiry_post);
        }
        tmr_start(g_cb.timer, RF_TX_CUTBACK_MS);
        g_cb.active = 0;
        g_cb.restore_requested = 1;
        g_cb.frequency = params != nullptr ? params->frequency : 0;
    } else {
        clear_cutback();
    }
}

u32 rf_tx_cutback_cap(void) { return g_cb.cap; }

u32 rf_tx_cutback_restore(void) {
    if (g_cb.restore_requested == 0 || tmr_is_running(g_cb.timer) != 0 ||
        rf_seq_status() != RF_SEQ_RX_REACHED) {
        return 0;
    }
    RfTxParams *params = nullptr;
    RfTxImageRecord *record = nullptr;
    rf_chan_current_image(&params, &record);
    if (rf_tx_power_row_set(RF_TX_CAP_FULL, params, record) != 0) {
        rfseq_strobe_image();
    } else {
        clear_cutback();
    }
    return 1;
}

void rf_tx_cutback_expired(void) {
    tmr_delete(&g_cb.timer);
    rf_chan_mark_current_dirty();
    if (rf_tx_cutback_restore() == 0) {
        g_cb.active = 1;
    }
}

u32 rf_tx_cutback_check(u32 frequency) {
    if (g_cb.active == 0 || (frequency == g_cb.frequency && g_cb.restore_requested != 0)) {
        return 0;
    }
    clear_cutback();
    return 1;
}

// ---------------------------------------------------------------------------------------------
// Calibration overrides.

namespace {

struct CalField {
    u32 reg, width, shift, max;
};
constexpr CalField CAL_FIELDS[] = {
    {12, 8, 0, BYTE_MAX},    // row byte A
    {12, 8, 8, BYTE_MAX},    // row byte B
    {14, 8, 0, BYTE_MAX},    // tag
    {13, 8, 0, BYTE_MAX},    // frequency value
    {14, 8, 8, BYTE_MAX},    // row value
    {12, 10, 16, POWER_MAX}, // power value
    {15, 1, 21, 1},          // option bit
};

}  // namespace

u32 rf_tx_cal_set(u32 what, u32 value) {
    RfTxParams *params = nullptr;
    RfTxImageRecord *record = nullptr;
    rf_chan_current_image(&params, &record);
    if (record == nullptr || what >= sizeof CAL_FIELDS / sizeof CAL_FIELDS[0] ||
        value > CAL_FIELDS[what].max) {
        return 0;
    }
    // The override lives in the channel's image values until the next rebuild from the tables.
    RfTxImageValues &v = record->values;
    const u32 row = record->row;
    switch (what) {
    case RF_TX_CAL_ROW_A: v.row_a = static_cast<u8>(value); break;
    case RF_TX_CAL_ROW_B: v.row_b = static_cast<u8>(value); break;
    case RF_TX_CAL_TAG: record->setup.tag = v.tag = static_cast<u8>(value); break;
    case RF_TX_CAL_FREQ_VALUE: record->setup.freq_value = v.freq_value = static_cast<u8>(value); break;
    case RF_TX_CAL_ROW_VALUE: record->setup.row_value[row] = v.row_value = static_cast<u8>(value); break;
    case RF_TX_CAL_POWER_VALUE: record->setup.power_value[row] = v.power_value = static_cast<u16>(value); break;
    default: break;
    }
    const CalField &f = CAL_FIELDS[what];
    const u32 ok = rf_tx_active_set_field(f.reg, f.width, f.shift, value, record->image);
    if (what == RF_TX_CAL_POWER_VALUE) {
        rfseq_strobe_power();
    } else {
        rfseq_strobe_image();
    }
    return ok;
}

u32 rf_tx_cal_get(u32 what, u32 *value) {
    RfTxParams *params = nullptr;
    RfTxImageRecord *record = nullptr;
    rf_chan_current_image(&params, &record);
    if (record == nullptr || value == nullptr || what >= sizeof CAL_FIELDS / sizeof CAL_FIELDS[0]) {
        return 0;
    }
    const CalField &f = CAL_FIELDS[what];
    const u32 word = record->image[f.reg];
    *value = f.width == 32 ? word : (word >> f.shift) & ((u32{1} << f.width) - 1);
    return 1;
}

u32 rf_tx_cal_ramp_set(u32 row, const u8 *profile) {
    if (row >= RF_TX_ROWS || profile == nullptr) {
        return 0;
    }
    const u32 index = g_t.row_profile[row];
    if (index >= RF_TX_RAMPS || g_t.ramp_slot[index] == 0) {
        return 0;
    }
    return fpga_slot_update(g_t.ramp_slot[index], profile, index);
}

u32 rf_tx_cal_reset(void) {
    RfTxParams *params = nullptr;
    RfTxImageRecord *record = nullptr;
    rf_chan_current_image(&params, &record);
    if (record == nullptr) {
        return 0;
    }
    const u32 ok = rf_tx_image_setup(params, record) & rf_tx_image_write(record->image);
    rfseq_strobe_image();
    return ok;
}

namespace {
u8 g_power_override = 0;  // the CP task's console commands set and read it
}  // namespace

u32 rf_power_override_is_clear(void) { return g_power_override == 0 ? 1 : 0; }
void rf_power_override_set(void) { g_power_override = 1; }
