// platform/hw/frontpanel_model.h: the front panel's status link and its revision byte.
//
// Status: a 32-bit word of the panel's signals, read as two 16-bit halves (32-bit accesses, the
// low 16 bits used):
//
//   0x800001E0  high half   read; a write of 0 acknowledges the last report (other values fail
//                           the test)
//   0x800001DC  low half    read only
//
// Both halves read 0xFFFF until the panel has been armed. Arming is a frame with the leading
// byte 0x80 on the front-panel link (chip select 0x0004, selected low, mode 0x43); 2 ms later
// the panel reports its status and keeps reporting every change after that. A report fires the
// front-panel source (0x100) of the secondary interrupt controller. The wrap bits of knob 0 are
// latched: set when the knob wraps and cleared by the acknowledge.
//
// Bits of the status word:
//   0x003F7FFF  board status signals           0x10000000, 0x20000000  GPS-side inputs 1 and 2
//   0x40000000  accessory request              0x0F000000  knob 0 position - 1 (positions 1..16)
//   0x80000000  knob 0 wrapped upwards         0x00008000  knob 0 wrapped downwards
//   0x00C00000  knob 1 position - 1 (positions 1..3)
//
// Revision byte: a frame with the leading byte 0x00 on the same link answers the byte during
// that leading byte; the power-on value FRONTPANEL_MODEL_REVISION_POWER_ON has the high nibble 0xC.
//
// Calls: registers from the simulated processor; attach after irq2_model_attach and
// spi_model_attach.
#pragma once
#include "platform/types.h"

constexpr u32 FRONTPANEL_MODEL_STATUS_LOW = 0x800001DC;
constexpr u32 FRONTPANEL_MODEL_STATUS_HIGH = 0x800001E0;
constexpr u8 FRONTPANEL_MODEL_LEAD_ARM = 0x80;
constexpr u8 FRONTPANEL_MODEL_LEAD_REVISION = 0x00;
constexpr u64 FRONTPANEL_MODEL_FIRST_REPORT_NS = 2'000'000;
constexpr u8 FRONTPANEL_MODEL_REVISION_POWER_ON = 0xC3;

constexpr u32 FRONTPANEL_MODEL_STATUS_SIGNALS = 0x003F7FFF;
constexpr u32 FRONTPANEL_MODEL_GPS_INPUT_1 = 0x10000000;
constexpr u32 FRONTPANEL_MODEL_GPS_INPUT_2 = 0x20000000;
constexpr u32 FRONTPANEL_MODEL_ACCESSORY_REQUEST = 0x40000000;
constexpr u32 FRONTPANEL_MODEL_KNOB0_UP_WRAP = 0x80000000;
constexpr u32 FRONTPANEL_MODEL_KNOB0_DOWN_WRAP = 0x00008000;

void frontpanel_model_attach(void);
void frontpanel_model_detach(void);

// ----------------------------------------------------------------------------------------------
// For tests. Every change reports at once when the panel is armed.

// Knob 0 (16 positions, wraps) or knob 1 (3 positions, stops at its ends) turned by steps
// (positive upwards). Power-on positions: 1 and 1.
void frontpanel_model_turn_knob(u32 knob, int steps);
void frontpanel_model_set_knob(u32 knob, u32 position);  // a jump, no wrap bits
u32 frontpanel_model_knob(u32 knob);
// Sets the bits of mask in the status word to those of value (signals, GPS inputs, accessory
// request; the knob bits go through the calls above).
void frontpanel_model_set_bits(u32 mask, u32 value);
void frontpanel_model_set_accessory_request(bool on);
u32 frontpanel_model_status(void);  // the word as the next read gives it
bool frontpanel_model_armed(void);
u32 frontpanel_model_reports(void);  // reports fired since attach
void frontpanel_model_set_revision_byte(u8 value);
