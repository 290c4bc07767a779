// ui/engine/uisvc_dial.cpp
#include "ui/engine/uisvc_dial.h"

#include <cstring>

#include "board/platform_table.h"
#include "runtime/task.h"
#include "ui/engine/uimsg_head.h"

namespace {
constexpr u32 PROTECTED_BYTES = 33;
UiDialParams g_params;
u32 g_kind;
char g_protected[PROTECTED_BYTES];
}  // namespace

const UiDialParams *uisvc_dial_params(void) { return &g_params; }

void uisvc_dial_params_set(const UiDialParams *params) {
    if (params == nullptr) {
        g_params = UiDialParams{};
        return;
    }
    g_params = *params;
    g_params.templ[sizeof g_params.templ - 1] = '\0';
}

u32 uisvc_dial_mode(void) { return g_params.entry_mode; }
u32 uisvc_dial_kind(void) { return g_kind; }
void uisvc_dial_kind_set(u32 kind) { g_kind = kind; }

u8 uisvc_is_protected_number(const char *text) {
    return text != nullptr && text[0] != '\0' && std::strcmp(text, g_protected) == 0 ? 1 : 0;
}

void uisvc_protected_number_set(const char *text) {
    std::memset(g_protected, 0, sizeof g_protected);
    if (text != nullptr) {
        std::strncpy(g_protected, text, sizeof g_protected - 1);
    }
}

void uisvc_send_1d21(u32 value) {
    UiMessageBuf<20> m(0x1D21);
    m.address(board_local_platform(), board_local_sub_id(), board_local_platform(),
              board_local_sub_id());
    m.put32(12, value);
    msg_send_copy(TASK_PERS, m.msg());
}

void uisvc_dial_reset(void) {
    g_params = UiDialParams{};
    g_kind = 0;
    std::memset(g_protected, 0, sizeof g_protected);
}

void uisvc_tone_request(u16 number, u8 a, u8 character, u32 parameter, u32 b) {
    UiMessageBuf<28> m(0x1C43);
    m.address(board_local_platform(), board_local_sub_id(), board_local_platform(),
              board_local_sub_id());
    m.put32(12, b);
    m.put8(16, character);
    m.put32(20, parameter);
    m.put8(24, a);
    m.put16(26, number);
    msg_send_copy(TASK_PERS, m.msg());
}
