// platform/hw/accel_model.cpp: the accelerometer: register file, sampling in virtual time and the
// 32-entry FIFO.
#include "platform/hw/accel_model.h"

#include <array>
#include <cstdio>
#include <deque>

#include "platform/hw/regbus.h"
#include "platform/hw/spi_model.h"
#include "platform/kernel/kernel.h"

namespace {

constexpr u8 REG_DEVID = 0x00;
constexpr u8 REG_FIRST_WRITABLE = 0x1D;
constexpr u8 REG_LAST_THRESHOLDS = 0x2A;
constexpr u8 REG_BW_RATE = 0x2C;
constexpr u8 REG_POWER_CTL = 0x2D;
[[maybe_unused]] constexpr u8 REG_INT_ENABLE = 0x2E;
constexpr u8 REG_INT_MAP = 0x2F;
constexpr u8 REG_INT_SOURCE = 0x30;
constexpr u8 REG_DATA_FORMAT = 0x31;
constexpr u8 REG_DATAX0 = 0x32;
constexpr u8 REG_DATAZ1 = 0x37;
constexpr u8 REG_FIFO_CTL = 0x38;
constexpr u8 REG_FIFO_STATUS = 0x39;
constexpr u32 REG_COUNT = 0x3A;
constexpr u8 POWER_MEASURE = 0x08;
constexpr u8 INT_DATA_READY = 0x80;
constexpr u8 INT_WATERMARK = 0x02;
constexpr u8 INT_OVERRUN = 0x01;
constexpr u64 PERIOD_100HZ_NS = 10'000'000;

struct Accel {
    std::array<u8, REG_COUNT> regs;
    std::deque<AccelModelSample> feed;
    std::deque<AccelModelSample> fifo;
    AccelModelSample last;  // the latest sample taken
    bool fresh;             // bypass mode: a sample not yet read
    bool overrun;
    KHwEvent sample;
    // A frame in progress.
    bool reading;
    bool multi;
    u8 address;
};
Accel g_accel;

[[noreturn]] void accel_fail(const char *what, u32 value) {
    char why[96];
    std::snprintf(why, sizeof why, "accelerometer: %s (0x%02x)", what, value);
    regbus_fail(SPI_MODEL_REG_DATA, 0, why);
}

bool streaming(void) { return (g_accel.regs[REG_FIFO_CTL] >> 6) != 0; }

u64 period_ns(void) {
    const u32 code = g_accel.regs[REG_BW_RATE] & 0x0Fu;
    return code >= 10 ? PERIOD_100HZ_NS >> (code - 10) : PERIOD_100HZ_NS << (10 - code);
}

s16 clamp10(s16 v) { return v < -512 ? -512 : v > 511 ? 511 : v; }

void take_sample(uintptr_t) {
    if (!g_accel.feed.empty()) {
        g_accel.last = g_accel.feed.front();
        g_accel.feed.pop_front();
    }
    const AccelModelSample s = {clamp10(g_accel.last.x), clamp10(g_accel.last.y),
                                clamp10(g_accel.last.z)};
    if (streaming()) {
        const bool fifo_mode = (g_accel.regs[REG_FIFO_CTL] >> 6) == 1;
        if (g_accel.fifo.size() >= ACCEL_MODEL_FIFO_ENTRIES) {
            g_accel.overrun = true;
            if (!fifo_mode) {  // stream mode drops the oldest; FIFO mode stops collecting
                g_accel.fifo.pop_front();
                g_accel.fifo.push_back(s);
            }
        } else {
            g_accel.fifo.push_back(s);
        }
    } else {
        g_accel.overrun = g_accel.overrun || g_accel.fresh;
        g_accel.fifo.assign(1, s);
        g_accel.fresh = true;
    }
    khw_event_at(&g_accel.sample, g_accel.sample.due_ns + period_ns());
}

void measure_changed(void) {
    const bool measure = (g_accel.regs[REG_POWER_CTL] & POWER_MEASURE) != 0;
    if (measure && !khw_event_armed(&g_accel.sample)) {
        khw_event_at(&g_accel.sample, khw_now_ns() + period_ns());
    } else if (!measure) {
        khw_event_cancel(&g_accel.sample);
    }
}

u8 int_source(void) {
    const u32 entries = static_cast<u32>(g_accel.fifo.size());
    const bool ready = streaming() ? entries > 0 : g_accel.fresh;
    const u32 watermark = g_accel.regs[REG_FIFO_CTL] & 0x1Fu;
    u8 v = ready ? INT_DATA_READY : 0;
    if (streaming() && entries >= watermark && watermark != 0) {
        v |= INT_WATERMARK;
    }
    if (g_accel.overrun) {
        v |= INT_OVERRUN;
    }
    return v;
}

u8 read_reg(u8 r) {
    if (r == REG_DEVID) {
        return ACCEL_MODEL_DEVICE_ID;
    }
    if (r == REG_INT_SOURCE) {
        const u8 v = int_source();
        g_accel.overrun = false;
        return v;
    }
    if (r == REG_FIFO_STATUS) {
        return static_cast<u8>(streaming() ? g_accel.fifo.size() : 0);
    }
    if (r >= REG_DATAX0 && r <= REG_DATAZ1) {
        const AccelModelSample s = g_accel.fifo.empty() ? g_accel.last : g_accel.fifo.front();
        const s16 axis[3] = {s.x, s.y, s.z};
        const u16 v = static_cast<u16>(axis[(r - REG_DATAX0) / 2]);
        if (r == REG_DATAZ1) {  // the sample has been read whole
            g_accel.fresh = false;
            if (streaming() && !g_accel.fifo.empty()) {
                g_accel.fifo.pop_front();
            }
        }
        return static_cast<u8>((r - REG_DATAX0) % 2 == 0 ? v & 0xFF : v >> 8);
    }
    if (r < REG_COUNT) {
        return g_accel.regs[r];
    }
    accel_fail("read of a reserved register", r);
}

void write_reg(u8 r, u8 v) {
    const bool writable = (r >= REG_FIRST_WRITABLE && r <= REG_LAST_THRESHOLDS) ||
                          (r >= REG_BW_RATE && r <= REG_INT_MAP) || r == REG_DATA_FORMAT ||
                          r == REG_FIFO_CTL;
    if (!writable) {
        accel_fail("write of a read-only or reserved register", r);
    }
    g_accel.regs[r] = v;
    if (r == REG_POWER_CTL || r == REG_BW_RATE) {
        measure_changed();
    }
    if (r == REG_FIFO_CTL && !streaming()) {
        while (g_accel.fifo.size() > 1) {  // bypass keeps only the latest
            g_accel.fifo.pop_front();
        }
    }
}

u8 accel_exchange(void *, u32 index, u8 mosi) {
    if (index == 0) {
        g_accel.reading = (mosi & 0x80) != 0;
        g_accel.multi = (mosi & 0x40) != 0;
        g_accel.address = mosi & 0x3F;
        return 0;
    }
    if (index > 1 && !g_accel.multi) {
        accel_fail("more than one data byte without the multi-byte bit", g_accel.address);
    }
    const u8 r = g_accel.address++;
    if (g_accel.reading) {
        return read_reg(r);
    }
    write_reg(r, mosi);
    return 0;
}

constexpr SpiDeviceOps kAccelOps = {.exchange = accel_exchange, .end = nullptr};
constexpr SpiDevice kAccelDevice = {.cs = SPI_MODEL_CS_ACCEL, .select_high = false, .mode = 0xC6,
                                    .lead = -1, .ops = &kAccelOps, .ctx = nullptr,
                                    .name = "accelerometer"};

}  // namespace

void accel_model_attach(void) {
    g_accel.regs = {};
    g_accel.regs[REG_BW_RATE] = 0x0A;
    g_accel.feed.clear();
    g_accel.fifo.clear();
    g_accel.last = {0, 0, 256};
    g_accel.fresh = false;
    g_accel.overrun = false;
    khw_event_init(&g_accel.sample, "accelerometer sample", take_sample, 0);
    spi_model_add_device(&kAccelDevice);
}

void accel_model_feed(const std::vector<AccelModelSample> &samples) {
    g_accel.feed.insert(g_accel.feed.end(), samples.begin(), samples.end());
}

u32 accel_model_samples_left(void) { return static_cast<u32>(g_accel.feed.size()); }

u8 accel_model_reg(u8 reg) {
    if (reg >= REG_COUNT) {
        accel_fail("no such register", reg);
    }
    return g_accel.regs[reg];
}

u32 accel_model_fifo_entries(void) { return static_cast<u32>(g_accel.fifo.size()); }
