// platform/hw/rtc_model.cpp: the clock chip: 16 registers, a calendar that runs in virtual time,
// the stop bit and the oscillator-stop flag.
#include "platform/hw/rtc_model.h"

#include <array>
#include <cstdio>

#include "platform/hw/regbus.h"
#include "platform/hw/spi_model.h"
#include "platform/kernel/kernel.h"

namespace {

constexpr u64 NS_PER_S = 1'000'000'000;
constexpr u8 CTRL1_STOP = 0x20;
constexpr u8 CTRL1_RESET = 0x58;
constexpr u8 SECONDS_OS = 0x80;
constexpr time_t EPOCH_2000 = 946'684'800;  // 2000-01-01 00:00:00 UTC, a Saturday
constexpr u8 WEEKDAY_2000 = 6;
constexpr u32 REG_CTRL1 = 0;
constexpr u32 REG_SECONDS = 2;
constexpr u32 REG_WEEKDAY = 6;
[[maybe_unused]] constexpr u32 REG_YEARS = 8;

struct Rtc {
    std::array<u8, RTC_MODEL_REGISTERS> regs;  // time registers 2..8 as at base_ns
    bool os;          // oscillator-stop flag
    bool dead;        // the oscillator will not run
    u64 base_ns;      // when the time registers last held the time
    // A frame in progress.
    bool reading;
    u32 address;
    std::array<u8, RTC_MODEL_REGISTERS> snapshot;
    u32 reads;
    u32 writes;
};
Rtc g_rtc;

u8 bcd(u32 v) { return static_cast<u8>(((v / 10) << 4) | (v % 10)); }
u32 unbcd(u8 v) { return (v >> 4) * 10 + (v & 0x0F); }

bool running(void) { return !g_rtc.dead && (g_rtc.regs[REG_CTRL1] & CTRL1_STOP) == 0; }

// The calendar time the time registers hold (no weekday), normalised as timegm does.
time_t regs_time(const std::array<u8, RTC_MODEL_REGISTERS> &r) {
    struct tm tm {};
    tm.tm_sec = static_cast<int>(unbcd(r[2] & 0x7F));
    tm.tm_min = static_cast<int>(unbcd(r[3] & 0x7F));
    tm.tm_hour = static_cast<int>(unbcd(r[4] & 0x3F));
    tm.tm_mday = static_cast<int>(unbcd(r[5] & 0x3F));
    tm.tm_mon = static_cast<int>(unbcd(r[7] & 0x1F)) - 1;
    tm.tm_year = static_cast<int>(unbcd(r[8])) + 100;
    return timegm(&tm);
}

void put_time(std::array<u8, RTC_MODEL_REGISTERS> &r, time_t t, u8 weekday) {
    struct tm tm {};
    gmtime_r(&t, &tm);
    r[2] = bcd(static_cast<u32>(tm.tm_sec));
    r[3] = bcd(static_cast<u32>(tm.tm_min));
    r[4] = bcd(static_cast<u32>(tm.tm_hour));
    r[5] = bcd(static_cast<u32>(tm.tm_mday));
    r[6] = weekday;
    r[7] = bcd(static_cast<u32>(tm.tm_mon + 1));
    r[8] = bcd(static_cast<u32>(tm.tm_year - 100) % 100);
}

// The registers as a read gives them now.
std::array<u8, RTC_MODEL_REGISTERS> current(void) {
    std::array<u8, RTC_MODEL_REGISTERS> r = g_rtc.regs;
    if (running()) {
        const u64 elapsed_s = (khw_now_ns() - g_rtc.base_ns) / NS_PER_S;
        const time_t t0 = regs_time(g_rtc.regs);
        const time_t t = t0 + static_cast<time_t>(elapsed_s);
        const u64 days = static_cast<u64>(t / 86400 - t0 / 86400);
        put_time(r, t, static_cast<u8>((g_rtc.regs[REG_WEEKDAY] + days) % 7));
    }
    r[REG_SECONDS] = static_cast<u8>((r[REG_SECONDS] & 0x7F) | (g_rtc.os ? SECONDS_OS : 0));
    return r;
}

// Brings the stored registers up to now, keeping the phase of the seconds.
void settle(void) {
    if (!running()) {
        return;
    }
    const u64 now = khw_now_ns();
    const u64 whole = (now - g_rtc.base_ns) / NS_PER_S * NS_PER_S;
    const bool os = g_rtc.os;
    g_rtc.regs = current();
    g_rtc.os = os;
    g_rtc.regs[REG_SECONDS] &= 0x7F;
    g_rtc.base_ns += whole;
}

void chip_reset(void) {
    g_rtc.regs = {};
    put_time(g_rtc.regs, EPOCH_2000, WEEKDAY_2000);
    g_rtc.os = true;
    g_rtc.base_ns = khw_now_ns();
}

void write_reg(u32 r, u8 v) {
    if (r == REG_CTRL1) {
        if (v == CTRL1_RESET) {
            chip_reset();
            return;
        }
        const bool was_running = running();
        settle();
        g_rtc.regs[REG_CTRL1] = v;
        if (!was_running && running()) {
            g_rtc.base_ns = khw_now_ns();  // the divider restarts with the clock
        }
        return;
    }
    settle();
    if (r == REG_SECONDS) {
        g_rtc.os = g_rtc.dead || (v & SECONDS_OS) != 0;
        v &= 0x7F;
    }
    g_rtc.regs[r] = v;
}

u8 rtc_exchange(void *, u32 index, u8 mosi) {
    if (index == 0) {
        if ((mosi & 0x70) != 0x10) {  // 0x90 | r reads, 0x10 | r writes
            char why[64];
            std::snprintf(why, sizeof why, "clock chip: unknown command byte 0x%02x", mosi);
            regbus_fail(SPI_MODEL_REG_DATA, 0, why);
        }
        g_rtc.reading = (mosi & 0x80) != 0;
        g_rtc.address = mosi & 0x0F;
        if (g_rtc.reading) {
            g_rtc.snapshot = current();  // the chip latches the time when a read starts
        }
        return 0;
    }
    const u32 r = g_rtc.address;
    g_rtc.address = (g_rtc.address + 1) % RTC_MODEL_REGISTERS;
    if (g_rtc.reading) {
        return g_rtc.snapshot[r];
    }
    write_reg(r, mosi);
    return 0;
}

void rtc_end(void *, u32 bytes, u64) {
    if (bytes > 1) {
        ++(g_rtc.reading ? g_rtc.reads : g_rtc.writes);
    }
}

constexpr SpiDeviceOps kRtcOps = {.exchange = rtc_exchange, .end = rtc_end};
constexpr SpiDevice kRtcDevice = {.cs = SPI_MODEL_CS_RTC, .select_high = true, .mode = 0x46,
                                  .lead = -1, .ops = &kRtcOps, .ctx = nullptr,
                                  .name = "clock chip"};

}  // namespace

void rtc_model_attach(void) {
    g_rtc = Rtc{};
    chip_reset();
    spi_model_add_device(&kRtcDevice);
}

void rtc_model_set_time(time_t t) {
    if (t < EPOCH_2000 || t >= EPOCH_2000 + time_t{3'155'760'000}) {
        regbus_fail(0, 0, "clock chip: a time outside 2000-2099");
    }
    struct tm tm {};
    gmtime_r(&t, &tm);
    put_time(g_rtc.regs, t, static_cast<u8>(tm.tm_wday));
    g_rtc.os = g_rtc.dead;
    g_rtc.base_ns = khw_now_ns();
}

time_t rtc_model_time(void) { return regs_time(current()); }
u8 rtc_model_reg(u32 r) { return current().at(r); }
bool rtc_model_oscillator_stopped(void) { return g_rtc.os; }

void rtc_model_set_oscillator_dead(bool dead) {
    settle();
    g_rtc.dead = dead;
    if (dead) {
        g_rtc.os = true;
    } else {
        g_rtc.base_ns = khw_now_ns();
    }
}

void rtc_model_set_stop_flag(void) { g_rtc.os = true; }
u32 rtc_model_writes(void) { return g_rtc.writes; }
u32 rtc_model_reads(void) { return g_rtc.reads; }
