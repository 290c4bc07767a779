// board/frontpanel.h: the front panel's status word with its six fields, the accessory outputs
// and request on expander port 3, and the board's hardware revision byte.
//
// Status: a 32-bit word from two 16-bit registers, 0x800001E0 (high half) and 0x800001DC (low
// half); a half reading 0xFFFF means no status is available. The fields, cut with the board
// description's masks and shifts:
//
//   field  mask        shift  use
//   0      0x003F7FFF  0      board status bits reported to PERS
//   1      0x10000000  28     a GPS-side input
//   2      0x20000000  29     a GPS-side input
//   3      0x40000000  30     accessory request (panel_accessory_start)
//   4      0x8F008000  0      knob 0: position - 1 in bits 24-27, up-wrap bit 31, down-wrap bit 15
//   5      0x00C00000  22     knob 1 position - 1
//
// A field's callback gets a pointer to the field's new value (borrowed for the call); it runs in
// the status interrupt's deferred part under context marker 23, so it only posts deferred calls
// or sets bits. Field 3 is reported on every status interrupt while its bit is set; the others on
// change.
//
// Revision: one byte read once from bus device 7 and kept. A high nibble of 0xC gives revision
// code 7 with model bits 0 and 1 and board_hw_byte_1 (NOT bit 3); any other byte code 0.
//
// Calls: panel_status_start from the IO_HI start; panel_status_isr from the secondary interrupt
// controller's deferred part (source bit 8); panel_field_register from any task; the accessory
// operations from tasks (the expander mutex); board_hw_revision from tasks (first call).
// Failures: a second panel_accessory_start (0, 0), an accessory channel above 1 (channel, 2) and
// an accessory request reported before the start (0, 0) are fatal; a field above 5 or a null
// callback is recorded and refused.
#pragma once
#include "platform/types.h"

constexpr u32 PANEL_STATUS_LOW_REG = 0x800001DC;
constexpr u32 PANEL_STATUS_HIGH_REG = 0x800001E0;
constexpr u32 PANEL_FIELDS = 6;
constexpr u32 PANEL_FIELD_STATUS = 0;
constexpr u32 PANEL_FIELD_GPS_1 = 1;
constexpr u32 PANEL_FIELD_GPS_2 = 2;
constexpr u32 PANEL_FIELD_ACCESSORY = 3;
constexpr u32 PANEL_FIELD_KNOB0 = 4;
constexpr u32 PANEL_FIELD_KNOB1 = 5;
constexpr u32 PANEL_FIRST_STATUS_WAIT_MS = 100;
constexpr u32 BOARD_HW_REVISION_PANEL = 7;

using PanelFieldCallback = void (*)(u32 *value);

// Only on a board of revision code 7: clears the six last values, unmasks source bit 8 of the
// secondary interrupt controller, arms the panel (an empty transfer on bus device 6) and waits,
// polling, at most 100 ms for the first status.
void panel_status_start(void);
// The status interrupt's handler (source bit 8).
void panel_status_isr(void);
// Stores the field's callback (interrupts masked) and returns the field's last value.
u32 panel_field_register(u32 field, PanelFieldCallback callback);

// Accessory outputs on expander port 3: channel k (0, 1) has a drive bit (0x04, 0x08) and an
// enable bit (0x01, 0x02).
using PanelAccessoryCallback = void (*)(void);
// Registers field 3 (its report runs the channel-0 callback in IO_HI) and turns both drives off.
void panel_accessory_start(void);
void panel_accessory_on(u32 channel, PanelAccessoryCallback callback);  // callback kept for 0
void panel_accessory_off(u32 channel);
void panel_accessory_enable(u32 channel);
void panel_accessory_disable(u32 channel);
// The Bluetooth accessory's power-up pattern of the two channels (about 190 ms; sleeps).
void panel_accessory_sequence(void);

// The hardware revision code: 7 or 0 (the byte is read on the first call).
u32 board_hw_revision(void);
u32 board_model_bit0(void);  // bit 0 of the revision byte (code 7), else 0
u32 board_model_bit1(void);  // bit 1 of the revision byte (code 7), else 0
u32 board_hw_byte_1(void);   // NOT bit 3 of the revision byte (code 7); 1 until one is read

constexpr u32 BOARD_REVISION_REG = 0x800001D8;
u32 board_revision_word(void);  // the low 16 bits of the revision register

// Event lines.
enum : s32 {
    PANEL_EVLOG_BAD_FIELD = 3191,       // panel_field_register: field above 5 (field)
    PANEL_EVLOG_NULL_CALLBACK = 3192,   // panel_field_register: no callback (field)
};
