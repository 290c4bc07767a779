// board/platform.cpp: the early set-up, the secondary interrupt controller's cascade and
// dispatch, the shutdown sequence, the board's constant answers and two conversions.
#include "board/platform.h"

#include "board/expander.h"
#include "board/frontpanel.h"
#include "board/gpio.h"
#include "board/ioline.h"
#include "board/spi.h"
#include "platform/regs/leon2_regs.h"
#include "platform/hw/regbus.h"
#include "platform/kernel/kernel.h"
#include "hooks/evlog.h"
#include "hooks/fatal.h"

namespace {

constexpr u32 BOARD_CTRL_EARLY_KEEP = 0x68811;
constexpr u32 BOARD_CTRL_EARLY_SET = 0x16000;
constexpr u32 IRQ2_VECTOR_BIT = 1u << IRQ2_VECTOR;
constexpr u32 IRQ2_PRIORITY = 0;

Irq2UartOps g_uart;
u16 g_irq2_mask = 0;
bool g_irq2_attached = false;
KInterrupt g_irq2_intr;
// Sources the interrupt routine saw pending, waiting for the deferred part. Written at
// interrupt level, taken by the deferred part with interrupts masked.
u32 g_irq2_dispatch = 0;

// The deferred handlers of the sources, in the order they are served.
struct Irq2Source {
    u32 bit;
    void (*handler)(u32 arg);
    u32 arg;
};
void serve_uart(u32 ring) {
    if (g_uart.ring_service != nullptr) {
        g_uart.ring_service(ring);
    }
}
void serve_gpio(u32) { ioline_gpio_irq_scan(); }
void serve_panel(u32) { panel_status_isr(); }
constexpr Irq2Source kIrq2Sources[] = {
    {IRQ2_BIT_UART2, serve_uart, 2},
    {IRQ2_BIT_UART0, serve_uart, 0},
    {IRQ2_BIT_UART1, serve_uart, 1},
    {IRQ2_BIT_GPIO, serve_gpio, 0},
    {IRQ2_BIT_PANEL, serve_panel, 0},
};

// Interrupt 12: reading the pending word acknowledges the sources; the UART units' receive
// fast path empties their FIFOs while interrupts are masked; a second read catches what came
// in meanwhile. Only unmasked sources are served: a masked source may still show as pending.
u32 irq2_isr(u32 vector, uintptr_t) {
    u32 pending = reg_read32(IRQ2_PENDING_REG);
    const u32 had_data = g_uart.rx_isr != nullptr ? g_uart.rx_isr(pending) : 0;
    pending |= reg_read32(IRQ2_PENDING_REG);
    g_irq2_dispatch |= (pending | had_data) & g_irq2_mask;
    kintr_acknowledge(vector);
    return KINTR_HANDLED | KINTR_CALL_DSR;
}

void irq2_dsr(u32, u32, uintptr_t) {
    u32 sources = 0;
    {
        KIntrGuard masked;
        sources = g_irq2_dispatch;
        g_irq2_dispatch = 0;
    }
    for (const Irq2Source &s : kIrq2Sources) {
        if ((sources & s.bit) != 0) {
            s.handler(s.arg);
        }
    }
}

}  // namespace

void board_early_init(void) {
    reg_write32(BOARD_CTRL_ADDR,
                (reg_read32(BOARD_CTRL_ADDR) & BOARD_CTRL_EARLY_KEEP) | BOARD_CTRL_EARLY_SET);
    reg_write32(LEON2_IRQ_MASK, 0);
    g_irq2_mask = 0;
    reg_write32(IRQ2_MASK_REG, 0);
    reg_write32(LEON2_IRQ_CLEAR, IRQ2_VECTOR_BIT);
    (void)reg_read32(IRQ2_PENDING_REG);
    reg_write32(LEON2_IRQ_MASK, reg_read32(LEON2_IRQ_MASK) | IRQ2_VECTOR_BIT);
    gpio_init();
    gpio_clear(GPIO_POLL_START);
    board_ctrl_clear_bits(BOARD_CTRL_EARLY_HOLD);
}

void irq2_set_uart_ops(const Irq2UartOps &ops) {
    KIntrGuard masked;
    g_uart = ops;
}

void irq2_mask_clear(u32 bits) {
    KIntrGuard masked;
    g_irq2_mask = static_cast<u16>(g_irq2_mask & ~bits);
    reg_write32(IRQ2_MASK_REG, g_irq2_mask);
}

void irq2_mask_set(u32 bits) {
    KIntrGuard masked;
    g_irq2_mask = static_cast<u16>(g_irq2_mask | bits);
    reg_write32(IRQ2_MASK_REG, g_irq2_mask);
}

u16 irq2_mask(void) { return g_irq2_mask; }

void irq2_attach(void) {
    KIntrGuard masked;
    if (g_irq2_mask != 0) {
        evlog_record(IRQ2_EVLOG_MASK_NOT_CLEAR, SYS_HERE(), g_irq2_mask, 0);
    }
    g_irq2_mask = 0;
    reg_write32(IRQ2_MASK_REG, 0);
    (void)reg_read32(IRQ2_PENDING_REG);
    g_irq2_dispatch = 0;
    if (g_irq2_attached) {
        evlog_record(IRQ2_EVLOG_ATTACHED_TWICE, SYS_HERE(), 0, 0);
        kintr_delete(&g_irq2_intr);
    }
    for (u32 ring = 0; ring < IRQ2_UART_RINGS && g_uart.ring_reset != nullptr; ++ring) {
        g_uart.ring_reset(ring);
    }
    // One interrupt object serves the five sources: the kernel takes one object per vector,
    // and the deferred part dispatches by source in the board's order.
    kintr_create(IRQ2_VECTOR, IRQ2_PRIORITY, 0, irq2_isr, irq2_dsr, &g_irq2_intr);
    kintr_configure(IRQ2_VECTOR, false, true);
    kintr_attach(&g_irq2_intr);
    kintr_unmask(IRQ2_VECTOR);
    g_irq2_attached = true;
}

void board_irq2_attach(void) { irq2_attach(); }

bool irq2_attached_for_tests(void) { return g_irq2_attached; }

void board_shutdown(void) {
    board_ctrl_clear_bits(BOARD_CTRL_DSP_RUN | BOARD_CTRL_IOHI_RUN);
    // Four outputs that other boards have sit on GPIO 64 here: nothing to switch.
    gpio_clear(GPIO_NONE);
    gpio_clear(GPIO_NONE);
    gpio_clear(GPIO_NONE);
    gpio_clear(GPIO_NONE);
    gpio_aux_clear();
    // A restart during the start-up may come before the IO_HI start has brought the expander
    // up; expander_init does nothing when it has.
    expander_init();
    expander_port1_off();
    board_aux_ctrl_on();
    board_ctrl_clear_bits(BOARD_CTRL_GPIO_READY);
    board_supply_shutdown();
    spi_shutdown();
}

void board_device_name(u32 length, char *buffer) {
    if (length == 0) {
        return;
    }
    const char *name = board_description()->device_name;
    u32 i = 0;
    for (; i + 1 < length && name[i] != 0; ++i) {
        buffer[i] = name[i];
    }
    buffer[i] = 0;
}

s16 board_scaled_difference(s32 a, s32 b) {
    const s64 value = (static_cast<s64>(a) - b - 19) * 26843 / 32768;
    if (value < -32768 || value > 32767) {
        evlog_record(BOARD_EVLOG_SCALED_RANGE, SYS_HERE(), static_cast<u32>(value), 0);
    }
    return static_cast<s16>(value);
}

u8 board_platform_type(void) { return 1; }
u32 board_cap_query_a(void) { return 0; }
u32 board_cap_query_b(void) { return 0; }
u32 board_cap_query_c(void) { return 0; }
u32 board_cap_query_d(void) { return 0; }
u32 board_cap_query_e(void) { return 0; }
u32 board_cap_query_f(void) { return 0; }
u32 board_cap_query_g(void) { return 0; }
u32 board_cap_query_h(void) { return 1; }
u32 board_cap_query_i(void) { return 7; }
u32 board_cap_query_j(void) { return 250; }
u32 board_cap_query_k(void) { return 0; }
u32 board_cap_query_l(void) { return 0; }
u32 board_cap_query_m(void) { return 1; }
u32 board_dsp_boot_flag(void) { return 0; }
u32 board_once_flag_set(void) { return 0; }

namespace {
u32 g_marker_board_bytes;
}  // namespace

u32 board_map_marker(u32 value) {
    g_marker_board_bytes = value;
    return value;
}
u32 board_marker_board_bytes(void) { return g_marker_board_bytes; }
u32 board_map_ui(u32 value) { return value; }
u32 board_map_local_a(u32 value) { return value; }
u32 board_map_local_b(u32 value) { return value; }
u32 board_line_from_sys_id(u32 id) { return ioline_from_sys_line_id(id); }
u32 board_line_to_sys_id(u32 line) { return ioline_to_sys_line_id(line); }
u32 board_sys_id_is_line(u32 id) { return ioline_sys_line_id_is_line(id); }
