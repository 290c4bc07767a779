// board/rtc.cpp: the time of day, the clock chip on bus device 8 and the time distribution.
#include "board/rtc.h"

#include <array>
#include <cstring>

#include "BaseLibrary/civil_time.h"
#include "board/spi.h"
#include "hooks/evlog.h"
#include "hooks/fatal.h"
#include "runtime/crash.h"
#include "runtime/message.h"
#include "runtime/task.h"
#include "runtime/timer.h"

namespace {

constexpr u64 US_PER_S = 1'000'000;
constexpr u32 RTC_TIME_REGS = 7;  // registers 2..8
constexpr u32 RTC_SECONDS_MAX = 59;
constexpr int RTC_YEAR_BASE = 100;  // years since 1900 of 2000
constexpr u32 RTC_FATAL_12H = 1;
constexpr u32 RTC_FATAL_LOCK = 2;

std::array<u8, RTC_REGISTERS> g_shadow;
KMutex g_mutex;
// The synchronisation, also the crash record's dump range of the clock (four words).
struct RtcSync {
    u64 us;      // the time base at the synchronisation
    time_t s;    // 0: the time is not valid
};
static_assert(sizeof(RtcSync) == 4 * sizeof(u32), "the clock's dump range is four words");
RtcSync g_sync;
bool g_write_pending;

RtcDistributionFn g_dist_callback;
RtcDistributionFn g_when_valid;
Timer *g_dist_timer;
u32 g_dist_enabled;
u32 g_dist_source;
bool g_dist_started;

u32 from_bcd(u8 v) { return (v >> 4) * 10u + (v & 0x0Fu); }

struct RtcLock {
    RtcLock() {
        if (!kmutex_lock(&g_mutex)) {
            fatal(0, RTC_FATAL_LOCK, __builtin_return_address(0));
        }
    }
    ~RtcLock() { kmutex_unlock(&g_mutex); }
    RtcLock(const RtcLock &) = delete;
    RtcLock &operator=(const RtcLock &) = delete;
};

void check_frame(u32 reg, u32 count) {
    if (count == 0 || count > RTC_TRANSFER_MAX || reg + count > RTC_REGISTERS) {
        fatal(reg, count, __builtin_return_address(0));
    }
}

// PERS: the time handed to the function waiting for a valid time.
void run_when_valid(void *) {
    const RtcDistributionFn fn = g_when_valid;
    g_when_valid = nullptr;
    struct tm tm {};
    if (fn != nullptr && rtc_get_time(&tm) != -1) {
        fn(&tm, rtc_time_source(), 1);
    }
}

// Sets the synchronisation under the scheduler lock.
void synchronise(time_t seconds, bool pending) {
    {
        KSchedGuard lock;
        g_sync.s = seconds;
        g_sync.us = sys_time_us();
        g_write_pending = g_write_pending || pending;
    }
    if (seconds != 0 && g_when_valid != nullptr) {
        msg_post_call(TASK_PERS, run_when_valid);
    }
}

void put_bcd(u32 reg, u32 value, u32 tens_width) {
    rtc_field_set(reg, 4, 0, value % 10);
    rtc_field_set(reg, tens_width, 4, value / 10);
}

// PERS: the time handed to the distribution's consumer.
void distribute(void *) {
    if (g_dist_callback == nullptr) {
        return;
    }
    struct tm tm {};
    const u32 valid = rtc_get_time(&tm) != -1 ? 1 : 0;
    g_dist_callback(&tm, rtc_time_source(), valid);
}

void distribution_expiry(void) { msg_post_call(TASK_PERS, distribute); }

}  // namespace

extern const CrashDumpRange kRtcDumpState = {&g_sync, 4};

void rtc_reg_read(u32 reg, u32 count) {
    check_frame(reg, count);
    std::array<u8, RTC_TRANSFER_MAX + 1> frame{};
    frame[0] = static_cast<u8>(RTC_CMD_READ | reg);
    spi_transfer(frame.data(), frame.data(), count + 1, SPI_DEV_RTC);
    std::memcpy(&g_shadow[reg], &frame[1], count);
}

void rtc_reg_write(u32 reg, u32 count) {
    check_frame(reg, count);
    std::array<u8, RTC_TRANSFER_MAX + 1> frame{};
    frame[0] = static_cast<u8>(RTC_CMD_WRITE | reg);
    std::memcpy(&frame[1], &g_shadow[reg], count);
    spi_transfer(frame.data(), nullptr, count + 1, SPI_DEV_RTC);
}

void rtc_field_set(u32 reg, u32 width, u32 shift, u32 value) {
    if (reg >= RTC_REGISTERS) {
        fatal(reg, RTC_REGISTERS, SYS_HERE());
    }
    const u32 mask = ((1u << width) - 1u) << shift;
    g_shadow[reg] = static_cast<u8>((g_shadow[reg] & ~mask) | ((value << shift) & mask));
}

void rtc_start(void) {
    kmutex_init(&g_mutex);
    bool stopped = false;
    {
        RtcLock lock;
        rtc_reg_read(RTC_REG_SECONDS, 1);
        stopped = (g_shadow[RTC_REG_SECONDS] & RTC_SECONDS_OS) != 0;
        if (stopped) {
            g_shadow[RTC_REG_CONTROL1] = RTC_CONTROL1_RESET;
            rtc_reg_write(RTC_REG_CONTROL1, 1);
            g_shadow[RTC_REG_CONTROL1] = 0;
            rtc_field_set(RTC_REG_CLKOUT, 3, 4, 0x7);
            rtc_reg_write(RTC_REG_CLKOUT, 1);
        }
    }
    if (stopped) {
        KSchedGuard lock;
        g_sync.s = 0;
    } else {
        rtc_chip_init();
    }
    spi_set_owner_lock(SPI_DEV_RTC, &g_mutex);
}

void rtc_chip_init(void) {
    struct tm tm {};
    tm.tm_mday = 1;
    tm.tm_isdst = -1;
    {
        RtcLock lock;
        rtc_reg_read(RTC_REG_CONTROL1, 1);
        rtc_reg_read(RTC_REG_SECONDS, RTC_TIME_REGS);
    }
    if ((g_shadow[RTC_REG_SECONDS] & RTC_SECONDS_OS) != 0) {
        return;
    }
    if ((g_shadow[RTC_REG_CONTROL1] & RTC_CONTROL1_12H) != 0) {
        fatal(0, RTC_FATAL_12H, SYS_HERE());
    }
    tm.tm_sec = static_cast<int>(from_bcd(g_shadow[2] & 0x7F));
    tm.tm_min = static_cast<int>(from_bcd(g_shadow[3] & 0x7F));
    tm.tm_hour = static_cast<int>(from_bcd(g_shadow[4] & 0x3F));
    tm.tm_mday = static_cast<int>(from_bcd(g_shadow[5] & 0x3F));
    tm.tm_mon = static_cast<int>(from_bcd(g_shadow[7] & 0x1F)) - 1;
    tm.tm_year = static_cast<int>(from_bcd(g_shadow[8])) + RTC_YEAR_BASE;
    s64 seconds = 0;
    if (civil_time_to_seconds(&tm, &seconds)) {
        synchronise(static_cast<time_t>(seconds), false);
    }
}

time_t rtc_get_time(struct tm *tm) {
    time_t seconds = 0;
    {
        KSchedGuard lock;
        if (g_sync.s == 0) {
            return -1;
        }
        seconds = g_sync.s + static_cast<time_t>((sys_time_us() - g_sync.us) / US_PER_S);
    }
    if (tm != nullptr) {
        civil_time_from_seconds(seconds, tm);
    }
    return seconds;
}

time_t rtc_set_time(struct tm *tm) {
    // The chip keeps two year digits: a time it cannot hold is refused, not written wrapped.
    struct tm normalised = *tm;
    s64 seconds = 0;
    if (!civil_time_to_seconds(&normalised, &seconds) || normalised.tm_year < RTC_YEAR_BASE ||
        normalised.tm_year >= RTC_YEAR_BASE + 100) {
        return -1;
    }
    *tm = normalised;
    synchronise(static_cast<time_t>(seconds), true);
    return static_cast<time_t>(seconds);
}

u32 rtc_elapsed_s(void) {
    const u64 now = sys_time_us();
    if (now <= g_sync.us) {
        evlog_record(RTC_EVLOG_TIME_BASE, __builtin_return_address(0), static_cast<u32>(now),
                     static_cast<u32>(g_sync.us));
    }
    return static_cast<u32>(static_cast<s64>(now - g_sync.us) / static_cast<s64>(US_PER_S));
}

void rtc_service(void) {
    struct tm tm {};
    if (g_write_pending && rtc_get_time(&tm) != -1) {
        const u32 seconds = tm.tm_sec > static_cast<int>(RTC_SECONDS_MAX)
                                ? RTC_SECONDS_MAX
                                : static_cast<u32>(tm.tm_sec);
        put_bcd(2, seconds, 3);
        put_bcd(3, static_cast<u32>(tm.tm_min), 3);
        put_bcd(4, static_cast<u32>(tm.tm_hour), 2);
        put_bcd(5, static_cast<u32>(tm.tm_mday), 2);
        rtc_field_set(6, 3, 0, static_cast<u32>(tm.tm_wday));
        put_bcd(7, static_cast<u32>(tm.tm_mon + 1), 1);
        put_bcd(8, static_cast<u32>(tm.tm_year - RTC_YEAR_BASE), 4);
        bool stopped = true;
        {
            RtcLock lock;
            rtc_reg_read(RTC_REG_CONTROL1, 1);
            const u8 control = g_shadow[RTC_REG_CONTROL1];
            g_shadow[RTC_REG_CONTROL1] =
                static_cast<u8>((control | RTC_CONTROL1_STOP) & ~RTC_CONTROL1_12H);
            rtc_reg_write(RTC_REG_CONTROL1, 1);
            rtc_reg_write(RTC_REG_SECONDS, RTC_TIME_REGS);
            g_shadow[RTC_REG_CONTROL1] &= static_cast<u8>(~RTC_CONTROL1_STOP);
            rtc_reg_write(RTC_REG_CONTROL1, 1);
            g_shadow[RTC_REG_SECONDS] &= static_cast<u8>(~RTC_SECONDS_OS);
            rtc_reg_write(RTC_REG_SECONDS, 1);
            rtc_reg_read(RTC_REG_SECONDS, 1);
            stopped = (g_shadow[RTC_REG_SECONDS] & RTC_SECONDS_OS) != 0;
        }
        if (!stopped) {
            g_write_pending = false;  // a chip whose oscillator stays stopped gets the time again
        }
    }
    if (rtc_get_time(nullptr) != -1 && rtc_elapsed_s() > RTC_RESYNC_S) {
        rtc_chip_init();
    }
}

u32 rtc_date_is_valid(const struct tm *tm) {
    return tm->tm_year >= 100 && tm->tm_year <= 199 && tm->tm_mon >= 0 && tm->tm_mon <= 11 &&
                   tm->tm_mday >= 1 && tm->tm_mday <= 31
               ? 1
               : 0;
}

void rtc_start_distribution(u32 period_s, RtcDistributionFn callback) {
    g_dist_callback = callback;
    if (g_dist_timer == nullptr) {
        g_dist_timer = tmr_create_callback(distribution_expiry);
    }
    tmr_start_periodic(g_dist_timer, period_s * 1000);
}

void rtc_set_distribution_callback(RtcDistributionFn callback) {
    if (g_dist_enabled != 0) {
        g_dist_callback = callback;
    }
}

void rtc_enable_distribution(u32 flag) { g_dist_enabled = flag; }

void rtc_call_when_valid(RtcDistributionFn fn) { g_when_valid = fn; }

u32 rtc_time_source(void) {
    if (g_dist_enabled == 0) {
        return 0;
    }
    return g_dist_source != 0 ? 2 : 1;
}

void rtc_set_time_source(u32 flag) {
    g_dist_source = flag;
    if (g_dist_enabled != 0 && !g_dist_started && g_dist_callback != nullptr) {
        distribute(nullptr);
        g_dist_started = true;
    }
}

void rtc_call_now(void (*fn)(u32, u32)) {
    if (fn != nullptr) {
        fn(1, 0);
    }
}

const u8 *rtc_shadow_for_tests(void) { return g_shadow.data(); }
