// tests/ui/screens/scr_dialog_event_fuzz.cpp: the dialog event procedure on random UI messages and
// keys. A display with the one-bit driver and a base screen is up in the engine task; byte 0
// picks the dialog (one of the dialog screen ids), byte 1 its close mode, then each step is a key
// (a byte below 0x40: the key code, the next byte its class) or a message (0x40 and up: an id
// from the table of ids the procedure handles, the next byte a body length, then the body). The
// dialog is opened over the base screen by a request as any task would send it (the setting and
// information dialogs through the screen table, and 0x1D90 goes to the progress dialog); each step runs
// in the engine task and every task it posts to drains its mailbox; the dialogs left are closed
// at the end.
#include <cstdint>
#include <cstring>

#include "board/platform_table.h"
#include "platform/byteorder.h"
#include "platform/kernel/kernel.h"
#include "runtime/message.h"
#include "runtime/task.h"
#include "tests/ui/ui_sinks.h"
#include "ui/engine/ui_engine.h"
#include "ui/engine/uimsg_head.h"
#include "ui/engine/uisvc_font.h"
#include "ui/engine/uisvc_profile.h"
#include "ui/screens/scr_dialogs.h"
#include "ui/screens/scr_fb.h"
#include "ui/screens/scr_info_dialogs.h"
#include "ui/screens/scr_manager.h"
#include "ui/screens/scr_setting_dialogs.h"
#include "ui/screens/scr_table.h"
#include "ui/screens/scr_window.h"

namespace {

constexpr u16 kDialogs[] = {72,  78,  125, 126, 142, 143, 146, 147, 150, 151, 153, 188,
                            190, 191, 194, 203, 205, 265, 266, 277, 286, 378, 380, 381,
                            382, 398, 399, 400, 402, 403, 404, 999, 49,  144, 214, 218,
                            219, 220, 289, 40,  42,  43,  50,  55,  73,  83,  206,
                            74,  75,  268, 270, 273, 276};
constexpr u16 kIds[] = {0x8000, 0x8004, 0x8005, 0x800E, 0x8014, 0x801F, 0x8022, 0x8023,
                        0x8024, 0x8026, 0x803C, 0x8053, 0x805B, 0x1C04, 0x1C42, 0x1CA2,
                        0x1CAB, 0x1D12, 0x1D15, 0x1D57, 0x1D59, 0x1D5F, 0x1D8D, 0x1C13,
                        0x801C, 0x802F, 0x1C1D, 0x1C6B, 0x1CE6, 0x1CE9, 0x1CD2, 0x1C7D,
                        0x1C7A, 0x1D90, 0x1C75, 0x1CFB, 0x1CFE};
constexpr size_t BODY_MAX = 240;

PwDrawOps g_ops{};
PwDisplayDriver g_driver{};
PwDisplay g_display{};
PwWindow *g_base;

s32 base_proc(PwEvent *e) {
    if (e->type == PW_EV_MESSAGE && e->message != nullptr) {
        const auto *m = reinterpret_cast<const TaskMessage *>(e->message);
        if (m->id == SCR_MSG_DIALOG_REQUEST) {
            scr_dialog_on_request(m, e->window);
        } else if (m->id == SCR_MSG_PROMPT) {
            scr_prompt_message(e->window, m);
        }
    }
    return 1;
}
void base_paint(PwGC *gc) { scr_clear_window(gc); }

void display_up(void *) {
    scr_fb_fill_ops(FbFormat::MONO1, &g_ops);
    g_ops.glyph = uisvc_driver_get_glyph;
    g_driver = {&g_ops, nullptr, nullptr, nullptr};
    fb1_alloc(8, 128, 4);
    g_display.fonts = &display_profile_mono;
    pw_init();
    pw_display_init(128, 60, &g_driver, &g_display);
    scr_table_build(0);
    scr_set_display_root(&g_display);
    scr_mark_display_up();
    UiScreenHead head{};
    head.screen_id = SCR_SCREEN_HOME;
    head.screen_kind = 1;
    g_base = scr_window_create(&g_display.root, 0, 0, 128, 60, &head, sizeof(UiScreenHead));
    g_base->focusable = 1;
    scr_install_handlers(g_base, base_paint, base_proc);
    pw_window_map(g_base);
    scr_focus_window(g_base);
}

struct Input {
    const uint8_t *data;
    size_t size;
};
Input g_in;

void run_steps(void *) {
    const uint8_t *d = g_in.data;
    size_t n = g_in.size;
    const u32 screen = kDialogs[d[0] % (sizeof kDialogs / sizeof kDialogs[0])];
    if (screen == SCR_DIALOG_PROMPT) {
        alignas(8) u8 m[prompt_rec::BYTES] = {};
        const u8 own = board_local_platform();
        uimsg_set_head(m, SCR_MSG_PROMPT, sizeof m, UIMSG_KIND_STACK, own, 0, own, 0);
        for (size_t i = 0; i + 2 < n && i < prompt_rec::BYTES - 8; ++i) m[8 + i] = d[2 + i];
        scr_prompt_message(g_base, reinterpret_cast<TaskMessage *>(m));
    } else if (screen == SCR_VERSION_SCREEN) {
        scr_dialog_73_open(g_base);
    } else if (scr_table_kind(screen) == 0) {
        // The setting and information dialogs open through the screen table's hooks.
        scr_open_local(g_base, screen, d[1]);
    } else {
        scr_dialog_request_plain(screen, d[1] & 1, 0, d[1], "one", "two", "three", d[1] % 4 * 500,
                                 d[1] >> 7, nullptr);
    }
    for (size_t i = 2; i + 1 < n;) {
        const u8 op = d[i];
        if (op < 0x40) {
            pw_deliver_key(&g_display, key_make_word(op, d[i + 1] & 1, 3));
            i += 2;
            continue;
        }
        const u16 id = kIds[op % (sizeof kIds / sizeof kIds[0])];
        const size_t len = d[i + 1] % (BODY_MAX + 1);
        i += 2;
        const size_t take = len < n - i ? len : n - i;
        alignas(8) u8 m[UIMSG_HEAD_BYTES + BODY_MAX] = {};
        uimsg_set_head(m, id, static_cast<u32>(UIMSG_HEAD_BYTES + take), UIMSG_KIND_STACK, 8, 0, 8, 0);
        std::memcpy(m + UIMSG_HEAD_BYTES, d + i, take);
        i += take;
        if (id == 0x1D90) {
            scr_progress_dialog_message(reinterpret_cast<TaskMessage *>(m));
        } else {
            scr_forward_to_active(reinterpret_cast<TaskMessage *>(m));
        }
    }
}

void close_all(void *) {
    for (u32 guard = 0; guard < 16; ++guard) {
        PwWindow *w = scr_focus_window_get();
        if (w == nullptr || w == g_base || scr_screen_kind_of(w) == 1) {
            break;
        }
        scr_window_destroy(w);
    }
    scr_focus_window(g_base);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 2) {
        return 0;
    }
    static bool up = false;
    ui_sinks::up_once({{TASK_UIMMI_ENGINE, ui_engine_handle_message}});
    if (!up) {
        up = true;
        msg_post_call(TASK_UIMMI_ENGINE, display_up);
        kernel_run_until_blocked();
    }
    ui_mode_set_for_tests(UI_MODE_NORMAL);
    g_in = {data, size};
    msg_post_call(TASK_UIMMI_ENGINE, run_steps);
    kernel_run_until_blocked();
    kernel_advance_ms(2500);  // close timers run out
    kernel_run_until_blocked();
    msg_post_call(TASK_UIMMI_ENGINE, close_all);
    kernel_run_until_blocked();
    ui_sinks::clear_all();
    return 0;
}
