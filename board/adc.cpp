// board/adc.cpp: conversions on the serial bus, the count and millivolt forms, the offset, and
// the temperature, supply band and light level.
#include "board/adc.h"

#include "BaseLibrary/numeric.h"
#include "board/gpio.h"
#include "board/spi.h"
#include "platform/kernel/kernel.h"
#include "hooks/evlog.h"
#include "hooks/fatal.h"
#include "storage/config_db.h"
#include "storage/config_read.h"

namespace {

constexpr u32 ADC_COUNT_SHIFT = 4;
constexpr u32 ADC_COUNT_MASK = 0xFFF0;
constexpr u32 ADC_DB = 0;                 // database 0: per-radio hardware values
constexpr s64 ADC_OFFSET_DIVISOR = 786000;  // 3000 x 262: channel 2's scale
constexpr u32 ADC_LIGHT_HIGHEST_START = 247;
constexpr u32 ADC_LIGHT_SETTLE_CALLS = 2;
constexpr u32 ADC_LIGHT_POINTS = 3;

KMutex g_mutex;
bool g_mutex_ready = false;

// The mutex exists from the first use on: the power-down loop samples the converter even when
// the start never got as far as adc_init.
KMutex &adc_mutex(void) {
    if (!g_mutex_ready) {
        kmutex_init(&g_mutex);
        g_mutex_ready = true;
    }
    return g_mutex;
}
u16 g_cache[ADC_CHANNELS] = {};
AdcFollowup g_followup;
AdcFollowup g_supply_watch;
s16 g_offset_mv = 0;
s32 g_offset_count = 0;

u16 g_temp_samples[ADC_TEMPERATURE_SAMPLES] = {};
MovingAverage g_temp = {0, 0, ADC_TEMPERATURE_SAMPLES, 0, 0};
u16 g_temp_last = 0;

u32 g_band = ADC_BAND_NORMAL;

bool g_light_built = false;
PwlEntry g_light_curve[ADC_LIGHT_POINTS];
u32 g_light_highest = ADC_LIGHT_HIGHEST_START;
u32 g_light_settle = ADC_LIGHT_SETTLE_CALLS;

// The count of one received 16-bit frame, corrected by the offset and clamped.
u16 frame_count(u8 high, u8 low, bool corrected) {
    const u32 raw = ((u32{high} << 8 | low) << ADC_COUNT_SHIFT) & ADC_COUNT_MASK;
    if (!corrected) {
        return static_cast<u16>(raw);
    }
    const s32 sum = static_cast<s32>(raw) + g_offset_count;
    return static_cast<u16>(sum < 0 ? 0 : sum > 0xFFFF ? 0xFFFF : sum);
}

bool in_middle_band(u32 mv);

// A conversion's count into the cache; the supply's watcher hears a move across the middle
// band's edges.
void cache_store(u32 channel, u16 count) {
    const u16 before = g_cache[channel];
    g_cache[channel] = count;
    if (channel == ADC_CH_SUPPLY && g_supply_watch != nullptr &&
        in_middle_band(adc_scale(channel, before)) != in_middle_band(adc_scale(channel, count))) {
        g_supply_watch();
    }
}

// One conversion of channel's converter input: the first frame selects the input, the second
// brings its conversion back.
u16 convert(u32 channel, bool corrected) {
    const u32 input = board_description()->adc_map[channel].input;
    if (input >= ADC_CHANNELS) {
        return 0;
    }
    KMutexGuard guard(adc_mutex());
    u8 frame[4] = {static_cast<u8>(input * 8), 0, 0, 0};
    spi_transfer(frame, frame, sizeof frame, ADC_SPI_DEVICE);
    const u16 count = frame_count(frame[2], frame[3], corrected);
    cache_store(channel, count);
    return count;
}

// The band's edges in scaled millivolts of channel 2.
constexpr u32 kBandLower[3] = {ADC_BAND_0_LOWER_MV, ADC_BAND_1_LOWER_MV, ADC_BAND_2_LOWER_MV};
constexpr u32 kBandUpper[3] = {ADC_BAND_1_LOWER_MV, ADC_BAND_2_LOWER_MV, ADC_BAND_2_UPPER_MV};

// One step at most: below the band's lower edge down, above its upper edge up.
u32 band_step(u32 band, u32 mv) {
    if (mv < kBandLower[band] && band > ADC_BAND_LOW) {
        return band - 1;
    }
    if (mv > kBandUpper[band] && band < ADC_BAND_HIGH) {
        return band + 1;
    }
    return band;
}

u32 supply_mv(void) { return adc_read(ADC_CH_SUPPLY, ADC_FORM_SCALED_MV, 0); }

bool in_middle_band(u32 mv) {
    return band_step(ADC_BAND_HIGH, mv) == ADC_BAND_NORMAL &&
           band_step(ADC_BAND_LOW, mv) == ADC_BAND_NORMAL;
}

}  // namespace

void adc_init(void) {
    KMutex &mutex = adc_mutex();
    spi_wait_initialised();
    spi_set_owner_lock(ADC_SPI_DEVICE, &mutex);
}

void adc_calibrate(void) {
    board_supply_adc_acquire();
    s32 mv = 0;
    if (db_is_open(ADC_DB)) {
        mv = static_cast<s32>(db_read_field(nullptr, ADC_OFFSET_FIELD, 0, 0, 16, true, false));
    }
    adc_set_offset(static_cast<s16>(mv));
    adc_init();
}

u16 adc_read(u32 channel, u32 form, u32 refresh) {
    if (channel == ADC_CHANNEL_NONE) {
        return 0;
    }
    if (channel > ADC_CHANNEL_NONE) {
        fatal(channel, ADC_CHANNEL_NONE, SYS_HERE());
    }
    if (form > ADC_FORM_INPUT_MV) {
        fatal(form, 0, SYS_HERE());
    }
    const bool cached = board_description()->adc_map[channel].cached != 0;
    const u16 count = refresh != 0 || !cached ? convert(channel, true) : g_cache[channel];
    switch (form) {
    case ADC_FORM_SCALED_MV:
        return adc_scale(channel, count);
    case ADC_FORM_INPUT_MV:
        return static_cast<u16>(adc_count_to_mv(count));
    default:
        return count;
    }
}

void adc_set_followup(AdcFollowup step) { g_followup = step; }

void adc_sample_cached(u32 run_followup) {
    const BoardDescription *d = board_description();
    u8 frame[2 * (ADC_CHANNELS + 1)] = {};
    u32 channels[ADC_CHANNELS];
    u32 n = 0;
    for (u32 c = 0; c < ADC_CHANNELS; ++c) {
        if (d->adc_map[c].cached != 0) {
            frame[2 * n] = static_cast<u8>((d->adc_map[c].input & 7) * 8);
            channels[n++] = c;
        }
    }
    {
        KMutexGuard guard(adc_mutex());
        spi_transfer(frame, frame, (n + 1) * 2, ADC_SPI_DEVICE);
        // Each frame answers the input its predecessor selected.
        for (u32 k = 0; k < n; ++k) {
            cache_store(channels[k], frame_count(frame[2 + 2 * k], frame[3 + 2 * k], true));
        }
    }
    if (run_followup != 0 && g_followup != nullptr) {
        g_followup();
    }
}

u16 adc_scale(u32 channel, u32 count) {
    if (channel >= ADC_CHANNELS) {
        return static_cast<u16>(count);
    }
    const BoardAdcScale &s = board_description()->adc_scale[channel];
    return static_cast<u16>(u64{count} * ADC_FULL_SCALE_MV * s.multiplier /
                            (u64{s.divisor} * ADC_COUNT_MAX));
}

u32 adc_count_mask(void) { return ADC_COUNT_MASK; }
u32 adc_count_shift(void) { return ADC_COUNT_SHIFT; }
u32 adc_count_to_mv(u32 count) { return count * ADC_FULL_SCALE_MV / ADC_COUNT_MAX; }

u32 adc_mv_to_count(u32 mv) {
    return mv > ADC_FULL_SCALE_MV ? 0xFFFF : mv * ADC_COUNT_MAX / ADC_FULL_SCALE_MV;
}

void adc_set_offset(s32 mv) {
    if (mv > ADC_OFFSET_LIMIT_MV || mv < -ADC_OFFSET_LIMIT_MV) {
        mv = 0;
    }
    g_offset_mv = static_cast<s16>(mv);
    g_offset_count = static_cast<s32>(s64{mv} * ADC_COUNT_MAX * 82 / ADC_OFFSET_DIVISOR);
}

s16 adc_get_offset(void) { return g_offset_mv; }

u32 adc_temperature_sample(void) {
    g_temp_last = adc_read(ADC_CH_TEMPERATURE, ADC_FORM_COUNT, 0);
    g_temp.sample = g_temp_last;
    sys_moving_average(g_temp_samples, &g_temp);
    return g_temp.filled;
}

u32 adc_last_temperature(u16 *count) {
    if (count != nullptr) {
        *count = g_temp.mean;
    }
    return g_temp.filled;
}

u32 adc_temperature(s32 *degrees) {
    if (degrees != nullptr) {
        *degrees = adc_temperature_c(g_temp.mean);
    }
    return g_temp.filled;
}

s32 adc_temperature_c(u32 count) {
    return (185770 - static_cast<s32>(adc_count_to_mv(count)) * 100) / 1177;
}

u32 adc_temperature_to_count(s32 degrees, u16 *count) {
    if (count == nullptr) {
        evlog_record(ADC_EVLOG_TEMP_NO_OUTPUT, SYS_HERE(), static_cast<u32>(degrees), 0);
        return 2;
    }
    const s32 mv = (185770 - degrees * 1177) / 100;
    if (mv < 0) {
        *count = 0;
        return 1;
    }
    *count = static_cast<u16>(adc_mv_to_count(static_cast<u32>(mv)));
    return 0;
}

u32 adc_supply_band_update(u32 *band) {
    if (band == nullptr || *band > ADC_BAND_HIGH) {
        evlog_record(ADC_EVLOG_BAND_ARGUMENT, SYS_HERE(), band != nullptr ? *band : 0xFFFFFFFF, 0);
        return 0;
    }
    const u32 next = band_step(*band, supply_mv());
    const u32 changed = next != *band ? 1 : 0;
    g_band = next;
    *band = next;
    return changed;
}

u32 adc_supply_band(void) { return g_band; }

bool adc_supply_normal(void) {
    return band_step(ADC_BAND_NORMAL, supply_mv()) == ADC_BAND_NORMAL;
}

bool adc_supply_in_middle_band(void) { return in_middle_band(supply_mv()); }

void adc_set_supply_watch(AdcFollowup watch) { g_supply_watch = watch; }

u32 adc_light_level(u8 *level) {
    const BoardDescription *d = board_description();
    if (!g_light_built) {
        g_light_built =
            sys_pwl_build(ADC_LIGHT_POINTS, d->light_in, d->light_out, g_light_curve) == 1;
    }
    if (board_variant_word2() != 2) {
        evlog_record(ADC_EVLOG_LIGHT_VARIANT, SYS_HERE(), board_variant_word2(), 0);
    }
    const u32 a = adc_read(ADC_CH_LIGHT, ADC_FORM_COUNT, 0) >> 8;
    if (a > g_light_highest) {
        g_light_highest = a;
    }
    const u32 x = (a * 255 + g_light_highest / 2) / g_light_highest;
    const u32 in = x > 255 ? 0 : 255 - x;
    if (level != nullptr) {
        *level = static_cast<u8>(sys_pwl_eval(in, ADC_LIGHT_POINTS, g_light_curve));
    }
    if (board_supply_in_use() != 0) {
        if (g_light_settle > 0) {
            --g_light_settle;
        }
    } else {
        g_light_settle = ADC_LIGHT_SETTLE_CALLS;
    }
    return g_light_settle == 0 ? 1 : 0;
}
