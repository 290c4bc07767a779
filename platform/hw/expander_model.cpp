// platform/hw/expander_model.cpp: four ports of four outputs behind the front-panel link.
#include "platform/hw/expander_model.h"

#include <array>
#include <bit>

#include "platform/hw/regbus.h"
#include "platform/hw/spi_model.h"

namespace {

std::array<u8, EXPANDER_MODEL_PORTS> g_ports;
u32 g_writes;

u8 expander_exchange(void *, u32 index, u8 mosi) {
    if (index == 0) {
        return 0;  // the leading byte
    }
    const u32 select = mosi >> 4;
    if (std::popcount(select) != 1) {
        regbus_fail(SPI_MODEL_REG_DATA, 0, "expander: a byte must select exactly one port");
    }
    g_ports[std::countr_zero(select)] = mosi & 0x0F;
    ++g_writes;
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
    spi_model_add_device(&kExpanderDevice);
}

u8 expander_model_port(u32 port) { return g_ports.at(port); }
u32 expander_model_writes(void) { return g_writes; }
