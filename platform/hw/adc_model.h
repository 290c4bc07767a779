// platform/hw/adc_model.h: the 8-channel, 12-bit converter on its own chip select (0x0001,
// selected low, mode 0x41). A frame is a run of 16-bit full-duplex words: the first byte of each
// word selects the input for the next conversion in bits 3-5 (the other bits 0), the second is
// 0. Each word answers, big-endian and right-aligned, the conversion of the input selected by
// the word before it; the first word of a frame answers input 0. A frame of an odd length, or a
// first byte with bits other than 3-5 set, fails the test.
//
// Conversion: code = round(mV x 4095 / 3000), clamped to 0..4095, of the voltage on the input
// pin (reference 3000 mV).
//
// Calls: attach after spi_model_attach.
#pragma once
#include "platform/types.h"

constexpr u32 ADC_MODEL_INPUTS = 8;
constexpr u32 ADC_MODEL_REFERENCE_MV = 3000;
// Input 2 senses the supply through the board's 262:82 divider. At power-on it presents a
// charged 7.4 V battery (2316 mV at the pin), as a radio on the bench has, and input 0, the
// power amplifier's temperature sensor, a room at 25 degrees C (1563 mV: the sensor's voltage
// falls as it warms); every other input reads 0 V until a test sets it.
constexpr u32 ADC_MODEL_SUPPLY_INPUT = 2;
constexpr s32 ADC_MODEL_SUPPLY_DEFAULT_MV = 2316;
constexpr u32 ADC_MODEL_TEMPERATURE_INPUT = 0;
constexpr s32 ADC_MODEL_TEMPERATURE_DEFAULT_MV = 1563;

void adc_model_attach(void);

// ----------------------------------------------------------------------------------------------
// For tests.
void adc_model_set_mv(u32 input, s32 mv);  // voltage on the input pin; power-on above
void adc_model_set_code(u32 input, u16 code);  // the raw 12-bit result
u16 adc_model_code(u32 input);
u32 adc_model_conversions(u32 input);      // conversions answered since attach
