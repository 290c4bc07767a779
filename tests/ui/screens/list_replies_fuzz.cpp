// tests/ui/screens/list_replies_fuzz.cpp: the screens' handling of the radio side's replies to
// their list and option requests (0x1C5A option state, 0x1CAD request result, 0x1CAF reply
// flags, 0x1CB0 request word) with random bodies and lengths, on each kind of screen that takes
// them. A display with the one-bit driver and a base screen is up in the engine task; byte 0
// picks the screen opened over the base (none, a choice list, a menu, the list screens 28, 61
// and 62), then each step is a message: its id (one of the four, by the byte), a body length and
// the body; a step byte with the top bit set presses a key instead (its low bits the code). Each
// message goes to the active screen as the engine forwards it. The screens left are closed at
// the end (the focused ones first, then any other) and the base screen must still be there.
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
#include "ui/engine/uimsg_lists.h"
#include "ui/engine/uisvc_font.h"
#include "ui/engine/uisvc_profile.h"
#include "ui/screens/list_screen.h"
#include "ui/screens/scr_choice.h"
#include "ui/screens/scr_fb.h"
#include "ui/screens/scr_manager.h"
#include "ui/screens/scr_table.h"
#include "ui/screens/scr_window.h"

namespace {

constexpr u16 kIds[] = {uimsg_1c5a::ID, uimsg_1cad::ID, uimsg_1caf::ID, uimsg_1cb0::ID};
constexpr u16 kListScreens[] = {28, 61, 62};
constexpr size_t BODY_MAX = 32;

PwDrawOps g_ops{};
PwDisplayDriver g_driver{};
PwDisplay g_display{};
PwWindow *g_base;

s32 base_proc(PwEvent *) { return 1; }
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

u32 select_nothing(PwWindow *, u32) { return 2; }

void open_screen(u8 pick) {
    const u8 own = board_local_platform();
    switch (pick % 6) {
    case 0: break;
    case 1: {
        ScreenDescriptor d{};
        scr_desc_init(&d, 397, 228, select_nothing);
        scr_desc_add_item_code(&d, 2);
        scr_desc_add_item_code(&d, 1);
        scr_desc_show(&d, pick);
        break;
    }
    case 2: scr_open_for(g_base, SCR_MENU_FIRST, 0, own); break;
    default: list_screen_create(g_base, kListScreens[pick % 6 - 3], pick >> 4, own); break;
    }
    PwWindow *w = scr_focus_window_get();
    if (w != nullptr) {
        scr_focus_window(w);
    }
}

void run_steps(void *) {
    const uint8_t *d = g_in.data;
    const size_t n = g_in.size;
    open_screen(d[0]);
    for (size_t i = 1; i + 1 < n;) {
        const u8 op = d[i];
        if ((op & 0x80) != 0) {
            pw_deliver_key(&g_display, key_make_word(op & 0x1Fu, d[i + 1] & 1, 3));
            i += 2;
            continue;
        }
        const u16 id = kIds[op % (sizeof kIds / sizeof kIds[0])];
        const size_t len = d[i + 1] % (BODY_MAX + 1);
        i += 2;
        const size_t take = len < n - i ? len : n - i;
        alignas(8) u8 m[UIMSG_HEAD_BYTES + BODY_MAX] = {};
        const u8 node = (op & 0x40) != 0 ? 9 : 8;  // now and then from another node
        uimsg_set_head(m, id, static_cast<u32>(UIMSG_HEAD_BYTES + take), UIMSG_KIND_STACK, 8, 0,
                       node, 0);
        std::memcpy(m + UIMSG_HEAD_BYTES, d + i, take);
        i += take;
        scr_forward_to_active(reinterpret_cast<TaskMessage *>(m));
    }
}

void close_all(void *) {
    for (u32 guard = 0; guard < 32; ++guard) {
        PwWindow *w = scr_focus_window_get();
        if (w == nullptr || w == g_base) {
            break;
        }
        scr_window_destroy(w);
    }
    // Screens that lost the focus are closed too: none outlives its input.
    for (u32 guard = 0; guard < 64 && g_base->first_child != nullptr; ++guard) {
        scr_window_destroy(g_base->first_child);
    }
    for (u32 guard = 0; guard < 64; ++guard) {
        PwWindow *w = g_display.root.first_child;
        while (w != nullptr && w == g_base) {
            w = w->next_sibling;
        }
        if (w == nullptr) {
            break;
        }
        scr_window_destroy(w);
    }
    scr_focus_window(g_base);
    if (scr_focus_window_get() != g_base || scr_screen_id(g_base) != SCR_SCREEN_HOME) {
        __builtin_trap();  // a reply took the base screen away
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 1) {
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
    kernel_advance_ms(2500);  // notice timers run out
    kernel_run_until_blocked();
    msg_post_call(TASK_UIMMI_ENGINE, close_all);
    kernel_run_until_blocked();
    ui_sinks::clear_all();
    return 0;
}
