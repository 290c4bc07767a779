// ui/engine/uisvc_vann.cpp: voice announcements on the panel side (see uisvc_vann.h).
#include "ui/engine/uisvc_vann.h"

#include "hooks/evlog.h"
#include "hooks/fatal.h"
#include "radio_hw/plat_adapt.h"
#include "runtime/message.h"
#include "runtime/task.h"
#include "runtime/timer.h"
#include "storage/config_db.h"
#include "storage/config_read.h"
#include "storage/nv_store.h"
#include "storage/nvdefer.h"
#include "ui/engine/ui_battery.h"
#include "ui/engine/ui_call.h"
#include "ui/engine/ui_engine.h"
#include "ui/engine/ui_engine_ops.h"
#include "ui/engine/ui_event.h"
#include "ui/engine/ui_head_state.h"
#include "ui/engine/ui_config.h"
#include "ui/engine/ui_head.h"
#include "ui/engine/ui_head_vann.h"
#include "ui/engine/ui_selectors.h"
#include "ui/engine/ui_params.h"
#include "ui/engine/ui_reactions.h"
#include "ui/engine/uisvc_volume.h"
#include "ui/screens/scr_dialogs.h"
#include "ui/screens/scr_manager.h"

namespace {

// Database 2 fields.
constexpr u32 F_ENABLED = 0x2261E;
constexpr u32 F_ZONE = 0x2261F;
constexpr u32 F_CHECK_ZONE = 0x22620;
constexpr u32 F_CHANNEL = 0x22621;
constexpr u32 F_CHECK_CHANNEL = 0x22622;
constexpr u32 F_BATTERY_AT_START = 0x22624;
constexpr u32 F_BATTERY_DROP = 0x22625;
constexpr u32 F_ON_AT_START = 0x22626;
constexpr u32 F_USE_SAVED = 0x22627;
constexpr u32 F_CHECK_FIXED = 0x22630;
constexpr u32 F_CHOICES = 0x22639;
constexpr u32 F_CHOICE_AT_CHECK = 0x2263A;
constexpr u32 F_FIXED_LEVEL = 0x2263B;
constexpr u32 F_PLAYBACK_LEVEL = 0x2263F;
constexpr u32 F_STATE_FLAG = 0x2F800;
constexpr u8 NO_BATTERY = 5;
constexpr u32 FEATURE_49 = 49;
constexpr u32 FEATURE_98 = 98;
constexpr u32 INDICATOR = 28;
constexpr u32 NOTICE_ON = 506;
constexpr u32 NOTICE_OFF = 507;
constexpr u32 NOTICE_MS = 2100;

struct Cached {
    u8 value;
    u8 read;
};

struct Settings {
    Timer *check_timer = nullptr;
    u8 check_done = 0;
    u8 enabled = 0;
    u8 saved_on = 0;
    u8 on = 0;
    Cached zone{};
    Cached channel{};
    Cached battery_drop{};
    u8 last_battery = NO_BATTERY;
};
Settings s;

struct Requests {
    u16 last_channel = UI_HEAD_NO_CHANNEL;
    u8 last_zone = 0;
    u32 hold = 0;
    Timer *channel_timer = nullptr;
    u8 f98_state = 0;
    u8 f49_announced = 0;
    u8 f49_armed = 0;
    u8 f49_enabled = 0;
    u8 f49_last = 0;
    u8 f49_pending = 0;
    Timer *f49_timer = nullptr;
};
Requests r;

u8 g_nv_held[1];
NvSpacedItem g_nv{UISVC_VANN_NV_ITEM, 1, g_nv_held, TASK_UIMMI_ENGINE};
bool g_nv_registered;

// A database 2 field; 0 while database 2 is closed (an unprogrammed radio announces nothing).
u32 db2(u32 field, u8 bits = 1) {
    return db_is_open(2) ? db_read_field(nullptr, field, 0, 0, bits, false, false) : 0;
}

u8 cached(Cached *c, u32 field) {
    if (s.enabled != 0 && c->read == 0) {
        c->value = db2(field) != 0 ? 1 : 0;
        c->read = 1;
    }
    return c->value;
}

bool timer_live(Timer *t) { return t != nullptr && tmr_remaining_ms(t) != 0; }

void play(u32 type, u32 first, u32 second = 0) { uisvc_vann_request(1, first, second, type, 0); }
void cancel(u32 type, u32 first, u32 second = 0) { uisvc_vann_request(0, first, second, type, 1); }

}  // namespace

// ---- settings ---------------------------------------------------------------------------------

void uisvc_vann_load_settings(void) {
    s.enabled = db2(F_ENABLED) != 0 ? 1 : 0;
    if (s.enabled == 0) {
        return;
    }
    u8 stored = 0;
    if (nvdefer_spaced_read(&g_nv, &stored) != 1) {
        stored = 0;
    }
    s.saved_on = stored;
    const u8 on = ui_start_resumed() != 0 || db2(F_USE_SAVED) != 0 ? stored
                                                                     : (db2(F_ON_AT_START) != 0 ? 1 : 0);
    s.on = on;
    uisvc_vann_save_on(on);
    // The playback level holds 0 to 5; a larger programmed value plays at the highest step.
    u32 level = db2(F_PLAYBACK_LEVEL, 8) & 0xFF;
    if (level > UISVC_VANN_LEVEL_MAX) {
        level = UISVC_VANN_LEVEL_MAX;
    }
    plat_post_vann_volume(static_cast<u8>(level));
}

// NV item 109 as a spaced writer: on a change, at most once a minute, and at power-down through
// the deferred writers' flush.
void uisvc_vann_save_on(u8 on) {
    if (on == s.saved_on) {
        return;
    }
    if (!g_nv_registered) {
        g_nv_registered = true;
        nvdefer_register([] { nvdefer_spaced_flush(&g_nv); });
    }
    nvdefer_spaced_write(&g_nv, &on);
    s.saved_on = on;
}

void uisvc_vann_set_on(u8 on) {
    if (s.enabled == 0) {
        return;
    }
    if (on != 0) {
        uisvc_vann_note_channel();
        ui_indicator_on(INDICATOR);
        UiPostEvent(1, 0x85, 0);
        ShowTimedNotice(NOTICE_ON);
    } else {
        uisvc_vann_cancel_all();
        ui_indicator_off(INDICATOR);
        UiPostEvent(1, 0x84, 0);
        ShowTimedNotice(NOTICE_OFF);
    }
    (void)NOTICE_MS;  // the notice's time is the notice table's
    s.on = on != 0 ? 1 : 0;
    uisvc_vann_save_on(s.on);
}

void uisvc_vann_toggle(void) {
    if (s.enabled != 0) {
        uisvc_vann_set_on(s.on != 0 ? 0 : 1);
    }
}

u8 uisvc_vann_is_on(void) { return s.on; }
u8 uisvc_vann_is_enabled(void) { return s.enabled; }
u8 uisvc_vann_check_done(void) { return s.check_done; }
u8 uisvc_vann_zone_enabled(void) { return cached(&s.zone, F_ZONE); }
u8 uisvc_vann_channel_enabled(void) { return cached(&s.channel, F_CHANNEL); }
u8 uisvc_vann_battery_at_start(void) {
    return s.enabled != 0 && db2(F_BATTERY_AT_START) != 0 ? 1 : 0;
}
u8 uisvc_vann_opt_2263b(void) { return s.on != 0 && db2(F_FIXED_LEVEL) != 0 ? 1 : 0; }
u8 uisvc_vann_opt_22639(void) {
    return s.on != 0 && ui_engine_word_zero() == 0 && db2(F_CHOICES) != 0 ? 1 : 0;
}
u8 uisvc_vann_opt_2263a(void) {
    return s.on != 0 && ui_engine_word_zero() == 0 && db2(F_CHOICE_AT_CHECK) != 0 ? 1 : 0;
}

u8 uisvc_vann_level(void) {
    const u16 mode = plat_cfg_word_1262f();
    const u32 step = db_is_open(2)
                         ? db_read_field(nullptr, UISVC_VOLUME_FIELD_KNOB_BASE, 0, 0, 16, false, false)
                         : UISVC_VOLUME_KNOB_BASE_DEFAULT;
    const u8 base = uisvc_volume_scale(step);
    if (base == 255) {
        return 255;
    }
    const u32 q = (255u - base) / 3u;
    switch (mode) {
    case 0: return base == 0 ? uisvc_volume_scale(2) : base;
    case 1: return static_cast<u8>(255u - 2u * q);
    case 2: return static_cast<u8>(255u - q);
    case 3: return 255;
    default: return base;
    }
}

u8 uisvc_vann_zone_number(void) { return ui_head_zone_number(); }
u8 uisvc_vann_battery_level(void) { return static_cast<u8>(ui_bat_bars()); }

void uimsg_vann_battery(const TaskMessage *) {
    const u8 b = uisvc_vann_battery_level();
    const u8 drop = cached(&s.battery_drop, F_BATTERY_DROP);
    if (drop == 0 || s.last_battery == NO_BATTERY || b >= s.last_battery) {
        s.last_battery = b;
        return;
    }
    if (uisvc_vann_battery_if_allowed(b) != 0) {
        s.last_battery = b;
    }
}

void uisvc_vann_startup_check(void) {
    if (ui_start_resumed() == 0 && uisvc_vann_battery_at_start() != 0) {
        (void)uisvc_vann_battery_if_allowed(uisvc_vann_battery_level());
    }
    if (ui_param_radio_kind_not_1() == 0) {
        s.check_done = 1;
    }
}

void uisvc_vann_schedule_check(void) {
    if (s.check_done == 0) {
        uisvc_vann_start_timer(UISVC_VANN_CHECK_MS);
    }
    uisvc_vann_announce_changes();
}

void uisvc_vann_announce_changes(void) {
    if (uisvc_vann_zone_enabled() != 0) {
        (void)uisvc_vann_zone_if_changed();
    }
    if (uisvc_vann_channel_enabled() != 0 && scr_focus_is_kind4_idle() == 0) {
        uisvc_vann_channel_if_changed(1);
    }
}

void uisvc_vann_start_timer(u32 ms) {
    if (s.check_timer != nullptr) {
        return;  // one check at a time
    }
    s.check_timer = tmr_create_callback(uisvc_vann_timer_expired);
    if (s.check_timer != nullptr) {
        tmr_start(s.check_timer, ms);
    }
}

void uisvc_vann_timer_expired(void) { msg_post_call(TASK_UIMMI_ENGINE, uisvc_vann_check); }

void uisvc_vann_check(void *) {
    if (s.check_timer != nullptr) {
        tmr_delete(&s.check_timer);
    }
    if (ui_start_resumed() != 0) {
        if (ui_param_radio_kind_not_1() != 0) {
            uisvc_vann_announce_changes();
            s.check_done = 1;
        }
    } else if (ui_param_radio_kind_not_1() != 0) {
        if (s.enabled != 0) {
            if (s.on != 0 && db2(F_CHECK_FIXED) != 0) {
                uisvc_vann_announce_type9();
            }
            if (db2(F_CHECK_ZONE) != 0) {
                uisvc_vann_forget_zone();
                (void)uisvc_vann_zone_if_changed();
            }
            if (db2(F_CHECK_CHANNEL) != 0) {
                uisvc_vann_announce_channel();
            }
        }
        uisvc_vann_note_channel();
        s.check_done = 1;
    }
    const u8 busy = ui_hs_any_lock_g();
    const u8 flag = ui_start_resumed() != 0 ? static_cast<u8>(busy ^ ui_hs_any_lock_blocking())
                                            : (s.enabled != 0 && db2(F_STATE_FLAG) != 0 ? 1 : 0);
    uisvc_vann_feature49_config(flag, busy);
    if (uisvc_vann_opt_2263a() != 0) {
        uisvc_vann_announce_choice(ui_config_entry_byte(1));
    }
}

// ---- requests ---------------------------------------------------------------------------------

void uisvc_vann_request(u8 play_it, u32 first, u32 second, u32 type, u32 cancel_word) {
    if (ui_get_mode() == 0) {
        return;
    }
    u16 v1 = static_cast<u16>(first);
    u16 v2 = 0;
    u8 flag = 0;
    switch (type) {
    case VANN_REQ_CHANNEL: v2 = static_cast<u16>(second); break;
    case VANN_REQ_ZONE: v1 = 0; v2 = static_cast<u16>(first); break;
    case VANN_REQ_FEATURE:
        v1 = 0;
        v2 = static_cast<u16>(first);
        flag = second != 0 ? 1 : 0;
        break;
    case VANN_REQ_FIXED:
    case VANN_REQ_FIXED_LEVEL: v1 = 0; break;
    default: break;
    }
    UiEvent e{};
    e.kind = UI_EVENT_KIND_TONE;
    e.subtype = type;
    e.word3 = u32{v1} | u32{v2} << 16;
    e.word4 = flag;
    e.start = play_it;
    e.value = cancel_word;
    ui_post_event_record(&e);
}

u16 uisvc_vann_channel_number(void) {
    if (ui_selection_active() != 0 && ui_alt_selection_settled() == 0) {
        return ui_selection_value();
    }
    return ui_head_channel_number();
}

u8 uisvc_vann_allowed(void) { return uisvc_vann_is_on() != 0 && ui_any_head_blocking() == 0; }

void uisvc_vann_note_channel(void) {
    r.last_channel = uisvc_vann_channel_number();
    r.last_zone = uisvc_vann_zone_number();
}

void uisvc_vann_announce_zone(void) {
    const u8 zone = uisvc_vann_zone_number();
    play(VANN_REQ_ZONE, zone);
    r.last_zone = zone;
}

u8 uisvc_vann_zone_if_changed(void) {
    if (uisvc_vann_allowed() == 0) {
        return 0;
    }
    const u8 zone = uisvc_vann_zone_number();
    if (zone == 0 || zone == r.last_zone) {
        return 0;
    }
    uisvc_vann_announce_zone();
    return 1;
}

void uisvc_vann_forget_zone(void) { r.last_zone = 0; }
void uisvc_vann_forget_channel(void) { r.last_channel = UI_HEAD_NO_CHANNEL; }

void uisvc_vann_announce_channel(void) {
    const u16 channel = uisvc_vann_channel_number();
    const u8 zone = uisvc_vann_zone_number();
    play(VANN_REQ_CHANNEL, channel, zone);
    r.last_channel = channel;
    r.last_zone = zone;
}

void uisvc_vann_channel_if_changed(u8 only_if_changed) {
    if (r.channel_timer != nullptr || (r.hold & UISVC_VANN_HOLD_CHANNEL) != 0 ||
        uisvc_vann_allowed() == 0) {
        return;
    }
    const u16 channel = uisvc_vann_channel_number();
    if (only_if_changed != 0 && channel == r.last_channel &&
        uisvc_vann_zone_number() == r.last_zone) {
        return;
    }
    if (channel == UI_HEAD_NO_CHANNEL || uisvc_vann_channel_enabled() == 0) {
        return;
    }
    uisvc_vann_announce_channel();
}

void uisvc_vann_announce_type9(void) { play(VANN_REQ_FIXED, 0); }
void uisvc_vann_announce_battery(u8 level) { play(VANN_REQ_BATTERY, level); }

u8 uisvc_vann_battery_if_allowed(u8 level) {
    if (level == 0 || uisvc_vann_is_on() == 0 || ui_call_type_active() != 0) {
        return 0;
    }
    uisvc_vann_announce_battery(level);
    return 1;
}

void uisvc_vann_announce_type11(void) {
    if (uisvc_vann_opt_2263b() == 0 || ui_any_head_blocking() != 0) {
        return;
    }
    uisvc_volume_send(uisvc_vann_level());
    cancel(VANN_REQ_FIXED_LEVEL, 0);
    play(VANN_REQ_FIXED_LEVEL, 0);
}

void uisvc_vann_announce_choice(u8 choice) { play(VANN_REQ_CHOICE, choice); }

u8 uisvc_vann_choice_if_allowed(u32 choice) {
    if (choice < 1 || choice > 3) {
        evlog_record(UISVC_VANN_EVLOG_CHOICE, SYS_HERE(), choice, 0);
        return 0;
    }
    if (uisvc_vann_opt_22639() == 0) {
        return 0;
    }
    uisvc_vann_cancel_choices();
    const u8 announce = ui_head_announce_byte(ui_current_head());
    if (ui_any_head_blocking() == 0 && announce != 0) {
        uisvc_vann_announce_choice(static_cast<u8>(choice));
        return announce;
    }
    return 0;
}

void uisvc_vann_cancel_choices(void) {
    for (u32 c = 1; c <= 3; ++c) {
        cancel(VANN_REQ_CHOICE, c);
    }
}

void uisvc_vann_feature98_set(u8 state) {
    if (uisvc_vann_is_on() == 0) {
        return;
    }
    uisvc_vann_cancel_feature98();
    play(VANN_REQ_FEATURE, FEATURE_98, state);
    r.f98_state = state;
}

void uisvc_vann_cancel_feature98(void) { cancel(VANN_REQ_FEATURE, FEATURE_98, r.f98_state); }
void uisvc_vann_cancel_feature49(void) { cancel(VANN_REQ_FEATURE, FEATURE_49, r.f49_last); }

void uisvc_vann_cancel_all(void) {
    if (uisvc_vann_check_done() == 0) {
        return;
    }
    if (r.last_channel != UI_HEAD_NO_CHANNEL && uisvc_vann_is_on() != 0) {
        cancel(VANN_REQ_CHANNEL, r.last_channel, r.last_zone);
    }
    const u8 zone = uisvc_vann_zone_number();
    if (zone != 0 && uisvc_vann_is_on() != 0) {
        cancel(VANN_REQ_ZONE, zone);
    }
    uisvc_vann_cancel_feature49();
    if (uisvc_vann_opt_22639() != 0) {
        uisvc_vann_cancel_choices();
    }
    uisvc_vann_cancel_feature98();
    const u8 battery = uisvc_vann_battery_level();
    if (battery != 0 && uisvc_vann_is_on() != 0) {
        cancel(VANN_REQ_BATTERY, battery);
    }
}

void uisvc_vann_feature49_event(u8 state, u32 event) {
    bool delay = false, needs_armed = false, cancel_all = false;
    switch (event) {
    case 0: cancel_all = true; break;
    case 1: delay = needs_armed = true; break;
    case 2:
    case 5:
    case 4: needs_armed = true; break;
    case 3: return;
    case 6: needs_armed = cancel_all = true; break;
    default: break;
    }
    if (event == 4) {
        r.f49_armed = 1;
        if (r.f49_enabled == 0) {
            return;
        }
    }
    if (uisvc_vann_is_on() == 0 || (needs_armed && r.f49_armed == 0)) {
        return;
    }
    if (delay) {
        if (r.f49_timer == nullptr) {
            r.f49_timer = tmr_create_callback([] {
                msg_post_call(TASK_UIMMI_ENGINE, uisvc_vann_feature49_timer_done);
            });
        }
        if (r.f49_timer != nullptr) {
            tmr_start(r.f49_timer, UISVC_VANN_FEATURE49_MS);
        }
        r.f49_pending = state;
        return;
    }
    if (r.f49_announced != 0 && needs_armed && (state != 0) == (r.f49_last != 0)) {
        return;
    }
    if (r.f49_timer != nullptr) {
        tmr_delete(&r.f49_timer);
    }
    if (cancel_all) {
        uisvc_vann_cancel_all();
    } else {
        uisvc_vann_cancel_feature49();
    }
    play(VANN_REQ_FEATURE, FEATURE_49, state);
    r.f49_last = r.f49_pending = state;
    r.f49_announced = 1;
}

void uisvc_vann_feature49_config(u8 enabled, u8 state) {
    r.f49_enabled = enabled;
    r.f49_last = state;
    uisvc_vann_feature49_event(ui_hs_any_lock_blocking(), 4);
}

void uisvc_vann_feature49_timer_done(void *) {
    if (r.f49_timer == nullptr || timer_live(r.f49_timer)) {
        return;
    }
    tmr_delete(&r.f49_timer);
    uisvc_vann_feature49_event(r.f49_pending, 5);
}

void uisvc_vann_hold_set(u32 bits) { r.hold |= bits; }

void uisvc_vann_hold_clear(u32 bits) {
    if ((r.hold & bits & ~UISVC_VANN_HOLD_NOTE) != 0 && (bits & UISVC_VANN_HOLD_CHANNEL) != 0) {
        if ((bits & UISVC_VANN_HOLD_NOTE) != 0) {
            uisvc_vann_note_channel();
        } else {
            r.last_channel = UI_HEAD_NO_CHANNEL;
        }
        if (r.channel_timer == nullptr) {
            r.channel_timer = tmr_create_callback([] {
                msg_post_call(TASK_UIMMI_ENGINE, uisvc_vann_channel_delay_done);
            });
        }
        if (r.channel_timer != nullptr) {
            tmr_start(r.channel_timer, UISVC_VANN_CHANNEL_DELAY_MS);
        }
    }
    r.hold &= ~bits;
}

void uisvc_vann_channel_delay_done(void *) {
    if (r.channel_timer == nullptr || timer_live(r.channel_timer)) {
        return;
    }
    tmr_delete(&r.channel_timer);
    uisvc_vann_channel_if_changed(1);
}

void uisvc_vann_reset_for_tests(void) {
    s = Settings{};
    r = Requests{};
    g_nv = NvSpacedItem{UISVC_VANN_NV_ITEM, 1, g_nv_held, TASK_UIMMI_ENGINE};
    g_nv_registered = false;
}
