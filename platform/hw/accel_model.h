// platform/hw/accel_model.h: the accelerometer on its own chip select (0x0040, selected low, mode
// 0xC6), with the register map of an ADXL345. A frame is an address byte (bit 7 read, bit 6
// multi-byte, bits 0-5 the register) then data; without the multi-byte bit only one register is
// read or written. The byte sent with the address is answered 0.
//
// Registers kept: 0x00 device id (0xE5, read only), 0x1D..0x2A, 0x2C BW_RATE, 0x2D POWER_CTL,
// 0x2E INT_ENABLE, 0x2F INT_MAP, 0x31 DATA_FORMAT, 0x38 FIFO_CTL as written; 0x30 INT_SOURCE,
// 0x32..0x37 DATAX0..DATAZ1 and 0x39 FIFO_STATUS read only. A write to a read-only or reserved
// register fails the test.
//
// Samples: while POWER_CTL bit 3 (measure) is set, one sample is taken every 1 / rate s (BW_RATE
// bits 0-3: 0x0A is 100 Hz, each step doubles). A sample is the next one of the test's sequence,
// or the last one again when the sequence has run out (power-on: x 0, y 0, z 256, still and
// upright at 256 counts per g). In stream mode (FIFO_CTL bits 6-7 = 2) samples queue in the
// 32-entry FIFO, the oldest dropped when full; otherwise the data registers hold the latest.
// Reading DATAZ1 (0x37, the last data byte) in a read frame pops the FIFO's oldest entry, so
// the next 6-byte read gets the next sample. FIFO_STATUS bits 0-5 count the entries waiting.
// INT_SOURCE: bit 7 data ready (a sample waits), bit 1 watermark (entries >= FIFO_CTL bits 0-4),
// bit 0 overrun (a sample was dropped; cleared by the read of INT_SOURCE).
//
// Calls: attach after spi_model_attach.
#pragma once
#include <vector>

#include "platform/types.h"

constexpr u8 ACCEL_MODEL_DEVICE_ID = 0xE5;
constexpr u32 ACCEL_MODEL_FIFO_ENTRIES = 32;

struct AccelModelSample {
    s16 x, y, z;  // counts, 256 per g in the +-2 g, 10-bit format
};

void accel_model_attach(void);

// ----------------------------------------------------------------------------------------------
// For tests. Sequences: a still radio (a few counts of noise), a moving one (swings of 100 counts
// and more), a tilted one (gravity moved from z onto x).
// Queued after the samples not yet taken.
void accel_model_feed(const std::vector<AccelModelSample> &samples);
u32 accel_model_samples_left(void);
u8 accel_model_reg(u8 reg);
u32 accel_model_fifo_entries(void);
