// ui/engine/uisvc_home.cpp
#include "ui/engine/uisvc_home.h"

// MINIMAL BODY until the engine's text modes are built: long lines are cut, no engine text.
u8 uisvc_extended_text(void) { return 0; }
u32 uisvc_pending_text_id(void) { return 0; }

#include <cstring>

// MINIMAL BODY until the call records are built: no current call.
u32 ui_call_kind(void) { return 0; }
u8 ui_call_mark_is_1(void) { return 0; }
u32 ui_call_unit(void) { return 0; }
void ui_call_alias(char *dst, u32 size) {
    if (dst != nullptr && size != 0) {
        dst[0] = '\0';
    }
}

// MINIMAL BODY until the UI radio state is kept: always idle.
u32 ui_radio_state_is_1(void) { return 0; }
u32 ui_radio_state_is_4(void) { return 0; }
u32 ui_radio_state_is_5(void) { return 0; }

// MINIMAL BODY until the head services are built: no option, no kind-44 browse, no status text.
u8 uisvc_head_option_a(void) { return 0; }
u8 uisvc_browse_kind44(void) { return 0; }
u32 uisvc_head_status_text(u8, char *, char *, u32, u32) { return 0; }

// MINIMAL BODY until the call control requests are built: nothing is sent.
void ui_message_reply(u32) {}
