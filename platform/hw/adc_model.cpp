// platform/hw/adc_model.cpp: the 8-channel converter: each 16-bit word selects the next input and
// answers the conversion the previous word selected.
#include "platform/hw/adc_model.h"

#include <array>
#include <cstdio>

#include "platform/hw/regbus.h"
#include "platform/hw/spi_model.h"

namespace {

constexpr u16 CODE_MAX = 4095;

struct Adc {
    std::array<u16, ADC_MODEL_INPUTS> code;
    std::array<u32, ADC_MODEL_INPUTS> conversions;
    u32 answering;  // the input the current word answers
    u32 next;       // the input the current word selected
};
Adc g_adc;

[[noreturn]] void adc_fail(const char *what, u32 value) {
    char why[96];
    std::snprintf(why, sizeof why, "converter: %s (%u)", what, value);
    regbus_fail(SPI_MODEL_REG_DATA, 0, why);
}

u8 adc_exchange(void *, u32 index, u8 mosi) {
    if (index == 0) {
        g_adc.answering = 0;
    }
    if (index % 2 == 0) {
        if ((mosi & ~0x38u) != 0) {
            adc_fail("a control byte with bits outside 3-5", mosi);
        }
        g_adc.next = (mosi >> 3) & 7u;
        ++g_adc.conversions[g_adc.answering];
        return static_cast<u8>(g_adc.code[g_adc.answering] >> 8);
    }
    if (mosi != 0) {
        adc_fail("the second byte of a word is not 0", mosi);
    }
    const u8 low = static_cast<u8>(g_adc.code[g_adc.answering]);
    g_adc.answering = g_adc.next;
    return low;
}

void adc_end(void *, u32 bytes, u64) {
    if (bytes % 2 != 0) {
        adc_fail("a frame of an odd number of bytes", bytes);
    }
}

constexpr SpiDeviceOps kAdcOps = {.exchange = adc_exchange, .end = adc_end};
constexpr SpiDevice kAdcDevice = {.cs = SPI_MODEL_CS_ADC, .select_high = false, .mode = 0x41,
                                  .lead = -1, .ops = &kAdcOps, .ctx = nullptr,
                                  .name = "converter"};

u32 checked(u32 input) {
    if (input >= ADC_MODEL_INPUTS) {
        adc_fail("no such input", input);
    }
    return input;
}

}  // namespace

void adc_model_attach(void) {
    g_adc = Adc{};
    adc_model_set_mv(ADC_MODEL_SUPPLY_INPUT, ADC_MODEL_SUPPLY_DEFAULT_MV);
    adc_model_set_mv(ADC_MODEL_TEMPERATURE_INPUT, ADC_MODEL_TEMPERATURE_DEFAULT_MV);
    spi_model_add_device(&kAdcDevice);
}

void adc_model_set_mv(u32 input, s32 mv) {
    const s64 code = (s64{mv} * CODE_MAX + ADC_MODEL_REFERENCE_MV / 2) / ADC_MODEL_REFERENCE_MV;
    g_adc.code[checked(input)] = static_cast<u16>(code < 0 ? 0 : code > CODE_MAX ? CODE_MAX : code);
}

void adc_model_set_code(u32 input, u16 code) {
    if (code > CODE_MAX) {
        adc_fail("a code above 12 bits", code);
    }
    g_adc.code[checked(input)] = code;
}

u16 adc_model_code(u32 input) { return g_adc.code[checked(input)]; }
u32 adc_model_conversions(u32 input) { return g_adc.conversions[checked(input)]; }
