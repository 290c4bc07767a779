// platform/hw/irq2_model.cpp: the secondary interrupt controller: latched sources, a mask, and
// the cascade onto processor interrupt 12.
#include "platform/hw/irq2_model.h"

#include "platform/hw/regbus.h"
#include "platform/hw/uart_model.h"
#include "platform/kernel/kernel.h"

namespace {

u16 g_mask;
u16 g_latched;

void cascade_if_through(void) {
    if ((g_latched & g_mask) != 0) {
        kirq_raise(IRQ2_MODEL_VECTOR);
    }
}

void uart_source(unsigned unit) { irq2_model_fire(static_cast<u16>(1u << unit)); }

u32 irq2_read(void *, u32 addr, unsigned bits) {
    if (bits != 32) {
        regbus_fail(addr, bits, "secondary interrupt controller: 32-bit accesses only");
    }
    if (addr == IRQ2_MODEL_REG_MASK) {
        return g_mask;
    }
    const u16 latched = g_latched;  // the read is the acknowledge
    g_latched = 0;
    return latched;
}

void irq2_write(void *, u32 addr, u32 value, unsigned bits) {
    if (bits != 32 || addr != IRQ2_MODEL_REG_MASK) {
        regbus_fail(addr, bits, "secondary interrupt controller: only 32-bit writes of the mask");
    }
    g_mask = static_cast<u16>(value);
    cascade_if_through();
}

constexpr RegModelOps kIrq2Ops = {.read = irq2_read, .write = irq2_write};

}  // namespace

void irq2_model_attach(void) {
    g_mask = 0;
    g_latched = 0;
    regbus_attach({.base = IRQ2_MODEL_REG_MASK, .size = 8, .ops = &kIrq2Ops,
                   .name = "secondary interrupt controller"});
    uart_model_set_irq_hook(uart_source);
}

void irq2_model_detach(void) {
    uart_model_set_irq_hook(nullptr);
    regbus_detach(IRQ2_MODEL_REG_MASK);
}

void irq2_model_fire(u16 sources) {
    g_latched |= sources;
    if ((sources & g_mask) != 0) {
        kirq_raise(IRQ2_MODEL_VECTOR);
    }
}

u16 irq2_model_mask(void) { return g_mask; }
u16 irq2_model_latched(void) { return g_latched; }
