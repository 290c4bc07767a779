// platform/hw/gpio_model.cpp: four banks of 16 lines: output latches, direction, interrupt
// enables and latched edges.
#include "platform/hw/gpio_model.h"

#include <array>
#include <cstdio>

#include "platform/hw/irq2_model.h"
#include "platform/hw/regbus.h"

namespace {

struct Bank {
    u16 latch;
    u16 enable;
    u16 direction;
    u16 pending;
    u16 outside;  // levels put on the pins from outside
    u32 writes;
};
std::array<Bank, GPIO_MODEL_BANKS> g_banks;

[[noreturn]] void gpio_fail_line(u32 line) {
    char why[64];
    std::snprintf(why, sizeof why, "GPIO model: no line %u", line);
    regbus_fail(0, 0, why);
}

u16 pin_levels(const Bank &b) {
    return static_cast<u16>((b.latch & b.direction) | (b.outside & ~b.direction));
}

// Which bank and register an address is: 0 enable, 1 data, 2 direction, 3 pending.
bool decode(u32 addr, u32 *bank, u32 *reg) {
    for (u32 i = 0; i < GPIO_MODEL_BANKS; ++i) {
        const u32 base = gpio_model_enable_reg(i);
        if (addr >= base && addr < base + 16) {
            *bank = i;
            *reg = (addr - base) / 4;
            return true;
        }
    }
    return false;
}

// An edge seen at the pins of bank b between before and after.
void edges(u32 bank, u16 before, u16 after) {
    Bank &b = g_banks[bank];
    const u16 fired = static_cast<u16>((before ^ after) & b.enable & ~b.direction);
    if (fired != 0) {
        b.pending |= fired;
        irq2_model_fire(IRQ2_MODEL_SRC_GPIO);
    }
}

u32 gpio_read(void *, u32 addr, unsigned bits) {
    u32 bank = 0;
    u32 reg = 0;
    if (bits != 32 || !decode(addr, &bank, &reg)) {
        regbus_fail(addr, bits, "GPIO: 32-bit accesses only");
    }
    Bank &b = g_banks[bank];
    switch (reg) {
    case 1: return pin_levels(b);
    case 3: {
        const u16 pending = b.pending;  // the read clears
        b.pending = 0;
        return pending;
    }
    default: regbus_fail(addr, bits, "GPIO: the enable and direction registers are write only");
    }
}

void gpio_write(void *, u32 addr, u32 value, unsigned bits) {
    u32 bank = 0;
    u32 reg = 0;
    if (bits != 32 || !decode(addr, &bank, &reg)) {
        regbus_fail(addr, bits, "GPIO: 32-bit accesses only");
    }
    Bank &b = g_banks[bank];
    const u16 before = pin_levels(b);
    switch (reg) {
    case 0: b.enable = static_cast<u16>(value); return;  // enabling an edge latches nothing
    case 1:
        b.latch = static_cast<u16>(value);
        ++b.writes;
        break;
    case 2: b.direction = static_cast<u16>(value); break;
    default: regbus_fail(addr, bits, "GPIO: the pending register is read only");
    }
    edges(bank, before, pin_levels(b));
}

constexpr RegModelOps kGpioOps = {.read = gpio_read, .write = gpio_write};
constexpr const char *kNames[GPIO_MODEL_BANKS] = {"GPIO bank 0", "GPIO bank 1", "GPIO bank 2",
                                                  "GPIO bank 3"};

}  // namespace

void gpio_model_attach(void) {
    g_banks = {};
    for (u32 i = 0; i < GPIO_MODEL_BANKS; ++i) {
        regbus_attach({.base = gpio_model_enable_reg(i), .size = 16, .ops = &kGpioOps,
                       .name = kNames[i]});
    }
}

void gpio_model_detach(void) {
    for (u32 i = 0; i < GPIO_MODEL_BANKS; ++i) {
        regbus_detach(gpio_model_enable_reg(i));
    }
}

void gpio_model_set_input(u32 line, bool high) {
    if (line >= GPIO_MODEL_LINES) {
        gpio_fail_line(line);
    }
    Bank &b = g_banks[line / 16];
    const u16 before = pin_levels(b);
    const u16 bit = static_cast<u16>(1u << (line % 16));
    b.outside = high ? static_cast<u16>(b.outside | bit) : static_cast<u16>(b.outside & ~bit);
    edges(line / 16, before, pin_levels(b));
}

bool gpio_model_output(u32 line) {
    if (line >= GPIO_MODEL_LINES) {
        gpio_fail_line(line);
    }
    return (g_banks[line / 16].latch >> (line % 16)) & 1u;
}

u16 gpio_model_output_word(u32 bank) { return g_banks.at(bank).latch; }

bool gpio_model_level(u32 line) {
    if (line >= GPIO_MODEL_LINES) {
        gpio_fail_line(line);
    }
    return (pin_levels(g_banks[line / 16]) >> (line % 16)) & 1u;
}

u16 gpio_model_enable_word(u32 bank) { return g_banks.at(bank).enable; }
u16 gpio_model_direction_word(u32 bank) { return g_banks.at(bank).direction; }
u32 gpio_model_output_writes(u32 bank) { return g_banks.at(bank).writes; }
