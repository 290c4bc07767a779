// ui/engine/ui_mirror.cpp
#include "ui/engine/ui_mirror.h"

#include <cstring>

#include "BaseLibrary/text_strings.h"
#include "hooks/evlog.h"
#include "ui/engine/ui_call.h"
#include "ui/engine/ui_head.h"
#include "ui/engine/ui_head_state.h"
#include "ui/engine/ui_params.h"
#include "ui/engine/uimsg_head.h"
#include "ui/screens/scr_shared.h"

namespace {

constexpr u32 kEntries = 4;
constexpr u32 kZoneTextMax = 40;
constexpr u32 kPartyTextMax = 32;
constexpr u32 kParty2TextMax = 40;

// Offsets of the reports without a shared table (their only reader is here).
namespace m1c80 {
constexpr u32 MARK = 16, A = 20, B = 24;
}
namespace m1c82 {
constexpr u32 LINE = 12, NUMBER = 20, MARK = 22, KIND = 24, TEXT = 29, TEXT_ROOM = 99,
              ENTRY_U16 = 128, GROUP = 168, WORD = 172, BYTE = 176, REQ_BYTE = 177, PRESENT = 178;
}
namespace m1c83 {
constexpr u32 ENTRY = 12, KIND = 16, SELECT = 20, LEVEL = 22, LABEL = 25, LABEL_ROOM = 11,
              QUALITY = 36, VALID = 38, FLAGS = 39, WORD = 40, INDICATOR = 44;
}
namespace m1c86 {
constexpr u32 ENTRY = 12, KIND = 20;
}
namespace m1caa {
constexpr u32 A = 16, B = 20, C = 24;
}
namespace m1cab {
constexpr u32 U16_A = 12, SOURCE = 16, WORD_A = 20, WORD_B = 24, WORD_C = 28, BYTE_A = 452,
              CHANNEL = 456,  // a 140-byte record: text at +1, value at +100
    CHANNEL_TEXT = CHANNEL + uimsg_rec140::TEXT, CHANNEL_VALUE = CHANNEL + uimsg_rec140::VALUE,
              CHANNEL_NUMBER = CHANNEL_VALUE + 2, BYTE_B = 596, FLAG = 597, GROUP = 600;
// The three party blocks: u32 value, u8 length, text (room up to the next block).
constexpr u32 BLOCK[3] = {132, 272, 412};
constexpr u32 BLOCK_TEXT_ROOM = 135;
}  // namespace m1cab
namespace m1cae {
constexpr u32 KIND = 12, VALUE = 116, LENGTH = 120, TEXT = 121, TEXT_ROOM = 135, U16 = 256,
              ALT_TEXT = 261, ALT_TEXT_ROOM = 35, CODE = 296, GROUP = 304;
}

UiHeadState *state(u8 index) { return ui_hs_record(index); }

u8 u8_at(const TaskMessage *m, u32 o) { return uimsg_u8(m, o); }
u16 u16_at(const TaskMessage *m, u32 o) { return uimsg_u16(m, o); }
u32 u32_at(const TaskMessage *m, u32 o) { return uimsg_u32(m, o); }
u16 low16(const TaskMessage *m, u32 o) { return static_cast<u16>(uimsg_u32(m, o) & 0xFFFF); }

template <u32 N>
void text(char (&field)[N], const TaskMessage *m, u32 offset, u32 room) {
    uimsg_text(m, offset, room, field, N);
}
// A text of the given length (its length byte before it): at most length characters, cut to
// the field.
template <u32 N>
void text_of_length(char (&field)[N], const TaskMessage *m, u32 length_offset) {
    const u32 length = uimsg_u8(m, length_offset);
    uimsg_text(m, length_offset + 1, length, field, length + 1 < N ? length + 1 : N);
}
// A plain bounded copy: bytes up to the terminator, whatever they encode.
template <u32 N>
void plain_text(char (&field)[N], const TaskMessage *m, u32 offset, u32 room) {
    char buf[N] = {};
    uimsg_copy_out(m, offset, buf, room < N - 1 ? room : N - 1);
    str_lcpy(field, buf, N);
}

u8 party_test(const UiHeadState *s, u32 kind) {
    return ui_call_kind_match(kind, s->call_word_c, s->call_source, s->call_word_a);
}

u8 head_type(u8 index) { return static_cast<u8>(ui_hs_head_type(index)); }

void clear_req_kind_3_unless_call(u8 index, UiHeadState *s) {
    if (head_type(index) != 2 && ui_hs_call_flag(index) == 0) {
        s->request.req_kind_3 = 0;
    }
}

bool entry_ok(u32 entry, s32 line) {
    if (entry < kEntries) {
        return true;
    }
    evlog_record(line, __builtin_return_address(0), entry, 0);
    return false;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Writers.

void ui_mirror_system(u8 index, const TaskMessage *m) {
    namespace L = uimsg_1c18;
    UiHeadState *s = state(index);
    if (s == nullptr) {
        return;
    }
    scr_marker_set(u8_at(m, L::MARKER));
    s->system_a = u32_at(m, L::SYSTEM_A);
    s->system_b = u32_at(m, L::SYSTEM_B);
    s->system_c = u32_at(m, L::SYSTEM_C);
    s->system_d = u32_at(m, L::SYSTEM_D);
    s->system_flag_a = u8_at(m, L::SYSTEM_FLAG_A);
    text(s->system_code, m, L::CODE, L::CODE_ROOM);
    text(s->system_text, m, L::SYSTEM_TEXT, L::SYSTEM_TEXT_ROOM);
    s->system_e = u32_at(m, L::SYSTEM_E);
    const u32 flags = u32_at(m, L::FLAGS);
    s->system_flag_c = (flags & 0x1) != 0 ? 1 : 0;
    s->system_flag_b = (flags & 0x4) != 0 ? 1 : 0;
    s->system_flag_d = (flags & 0x8) != 0 ? 1 : 0;
    char menu[sizeof s->menu_text] = {};
    if (u8_at(m, L::MENU_LENGTH) != 0) {
        uimsg_text(m, L::MENU_TEXT, L::MENU_TEXT_ROOM, menu, sizeof menu);
    }
    ui_hs_set_menu_text(index, menu);
    s->system_f = u32_at(m, L::SYSTEM_F);
    s->scan_byte = u8_at(m, L::SCAN_BYTE);
    // The scan record keeps the report's byte image: u16 at 0, words at 4 and 8.
    uimsg_copy_out(m, L::SCAN_WORD_3, s->scan_record + 8, 4);
    s->scan_u16_b = u16_at(m, L::SCAN_U16_B);
    uimsg_copy_out(m, L::SCAN_U16, s->scan_record, 2);
    uimsg_copy_out(m, L::SCAN_WORD_2, s->scan_record + 4, 4);
    s->scan_byte_b = u8_at(m, L::SCAN_BYTE_B);
    ui_hs_set_type_word(index, u32_at(m, L::TYPE_WORD));
}

void ui_mirror_zone(u8 index, const TaskMessage *m) {
    namespace L = uimsg_1c7f;
    UiHeadState *s = state(index);
    if (s == nullptr) {
        return;
    }
    ui_hs_clear_type_block(index);
    if (u8_at(m, L::TALK) != 0) {
        text_of_length(s->talk_text, m, L::TEXT_LENGTH);
        s->talk_value = u32_at(m, L::VALUE);
        s->talk_mark = u8_at(m, L::TALK_MARK);
        s->talk_flag = 1;
        return;
    }
    clear_req_kind_3_unless_call(index, s);
    const u8 length = u8_at(m, L::TEXT_LENGTH);
    if (length > kZoneTextMax) {
        evlog_record(UI_MIRROR_EVLOG_ZONE_TEXT, __builtin_return_address(0), length, index);
    }
    if (s->call_active != 0 && party_test(s, 0) != 0) {
        text(s->party_text, m, L::TEXT, L::TEXT_ROOM);
        s->party_value = u32_at(m, L::VALUE);
    }
    s->channel_flag = u8_at(m, L::CHANNEL_FLAG);
    s->zone_mark = u8_at(m, L::LIST_INDEX);  // kept as reported: the entry's list index
    text(s->zone_text, m, L::TEXT, L::TEXT_ROOM);
    s->zone_value = u32_at(m, L::VALUE);
}

void ui_mirror_talk_end(u8 index, const TaskMessage *m) {
    UiHeadState *s = state(index);
    if (s != nullptr && u32_at(m, m1c80::A) == 2 && u32_at(m, m1c80::B) == 1 &&
        u8_at(m, m1c80::MARK) == s->talk_mark) {
        s->talk_flag = 0;
    }
}

void ui_mirror_channel(u8 index, const TaskMessage *m) {
    namespace L = uimsg_1c81;
    UiHeadState *s = state(index);
    if (s == nullptr) {
        return;
    }
    if (u8_at(m, L::KIND) == 0) {
        char name[sizeof s->channel_text] = {};
        uimsg_text(m, L::TEXT, L::TEXT_ROOM, name, sizeof name);
        ui_hs_set_channel(index, u16_at(m, L::NUMBER), name);
        if (s->call_active != 0 && party_test(s, 0) != 0) {
            text(s->party_alt_text, m, L::TEXT, L::TEXT_ROOM);
            s->call_u16_b = low16(m, L::VALUE);
        }
        return;
    }
    text_of_length(s->talk_text_b, m, L::TEXT_LENGTH);
    s->talk_u16 = low16(m, L::VALUE);
}

void ui_mirror_entry(u8 index, const TaskMessage *m) {
    UiHeadState *s = state(index);
    if (s == nullptr || u8_at(m, m1c82::PRESENT) == 0) {
        return;
    }
    ui_hs_set_line_kind(index, u32_at(m, m1c82::LINE), 3);
    s->request.req_kind = u32_at(m, m1c82::KIND);
    s->request.req_kind_3 = s->request.req_kind == 3 ? 1 : 0;
    s->entry_u16 = low16(m, m1c82::ENTRY_U16);
    s->request.req_number = u16_at(m, m1c82::NUMBER);
    s->entry_mark = u8_at(m, m1c82::MARK);
    plain_text(s->entry_text, m, m1c82::TEXT, m1c82::TEXT_ROOM);
    s->group_u16 = u16_at(m, m1c82::GROUP);
    s->entry_word = u32_at(m, m1c82::WORD);
    s->entry_byte = u8_at(m, m1c82::BYTE);
    s->request.req_byte = u8_at(m, m1c82::REQ_BYTE);
}

void ui_mirror_level(u8 index, const TaskMessage *m) {
    UiHeadState *s = state(index);
    if (s == nullptr) {
        return;
    }
    const u32 e = u32_at(m, m1c83::ENTRY);
    if (entry_ok(e, UI_MIRROR_EVLOG_LEVEL_ENTRY)) {
        UiLevelEntry &l = s->levels[e];
        l.level = static_cast<s16>(u16_at(m, m1c83::LEVEL));
        l.quality = u16_at(m, m1c83::QUALITY);
        l.quality_valid = u8_at(m, m1c83::VALID);
        char label[11] = {};
        uimsg_text(m, m1c83::LABEL, m1c83::LABEL_ROOM, label, sizeof label);
        std::memcpy(l.label, label, sizeof label);
        l.label[sizeof l.label - 1] = '\0';
    }
    if (u8_at(m, m1c83::SELECT) == 0) {
        return;
    }
    if (entry_ok(e, UI_MIRROR_EVLOG_LEVEL_SELECT)) {
        s->level_select = e;
        s->levels[e].kind = u32_at(m, m1c83::KIND);
    }
    const u8 b = u8_at(m, m1c83::FLAGS);
    s->alert_flag = b & 0x1;
    s->level_flag = (b & 0x2) == 0 ? 1 : 0;
    s->request.req_word = u32_at(m, m1c83::WORD);
    ui_hs_set_indicator_c(index, u8_at(m, m1c83::INDICATOR));
}

void ui_mirror_operating(u8 index, const TaskMessage *m) {
    namespace L = uimsg_1c84;
    UiHeadState *s = state(index);
    if (s == nullptr) {
        return;
    }
    s->operating_u16 = u16_at(m, L::CHANNEL);
    s->operating_mask = u32_at(m, L::FLAGS);
    s->operating_state = u32_at(m, L::STATE);
    s->operating_sub = u32_at(m, L::WORD);
    s->call_byte_c = u8_at(m, L::FLAG);
    UiHeadRecord *r = ui_head_record(index);
    if (r != nullptr) {
        if (s->operating_state != 2) {
            r->type = 0;
        } else if (ui_param_radio_kind_get() == 2) {
            r->type = 2;  // the reduced head
        }
    }
    clear_req_kind_3_unless_call(index, s);
}

void ui_mirror_line_state(u8 index, const TaskMessage *m) {
    const u32 entry = u32_at(m, m1c86::ENTRY);
    const u32 kind = u32_at(m, m1c86::KIND);
    switch (kind) {
    case 1:
        ui_hs_set_select_flag(index, entry, 0);
        break;
    case 2:
        ui_hs_set_select_flag(index, entry, 1);
        break;
    case 3:
    case 4:
    case 5:
    case 9:
    case 10:
        ui_hs_set_line_kind(index, entry, kind);
        break;
    case 7:
        ui_hs_set_aux_flag(index, entry, 1);
        break;
    case 8:
        ui_hs_set_aux_flag(index, entry, 0);
        break;
    default:
        break;
    }
}

void ui_mirror_call_byte_a(u8 index, const TaskMessage *m) {
    UiHeadState *s = state(index);
    if (s != nullptr) {
        s->call_byte_a = u8_at(m, 12);
    }
}

void ui_mirror_call_end(u8 index, const TaskMessage *m) {
    UiHeadState *s = state(index);
    if (s == nullptr) {
        return;
    }
    const u32 a = u32_at(m, m1caa::A);
    const u32 b = u32_at(m, m1caa::B);
    const u32 c = u32_at(m, m1caa::C);
    if (a > 1) {
        evlog_record(UI_MIRROR_EVLOG_CALL_END, __builtin_return_address(0), a, index);
        return;
    }
    if ((a == 0 && b == 0) || (a == 1 && b == 1 && c != 12)) {
        s->call_active = 0;
        s->call_byte_b = 0;
        s->call_kind = UI_HS_CALL_KIND_FIRST;
        s->call_flag = 0;
        s->call_u16_a = 0;
    }
}

void ui_mirror_call_start(u8 index, const TaskMessage *m) {
    namespace L = m1cab;
    UiHeadState *s = state(index);
    if (s == nullptr) {
        return;
    }
    s->call_active = 1;
    s->call_u16_a = u16_at(m, L::U16_A);
    s->call_word_a = u32_at(m, L::WORD_A);
    s->call_word_b = u32_at(m, L::WORD_B);
    s->call_word_c = u8_at(m, L::WORD_C);
    s->call_source = u32_at(m, L::SOURCE);
    s->call_kind = UI_HS_CALL_KIND_FIRST;
    s->call_byte_b = u8_at(m, L::BYTE_B);
    s->call_u16_b = low16(m, L::CHANNEL_VALUE);
    s->call_byte_a = u8_at(m, L::BYTE_A);
    s->call_flag = u8_at(m, L::FLAG);
    s->call_group = u16_at(m, L::GROUP);
    s->call_u16_c = 0;
    s->party2_value = 0;
    text(s->party_alt_text, m, L::CHANNEL_TEXT, uimsg_rec140::TEXT_ROOM);
    s->party2_text[0] = '\0';
    s->party2_alt_text[0] = '\0';
    char name[sizeof s->channel_text] = {};
    uimsg_text(m, L::CHANNEL_TEXT, uimsg_rec140::TEXT_ROOM, name, sizeof name);
    ui_hs_set_channel(index, u16_at(m, L::CHANNEL_NUMBER), name);
    u32 block = 0;
    switch (s->call_source) {
    case 0:
    case 1:
        block = 0;
        break;
    case 2:
        block = 1;
        break;
    case 3:
        block = 2;
        break;
    default:
        evlog_record(UI_MIRROR_EVLOG_CALL_SOURCE, __builtin_return_address(0), s->call_source,
                     index);
        break;
    }
    const u32 at = L::BLOCK[block];
    const u8 length = u8_at(m, at + 4);
    if (length > kPartyTextMax) {
        evlog_record(UI_MIRROR_EVLOG_PARTY_TEXT, __builtin_return_address(0), length, block);
    }
    text(s->party_text, m, at + 5, L::BLOCK_TEXT_ROOM);
    s->party_value = u32_at(m, at);
}

void ui_mirror_call_party(u8 index, const TaskMessage *m) {
    namespace L = m1cae;
    UiHeadState *s = state(index);
    if (s == nullptr) {
        return;
    }
    const auto first_party = [&] {
        text(s->party_text, m, L::TEXT, L::TEXT_ROOM);
        s->party_value = u32_at(m, L::VALUE);
        text(s->party_alt_text, m, L::ALT_TEXT, L::ALT_TEXT_ROOM);
        s->call_u16_b = low16(m, L::U16);
    };
    switch (u32_at(m, L::KIND)) {
    case 0:
    case 3:
        s->party2_text[0] = '\0';
        s->call_kind = UI_HS_CALL_KIND_FIRST;
        s->party2_value = 0;
        break;
    case 1: {
        if (s->call_active != 0 && party_test(s, 1) != 0) {
            first_party();
        }
        const u8 length = u8_at(m, L::LENGTH);
        if (length > kParty2TextMax) {
            evlog_record(UI_MIRROR_EVLOG_PARTY2_TEXT, __builtin_return_address(0), length, index);
        }
        s->call_kind = ui_call_code_map(u32_at(m, L::CODE));
        text(s->party2_text, m, L::TEXT, L::TEXT_ROOM);
        s->party2_value = u32_at(m, L::VALUE);
        s->call_u16_c = low16(m, L::U16);
        text(s->party2_alt_text, m, L::ALT_TEXT, L::ALT_TEXT_ROOM);
        break;
    }
    case 2:
        if (s->call_active != 0 && party_test(s, 2) != 0) {
            first_party();
        }
        break;
    case 5:
        s->call_group = u16_at(m, L::GROUP);
        break;
    default:
        break;
    }
}

// ---------------------------------------------------------------------------------------------
// Indexed setters.

void ui_hs_set_select_flag(u8 index, u32 entry, u8 value) {
    UiHeadState *s = state(index);
    if (s != nullptr && entry_ok(entry, UI_MIRROR_EVLOG_SELECT_FLAG)) {
        s->select_flags[entry] = value;
    }
}

void ui_hs_set_aux_flag(u8 index, u32 entry, u8 value) {
    UiHeadState *s = state(index);
    if (s != nullptr && entry_ok(entry, UI_MIRROR_EVLOG_AUX_FLAG)) {
        s->aux_flags[entry] = value;
    }
}

void ui_hs_set_line_kind(u8 index, u32 entry, u32 value) {
    UiHeadState *s = state(index);
    if (s != nullptr && entry_ok(entry, UI_MIRROR_EVLOG_LINE_KIND)) {
        s->line_kind[entry] = value;
        ui_hs_replay_lines();
    }
}

// ---------------------------------------------------------------------------------------------
// The request block.

void ui_hs_init_request(UiHeadRequest *block) {
    *block = UiHeadRequest{};
    block->req_kind = 1;
    block->two_way_state = 2;
}

#define UI_MIRROR_REQ_FIELD(type, field)                 \
    void ui_hs_set_##field(u8 index, type value) {       \
        UiHeadState *s = state(index);                   \
        if (s != nullptr) {                              \
            s->request.field = value;                    \
        }                                                \
    }                                                    \
    type ui_hs_##field(u8 index) {                       \
        const UiHeadState *s = state(index);             \
        return s != nullptr ? s->request.field : type{}; \
    }
UI_MIRROR_REQ_FIELD(u32, req_kind)
UI_MIRROR_REQ_FIELD(u16, req_number)
UI_MIRROR_REQ_FIELD(u8, req_kind_3)
UI_MIRROR_REQ_FIELD(u16, req_u16)
UI_MIRROR_REQ_FIELD(u8, req_byte)
#undef UI_MIRROR_REQ_FIELD

void ui_hs_set_req_word(u8 index, u32 value) {
    UiHeadState *s = state(index);
    if (s != nullptr) {
        s->request.req_word = value;
    }
}

void ui_hs_set_two_way(u8 index, u32 value) {
    UiHeadState *s = state(index);
    if (s == nullptr) {
        return;
    }
    if (value > 2) {
        evlog_record(UI_MIRROR_EVLOG_TWO_WAY, __builtin_return_address(0), value, index);
    }
    s->request.two_way_state = value;
}

u32 ui_hs_two_way(u8 index) {
    const UiHeadState *s = state(index);
    return s != nullptr ? s->request.two_way_state : 0;
}

void ui_hs_set_req_text(u8 index, const char *text_in) {
    UiHeadState *s = state(index);
    if (s != nullptr) {
        str_lcpy(s->request.req_text, text_in != nullptr ? text_in : "",
                 sizeof s->request.req_text);
    }
}

void ui_hs_req_text(u8 index, char *dst, u32 size) {
    const UiHeadState *s = state(index);
    if (dst != nullptr && size != 0) {
        str_lcpy(dst, s != nullptr ? s->request.req_text : "", size);
    }
}
