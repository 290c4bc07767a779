// platform/hw/spi_model.cpp: the serial peripheral controller: two 16-byte FIFOs, a shifter that
// moves one byte at a time in virtual time, and the routing of frames to the device models.
#include "platform/hw/spi_model.h"

#include <algorithm>
#include <cstdio>
#include <deque>
#include <vector>

#include "platform/hw/regbus.h"
#include "platform/kernel/kernel.h"

namespace {

constexpr u64 STALLED_READ_NS = 100'000;

struct Frame {
    bool open;
    u16 cs;                // the chip-select line of the frame
    bool select_high;
    u8 mode;
    const SpiDevice *dev;  // null on a shared line until the leading byte routed it
    u32 index;
    u64 start_ns;
};

struct Controller {
    u8 mode;
    u16 cs;
    u32 status_error;
    std::deque<u8> tx;
    std::deque<u8> rx;
    bool shifting;
    u8 shift_byte;
    u64 shift_ns;  // the byte time of the byte in flight
    bool stalled;
    bool inject_error;
    Frame frame;
    u64 bytes;
    u64 frames;
    KHwEvent shift_done;
    std::vector<const SpiDevice *> devices;
};
Controller g_spi;

[[noreturn]] void spi_fail(const char *what, u32 value) {
    char why[160];
    std::snprintf(why, sizeof why,
                  "serial peripheral bus: %s (0x%x; chip selects 0x%04x, mode 0x%02x)", what, value,
                  g_spi.cs, g_spi.mode);
    regbus_fail(SPI_MODEL_REG_DATA, 0, why);
}

bool selected(const SpiDevice &d) {
    const bool high = (g_spi.cs & d.cs) != 0;
    return high == d.select_high && g_spi.mode == d.mode;
}

void end_frame(void) {
    Frame &f = g_spi.frame;
    if (!f.open) {
        return;
    }
    f.open = false;
    ++g_spi.frames;
    if (f.dev != nullptr && f.dev->ops->end != nullptr) {
        f.dev->ops->end(f.dev->ctx, f.index, khw_now_ns() - f.start_ns);
    }
    f.dev = nullptr;
}

// Ends the open frame when its line is no longer addressed.
void check_frame(void) {
    const Frame &f = g_spi.frame;
    if (f.open && (((g_spi.cs & f.cs) != 0) != f.select_high || g_spi.mode != f.mode)) {
        end_frame();
    }
}

// The device the byte in flight goes to, opening a frame when none is open.
const SpiDevice *route(u8 mosi) {
    Frame &f = g_spi.frame;
    if (!f.open) {
        const SpiDevice *first = nullptr;
        for (const SpiDevice *d : g_spi.devices) {
            if (!selected(*d)) {
                continue;
            }
            if (first != nullptr && first->cs != d->cs) {
                spi_fail("two chip selects address devices at once", first->cs | d->cs);
            }
            first = d;
        }
        if (first == nullptr) {
            spi_fail("a byte sent with no device addressed", mosi);
        }
        f = Frame{.open = true, .cs = first->cs, .select_high = first->select_high,
                  .mode = g_spi.mode, .dev = nullptr, .index = 0,
                  .start_ns = khw_now_ns() - g_spi.shift_ns};
    }
    if (f.dev != nullptr) {
        return f.dev;
    }
    const SpiDevice *own = nullptr;
    const SpiDevice *led = nullptr;
    for (const SpiDevice *d : g_spi.devices) {
        if (d->cs != f.cs || !selected(*d)) {
            continue;
        }
        if (d->lead < 0) {
            if (own != nullptr) {
                spi_fail("two devices on one chip select", f.cs);
            }
            own = d;
        } else if (f.index == 0 && d->lead == mosi) {
            led = d;
        }
    }
    f.dev = own != nullptr ? own : led;
    if (f.dev == nullptr) {
        spi_fail("no device on the shared line claims the leading byte", mosi);
    }
    return f.dev;
}

void start_next(void) {
    if (g_spi.shifting || g_spi.tx.empty() || g_spi.stalled) {
        return;
    }
    g_spi.shift_byte = g_spi.tx.front();
    g_spi.tx.pop_front();
    g_spi.shifting = true;
    g_spi.shift_ns = spi_model_byte_ns(g_spi.mode);
    khw_event_at(&g_spi.shift_done, khw_now_ns() + g_spi.shift_ns);
}

void shift_done(uintptr_t) {
    g_spi.shifting = false;
    const SpiDevice *d = route(g_spi.shift_byte);
    const u8 miso = d->ops->exchange(d->ctx, g_spi.frame.index, g_spi.shift_byte);
    ++g_spi.frame.index;
    ++g_spi.bytes;
    if (g_spi.inject_error) {  // a damaged byte: delivered, and the error bit set
        g_spi.inject_error = false;
        g_spi.status_error = SPI_MODEL_STATUS_RX_ERROR;
    }
    if (g_spi.rx.size() >= SPI_MODEL_FIFO_BYTES) {
        g_spi.status_error = SPI_MODEL_STATUS_RX_ERROR;  // overrun: the byte is lost
    } else {
        g_spi.rx.push_back(miso);
    }
    start_next();
}

bool busy(void) { return g_spi.shifting || !g_spi.tx.empty(); }

// When the bytes now queued will all be through.
u64 burst_end_ns(void) {
    const u64 per = spi_model_byte_ns(g_spi.mode);
    u64 end = g_spi.shifting ? g_spi.shift_done.due_ns : khw_now_ns();
    return end + per * g_spi.tx.size();
}

u32 spi_read(void *, u32 addr, unsigned bits) {
    if (bits != 32) {
        regbus_fail(addr, bits, "serial peripheral controller: 32-bit accesses only");
    }
    switch (addr) {
    case SPI_MODEL_REG_STATUS:
        if (busy()) {
            // The polling processor spends its time on this read until the bytes are through.
            kcpu_consume_until_ns(g_spi.stalled ? khw_now_ns() + STALLED_READ_NS : burst_end_ns());
        }
        return (busy() ? 0 : SPI_MODEL_STATUS_COMPLETE) | g_spi.status_error;
    case SPI_MODEL_REG_AUX: return 0;
    case SPI_MODEL_REG_DATA: {
        if (g_spi.rx.empty()) {
            if (g_spi.frame.open || busy()) {
                spi_fail("read of the empty receive FIFO during a frame", 0);
            }
            return 0;
        }
        const u8 b = g_spi.rx.front();
        g_spi.rx.pop_front();
        return b;
    }
    default: regbus_fail(addr, bits, "serial peripheral controller: register not readable");
    }
}

void spi_write(void *, u32 addr, u32 value, unsigned bits) {
    if (bits != 32) {
        regbus_fail(addr, bits, "serial peripheral controller: 32-bit accesses only");
    }
    switch (addr) {
    case SPI_MODEL_REG_MODE:
        if (busy()) {
            spi_fail("mode changed with bytes in flight", value);
        }
        g_spi.mode = static_cast<u8>(value);
        if (g_spi.mode == 0) {
            g_spi.status_error = 0;
        }
        check_frame();
        return;
    case SPI_MODEL_REG_CS:
        if (busy()) {
            spi_fail("chip selects changed with bytes in flight", value);
        }
        g_spi.cs = static_cast<u16>(value);
        check_frame();
        return;
    case SPI_MODEL_REG_DATA:
        if (g_spi.tx.size() >= SPI_MODEL_FIFO_BYTES) {
            spi_fail("write to the full transmit FIFO", value);
        }
        g_spi.tx.push_back(static_cast<u8>(value));
        start_next();
        return;
    default: regbus_fail(addr, bits, "serial peripheral controller: register not writable");
    }
}

constexpr RegModelOps kSpiOps = {.read = spi_read, .write = spi_write};

}  // namespace

void spi_model_attach(void) {
    g_spi.mode = 0;
    g_spi.cs = 0;
    g_spi.status_error = 0;
    g_spi.tx.clear();
    g_spi.rx.clear();
    g_spi.shifting = false;
    g_spi.stalled = false;
    g_spi.inject_error = false;
    g_spi.frame = Frame{};
    g_spi.bytes = 0;
    g_spi.frames = 0;
    g_spi.devices.clear();
    khw_event_init(&g_spi.shift_done, "serial peripheral byte", shift_done, 0);
    regbus_attach({.base = SPI_MODEL_REG_STATUS, .size = 4, .ops = &kSpiOps,
                   .name = "serial peripheral status"});
    regbus_attach({.base = SPI_MODEL_REG_AUX, .size = 4, .ops = &kSpiOps,
                   .name = "serial peripheral auxiliary"});
    regbus_attach({.base = SPI_MODEL_REG_MODE, .size = 8, .ops = &kSpiOps,
                   .name = "serial peripheral mode and chip selects"});
    regbus_attach({.base = SPI_MODEL_REG_DATA, .size = 4, .ops = &kSpiOps,
                   .name = "serial peripheral FIFO"});
}

void spi_model_add_device(const SpiDevice *dev) {
    for (const SpiDevice *d : g_spi.devices) {
        if (d->cs == dev->cs && (d->lead < 0 || dev->lead < 0 || d->lead == dev->lead) &&
            d->mode == dev->mode) {
            spi_fail("two devices with the same chip select and leading byte", dev->cs);
        }
    }
    g_spi.devices.push_back(dev);
}

void spi_model_detach(void) {
    g_spi.devices.clear();
    regbus_detach(SPI_MODEL_REG_STATUS);
    regbus_detach(SPI_MODEL_REG_AUX);
    regbus_detach(SPI_MODEL_REG_MODE);
    regbus_detach(SPI_MODEL_REG_DATA);
}

u16 spi_model_cs_lines(void) { return g_spi.cs; }
u8 spi_model_mode(void) { return g_spi.mode; }

void spi_model_stall(bool stalled) {
    g_spi.stalled = stalled;
    if (stalled && g_spi.shifting) {  // the byte in flight stops where it is
        khw_event_cancel(&g_spi.shift_done);
        g_spi.tx.push_front(g_spi.shift_byte);
        g_spi.shifting = false;
    }
    start_next();
}

void spi_model_inject_receive_error(void) { g_spi.inject_error = true; }
u64 spi_model_bytes(void) { return g_spi.bytes; }
u64 spi_model_frames(void) { return g_spi.frames; }
