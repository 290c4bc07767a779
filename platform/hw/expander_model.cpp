// platform/hw/expander_model.cpp: four ports of four outputs behind the front-panel link.
#include "platform/hw/expander_model.h"

#include <array>
#include <bit>

#include "platform/hw/regbus.h"
#include "platform/kernel/kernel.h"
#include "platform/hw/spi_model.h"

namespace {

std::array<u8, EXPANDER_MODEL_PORTS> g_ports;
u32 g_writes;
std::array<ExpanderTransition, EXPANDER_MODEL_LOG> g_log;
u32 g_log_count;  // changes logged since attach (the ring keeps the last EXPANDER_MODEL_LOG)
void (*g_observer)(void);

void log_changes(u32 port, u8 before, u8 after) {
    for (u8 bit = 0; bit < 4; ++bit) {
        const u8 was = (before >> bit) & 1u;
        const u8 now = (after >> bit) & 1u;
        if (was != now) {
            g_log[g_log_count % EXPANDER_MODEL_LOG] =
                ExpanderTransition{khw_now_ns(), static_cast<u8>(port), bit, now};
            ++g_log_count;
        }
    }
}

u8 expander_exchange(void *, u32 index, u8 mosi) {
    if (index == 0) {
        return 0;  // the leading byte
    }
    const u32 select = mosi >> 4;
    if (std::popcount(select) != 1) {
        regbus_fail(SPI_MODEL_REG_DATA, 0, "expander: a byte must select exactly one port");
    }
    const u32 port = static_cast<u32>(std::countr_zero(select));
    const bool changed = g_ports[port] != (mosi & 0x0F);
    log_changes(port, g_ports[port], mosi & 0x0F);
    g_ports[port] = mosi & 0x0F;
    ++g_writes;
    if (changed && g_observer != nullptr) {
        g_observer();
    }
    return 0;
}

constexpr SpiDeviceOps kExpanderOps = {.exchange = expander_exchange, .end = nullptr};
constexpr SpiDevice kExpanderDevice = {.cs = SPI_MODEL_CS_PANEL, .select_high = false,
                                       .mode = 0x43, .lead = EXPANDER_MODEL_LEAD,
                                       .ops = &kExpanderOps, .ctx = nullptr, .name = "expander"};

}  // namespace

void expander_model_attach(void) {
    g_ports = {};
    g_writes = 0;
    g_log_count = 0;
    spi_model_add_device(&kExpanderDevice);
}

u8 expander_model_port(u32 port) { return g_ports.at(port); }
void expander_model_set_observer(void (*observer)(void)) { g_observer = observer; }
u32 expander_model_writes(void) { return g_writes; }

u32 expander_model_transitions(ExpanderTransition *out, u32 max) {
    const u32 kept = g_log_count < EXPANDER_MODEL_LOG ? g_log_count : EXPANDER_MODEL_LOG;
    const u32 n = kept < max ? kept : max;
    const u32 first = g_log_count - kept;
    for (u32 i = 0; i < n; ++i) {
        out[i] = g_log[(first + i) % EXPANDER_MODEL_LOG];
    }
    return n;
}
