// board/hal.h: the HAL task (9) and its board services: the hardware watchdog tick, the volume
// level with its override, the 30-input status word, the display level (contrast), power and
// frame output, and the two blinking indicators with their test sequence and level registers.
//
// Watchdog tick: a one-shot timer posts HAL_MSG_WATCHDOG to the HAL task HAL_TICK_MS after the
// last one was handled; the handler kicks the hardware watchdog and starts the timer again. The
// kick therefore happens only while the HAL task handles its mailbox: a HAL task stuck in one
// message stops its kicks (the WDOG task still feeds the watchdog and ends a silent HAL task
// with fatal(9, its work) 30 s after a ping, runtime/wdog.h).
//
// Volume level: output = base + v x (255 - base) / 255, v being the ambient light level (the
// control value, adc_light_level) or an override level. The override record lives in the RAM
// block that survives a restart (CrashBlock::volume_override), so an override active before a
// restart holds after it until the control moves by its distance or it is cancelled. A power-up
// or a cold start clears it.
//
// Input word: 32 bits, a bit that reads 0 is an active input. It is the board status word
// (board/iohi.h): read at hal_input_init (IO_LO_HP start), again at each hal_input_refresh
// (IO_LO_HP poll), and changed part by part through hal_input_set_bits (a deferred call in the
// PERS task). Input n (0..29) has one bit of the word, or none on this board (inputs 0, 24, 25,
// 28, 29 read HAL_INPUT_NO_MASK). Changes go to the change callback in input order.
//
// Calls: hal_task_start and hal_handle_message are the HAL task's entry points; the volume
// requests from any task (they post to the HAL task); the input word from any task (its mutex),
// hal_input_state_live also from the power-down loop, which runs after the other tasks were
// killed and reads the board's lines as they are now, without the mutex; the display calls from
// the UI tasks (the display driver's mutex); hal_periodic_init and hal_indicator_tick from
// PERIODIC_INDICATOR; the indicator calls from any task (the drives go through the expander's
// mutex), never from an interrupt handler or an alarm function.
#pragma once
#include "platform/types.h"
#include "runtime/message.h"

constexpr u32 HAL_TICK_MS = 100;

// Messages of the HAL task.
constexpr MessageId HAL_MSG_WATCHDOG = 0x7807;   // the tick: kick, start the timer again
constexpr MessageId HAL_MSG_VOLUME = 0x8805;     // byte 8 the base level, byte 9 kept
constexpr MessageId HAL_MSG_8807 = 0x8807;       // byte 8 bit 0; accepted, no effect
constexpr MessageId HAL_MSG_8808 = 0x8808;       // an accessory output (UI): none fitted
constexpr MessageId HAL_MSG_8809 = 0x8809;       // accepted, no effect
constexpr MessageId HAL_MSG_IND_SET = 0x880A;    // the indicator GPIO: set
constexpr MessageId HAL_MSG_IND_CLEAR = 0x880B;  // clear
constexpr MessageId HAL_MSG_IND_CLEAR_TWICE = 0x880C;  // clear, clear
constexpr MessageId HAL_MSG_IND_PULSE = 0x880D;  // set, clear
constexpr MessageId HAL_MSG_IND_SET_TWICE = 0x880E;  // set, set
// To the UI engine (task 8): the result of a contrast step at byte 8 (1 changed, 0 at a limit).
constexpr MessageId HAL_MSG_CONTRAST_STEP = 0x8405;
// This board has no indicator GPIO: 255 is outside the GPIO range and gpio_set ignores it.
constexpr u32 HAL_INDICATOR_GPIO = 255;

// Event lines.
enum : s32 {
    HAL_EVLOG_MESSAGE = 178,           // a message id outside the table (the id)
    HAL_EVLOG_INIT_AGAIN = 262,        // hal_input_init called again
    HAL_EVLOG_REFRESH_EARLY = 287,     // before hal_input_init, likewise the lines below
    HAL_EVLOG_STATE_EARLY = 314,
    HAL_EVLOG_STATE_LIVE_EARLY = 344,
    HAL_EVLOG_LIST_EARLY = 411,
    HAL_EVLOG_SET_BITS_EARLY = 231,
    HAL_EVLOG_SET_BITS_ZERO = 232,     // hal_input_set_bits with mask 0
    HAL_EVLOG_INPUT_RANGE = 3290,      // an input above 29 (the input): answered as absent
    HAL_EVLOG_LEVEL_POSITION = 574,    // hal_indicator_level_select above 3 (the position)
    HAL_EVLOG_DISPLAY_INFO = 3291,     // hal_display_info without a record
    HAL_EVLOG_KEYPAD_STEP = 3292,      // hal_keypad_backlight above 3 (the step)
};

void hal_task_start(void);
void hal_handle_message(TaskMessage *message);
void hal_watchdog_timer_cb(void);

// ---------------------------------------------------------------------------------------------
// Volume level.

// The level callback: (output level 0..255, source 0 the base request, 1 tracking or override).
using HalVolumeCallback = void (*)(u32 level, u32 source);
// The override record as kept in the surviving RAM, one byte each.
struct HalVolumeOverride {
    u8 last;         // the override level or control value last applied, or the last output
    u8 at_override;  // the control value when the override was set
    u8 distance;     // the control movement that ends the override
    u8 active;
};
static_assert(sizeof(HalVolumeOverride) == 4);

// Stores callback (kept) and sends HAL_MSG_VOLUME with level and byte to the HAL task.
void hal_request_volume(u8 level, u8 byte, HalVolumeCallback callback);
// Posts the override (level, distance = percent x 255 / 100) to the HAL task.
void hal_volume_override(u8 level, u8 distance_percent);
void hal_volume_cancel_override(void);
u8 hal_volume_level(void);             // the record's last value
void hal_volume_suppress_tracking(void);
HalVolumeOverride hal_volume_override_record(void);

// ---------------------------------------------------------------------------------------------
// Input word.
constexpr u32 HAL_INPUTS = 30;
constexpr u32 HAL_INPUT_NO_MASK = 4;   // hal_input_state of an input without a bit on this board
constexpr u32 HAL_INPUT_CLEAR = 0;     // its bit is set: inactive
constexpr u32 HAL_INPUT_ACTIVE = 1;    // its bit is clear
constexpr u32 HAL_DB_VARIANT = 3;
constexpr u32 HAL_FIELD_VARIANT = 0x30301;
constexpr u32 HAL_VARIANT_DEFAULT = 2;  // when database 3 is not open

// Input 0..29: HAL_INPUT_NO_MASK when it has no bit, else 1 while its bit is clear (active) and
// 0 while set, from the stored word.
u32 hal_input_state(u32 input);
// The same answer from the board as it is now (iohi_status_refresh), not the stored word.
u32 hal_input_state_live(u32 input);
// The inputs present on this board's variant (database 3 field 0x30301, 2 while it is closed)
// that have a bit, in input order, at most max into out. Returns the count.
u32 hal_input_list(u32 max, u8 *out);
// The input's bit in the board status word (0 for an input without one or above 29).
u32 hal_input_bit(u32 input);
// The input's report code (255 for an input above 29).
u8 hal_input_report_code(u32 input);

void hal_input_init(void);
void hal_input_refresh(void);
// Posts a deferred call to the PERS task (11) that replaces the masked bits of the word
// (new = old ^ ((value ^ old) & mask)) and applies it; used by the board status sources.
void hal_input_set_bits(u32 mask, u32 value);
// The deferred call's function: payload is HalInputBits.
struct HalInputBits {
    u32 mask;
    u32 value;
};
static_assert(sizeof(HalInputBits) == 8);
void hal_input_apply_bits(void *payload);
u32 hal_input_word(void);

// Change callback: (input, 1 now active / 0 now inactive), in the task that changed the word.
using HalInputCallback = void (*)(u32 input, u32 active);
using HalInputHook = void (*)(void);
HalInputCallback hal_input_set_callback(HalInputCallback callback);  // returns the previous one
void hal_input_set_hook23(HalInputHook hook);  // called first when input 23 becomes active
// One watcher of one input: called in the task that changed the word, after each change of that
// input (either way), whatever the change callback is. A null watch removes it.
void hal_input_set_watch(u32 input, HalInputHook watch);

// Report client: 3-byte records {report code, 1 active / 0 released, 2} for input changes (in
// the PERS task) and {4 knob 0 / 3 knob 1, position, 2} for knob moves.
constexpr u32 HAL_REPORT_BYTES = 3;
using HalReportClient = void (*)(const u8 *record);
void hal_input_attach_client(HalReportClient client);
void hal_input_detach_client(void);
void hal_input_report(u32 input, u32 active);
void hal_input_report_aux(u32 knob, u32 position, u32 direction, u32 steps);

// Selectors: the front panel's knobs 0 (16 positions) and 1 (3 positions, when configured) as
// the UI takes them. hal_selector_info answers the positions (0: not available) and whether
// selector 0 may run as an endless control. The callback (one; a later call replaces it) gets
// every settled change (index, position, direction 0 none / 1 up / 2 down, steps) in the IO_HI
// task, and is called at once for selector 1 and then selector 0 with the positions held; a
// callback installed before it (the report client's) is called after it. hal_selector_resync
// forgets the reported position and reports the position read now after 250 ms.
using HalSelectorCallback = void (*)(u32 index, u32 position, u32 direction, u32 steps);
u32 hal_selector_info(u32 index, u8 *option);
void hal_set_selector_callback(HalSelectorCallback callback);
u32 hal_selector_position(u32 index);
void hal_selector_resync(u32 index);

// ---------------------------------------------------------------------------------------------
// Display level (contrast) and power.
constexpr u8 HAL_CONTRAST_MID = 31;        // level 50 % on any board
constexpr u8 HAL_DISPLAY_LEVEL_STORED = 255;
constexpr u8 HAL_DISPLAY_LEVEL_DEFAULT = 50;
constexpr u32 HAL_DB_DISPLAY = 2;
constexpr u32 HAL_FIELD_DISPLAY_LEVEL = 0x22604;
enum : u32 { HAL_STEP_UP = 0, HAL_STEP_DOWN = 1, HAL_STEP_REAPPLY = 3 };

// level 0..100 (clamped) or HAL_DISPLAY_LEVEL_STORED; NV item 44, when stored, decides instead.
void hal_set_display_level(u8 level);
void hal_display_apply(void);             // writes contrast + offset, clamped to the board's range
void hal_display_set_level_and_apply(u8 level);
// Steps 0 (up) and 1 (down) send HAL_MSG_CONTRAST_STEP to the UI engine and return its result;
// step 3 re-applies the stored level; others do nothing (0).
u32 hal_display_step(u32 step);
void hal_display_power(u32 flag);         // display on (not 0) or off
void hal_display_set_contrast_raw(s8 value);
u8 hal_display_contrast(void);
u8 hal_display_level(void);

// Frame output. hal_display_start brings the controller up (display_init: a second start is
// fatal). The frame is the UI's 1024-byte screen buffer (kept until hal_display_clear_callback);
// hal_display_refresh sends it while output is not suspended.
void hal_display_start(void);                      // clears the suspension, then display_init
void hal_set_display_callback(const u8 *frame);    // a null frame is fatal (0, 0)
void hal_display_clear_callback(void);             // forgets the frame, display_off
void hal_display_refresh(void);                    // board_display_call (frame)
void hal_display_suspend(u32 flag);                // not 0: refreshes and resumes are skipped
// Unless suspended: the level (as hal_set_display_level), applied, and the controller's restart
// sequence with display on (display_on).
void hal_display_resume(u8 level);
u32 hal_display_suspended(void);

// The display as the UI sees it. Without a display (board_hw_byte_1 0) every field is 0 but
// backlight_steps.
constexpr u8 HAL_BACKLIGHT_STEPS = 1;  // the display backlight is switched on or off
struct DisplayInfo {
    u16 width;           // pixels per row
    u16 height;          // pixel rows
    u16 aspect_x;        // pixel aspect numerator
    u16 aspect_y;        // pixel aspect denominator
    u32 kind;            // 0 no display, 1 one bit per pixel, 2 more
    u8 reserved;         // 0
    u8 backlight_steps;  // highest backlight level
    u8 contrast_span;    // contrast maximum - minimum
    u8 bits_per_pixel;
};
static_assert(sizeof(DisplayInfo) == 16);
void hal_display_info(DisplayInfo *info);  // info borrowed; null is recorded and refused

// Panel operations the UI calls that this board has no hardware for: no effect.
void hal_aux_output(u32 flag);
void hal_nop_panel(u32 value, u32 flag);
void hal_keypad_backlight_line(u32 on);
// The keypad backlight: step 0..3 writes the keypad brightness table's entry to the keypad
// backlight register (a step above 3 is recorded and 3 used). The table starts as
// HAL_LEVEL_TABLE; hal_set_keypad_curve replaces it (table borrowed, HAL_LEVEL_POSITIONS bytes).
void hal_keypad_backlight(u32 step);
void hal_set_keypad_curve(const u8 *table);
u32 hal_board_status_byte(void);  // 0

// ---------------------------------------------------------------------------------------------
// The PERIODIC_INDICATOR task's share: its start (the control value's first read and the
// indicator table), and its step every 50 ms (the control value check that moves the volume
// with the ambient light, the indicator patterns and the test sequence).
void hal_periodic_init(void);
void hal_indicator_tick(void);

// ---------------------------------------------------------------------------------------------
// Indicators. Keys 0..9 name indicators; this board fits key 7 (expander port 0 bit 2) and key 8
// (port 0 bit 1). Calls naming a key above 9 or a key the board does not fit do nothing. Times
// count in 50 ms ticks, rounded up. The table initialises on first use (hal_periodic_init or a
// key listing) with both indicators off; before that every key is unknown.
constexpr u32 HAL_INDICATOR_TICK_MS = 50;
constexpr u32 HAL_INDICATOR_MAX_KEY = 9;
constexpr u32 HAL_INDICATOR_KEY_A = 7;
constexpr u32 HAL_INDICATOR_KEY_B = 8;
constexpr u32 HAL_INDICATOR_TEST_STEP_TICKS = 20;  // the test sequence moves on once a second
constexpr u32 HAL_LEVEL_POSITIONS = 4;
// Both level tables: position 0..3 -> register byte.
constexpr u8 HAL_LEVEL_TABLE[HAL_LEVEL_POSITIONS] = {0, 25, 128, 255};
constexpr u32 HAL_INDICATOR_LIST_KIND = 1;    // hal_indicator_keys' *kind
constexpr u32 HAL_INDICATOR_COUNT_KIND = 4;   // hal_indicator_keys' *count_kind: level steps

void hal_indicators_init(void);  // later calls do nothing
u32 hal_indicators_active(void);  // 1 from hal_indicators_init on
// active 0 switches the key off at the next tick. Otherwise the next tick lights it for on ms,
// then it stays dark for off ms and lit again, in turn (lit for good when off ms is 0), until
// duration ms have passed (0: for good).
void hal_indicator_set(u32 key, u32 active, u32 on_ms, u32 off_ms, u32 duration_ms);
void hal_indicator_on(u32 key);    // lit for good, at once
void hal_indicator_off(u32 key);   // dark, at once
u32 hal_indicator_active(u32 key); // 1 while its pattern runs
// Lists the fitted keys in order (at most max into keys) and returns the count; *kind :=
// HAL_INDICATOR_LIST_KIND, *count_kind := HAL_INDICATOR_COUNT_KIND.
u32 hal_indicator_keys(u32 *kind, u32 max, u8 *keys, u32 *count_kind);
// The panel test: once a second the current key goes off and the next on (0, 1, 3, 6, 7, 8, 0,
// ...), and the keypad backlight takes the next level position (1, 2, 3, 0, ...). Start clears
// the idle flag; stop sets it and, at the next tick, ends the test: the key off, the keypad
// backlight at position 0.
void hal_indicator_test_start(void);
void hal_indicator_test_stop(void);
u32 hal_indicator_test_running(void);
// The idle flag (1 from start-up: normal indication runs; 0 while a panel test owns the keys).
void hal_indicator_idle_set(void);
void hal_indicator_idle_clear(void);
u32 hal_indicator_idle_get(void);
// The indicators' brightness: the indicator brightness table's entry for position; a position
// above 3 is recorded and 3 used. The table starts as HAL_LEVEL_TABLE; hal_set_indicator_curve
// replaces it (table borrowed, HAL_LEVEL_POSITIONS bytes) for the next selection.
void hal_indicator_level_select(u32 position);
void hal_set_indicator_curve(const u8 *table);

// The indicator GPIO, twice: set (flag not 0) or clear.
void hal_indicator_outputs(u32 flag);
