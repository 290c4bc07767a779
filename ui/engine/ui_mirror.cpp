// ui/engine/ui_mirror.cpp
#include "ui/engine/ui_mirror.h"

#include "ui/engine/ui_head_state.h"

// MINIMAL BODY until the mirror writers are built: nothing is written.
void ui_mirror_system([[maybe_unused]] u8 index, [[maybe_unused]] const TaskMessage *m) {}
// MINIMAL BODY until the mirror writers are built: nothing is written.
void ui_mirror_zone([[maybe_unused]] u8 index, [[maybe_unused]] const TaskMessage *m) {}
// MINIMAL BODY until the mirror writers are built: nothing is written.
void ui_mirror_talk_end([[maybe_unused]] u8 index, [[maybe_unused]] const TaskMessage *m) {}
// MINIMAL BODY until the mirror writers are built: nothing is written.
void ui_mirror_channel([[maybe_unused]] u8 index, [[maybe_unused]] const TaskMessage *m) {}
// MINIMAL BODY until the mirror writers are built: nothing is written.
void ui_mirror_entry([[maybe_unused]] u8 index, [[maybe_unused]] const TaskMessage *m) {}
// MINIMAL BODY until the mirror writers are built: nothing is written.
void ui_mirror_level([[maybe_unused]] u8 index, [[maybe_unused]] const TaskMessage *m) {}
// MINIMAL BODY until the mirror writers are built: nothing is written.
void ui_mirror_operating([[maybe_unused]] u8 index, [[maybe_unused]] const TaskMessage *m) {}
// MINIMAL BODY until the mirror writers are built: nothing is written.
void ui_mirror_line_state([[maybe_unused]] u8 index, [[maybe_unused]] const TaskMessage *m) {}
// MINIMAL BODY until the mirror writers are built: nothing is written.
void ui_mirror_call_byte_a([[maybe_unused]] u8 index, [[maybe_unused]] const TaskMessage *m) {}
// MINIMAL BODY until the mirror writers are built: nothing is written.
void ui_mirror_call_end([[maybe_unused]] u8 index, [[maybe_unused]] const TaskMessage *m) {}
// MINIMAL BODY until the mirror writers are built: nothing is written.
void ui_mirror_call_start([[maybe_unused]] u8 index, [[maybe_unused]] const TaskMessage *m) {}
// MINIMAL BODY until the mirror writers are built: nothing is written.
void ui_mirror_call_party([[maybe_unused]] u8 index, [[maybe_unused]] const TaskMessage *m) {}
// MINIMAL BODY until the mirror writers are built: nothing is written.
void ui_hs_set_select_flag([[maybe_unused]] u8 index, [[maybe_unused]] u32 entry,
                           [[maybe_unused]] u8 value) {}
// MINIMAL BODY until the mirror writers are built: nothing is written.
void ui_hs_set_aux_flag([[maybe_unused]] u8 index, [[maybe_unused]] u32 entry,
                        [[maybe_unused]] u8 value) {}
// MINIMAL BODY until the mirror writers are built: nothing is written.
void ui_hs_set_line_kind([[maybe_unused]] u8 index, [[maybe_unused]] u32 entry,
                         [[maybe_unused]] u32 value) {}
void ui_hs_init_request(UiHeadRequest *block) {
    *block = UiHeadRequest{};
    block->req_kind = 1;
    block->two_way_state = 2;
}
// MINIMAL BODY until the mirror writers are built: nothing is written.
void ui_hs_set_req_kind([[maybe_unused]] u8 index, [[maybe_unused]] u32 value) {}
// MINIMAL BODY until the mirror writers are built: nothing is written.
u32 ui_hs_req_kind([[maybe_unused]] u8 index) { return 0; }
// MINIMAL BODY until the mirror writers are built: nothing is written.
void ui_hs_set_req_number([[maybe_unused]] u8 index, [[maybe_unused]] u16 value) {}
// MINIMAL BODY until the mirror writers are built: nothing is written.
u16 ui_hs_req_number([[maybe_unused]] u8 index) { return 0; }
// MINIMAL BODY until the mirror writers are built: nothing is written.
void ui_hs_set_req_kind_3([[maybe_unused]] u8 index, [[maybe_unused]] u8 value) {}
// MINIMAL BODY until the mirror writers are built: nothing is written.
u8 ui_hs_req_kind_3([[maybe_unused]] u8 index) { return 0; }
// MINIMAL BODY until the mirror writers are built: nothing is written.
void ui_hs_set_req_word([[maybe_unused]] u8 index, [[maybe_unused]] u32 value) {}
// MINIMAL BODY until the mirror writers are built: nothing is written.
void ui_hs_set_req_u16([[maybe_unused]] u8 index, [[maybe_unused]] u16 value) {}
// MINIMAL BODY until the mirror writers are built: nothing is written.
u16 ui_hs_req_u16([[maybe_unused]] u8 index) { return 0; }
// MINIMAL BODY until the mirror writers are built: nothing is written.
void ui_hs_set_req_byte([[maybe_unused]] u8 index, [[maybe_unused]] u8 value) {}
// MINIMAL BODY until the mirror writers are built: nothing is written.
u8 ui_hs_req_byte([[maybe_unused]] u8 index) { return 0; }
// MINIMAL BODY until the mirror writers are built: nothing is written.
void ui_hs_set_two_way([[maybe_unused]] u8 index, [[maybe_unused]] u32 value) {}
// MINIMAL BODY until the mirror writers are built: nothing is written.
u32 ui_hs_two_way([[maybe_unused]] u8 index) { return 0; }
// MINIMAL BODY until the mirror writers are built: nothing is written.
void ui_hs_set_req_text([[maybe_unused]] u8 index, [[maybe_unused]] const char *text) {}
// MINIMAL BODY until the mirror writers are built: nothing is written.
void ui_hs_req_text([[maybe_unused]] u8 index, [[maybe_unused]] char *dst,
                    [[maybe_unused]] u32 size) {}
