// ui/engine/uisvc_home.cpp
#include "ui/engine/uisvc_home.h"
#include "ui/screens/text_entry.h"

#include <cstring>

#include "board/platform_table.h"
#include "runtime/message.h"
#include "runtime/task.h"
#include "ui/engine/ui_event.h"
#include "ui/engine/ui_head_state.h"
#include "ui/engine/uimsg_head.h"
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

// MINIMAL BODY until the engine's text modes are built: long lines are cut, no engine text.
u8 uisvc_extended_text(void) { return 0; }
u32 uisvc_pending_text_id(void) { return 0; }

// MINIMAL BODY until the call status records are built: the store is empty.
void uisvc_status_text(char *dst, u32 size) {
    if (dst != nullptr && size != 0) {
        dst[0] = '\0';
    }
}
// MINIMAL BODY until the status request's number is kept: 0.
u16 ui_call_first_u16(void) { return 0; }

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

// MINIMAL BODY until the head services are built: no option, no kind-44 browse, no status text.
u8 uisvc_head_option_a(void) { return 0; }
// MINIMAL BODY until the heads' feature bits are kept: every head has messaging and status
// messages.
u32 uisvc_feature_enabled(u32) { return 1; }
// MINIMAL BODY until the head services are built: free text is allowed.
u8 uisvc_head_free_text(void) { return 1; }
// Bit 0x100 of the current head's operating mask: the head addresses units through a list.
u8 uisvc_head_has_unit_list(void) { return ui_hs_current_mask_test(0x100) != 0 ? 1 : 0; }
// MINIMAL BODY until the head services are built: no head has the id check, so unit ids are
// held to 1..16777214.
u8 uisvc_head_id_check(void) { return 0; }
// MINIMAL BODY until the head services are built: texts go to the first group form.
u32 uisvc_head_send_mode(void) { return 1; }
// MINIMAL BODY until the head services are built: the own word is 0.
u16 uisvc_head_own_word(void) { return 0; }
// MINIMAL BODY until the head services are built: 160 bytes of UTF-8.
TextLimit uisvc_head_text_limit(void) { return TextLimit{TEXT_ENTRY_TEXT_MAX, 0, 2, 5}; }
u8 uisvc_browse_kind44(void) { return 0; }
u32 uisvc_head_status_text(u8, char *, char *, u32, u32) { return 0; }

void uisvc_activity_hold(u32 bits) { g_hsvc.activity_held |= bits; }
void uisvc_activity_release(u32 bits) { g_hsvc.activity_held &= ~bits; }
u32 uisvc_activity_held(void) { return g_hsvc.activity_held; }

// MINIMAL BODY until the heads' feature bits are kept: no head has the activity feature, so the
// home state changes no activity bit.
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

// MINIMAL BODY until the UI services' pending timer is built: there is no timer to delete; the
// refresh is sent.
void uisvc_timer_cancel_refresh(void) { msg_send_byte(TASK_UIMMI_ENGINE, 0x8026, 0); }

// MINIMAL BODY until the selection request service's entry check is built: never blocked.
u8 uisvc_entry_blocked(void) { return 0; }

void uisvc_home_reset(void) { g_hsvc = HomeServices{}; }
// MINIMAL BODY until the display settings service is built: nothing is re-applied.
void uisvc_display_settings_refresh(void) {}

// MINIMAL BODY until the head services are built: the call setting is on.
u8 uisvc_head_call_entry(void) { return 1; }
// MINIMAL BODY until the UI services' call refresh is built: nothing is refreshed.
void uisvc_call_refresh(void) {}
// MINIMAL BODY until the head values' local override is built: only the selection marks of the
// active screen chain are released.
void uisvc_call_notice(void) { scr_sel_release(nullptr); }
