// radio_hw/rf_lines.cpp
#include "radio_hw/rf_lines.h"

#include "platform/regs/fpga_rf.h"
#include "radio_hw/fpga.h"

namespace {

struct LinePin {
    u32 bit;           // in register 0
    bool low_when_on;  // an inhibit or power-down pin
};
// By RfLine.
constexpr LinePin kPins[] = {
    {FPGA_LINE_3V0_AN_EN, false}, {FPGA_LINE_SYN_EN, false},
    {FPGA_LINE_RX_EN, false},     {FPGA_LINE_TX_EN, false},
    {FPGA_LINE_TX_INH, true},     {FPGA_LINE_CDC_RX_ADC_PWR_DWN, true},
};
static_assert(sizeof kPins / sizeof kPins[0] == static_cast<size_t>(RfLine::CODEC_RX_ADC) + 1);

const LinePin &pin(RfLine line) { return kPins[static_cast<size_t>(line)]; }
u32 shift(const LinePin &p) { return static_cast<u32>(__builtin_ctz(p.bit)); }

}  // namespace

void rf_line_switch(RfLine line, u32 on) {
    const LinePin &p = pin(line);
    const bool high = (on != 0) != p.low_when_on;
    fpga_write_field(FPGA_R_CONTROL, 1, shift(p), high ? 1 : 0);
}

u32 rf_line_on(RfLine line) {
    const LinePin &p = pin(line);
    const bool high = fpga_read_field(FPGA_R_CONTROL, 1, shift(p)) != 0;
    return high != p.low_when_on ? 1 : 0;
}
