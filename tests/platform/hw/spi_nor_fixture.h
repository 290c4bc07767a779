// tests/platform/hw/spi_nor_fixture.h: the serial NOR chip model on a backing the test owns, in
// one process and simulated time: the kernel with the timer-1 tick and the processor model, the
// chip attached with no power cut or failure planned, and what the chip saw at each chip-select
// high recorded in g_seen. For the model's own tests and the driver's.
#pragma once
#include <gtest/gtest.h>

#include <vector>

#include "platform/hw/leon2_model.h"
#include "platform/hw/regbus.h"
#include "platform/hw/spi_nor_model.h"
#include "platform/kernel/kernel.h"

// What the observer saw at each chip-select high.
struct Seen {
    u8 command;
    u32 address;
    u32 data_bytes;
};
inline std::vector<Seen> g_seen;

class SpiNorChipTest : public testing::Test {
  public:  // a table of cases drives the helpers from plain functions
    std::vector<u8> backing;

    // Formats a fresh chip as config and attaches it; g_seen starts empty.
    void start(const SpiNorConfig &config) {
        backing.assign(spi_nor_backing_bytes(config.bytes), 0);
        spi_nor_model_format(backing.data(), backing.size(), config);
        KConfig cfg;
        cfg.builtin_tick = false;
        kernel_init(cfg);
        leon2_model_attach();
        leon2_model_set_watchdog_running(false);
        spi_nor_model_cut_power_at_step(0);
        spi_nor_model_fail_program_at(0);
        spi_nor_model_fail_erase_at(0);
        spi_nor_model_clear_counts();
        g_seen.clear();
        spi_nor_model_set_observer([](u8 c, u32 a, u32 n) { g_seen.push_back({c, a, n}); });
        spi_nor_model_attach(backing.data(), backing.size());
    }
    void stop() {
        spi_nor_model_set_observer(nullptr);
        spi_nor_model_detach();
        regbus_detach_all();
        kernel_shutdown();
    }
    // The chip's array, read and set directly.
    std::vector<u8> peek(u32 address, u32 length) {
        std::vector<u8> v(length);
        spi_nor_model_read_array(backing.data(), address, v.data(), length);
        return v;
    }
    void poke(u32 address, const std::vector<u8> &bytes) {
        spi_nor_model_write_array(backing.data(), address, bytes.data(), bytes.size());
    }
    void fill(u32 address, u32 length, u8 value) { poke(address, std::vector<u8>(length, value)); }
};
