// board/platform.h: the board-wide services of the board layer: the earliest hardware set-up,
// the secondary interrupt controller behind processor interrupt 12 and the dispatch of its
// sources, the shutdown sequence of the power-down path, the board's constant capability
// answers, the device name and a few conversions.
//
// Secondary interrupt controller: mask register 0x80000190 (a set bit enables the source),
// written from a u16 shadow; pending register 0x80000194 (reading it acknowledges). Its sources
// are cascaded onto processor interrupt 12. The interrupt routine reads the pending word, gives
// the UART units' receive fast path its turn, reads the pending word again and acknowledges
// interrupt 12; the deferred part then runs the handler of each source that was pending and is
// unmasked, in this order:
//
//   bit 2 (0x004) UART unit 2   receive ring 2 (the UART receive path's ring_service)
//   bit 0 (0x001) UART unit 0   receive ring 0
//   bit 1 (0x002) UART unit 1   receive ring 1
//   bit 5 (0x020) GPIO          ioline_gpio_irq_scan
//   bit 8 (0x100) front panel   panel_status_isr
//
// Bit 3 (0x008) is the serial peripheral bus, masked by spi_init and never served.
// The controller is masked from board_early_init until irq2_attach; each driver unmasks its
// own source (GPIO by gpio_init, the front panel by panel_status_start, a UART channel when it
// is opened).
//
// The UART receive path (the fast path, the rings' deferred handlers and their reset) is the
// serial ports' (ports/uart_channel.h): the system's wiring registers it (irq2_set_uart_ops)
// before irq2_attach. Without it the UART sources are acknowledged and dropped.
//
// Calls: mask changes from any context (interrupts masked inside); board_early_init before the
// kernel runs threads; irq2_set_uart_ops and irq2_attach from the start routine; board_shutdown
// from the power-down path; the queries from anywhere.
#pragma once
#include "platform/types.h"

constexpr u32 IRQ2_MASK_REG = 0x80000190;
constexpr u32 IRQ2_PENDING_REG = 0x80000194;
constexpr u32 IRQ2_VECTOR = 12;  // the processor interrupt the sources are cascaded onto

enum : u32 {
    IRQ2_BIT_UART0 = 0x001,
    IRQ2_BIT_UART1 = 0x002,
    IRQ2_BIT_UART2 = 0x004,
    IRQ2_BIT_SPI = 0x008,
    IRQ2_BIT_GPIO = 0x020,
    IRQ2_BIT_PANEL = 0x100,
};

// Context markers (runtime/task.h) of the board's interrupt paths: the GPIO scan's callbacks,
// its two kinds of debounce expiry, and the front-panel status callbacks.
constexpr u32 BOARD_CTX_GPIO_IRQ = 20;
constexpr u32 BOARD_CTX_GPIO_DEBOUNCE = 21;
constexpr u32 BOARD_CTX_GPIO_TOGGLE = 22;
constexpr u32 BOARD_CTX_PANEL = 23;

// Board control := (value AND 0x68811) OR 0x16000; processor interrupt mask := 0; secondary
// mask := 0; clears a pending interrupt 12 and reads the secondary pending word; enables
// interrupt 12 in the processor's mask; gpio_init; clears GPIO 10; clears board control bit 17.
void board_early_init(void);

// The UART receive path behind sources 0, 1 and 2; receive ring n belongs to UART unit n. A null
// field is skipped.
constexpr u32 IRQ2_UART_RINGS = 3;
struct Irq2UartOps {
    // The interrupt routine's fast path, interrupts masked: drains the units' receive FIFOs and
    // returns the source bits of the units that had data.
    u32 (*rx_isr)(u32 pending);
    void (*ring_service)(u32 ring);  // the deferred part: ring 0..2's news to its owner
    void (*ring_reset)(u32 ring);    // irq2_attach: empties ring 0..2
};
void irq2_set_uart_ops(const Irq2UartOps &ops);  // keeps a copy

// With interrupts masked: clear / set bits of the mask shadow and write it out.
void irq2_mask_clear(u32 bits);
void irq2_mask_set(u32 bits);
u16 irq2_mask(void);  // the shadow

// Masks every source and drops what is pending, resets the three receive rings and attaches
// the cascade on interrupt 12 (rising edge), then unmasks interrupt 12. A mask that is not 0
// on entry, and a second attachment, record an event (and go on).
void irq2_attach(void);
void board_irq2_attach(void);  // the board layer's forwarding of irq2_attach

// The power-down sequence: clears board control bits 9 and 8; clears GPIO 11; expander port 1
// := 0 (starting the expander first if it was not yet); board_aux_ctrl_on; clears board control
// bit 1; board_supply_shutdown; spi_shutdown. From a thread: the expander's mutex.
void board_shutdown(void);

// Copies at most length - 1 characters of the device name "ZNQW40" into buffer and terminates
// it at position length - 1 (or earlier, after the name). length 0 writes nothing.
void board_device_name(u32 length, char *buffer);

// (a - b - 19) * 26843 / 32768, truncating; outside -32768..32767 records an event and is
// truncated to 16 bits.
s16 board_scaled_difference(s32 a, s32 b);

// Constant answers of this board.
u8 board_platform_type(void);    // 1
u32 board_cap_query_a(void);     // 0
u32 board_cap_query_b(void);     // 0
u32 board_cap_query_c(void);     // 0
u32 board_cap_query_d(void);     // 0
u32 board_cap_query_e(void);     // 0
u32 board_cap_query_f(void);     // 0
u32 board_cap_query_g(void);     // 0
u32 board_cap_query_h(void);     // 1
u32 board_cap_query_i(void);     // 7
u32 board_cap_query_j(void);     // 250
u32 board_cap_query_k(void);     // 0
u32 board_cap_query_l(void);     // 0
u32 board_cap_query_m(void);     // 1
u32 board_dsp_boot_flag(void);   // 0
u32 board_once_flag_set(void);   // 0

// Pass-through queries: another board may map these values; this one returns them unchanged.
// The board marker hands its board record's first two bytes here (big-endian, first byte high);
// this board keeps them, for board_marker_board_bytes, and returns them unchanged.
u32 board_map_marker(u32 value);
u32 board_marker_board_bytes(void);  // the two bytes last handed over; 0 before the check
u32 board_map_ui(u32 value);       // the UI engine
u32 board_map_local_a(u32 value);  // the board layer
u32 board_map_local_b(u32 value);
// The logical-line id mapping for the configurable lines (board/ioline.h).
u32 board_line_from_sys_id(u32 id);
u32 board_line_to_sys_id(u32 line);
u32 board_sys_id_is_line(u32 id);

// Event lines.
enum : s32 {
    IRQ2_EVLOG_MASK_NOT_CLEAR = 3141,  // irq2_attach with sources unmasked (the shadow)
    IRQ2_EVLOG_ATTACHED_TWICE = 3142,
    BOARD_EVLOG_SCALED_RANGE = 3143,   // board_scaled_difference out of 16 bits (the value)
};

// ---------------------------------------------------------------------------------------------
// For tests: whether the cascade is attached.
bool irq2_attached_for_tests(void);
