// tests/ui/screens/list_screens_boot_test.cpp: the browse list screens 2 (channels) and 3
// (zones) opened through the screen table in a radio booted with the default configuration, in
// virtual time, against a scripted list-view peer (the PERS handler is wrapped: the engine's
// list requests are answered with the shared layouts of ui/engine/uimsg_list.h from a list of
// five channels).
// - Screen 2 opens list kind 1 under title text 15 (PNG); a step down and the 2 s refresh tick
//   take the item under the cursor, and leaving then takes the opening item again (offset -1).
// - With the head's activity flag set the right soft key takes nothing.
// - Screen 3 opens list kind 0.
// - The list of screen 209 opens list kind 39 when the head's list flag allows it; with neither
//   the list nor the dial flag only the notice shows.
#include <gtest/gtest.h>

#include "tests/ui/screens/render_golden.h"
#include "tests/ui/screens/screen_boot.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "board/platform_table.h"
#include "platform/byteorder.h"
#include "platform/hw/lcd_model.h"
#include "runtime/task.h"
#include "sim/codeplug/program.h"
#include "sim/panel.h"
#include "sim/supervisor.h"
#include "tests/support/booted.h"
#include "ui/engine/ui_head.h"
#include "ui/engine/ui_head_state.h"
#include "ui/engine/uimsg_head.h"
#include "ui/engine/uimsg_list.h"
#include "ui/screens/list_screen.h"
#include "ui/screens/list_screens.h"
#include "ui/screens/list_view_nav.h"
#include "ui/screens/scr_manager.h"
#include "ui/screens/scr_window.h"

namespace {

constexpr u8 SLOT = 2;
constexpr s32 ITEMS = 5;
constexpr u32 MAX_REQ = 64;

struct Request {
    u16 id;
    s16 steps;
    u32 kind;
};

struct Shared {
    Request req[MAX_REQ];
    u32 req_count;
    u32 screen2, screen3;
    u32 png;
    char title[41];
    u32 tick_ms;
    u32 mark_move, mark_activity, mark_zones, mark_209, mark_none;
    u32 screen209, screen_none;
};
Shared *const g_shared_at_start = shared_page<Shared>();
Shared &shared() { return *shared_page<Shared>(); }

s32 g_cursor;

void delay_ms(u32 ms) { kthread_delay((ms + KCLOCK_TICK_MS - 1) / KCLOCK_TICK_MS); }

// A page of up to count items from the cursor.
void send_page(s32 first, u32 count, s16 moved) {
    alignas(8) u8 b[uimsg_1c53::BYTES] = {};
    const u8 own = board_local_platform();
    uimsg_set_head(b, uimsg_1c53::ID, sizeof b, UIMSG_KIND_STACK, own, 0, own, 0);
    b[uimsg_1c53::SLOT] = SLOT;
    be16_put(b + uimsg_1c53::MADE, static_cast<u16>(moved));
    u32 n = 0;
    for (s32 e = first; e < ITEMS && n < count && n < uimsg_1c53::ITEMS_MAX; ++e, ++n) {
        const u32 at = uimsg_1c53::ITEMS + n * uimsg_1c53::ITEM_BYTES;
        char text[24];
        std::snprintf(text, sizeof text, "Channel %d", static_cast<int>(e + 1));
        b[at + list_item_rec::FLAGS] = static_cast<u8>((e == 0 ? LIST_ITEM_FIRST_BOUND : 0) |
                                                       (e == ITEMS - 1 ? LIST_ITEM_LAST_BOUND : 0));
        b[at + list_item_rec::TEXT_LENGTH] = static_cast<u8>(std::strlen(text));
        std::memcpy(b + at + list_item_rec::TEXT, text, std::strlen(text));
        be32_put(b + at + list_item_rec::ENTRY_ID, static_cast<u32>(e));
    }
    be16_put(b + uimsg_1c53::COUNT, static_cast<u16>(n));
    msg_send_copy(TASK_UIMMI_ENGINE, reinterpret_cast<TaskMessage *>(b));
}

}  // namespace

extern "C" void __real__Z19pers_handle_messageP11TaskMessage(TaskMessage *message);
extern "C" void __wrap__Z19pers_handle_messageP11TaskMessage(TaskMessage *message) {
    Shared &s = shared();
    const bool list = message->id == uimsg_1c50::ID || message->id == uimsg_1c52::ID ||
                      message->id == uimsg_1c54::ID || message->id == uimsg_1c56::ID;
    if (!list) {
        __real__Z19pers_handle_messageP11TaskMessage(message);
        return;
    }
    Request r{message->id, 0, 0};
    if (message->id == uimsg_1c50::ID) {
        r.kind = uimsg_u32(message, uimsg_1c50::KIND);
        alignas(8) u8 b[uimsg_1c51::BYTES] = {};
        const u8 own = board_local_platform();
        uimsg_set_head(b, uimsg_1c51::ID, sizeof b, UIMSG_KIND_STACK, own, 0, own, 0);
        b[uimsg_1c51::SLOT] = SLOT;
        b[uimsg_1c51::OK] = 1;
        be32_put(b + uimsg_1c51::KIND, r.kind);
        msg_send_copy(TASK_UIMMI_ENGINE, reinterpret_cast<TaskMessage *>(b));
        g_cursor = 0;
    } else if (message->id == uimsg_1c52::ID) {
        r.steps = static_cast<s16>(uimsg_u16(message, uimsg_1c52::STEPS));
        s32 to = g_cursor + r.steps;
        to = to < 0 ? 0 : to > ITEMS - 1 ? ITEMS - 1 : to;
        const s16 moved = static_cast<s16>(to - g_cursor);
        g_cursor = to;
        send_page(g_cursor, uimsg_u16(message, uimsg_1c52::COUNT), moved);
    } else if (message->id == uimsg_1c56::ID) {
        r.steps = static_cast<s16>(uimsg_u16(message, uimsg_1c56::STEPS));
    }
    if (s.req_count < MAX_REQ) {
        s.req[s.req_count++] = r;
    }
}

namespace {

void key(const char *name) {
    sim::panel::press(name);
    delay_ms(100);
    sim::panel::release(name);
    delay_ms(300);
}

void back_to_home() {
    in_task(TASK_UIMMI_ENGINE, [] {
        for (u32 i = 0; i < 4 && scr_active_screen_id() != SCR_SCREEN_HOME; ++i) {
            scr_window_destroy(scr_focus_window_get());
        }
    });
    delay_ms(200);
}

int scenario() {
    Shared &s = shared();
    if (!settle_in_normal_mode()) {
        return 1;
    }
    in_task(TASK_UIMMI_ENGINE, [] { scr_open_local(scr_active_window(), 2, 0); });
    delay_ms(400);
    s.screen2 = in_task(TASK_UIMMI_ENGINE, [] { return scr_active_screen_id(); });
    in_task(TASK_UIMMI_ENGINE, [] {
        const ListScreen *l = list_screen_of(scr_focus_window_get());
        if (l != nullptr) std::memcpy(shared().title, l->head.title, sizeof shared().title);
        shared().tick_ms = list_browse_tick_ms();
    });
    s.png = lcd_model_write_png(out_path("list_screen_2.png"), 1) ? 1 : 0;

    // A step down, the refresh tick, then the left soft key.
    s.mark_move = s.req_count;
    key("16");
    delay_ms(2'200);
    key("13");
    delay_ms(200);

    // The activity flag: the right soft key takes nothing.
    in_task(TASK_UIMMI_ENGINE, [] { scr_open_local(scr_active_window(), 2, 0); });
    delay_ms(400);
    in_task(TASK_UIMMI_ENGINE, [] { ui_hs_set_activity_on(ui_current_head(), 1); });
    s.mark_activity = s.req_count;
    key("14");
    in_task(TASK_UIMMI_ENGINE, [] { ui_hs_set_activity_on(ui_current_head(), 0); });
    back_to_home();

    s.mark_zones = s.req_count;
    in_task(TASK_UIMMI_ENGINE, [] { scr_open_local(scr_active_window(), 3, 0); });
    delay_ms(400);
    s.screen3 = in_task(TASK_UIMMI_ENGINE, [] { return scr_active_screen_id(); });
    back_to_home();

    // The home screen's list of screen 209: with the head's list flag it opens list kind 39;
    // with neither flag nothing opens.
    s.mark_209 = s.req_count;
    in_task(TASK_UIMMI_ENGINE, [] {
        UiDisplayObject *d = ui_hs_current_display_object();
        if (d != nullptr) d->list_flag = 1;
        list_open_209_tone(1);
    });
    delay_ms(400);
    s.screen209 = in_task(TASK_UIMMI_ENGINE, [] { return scr_active_screen_id(); });
    back_to_home();
    s.mark_none = s.req_count;
    in_task(TASK_UIMMI_ENGINE, [] {
        UiDisplayObject *d = ui_hs_current_display_object();
        if (d != nullptr) d->list_flag = 0;
        if (d != nullptr) d->dial_flag = 0;
        list_open_209_tone(1);
    });
    delay_ms(400);
    s.screen_none = in_task(TASK_UIMMI_ENGINE, [] { return scr_active_screen_id(); });
    back_to_home();
    return 0;
}

TEST(ListScreensBoot, BrowseListsOpenTheirKindsAndTakeTheirItems) {
    sim::Board board;
    ASSERT_EQ(codeplug::program(board, codeplug::default_images()).ended, sim::Ended::RETURNED);
    std::memset(&shared(), 0, sizeof(Shared));
    std::system((std::string("mkdir -p ") + RENDER_OUT_DIR).c_str());
    const sim::Boot r = board.boot(scenario);
    ASSERT_EQ(r.ended, sim::Ended::RETURNED) << boot_end_name(r.ended) << " " << r.code;
    const Shared &s = shared();

    EXPECT_EQ(s.screen2, 2u);
    ASSERT_GE(s.req_count, 2u);
    EXPECT_EQ(s.req[0].id, uimsg_1c50::ID);
    EXPECT_EQ(s.req[0].kind, 1u);
    EXPECT_EQ(s.tick_ms, 2000u);
    EXPECT_GT(std::strlen(s.title), 0u);
    ASSERT_EQ(s.png, 1u);
    EXPECT_EQ(compare_with_golden("list_screen_2.png"), "0");

    // The step, the tick's take of the current item and the left key's take of the opening one.
    std::vector<Request> activations;
    bool stepped = false;
    for (u32 i = s.mark_move; i < s.mark_activity; ++i) {
        stepped = stepped || (s.req[i].id == uimsg_1c52::ID && s.req[i].steps == 1);
        if (s.req[i].id == uimsg_1c56::ID) activations.push_back(s.req[i]);
    }
    EXPECT_TRUE(stepped);
    ASSERT_EQ(activations.size(), 2u);
    EXPECT_EQ(activations[0].steps, 0);
    EXPECT_EQ(activations[1].steps, -1);

    for (u32 i = s.mark_activity; i < s.mark_zones; ++i) {
        EXPECT_NE(s.req[i].id, uimsg_1c56::ID) << i;
    }

    EXPECT_EQ(s.screen3, 3u);
    ASSERT_GT(s.req_count, s.mark_zones);
    EXPECT_EQ(s.req[s.mark_zones].id, uimsg_1c50::ID);
    EXPECT_EQ(s.req[s.mark_zones].kind, 0u);

    EXPECT_EQ(s.screen209, 209u);
    ASSERT_GT(s.req_count, s.mark_209);
    EXPECT_EQ(s.req[s.mark_209].id, uimsg_1c50::ID);
    EXPECT_EQ(s.req[s.mark_209].kind, 39u);
    EXPECT_EQ(s.screen_none, 146u);  // the timed notice (946) instead of the list
    for (u32 i = s.mark_none; i < s.req_count; ++i) {
        EXPECT_NE(s.req[i].id, uimsg_1c50::ID) << i;
    }
}

}  // namespace
