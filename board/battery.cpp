// board/battery.cpp
#include "board/battery.h"

#include <array>

#include "BaseLibrary/numeric.h"
#include "board/adc.h"
#include "platform/kernel/kernel.h"
#include "hooks/evlog.h"
#include "hooks/fatal.h"

namespace {

constexpr u32 CURVE_POINTS = 8;
constexpr std::array<u32, CURVE_POINTS> kCurveMv = {0, 6700, 7000, 7400, 7500, 7700, 8300, 20000};
constexpr std::array<u32, CURVE_POINTS> kNormalPercent = {0, 0, 5, 15, 30, 60, 100, 100};
constexpr std::array<u32, CURVE_POINTS> kColdPercent = {0, 0, 0, 5, 30, 60, 100, 100};

struct LevelCap {
    u32 below_mv;
    u8 level;
};
constexpr std::array<LevelCap, 5> kLevelCaps = {{
    {10000, 100}, {7600, 80}, {7300, 30}, {6700, 20}, {6200, 4},
}};

constexpr BattRecord kRecordTemplate = {0, 4, 0, 0, 0, 0, 1, {0, 0}};

struct Battery {
    bool initialised;
    PwlEntry normal[CURVE_POINTS];
    PwlEntry cold[CURVE_POINTS];
    KMutex mutex;
    BattRecord published;
    bool is_published;
    u32 divider;                    // 0..199
    BattChannelQuery query;
    BattTxPredicate transmitting;   // single words, set by batt_init
    volatile u8 hold;
    BattListener listener;
};
Battery g_batt;

bool transmitting_now(void) {
    return g_batt.transmitting != nullptr && g_batt.transmitting() != 0;
}

s32 temperature_c(void) {
    s32 degrees = 0;
    adc_temperature(&degrees);
    return degrees;
}

// The supply sag while transmitting, from the channel's figure; this radio corrects nothing.
u32 transmit_correction_mv(u32 channel_figure) {
    (void)channel_figure;
    return 0;
}

}  // namespace

void batt_init(BattChannelQuery query, BattTxPredicate transmitting) {
    g_batt.query = query;
    g_batt.transmitting = transmitting;
    if (g_batt.initialised) {
        return;
    }
    if (!sys_pwl_build(CURVE_POINTS, kCurveMv.data(), kNormalPercent.data(), g_batt.normal) ||
        !sys_pwl_build(CURVE_POINTS, kCurveMv.data(), kColdPercent.data(), g_batt.cold)) {
        fatal(0, 0, SYS_HERE());
    }
    kmutex_init(&g_batt.mutex);
    g_batt.published = kRecordTemplate;
    g_batt.is_published = false;
    g_batt.initialised = true;
}

u32 batt_charge_percent(void) {
    const u32 mv = adc_read(ADC_CH_SUPPLY, ADC_FORM_SCALED_MV, 0);
    const PwlEntry *curve = temperature_c() < BATT_COLD_BELOW_C ? g_batt.cold : g_batt.normal;
    const u32 percent = sys_pwl_eval(mv, CURVE_POINTS, curve);
    if (percent > 100) {
        evlog_record(BATT_EVLOG_PERCENT, SYS_HERE(), percent, mv);
        return 100;
    }
    return percent;
}

u32 batt_voltage(void) {
    u32 correction = 0;
    if (g_batt.query != nullptr && transmitting_now()) {
        correction = transmit_correction_mv(g_batt.query(nullptr));
    }
    const u32 mv = adc_read(ADC_CH_SUPPLY, ADC_FORM_SCALED_MV, 0) + correction;
    return mv <= BATT_PRESENT_ABOVE_MV ? 0 : mv;
}

u32 batt_voltage_ok(void) {
    const u32 mv = batt_voltage();
    const u32 lower = temperature_c() < BATT_COLD_BELOW_C && transmitting_now()
                          ? BATT_OK_LOWER_COLD_TX_MV
                          : BATT_OK_LOWER_MV;
    return mv > lower && mv < BATT_OK_UPPER_MV ? 1 : 0;
}

void batt_hold(u32 flag) { g_batt.hold = flag != 0 ? 1 : 0; }

BattListener batt_set_listener(BattListener listener) {
    const BattListener previous = g_batt.listener;
    g_batt.listener = listener;
    return previous;
}

u32 batt_get_record(BattRecord *record) {
    if (!g_batt.initialised || record == nullptr) {
        evlog_record(BATT_EVLOG_GET_RECORD, __builtin_return_address(0), record == nullptr, 0);
        return 0;
    }
    if (!kmutex_trylock(&g_batt.mutex)) {
        return 0;
    }
    *record = g_batt.published;
    const u32 published = g_batt.is_published ? 1 : 0;
    kmutex_unlock(&g_batt.mutex);
    return published;
}

u32 batt_tick(void) {
    if (!g_batt.initialised) {
        return 0;
    }
    const bool keep = g_batt.transmitting == nullptr || transmitting_now() || g_batt.hold != 0;
    if (g_batt.transmitting != nullptr && keep && g_batt.published.level == 0) {
        return 0;  // transmitting with nothing published yet: a sagging supply would mislead
    }
    g_batt.divider = g_batt.divider + 1 >= BATT_TICKS_PER_ESTIMATE ? 0 : g_batt.divider + 1;
    if (g_batt.divider != 1) {
        return 0;
    }
    BattRecord record = kRecordTemplate;
    const u32 percent = batt_charge_percent();
    const u32 mv = batt_voltage();
    record.present = mv != 0 ? 1 : 0;
    if (!keep) {
        u32 level = percent;
        for (const LevelCap &cap : kLevelCaps) {
            if (mv < cap.below_mv && level > cap.level) {
                level = cap.level;
            }
        }
        record.level = static_cast<u8>(level);
    }
    if (kmutex_trylock(&g_batt.mutex)) {
        if (keep) {
            record.level = g_batt.published.level;
        }
        record.spare[0] = g_batt.published.spare[0];
        record.spare[1] = g_batt.published.spare[1];
        g_batt.published = record;
        g_batt.is_published = true;
        kmutex_unlock(&g_batt.mutex);
    }
    if (g_batt.listener != nullptr) {
        g_batt.listener(&record);
    }
    return 1;
}
