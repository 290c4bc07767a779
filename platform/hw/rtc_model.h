// platform/hw/rtc_model.h: the battery-backed real-time clock chip on its own chip select
// (0x0020, selected high, mode 0x46). A frame is a command byte then data: 0x90 | r reads
// registers from r on, 0x10 | r writes them (r 0..15, the address advancing and wrapping from 15
// to 0); the byte sent with the command is answered 0. Any other command byte fails the test.
//
// Registers: 0 control 1 (bit 5 stops the clock, bit 2 12-hour mode; writing 0x58 resets the
// chip), 1 control 2, 2 seconds (BCD, bit 7 the oscillator-stop flag), 3 minutes, 4 hours
// (24-hour BCD), 5 day of month, 6 weekday 0..6, 7 month 1..12 (BCD), 8 year 0..99 (BCD,
// 2000-2099), 9..13 alarms and offset (stored), 14 clock-output control, 15 countdown.
//
// Time runs in virtual time: the time registers read the time set plus the whole seconds elapsed
// since, with the calendar carried (leap years of 2000-2099). While control 1 bit 5 is set the
// clock stands; clearing it starts the clock from the registers as written. A write of register
// 2 clears or sets the oscillator-stop flag as written, unless the oscillator is dead (for
// tests), when the flag stays set. A reset sets the flag, clears the time to 2000-01-01 00:00:00
// (weekday 6), control 1 and 2 to 0 and register 14 to 0.
//
// Power-on (a fresh board): flag set, time 2000-01-01 00:00:00.
//
// Calls: attach after spi_model_attach.
#pragma once
#include <ctime>

#include "platform/types.h"

constexpr u32 RTC_MODEL_REGISTERS = 16;

void rtc_model_attach(void);

// ----------------------------------------------------------------------------------------------
// For tests.

// The chip keeps running from this calendar time (seconds since 1970, UTC, within 2000-2099),
// oscillator-stop flag cleared.
void rtc_model_set_time(time_t t);
time_t rtc_model_time(void);  // the chip's current time, as the time registers would read
u8 rtc_model_reg(u32 r);      // a register as a read would give it now
bool rtc_model_oscillator_stopped(void);
// A dead oscillator: writes cannot clear the stop flag, and the clock does not run.
void rtc_model_set_oscillator_dead(bool dead);
void rtc_model_set_stop_flag(void);  // the battery was out: the stop flag is set
u32 rtc_model_writes(void);          // write frames since attach
u32 rtc_model_reads(void);           // read frames since attach
