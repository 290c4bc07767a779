// platform/hw/spi_model.cpp: the serial peripheral controller: two 16-byte FIFOs, the line that
// gives each byte its time in virtual time, and the routing of frames to the device models.
#include "platform/hw/spi_model.h"

#include <algorithm>
#include <cstdio>
#include <array>
#include <vector>

#include "platform/hw/regbus.h"
#include "platform/kernel/kernel.h"

namespace {

constexpr u64 STALLED_READ_NS = 100'000;
constexpr u64 UNSCHEDULED = ~u64{0};  // a byte that waits for a stalled clock
// Bytes on their way out: the one in flight and the 16 the FIFO holds behind it.
constexpr u32 LINE_SLOTS = 32;

struct Frame {
    bool open;
    u16 cs;                // the chip-select line of the frame
    bool select_high;
    u8 mode;
    const SpiDevice *dev;  // null on a shared line until the leading byte routed it
    u32 index;
    u64 start_ns;
};

// A byte written to the FIFO and the moment it is through the line.
struct LineByte {
    u8 byte;
    u64 end_ns;
};

// The bytes that are not through yet, oldest first. The line is not stepped byte by byte:
// a byte is through once virtual time has passed its end, and is handed to its device at the
// next register access (or when a status poll has waited for the burst's end).
struct Line {
    std::array<LineByte, LINE_SLOTS> slot;
    u32 head;
    u32 count;
    u64 free_ns;  // when the last byte queued is through

    LineByte &front() { return slot[head]; }
    LineByte &at(u32 i) { return slot[(head + i) % LINE_SLOTS]; }
    void push(LineByte b) {
        slot[(head + count) % LINE_SLOTS] = b;
        ++count;
    }
    void pop() {
        head = (head + 1) % LINE_SLOTS;
        --count;
    }
};

// The receive FIFO.
struct RxFifo {
    std::array<u8, SPI_MODEL_FIFO_BYTES> slot;
    u32 head;
    u32 count;
};

struct Controller {
    u8 mode;
    u16 cs;
    u32 status_error;
    Line line;
    RxFifo rx;
    bool stalled;
    bool inject_error;
    Frame frame;
    u64 bytes;
    u64 frames;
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

// The device a byte that went out from start_ns goes to, opening a frame when none is open.
const SpiDevice *route(u8 mosi, u64 start_ns) {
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
                  .mode = g_spi.mode, .dev = nullptr, .index = 0, .start_ns = start_ns};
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

// A byte through the line: the device takes it and clocks one back into the receive FIFO.
void deliver(const LineByte &b) {
    const SpiDevice *d = route(b.byte, b.end_ns - spi_model_byte_ns(g_spi.mode));
    const u8 miso = d->ops->exchange(d->ctx, g_spi.frame.index, b.byte);
    ++g_spi.frame.index;
    ++g_spi.bytes;
    if (g_spi.inject_error) {  // a damaged byte: delivered, and the error bit set
        g_spi.inject_error = false;
        g_spi.status_error = SPI_MODEL_STATUS_RX_ERROR;
    }
    RxFifo &rx = g_spi.rx;
    if (rx.count >= SPI_MODEL_FIFO_BYTES) {
        g_spi.status_error = SPI_MODEL_STATUS_RX_ERROR;  // overrun: the byte is lost
    } else {
        rx.slot[(rx.head + rx.count) % SPI_MODEL_FIFO_BYTES] = miso;
        ++rx.count;
    }
}

// Hands every byte whose line time has passed by now to its device, in order.
void deliver_until(u64 now) {
    Line &l = g_spi.line;
    while (l.count != 0 && l.front().end_ns <= now) {
        const LineByte b = l.front();
        l.pop();
        deliver(b);
    }
}

void catch_up(void) {
    if (g_spi.line.count != 0 && !g_spi.stalled) {
        deliver_until(khw_now_ns());
    }
}

// Gives the bytes not through yet their line times, one after the other from now (the clock
// runs again).
void schedule_from_now(void) {
    Line &l = g_spi.line;
    const u64 per = spi_model_byte_ns(g_spi.mode);
    u64 t = khw_now_ns();
    for (u32 i = 0; i < l.count; ++i) {
        t += per;
        l.at(i).end_ns = t;
    }
    l.free_ns = t;
}

bool busy(void) { return g_spi.line.count != 0; }

// Bytes in the FIFO waiting behind the one in flight (those through by now are delivered).
u32 waiting(u64 now) {
    const Line &l = g_spi.line;
    if (l.count == 0 || g_spi.stalled) {
        return l.count;
    }
    const u64 start = l.slot[l.head].end_ns - spi_model_byte_ns(g_spi.mode);
    return start <= now ? l.count - 1 : l.count;
}

u32 spi_read(void *, u32 addr, unsigned bits) {
    if (bits != 32) {
        regbus_fail(addr, bits, "serial peripheral controller: 32-bit accesses only");
    }
    catch_up();
    switch (addr) {
    case SPI_MODEL_REG_STATUS:
        if (busy()) {
            // The polling processor spends its time on this read until the bytes are through:
            // the burst's line time, charged at once.
            kcpu_consume_until_ns(g_spi.stalled ? khw_now_ns() + STALLED_READ_NS
                                                : g_spi.line.free_ns);
            catch_up();
        }
        return (busy() ? 0 : SPI_MODEL_STATUS_COMPLETE) | g_spi.status_error;
    case SPI_MODEL_REG_AUX: return 0;
    case SPI_MODEL_REG_DATA: {
        RxFifo &rx = g_spi.rx;
        if (rx.count == 0) {
            if (g_spi.frame.open || busy()) {
                spi_fail("read of the empty receive FIFO during a frame", 0);
            }
            return 0;
        }
        const u8 b = rx.slot[rx.head];
        rx.head = (rx.head + 1) % SPI_MODEL_FIFO_BYTES;
        --rx.count;
        return b;
    }
    default: regbus_fail(addr, bits, "serial peripheral controller: register not readable");
    }
}

void spi_write(void *, u32 addr, u32 value, unsigned bits) {
    if (bits != 32) {
        regbus_fail(addr, bits, "serial peripheral controller: 32-bit accesses only");
    }
    if (addr != SPI_MODEL_REG_DATA) {
        catch_up();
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
    case SPI_MODEL_REG_DATA: {
        Line &l = g_spi.line;
        const u64 now = khw_now_ns();
        if (!g_spi.stalled) {
            deliver_until(now);
        }
        if (waiting(now) >= SPI_MODEL_FIFO_BYTES) {
            spi_fail("write to the full transmit FIFO", value);
        }
        u64 end = UNSCHEDULED;
        if (!g_spi.stalled) {
            end = std::max(now, l.count != 0 ? l.free_ns : 0) + spi_model_byte_ns(g_spi.mode);
            l.free_ns = end;
        }
        l.push(LineByte{static_cast<u8>(value), end});
        return;
    }
    default: regbus_fail(addr, bits, "serial peripheral controller: register not writable");
    }
}

constexpr RegModelOps kSpiOps = {.read = spi_read, .write = spi_write};

}  // namespace

void spi_model_attach(void) {
    g_spi.mode = 0;
    g_spi.cs = 0;
    g_spi.status_error = 0;
    g_spi.line = Line{};
    g_spi.rx = RxFifo{};
    g_spi.stalled = false;
    g_spi.inject_error = false;
    g_spi.frame = Frame{};
    g_spi.bytes = 0;
    g_spi.frames = 0;
    g_spi.devices.clear();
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
    catch_up();
    g_spi.stalled = stalled;
    if (!stalled) {
        schedule_from_now();  // a byte stopped in mid-flight goes out again whole
    }
}

void spi_model_inject_receive_error(void) { g_spi.inject_error = true; }
u64 spi_model_bytes(void) {
    catch_up();
    return g_spi.bytes;
}
u64 spi_model_frames(void) { return g_spi.frames; }
