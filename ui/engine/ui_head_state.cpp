// ui/engine/ui_head_state.cpp
#include "ui/engine/ui_head_state.h"


#define UI_HS_PLAIN_BODY(type, field) \
    type ui_hs_##field(u8) { return 0; } \
    void ui_hs_set_##field(u8, type) {}
// MINIMAL BODY until this component is built: the plain accessors do nothing.
UI_HS_PLAIN_FIELDS(UI_HS_PLAIN_BODY)
#undef UI_HS_PLAIN_BODY

// MINIMAL BODY until this component is built: does nothing.
void ui_hs_init(UiHeadState *, u32) {}
// MINIMAL BODY until this component is built: does nothing.
UiHeadState * ui_hs_record(u8) { return nullptr; }
// MINIMAL BODY until this component is built: does nothing.
UiDisplayObject * ui_hs_display_object(u8) { return nullptr; }
// MINIMAL BODY until this component is built: does nothing.
UiDisplayObject * ui_hs_current_display_object(void) { return nullptr; }
// MINIMAL BODY until this component is built: does nothing.
u8 ui_hs_current_feature_20_seen(void) { return 0; }
// MINIMAL BODY until this component is built: does nothing.
u8 ui_hs_current_feature_20(void) { return 0; }
// MINIMAL BODY until this component is built: does nothing.
void ui_hs_set_label_text(u8, const char *) {}
// MINIMAL BODY until this component is built: does nothing.
void ui_hs_label_text(u8, char *, u32) {}
// MINIMAL BODY until this component is built: does nothing.
void ui_hs_set_info_text(u8, const char *) {}
// MINIMAL BODY until this component is built: does nothing.
const char * ui_hs_info_text(u8) { return nullptr; }
// MINIMAL BODY until this component is built: does nothing.
void ui_hs_set_type_text(u8, const char *) {}
// MINIMAL BODY until this component is built: does nothing.
void ui_hs_type_text(u8, char *, u32) {}
// MINIMAL BODY until this component is built: does nothing.
void ui_hs_set_type_text_b(u8, const char *) {}
// MINIMAL BODY until this component is built: does nothing.
void ui_hs_type_text_b(u8, char *, u32) {}
// MINIMAL BODY until this component is built: does nothing.
u8 ui_hs_activity_allows(u8) { return 0; }
// MINIMAL BODY until this component is built: does nothing.
u8 ui_hs_any_activity(void) { return 0; }
// MINIMAL BODY until this component is built: does nothing.
u8 ui_hs_any_free_activity(void) { return 0; }
// MINIMAL BODY until this component is built: does nothing.
u8 ui_hs_any_free_activity_param(void) { return 0; }
// MINIMAL BODY until this component is built: does nothing.
u8 ui_hs_mask_test(u8, u32) { return 0; }
// MINIMAL BODY until this component is built: does nothing.
u8 ui_hs_mask_test_bit6(u8) { return 0; }
// MINIMAL BODY until this component is built: does nothing.
u8 ui_hs_mask_test_bit13(u8) { return 0; }
// MINIMAL BODY until this component is built: does nothing.
u8 ui_hs_mask_test_bit14(u8) { return 0; }
// MINIMAL BODY until this component is built: does nothing.
u8 ui_hs_mask_test_bit16(u8) { return 0; }
// MINIMAL BODY until this component is built: does nothing.
u8 ui_hs_mask_test_bit17(u8) { return 0; }
// MINIMAL BODY until this component is built: does nothing.
u8 ui_hs_current_mask_test(u32) { return 0; }
// MINIMAL BODY until this component is built: does nothing.
u8 ui_hs_operating_state_is_2(u8) { return 0; }
// MINIMAL BODY until this component is built: does nothing.
u8 ui_hs_current_operating_state_is_2(void) { return 0; }
// MINIMAL BODY until this component is built: does nothing.
u8 ui_hs_state_allows(void) { return 0; }
// MINIMAL BODY until this component is built: does nothing.
u8 ui_hs_scan_active(u8) { return 0; }
// MINIMAL BODY until this component is built: does nothing.
void ui_hs_scan_record(u8, u8 *) {}
// MINIMAL BODY until this component is built: does nothing.
u8 ui_hs_scan_present(u8) { return 0; }
// MINIMAL BODY until this component is built: does nothing.
u8 ui_hs_name_e_equals(u8, const char *) { return 0; }
// MINIMAL BODY until this component is built: does nothing.
void ui_hs_level(u8, s16 *, char *, u32, u16 *, u8 *) {}
// MINIMAL BODY until this component is built: does nothing.
u32 ui_hs_level_kind(u8) { return 0; }
// MINIMAL BODY until this component is built: does nothing.
u8 ui_hs_level_kind_is_5(u8) { return 0; }
// MINIMAL BODY until this component is built: does nothing.
u8 ui_hs_level_select_nonzero(u8) { return 0; }
// MINIMAL BODY until this component is built: does nothing.
u8 ui_hs_line_kind_class(u8) { return 0; }
// MINIMAL BODY until this component is built: does nothing.
u8 ui_hs_system_flag_b_if_selected(u8) { return 0; }
// MINIMAL BODY until this component is built: does nothing.
void ui_hs_reset_emerg_command_all(void) {}
// MINIMAL BODY until this component is built: does nothing.
u8 ui_hs_all_emerg_4_or_5(void) { return 0; }
// MINIMAL BODY until this component is built: does nothing.
u8 ui_hs_call_active(u8) { return 0; }
// MINIMAL BODY until this component is built: does nothing.
u8 ui_hs_call_flag(u8) { return 0; }
// MINIMAL BODY until this component is built: does nothing.
u8 ui_hs_call_party(u8, char *, u32 *, u32) { return 0; }
// MINIMAL BODY until this component is built: does nothing.
u8 ui_hs_call_alt_text(u8, char *, u32) { return 0; }
// MINIMAL BODY until this component is built: does nothing.
u8 ui_hs_call_kind_or_3(u8, u32 *) { return 0; }
// MINIMAL BODY until this component is built: does nothing.
u8 ui_hs_call_byte_a(u8, u8 *) { return 0; }
// MINIMAL BODY until this component is built: does nothing.
u8 ui_hs_never(void) { return 0; }
// MINIMAL BODY until this component is built: does nothing.
u8 ui_hs_zone(u8, char *, u32 *, u32) { return 0; }
// MINIMAL BODY until this component is built: does nothing.
u8 ui_hs_channel(u8, u8 *) { return 0; }
// MINIMAL BODY until this component is built: does nothing.
void ui_hs_set_channel(u8, u16, const char *) {}
// MINIMAL BODY until this component is built: does nothing.
u8 ui_hs_channel_text(u8, char *, u32) { return 0; }
// MINIMAL BODY until this component is built: does nothing.
u8 ui_hs_channel_flag(u8) { return 0; }
// MINIMAL BODY until this component is built: does nothing.
void ui_hs_set_dial(u8, const char *, u32, u8) {}
// MINIMAL BODY until this component is built: does nothing.
void ui_hs_clear_dial(u8) {}
// MINIMAL BODY until this component is built: does nothing.
u8 ui_hs_dial_present(u8) { return 0; }
// MINIMAL BODY until this component is built: does nothing.
u8 ui_hs_current_dial_present(void) { return 0; }
// MINIMAL BODY until this component is built: does nothing.
u8 ui_hs_dial(u8, char *, u32, u32 *) { return 0; }
// MINIMAL BODY until this component is built: does nothing.
u8 ui_hs_dial_idle(u8) { return 0; }
// MINIMAL BODY until this component is built: does nothing.
u8 ui_hs_talk(u8, char *, u32 *, u32) { return 0; }
// MINIMAL BODY until this component is built: does nothing.
void ui_hs_talk_text_b(u8, char *, u32) {}
// MINIMAL BODY until this component is built: does nothing.
void ui_hs_talk_u16(u8, u8 *) {}
// MINIMAL BODY until this component is built: does nothing.
void ui_hs_set_saved(u8, u32, u8) {}
// MINIMAL BODY until this component is built: does nothing.
void ui_hs_set_pending(u8, u32, u8) {}
// MINIMAL BODY until this component is built: does nothing.
u32 ui_hs_saved_word(u8) { return 0; }
// MINIMAL BODY until this component is built: does nothing.
u32 ui_hs_pending_word(u8) { return 0; }
// MINIMAL BODY until this component is built: does nothing.
u8 ui_hs_saved_flag_enabled(u8) { return 0; }
// MINIMAL BODY until this component is built: does nothing.
u8 ui_hs_pending_flag_enabled(u8) { return 0; }
// MINIMAL BODY until this component is built: does nothing.
const char * ui_hs_info_line_text(u8, u32) { return nullptr; }
// MINIMAL BODY until this component is built: does nothing.
const char * ui_hs_info_line_copy(u8, u32) { return nullptr; }
// MINIMAL BODY until this component is built: does nothing.
u32 ui_hs_info_line_value(u8, u32) { return 0; }
// MINIMAL BODY until this component is built: does nothing.
void ui_set_line_listener(UiLineListener) {}
// MINIMAL BODY until this component is built: does nothing.
void ui_hs_replay_lines(void) {}
// MINIMAL BODY until this component is built: does nothing.
void ui_hs_set_menu_text(u8, const char *) {}
// MINIMAL BODY until this component is built: does nothing.
void ui_hs_copy_menu_text(u8, char *) {}
// MINIMAL BODY until this component is built: does nothing.
u8 ui_hs_menu_present(u8) { return 0; }
// MINIMAL BODY until this component is built: does nothing.
void ui_hs_set_block_a(u8, const u8 *) {}
// MINIMAL BODY until this component is built: does nothing.
void ui_hs_set_block_b(u8, const u8 *) {}
// MINIMAL BODY until this component is built: does nothing.
void ui_hs_set_stamp(u8, const u32 *) {}
// MINIMAL BODY until this component is built: does nothing.
void ui_hs_stamp(u8, u32 *) {}
// MINIMAL BODY until this component is built: does nothing.
void ui_hs_clear_stamp(u8) {}
// MINIMAL BODY until this component is built: does nothing.
void ui_hs_oldest_stamp(u8 *, u32 *) {}
// MINIMAL BODY until this component is built: does nothing.
u8 ui_hs_alias_present(u8) { return 0; }
// MINIMAL BODY until this component is built: does nothing.
u8 ui_hs_current_alias_present(void) { return 0; }
// MINIMAL BODY until this component is built: does nothing.
u8 ui_hs_current_alias_kind(void) { return 0; }
// MINIMAL BODY until this component is built: does nothing.
u8 ui_hs_current_alias_kind_above_1(void) { return 0; }
// MINIMAL BODY until this component is built: does nothing.
u16 ui_hs_alias_value(u8) { return 0; }
// MINIMAL BODY until this component is built: does nothing.
u16 ui_hs_current_alias_value(void) { return 0; }
// MINIMAL BODY until this component is built: does nothing.
void ui_hs_current_alias_text(char *, u32) {}
// MINIMAL BODY until this component is built: does nothing.
u8 ui_hs_current_pair_a(void) { return 0; }
// MINIMAL BODY until this component is built: does nothing.
u32 ui_hs_lock_a(u8) { return 0; }
// MINIMAL BODY until this component is built: does nothing.
u32 ui_hs_current_lock_a(void) { return 0; }
// MINIMAL BODY until this component is built: does nothing.
u32 ui_hs_current_lock_b(void) { return 0; }
// MINIMAL BODY until this component is built: does nothing.
u8 ui_hs_current_lock_on(void) { return 0; }
// MINIMAL BODY until this component is built: does nothing.
u8 ui_hs_current_lock_e(void) { return 0; }
// MINIMAL BODY until this component is built: does nothing.
u8 ui_hs_any_lock_d(void) { return 0; }
// MINIMAL BODY until this component is built: does nothing.
u8 ui_hs_lock_engaged(u8) { return 0; }
// MINIMAL BODY until this component is built: does nothing.
u8 ui_hs_current_lock_engaged(void) { return 0; }
// MINIMAL BODY until this component is built: does nothing.
u8 ui_hs_any_lock_engaged(void) { return 0; }
// MINIMAL BODY until this component is built: does nothing.
u8 ui_hs_any_lock_blocking(void) { return 0; }
// MINIMAL BODY until this component is built: does nothing.
u8 ui_hs_any_lock_g(void) { return 0; }
// MINIMAL BODY until this component is built: does nothing.
u32 ui_hs_head_type(u8) { return 0; }
// MINIMAL BODY until this component is built: does nothing.
void ui_hs_set_type_word(u8, u32) {}
// MINIMAL BODY until this component is built: does nothing.
void ui_hs_clear_type_block(u8) {}
// MINIMAL BODY until this component is built: does nothing.
u8 ui_hs_once5_unshown(void) { return 0; }
// MINIMAL BODY until this component is built: does nothing.
u8 ui_hs_once6_unshown(void) { return 0; }
// MINIMAL BODY until this component is built: does nothing.
void ui_hs_once5_mark(void) {}
// MINIMAL BODY until this component is built: does nothing.
void ui_hs_once6_mark(void) {}
// MINIMAL BODY until this component is built: does nothing.
void ui_hs_globals_reset(void) {}
