// ui/engine/ui_head_state.h: the per-head UI state record, the engine's copy of the radio
// status that the radio side reports for one control head. Every head of type 0, 1 or 2 owns one
// (allocated by the registry, ui/engine/ui_head.h, for the life of the system). The head status
// mirror and the mirror writers fill it; screens, indicators, key functions and notices read it
// through the ui_hs_* accessors below, and switching heads redraws the other head from it.
//
// Accessors take the head index (0 or 1) first, unless their name says `current` (the current
// head) or `any` (every registered head in order). An index without a record is recorded
// (UI_HS_EVLOG_NO_RECORD): getters answer 0 and setters do nothing. Accessors marked "type 0/2"
// answer 0 unless the head's type is 0 or 2.
//
// Text fields are UTF-8 and always terminated; setters copy at most the field's size less one.
//
// Calls: the engine task only; the record is plain and unlocked.
#pragma once
#include "platform/types.h"

struct UiLevelEntry {
    s16 level;       // dBm
    char label[12];  // empty: UI text 391
    u16 quality;
    u8 quality_valid;
    u32 kind;
};

struct UiInfoLine {
    u32 value;
    char text[51];
    char copy[54];
    u8 flag;  // 1 unless written with kind 2
};

struct UiLockStatus {
    u32 lock_a;
    u32 lock_b;
    u32 lock_state;
    u8 lock_c;
    u8 lock_d;
    u8 lock_e;
    u32 lock_f;
    u8 lock_on;  // 1 at start
    u32 lock_g;
};

// The head's channel display object: five bytes and a word filled by 0x1C46.
struct UiDisplayObject {
    u8 list_flag;
    u8 dial_flag;
    u8 option;
    u8 byte_d;
    u8 byte_e;
    u32 word;
};

struct UiKeyRequest {
    u32 word_a;
    u16 u16_a;
    u8 byte_a;
    u32 word_b;
    u32 word_c;
    u16 u16_b;
    char text[41];
    u8 byte_b;
};

// The request block (ui/engine/ui_mirror.h), reset together by ui_hs_init_request.
struct UiHeadRequest {
    u32 req_kind;       // 1 at start; 3 matters (req_kind_3)
    u16 req_number;
    u8 req_kind_3;
    u32 req_word;
    u32 two_way_state;  // 0, 1 or 2 (2: not set)
    u16 req_u16;
    char req_text[33];
    u8 req_byte;
};

struct UiHeadState {
    // Head status.
    u8 activity_on;
    u8 activity_param;
    u8 activity_aux;
    u8 alert_flag;
    u8 feature_9;
    u8 select_flags[4];
    u8 feature_12;
    u8 status_a;
    u8 feature_13;
    u8 flags_bit4;
    u8 status_b;
    u8 status_c;
    u32 value_a;
    u32 value_b;
    u32 value_c;
    char label_text[61];
    u16 selected_group;
    u32 value_d;
    u32 value_e;
    u32 value_f;
    char info_text[61];
    u32 emerg_command;  // 2 at start
    UiLevelEntry levels[4];
    u8 level_flag;  // 1 at start
    u8 feature_0;
    u8 hold_flag;
    u32 display_mode;
    u8 spare_flag_a;
    u8 feature_11;
    u8 event_113;
    u8 event_114;
    u8 event_115;
    u8 event_116;
    u8 code_byte;
    u32 code_word;
    u8 spare_flag_b;
    u8 kind4_on;
    u8 kind5_on;
    u8 flags_bit5;
    u8 flags_bit1;
    u8 flags_bit6;
    UiDisplayObject *display_object;
    u8 lamp12_on;
    u32 saved_word;
    u8 saved_flag;
    u32 pending_word;
    u8 pending_flag;
    char pending_text[41];
    u8 display_select;
    u8 feature_1;
    u8 feature_4;
    u32 level_select;  // 0..3
    u8 zone_flag;
    char zone_text[99];
    u32 zone_value;
    u8 channel_flag;
    u16 channel_number;
    u16 channel_previous;
    u8 channel_mark;
    char channel_text[99];
    u32 aux_word;
    u8 zone_mark;
    u16 group_u16;
    u32 operating_state;  // 5 at start
    u32 operating_mask;
    u32 operating_sub;
    u16 operating_u16;
    u32 system_a;
    u32 system_b;
    u32 system_c;
    u32 system_d;
    u8 system_flag_a;
    u8 system_flag_b;
    u8 system_flag_c;
    u8 system_flag_d;
    u32 system_e;
    u32 system_f;
    char system_code[4];
    char system_text[33];
    char name_a[31];
    u32 name_a_length;
    char name_b[32];
    u8 name_c_flag;
    char name_c[31];
    u32 name_c_length;
    char name_d[33];
    char name_e[32];
    u8 scan_record[12];  // u16 scan_u16, then words
    u8 scan_byte;
    u16 scan_u16_b;
    u16 name_u16;
    u8 scan_byte_b;
    u8 block_a[876];
    u8 block_b[252];
    char menu_text[32];
    u8 menu_flag_a;  // 1 at start
    u8 menu_flag_b;
    u32 line_kind[4];  // 4 each at start
    u8 entry_flag;
    u32 entry_word;
    u8 entry_byte;
    u16 entry_u16;
    char entry_text[41];
    u8 entry_mark;
    u8 entry_select;
    u32 aux_word_a;
    u32 aux_word_b;
    u32 aux_word_c;
    u8 aux_byte;
    u8 aux_flags[4];  // 1 each at start
    u8 notice_once[6];
    u32 link_state;  // 3 at start
    u8 feature_20_seen;
    u8 feature_20;
    u8 feature_22;
    UiInfoLine info_lines[4];
    u8 line_flag;
    u32 line_word;    // 1 at start
    u8 indicator_a;   // 1 at start
    u8 indicator_b_shown;
    u8 indicator_b_kind;
    u8 indicator_c;
    u8 pair_a;
    u8 pair_b;
    u8 alias_flag;
    u8 alias_kind;
    char alias_text[33];
    u16 alias_value;
    UiLockStatus lock;
    u32 stamp[3];

    // Call status.
    u8 call_active;
    u16 call_u16_a;
    u16 call_u16_b;
    u16 call_u16_c;
    u16 call_group;
    u32 call_word_a;
    u32 call_word_b;
    u8 call_flag;
    u32 call_word_c;
    u32 call_source;  // 1 selects the first party
    u32 call_kind;    // 3 at start; 3 selects the first party
    char party_text[73];
    u32 party_value;
    char party_alt_text[33];
    char party2_text[73];
    u32 party2_value;
    char party2_alt_text[33];
    u8 call_byte_a;
    u8 call_byte_b;
    u8 feature_2;
    u8 call_byte_c;
    u8 feature_15;
    u8 dial_state;  // UI_HS_DIAL_NONE at start
    // The head's two on/off settings of the choice lists 31 and 39 (screens 41 and 16): 0 off.
    u8 setting_31;
    u8 setting_39;
    char dial_text[41];
    u32 dial_value;
    UiKeyRequest key_request;
    u8 talk_flag;
    u8 talk_mark;
    char talk_text[41];
    u32 talk_value;
    u16 talk_u16;
    char talk_text_b[41];
    UiHeadRequest request;

    // Type block.
    u32 type_word;
    u32 type_word_b;
    char type_text[99];
    char type_text_b[33];

    // Network addresses of the head's data links (the address report 0x1CF7).
    u32 address_first;
    u32 address_second;
    u32 address_kind;
};

constexpr u8 UI_HS_DIAL_NONE = 255;
constexpr u32 UI_HS_CALL_KIND_FIRST = 3;
constexpr s16 UI_HS_LEVEL_FLOOR = -140;     // the held level and its history at start
constexpr s16 UI_HS_LEVEL_HOLD_DROP = 10;   // a fall by more than this during a call is held
constexpr u32 UI_HS_INFO_LINES = 4;
constexpr u32 UI_HS_INFO_LINE_TEXT930 = 6;
constexpr u32 UI_HS_FIELD_SHOW_ONCE = 0x2262D;   // u8: the show-once notices are kept per head
constexpr u32 UI_HS_FIELD_SAVED_CHECK = 0x2262E; // u16: 1 or 3 enables the saved/pending flags

// Initialises a zero-filled record for a head of type t (the registry's attach).
void ui_hs_init(UiHeadState *s, u32 type);
// The record of head index, or null (recorded) when the head has none.
UiHeadState *ui_hs_record(u8 index);

// Plain accessors: ui_hs_<field>(index) and ui_hs_set_<field>(index, value).
#define UI_HS_PLAIN(type, field)            \
    type ui_hs_##field(u8 index);           \
    void ui_hs_set_##field(u8 index, type value);
#define UI_HS_PLAIN_FIELDS(X)                                                                    \
    X(u8, activity_on) X(u8, status_a) X(u8, status_b) X(u8, status_c) X(u8, feature_13)         \
    X(u8, flags_bit4) X(u32, value_a) X(u32, value_b) X(u32, value_c) X(u32, value_d)            \
    X(u32, value_e) X(u32, value_f) X(u16, selected_group) X(u8, feature_9) X(u8, feature_12)    \
    X(u8, level_flag) X(u8, spare_flag_a) X(u8, feature_11) X(u8, event_115) X(u8, event_116)    \
    X(u8, spare_flag_b) X(u8, kind4_on) X(u8, kind5_on) X(u8, flags_bit1) X(u8, flags_bit5)      \
    X(u8, flags_bit6) X(u8, lamp12_on) X(u8, display_select) X(u32, zone_value)                  \
    X(u32, emerg_command) X(u32, display_mode) X(u32, level_select) X(u32, operating_state)      \
    X(u32, operating_sub) X(u16, operating_u16) X(u32, system_a) X(u32, system_b)               \
    X(u32, system_c) X(u32, system_d) X(u8, system_flag_a) X(u8, system_flag_b)                  \
    X(u8, system_flag_c) X(u8, scan_byte) X(u8, scan_byte_b) X(u8, menu_flag_a)                  \
    X(u8, menu_flag_b) X(u8, entry_flag) X(u32, entry_word) X(u8, entry_byte) X(u16, entry_u16)  \
    X(u8, entry_mark) X(u8, entry_select) X(u32, aux_word_a) X(u32, aux_word_b)                  \
    X(u32, aux_word_c) X(u8, feature_22) X(u8, line_flag) X(u32, line_word)                      \
    X(u8, indicator_b_shown) X(u8, indicator_b_kind) X(u8, indicator_c) X(u16, call_u16_a)       \
    X(u16, call_u16_b) X(u16, call_u16_c) X(u16, call_group) X(u32, call_word_a)                 \
    X(u32, call_word_b) X(u32, call_kind) X(u8, call_byte_b) X(u32, party_value)                 \
    X(u8, feature_2) X(u8, call_byte_c) X(u8, dial_state) X(u32, type_word_b)                   \
    X(u8, setting_31) X(u8, setting_39)
UI_HS_PLAIN_FIELDS(UI_HS_PLAIN)
#undef UI_HS_PLAIN

UiDisplayObject *ui_hs_display_object(u8 index);
UiDisplayObject *ui_hs_current_display_object(void);
u8 ui_hs_current_feature_20_seen(void);
u8 ui_hs_current_feature_20(void);

// Texts.
void ui_hs_set_label_text(u8 index, const char *text);
void ui_hs_label_text(u8 index, char *dst, u32 size);
void ui_hs_set_info_text(u8 index, const char *text);
const char *ui_hs_info_text(u8 index);
void ui_hs_set_type_text(u8 index, const char *text);
void ui_hs_type_text(u8 index, char *dst, u32 size);
void ui_hs_set_type_text_b(u8 index, const char *text);
void ui_hs_type_text_b(u8 index, char *dst, u32 size);

// Accessors with more behaviour.
u8 ui_hs_activity_allows(u8 index);
u8 ui_hs_any_activity(void);
u8 ui_hs_any_free_activity(void);
u8 ui_hs_any_free_activity_param(void);
u8 ui_hs_mask_test(u8 index, u32 bits);
u8 ui_hs_mask_test_bit6(u8 index);
u8 ui_hs_mask_test_bit13(u8 index);
u8 ui_hs_mask_test_bit14(u8 index);
u8 ui_hs_mask_test_bit16(u8 index);
u8 ui_hs_mask_test_bit17(u8 index);
u8 ui_hs_current_mask_test(u32 bits);
u8 ui_hs_operating_state_is_2(u8 index);
u8 ui_hs_current_operating_state_is_2(void);
u8 ui_hs_state_allows(void);
u8 ui_hs_scan_active(u8 index);
void ui_hs_scan_record(u8 index, u8 out[12]);
u8 ui_hs_scan_present(u8 index);
u8 ui_hs_name_e_equals(u8 index, const char *text);
void ui_hs_level(u8 index, s16 *level, char *label, u32 size, u16 *quality, u8 *valid);
u32 ui_hs_level_kind(u8 index);
u8 ui_hs_level_kind_is_5(u8 index);
u8 ui_hs_level_select_nonzero(u8 index);
u8 ui_hs_line_kind_class(u8 index);
u8 ui_hs_system_flag_b_if_selected(u8 index);
void ui_hs_reset_emerg_command_all(void);
u8 ui_hs_all_emerg_4_or_5(void);
u8 ui_hs_call_active(u8 index);
u8 ui_hs_call_flag(u8 index);
u8 ui_hs_call_party(u8 index, char *text, u32 *value, u32 size);
u8 ui_hs_call_alt_text(u8 index, char *text, u32 size);
u8 ui_hs_call_kind_or_3(u8 index, u32 *out);
u8 ui_hs_call_byte_a(u8 index, u8 *out);
u8 ui_hs_never(void);
// Type 1: the radio-side busy query (the UI radio state is not 0); other types 0.
u8 ui_hs_type1_busy(u8 index);
u8 ui_hs_zone(u8 index, char *text, u32 *value, u32 size);
u8 ui_hs_channel(u8 index, u8 *out);
void ui_hs_set_channel(u8 index, u16 number, const char *text);
u8 ui_hs_channel_text(u8 index, char *text, u32 size);
u8 ui_hs_channel_flag(u8 index);
void ui_hs_set_dial(u8 index, const char *text, u32 value, u8 state);
void ui_hs_clear_dial(u8 index);
u8 ui_hs_dial_present(u8 index);
u8 ui_hs_current_dial_present(void);
u8 ui_hs_dial(u8 index, char *text, u32 size, u32 *value);
u8 ui_hs_dial_idle(u8 index);
u8 ui_hs_talk(u8 index, char *text, u32 *value, u32 size);
void ui_hs_talk_text_b(u8 index, char *text, u32 size);
void ui_hs_talk_u16(u8 index, u8 *out);
void ui_hs_set_saved(u8 index, u32 word, u8 flag);
void ui_hs_set_pending(u8 index, u32 word, u8 flag);
u32 ui_hs_saved_word(u8 index);
u32 ui_hs_pending_word(u8 index);
u8 ui_hs_saved_flag_enabled(u8 index);
u8 ui_hs_pending_flag_enabled(u8 index);
const char *ui_hs_info_line_text(u8 index, u32 line);
const char *ui_hs_info_line_copy(u8 index, u32 line);
u32 ui_hs_info_line_value(u8 index, u32 line);
using UiLineListener = void (*)(u32 line, const UiInfoLine *info);
void ui_set_line_listener(UiLineListener listener);
void ui_hs_replay_lines(void);
void ui_hs_set_menu_text(u8 index, const char *text);
void ui_hs_copy_menu_text(u8 index, char *dst);  // 32 bytes
u8 ui_hs_menu_present(u8 index);
void ui_hs_set_block_a(u8 index, const u8 *data);  // 876 bytes
void ui_hs_set_block_b(u8 index, const u8 *data);  // 252 bytes
void ui_hs_set_stamp(u8 index, const u32 stamp[3]);
void ui_hs_stamp(u8 index, u32 out[3]);
void ui_hs_clear_stamp(u8 index);
void ui_hs_oldest_stamp(u8 *index_out, u32 out[3]);
u8 ui_hs_alias_present(u8 index);
u8 ui_hs_current_alias_present(void);
u8 ui_hs_current_alias_kind(void);
u8 ui_hs_current_alias_kind_above_1(void);
u16 ui_hs_alias_value(u8 index);
u16 ui_hs_current_alias_value(void);
void ui_hs_current_alias_text(char *dst, u32 size);
u8 ui_hs_current_pair_a(void);
u32 ui_hs_lock_a(u8 index);
u32 ui_hs_current_lock_a(void);
u32 ui_hs_current_lock_b(void);
u8 ui_hs_current_lock_on(void);
u8 ui_hs_current_lock_e(void);
u8 ui_hs_any_lock_d(void);
u8 ui_hs_lock_engaged(u8 index);
u8 ui_hs_current_lock_engaged(void);
void ui_hs_set_lock_c(u8 index, u8 value);
u8 ui_hs_any_lock_engaged(void);
u8 ui_hs_any_lock_blocking(void);
u8 ui_hs_any_lock_g(void);
u32 ui_hs_head_type(u8 index);
void ui_hs_set_type_word(u8 index, u32 value);
void ui_hs_clear_type_block(u8 index);
u8 ui_hs_once1_unshown(void);
void ui_hs_once1_mark(void);
u8 ui_hs_once5_unshown(void);
u8 ui_hs_once6_unshown(void);
void ui_hs_once5_mark(void);
u8 ui_hs_once2_unshown(void);
u8 ui_hs_once3_unshown(void);
u8 ui_hs_once4_unshown(void);
void ui_hs_once2_mark(void);
void ui_hs_once3_mark(void);
void ui_hs_once4_mark(void);
void ui_hs_once6_mark(void);

// The engine-wide globals of the record (held level, history, listener, show-once switch) at
// start: engine start and tests.
void ui_hs_globals_reset(void);
// The show-once switch as the configuration would set it (tests).
void ui_hs_show_once_set(u8 on);

// Event lines recorded here.
enum : s32 {
    UI_HS_EVLOG_NO_RECORD = 4290,   // an index without a state record
    UI_HS_EVLOG_INFO_LINE = 4395,   // an information line above 3 asked for its value
    UI_HS_EVLOG_NO_SETTING = 4401,  // database 2 holds no UI settings record: 0 is used
};
