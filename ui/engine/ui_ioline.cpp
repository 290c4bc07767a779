// ui/engine/ui_ioline.cpp
#include "ui/engine/ui_ioline.h"

#include "board/ioline.h"
#include "board/platform_table.h"
#include "hooks/evlog.h"
#include "runtime/task.h"
#include "ui/engine/ui_config.h"
#include "ui/engine/ui_engine_ops.h"
#include "ui/engine/ui_head.h"
#include "ui/engine/ui_key_table.h"
#include "ui/engine/uimsg_head.h"
#include "ui/engine/uisvc_display.h"
#include "ui/screens/list_screen.h"
#include "ui/screens/scr_display.h"

namespace {

constexpr u32 OPTION_LAMP_ACTION = 54;
constexpr u32 OPTION_SETTING_KIND = 8;

u8 g_option_54 = 0;

struct Change {
    u32 line;
    u32 level;
};

void refused(u32 code, u32 kind, u32 id) {
    evlog_record_input(UI_IOLINE_EVLOG_REFUSED, SYS_HERE(), code, kind << 8 | (id & 0xFFu));
}

void report_call(void *payload) {
    const auto *c = static_cast<const Change *>(payload);
    ui_ioline_report(c->line, c->level != 0 ? 1 : 0);
}

}  // namespace

void ui_ioline_report(u32 line, u8 level) {
    UiMessageBuf<uimsg_1c9f::BYTES> m(uimsg_1c9f::ID);
    m.address(board_local_platform(), 0, board_local_platform(), board_local_sub_id());
    m.put32(uimsg_1c9f::LINE, ioline_to_sys_line_id(line));
    m.put32(uimsg_1c9f::LEVEL, level != 0 ? 1 : 0);
    msg_send_copy(TASK_UILOW, m.msg());
}

void ui_ioline_changed(u32 line, u32 level) {
    auto *c = static_cast<Change *>(msg_alloc_call(TASK_UIMMI_ENGINE, report_call, sizeof(Change)));
    c->line = line;
    c->level = level;
    msg_post(TASK_UIMMI_ENGINE);
}

void ui_ioline_request(const TaskMessage *m) {
    const u32 id = uimsg_u32(m, uimsg_1c9a::LINE);
    const u32 kind = uimsg_u32(m, uimsg_1c9a::KIND);
    if (kind > 2 || (kind == 0 && ui_has_two_heads() != 0)) {
        return;
    }
    if (ioline_sys_line_id_is_line(id) == 0) {
        return;
    }
    const u32 line = ioline_from_sys_line_id(id);
    u32 code = 0;
    switch (kind) {
    case 0:
        code = ioline_start_monitor(line, uimsg_u32(m, uimsg_1c9a::OWNER),
                                    uimsg_u8(m, uimsg_1c9a::DEBOUNCE), 0);
        if (code == 0) {
            code = ioline_attach_irq(line, ui_ioline_changed);
        }
        if (code == 0) {
            ui_ioline_report(line, ioline_read(line) != 0 ? 1 : 0);
        }
        break;
    case 1: code = ioline_claim_output(line, uimsg_u32(m, uimsg_1c9a::OWNER)); break;
    default: code = ioline_release(line); break;
    }
    if (code != 0) {
        refused(code, kind, id);
    }
}

void ui_ioline_set(u32 id, u8 level) {
    if (ioline_sys_line_id_is_line(id) == 0) {
        return;
    }
    const u32 code = ioline_set_output(ioline_from_sys_line_id(id), level);
    if (code != 0) {
        refused(code, 3, id);
    }
}

void ui_option_54_set(u8 on) {
    if (scr_display_is_colour() == 0) {
        return;
    }
    g_option_54 = on;
    uimsg_send_display_control(OPTION_SETTING_KIND, on);
    if (g_option_54 != 0) {
        ui_lamp_on_by_position(OPTION_LAMP_ACTION);
    } else {
        ui_lamp_off_by_position(OPTION_LAMP_ACTION);
    }
}

u8 ui_option_54(void) { return g_option_54; }
u8 ui_option_never(void) { return 0; }

u8 ui_tick_option_22636(void) {
    if (list_take_tick_flag() == 0) {
        return 0;
    }
    return ui_config_field(UI_IOLINE_FIELD_TICK_OPTION, 8, 0) != 0 ? 1 : 0;
}

void ui_ioline_reset_for_tests(void) { g_option_54 = 0; }
