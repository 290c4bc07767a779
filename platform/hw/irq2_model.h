// platform/hw/irq2_model.h: the board's secondary interrupt controller, cascaded onto processor
// interrupt 12. Registers (32-bit accesses only, the low 16 bits used):
//
//   0x80000190  mask     read and write: a set bit lets its source through
//   0x80000194  pending  read: every latched source bit, masked or not, and reading clears
//                        them all (the read is the acknowledge); writes fail the test
//
// A source latches its bit when it fires. Processor interrupt 12 is raised whenever a source
// latches while its mask bit is set, and when a mask write lets through a bit already latched.
// Sources: UART units 0, 1, 2 on bits 0x01, 0x02, 0x04 (the UART model's interrupt hook), the
// serial peripheral controller on 0x08 (never raised: the controller is polled), GPIO on 0x20,
// front-panel status on 0x100.
//
// Calls: registers from the simulated processor; irq2_model_fire from the other models (any
// context of the simulated processor).
#pragma once
#include "platform/types.h"

constexpr u32 IRQ2_MODEL_REG_MASK = 0x80000190;
constexpr u32 IRQ2_MODEL_REG_PENDING = 0x80000194;
constexpr u32 IRQ2_MODEL_VECTOR = 12;
constexpr u16 IRQ2_MODEL_SRC_UART0 = 0x0001;
constexpr u16 IRQ2_MODEL_SRC_UART1 = 0x0002;
constexpr u16 IRQ2_MODEL_SRC_UART2 = 0x0004;
constexpr u16 IRQ2_MODEL_SRC_SPI = 0x0008;
constexpr u16 IRQ2_MODEL_SRC_GPIO = 0x0020;
constexpr u16 IRQ2_MODEL_SRC_PANEL = 0x0100;

// Attaches the registers (mask 0, nothing latched) and installs the UART model's interrupt hook.
void irq2_model_attach(void);
void irq2_model_detach(void);
// A source fires: latches its bits and raises interrupt 12 when one of them is let through.
void irq2_model_fire(u16 sources);

// ----------------------------------------------------------------------------------------------
// For tests.
u16 irq2_model_mask(void);
u16 irq2_model_latched(void);
