// ui/screens/scr_dialog_others.cpp: the radio's prompt dialog (153, from 0x1CEA) and the key-text
// dialogs the home screen opens.
#include "ui/screens/scr_dialogs.h"

#include <cstring>

#include "board/platform_table.h"
#include "hooks/evlog.h"
#include "runtime/task.h"
#include "ui/engine/uimsg_head.h"
#include "ui/screens/scr_info_dialogs.h"
#include "ui/screens/scr_manager.h"
#include "ui/screens/scr_window.h"

namespace {
// The radio's prompt record of the dialog 153 on view: the message as it came (the duration u16
// at 12, the text's length at 16, the text from 17), zero past what the message held. The dialog
// reads it while it is open, so it lives here rather than in the message.
constexpr u32 PROMPT_AT = 17;
constexpr u32 PROMPT_ROOM = 137;
u8 g_prompt[PROMPT_AT + PROMPT_ROOM + 1];
}  // namespace

void scr_info153_open(PwWindow *window, const TaskMessage *message) {
    if (message == nullptr) {
        return;
    }
    std::memset(g_prompt, 0, sizeof g_prompt);
    const u32 held = message->length < sizeof g_prompt - 1 ? message->length : sizeof g_prompt - 1;
    std::memcpy(g_prompt, message, held);
    const u32 text_held = held > PROMPT_AT ? held - PROMPT_AT : 0;
    if (g_prompt[16] > text_held) {
        // The length names more text than the message holds: only what it holds is shown.
        evlog_record_input(SCR_DIALOG_EVLOG_PROMPT_LEN, __builtin_return_address(0), g_prompt[16],
                           text_held);
        g_prompt[16] = static_cast<u8>(text_held);
    }
    (void)scr_dialog_open(window, 153, g_prompt, board_local_platform());
}
void scr_key_text_display(u32 key, u32 value, const char *text) {
    (void)scr_key_text_dialog_show(scr_active_window(), key, value, text);
}

void scr_key_display(u32 key, u8, u8 lit, u8, const char *text) {
    if (text == nullptr || text[0] == '\0') {
        return;  // the lamp shows the state; there is nothing to read
    }
    (void)scr_key_text_dialog_show(scr_active_window(), key, lit, text);
}
