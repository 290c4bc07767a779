// ui/engine/ui_mirror.h: the head state mirror writers. Each copies what one radio-side report
// says about calls, zone, channel, signal levels, the operating state and the system into the
// UiHeadState of the head it concerns (ui/engine/ui_head_state.h). They show nothing: screens,
// indicators and the redraw read the fields later. The message layouts are those of
// ui/engine/uimsg_head.h; texts are read bounded by their field and the message's own length.
//
// Also here: the head's request block (reset, accessors) and the indexed setters of the per-entry
// arrays.
//
// Calls: the engine task only (the head status mirror, ui/engine/ui_head_mirror.h, and screens).
#pragma once
#include "platform/types.h"

struct TaskMessage;
struct UiHeadRequest;

// Writers: the head index (0 or 1) and the message.
void ui_mirror_system(u8 index, const TaskMessage *m);       // 0x1C18
void ui_mirror_zone(u8 index, const TaskMessage *m);         // 0x1C7F
void ui_mirror_talk_end(u8 index, const TaskMessage *m);     // 0x1C80
void ui_mirror_channel(u8 index, const TaskMessage *m);      // 0x1C81
void ui_mirror_entry(u8 index, const TaskMessage *m);        // 0x1C82
void ui_mirror_level(u8 index, const TaskMessage *m);        // 0x1C83
void ui_mirror_operating(u8 index, const TaskMessage *m);    // 0x1C84
void ui_mirror_line_state(u8 index, const TaskMessage *m);   // 0x1C86
void ui_mirror_call_byte_a(u8 index, const TaskMessage *m);  // 0x1CA8
void ui_mirror_call_end(u8 index, const TaskMessage *m);     // 0x1CAA
void ui_mirror_call_start(u8 index, const TaskMessage *m);   // 0x1CAB
void ui_mirror_call_party(u8 index, const TaskMessage *m);   // 0x1CAE

// Indexed setters: an entry above 3 is recorded and changes nothing.
void ui_hs_set_select_flag(u8 index, u32 entry, u8 value);
void ui_hs_set_aux_flag(u8 index, u32 entry, u8 value);
// Then replays the current head's information lines to the line listener.
void ui_hs_set_line_kind(u8 index, u32 entry, u32 value);

// The request block.
void ui_hs_init_request(UiHeadRequest *block);
void ui_hs_set_req_kind(u8 index, u32 value);
u32 ui_hs_req_kind(u8 index);
void ui_hs_set_req_number(u8 index, u16 value);
u16 ui_hs_req_number(u8 index);
void ui_hs_set_req_kind_3(u8 index, u8 value);
u8 ui_hs_req_kind_3(u8 index);
void ui_hs_set_req_word(u8 index, u32 value);
void ui_hs_set_req_u16(u8 index, u16 value);
u16 ui_hs_req_u16(u8 index);
void ui_hs_set_req_byte(u8 index, u8 value);
u8 ui_hs_req_byte(u8 index);
// A value above 2 is recorded and stored all the same.
void ui_hs_set_two_way(u8 index, u32 value);
u32 ui_hs_two_way(u8 index);
void ui_hs_set_req_text(u8 index, const char *text);  // 33 bytes with the terminator
void ui_hs_req_text(u8 index, char *dst, u32 size);

// Event lines recorded by the writers.
enum : s32 {
    UI_MIRROR_EVLOG_TWO_WAY = 4501,       // a two-way state above 2 (stored)
    UI_MIRROR_EVLOG_ZONE_TEXT = 4502,     // a zone text longer than 40 (copied, cut)
    UI_MIRROR_EVLOG_LEVEL_ENTRY = 4503,   // a level entry above 3
    UI_MIRROR_EVLOG_LEVEL_SELECT = 4504,  // a level entry above 3 to be selected
    UI_MIRROR_EVLOG_CALL_END = 4505,      // a call end of an unknown kind
    UI_MIRROR_EVLOG_CALL_SOURCE = 4506,   // a call source other than 0 to 3: the first block
    UI_MIRROR_EVLOG_PARTY_TEXT = 4507,    // a party text longer than 32 (copied, cut)
    UI_MIRROR_EVLOG_PARTY2_TEXT = 4508,   // a second party text longer than 40 (copied, cut)
    UI_MIRROR_EVLOG_SELECT_FLAG = 4509,   // a select flag entry above 3
    UI_MIRROR_EVLOG_AUX_FLAG = 4510,      // an aux flag entry above 3
    UI_MIRROR_EVLOG_LINE_KIND = 4511,     // a line kind entry above 3
};
