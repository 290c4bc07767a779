// board/adc.h: the 8-channel, 12-bit converter on the serial peripheral bus (device 0) and the
// board quantities derived from it: temperature, supply band and light level.
//
// Channels (the board description's map and scales):
//   0  temperature sensor        cached  1 / 1
//   1  RF power sensing          cached  100 / 56
//   2  supply (battery) voltage  cached  262 / 82
//   3  a scaled voltage (RF)             122 / 22
//   4  a voltage in mV (audio)           1 / 1
//   5  ambient light             cached  1 / 1
//   6, 7 not read
//
// Count: a 16-bit value, the converter's 12 bits shifted left by 4 (ADC_COUNT_SHIFT) and masked
// with ADC_COUNT_MASK, so full scale is 0xFFF0 and 3000 mV at the converter is 65535. Every
// count made from a conversion has the calibrated offset added and is clamped to 0..0xFFFF.
// Scaled millivolts: count x 3000 x multiplier / (divisor x 65535).
//
// Calls: conversions from any task, under the ADC mutex, which is also the owner lock of bus
// device 0; never from a DSR or an alarm function. adc_init after spi_init. The temperature
// average, supply band and light state belong to their single callers.
// Failures: a channel above 8 is fatal (channel, 8); a form other than 0..2 fatal (form, 0).
#pragma once
#include "platform/types.h"

constexpr u32 ADC_CHANNELS = 8;
constexpr u32 ADC_CHANNEL_NONE = 8;  // reads 0
constexpr u32 ADC_SPI_DEVICE = 0;
constexpr u32 ADC_FULL_SCALE_MV = 3000;
constexpr u32 ADC_COUNT_MAX = 65535;

constexpr u32 ADC_CH_TEMPERATURE = 0;
constexpr u32 ADC_CH_RF_POWER = 1;
constexpr u32 ADC_CH_SUPPLY = 2;
constexpr u32 ADC_CH_RF_VOLTAGE = 3;
constexpr u32 ADC_CH_AUDIO = 4;
constexpr u32 ADC_CH_LIGHT = 5;

enum : u32 {
    ADC_FORM_COUNT = 0,      // the 16-bit count
    ADC_FORM_SCALED_MV = 1,  // millivolts through the channel's scale
    ADC_FORM_INPUT_MV = 2,   // millivolts at the converter input
};

constexpr u32 ADC_TEMPERATURE_SAMPLES = 10;
constexpr s32 ADC_OFFSET_LIMIT_MV = 1000;
constexpr u32 ADC_OFFSET_FIELD = 0x05100;  // database 0: the converter's offset in mV (s16)

// Supply bands in scaled millivolts of channel 2; band n is the enumerator of value n.
enum : u32 { ADC_BAND_LOW = 0, ADC_BAND_NORMAL = 1, ADC_BAND_HIGH = 2 };
constexpr u32 ADC_BAND_0_LOWER_MV = 3800;   // ADC_BAND_LOW from here
constexpr u32 ADC_BAND_1_LOWER_MV = 5750;   // the upper edge of band 0
constexpr u32 ADC_BAND_2_LOWER_MV = 9000;   // the upper edge of band 1
constexpr u32 ADC_BAND_2_UPPER_MV = 18000;  // the upper edge of band 2

// Creates the ADC mutex, waits for the serial bus and makes the mutex device 0's owner lock.
void adc_init(void);
// Acquires supply user 4, reads the offset (database 0 field 0x05100 when database 0 is open,
// else 0), adc_set_offset, then adc_init. From the IO_LO_HP start.
void adc_calibrate(void);

// channel 0..8, form ADC_FORM_..., refresh: convert now even when the channel is cached.
u16 adc_read(u32 channel, u32 form, u32 refresh);
// Converts the cached channels (0, 1, 2, 5) in one transfer; run_followup not 0 then runs the
// follow-up step, in the caller's task. From the RF supervision and the power-down loop (every
// 10 ms).
void adc_sample_cached(u32 run_followup);
// The follow-up step: the RF supervision's, which the system's wiring registers at start. Without
// one nothing follows the sampling.
using AdcFollowup = void (*)(void);
void adc_set_followup(AdcFollowup step);

u16 adc_scale(u32 channel, u32 count);     // scaled mV; a channel above 7 returns the count
u32 adc_count_mask(void);                  // 0xFFF0
u32 adc_count_shift(void);                 // 4
u32 adc_count_to_mv(u32 count);            // count x 3000 / 65535
u32 adc_mv_to_count(u32 mv);               // 0xFFFF above 3000 mV, else mV x 65535 / 3000

// An offset beyond +-1000 mV is taken as 0. The count offset is the millivolts of the supply
// channel converted with channel 2's scale: mV x 65535 x 82 / 786000.
void adc_set_offset(s32 mv);
s16 adc_get_offset(void);

// Temperature: the mean of the last 10 counts of channel 0; the valid flag is set once 10 have
// been taken. Degrees Celsius = (185770 - mV x 100) / 1177.
u32 adc_temperature_sample(void);          // converts channel 0, feeds the mean; the valid flag
u32 adc_last_temperature(u16 *count);      // the valid flag, with the mean count
u32 adc_temperature(s32 *degrees);         // the valid flag, with the mean in degrees
s32 adc_temperature_c(u32 count);
// 0 done; 1 below range (count := 0); 2 no output (records an event).
u32 adc_temperature_to_count(s32 degrees, u16 *count);

// Moves *band (0..2) by at most one step towards the band of channel 2's scaled millivolts:
// below the band's lower edge it goes down, above its upper edge up. 1 when it changed. The
// new band is kept and returned through band.
u32 adc_supply_band_update(u32 *band);
u32 adc_supply_band(void);                 // the band kept by the last update (1 at start)
bool adc_supply_normal(void);              // 5750 <= mV <= 9000
bool adc_supply_in_middle_band(void);      // 5750 < mV < 9000
// One watcher of the supply: called after a conversion of channel 2 (sampled or read) that moves
// the supply into or out of the middle band, in the converting task. A null watch removes it.
void adc_set_supply_watch(AdcFollowup watch);

// The ambient light level 0..255 through the light curve, normalised by the brightest reading
// seen so far; 1 when settled (the supply switch has had users for two calls in a row).
u32 adc_light_level(u8 *level);

enum : s32 {
    ADC_EVLOG_TEMP_NO_OUTPUT = 3121,   // adc_temperature_to_count without an output
    ADC_EVLOG_LIGHT_VARIANT = 3122,    // a hardware variant whose word 2 is not 2
    ADC_EVLOG_BAND_ARGUMENT = 3123,    // adc_supply_band_update with a band above 2
};
