// ui/engine/uisvc_home.cpp
#include "ui/engine/uisvc_home.h"
#include "ui/screens/text_entry.h"

#include <cstring>

#include "board/platform_table.h"
#include "runtime/message.h"
#include "runtime/task.h"
#include "platform/byteorder.h"
#include "ui/engine/ui_call.h"
#include "ui/engine/ui_event.h"
#include "ui/engine/ui_head.h"
#include "ui/engine/ui_head_state.h"
#include "ui/engine/uimsg_head.h"
#include "ui/engine/ui_preview.h"
#include "ui/screens/scr_window.h"

namespace {

struct HomeServices {
    u32 radio_state;
    u32 activity_held;
};
HomeServices g_hsvc;

template <u32 N>
void send_to_pers(UiMessageBuf<N> &m) {
    m.address(board_local_platform(), board_local_sub_id(), board_local_platform(),
              board_local_sub_id());
    msg_send_copy(TASK_PERS, m.msg());
}

}  // namespace

// No report or setting of this radio turns the extended-text mode on, and the engine keeps no text
// of its own for the home screen's upper line: long pieces are cut, and there is no engine text.
u8 uisvc_extended_text(void) { return 0; }
u32 uisvc_pending_text_id(void) { return 0; }

// No report of the radio side fills the status text store (a status reason's text): it is empty.
void uisvc_status_text(char *dst, u32 size) {
    if (dst != nullptr && size != 0) {
        dst[0] = '\0';
    }
}
// The first u16 of the current call record, the number a status request for the call carries.
u16 ui_call_first_u16(void) {
    const UiCallRecord *r = ui_call_current();
    return r != nullptr ? be16_get(r->body) : 0;
}

// The radio state is written by the UI message handlers of the call status.
void ui_radio_state_set(u32 state) { g_hsvc.radio_state = state; }
u32 ui_radio_state_get(void) { return g_hsvc.radio_state; }
u32 ui_radio_state_idle(void) { return g_hsvc.radio_state == 0 ? 1 : 0; }
u32 ui_radio_state_1_or_2(void) {
    return g_hsvc.radio_state == 1 || g_hsvc.radio_state == 2 ? 1 : 0;
}
u32 ui_radio_state_is_1(void) { return g_hsvc.radio_state == 1 ? 1 : 0; }
u32 ui_radio_state_is_4(void) { return g_hsvc.radio_state == 4 ? 1 : 0; }
u32 ui_radio_state_is_5(void) { return g_hsvc.radio_state == 5 ? 1 : 0; }

// The option byte of the current head's channel display object (0x1C46 at 14).
u8 uisvc_head_option_a(void) {
    const UiDisplayObject *d = ui_hs_current_display_object();
    return d != nullptr ? d->option : 0;
}
// No report of the radio side carries a head's feature bits (the channel status flags are
// another word: its bits 13, 18 and 22 only): every head has messaging and status messages.
u32 uisvc_feature_enabled(u32) { return 1; }
// No report of the radio side says whether a head takes free text: every head does.
u8 uisvc_head_free_text(void) { return 1; }
// Bit 0x100 of the current head's operating mask: the head addresses units through a list.
u8 uisvc_head_has_unit_list(void) { return ui_hs_current_mask_test(0x100) != 0 ? 1 : 0; }
// No report of the radio side carries a head's id-check flag, its addressing mode for sending, its
// own word or its messaging text limit: no head has the id check (unit ids are held to
// 1..16777214), texts go to the first group form, the own word is 0 and a text is 160 bytes of
// UTF-8. No head is configured for the kind-44 browse, and the engine's head-status flag is never
// set, so a type-2 head has no status text.
u8 uisvc_head_id_check(void) { return 0; }
u32 uisvc_head_send_mode(void) { return 1; }
u16 uisvc_head_own_word(void) { return 0; }
TextLimit uisvc_head_text_limit(void) { return TextLimit{TEXT_ENTRY_TEXT_MAX, 0, 2, 5}; }
u8 uisvc_browse_kind44(void) { return 0; }
u32 uisvc_head_status_text(u8, char *, char *, u32, u32) { return 0; }

void uisvc_activity_hold(u32 bits) { g_hsvc.activity_held |= bits; }
void uisvc_activity_release(u32 bits) { g_hsvc.activity_held &= ~bits; }
u32 uisvc_activity_held(void) { return g_hsvc.activity_held; }

// No report of the radio side says a head has the activity feature: without it the home state
// changes no activity bit.
void uisvc_activity_home_state(u32) {}

void uimsg_send_1d4e(u16 value, u8 byte) {
    UiMessageBuf<16> m(0x1D4E);
    m.put16(12, value);
    m.put8(14, byte);
    send_to_pers(m);
}

void uimsg_send_1c44(void) {
    UiMessageBuf<12> m(0x1C44);
    send_to_pers(m);
}

// The UI services keep no pending timer of their own here: the refresh is sent.
void uisvc_timer_cancel_refresh(void) { msg_send_byte(TASK_UIMMI_ENGINE, 0x8026, 0); }

// A selection request is outstanding (the engine's status request, 0x1C10). The UI services'
// own entry check has nothing that sets it.
u8 uisvc_entry_blocked(void) { return ui_preview_pending(); }

void uisvc_home_reset(void) { g_hsvc = HomeServices{}; }

// No report of the radio side carries a head's call entry setting: it is on.
u8 uisvc_head_call_entry(void) { return 1; }
// The UI services' call refresh runs only while its flag is set, and nothing in this radio sets
// it: there is nothing to refresh.
void uisvc_call_refresh(void) {}
// The engine keeps no local override of the head values: a call notice releases the selection
// marks of the active screen chain.
void uisvc_call_notice(void) { scr_sel_release(nullptr); }
