// board/rtc.h: the time of day and the real-time clock chip on bus device 8.
//
// The time of day is a count of seconds (calendar time, UTC, no time-zone offset) plus the
// microsecond time base: each synchronisation stores the seconds value and the time-base instant,
// and the current time is that value plus the whole seconds elapsed since. A synchronised value
// of 0 means the time is not valid. The chip supplies the time at start and every two minutes
// (rtc_service) and receives every new time set (written at the next rtc_service).
//
// Chip registers (8-bit, 0..15, mirrored in a 16-byte shadow): 0 control 1 (bit 5 stops the
// clock while the time is written, bit 2 12-hour mode, 0x58 resets the chip); 2 seconds BCD with
// the oscillator-stop flag in bit 7; 3 minutes; 4 hours (24-hour); 5 day; 6 weekday; 7 month
// 1..12; 8 year 0..99 (2000-2099); 14 clock-output control. A read of n registers from r sends
// 0x90 | r and n zero bytes; a write sends 0x10 | r and the n shadow bytes.
//
// Time distribution: a periodic timer posts to the PERS task (11), which hands the time to the
// registered consumer: callback (tm or null, source, valid).
//
// The console command "RTC" is instrumentation/commands/rtc_console.h.
//
// Calls: rtc_start from the IO_HI start; rtc_service from the IO_LO_HP poll every 50 ms;
// rtc_get_time, rtc_set_time and rtc_elapsed_s from any task; chip access holds the RTC mutex,
// which is also bus device 8's owner lock. Failures: a chip in 12-hour mode (0, 1) and a failed
// RTC mutex lock (0, 2) are fatal.
#pragma once
#include <ctime>

#include "platform/types.h"

constexpr u32 RTC_REGISTERS = 16;
constexpr u32 RTC_TRANSFER_MAX = 16;
constexpr u8 RTC_CMD_READ = 0x90;
constexpr u8 RTC_CMD_WRITE = 0x10;
constexpr u32 RTC_REG_CONTROL1 = 0;
constexpr u32 RTC_REG_SECONDS = 2;
constexpr u32 RTC_REG_YEARS = 8;
constexpr u32 RTC_REG_CLKOUT = 14;
constexpr u8 RTC_CONTROL1_STOP = 0x20;
constexpr u8 RTC_CONTROL1_12H = 0x04;
constexpr u8 RTC_CONTROL1_RESET = 0x58;
constexpr u8 RTC_SECONDS_OS = 0x80;
constexpr u8 RTC_CLKOUT_RESET_BITS = 0x70;
constexpr u32 RTC_RESYNC_S = 119;          // resynchronise when more than this has elapsed

// Time distribution: the consumer gets the broken-down UTC time (or null), the time source and
// whether the time is valid.
using RtcDistributionFn = void (*)(struct tm *tm, u32 source, u32 valid);

// Creates the RTC mutex and reads the chip: a stopped oscillator resets the chip (time not
// valid), else the time is taken from it. Then the mutex becomes device 8's owner lock.
void rtc_start(void);
// Reads control 1 and the time registers and, unless the oscillator had stopped, synchronises
// to them.
void rtc_chip_init(void);
// Seconds, or -1 when the time is not valid; tm (may be null) gets the broken-down UTC time.
// Conversions are the firmware's own (BaseLibrary/civil_time.h): no time zone applies.
time_t rtc_get_time(struct tm *tm);
// Seconds of tm read as UTC, its fields normalised and written back as mktime does, or -1 (the
// clock refuses it, tm and the time untouched) when it lies outside the chip's years 2000 to
// 2099; the time becomes valid and is written to the chip at the next rtc_service.
time_t rtc_set_time(struct tm *tm);
// fn (tm, source, valid) runs once in the PERS task when the time next becomes valid (a time
// set, or the chip read again); one function is kept, a later one replaces it.
void rtc_call_when_valid(RtcDistributionFn fn);
u32 rtc_elapsed_s(void);
// Writes a pending time to the chip; resynchronises from it after RTC_RESYNC_S seconds.
void rtc_service(void);
// Writes value into bits [shift, shift + width) of register reg's shadow.
void rtc_field_set(u32 reg, u32 width, u32 shift, u32 value);
// 1 when years since 1900 are 100..199, month 0..11 and day 1..31.
u32 rtc_date_is_valid(const struct tm *tm);

// The register frames on the shadow (count 1..16).
void rtc_reg_read(u32 reg, u32 count);
void rtc_reg_write(u32 reg, u32 count);

void rtc_start_distribution(u32 period_s, RtcDistributionFn callback);
void rtc_set_distribution_callback(RtcDistributionFn callback);
void rtc_enable_distribution(u32 flag);
u32 rtc_time_source(void);  // 0 distribution not enabled, 2 source flag set, else 1
void rtc_set_time_source(u32 flag);
void rtc_call_now(void (*fn)(u32, u32));  // fn (1, 0) when fn is not null

// Event lines (the console command's are in instrumentation/commands/rtc_console.h).
enum : s32 {
    RTC_EVLOG_TIME_BASE = 3171,       // rtc_elapsed_s: the time base did not advance (now, instant)
};

// For tests: the register shadow.
const u8 *rtc_shadow_for_tests(void);
