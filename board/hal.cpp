// board/hal.cpp
#include "board/hal.h"

#include <array>
#include <cstring>

#include "BaseLibrary/small_services.h"
#include "board/adc.h"
#include "board/display.h"
#include "board/expander.h"
#include "board/frontpanel.h"
#include "board/gpio.h"
#include "board/iohi.h"
#include "platform/kernel/kernel.h"
#include "runtime/crash.h"
#include "hooks/evlog.h"
#include "hooks/fatal.h"
#include "hooks/heap.h"
#include "runtime/task.h"
#include "runtime/timer.h"
#include "storage/config_db.h"
#include "storage/config_read.h"
#include "storage/nv_store.h"

namespace {

// ---------------------------------------------------------------------------------------------
// Watchdog tick.
Timer *g_tick;

// ---------------------------------------------------------------------------------------------
// Volume level.
struct VolumeState {
    u16 base;
    u8 control;            // the last value of adc_light_level
    bool control_read;     // the control has been read once
    bool tracking;         // the tracking callback is installed (after the first base request)
    bool suppressed;       // tracking suppressed for good
    HalVolumeCallback callback;
};
VolumeState g_volume;

struct OverridePayload {
    u8 level;
    u8 percent;
};

// The record in the RAM block that survives a restart.
HalVolumeOverride *override_record(void) {
    static_assert(sizeof(CrashBlock::volume_override) == sizeof(HalVolumeOverride));
    return reinterpret_cast<HalVolumeOverride *>(crash_block()->volume_override);
}

u8 read_control(void) {
    u8 level = 0;
    adc_light_level(&level);
    return level;
}

u32 distance_of(u8 a, u8 b) { return a > b ? a - b : b - a; }

// Stores v as the last value and gives the level callback base + v x (255 - base) / 255.
void volume_output(u8 v) {
    override_record()->last = v;
    const u32 base = g_volume.base;
    const u32 output = base + v * (255 - base) / 255;
    if (g_volume.callback != nullptr) {
        g_volume.callback(output, 1);
    }
}

void volume_start(u8 level) {
    HalVolumeOverride *r = override_record();
    g_volume.base = level;
    const u8 value = g_volume.control_read ? g_volume.control : read_control();
    if (r->active != 0 && distance_of(value, r->at_override) >= r->distance) {
        r->active = 0;
    }
    if (r->active != 0) {
        volume_output(r->last);
    } else {
        r->distance = 0;
        r->at_override = 0;
        const u32 output = level + value * (255u - level) / 255u;
        r->last = static_cast<u8>(output);
        if (g_volume.callback != nullptr) {
            g_volume.callback(output, 0);
        }
    }
    g_volume.tracking = true;
}

// The tracking callback: the control moved.
void volume_track(u8 value) {
    HalVolumeOverride *r = override_record();
    g_volume.control = value;
    if (r->active != 0 && distance_of(value, r->at_override) >= r->distance) {
        r->active = 0;
    }
    if (r->active == 0) {
        volume_output(value);
    }
}

// The periodic check: a move of more than 7 either way, a drop to 0, or the first read.
void control_check(void) {
    const u8 value = read_control();
    const bool first = !g_volume.control_read;
    const bool moved = distance_of(value, g_volume.control) > 7;
    const bool dropped = value == 0 && g_volume.control != 0;
    if (!first && !moved && !dropped) {
        return;
    }
    g_volume.control = value;
    g_volume.control_read = true;
    if (!g_volume.suppressed && g_volume.tracking) {
        volume_track(value);
    }
}

void override_set(void *payload) {
    OverridePayload p;
    std::memcpy(&p, payload, sizeof p);
    HalVolumeOverride *r = override_record();
    r->distance = static_cast<u8>(p.percent * 255u / 100u);
    r->at_override = g_volume.control;
    r->active = 1;
    volume_output(p.level);
}

void override_cancel(void *) {
    HalVolumeOverride *r = override_record();
    if (r->active != 0) {
        volume_output(g_volume.control);
    }
    r->active = 0;
}

// ---------------------------------------------------------------------------------------------
// Input word.
constexpr u32 NO_MASK = 0xFFFFFFFF;
constexpr u8 ALL = 0xF;   // variants 0..3
constexpr u8 V02 = 0x5;   // variants 0 and 2
constexpr u8 V012 = 0x7;  // variants 0..2

struct HalInput {
    u8 variants;  // bit v: present on variant v
    u32 mask;     // its bit in the word, NO_MASK when absent
    u8 code;      // report code
};
constexpr u32 bit(u32 n) { return 1u << n; }
constexpr HalInput kInputs[HAL_INPUTS] = {
    {ALL, NO_MASK, 255}, {V02, bit(5), 40},   {V02, bit(6), 30},   {V02, bit(7), 31},
    {V02, bit(8), 32},   {V02, bit(9), 33},   {V02, bit(10), 34},  {V02, bit(11), 35},
    {V02, bit(12), 36},  {V02, bit(13), 37},  {V02, bit(14), 38},  {V02, bit(20), 39},
    {V02, bit(21), 41},  {V012, bit(16), 12}, {V012, bit(17), 13}, {V012, bit(18), 14},
    {V012, bit(19), 15}, {ALL, bit(1), 16},   {ALL, bit(2), 17},   {ALL, bit(3), 18},
    {ALL, bit(4), 19},   {ALL, bit(29), 20},  {ALL, bit(30), 21},  {ALL, bit(0), 25},
    {ALL, NO_MASK, 61},  {ALL, NO_MASK, 50},  {ALL, bit(27), 2},   {ALL, bit(28), 1},
    {ALL, NO_MASK, 70},  {ALL, NO_MASK, 71},
};
constexpr u32 HOOK_INPUT = 23;

struct InputState {
    u32 word;
    bool initialised;
    KMutex mutex;
    HalInputCallback callback;
    HalInputHook hook23;
    u32 watch_input;
    HalInputHook watch;
    HalReportClient client;
    HalInputCallback saved_callback;
    IohiKnobCallback saved_knob;
};
InputState g_input;

// Records line when the word is not initialised yet; true when it is.
bool input_ready(s32 line, const void *pc) {
    if (g_input.initialised) {
        return true;
    }
    evlog_record(line, pc, 0, 0);
    return false;
}

u32 state_in(u32 input, u32 word, const void *pc) {
    if (input >= HAL_INPUTS) {
        evlog_record(HAL_EVLOG_INPUT_RANGE, pc, input, 0);
        return HAL_INPUT_NO_MASK;
    }
    const u32 mask = kInputs[input].mask;
    if (mask == NO_MASK) {
        return HAL_INPUT_NO_MASK;
    }
    return (word & mask) == 0 ? HAL_INPUT_ACTIVE : HAL_INPUT_CLEAR;
}

// The word takes new; the change callback hears each changed input in input order.
void input_apply(u32 next) {
    u32 changed = g_input.word ^ next;
    g_input.word = next;
    if (g_input.watch != nullptr && g_input.watch_input < HAL_INPUTS &&
        (changed & kInputs[g_input.watch_input].mask) != 0 &&
        kInputs[g_input.watch_input].mask != NO_MASK) {
        g_input.watch();
    }
    if (g_input.callback == nullptr) {
        return;
    }
    for (u32 i = 0; i < HAL_INPUTS && changed != 0; ++i) {
        const u32 mask = kInputs[i].mask;
        if (mask == NO_MASK || (changed & mask) != mask) {
            continue;
        }
        const u32 active = (next & mask) == 0 ? 1 : 0;
        if (i == HOOK_INPUT && active != 0 && g_input.hook23 != nullptr) {
            g_input.hook23();
        }
        g_input.callback(i, active);
        changed &= ~mask;
    }
}

// The mutex exists from hal_input_init on; before it the word is used as it is.
struct InputLock {
    InputLock() : held(g_input.initialised) {
        if (held) {
            kmutex_lock(&g_input.mutex);
        }
    }
    ~InputLock() {
        if (held) {
            kmutex_unlock(&g_input.mutex);
        }
    }
    InputLock(const InputLock &) = delete;
    InputLock &operator=(const InputLock &) = delete;
    bool held;
};

u32 board_variant(void) {
    // A database that holds no variant (an identity programmed without it) is the default board.
    if (!db_is_open(HAL_DB_VARIANT) || !db_has_instance(nullptr, HAL_FIELD_VARIANT, 0)) {
        return HAL_VARIANT_DEFAULT;
    }
    return db_read_field(nullptr, HAL_FIELD_VARIANT, 0, 0, 8, false, false);
}

// In the PERS task: one report to the client.
void report_deliver(void *payload) {
    if (g_input.client != nullptr) {
        g_input.client(static_cast<const u8 *>(payload));
    }
}

// ---------------------------------------------------------------------------------------------
// Display.
struct DisplayState {
    u8 contrast = HAL_CONTRAST_MID;
    u8 level;      // percent
    s8 offset;     // always 0: cleared by hal_display_set_level_and_apply
    const u8 *frame;  // the UI's screen buffer (kept)
    bool suspended;
};
DisplayState g_display;

u8 contrast_of_level(u32 level) {
    const s32 min = display_contrast_min();
    const s32 max = display_contrast_max();
    const s32 l = static_cast<s32>(level);
    if (l <= 50) {
        return static_cast<u8>(min + l * (HAL_CONTRAST_MID - min) / 50);
    }
    return static_cast<u8>(HAL_CONTRAST_MID + (l - 50) * (max - HAL_CONTRAST_MID) / 50);
}

// ---------------------------------------------------------------------------------------------
// Indicators.
using IndicatorDrive = void (*)(u32 on);
struct Indicator {
    u32 key;
    IndicatorDrive drive;
    u8 active;
    u8 restart;    // hal_indicator_set since the last tick
    u8 phase;      // 1 lit, 0 dark
    u16 on_ticks;
    u16 off_ticks;
    u16 countdown;
    u16 remaining;  // 0: for good
};
constexpr u32 INDICATORS = 2;
constexpr u32 TEST_NO_KEY = 0;

// The keypad backlight's brightness table.
std::array<u8, HAL_LEVEL_POSITIONS> g_keypad_curve = {HAL_LEVEL_TABLE[0], HAL_LEVEL_TABLE[1],
                                                      HAL_LEVEL_TABLE[2], HAL_LEVEL_TABLE[3]};

struct IndicatorState {
    std::array<Indicator, INDICATORS> table;
    u32 count;
    bool initialised;
    // The panel test.
    bool test_running;
    bool test_stop;
    u32 test_key;
    u32 test_position;
    u32 test_ticks;
    u8 idle = 1;
};
IndicatorState g_ind;

u16 ticks_of(u32 ms) {
    const u32 t = (ms + HAL_INDICATOR_TICK_MS - 1) / HAL_INDICATOR_TICK_MS;
    return static_cast<u16>(t > 0xFFFF ? 0xFFFF : t);
}

// The fitted indicator of key, or null.
Indicator *indicator_of(u32 key) {
    if (key > HAL_INDICATOR_MAX_KEY) {
        return nullptr;
    }
    for (u32 i = 0; i < g_ind.count; ++i) {
        if (g_ind.table[i].key == key) {
            return &g_ind.table[i];
        }
    }
    return nullptr;
}

// One 50 ms step of one indicator; returns the drive to apply (0/1), or -1 for none.
int indicator_step(Indicator &d) {
    if (d.restart != 0) {
        d.restart = 0;
        if (d.active == 0) {
            return 0;
        }
        d.phase = 1;
        d.countdown = d.on_ticks;
        return 1;
    }
    if (d.active == 0) {
        return -1;
    }
    if (d.remaining != 0 && --d.remaining == 0) {
        d.active = 0;
        return 0;
    }
    if (d.countdown != 0) {
        --d.countdown;
    }
    if (d.countdown != 0) {
        return -1;
    }
    if (d.phase == 1 && d.off_ticks != 0) {
        d.phase = 0;
        d.countdown = d.off_ticks;
        return 0;
    }
    d.phase = 1;
    d.countdown = d.on_ticks;
    return 1;
}

// The panel test's order of keys.
u32 test_next_key(u32 key) {
    switch (key) {
    case 1:
        return 3;
    case 3:
        return 6;
    case 8:
        return 0;
    default:
        return key + 1;
    }
}

void test_step(void) {
    if (g_ind.test_stop) {
        hal_indicator_off(g_ind.test_key);
        {
            KSchedGuard guard;
            g_ind.test_running = false;
            g_ind.test_stop = false;
            g_ind.test_key = TEST_NO_KEY;
            g_ind.test_position = 0;
            g_ind.test_ticks = 0;
        }
        board_keypad_level_write(HAL_LEVEL_TABLE[0]);
        return;
    }
    if (++g_ind.test_ticks < HAL_INDICATOR_TEST_STEP_TICKS) {
        return;
    }
    g_ind.test_ticks = 0;
    hal_indicator_off(g_ind.test_key);
    g_ind.test_key = test_next_key(g_ind.test_key);
    hal_indicator_on(g_ind.test_key);
    g_ind.test_position = (g_ind.test_position + 1) % HAL_LEVEL_POSITIONS;
    board_keypad_level_write(HAL_LEVEL_TABLE[g_ind.test_position]);
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// The task.

void hal_task_start(void) {
    g_tick = tmr_create_callback(hal_watchdog_timer_cb);
    tmr_start(g_tick, HAL_TICK_MS);
}

void hal_watchdog_timer_cb(void) { msg_send_byte(TASK_HAL, HAL_MSG_WATCHDOG, 0); }

void hal_handle_message(TaskMessage *message) {
    const u8 *body = msg_body(message);
    switch (message->id) {
    case HAL_MSG_WATCHDOG:
        wdog_kick();
        tmr_start(g_tick, HAL_TICK_MS);
        break;
    case HAL_MSG_VOLUME:
        volume_start(body[0]);
        break;
    case HAL_MSG_8807:
    case HAL_MSG_8808:
    case HAL_MSG_8809:
        break;
    case HAL_MSG_IND_SET:
        gpio_set(HAL_INDICATOR_GPIO);
        break;
    case HAL_MSG_IND_CLEAR:
        gpio_clear(HAL_INDICATOR_GPIO);
        break;
    case HAL_MSG_IND_CLEAR_TWICE:
        gpio_clear(HAL_INDICATOR_GPIO);
        gpio_clear(HAL_INDICATOR_GPIO);
        break;
    case HAL_MSG_IND_PULSE:
        gpio_set(HAL_INDICATOR_GPIO);
        gpio_clear(HAL_INDICATOR_GPIO);
        break;
    case HAL_MSG_IND_SET_TWICE:
        gpio_set(HAL_INDICATOR_GPIO);
        gpio_set(HAL_INDICATOR_GPIO);
        break;
    default:
        evlog_record(HAL_EVLOG_MESSAGE, SYS_HERE(), message->id, 0);
        break;
    }
}

void hal_indicator_outputs(u32 flag) {
    for (int i = 0; i < 2; ++i) {
        if (flag != 0) {
            gpio_set(HAL_INDICATOR_GPIO);
        } else {
            gpio_clear(HAL_INDICATOR_GPIO);
        }
    }
}

// ---------------------------------------------------------------------------------------------
// Volume level.

void hal_request_volume(u8 level, u8 byte, HalVolumeCallback callback) {
    g_volume.callback = callback;
    u8 *m = static_cast<u8 *>(mem_alloc(MSG_BYTE_LENGTH));
    std::memset(m, 0, MSG_BYTE_LENGTH);
    const TaskMessage head = {static_cast<u16>(MSG_BYTE_LENGTH), HAL_MSG_VOLUME, MSG_KIND_BUILT};
    std::memcpy(m, &head, sizeof head);
    m[8] = level;
    m[9] = byte;
    msg_send(TASK_HAL, HAL_MSG_VOLUME, reinterpret_cast<TaskMessage *>(m));
}

void hal_volume_override(u8 level, u8 distance_percent) {
    void *payload = msg_alloc_call(TASK_HAL, override_set, sizeof(OverridePayload));
    const OverridePayload p = {level, distance_percent};
    std::memcpy(payload, &p, sizeof p);
    msg_post(TASK_HAL);
}

void hal_volume_cancel_override(void) { msg_post_call(TASK_HAL, override_cancel); }

u8 hal_volume_level(void) { return override_record()->last; }

void hal_volume_suppress_tracking(void) { g_volume.suppressed = true; }

HalVolumeOverride hal_volume_override_record(void) { return *override_record(); }

// ---------------------------------------------------------------------------------------------
// Input word.

void hal_input_init(void) {
    if (g_input.initialised) {
        evlog_record(HAL_EVLOG_INIT_AGAIN, SYS_HERE(), 0, 0);
        return;
    }
    kmutex_init(&g_input.mutex);
    g_input.word = iohi_status_start();
    g_input.initialised = true;
}

void hal_input_set_watch(u32 input, HalInputHook watch) {
    g_input.watch_input = input;
    g_input.watch = watch;
}

void hal_input_refresh(void) {
    input_ready(HAL_EVLOG_REFRESH_EARLY, SYS_HERE());
    const u32 word = iohi_status_word();
    InputLock lock;
    input_apply(word);
}

u32 hal_input_state(u32 input) {
    input_ready(HAL_EVLOG_STATE_EARLY, SYS_HERE());
    return state_in(input, g_input.word, SYS_HERE());
}

u32 hal_input_state_live(u32 input) {
    input_ready(HAL_EVLOG_STATE_LIVE_EARLY, SYS_HERE());
    return state_in(input, iohi_status_refresh(), SYS_HERE());
}

u32 hal_input_list(u32 max, u8 *out) {
    input_ready(HAL_EVLOG_LIST_EARLY, SYS_HERE());
    const u32 variant = board_variant();
    u32 n = 0;
    for (u32 i = 0; i < HAL_INPUTS && n < max; ++i) {
        const HalInput &in = kInputs[i];
        if (variant < 8 && (in.variants & (1u << variant)) != 0 && in.mask != NO_MASK) {
            out[n++] = static_cast<u8>(i);
        }
    }
    return n;
}

u32 hal_input_bit(u32 input) {
    return input < HAL_INPUTS && kInputs[input].mask != NO_MASK ? kInputs[input].mask : 0;
}

u8 hal_input_report_code(u32 input) { return input < HAL_INPUTS ? kInputs[input].code : 255; }

void hal_input_set_bits(u32 mask, u32 value) {
    if (mask == 0) {
        evlog_record(HAL_EVLOG_SET_BITS_ZERO, SYS_HERE(), value, 0);
        return;
    }
    void *payload = msg_alloc_call(TASK_PERS, hal_input_apply_bits, sizeof(HalInputBits));
    const HalInputBits bits = {mask, value};
    std::memcpy(payload, &bits, sizeof bits);
    msg_post(TASK_PERS);
}

void hal_input_apply_bits(void *payload) {
    HalInputBits bits;
    std::memcpy(&bits, payload, sizeof bits);
    input_ready(HAL_EVLOG_SET_BITS_EARLY, SYS_HERE());
    InputLock lock;
    input_apply(g_input.word ^ ((bits.value ^ g_input.word) & bits.mask));
}

u32 hal_input_word(void) { return g_input.word; }

HalInputCallback hal_input_set_callback(HalInputCallback callback) {
    InputLock lock;
    const HalInputCallback previous = g_input.callback;
    g_input.callback = callback;
    return previous;
}

void hal_input_set_hook23(HalInputHook hook) {
    InputLock lock;
    g_input.hook23 = hook;
}

void hal_input_attach_client(HalReportClient client) {
    if (g_input.client != nullptr || client == nullptr) {
        return;
    }
    g_input.client = client;
    g_input.saved_callback = hal_input_set_callback(hal_input_report);
    g_input.saved_knob = iohi_set_knob_callback(hal_input_report_aux);
}

void hal_input_detach_client(void) {
    if (g_input.client == nullptr) {
        return;
    }
    hal_input_set_callback(g_input.saved_callback);
    iohi_set_knob_callback(g_input.saved_knob);
    g_input.client = nullptr;
}

void hal_input_report(u32 input, u32 active) {
    if (g_input.client == nullptr || input >= HAL_INPUTS) {
        return;
    }
    u8 *record = static_cast<u8 *>(msg_alloc_call(TASK_PERS, report_deliver, HAL_REPORT_BYTES));
    record[0] = kInputs[input].code;
    record[1] = active == 0 ? 1 : 0;
    record[2] = 2;
    msg_post(TASK_PERS);
}

void hal_input_report_aux(u32 knob, u32 position, u32, u32) {
    if (g_input.client == nullptr || knob > 1) {
        return;
    }
    const u8 record[HAL_REPORT_BYTES] = {static_cast<u8>(knob == 0 ? 4 : 3),
                                         static_cast<u8>(position), 2};
    g_input.client(record);
}

// ---------------------------------------------------------------------------------------------
// Selectors.

namespace {
HalSelectorCallback g_selector_callback;
IohiKnobCallback g_selector_chained;

void selector_dispatch(u32 knob, u32 position, u32 direction, u32 steps) {
    const HalSelectorCallback callback = g_selector_callback;
    if (callback != nullptr && knob <= 1) {
        callback(knob, position, direction, steps);
    }
    if (g_selector_chained != nullptr) {
        g_selector_chained(knob, position, direction, steps);
    }
}
}  // namespace

u32 hal_selector_info(u32 index, u8 *option) {
    u8 config[2] = {};
    if (index <= 1) {
        iohi_knob_config(index, config);
    }
    if (option != nullptr) {
        *option = config[1];
    }
    return config[0];
}

void hal_set_selector_callback(HalSelectorCallback callback) {
    g_selector_callback = callback;
    const IohiKnobCallback previous = iohi_set_knob_callback(selector_dispatch);
    if (previous != selector_dispatch) {
        g_selector_chained = previous;
    }
}

u32 hal_selector_position(u32 index) { return index <= 1 ? iohi_knob_position(index) : 0; }

void hal_selector_resync(u32 index) { iohi_knob_resync(index); }

// ---------------------------------------------------------------------------------------------
// Display.

void hal_set_display_level(u8 level) {
    u8 stored = 0;
    if (nv_read(NV_ITEM_DISPLAY_LEVEL, &stored, sizeof stored) == 1) {
        g_display.contrast = stored;
        return;
    }
    u32 l = level;
    if (l == HAL_DISPLAY_LEVEL_STORED) {
        // A configuration without the field (a programmed one may lack it) gives the default.
        l = db_is_open(HAL_DB_DISPLAY) && db_has_instance(nullptr, HAL_FIELD_DISPLAY_LEVEL, 0)
                ? db_read_field(nullptr, HAL_FIELD_DISPLAY_LEVEL, 0, 0, 8, false, false)
                : HAL_DISPLAY_LEVEL_DEFAULT;
    }
    if (l > 100) {
        l = 100;
    }
    g_display.level = static_cast<u8>(l);
    g_display.contrast = contrast_of_level(l);
}

void hal_display_apply(void) {
    s32 v = static_cast<s8>(static_cast<u8>(g_display.contrast + g_display.offset));
    const s32 min = display_contrast_min();
    const s32 max = display_contrast_max();
    v = v < min ? min : v > max ? max : v;
    display_set_contrast(static_cast<s8>(v));
}

void hal_display_set_level_and_apply(u8 level) {
    hal_set_display_level(level);
    g_display.offset = 0;
    hal_display_apply();
}

u32 hal_display_step(u32 step) {
    if (step == HAL_STEP_REAPPLY) {
        hal_set_display_level(g_display.level);
        hal_display_apply();
        return 0;
    }
    if (step != HAL_STEP_UP && step != HAL_STEP_DOWN) {
        return 0;
    }
    const s32 min = display_contrast_min();
    const s32 max = display_contrast_max();
    s32 v = g_display.contrast + (step == HAL_STEP_UP ? 1 : -1);
    u32 result = 1;
    if (v > max || v < min) {
        v = v > max ? max : min;
        result = 0;
    }
    g_display.contrast = static_cast<u8>(v);
    if (result != 0) {
        hal_display_apply();
    }
    msg_send_byte(TASK_UIMMI_ENGINE, HAL_MSG_CONTRAST_STEP, static_cast<u8>(result));
    return result;
}

void hal_display_power(u32 flag) {
    if (flag != 0) {
        display_on();
    } else {
        display_off();
    }
}

void hal_display_set_contrast_raw(s8 value) { display_set_contrast(value); }

void hal_display_start(void) {
    g_display.suspended = false;
    display_init();
}

void hal_set_display_callback(const u8 *frame) {
    if (frame == nullptr) {
        fatal(0, 0, SYS_HERE());
    }
    g_display.frame = frame;
}

void hal_display_clear_callback(void) {
    g_display.frame = nullptr;
    display_off();
}

void hal_display_refresh(void) {
    if (g_display.frame == nullptr || g_display.suspended) {
        return;
    }
    board_display_call(g_display.frame);
}

void hal_display_suspend(u32 flag) { g_display.suspended = flag != 0; }

u32 hal_display_suspended(void) { return g_display.suspended ? 1 : 0; }

void hal_display_resume(u8 level) {
    if (g_display.suspended) {
        return;
    }
    hal_set_display_level(level);
    hal_display_apply();
    display_on();
}

void hal_display_info(DisplayInfo *info) {
    if (info == nullptr) {
        evlog_record(HAL_EVLOG_DISPLAY_INFO, SYS_HERE(), 0, 0);
        return;
    }
    *info = DisplayInfo{};
    info->backlight_steps = HAL_BACKLIGHT_STEPS;
    if (board_hw_byte_1() == 0) {
        return;
    }
    const DisplayDriver &d = kDisplayDriver;
    info->width = static_cast<u16>(d.geometry[0]);
    info->height = static_cast<u16>(d.geometry[1]);
    info->aspect_x = static_cast<u16>(d.geometry[2]);
    info->aspect_y = static_cast<u16>(d.geometry[3]);
    info->kind = d.geometry[4] > 1 ? 2 : 1;
    info->contrast_span = static_cast<u8>(d.contrast_max - d.contrast_min);
    info->bits_per_pixel = static_cast<u8>(d.geometry[4]);
}

void hal_aux_output(u32) {}
void hal_nop_panel(u32, u32) {}
void hal_keypad_backlight_line(u32) {}

void hal_keypad_backlight(u32 step) {
    if (step >= HAL_LEVEL_POSITIONS) {
        evlog_record(HAL_EVLOG_KEYPAD_STEP, SYS_HERE(), step, 0);
        step = HAL_LEVEL_POSITIONS - 1;
    }
    board_keypad_level_write(g_keypad_curve[step]);
}

void hal_set_keypad_curve(const u8 *table) {
    std::memcpy(g_keypad_curve.data(), table, HAL_LEVEL_POSITIONS);
}
u32 hal_board_status_byte(void) { return 0; }

u8 hal_display_contrast(void) { return g_display.contrast; }

u8 hal_display_level(void) { return g_display.level; }

// ---------------------------------------------------------------------------------------------
// PERIODIC_INDICATOR.

void hal_periodic_init(void) {
    control_check();
    hal_indicators_init();
}

void hal_indicator_tick(void) {
    control_check();
    if (g_ind.test_running) {
        test_step();
    }
    for (u32 i = 0; i < g_ind.count; ++i) {
        Indicator &d = g_ind.table[i];
        int drive = -1;
        {
            KSchedGuard guard;  // a caller's set cannot slip in between
            drive = indicator_step(d);
        }
        if (drive >= 0) {
            d.drive(static_cast<u32>(drive));
        }
    }
}

// ---------------------------------------------------------------------------------------------
// Indicators.

void hal_indicators_init(void) {
    if (g_ind.initialised) {
        return;
    }
    {
        KSchedGuard guard;
        g_ind.table = {};
        g_ind.table[0].key = HAL_INDICATOR_KEY_A;
        g_ind.table[0].drive = expander_port0_bit2;
        g_ind.table[1].key = HAL_INDICATOR_KEY_B;
        g_ind.table[1].drive = expander_port0_bit1;
        g_ind.count = INDICATORS;
        g_ind.initialised = true;
    }
    for (const Indicator &d : g_ind.table) {
        d.drive(0);
    }
}

u32 hal_indicators_active(void) {
    KSchedGuard guard;
    return g_ind.initialised ? 1 : 0;
}

void hal_indicator_set(u32 key, u32 active, u32 on_ms, u32 off_ms, u32 duration_ms) {
    KSchedGuard guard;
    Indicator *d = indicator_of(key);
    if (d == nullptr) {
        return;
    }
    d->active = active != 0 ? 1 : 0;
    if (d->active != 0) {
        d->on_ticks = ticks_of(on_ms);
        d->off_ticks = ticks_of(off_ms);
        d->remaining = duration_ms != 0 ? ticks_of(duration_ms) : 0;
    }
    d->restart = 1;
}

// Lit for good: a pattern set before is dropped, so the next ticks keep it lit.
void hal_indicator_on(u32 key) {
    Indicator *d = nullptr;
    {
        KSchedGuard guard;
        d = indicator_of(key);
        if (d == nullptr) {
            return;
        }
        d->active = 1;
        d->restart = 0;
        d->phase = 1;
        d->off_ticks = 0;
        d->countdown = 0;
        d->remaining = 0;
    }
    d->drive(1);
}

void hal_indicator_off(u32 key) {
    Indicator *d = nullptr;
    {
        KSchedGuard guard;
        d = indicator_of(key);
        if (d == nullptr) {
            return;
        }
        d->active = 0;
        d->restart = 0;
    }
    d->drive(0);
}

u32 hal_indicator_active(u32 key) {
    const Indicator *d = indicator_of(key);
    return d != nullptr && d->active != 0 ? 1 : 0;
}

u32 hal_indicator_keys(u32 *kind, u32 max, u8 *keys, u32 *count_kind) {
    hal_indicators_init();
    if (kind != nullptr) {
        *kind = HAL_INDICATOR_LIST_KIND;
    }
    if (count_kind != nullptr) {
        *count_kind = HAL_INDICATOR_COUNT_KIND;
    }
    u32 n = 0;
    for (u32 key = 0; key <= HAL_INDICATOR_MAX_KEY && n < max && keys != nullptr; ++key) {
        if (indicator_of(key) != nullptr) {
            keys[n++] = static_cast<u8>(key);
        }
    }
    return n;
}

void hal_indicator_test_start(void) {
    KSchedGuard guard;
    g_ind.idle = 0;
    g_ind.test_running = true;
    g_ind.test_stop = false;
    g_ind.test_key = TEST_NO_KEY;
    g_ind.test_position = 0;
    g_ind.test_ticks = 0;
}

void hal_indicator_test_stop(void) {
    KSchedGuard guard;
    g_ind.test_stop = true;
    g_ind.idle = 1;
}

u32 hal_indicator_test_running(void) { return g_ind.test_running ? 1 : 0; }

void hal_indicator_idle_set(void) { g_ind.idle = 1; }
void hal_indicator_idle_clear(void) { g_ind.idle = 0; }
u32 hal_indicator_idle_get(void) { return g_ind.idle; }

namespace {
std::array<u8, HAL_LEVEL_POSITIONS> g_indicator_curve = {HAL_LEVEL_TABLE[0], HAL_LEVEL_TABLE[1],
                                                         HAL_LEVEL_TABLE[2], HAL_LEVEL_TABLE[3]};
}  // namespace

void hal_indicator_level_select(u32 position) {
    if (position >= HAL_LEVEL_POSITIONS) {
        evlog_record(HAL_EVLOG_LEVEL_POSITION, SYS_HERE(), position, 0);
        position = HAL_LEVEL_POSITIONS - 1;
    }
    board_indicator_level_write(g_indicator_curve[position]);
}

void hal_set_indicator_curve(const u8 *table) {
    std::memcpy(g_indicator_curve.data(), table, HAL_LEVEL_POSITIONS);
}
