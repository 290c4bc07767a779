// board/ioline.h: logical lines, the 21 numbered digital lines (0..20; IOLINE_NONE is none)
// that the rest of the system uses instead of GPIO numbers: accessory inputs and outputs, the
// configurable lines and the UART channels' flow-control lines. The board description
// (board/gpio.h) maps each line to an input GPIO, an output GPIO and a kind. A line is claimed
// either as a monitored input or as an output with a polarity; monitored lines report changes
// through a callback from the GPIO interrupt, optionally debounced; latched outputs keep their
// level across restarts in NV item 47 (NV_ITEM_OUTPUT_LINE_LEVELS).
//
// Polarity: 1 active high (read and driven as is), 0 active low (inverted); any other value
// inverts reads and never drives. A line has one owner at a time, enforced by the mode checks.
//
// Calls: the claims, reads and writes from any task (register and shadow changes are made with
// interrupts masked). Callbacks run in the GPIO source's deferred handler (context marker 20)
// or in a debounce timer's expiry (markers 21 and 22), with the scheduler locked: they must not
// block. ioline_set_output of a latched line saves NV item 47: from a task only.
#pragma once
#include "platform/types.h"

struct Timer;

constexpr u32 IOLINE_COUNT = 21;
constexpr u32 IOLINE_NONE = 21;
constexpr u32 IOLINE_ACTIVE_LOW = 0;
constexpr u32 IOLINE_ACTIVE_HIGH = 1;
constexpr u32 IOLINE_LINE0_POLARITY = 2;  // line 0's polarity word at start

// Result codes; a failed check changes nothing (except as said at ioline_start_monitor).
enum : u32 {
    IOLINE_OK = 0,
    IOLINE_NOT_MONITORED = 1,
    IOLINE_NOT_OUTPUT = 2,
    IOLINE_BUSY = 3,         // in use as something else, or claimed with another polarity
    IOLINE_NOT_PRESENT = 4,  // kind 0
    IOLINE_OUTPUT_ONLY = 5,  // kind 1
    IOLINE_BAD_LINE = 6,     // above 20
    IOLINE_NO_INPUT = 7,     // input GPIO absent
    IOLINE_NO_OUTPUT = 8,    // output GPIO absent
    IOLINE_NO_CALLBACK = 9,
};

enum : u32 {
    IOLINE_MODE_FREE = 0,
    IOLINE_MODE_MONITORED = 1,
    IOLINE_MODE_OUTPUT = 2,
};

// Latched levels, the 21 u32 words of NV item 47.
enum : u32 {
    IOLINE_LATCH_NEVER = 0,
    IOLINE_LATCH_INACTIVE = 1,
    IOLINE_LATCH_ACTIVE = 2,
};

using IolineCallback = void (*)(u32 line, u32 level);

// Claims the line as a monitored input (checks: 6, 7, 3 when not free, 5 for kind 1). Stores
// polarity, debounce time (0: none) and toggle flag, creates the debounce timer when the time
// is not 0, clears the callback; mode := monitored. Kind 3 drives its output GPIO high (8 when
// it has none: the line stays monitored); kind 2 makes its pin an input.
//
// Debouncing with toggle 0: an edge masks the line's interrupt and starts the timer; at expiry
// the interrupt is enabled again and the callback gets the level read then (on every expiry,
// changed or not), so a burst of edges gives one callback, debounce_ms after the first edge.
// With toggle 1: the first edge calls back at once with the last reported level flipped; the
// expiry calls back only when the real level differs from the last reported one.
u32 ioline_start_monitor(u32 line, u32 polarity, u8 debounce_ms, u32 toggle);
// Checks 6, 7, 1 (not monitored), 9 (null callback); stores the callback and enables the input
// GPIO's interrupt.
u32 ioline_attach_irq(u32 line, IolineCallback callback);
// Checks 6, 7; clears the callback and disables the input GPIO's interrupt.
u32 ioline_detach_irq(u32 line);
// Claims the line as an output (checks 6, 8, 3 when monitored or claimed with another polarity,
// 4 for kind 0); claiming again with the same polarity is fine. Kind 2 makes its pin an output.
u32 ioline_claim_output(u32 line, u32 polarity);
// Checks 6, 7; detaches the interrupt, frees the line, deletes its debounce timer; kind 3
// drives its output GPIO high (8 when it has none), kind 2 makes its pin an input.
u32 ioline_release(u32 line);
// Check 2 (not claimed as an output). Drives the output GPIO by the polarity (level 0/1); then,
// when the line is latched, records the level and saves NV item 47.
u32 ioline_set_output(u32 line, u32 level);
// 0/1: the input GPIO's level (0 when absent), inverted unless the polarity is 1. No checks.
u32 ioline_read(u32 line);
// 1 when the line is an output and its output GPIO's latch equals the polarity (0/1).
u32 ioline_output_active(u32 line);
// mask 0 clears the latched mask (gpio_init does this). Otherwise reads NV item 47 and drives
// each line of the mask to its stored level (active when it was stored active and the read
// succeeded, else inactive); a line that cannot be driven is fatal. Then latched mask := mask.
void ioline_set_latched(u32 mask);
u32 ioline_latched_mask(void);

// The application interface's system line ids: 18..35 are lines 0..17.
u32 ioline_from_sys_line_id(u32 id);     // 0 and 36..39 give IOLINE_NONE; others record too
u32 ioline_to_sys_line_id(u32 line);     // line + 18; records an event above 20
u32 ioline_sys_line_id_is_line(u32 id);  // 1 for 18..35; records an event outside 18..39

// The GPIO source's deferred handler (board/platform.h): reads the banks' enabled pending edges
// and serves the monitored lines whose input GPIO has one.
void ioline_gpio_irq_scan(void);
// The debounce timers' expiry function.
void ioline_debounce_expiry(Timer *timer);

// Event lines.
enum : s32 {
    IOLINE_EVLOG_FROM_SYS_ID = 3131,   // an id outside 0, 18..39 (the id)
    IOLINE_EVLOG_TO_SYS_ID = 3132,     // a line above 20 (the line)
    IOLINE_EVLOG_IS_LINE = 3133,       // an id outside 18..39 (the id)
};

// ---------------------------------------------------------------------------------------------
// For tests: a line's mode and polarity words.
u32 ioline_mode_for_tests(u32 line);
u32 ioline_polarity_for_tests(u32 line);

// ---------------------------------------------------------------------------------------------
// The configurable accessory lines' input functions (lines/ioline_func.cpp): the emergency input
// and the external status inputs (functions 1 and 2). Any task; the answers read the lines as
// they are now.
bool ioline_emergency_configured(void);  // a line is assigned to the emergency input
bool ioline_emergency_line_active(void); // assigned and its line reads 1
bool ioline_func1_configured(void);      // a line is assigned to external status input 1
bool ioline_func2_configured(void);      // likewise input 2
bool ioline_func1_active(void);          // assigned and its line reads 1
bool ioline_func2_active(void);          // likewise input 2
