// ui/engine/uisvc_vann.h: voice announcements on the panel side: the settings (the programmed
// switches of database 2, the user's on/off choice in NV item 109, the playback level handed to
// the playback service), the triggers (the first check after start, zone and channel changes,
// battery drops) and the requests, each posted as a kind-2 UiEvent that the engine turns into a
// request to the PERS task (0x1CA0), which plays the configured recording.
//
// NV item 109 is written only when the on/off choice changes, at most once a minute, and at
// power-down through the deferred writers' flush.
//
// Calls: the UIMMI_ENGINE task (8) only; the timers' expiries post there.
#pragma once
#include "platform/types.h"
#include "runtime/message.h"

constexpr u32 UISVC_VANN_NV_ITEM = 109;
constexpr u32 UISVC_VANN_CHECK_MS = 2000;
constexpr u32 UISVC_VANN_CHANNEL_DELAY_MS = 1200;
constexpr u32 UISVC_VANN_FEATURE49_MS = 2000;
constexpr u8 UISVC_VANN_LEVEL_MAX = 5;  // the playback level's highest step
constexpr u32 UISVC_VANN_HOLD_NOTE = 1;
constexpr u32 UISVC_VANN_HOLD_CHANNEL = 2;

enum VannRequestType : u32 {
    VANN_REQ_CHANNEL = 1,
    VANN_REQ_BATTERY = 2,
    VANN_REQ_ZONE = 3,
    VANN_REQ_FEATURE = 8,
    VANN_REQ_FIXED = 9,
    VANN_REQ_CHOICE = 10,
    VANN_REQ_FIXED_LEVEL = 11,
    VANN_REQ_ALERT = 12,
};

// ---- settings and triggers --------------------------------------------------------------------
void uisvc_vann_load_settings(void);
void uisvc_vann_set_on(u8 on);
void uisvc_vann_toggle(void);
u8 uisvc_vann_is_on(void);
u8 uisvc_vann_is_enabled(void);
u8 uisvc_vann_check_done(void);
u8 uisvc_vann_zone_enabled(void);
u8 uisvc_vann_channel_enabled(void);
u8 uisvc_vann_battery_at_start(void);
u8 uisvc_vann_opt_2263b(void);
u8 uisvc_vann_opt_22639(void);
u8 uisvc_vann_opt_2263a(void);
u8 uisvc_vann_level(void);
u8 uisvc_vann_zone_number(void);
u8 uisvc_vann_battery_level(void);
void uimsg_vann_battery(const TaskMessage *msg);  // 0x1C6F, after the engine stored it
void uisvc_vann_startup_check(void);
void uisvc_vann_schedule_check(void);  // 0x1C23 with bytes +12 and +13 both 0
void uisvc_vann_announce_changes(void);
void uisvc_vann_start_timer(u32 ms);
void uisvc_vann_timer_expired(void);
void uisvc_vann_check(void *unused);
void uisvc_vann_save_on(u8 on);

// ---- requests ---------------------------------------------------------------------------------
void uisvc_vann_request(u8 play, u32 first, u32 second, u32 type, u32 cancel);
u16 uisvc_vann_channel_number(void);
u8 uisvc_vann_allowed(void);
void uisvc_vann_note_channel(void);
void uisvc_vann_announce_zone(void);
u8 uisvc_vann_zone_if_changed(void);
void uisvc_vann_forget_zone(void);
void uisvc_vann_forget_channel(void);
void uisvc_vann_announce_channel(void);
void uisvc_vann_channel_if_changed(u8 only_if_changed);
void uisvc_vann_announce_type9(void);
void uisvc_vann_announce_battery(u8 level);
u8 uisvc_vann_battery_if_allowed(u8 level);
void uisvc_vann_announce_type11(void);
void uisvc_vann_announce_choice(u8 choice);
u8 uisvc_vann_choice_if_allowed(u32 choice);
void uisvc_vann_cancel_choices(void);
void uisvc_vann_feature98_set(u8 state);
void uisvc_vann_cancel_feature98(void);
void uisvc_vann_cancel_feature49(void);
void uisvc_vann_cancel_all(void);
void uisvc_vann_feature49_event(u8 state, u32 event);
void uisvc_vann_feature49_config(u8 enabled, u8 state);
void uisvc_vann_hold_set(u32 bits);
void uisvc_vann_hold_clear(u32 bits);
void uisvc_vann_channel_delay_done(void *unused);
void uisvc_vann_feature49_timer_done(void *unused);

// For tests: back to the state at power-up (timers forgotten with the test's kernel).
void uisvc_vann_reset_for_tests(void);

enum : s32 {
    UISVC_VANN_EVLOG_CHOICE = 353,  // a choice outside 1..3 (the choice)
};
