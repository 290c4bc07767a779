// tests/ui/screens/scr_code_entry_boot_test.cpp: the code entry (screen 137) in a radio booted
// with the default configuration and codes the test makes up (power-up code keys 4 and 6, access
// code key 9, three wrong entries before the lock):
// - in the operation start, indication 1 (0x1C0B type 1, value 1) starts the unlock mode, whose
//   prompt opens the entry on top of the home screen with the focus; each key shows one '*', a
//   wrong code clears them and keeps the prompt, the right code asks for the radio's hold
//   (0x1C0A);
// - an access check opens the entry through the screen table: a wrong key ends it as failed and
//   closes the entry without the action, an entry left alone for 10 s ends the same way, the
//   right key closes the entry, grants access and runs the action once; with a remote screen
//   link running, the entry is neither described to the peer nor are its texts reported; the
//   home screen below it is, with its two lines (0x1D20 kind code 0), and a choice list with its
//   title and its items joined by spaces.
#include <gtest/gtest.h>

#include "tests/ui/screens/screen_boot.h"

#include <cstring>
#include <string>

#include "board/platform_table.h"
#include "runtime/mailbox.h"
#include "runtime/task.h"
#include "sim/codeplug/program.h"
#include "sim/supervisor.h"
#include "tests/support/booted.h"
#include "ui/engine/ui_engine.h"
#include "ui/engine/ui_keys.h"
#include "ui/engine/ui_modes.h"
#include "ui/engine/ui_params.h"
#include "ui/engine/ui_remote.h"
#include "ui/screens/scr_choice.h"
#include "ui/screens/home/home_screen.h"
#include "ui/engine/uimsg_dispatch.h"
#include "ui/engine/uimsg_head.h"
#include "ui/screens/scr_code_entry.h"
#include "ui/screens/scr_keys.h"
#include "ui/screens/scr_manager.h"
#include "ui/screens/scr_window.h"

namespace {

struct Shared {
    u32 unlock_mode;
    u32 prompt_screen;
    u32 prompt_focused;
    u32 stars_after_one;
    u32 stars_after_wrong;
    u32 mode_after_wrong;
    u32 stars_after_right;
    u32 holds_before;
    u32 holds_after;
    u32 access_screen;
    u32 wrong_closed;
    u32 wrong_pending;
    u32 timeout_closed;
    u32 timeout_pending;
    u32 right_closed;
    u32 right_granted;
    u32 actions;
    u32 link_ready;
    u32 link_active;
    u32 described_while_entry;
    u32 described_after;
    // The last 0x1D20 to node 7: kind code, the lengths and the texts; the home lines then.
    u32 screen_kind_code;
    u8 screen_lengths[3];
    char screen_texts[132];
    char home_upper[64], home_lower[64];
    u32 home_kind_code;
    u8 home_lengths[3];
    char home_texts[132];
    // The choice list's description and what the list shows.
    u32 menu_kind_code, menu_kind;
    char menu_texts[132];
    char menu_title[64], menu_items[80];
};
Shared *const g_shared_at_start = shared_page<Shared>();
Shared &shared() { return *shared_page<Shared>(); }

UiCodeConfig g_codes;

void delay_ms(u32 ms) { kthread_delay((ms + KCLOCK_TICK_MS - 1) / KCLOCK_TICK_MS); }

}  // namespace

extern "C" void __real__Z19pers_handle_messageP11TaskMessage(TaskMessage *message);
extern "C" void __wrap__Z19pers_handle_messageP11TaskMessage(TaskMessage *message) {
    if (message->id == 0x1D20 && message->length >= 156 && uimsg_dest_node(message) == 7) {
        Shared &s = shared();
        s.screen_kind_code = uimsg_u32(message, 16);
        for (u32 i = 0; i < 3; ++i) {
            s.screen_lengths[i] = uimsg_u8(message, 20 + i);
        }
        std::memset(s.screen_texts, 0, sizeof s.screen_texts);
        uimsg_copy_out(message, 24, s.screen_texts, sizeof s.screen_texts - 1);
    }
    __real__Z19pers_handle_messageP11TaskMessage(message);
}

namespace {

u32 seen(uintptr_t id) {
    u32 n = 0;
    for (u32 i = 0; i < mbox_history_count(); ++i) {
        n += mbox_history_at(i)->id == id ? 1 : 0;
    }
    return n;
}
u32 holds_seen() { return seen(0x1C0A); }
u32 descriptions_seen() { return seen(0x1D20) + seen(0x1CDF) + seen(0x1CDE); }

// Key presses to the focus window, as the unlock mode and the normal mode hand them on.
void press(std::initializer_list<u32> keys) {
    for (u32 k : keys) {
        static u32 key;
        key = k;
        in_task(TASK_UIMMI_ENGINE, [] {
            const KeyEventBody body{key, KEY_EVENT_PRESS, 0, 0, {0, 0}, 0};
            scr_key_event(&body);
        });
        delay_ms(50);
    }
}

u32 entry_screen_focused() {
    return in_task(TASK_UIMMI_ENGINE, [] {
        const UiScreenHead *h = scr_head(scr_focus_window_get());
        return h != nullptr && h->screen_id == SCR_CODE_ENTRY_SCREEN ? 1u : 0u;
    });
}

u32 stars() {
    return in_task(TASK_UIMMI_ENGINE, [] { return scr_code137_stars(scr_focus_window_get()); });
}

// An access check whose prompt the screens answer by opening screen 137 over the active one.
void start_access_check() {
    in_task(TASK_UIMMI_ENGINE, [] {
        ui_access_check_then([] { ++shared().actions; });
        (void)scr_open_local(scr_active_window(), SCR_CODE_ENTRY_SCREEN, 0);
    });
    delay_ms(100);
}

int scenario() {
    Shared &s = shared();
    if (!settle_in_normal_mode()) {
        return 1;
    }
    g_codes = UiCodeConfig{};
    g_codes.powerup_enabled = 1;
    g_codes.powerup[0] = 3;
    g_codes.powerup[1] = 5;
    g_codes.powerup_len = 2;
    g_codes.access_enabled = 1;
    g_codes.access[0] = 8;
    g_codes.access_len = 1;
    g_codes.max_failures = 3;
    in_task(TASK_UIMMI_ENGINE, [] {
        ui_code_config_override(&g_codes);
        ui_param_unlock_enabled_mark();
        ui_mode_set_for_tests(UI_MODE_OPERATION_START);
        UiMessageBuf<24> m(0x1C0B);
        m.put32(12, 1);
        m.put32(20, 1);
        (void)UiMessageDispatcher(m.msg());
    });
    delay_ms(300);
    s.unlock_mode = in_task(TASK_UIMMI_ENGINE, [] { return ui_get_mode(); });
    s.prompt_focused = entry_screen_focused();
    press({4});
    s.stars_after_one = stars();
    press({1});
    s.stars_after_wrong = stars();
    s.mode_after_wrong = in_task(TASK_UIMMI_ENGINE, [] { return ui_get_mode(); });
    s.holds_before = holds_seen();
    press({4, 6});
    s.stars_after_right = stars();
    s.holds_after = holds_seen();

    // Back to operation: the prompt is closed and the access checks follow.
    in_task(TASK_UIMMI_ENGINE, [] {
        PwWindow *w = scr_focus_window_get();
        const UiScreenHead *h = scr_head(w);
        if (h != nullptr && h->screen_id == SCR_CODE_ENTRY_SCREEN) {
            scr_window_destroy(w);
        }
        ui_set_mode(UI_MODE_NORMAL, 0);
    });
    delay_ms(600);

    start_access_check();
    s.access_screen = entry_screen_focused();
    press({2});
    s.wrong_closed = entry_screen_focused() == 0 ? 1 : 0;
    s.wrong_pending = in_task(TASK_UIMMI_ENGINE, [] { return static_cast<u32>(ui_unlock_pending()); });

    start_access_check();
    delay_ms(10'500);
    s.timeout_closed = entry_screen_focused() == 0 ? 1 : 0;
    s.timeout_pending = in_task(TASK_UIMMI_ENGINE, [] { return static_cast<u32>(ui_unlock_pending()); });

    // A remote screen link from node 7: connect (the screen layer reports ready), then start.
    const u32 statuses = seen(0x1CDD);
    for (u16 command : {0, 2}) {
        static u16 c;
        c = command;
        in_task(TASK_UIMMI_ENGINE, [] {
            UiMessageBuf<16> m(0x1CDB);
            m.address(board_local_platform(), 0, 7, 0);
            m.put32(12, c);
            ui_on_msg_1cdb(m.msg());
        });
        delay_ms(200);
        if (command == 0) {
            s.link_ready = seen(0x1CDD) - statuses;
        }
    }
    s.link_active = in_task(TASK_UIMMI_ENGINE, [] { return ui_remote_state_get(); });
    const u32 before = descriptions_seen();
    start_access_check();
    delay_ms(300);
    s.described_while_entry = descriptions_seen() - before;
    press({9});
    delay_ms(300);
    s.described_after = descriptions_seen() - before;
    in_task(TASK_UIMMI_ENGINE, [] {
        const HomeRecord *h = home_record(home_window());
        if (h != nullptr) {
            std::strncpy(shared().home_upper, h->upper_text, sizeof shared().home_upper - 1);
            std::strncpy(shared().home_lower, h->lower_text, sizeof shared().home_lower - 1);
        }
    });
    s.right_closed = entry_screen_focused() == 0 ? 1 : 0;
    s.right_granted = in_task(TASK_UIMMI_ENGINE, [] { return static_cast<u32>(ui_access_granted()); });
    in_task(TASK_UIMMI_ENGINE, [] { ui_code_config_override(nullptr); });
    s.home_kind_code = s.screen_kind_code;
    std::memcpy(s.home_lengths, s.screen_lengths, sizeof s.home_lengths);
    std::memcpy(s.home_texts, s.screen_texts, sizeof s.home_texts);
    s.screen_kind_code = 0xFF;
    in_task(TASK_UIMMI_ENGINE, [] {
        static ScreenDescriptor d;
        scr_desc_init(&d, 405, 425, nullptr);
        scr_desc_add_item_text(&d, 1, "Off");
        scr_desc_add_item_text(&d, 2, "On");
        scr_desc_add_item_text(&d, 3, "Scan");
        scr_desc_show(&d, 0);
    });
    delay_ms(500);
    s.menu_kind_code = s.screen_kind_code;
    std::memcpy(s.menu_texts, s.screen_texts, sizeof s.menu_texts);
    in_task(TASK_UIMMI_ENGINE, [] {
        Shared &t = shared();
        const ScrChoiceRecord *c = scr_choice_of(scr_active_window());
        if (c == nullptr) {
            return;
        }
        t.menu_kind = c->head.screen_kind;
        std::strncpy(t.menu_title, c->head.title, sizeof t.menu_title - 1);
        std::string joined;
        for (u32 i = 0; i < c->count && i < 20; ++i) {
            joined += (i != 0 ? " " : "") + std::string(c->rows[i].text);
        }
        std::strncpy(t.menu_items, joined.substr(0, 71).c_str(), sizeof t.menu_items - 1);
    });
    return 0;
}

TEST(CodeEntryBoot, ThePowerUpAndAccessPromptsTakeKeysShowStarsAndEndTheChecks) {
    sim::Board board;
    ASSERT_EQ(codeplug::program(board, codeplug::default_images()).ended, sim::Ended::RETURNED);
    std::memset(&shared(), 0, sizeof(Shared));
    const sim::Boot r = board.boot(scenario);
    ASSERT_EQ(r.ended, sim::Ended::RETURNED) << boot_end_name(r.ended) << " " << r.code;
    ASSERT_EQ(r.code, 0) << "the panel never reached operation";
    const Shared &s = shared();
    EXPECT_EQ(s.unlock_mode, UI_MODE_UNLOCK);
    EXPECT_EQ(s.prompt_focused, 1u) << "the unlock mode's prompt is the code entry";
    EXPECT_EQ(s.stars_after_one, 1u);
    EXPECT_EQ(s.stars_after_wrong, 0u) << "a wrong code clears the stars";
    EXPECT_EQ(s.mode_after_wrong, UI_MODE_UNLOCK);
    EXPECT_EQ(s.stars_after_right, 2u);
    EXPECT_GT(s.holds_after, s.holds_before) << "the right code asks for the radio's hold";

    EXPECT_EQ(s.access_screen, 1u);
    EXPECT_EQ(s.wrong_closed, 1u);
    EXPECT_EQ(s.wrong_pending, 0u);
    EXPECT_EQ(s.timeout_closed, 1u) << "the entry's 10 s ran out";
    EXPECT_EQ(s.timeout_pending, 0u);
    EXPECT_EQ(s.right_closed, 1u);
    EXPECT_EQ(s.right_granted, 1u);
    EXPECT_EQ(s.actions, 1u) << "only the right code runs the action";
    EXPECT_GE(s.link_ready, 1u) << "the connect is answered once the screens are ready";
    EXPECT_EQ(s.link_active & 2u, 2u);
    EXPECT_EQ(s.described_while_entry, 0u) << "the code entry is not shown to the peer";
    EXPECT_GT(s.described_after, 0u) << "the screen below it is";
    // The home screen's description carries its two lines, one after the other.
    EXPECT_EQ(s.home_kind_code, 0u);
    ASSERT_NE(s.home_upper[0], '\0');
    EXPECT_EQ(s.home_lengths[0], std::strlen(s.home_upper));
    EXPECT_EQ(s.home_lengths[1], std::strlen(s.home_lower));
    EXPECT_EQ(std::string(s.home_texts), std::string(s.home_upper) + s.home_lower);
    // The choice list (kind 3, code 2): its title, then its items joined by spaces.
    EXPECT_EQ(s.menu_kind, 3u);
    EXPECT_EQ(s.menu_kind_code, s.menu_kind - 1);
    ASSERT_NE(s.menu_items[0], '\0');
    EXPECT_STREQ(s.menu_items, "Off On Scan");
    EXPECT_EQ(std::string(s.menu_texts), std::string(s.menu_title) + s.menu_items);
}

}  // namespace
