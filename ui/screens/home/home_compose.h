// ui/screens/home/home_compose.h: the composition of the home screen. Each time something it
// shows may have changed, the home screen recomposes itself from scratch: what the two display
// lines hold, whether a channel number shows beside them, what the soft keys do and say, whether
// the background takes the alert colour, and which home state the keys act on. The stores that
// steer it (home state, label mode, display mode, soft-key and hint flags) live here.
//
// Calls: the UIMMI_ENGINE task (8) only.
#pragma once
#include "platform/types.h"
#include "runtime/message.h"
#include "ui/pw/pw_window.h"

struct HomeLine;
struct HomeRecord;

// Home states (what the home screen shows; the keys act on it).
enum : u32 {
    HOME_STATE_IDLE = 0,
    HOME_STATE_AFTER_CALL = 1,
    HOME_STATE_TEXT115 = 3,
    HOME_STATE_RADIO4 = 4,
    HOME_STATE_CALL_ALERT = 5,
    HOME_STATE_CALL_TEXTS = 6,
    HOME_STATE_STATUS = 7,
    HOME_STATE_TEXT269 = 9,
    HOME_STATE_CALL_TITLE = 10,
    HOME_STATE_REQUEST = 12,
    HOME_STATE_MESSAGE = 13,
    HOME_STATE_KEYS = 14,
    HOME_STATE_ENGINE_TEXT = 16,
};

constexpr u32 HOME_LABEL_TIMER_MS = 1500;
constexpr MessageId HOME_MSG_LABEL_TIMER = 0x8009;  // one byte 0, to task 8

void home_compose(HomeRecord *record, PwWindow *window);
void home_refresh(HomeRecord *record, PwWindow *window);  // unless an emergency is in progress

void home_state_set(u32 value);
u32 home_state_get(void);
void home_label_mode_set(u32 mode);
u32 home_label_mode_get(void);
void home_label_mode_from_flag(void);
void home_two_head_flag_set(u8 flag);
void display_mode_set(u32 mode);
u32 display_mode_get(void);
u8 display_mode_is_0(void);
u8 display_mode_is_1(void);
void display_mode_clear(void);
void call_alert_set(u8 flag);
u8 call_alert_get(void);
void label_source_set(u32 value);
u32 label_source_get(void);
void hint_on_set(u8 flag);
void left_key_flag_set(u8 flag);

void home_left_key_label(HomeRecord *record, u32 label);   // no action, with the label
void home_right_key_label(HomeRecord *record, u32 label);
void home_left_key_set(HomeRecord *record, u32 target, u32 label);
void home_right_key_set(HomeRecord *record, u32 target, u32 label);
void home_right_key_default(HomeRecord *record);  // the soft-key bar's default right key
void home_set_highlights(HomeRecord *record, u8 left, u8 right);
void home_highlights_update(HomeRecord *record);
u8 home_head_idle_state(void);
u8 home_two_line_config(void);
void line_fill_from_head(u8 head, HomeLine *line, u32 *number);

// Clears the stores (the home screen's creation); the label timer stays.
void home_compose_reset(void);

enum : s32 {
    HOME_COMPOSE_EVLOG_HEAD_TYPE = 646,
    HOME_COMPOSE_EVLOG_NO_TEXT = 766,     // (head, 0): the head has no zone or channel text
    HOME_COMPOSE_EVLOG_DB_CLOSED = 770,   // (database, field): the configuration is closed
};
