// ui/engine/uisvc_dial.h: the current head's dialling parameters and dial kind, as the radio side
// gives them with its selection answer, and the protected-number check of the dial entries.
//
// Calls: the UIMMI_ENGINE task (8) only.
#pragma once
#include "platform/types.h"

struct UiDialParams {
    u8 max_len;  // 0 means 32; the entries keep at most 137
    u8 g_char;
    u8 r_char;
    u8 template_mode;
    u8 flags;
    u8 template_auto;
    u8 template_param;  // the first template parameter
    u32 entry_mode;
    char templ[64];  // 63 characters and the terminator
};

const UiDialParams *uisvc_dial_params(void);
void uisvc_dial_params_set(const UiDialParams *params);
// The current head's dial mode, the word at 4 of its dialling parameters (the entries' entry
// mode): 4 is unit-id dialling. A dial request of kind 11 goes out with this mode as its kind.
u32 uisvc_dial_mode(void);
u32 uisvc_dial_kind(void);  // 0 when the head has none
void uisvc_dial_kind_set(u32 kind);
// 1 when text is not empty and equals the current head's protected number.
u8 uisvc_is_protected_number(const char *text);
void uisvc_protected_number_set(const char *text);
// 0x1D21 (20 bytes, value at 12) to the PERS task: 21 for a protected number.
void uisvc_send_1d21(u32 value);
void uisvc_dial_reset(void);  // engine start (and tests): no parameters, no kind
// 0x1C43 (28 bytes: b at 12, character at 16, parameter at 20, a at 24, number u16 at 26) to the
// PERS task: a key tone (the digit entry starts one with a = 1 and b = 0).
void uisvc_tone_request(u16 number, u8 a, u8 character, u32 parameter, u32 b);
