// ui/engine/uisvc_led.cpp: the indicator LEDs by id: which ids the board and the remote head fit,
// patterns switched on and off through the HAL, the priority of LED 8 over LED 7, and a remote
// head's handlers of the LED inventory, indicator requests, LED controls and brightness table.
#include "ui/engine/uisvc_led.h"

#include <cstring>

#include "board/hal.h"
#include "runtime/task.h"
#include "ui/engine/uimsg_head.h"
#include "ui/engine/uisvc.h"
#include "ui/engine/uisvc_link.h"

namespace {

constexpr u32 FITTED_HERE = 0x1;    // the board fits the LED
constexpr u32 FITTED_REMOTE = 0x2;  // the remote head fits it

constexpr u32 LED_COMBINED = 6;  // LEDs 7 and 8 together: never driven itself
constexpr u32 LED_LOW = 7;
constexpr u32 LED_HIGH = 8;

// The link's group-1 mask: bit 0x01 LED 8, 0x02 LED 7, 0x04 LED 6.
constexpr u8 kGroup1Leds[3] = {8, 7, 6};

struct SavedRequest {
    u8 active;
    u16 on_ms;
    u16 off_ms;
};

struct LedState {
    u32 flags[UISVC_LED_IDS];
    u8 combined;
    SavedRequest saved7;
};
LedState g_led;

u8 lit(u32 id) { return hal_indicator_active(id) != 0 ? 1 : 0; }

void start(u32 id, u32 on_ms, u32 off_ms, u32 duration_ms) {
    hal_indicator_set(id, 1, on_ms, off_ms, duration_ms);
}

bool combined_member(u32 id) {
    return g_led.combined != 0 && (id == LED_COMBINED || id == LED_LOW || id == LED_HIGH);
}

// The LED a group mask bit names, or UISVC_LED_IDS for none.
u32 led_of_bit(u32 group, u32 bit) {
    if (group == 0) {
        return bit < 6 ? bit : UISVC_LED_IDS;
    }
    return bit < 3 ? kGroup1Leds[bit] : UISVC_LED_IDS;
}

// The lowest set bit of a one-bit selector, or 8 for none.
u32 bit_index(u8 mask) {
    for (u32 b = 0; b < 8; ++b) {
        if ((mask & (1u << b)) != 0) {
            return b;
        }
    }
    return 8;
}

}  // namespace

void uisvc_led_init(void) {
    std::memset(&g_led, 0, sizeof g_led);
    hal_indicators_init();
    u32 kind = 0;
    u32 steps = 0;
    u8 ids[UISVC_LED_IDS] = {};
    const u32 n = hal_indicator_keys(&kind, UISVC_LED_IDS, ids, &steps);
    g_led.combined = kind != 0 ? 1 : 0;
    for (u32 i = 0; i < n && i < UISVC_LED_IDS; ++i) {
        if (ids[i] < UISVC_LED_IDS) {
            g_led.flags[ids[i]] |= FITTED_HERE;
        }
    }
    if (n != 0 && steps != 0) {
        hal_indicator_level_select(steps - 1);
    }
}

u8 uisvc_led_fitted(u32 id) {
    return id < UISVC_LED_IDS && (g_led.flags[id] & FITTED_HERE) != 0 ? 1 : 0;
}

u8 uisvc_led_known(u32 id) { return id < UISVC_LED_IDS && g_led.flags[id] != 0 ? 1 : 0; }

u8 uisvc_led_combined(void) { return g_led.combined; }

void uisvc_led_on(u32 id, u32 on_ms, u32 off_ms, u32 duration_ms) {
    if (combined_member(id)) {
        if (id == LED_LOW) {
            if (duration_ms == 0) {
                g_led.saved7.active = 1;
            }
            g_led.saved7.on_ms = static_cast<u16>(on_ms);
            g_led.saved7.off_ms = static_cast<u16>(off_ms);
            if (lit(LED_HIGH) != 0 && lit(LED_LOW) == 0) {
                return;  // LED 8 keeps the priority
            }
            hal_indicator_off(LED_HIGH);
            start(LED_LOW, on_ms, off_ms, duration_ms);
        } else if (id == LED_HIGH) {
            if (lit(LED_HIGH) != 0) {
                hal_indicator_off(LED_HIGH);
            }
            if (lit(LED_LOW) != 0) {
                hal_indicator_off(LED_LOW);
            }
            start(LED_HIGH, on_ms, off_ms, duration_ms);
        }
        return;
    }
    if (uisvc_led_fitted(id) != 0) {
        start(id, on_ms, off_ms, duration_ms);
    }
}

void uisvc_led_off(u32 id) {
    if (combined_member(id)) {
        if (id == LED_LOW) {
            if (lit(LED_HIGH) == 0 && lit(LED_LOW) != 0) {
                hal_indicator_off(LED_LOW);
            }
            g_led.saved7 = SavedRequest{};
        } else if (id == LED_HIGH) {
            if (lit(LED_LOW) == 0 && lit(LED_HIGH) != 0) {
                hal_indicator_off(LED_HIGH);
            }
            if (g_led.saved7.active != 0 && lit(LED_HIGH) == 0) {
                start(LED_LOW, g_led.saved7.on_ms, g_led.saved7.off_ms, 0);
            }
        }
        return;
    }
    if (uisvc_led_fitted(id) != 0) {
        hal_indicator_off(id);
    }
}

void uisvc_on_led_query(const TaskMessage *msg) {
    TaskMessage *m = uisvc_link_alloc(UIMSG_LED_REPORT, UISVC_LED_REPORT_BYTES);
    u8 *b = reinterpret_cast<u8 *>(m);
    uisvc_link_address(b, UiLinkAddress::ANSWER, 0, msg);
    for (u32 id = 0; id < 6; ++id) {
        if (uisvc_led_fitted(id) != 0) {
            b[12] = static_cast<u8>(b[12] | (1u << id));
        }
    }
    for (u32 bit = 0; bit < 3; ++bit) {
        if (uisvc_led_fitted(kGroup1Leds[bit]) != 0) {
            b[13] = static_cast<u8>(b[13] | (1u << bit));
        }
    }
    b[14] = g_led.combined;
    uisvc_link_send(m);
}

void uisvc_on_led_report(const TaskMessage *msg) {
    if (msg->length < UISVC_LED_REPORT_BYTES) {
        return;
    }
    for (u32 group = 0; group < 2; ++group) {
        const u8 mask = uimsg_u8(msg, 12 + group);
        for (u32 bit = 0; bit < 8; ++bit) {
            const u32 id = (mask & (1u << bit)) != 0 ? led_of_bit(group, bit) : UISVC_LED_IDS;
            if (id < UISVC_LED_IDS) {
                g_led.flags[id] |= FITTED_REMOTE;
            }
        }
    }
    if (uimsg_u8(msg, 14) != 0) {
        g_led.flags[LED_COMBINED] |= FITTED_REMOTE;
    }
}

void uisvc_on_led_request(const TaskMessage *msg) {
    if (msg->length < UISVC_LED_REQUEST_BYTES) {
        return;
    }
    const u32 group = uimsg_u32(msg, 16) != 0 ? 1 : 0;
    const u32 id = led_of_bit(group, bit_index(uimsg_u8(msg, 20)));
    if (id >= UISVC_LED_IDS) {
        return;
    }
    if (uisvc_led_fitted(id) == 0 && !(id == LED_COMBINED && g_led.combined != 0)) {
        return;
    }
    if (uimsg_u32(msg, 12) != 0) {
        uisvc_led_on(id, uimsg_u16(msg, 22), uimsg_u16(msg, 24), uimsg_u16(msg, 26));
    } else {
        uisvc_led_off(id);
    }
}

void uisvc_on_led_control(const TaskMessage *msg) {
    if (msg->length < UIMSG_HEAD_BYTES + 3) {
        return;
    }
    const u8 value = uimsg_u8(msg, 13);
    switch (uimsg_u8(msg, 12)) {
    case 0: hal_indicator_level_select(value); break;  // above 3: recorded, 3 taken
    case 1:
        if (value != 0) {
            hal_indicator_test_start();
        } else {
            hal_indicator_test_stop();
        }
        break;
    case 2:
        if (uimsg_u8(msg, 14) != 0) {
            hal_indicator_idle_clear();
            hal_indicator_on(value);
        } else {
            hal_indicator_off(value);
            hal_indicator_idle_set();
        }
        break;
    default: break;
    }
}

void uisvc_on_led_curve(const TaskMessage *msg) {
    if (msg->length < 13 + UISVC_CURVE_BYTES) {
        return;
    }
    hal_set_indicator_curve(uimsg_bytes(msg) + 13);
}
