// radio_hw/rf_start.h: the RF section's start and stop, its power modes, and the double-buffered
// receive and transmit channel banks.
//
// Slot pairs: each of receive and transmit has two slots (0 and 1), one active and one spare;
// their banks stand as 4-bit bank numbers in bank 0 register 0 (receive) and 1 (transmit), slot a
// in bits 4a..4a+3. A new image is written into the spare bank (tag 0xF0 while it is written,
// 0x2A once complete, kind in bits 22-23 of bank register 15) and the pair is swapped: the new
// active slot number goes to FPGA register 4 bits 4-6 (receive) or register 1 bits 4-6
// (transmit). A failed write leaves the active slot as it was.
//
// Power modes, read back from FPGA register 0: 0 bit 4 clear; 1 bit 4 set and bit 5 clear; 2 bits
// 4 and 5 set.
//
// Calls: rf_start from the CP task's start hook, before the tasks are released; rf_stop from the CP
// task at power-down; the rf_post_* operations from any task (they post to IO_HI); everything
// else in IO_HI.
#pragma once
#include "platform/types.h"
#include "radio_hw/fpga.h"
#include "radio_hw/rf_rxchan.h"
#include "radio_hw/rf_txchan.h"
#include "radio_hw/rf_txpower.h"

struct RfTxChannel;  // radio_hw/rf_txchan.h
struct RfRxChannel;  // radio_hw/rf_rxchan.h

void rf_start(void);
void rf_stop(void);
void rf_hw_start(void);
void rf_hw_stop(void);

// 1 when FPGA register 0 bit 5 could be written and read back at the start.
u32 rf_reg0_bit5_present(void);

// Power modes.
u32 rf_power_mode_set(u32 mode);  // 1 done, 0 refused (the transmit sequencer busy, a bad mode)
s32 rf_power_mode_get(void);      // 0, 1, 2, or -1 for a register value that is no mode
enum : u32 {
    RF_PMODE_DONE = 0,
    RF_PMODE_BAD_MODE = 1,     // a mode other than 0, 1 or 2
    RF_PMODE_REFUSED = 2,      // a channel given together with mode 0 and its flag
    RF_PMODE_FAILED = 3,
};
struct RfPowerModeResult {
    u32 status;  // RF_PMODE_...
    u32 mode;
};
using RfPowerModeCallback = void (*)(const RfPowerModeResult &result);
// Posts a mode change to IO_HI. tx_channel and rx_channel are kept until the change ran (null:
// not given); callback (may be null) runs in IO_HI. With mode 0 a given channel is refused
// (status 2).
void rf_post_power_mode(u32 mode, RfTxChannel *tx_channel, RfRxChannel *rx_channel,
                        RfPowerModeCallback callback);
// IO_HI. Mode 0: status 0 (also when already in mode 0, then without touching the hardware), 2
// with flag and a channel, 3 failed.
u32 rf_power_to_normal(u32 flag, const void *channel);
// IO_HI. Modes 1 and 2: status 3 while the transmit sequencer reads state 0 or 2; the given
// channels are applied first.
u32 rf_power_to_low(u32 mode, RfTxChannel *tx_channel, RfRxChannel *rx_channel);

// Slot pairs. The image is 16 words, word r for bank register r.
u32 rf_rx_slots_init(void);  // 1 when both slots have a bank
void rf_rx_slots_free(void);
u32 rf_rx_slot_bank(u32 slot, u32 *bank);  // 1 with the slot's bank, 0 for a bad slot
u32 rf_rx_image_write(const FpgaImage image);
u32 rf_tx_slots_init(void);
void rf_tx_slots_free(void);
u32 rf_tx_slot_bank(u32 slot, u32 *bank);
u32 rf_tx_image_write(const FpgaImage image);
// Builds a transmit image: the record's setting laid out by the front end, its image values in
// registers 11 to 14, tag 0x2A and kind 2 in register 15. 1 when every field write succeeded.
u32 rf_tx_image_build(const RfTxImageRecord *record, FpgaImage image);
u32 rf_rx_active_slot(void);
u32 rf_tx_active_slot(void);
// Field writes into the active receive or transmit bank and the same field of the caller's image
// (null: the bank only): 1 when both writes succeeded.
u32 rf_rx_active_set_field(u32 reg, u32 width, u32 shift, u32 value, FpgaImage image);
u32 rf_tx_active_set_field(u32 reg, u32 width, u32 shift, u32 value, FpgaImage image);

// Test accessors for the instrumentation: register 0 bits 12-15; bank 0 register 14 bits 0-7 and
// bit 16.
void rf_test_field_set(u32 value);
u32 rf_test_field_get(void);
u32 rf_bank0_r14_set(u32 low_byte, u32 bit16);
u32 rf_bank0_r14_get(u32 *low_byte, u32 *bit16);

// Posts to IO_HI a call that runs callback(0) once.
void rf_io_sync(void (*callback)(u32 result));

// The physical-channel session's set-up of both channels and the power mode in one IO_HI step:
// the receive channel object takes the receive block, the transmit channel object the transmit
// block, then the power mode of the RF class is set (0 normal, 1 and 2 the reduced modes). The
// completion (may be null) runs in IO_HI with {0, result}: result RF_PMODE_FAILED when a channel
// could not be configured, else the mode change's status.
struct RfSetupResult {
    u32 zero;
    u32 result;
};
using RfSetupCallback = void (*)(const RfSetupResult *result);
struct ChannelSetupRequest {
    RfRxChannel *rx_handle;
    RfRxParams rx;
    RfTxChannel *tx_handle;
    RfTxParams tx;
    u32 rf_class;
    RfSetupCallback completion;
};
void rf_post_power_mode_ex(const ChannelSetupRequest *request);  // copied

// Event lines.
enum : s32 {
    RF_START_EVLOG_SLOT = 2010,   // a receive or transmit slot got no bank (kind, slot)
};
