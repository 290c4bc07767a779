// radio_hw/rf_lines.h: the power control lines of the RF section and the transmitter, which the
// RF section's FPGA drives (register 0, bits 24-29): the analogue 3.0 V supply, the synthesizers, the
// receiver, the codec's receive ADC, the transmitter's enable and its inhibit. Each is switched
// and read in the subsystem's terms: on means the subsystem runs (for the inhibit and the
// power-down lines, the pin is low then).
//
// Calls: any task (a register read-modify-write with interrupts masked).
#pragma once
#include "platform/types.h"

enum class RfLine : u8 {
    ANALOG_3V0,    // DIG_3V0_AN_EN
    SYNTH,         // DIG_SYN_EN / DIG_FCL_INH
    RX,            // DIG_RX_EN
    TX_ENABLE,     // DIG_TX_EN
    TX_INHIBIT,    // DIG_TX_INH
    CODEC_RX_ADC,  // DIG_CDC_RX_ADC_PWR_DWN
};

void rf_line_switch(RfLine line, u32 on);  // on not 0: the subsystem on
u32 rf_line_on(RfLine line);               // 1 when the subsystem is on
