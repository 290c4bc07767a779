// platform/hw/frontpanel_model.cpp: the front panel's status link (two knobs, signals, the
// accessory request) and the revision byte on the front-panel link.
#include "platform/hw/frontpanel_model.h"

#include <cstdio>

#include "platform/hw/irq2_model.h"
#include "platform/hw/regbus.h"
#include "platform/hw/spi_model.h"
#include "platform/kernel/kernel.h"

namespace {

constexpr u32 KNOB0_POSITIONS = 16;
constexpr u32 KNOB1_POSITIONS = 3;
constexpr u32 KNOB0_SHIFT = 24;
constexpr u32 KNOB1_SHIFT = 22;
constexpr u32 KNOB_BITS = 0x0F000000 | 0x00C00000 | FRONTPANEL_MODEL_KNOB0_UP_WRAP |
                          FRONTPANEL_MODEL_KNOB0_DOWN_WRAP;

struct Panel {
    bool arming;     // armed, first report not yet made
    bool reporting;  // the first report was made: the registers read the status
    u32 bits;        // signals, GPS inputs, accessory request
    u32 knob[2];     // positions, from 1
    u32 wraps;       // latched wrap bits of knob 0
    u32 reports;
    u8 revision;
    KHwEvent first_report;
};
Panel g_panel;

u32 status_word(void) {
    return (g_panel.bits & ~KNOB_BITS) | g_panel.wraps | ((g_panel.knob[0] - 1) << KNOB0_SHIFT) |
           ((g_panel.knob[1] - 1) << KNOB1_SHIFT);
}

void report(void) {
    if (!g_panel.reporting) {
        return;
    }
    ++g_panel.reports;
    irq2_model_fire(IRQ2_MODEL_SRC_PANEL);
}

void first_report(uintptr_t) {
    g_panel.arming = false;
    g_panel.reporting = true;
    report();
}

u32 status_read(void *, u32 addr, unsigned bits) {
    if (bits != 32) {
        regbus_fail(addr, bits, "front-panel status: 32-bit accesses only");
    }
    if (!g_panel.reporting) {
        return 0xFFFF;
    }
    const u32 word = status_word();
    return addr == FRONTPANEL_MODEL_STATUS_HIGH ? word >> 16 : word & 0xFFFF;
}

void status_write(void *, u32 addr, u32 value, unsigned bits) {
    if (bits != 32 || addr != FRONTPANEL_MODEL_STATUS_HIGH || value != 0) {
        regbus_fail(addr, bits, "front-panel status: only a write of 0 to the high half");
    }
    g_panel.wraps = 0;
}

u8 arm_exchange(void *, u32 index, u8) {
    if (index != 0) {
        regbus_fail(SPI_MODEL_REG_DATA, 0, "front-panel arm: a frame of the leading byte alone");
    }
    return 0;
}

void arm_end(void *, u32, u64) {
    if (!g_panel.reporting && !g_panel.arming) {
        g_panel.arming = true;
        khw_event_at(&g_panel.first_report, khw_now_ns() + FRONTPANEL_MODEL_FIRST_REPORT_NS);
    } else if (g_panel.reporting) {
        report();  // armed again: the panel reports its status once more
    }
}

u8 revision_exchange(void *, u32 index, u8) {
    if (index != 0) {
        regbus_fail(SPI_MODEL_REG_DATA, 0, "revision byte: one byte per frame");
    }
    return g_panel.revision;
}

constexpr RegModelOps kStatusOps = {.read = status_read, .write = status_write};
constexpr SpiDeviceOps kArmOps = {.exchange = arm_exchange, .end = arm_end};
constexpr SpiDeviceOps kRevisionOps = {.exchange = revision_exchange, .end = nullptr};
constexpr SpiDevice kArmDevice = {.cs = SPI_MODEL_CS_PANEL, .select_high = false, .mode = 0x43,
                                  .lead = FRONTPANEL_MODEL_LEAD_ARM, .ops = &kArmOps,
                                  .ctx = nullptr, .name = "front-panel arm"};
constexpr SpiDevice kRevisionDevice = {.cs = SPI_MODEL_CS_PANEL, .select_high = false,
                                       .mode = 0x43, .lead = FRONTPANEL_MODEL_LEAD_REVISION,
                                       .ops = &kRevisionOps, .ctx = nullptr,
                                       .name = "revision byte"};

u32 knob_positions(u32 knob) {
    if (knob > 1) {
        char why[48];
        std::snprintf(why, sizeof why, "front panel: no knob %u", knob);
        regbus_fail(0, 0, why);
    }
    return knob == 0 ? KNOB0_POSITIONS : KNOB1_POSITIONS;
}

}  // namespace

void frontpanel_model_attach(void) {
    g_panel.arming = false;
    g_panel.reporting = false;
    g_panel.bits = 0;
    g_panel.knob[0] = 1;
    g_panel.knob[1] = 1;
    g_panel.wraps = 0;
    g_panel.reports = 0;
    g_panel.revision = FRONTPANEL_MODEL_REVISION_POWER_ON;
    khw_event_init(&g_panel.first_report, "front-panel first report", first_report, 0);
    regbus_attach({.base = FRONTPANEL_MODEL_STATUS_LOW, .size = 8, .ops = &kStatusOps,
                   .name = "front-panel status"});
    spi_model_add_device(&kArmDevice);
    spi_model_add_device(&kRevisionDevice);
}

void frontpanel_model_detach(void) {
    regbus_detach(FRONTPANEL_MODEL_STATUS_LOW);
}

void frontpanel_model_turn_knob(u32 knob, int steps) {
    const u32 n = knob_positions(knob);
    u32 &pos = g_panel.knob[knob];
    for (; steps > 0; --steps) {
        if (pos < n) {
            ++pos;
        } else if (knob == 0) {
            pos = 1;
            g_panel.wraps |= FRONTPANEL_MODEL_KNOB0_UP_WRAP;
        }
    }
    for (; steps < 0; ++steps) {
        if (pos > 1) {
            --pos;
        } else if (knob == 0) {
            pos = n;
            g_panel.wraps |= FRONTPANEL_MODEL_KNOB0_DOWN_WRAP;
        }
    }
    report();
}

void frontpanel_model_set_knob(u32 knob, u32 position) {
    const u32 n = knob_positions(knob);
    if (position < 1 || position > n) {
        regbus_fail(0, 0, "front panel: knob position out of range");
    }
    g_panel.knob[knob] = position;
    report();
}

u32 frontpanel_model_knob(u32 knob) {
    knob_positions(knob);  // fails for a knob the panel lacks
    return g_panel.knob[knob];
}

void frontpanel_model_set_bits(u32 mask, u32 value) {
    if ((mask & KNOB_BITS) != 0) {
        regbus_fail(0, 0, "front panel: the knob bits move with the knobs");
    }
    g_panel.bits = (g_panel.bits & ~mask) | (value & mask);
    report();
}

void frontpanel_model_set_accessory_request(bool on) {
    frontpanel_model_set_bits(FRONTPANEL_MODEL_ACCESSORY_REQUEST,
                              on ? FRONTPANEL_MODEL_ACCESSORY_REQUEST : 0);
}

u32 frontpanel_model_status(void) { return g_panel.reporting ? status_word() : 0xFFFFFFFF; }
bool frontpanel_model_armed(void) { return g_panel.reporting; }
u32 frontpanel_model_reports(void) { return g_panel.reports; }
void frontpanel_model_set_revision_byte(u8 value) { g_panel.revision = value; }
