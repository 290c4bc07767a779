// ui/engine/ui_head_state.cpp
#include "ui/engine/ui_head_state.h"

#include <cstring>

#include "BaseLibrary/text_codec.h"
#include "hooks/evlog.h"
#include "hooks/fatal.h"
#include "hooks/heap.h"
#include "storage/config_db.h"
#include "storage/config_read.h"
#include "storage/db_image.h"
#include "ui/engine/ui_head.h"
#include "ui/engine/ui_mirror.h"
#include "ui/engine/ui_mode_common.h"
#include "ui/engine/uisvc.h"
#include "ui/screens/scr_text.h"

namespace {

constexpr u32 kConfigDb = 2;
constexpr u16 kTextParty = 319;
constexpr u16 kTextParty2 = 320;
constexpr u16 kTextLevelLabel = 391;
constexpr u16 kTextAliasNone = 619;
constexpr u16 kTextInfoLine6 = 930;
constexpr u32 kInfoLine6Bytes = 73;
constexpr u32 kLinkStateOpen = 2;
constexpr u32 kLevelSelectMax = 3;

// Engine-wide state of the records.
s16 g_held_level = UI_HS_LEVEL_FLOOR;
s16 g_level_history[3] = {UI_HS_LEVEL_FLOOR, UI_HS_LEVEL_FLOOR, UI_HS_LEVEL_FLOOR};
u8 g_level_index = 0;
UiLineListener g_line_listener = nullptr;
u8 g_show_once = 0;
char g_line6_text[kInfoLine6Bytes] = {};
const char kEmpty[1] = {'\0'};

UiHeadState *state_of(u8 index, const void *caller) {
    const UiHeadRecord *r = ui_head_record(index);
    if (r == nullptr || r->state == nullptr) {
        evlog_record(UI_HS_EVLOG_NO_RECORD, caller, index, 0);
        return nullptr;
    }
    return r->state;
}

// Type 0/2 accessors answer 0 for other head types.
UiHeadState *state_type02(u8 index, const void *caller) {
    UiHeadState *s = state_of(index, caller);
    if (s == nullptr) {
        return nullptr;
    }
    const u32 type = ui_hs_head_type(index);
    return type == 0 || type == 2 ? s : nullptr;
}

void text_out(char *dst, u32 size, const char *src) {
    if (dst != nullptr && size != 0) {
        str_utf8_lcpy(dst, src, size);
    }
}

template <u32 N>
void text_in(char (&field)[N], const char *src) {
    str_utf8_lcpy(field, src != nullptr ? src : kEmpty, N);
}

u8 lock_engaged_of(const UiHeadState *s) {
    const u32 st = s->lock.lock_state;
    if (st >= 1 && st <= 4) {
        return 1;
    }
    return st == 0 ? s->lock.lock_c : 0;
}

// A UI setting of database 2, which must be open. A configuration without the settings record
// reads 0, with an event: a programmed image never ends the radio here.
u32 ui_setting(u32 id, u8 width_bits) {
    if (!db_is_open(kConfigDb)) {
        fatal(kConfigDb, id, SYS_HERE());
    }
    DbHandle *h = db_get_handle(kConfigDb, nullptr);
    u32 offset = 0;
    DbRecordHeader header{};
    DbDescriptorWord d{};
    const bool present = h != nullptr && db_lookup(h, id, &offset, &header, &d) == DB_LOOKUP_OK &&
                         header.instance_count != 0 && d.bit_offset != DB_FIELD_ABSENT;
    db_handle_release(&h);
    if (!present) {
        evlog_record(UI_HS_EVLOG_NO_SETTING, __builtin_return_address(0), id, 0);
        return 0;
    }
    return db_read_field(nullptr, id, 0, 0, width_bits, false, false);
}

// The saved and pending flags count only while field 0x2262E is 1 or 3.
bool saved_check_passes(void) {
    const u32 v = ui_setting(UI_HS_FIELD_SAVED_CHECK, 16) & 0xFFFF;
    return v == 1 || v == 3;
}

u8 current_index(void) { return ui_current_head(); }

}  // namespace

// ---------------------------------------------------------------------------------------------
// Initialisation.

void ui_hs_init(UiHeadState *s, u32 type) {
    std::memset(s, 0, sizeof *s);
    // Head status.
    s->emerg_command = 2;
    s->level_flag = 1;
    s->menu_flag_a = 1;
    s->operating_state = 5;
    for (u32 &k : s->line_kind) {
        k = 4;
    }
    s->display_object = static_cast<UiDisplayObject *>(mem_alloc(sizeof(UiDisplayObject)));
    std::memset(s->display_object, 0, sizeof(UiDisplayObject));
    g_show_once = db_is_open(kConfigDb) && ui_setting(UI_HS_FIELD_SHOW_ONCE, 8) != 0 ? 1 : 0;
    s->link_state = 3;
    s->line_word = 1;
    s->indicator_a = 1;
    for (u8 &f : s->aux_flags) {
        f = 1;
    }
    s->lock.lock_on = 1;
    // Call status.
    s->call_kind = UI_HS_CALL_KIND_FIRST;
    scr_get_text(kTextParty, s->party_text, sizeof s->party_text);
    scr_get_text(kTextParty2, s->party2_text, sizeof s->party2_text);
    s->dial_state = UI_HS_DIAL_NONE;
    ui_hs_init_request(&s->request);
    // Type block: cleared for every type.
    (void)type;
}

UiHeadState *ui_hs_record(u8 index) { return state_of(index, __builtin_return_address(0)); }

void ui_hs_globals_reset(void) {
    g_held_level = UI_HS_LEVEL_FLOOR;
    for (s16 &h : g_level_history) {
        h = UI_HS_LEVEL_FLOOR;
    }
    g_level_index = 0;
    g_line_listener = nullptr;
    g_show_once = 0;
}

void ui_hs_show_once_set(u8 on) { g_show_once = on != 0 ? 1 : 0; }

// ---------------------------------------------------------------------------------------------
// Plain accessors.

#define UI_HS_PLAIN_BODY(type, field)                                           \
    type ui_hs_##field(u8 index) {                                              \
        const UiHeadState *s = state_of(index, __builtin_return_address(0));    \
        return s != nullptr ? s->field : type{};                                \
    }                                                                           \
    void ui_hs_set_##field(u8 index, type value) {                              \
        UiHeadState *s = state_of(index, __builtin_return_address(0));          \
        if (s != nullptr) {                                                     \
            s->field = value;                                                   \
        }                                                                       \
    }
UI_HS_PLAIN_FIELDS(UI_HS_PLAIN_BODY)
#undef UI_HS_PLAIN_BODY

UiDisplayObject *ui_hs_display_object(u8 index) {
    const UiHeadState *s = state_of(index, __builtin_return_address(0));
    return s != nullptr ? s->display_object : nullptr;
}
UiDisplayObject *ui_hs_current_display_object(void) { return ui_hs_display_object(current_index()); }

u8 ui_hs_current_feature_20_seen(void) {
    const UiHeadState *s = state_of(current_index(), __builtin_return_address(0));
    return s != nullptr ? s->feature_20_seen : 0;
}
u8 ui_hs_current_feature_20(void) {
    const UiHeadState *s = state_of(current_index(), __builtin_return_address(0));
    return s != nullptr ? s->feature_20 : 0;
}

// ---------------------------------------------------------------------------------------------
// Texts.

#define UI_HS_TEXT_BODY(field)                                                  \
    void ui_hs_set_##field(u8 index, const char *text) {                        \
        UiHeadState *s = state_of(index, __builtin_return_address(0));          \
        if (s != nullptr) {                                                     \
            text_in(s->field, text);                                            \
        }                                                                       \
    }
UI_HS_TEXT_BODY(label_text)
UI_HS_TEXT_BODY(info_text)
UI_HS_TEXT_BODY(type_text)
UI_HS_TEXT_BODY(type_text_b)
#undef UI_HS_TEXT_BODY

void ui_hs_label_text(u8 index, char *dst, u32 size) {
    const UiHeadState *s = state_of(index, __builtin_return_address(0));
    text_out(dst, size, s != nullptr ? s->label_text : kEmpty);
}
const char *ui_hs_info_text(u8 index) {
    const UiHeadState *s = state_of(index, __builtin_return_address(0));
    return s != nullptr ? s->info_text : kEmpty;
}
void ui_hs_type_text(u8 index, char *dst, u32 size) {
    const UiHeadState *s = state_of(index, __builtin_return_address(0));
    text_out(dst, size, s != nullptr ? s->type_text : kEmpty);
}
void ui_hs_type_text_b(u8 index, char *dst, u32 size) {
    const UiHeadState *s = state_of(index, __builtin_return_address(0));
    text_out(dst, size, s != nullptr ? s->type_text_b : kEmpty);
}

// ---------------------------------------------------------------------------------------------
// Activity.

u8 ui_hs_activity_allows(u8 index) {
    const UiHeadState *s = state_of(index, __builtin_return_address(0));
    if (s == nullptr) {
        return 0;
    }
    return s->activity_on == 0 ? 1 : (s->activity_aux & 1u);
}

u8 ui_hs_any_activity(void) {
    for (u8 i = 0; i < ui_head_count_get(); ++i) {
        const UiHeadRecord *r = ui_head_record(i);
        if (r != nullptr && r->state != nullptr && r->state->activity_on != 0) {
            return r->state->activity_on;
        }
    }
    return 0;
}

u8 ui_hs_any_free_activity(void) {
    for (u8 i = 0; i < ui_head_count_get(); ++i) {
        const UiHeadRecord *r = ui_head_record(i);
        if (r != nullptr && r->state != nullptr && r->state->kind5_on == 0 &&
            r->state->activity_on != 0) {
            return r->state->activity_on;
        }
    }
    return 0;
}

u8 ui_hs_any_free_activity_param(void) {
    for (u8 i = 0; i < ui_head_count_get(); ++i) {
        const UiHeadRecord *r = ui_head_record(i);
        if (r != nullptr && r->state != nullptr && r->state->activity_on != 0 &&
            r->state->activity_param != 0 && r->state->kind5_on == 0) {
            return r->state->activity_param;
        }
    }
    return 0;
}

// ---------------------------------------------------------------------------------------------
// Operating mask and state.

u8 ui_hs_mask_test(u8 index, u32 bits) {
    const UiHeadState *s = state_of(index, __builtin_return_address(0));
    if (s == nullptr) {
        return 0;
    }
    if ((s->operating_mask & bits) != 0) {
        return 1;
    }
    constexpr u32 kBits1To4 = 0x1Eu;
    return (bits & kBits1To4) != 0 ? s->flags_bit1 : 0;
}
u8 ui_hs_mask_test_bit6(u8 index) { return ui_hs_mask_test(index, 1u << 6); }
u8 ui_hs_mask_test_bit13(u8 index) { return ui_hs_mask_test(index, 1u << 13); }
u8 ui_hs_mask_test_bit14(u8 index) { return ui_hs_mask_test(index, 1u << 14); }
u8 ui_hs_mask_test_bit16(u8 index) { return ui_hs_mask_test(index, 1u << 16); }
u8 ui_hs_mask_test_bit17(u8 index) { return ui_hs_mask_test(index, 1u << 17); }
u8 ui_hs_current_mask_test(u32 bits) { return ui_hs_mask_test(current_index(), bits); }

u8 ui_hs_operating_state_is_2(u8 index) { return ui_hs_operating_state(index) == 2 ? 1 : 0; }
u8 ui_hs_current_operating_state_is_2(void) { return ui_hs_operating_state_is_2(current_index()); }

u8 ui_hs_state_allows(void) {
    const UiHeadState *s = state_of(current_index(), __builtin_return_address(0));
    if (s != nullptr && s->link_state == kLinkStateOpen) {
        return 1;
    }
    return ui_key23_held() != 0 ? 1 : 0;
}

// ---------------------------------------------------------------------------------------------
// Scan and names.

u8 ui_hs_scan_active(u8 index) {
    const UiHeadState *s = state_of(index, __builtin_return_address(0));
    return s != nullptr && s->scan_u16_b != 0 ? 1 : 0;
}

void ui_hs_scan_record(u8 index, u8 out[12]) {
    const UiHeadState *s = state_of(index, __builtin_return_address(0));
    if (s == nullptr) {
        std::memset(out, 0, sizeof s->scan_record);
        return;
    }
    std::memcpy(out, s->scan_record, sizeof s->scan_record);
}

u8 ui_hs_scan_present(u8 index) {
    u8 rec[12];
    ui_hs_scan_record(index, rec);
    return rec[0] != 0 || rec[1] != 0 ? 1 : 0;
}

u8 ui_hs_name_e_equals(u8 index, const char *text) {
    const UiHeadState *s = state_of(index, __builtin_return_address(0));
    if (s == nullptr || text == nullptr || text[0] == '\0') {
        return 0;
    }
    return std::strncmp(text, s->name_e, sizeof s->name_e) == 0 ? 1 : 0;
}

// ---------------------------------------------------------------------------------------------
// Signal levels.

void ui_hs_level(u8 index, s16 *level, char *label, u32 size, u16 *quality, u8 *valid) {
    const UiHeadState *s = state_of(index, __builtin_return_address(0));
    if (s == nullptr) {
        return;
    }
    const UiLevelEntry &e = s->levels[s->level_select & kLevelSelectMax];
    if (quality != nullptr) {
        *quality = e.quality;
    }
    if (valid != nullptr) {
        *valid = e.quality_valid;
    }
    if (label != nullptr && size != 0) {
        if (e.label[0] == '\0') {
            scr_get_text(kTextLevelLabel, label, size);
        } else {
            text_out(label, size, e.label);
        }
    }
    // During a call a sudden fall (more than 10 below any of the last three samples) is a fade:
    // the shown level holds until the level settles.
    const s16 sample = e.level;
    g_level_history[g_level_index] = sample;
    g_level_index = static_cast<u8>((g_level_index + 1) % 3);
    bool hold = false;
    if (ui_hs_call_flag(index) != 0) {
        for (s16 h : g_level_history) {
            hold = hold || sample < h - UI_HS_LEVEL_HOLD_DROP;
        }
    }
    if (!hold) {
        g_held_level = sample;
    }
    if (level != nullptr) {
        *level = g_held_level;
    }
}

u32 ui_hs_level_kind(u8 index) {
    const UiHeadState *s = state_of(index, __builtin_return_address(0));
    return s != nullptr ? s->levels[s->level_select & kLevelSelectMax].kind : 0;
}
u8 ui_hs_level_kind_is_5(u8 index) { return ui_hs_level_kind(index) == 5 ? 1 : 0; }
u8 ui_hs_level_select_nonzero(u8 index) { return ui_hs_level_select(index) != 0 ? 1 : 0; }

u8 ui_hs_line_kind_class(u8 index) {
    const UiHeadState *s = state_of(index, __builtin_return_address(0));
    if (s == nullptr) {
        return 0;
    }
    switch (s->line_kind[s->level_select & kLevelSelectMax]) {
    case 3:
        return 0;
    case 5:
        return 2;
    default:
        return 1;
    }
}

u8 ui_hs_system_flag_b_if_selected(u8 index) {
    const UiHeadState *s = state_of(index, __builtin_return_address(0));
    return s != nullptr && s->entry_select != 0 ? s->system_flag_b : 0;
}

// ---------------------------------------------------------------------------------------------
// Emergency commands.

void ui_hs_reset_emerg_command_all(void) {
    for (u8 i = 0; i < ui_head_count_get(); ++i) {
        const UiHeadRecord *r = ui_head_record(i);
        if (r != nullptr && r->state != nullptr) {
            r->state->emerg_command = 2;
        }
    }
}

u8 ui_hs_all_emerg_4_or_5(void) {
    for (u8 i = 0; i < ui_head_count_get(); ++i) {
        const UiHeadRecord *r = ui_head_record(i);
        if (r != nullptr && r->state != nullptr && r->state->emerg_command != 4 &&
            r->state->emerg_command != 5) {
            return 0;
        }
    }
    return 1;
}

// ---------------------------------------------------------------------------------------------
// Call status.

u8 ui_hs_call_active(u8 index) {
    const UiHeadState *s = state_type02(index, __builtin_return_address(0));
    return s != nullptr ? s->call_active : 0;
}

u8 ui_hs_call_flag(u8 index) {
    const UiHeadState *s = state_type02(index, __builtin_return_address(0));
    return s != nullptr && s->call_active != 0 ? s->call_flag : 0;
}

u8 ui_hs_call_party(u8 index, char *text, u32 *value, u32 size) {
    const UiHeadState *s = state_type02(index, __builtin_return_address(0));
    if (s == nullptr || s->call_active == 0) {
        return 0;
    }
    if (text != nullptr && size != 0) {
        std::memset(text, 0, size);
    }
    const bool first = s->call_kind == UI_HS_CALL_KIND_FIRST || s->call_source == 1;
    text_out(text, size, first ? s->party_text : s->party2_text);
    if (value != nullptr) {
        *value = first ? s->party_value : s->party2_value;
    }
    return first ? 1 : s->call_active;
}

u8 ui_hs_call_alt_text(u8 index, char *text, u32 size) {
    const UiHeadState *s = state_type02(index, __builtin_return_address(0));
    if (s == nullptr) {
        return 0;
    }
    text_out(text, size,
             s->call_kind == UI_HS_CALL_KIND_FIRST ? s->party_alt_text : s->party2_alt_text);
    return 1;
}

namespace {

// A call field of the head's record on head types 0 and 2; a type 1 head answers its fixed value,
// any other type nothing.
template <typename T>
u8 call_field(u8 index, T UiHeadState::*field, T type1_value, T *out, const void *caller) {
    const UiHeadState *s = state_of(index, caller);
    if (s == nullptr) {
        return 0;
    }
    switch (ui_hs_head_type(index)) {
    case 0:
    case 2:
        *out = s->*field;
        return 1;
    case 1:
        *out = type1_value;
        return 1;
    default:
        return 0;
    }
}

}  // namespace

u8 ui_hs_call_kind_or_3(u8 index, u32 *out) {
    return call_field(index, &UiHeadState::call_kind, u32{UI_HS_CALL_KIND_FIRST}, out,
                      __builtin_return_address(0));
}

u8 ui_hs_call_byte_a(u8 index, u8 *out) {
    return call_field(index, &UiHeadState::call_byte_a, u8{0}, out, __builtin_return_address(0));
}

u8 ui_hs_never(void) { return 0; }

u8 ui_hs_type1_busy(u8 index) {
    return ui_hs_head_type(index) == 1 && ui_radio_state_busy() != 0 ? 1 : 0;
}

// ---------------------------------------------------------------------------------------------
// Zone and channel.

u8 ui_hs_zone(u8 index, char *text, u32 *value, u32 size) {
    const UiHeadState *s = state_of(index, __builtin_return_address(0));
    if (s == nullptr || ui_hs_head_type(index) > 2) {
        return 0;
    }
    text_out(text, size, s->zone_text);
    if (value != nullptr) {
        *value = s->zone_value;
    }
    return 1;
}

u8 ui_hs_channel(u8 index, u8 *out) {
    const UiHeadState *s = state_type02(index, __builtin_return_address(0));
    if (s == nullptr) {
        return 0;
    }
    *out = static_cast<u8>(s->channel_number & 0xFF);
    return 1;
}

void ui_hs_set_channel(u8 index, u16 number, const char *text) {
    UiHeadState *s = state_type02(index, __builtin_return_address(0));
    if (s == nullptr) {
        return;
    }
    s->channel_previous = s->channel_number;
    s->channel_number = number;
    text_in(s->channel_text, text);
}

u8 ui_hs_channel_text(u8 index, char *text, u32 size) {
    const UiHeadState *s = state_type02(index, __builtin_return_address(0));
    if (s == nullptr) {
        return 0;
    }
    text_out(text, size, s->channel_text);
    return 1;
}

u8 ui_hs_channel_flag(u8 index) {
    const UiHeadState *s = state_of(index, __builtin_return_address(0));
    return s != nullptr && ui_hs_head_type(index) == 0 ? s->channel_flag : 0;
}

// ---------------------------------------------------------------------------------------------
// Dial.

void ui_hs_set_dial(u8 index, const char *text, u32 value, u8 state) {
    UiHeadState *s = state_of(index, __builtin_return_address(0));
    if (s == nullptr) {
        return;
    }
    s->dial_state = state;
    text_in(s->dial_text, text);
    s->dial_value = value;
}

void ui_hs_clear_dial(u8 index) { ui_hs_set_dial_state(index, UI_HS_DIAL_NONE); }

u8 ui_hs_dial_present(u8 index) {
    const UiHeadState *s = state_of(index, __builtin_return_address(0));
    return s != nullptr && s->dial_state != UI_HS_DIAL_NONE ? 1 : 0;
}
u8 ui_hs_current_dial_present(void) { return ui_hs_dial_present(current_index()); }

u8 ui_hs_dial(u8 index, char *text, u32 size, u32 *value) {
    const UiHeadState *s = state_of(index, __builtin_return_address(0));
    if (s == nullptr || s->dial_state == UI_HS_DIAL_NONE) {
        return 0;
    }
    text_out(text, size, s->dial_text);
    if (value != nullptr) {
        *value = s->dial_value;
    }
    return 1;
}

u8 ui_hs_dial_idle(u8 index) {
    const UiHeadState *s = state_of(index, __builtin_return_address(0));
    if (s == nullptr) {
        return 0;
    }
    return s->dial_state == 0 || s->dial_state == 1 || s->dial_state == 44 ? 1 : 0;
}

// ---------------------------------------------------------------------------------------------
// Talk party.

u8 ui_hs_talk(u8 index, char *text, u32 *value, u32 size) {
    const UiHeadState *s = state_type02(index, __builtin_return_address(0));
    if (s == nullptr || s->talk_flag == 0) {
        return 0;
    }
    text_out(text, size, s->talk_text);
    if (value != nullptr) {
        *value = s->talk_value;
    }
    return s->talk_flag;
}

void ui_hs_talk_text_b(u8 index, char *text, u32 size) {
    const UiHeadState *s = state_type02(index, __builtin_return_address(0));
    if (s != nullptr && s->talk_flag != 0) {
        text_out(text, size, s->talk_text_b);
    }
}

void ui_hs_talk_u16(u8 index, u8 *out) {
    const UiHeadState *s = state_type02(index, __builtin_return_address(0));
    if (s != nullptr && s->talk_flag != 0) {
        *out = static_cast<u8>(s->talk_u16 & 0xFF);
    }
}

// ---------------------------------------------------------------------------------------------
// Saved and pending words.

void ui_hs_set_saved(u8 index, u32 word, u8 flag) {
    UiHeadState *s = state_of(index, __builtin_return_address(0));
    if (s != nullptr) {
        s->saved_word = word;
        s->saved_flag = flag;
    }
}

void ui_hs_set_pending(u8 index, u32 word, u8 flag) {
    UiHeadState *s = state_of(index, __builtin_return_address(0));
    if (s != nullptr) {
        s->pending_word = word;
        s->pending_flag = flag;
    }
}

u32 ui_hs_saved_word(u8 index) {
    const UiHeadState *s = state_of(index, __builtin_return_address(0));
    return s != nullptr ? s->saved_word : 0;
}

u32 ui_hs_pending_word(u8 index) {
    const UiHeadState *s = state_of(index, __builtin_return_address(0));
    return s != nullptr ? s->pending_word : 0;
}

u8 ui_hs_saved_flag_enabled(u8 index) {
    const UiHeadState *s = state_of(index, __builtin_return_address(0));
    return s != nullptr && saved_check_passes() ? (s->saved_flag & 1u) : 0;
}

u8 ui_hs_pending_flag_enabled(u8 index) {
    const UiHeadState *s = state_of(index, __builtin_return_address(0));
    return s != nullptr && saved_check_passes() ? (s->pending_flag & 1u) : 0;
}

// ---------------------------------------------------------------------------------------------
// Information lines.

const char *ui_hs_info_line_text(u8 index, u32 line) {
    if (line == UI_HS_INFO_LINE_TEXT930) {
        scr_get_text(kTextInfoLine6, g_line6_text, sizeof g_line6_text);
        return g_line6_text;
    }
    const UiHeadState *s = state_of(index, __builtin_return_address(0));
    return s != nullptr && line < UI_HS_INFO_LINES ? s->info_lines[line].text : kEmpty;
}

const char *ui_hs_info_line_copy(u8 index, u32 line) {
    const UiHeadState *s = state_of(index, __builtin_return_address(0));
    return s != nullptr && line < UI_HS_INFO_LINES ? s->info_lines[line].copy : kEmpty;
}

u32 ui_hs_info_line_value(u8 index, u32 line) {
    if (line >= UI_HS_INFO_LINES) {
        evlog_record(UI_HS_EVLOG_INFO_LINE, __builtin_return_address(0), line, index);
        return 0;
    }
    const UiHeadState *s = state_of(index, __builtin_return_address(0));
    return s != nullptr ? s->info_lines[line].value : 0;
}

void ui_set_line_listener(UiLineListener listener) {
    g_line_listener = listener;
    ui_hs_replay_lines();
}

void ui_hs_replay_lines(void) {
    if (g_line_listener == nullptr) {
        return;
    }
    const UiHeadRecord *r = ui_head_record(ui_current_head());
    if (r == nullptr || r->state == nullptr) {
        return;
    }
    for (u32 line = 0; line < UI_HS_INFO_LINES; ++line) {
        g_line_listener(line, &r->state->info_lines[line]);
    }
}

// ---------------------------------------------------------------------------------------------
// Menu text and blocks.

void ui_hs_set_menu_text(u8 index, const char *text) {
    UiHeadState *s = state_of(index, __builtin_return_address(0));
    if (s != nullptr) {
        text_in(s->menu_text, text);
    }
}

void ui_hs_copy_menu_text(u8 index, char *dst) {
    const UiHeadState *s = state_of(index, __builtin_return_address(0));
    text_out(dst, sizeof s->menu_text, s != nullptr ? s->menu_text : kEmpty);
}

u8 ui_hs_menu_present(u8 index) {
    const UiHeadState *s = state_of(index, __builtin_return_address(0));
    return s != nullptr && (s->menu_flag_b != 0 || s->menu_text[0] != '\0') ? 1 : 0;
}

void ui_hs_set_block_a(u8 index, const u8 *data) {
    UiHeadState *s = state_of(index, __builtin_return_address(0));
    if (s != nullptr) {
        std::memcpy(s->block_a, data, sizeof s->block_a);
    }
}

void ui_hs_set_block_b(u8 index, const u8 *data) {
    UiHeadState *s = state_of(index, __builtin_return_address(0));
    if (s != nullptr) {
        std::memcpy(s->block_b, data, sizeof s->block_b);
    }
}

// ---------------------------------------------------------------------------------------------
// Stamps.

void ui_hs_set_stamp(u8 index, const u32 stamp[3]) {
    UiHeadState *s = state_of(index, __builtin_return_address(0));
    if (s != nullptr) {
        std::memcpy(s->stamp, stamp, sizeof s->stamp);
    }
}

void ui_hs_stamp(u8 index, u32 out[3]) {
    const UiHeadState *s = state_of(index, __builtin_return_address(0));
    if (s == nullptr) {
        std::memset(out, 0, 3 * sizeof(u32));
        return;
    }
    std::memcpy(out, s->stamp, sizeof s->stamp);
}

void ui_hs_clear_stamp(u8 index) {
    UiHeadState *s = state_of(index, __builtin_return_address(0));
    if (s != nullptr) {
        std::memset(s->stamp, 0, sizeof s->stamp);
    }
}

void ui_hs_oldest_stamp(u8 *index_out, u32 out[3]) {
    *index_out = UI_HEAD_INDEX_NONE;
    std::memset(out, 0, 3 * sizeof(u32));
    const UiHeadState *oldest = nullptr;
    for (u8 i = 0; i < ui_head_count_get(); ++i) {
        const UiHeadRecord *r = ui_head_record(i);
        if (r == nullptr || r->state == nullptr || r->state->stamp[0] == 0) {
            continue;
        }
        if (oldest == nullptr || r->state->stamp[2] < oldest->stamp[2]) {
            oldest = r->state;
            *index_out = i;
        }
    }
    if (oldest != nullptr) {
        std::memcpy(out, oldest->stamp, sizeof oldest->stamp);
    }
}

// ---------------------------------------------------------------------------------------------
// Alias and pair.

u8 ui_hs_alias_present(u8 index) {
    if (ui_head_valid(index) == 0) {
        return 0;
    }
    const UiHeadState *s = state_of(index, __builtin_return_address(0));
    return s != nullptr && s->alias_kind != 0 ? (s->alias_flag & 1u) : 0;
}
u8 ui_hs_current_alias_present(void) { return ui_hs_alias_present(current_index()); }

u8 ui_hs_current_alias_kind(void) {
    const UiHeadState *s = state_of(current_index(), __builtin_return_address(0));
    return s != nullptr && s->alias_kind != 0 ? 1 : 0;
}

u8 ui_hs_current_alias_kind_above_1(void) {
    const UiHeadState *s = state_of(current_index(), __builtin_return_address(0));
    return s != nullptr && s->alias_kind > 1 ? 1 : 0;
}

u16 ui_hs_alias_value(u8 index) {
    const UiHeadState *s = state_of(index, __builtin_return_address(0));
    return s != nullptr && s->alias_flag != 0 ? s->alias_value : 0;
}
u16 ui_hs_current_alias_value(void) { return ui_hs_alias_value(current_index()); }

void ui_hs_current_alias_text(char *dst, u32 size) {
    const UiHeadState *s = state_of(current_index(), __builtin_return_address(0));
    if (s != nullptr && s->alias_flag != 0) {
        text_out(dst, size, s->alias_text);
        return;
    }
    scr_get_text(kTextAliasNone, dst, size);
}

u8 ui_hs_current_pair_a(void) {
    const UiHeadState *s = state_of(current_index(), __builtin_return_address(0));
    return s != nullptr ? s->pair_a : 0;
}

// ---------------------------------------------------------------------------------------------
// Lock status.

u32 ui_hs_lock_a(u8 index) {
    const UiHeadState *s = state_of(index, __builtin_return_address(0));
    return s != nullptr ? s->lock.lock_a : 0;
}
u32 ui_hs_current_lock_a(void) { return ui_hs_lock_a(current_index()); }

u32 ui_hs_current_lock_b(void) {
    const UiHeadState *s = state_of(current_index(), __builtin_return_address(0));
    return s != nullptr ? s->lock.lock_b : 0;
}

u8 ui_hs_current_lock_on(void) {
    const UiHeadState *s = state_of(current_index(), __builtin_return_address(0));
    return s != nullptr ? s->lock.lock_on : 0;
}

u8 ui_hs_current_lock_e(void) {
    const UiHeadState *s = state_of(current_index(), __builtin_return_address(0));
    return s != nullptr ? s->lock.lock_e : 0;
}

u8 ui_hs_any_lock_d(void) {
    u8 last = 0;
    for (u8 i = 0; i < ui_head_count_get(); ++i) {
        const UiHeadRecord *r = ui_head_record(i);
        if (r != nullptr && r->state != nullptr && r->state->lock.lock_d != 0) {
            last = r->state->lock.lock_d;
        }
    }
    return last;
}

u8 ui_hs_lock_engaged(u8 index) {
    const UiHeadState *s = state_of(index, __builtin_return_address(0));
    return s != nullptr ? lock_engaged_of(s) : 0;
}
u8 ui_hs_current_lock_engaged(void) { return ui_hs_lock_engaged(current_index()); }

void ui_hs_set_lock_c(u8 index, u8 value) {
    UiHeadState *s = ui_hs_record(index);
    if (s != nullptr) {
        s->lock.lock_c = value;
    }
}

u8 ui_hs_any_lock_engaged(void) {
    for (u8 i = 0; i < ui_head_count_get(); ++i) {
        const UiHeadRecord *r = ui_head_record(i);
        if (r != nullptr && r->state != nullptr) {
            const u8 e = lock_engaged_of(r->state);
            if (e != 0) {
                return e;
            }
        }
    }
    return 0;
}

u8 ui_hs_any_lock_blocking(void) {
    for (u8 i = 0; i < ui_head_count_get(); ++i) {
        const UiHeadRecord *r = ui_head_record(i);
        if (r == nullptr || r->state == nullptr) {
            continue;
        }
        const u32 st = r->state->lock.lock_state;
        if (st == 0) {
            return r->state->lock.lock_c;
        }
        if ((st >= 1 && st <= 4) || st == 6) {
            return 1;
        }
    }
    return 0;
}

u8 ui_hs_any_lock_g(void) {
    for (u8 i = 0; i < ui_head_count_get(); ++i) {
        const UiHeadRecord *r = ui_head_record(i);
        if (r == nullptr || r->state == nullptr) {
            continue;
        }
        const u32 g = r->state->lock.lock_g;
        if (g != 0 && g != 6 && g != 7) {
            return 1;
        }
    }
    return 0;
}

// ---------------------------------------------------------------------------------------------
// Type block.

u32 ui_hs_head_type(u8 index) {
    const UiHeadRecord *r = ui_head_record(index);
    return r != nullptr ? r->type : UI_HEAD_TYPE_NONE;
}

void ui_hs_set_type_word(u8 index, u32 value) {
    UiHeadState *s = state_of(index, __builtin_return_address(0));
    if (s != nullptr && ui_hs_head_type(index) == 1) {
        s->type_word = value;
    }
}

void ui_hs_clear_type_block(u8 index) {
    UiHeadState *s = state_of(index, __builtin_return_address(0));
    if (s == nullptr) {
        return;
    }
    s->type_word = 0;
    s->type_word_b = 0;
    std::memset(s->type_text, 0, sizeof s->type_text);
    std::memset(s->type_text_b, 0, sizeof s->type_text_b);
}

// ---------------------------------------------------------------------------------------------
// Show-once notices of the current head: while the switch is off they always count as unshown.

namespace {
u8 once_unshown(u32 which) {
    if (g_show_once == 0) {
        return 1;
    }
    const UiHeadState *s = state_of(current_index(), __builtin_return_address(0));
    return s != nullptr && s->notice_once[which] != 0 ? 0 : 1;
}
void once_mark(u32 which) {
    if (g_show_once == 0) {
        return;
    }
    UiHeadState *s = state_of(current_index(), __builtin_return_address(0));
    if (s != nullptr) {
        s->notice_once[which] = 1;
    }
}
}  // namespace

u8 ui_hs_once1_unshown(void) { return once_unshown(0); }
void ui_hs_once1_mark(void) { once_mark(0); }
u8 ui_hs_once5_unshown(void) { return once_unshown(4); }
u8 ui_hs_once6_unshown(void) { return once_unshown(5); }
void ui_hs_once5_mark(void) { once_mark(4); }
void ui_hs_once6_mark(void) { once_mark(5); }
u8 ui_hs_once2_unshown(void) { return once_unshown(1); }
u8 ui_hs_once3_unshown(void) { return once_unshown(2); }
u8 ui_hs_once4_unshown(void) { return once_unshown(3); }
void ui_hs_once2_mark(void) { once_mark(1); }
void ui_hs_once3_mark(void) { once_mark(2); }
void ui_hs_once4_mark(void) { once_mark(3); }
