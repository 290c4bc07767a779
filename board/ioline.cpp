// board/ioline.cpp: logical lines: claims, reads and writes with a polarity, the GPIO
// interrupt scan with its debounce timers, and the latched output levels in NV item 47.
#include "board/ioline.h"

#include "board/gpio.h"
#include "board/platform.h"
#include "platform/byteorder.h"
#include "platform/kernel/kernel.h"
#include "hooks/evlog.h"
#include "hooks/fatal.h"
#include "runtime/message.h"
#include "runtime/task.h"
#include "runtime/timer.h"
#include "storage/nv_store.h"

namespace {

constexpr u32 IOLINE_NV_BYTES = IOLINE_COUNT * 4;  // NV item 47: 21 big-endian u32 words

struct LineState {
    u32 polarity;
    u32 mode;
    IolineCallback callback;
    u8 debounce_ms;
    u8 pad[3];
    u32 toggle;
    Timer *timer;
};

LineState g_lines[IOLINE_COUNT] = {{IOLINE_LINE0_POLARITY, 0, nullptr, 0, {}, 0, nullptr}};
u32 g_last_level[IOLINE_COUNT] = {};  // last level reported by toggle-mode debouncing
u32 g_latched_mask = 0;
u32 g_latched[IOLINE_COUNT] = {};     // IOLINE_LATCH_... per line

const BoardLineMap &map_of(u32 line) { return board_description()->lines[line]; }
bool has(u16 gpio) { return gpio < GPIO_COUNT; }

void latched_save(void) {
    if (!nv_begin()) {
        return;  // the store is not loaded: nothing can be written
    }
    u8 image[IOLINE_NV_BYTES];
    for (u32 i = 0; i < IOLINE_COUNT; ++i) {
        be32_put(image + 4 * i, g_latched[i]);
    }
    (void)nv_write_changed(NV_ITEM_OUTPUT_LINE_LEVELS, image, sizeof image);  // a change only
    nv_end(nullptr);
}

bool latched_load(void) {
    u8 image[IOLINE_NV_BYTES];
    const bool valid = nv_read(NV_ITEM_OUTPUT_LINE_LEVELS, image, sizeof image) == 1;
    for (u32 i = 0; i < IOLINE_COUNT; ++i) {
        g_latched[i] = be32_get(image + 4 * i);
    }
    return valid;
}

// A callback under a context marker and a fresh sequence number (scheduler locked).
void report(u32 marker, const LineState &s, u32 line, u32 level) {
    KSchedGuard lock;
    task_set_context(marker);
    msg_seq_draw();
    s.callback(line, level);
    task_clear_context();
}

// Puts the line's pins in their input state: a held input drives its output pin high, a
// both-ways line turns its pin to input.
u32 pins_to_input(const BoardLineMap &m) {
    if (m.kind == BOARD_LINE_KIND_INPUT_HELD) {
        if (!has(m.output_gpio)) {
            return IOLINE_NO_OUTPUT;
        }
        gpio_set(m.output_gpio);
    } else if (m.kind == BOARD_LINE_KIND_BOTH_WAYS) {
        gpio_direction_out(m.input_gpio, false);
    }
    return IOLINE_OK;
}

}  // namespace

u32 ioline_start_monitor(u32 line, u32 polarity, u8 debounce_ms, u32 toggle) {
    if (line >= IOLINE_COUNT) {
        return IOLINE_BAD_LINE;
    }
    const BoardLineMap &m = map_of(line);
    LineState &s = g_lines[line];
    if (!has(m.input_gpio)) {
        return IOLINE_NO_INPUT;
    }
    if (s.mode != IOLINE_MODE_FREE) {
        return IOLINE_BUSY;
    }
    if (m.kind == BOARD_LINE_KIND_OUTPUT) {
        return IOLINE_OUTPUT_ONLY;
    }
    s.polarity = polarity;
    s.debounce_ms = debounce_ms;
    s.toggle = toggle;
    if (debounce_ms != 0) {
        s.timer = tmr_create_callback_self(ioline_debounce_expiry);
    }
    s.callback = nullptr;
    s.mode = IOLINE_MODE_MONITORED;
    return pins_to_input(m);
}

u32 ioline_attach_irq(u32 line, IolineCallback callback) {
    if (line >= IOLINE_COUNT) {
        return IOLINE_BAD_LINE;
    }
    const BoardLineMap &m = map_of(line);
    LineState &s = g_lines[line];
    if (!has(m.input_gpio)) {
        return IOLINE_NO_INPUT;
    }
    if (s.mode != IOLINE_MODE_MONITORED) {
        return IOLINE_NOT_MONITORED;
    }
    if (callback == nullptr) {
        return IOLINE_NO_CALLBACK;
    }
    s.callback = callback;
    gpio_irq_enable(m.input_gpio, true);
    return IOLINE_OK;
}

u32 ioline_detach_irq(u32 line) {
    if (line >= IOLINE_COUNT) {
        return IOLINE_BAD_LINE;
    }
    const BoardLineMap &m = map_of(line);
    if (!has(m.input_gpio)) {
        return IOLINE_NO_INPUT;
    }
    g_lines[line].callback = nullptr;
    gpio_irq_enable(m.input_gpio, false);
    return IOLINE_OK;
}

u32 ioline_claim_output(u32 line, u32 polarity) {
    if (line >= IOLINE_COUNT) {
        return IOLINE_BAD_LINE;
    }
    const BoardLineMap &m = map_of(line);
    LineState &s = g_lines[line];
    if (!has(m.output_gpio)) {
        return IOLINE_NO_OUTPUT;
    }
    if (s.mode == IOLINE_MODE_MONITORED ||
        (s.mode == IOLINE_MODE_OUTPUT && s.polarity != polarity)) {
        return IOLINE_BUSY;
    }
    if (m.kind == BOARD_LINE_KIND_ABSENT) {
        return IOLINE_NOT_PRESENT;
    }
    s.polarity = polarity;
    s.mode = IOLINE_MODE_OUTPUT;
    if (m.kind == BOARD_LINE_KIND_BOTH_WAYS) {
        gpio_direction_out(m.output_gpio, true);
    }
    return IOLINE_OK;
}

u32 ioline_release(u32 line) {
    if (line >= IOLINE_COUNT) {
        return IOLINE_BAD_LINE;
    }
    const BoardLineMap &m = map_of(line);
    LineState &s = g_lines[line];
    if (!has(m.input_gpio)) {
        return IOLINE_NO_INPUT;
    }
    ioline_detach_irq(line);
    s.mode = IOLINE_MODE_FREE;
    if (s.debounce_ms != 0 && s.timer != nullptr) {
        tmr_delete(&s.timer);
    }
    s.debounce_ms = 0;
    s.toggle = 0;
    s.timer = nullptr;
    return pins_to_input(m);
}

u32 ioline_set_output(u32 line, u32 level) {
    if (line >= IOLINE_COUNT) {
        return IOLINE_BAD_LINE;
    }
    const LineState &s = g_lines[line];
    if (s.mode != IOLINE_MODE_OUTPUT) {
        return IOLINE_NOT_OUTPUT;
    }
    const u16 gpio = map_of(line).output_gpio;
    if (level <= 1 && s.polarity <= 1) {
        const bool high = s.polarity == IOLINE_ACTIVE_HIGH ? level == 1 : level == 0;
        if (high) {
            gpio_set(gpio);
        } else {
            gpio_clear(gpio);
        }
    }
    if ((g_latched_mask & (1u << line)) != 0 && level <= 1) {
        g_latched[line] = level == 1 ? IOLINE_LATCH_ACTIVE : IOLINE_LATCH_INACTIVE;
        latched_save();
    }
    return IOLINE_OK;
}

u32 ioline_read(u32 line) {
    if (line >= IOLINE_COUNT) {
        return 0;
    }
    const u32 level = gpio_read(map_of(line).input_gpio);  // 0 for an absent GPIO
    return g_lines[line].polarity == IOLINE_ACTIVE_HIGH ? level : level ^ 1u;
}

u32 ioline_output_active(u32 line) {
    if (line >= IOLINE_COUNT) {
        return 0;
    }
    const LineState &s = g_lines[line];
    if (s.mode != IOLINE_MODE_OUTPUT || s.polarity > 1) {
        return 0;
    }
    return gpio_output_latch(map_of(line).output_gpio) == s.polarity ? 1 : 0;
}

void ioline_set_latched(u32 mask) {
    if (mask == 0) {
        g_latched_mask = 0;
        return;
    }
    const bool valid = latched_load();
    for (u32 line = 0; line < IOLINE_COUNT; ++line) {
        if ((mask & (1u << line)) == 0) {
            continue;
        }
        const u32 level = valid && g_latched[line] == IOLINE_LATCH_ACTIVE ? 1 : 0;
        if (ioline_set_output(line, level) != IOLINE_OK) {
            fatal(0, 0, SYS_HERE());
        }
    }
    g_latched_mask = mask;
}

u32 ioline_latched_mask(void) { return g_latched_mask; }

u32 ioline_from_sys_line_id(u32 id) {
    if (id >= 18 && id <= 35) {
        return id - 18;
    }
    if (id != 0 && !(id >= 36 && id <= 39)) {
        evlog_record(IOLINE_EVLOG_FROM_SYS_ID, SYS_HERE(), id, 0);
    }
    return IOLINE_NONE;
}

u32 ioline_to_sys_line_id(u32 line) {
    if (line >= IOLINE_COUNT) {
        evlog_record(IOLINE_EVLOG_TO_SYS_ID, SYS_HERE(), line, 0);
    }
    return line + 18;
}

u32 ioline_sys_line_id_is_line(u32 id) {
    if (id >= 18 && id <= 35) {
        return 1;
    }
    if (id < 18 || id > 39) {
        evlog_record(IOLINE_EVLOG_IS_LINE, SYS_HERE(), id, 0);
    }
    return 0;
}

void ioline_gpio_irq_scan(void) {
    u16 pending[GPIO_BANK_COUNT];
    for (u32 b = 0; b < GPIO_BANK_COUNT; ++b) {
        pending[b] = gpio_bank_pending(b);
    }
    KSchedGuard lock;
    task_set_context(BOARD_CTX_GPIO_IRQ);
    msg_seq_draw();
    for (u32 line = 0; line < IOLINE_COUNT; ++line) {
        LineState &s = g_lines[line];
        const u16 gpio = map_of(line).input_gpio;
        if (s.mode != IOLINE_MODE_MONITORED || s.callback == nullptr || !has(gpio) ||
            (pending[gpio / GPIO_PER_BANK] & (1u << (gpio % GPIO_PER_BANK))) == 0) {
            continue;
        }
        if (s.debounce_ms == 0 || s.timer == nullptr) {
            s.callback(line, ioline_read(line));
            continue;
        }
        if (s.toggle == 1) {
            g_last_level[line] ^= 1u;
            s.callback(line, g_last_level[line]);
        }
        // The line stays masked until the timer runs out: the bounces in between are not seen.
        gpio_irq_enable(gpio, false);
        tmr_start(s.timer, s.debounce_ms);
    }
    task_clear_context();
}

void ioline_debounce_expiry(Timer *timer) {
    for (u32 line = 0; line < IOLINE_COUNT; ++line) {
        const LineState &s = g_lines[line];
        if (s.timer != timer || s.callback == nullptr || s.toggle > 1) {
            continue;
        }
        u32 level = 0;
        {
            KIntrGuard masked;
            gpio_irq_enable(map_of(line).input_gpio, true);
            level = ioline_read(line);
        }
        if (s.toggle == 0) {
            report(BOARD_CTX_GPIO_DEBOUNCE, s, line, level);
        } else if (level != g_last_level[line]) {
            g_last_level[line] = level;
            report(BOARD_CTX_GPIO_TOGGLE, s, line, level);
        }
    }
}

u32 ioline_mode_for_tests(u32 line) { return line < IOLINE_COUNT ? g_lines[line].mode : 0; }
u32 ioline_polarity_for_tests(u32 line) {
    return line < IOLINE_COUNT ? g_lines[line].polarity : 0;
}
