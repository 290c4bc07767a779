// tests/ui/screens/scr_dialog_position_boot_test.cpp: the position and unit dialogs and the
// information dialog's pages, in a radio booted with the default configuration, in virtual time.
// - Dialog 74 shows the own position under the title bar (close mode 2, style 13); dialog 75 on an
//   idle head offers soft key 2 ("Status"), which asks for dialog 280, sends the unit
//   command 1 (0x1CFD) and closes.
// - A unit announced by 0x1CFE: dialogs 272 and 274 show their text above the unit; 272's soft key
//   2 sends command 14 with the head's second unit and opens 273 on its parent; 273's soft key 2,
//   while the head's second unit waits for its answer, closes and sends command 0 with the
//   selected unit, which then no longer waits. Dialog 268 asks for command 14 with its argument
//   as it opens; its soft key 2 without a waiting shown unit only closes, and its close sends
//   command 8. A unit position (0x1CFE value 2) reaches a position dialog.
// - Dialog 277 without the head's status flag stays on soft key 2 and sends nothing.
// - Over dialog 75, 0x8039 switches the current head's key lamp of feature 30 on and 0x803A
//   (silent or not) off; closing dialog 75 switches it off.
// - Dialog 218 with the radio's information (0x1CE6 kind 28): the title, the mode line, the unit
//   and the network and system a page at a time; key 16 moves the page one text on while texts
//   remain below it, then refuses.
#include <gtest/gtest.h>

#include "tests/ui/screens/screen_boot.h"

#include <cstring>

#include "board/platform_table.h"
#include "runtime/task.h"
#include "sim/codeplug/program.h"
#include "sim/panel.h"
#include "sim/supervisor.h"
#include "tests/support/booted.h"
#include "ui/engine/ui_alerts.h"
#include "ui/engine/ui_engine_ops.h"
#include "ui/engine/ui_head.h"
#include "ui/engine/ui_head_mirror.h"
#include "ui/engine/ui_head_state.h"
#include "ui/engine/ui_unit.h"
#include "ui/engine/uimsg_head.h"
#include "ui/engine/uisvc_geometry.h"
#include "ui/screens/scr_dialogs.h"
#include "ui/screens/scr_keys.h"
#include "ui/screens/scr_manager.h"
#include "ui/screens/scr_text.h"
#include "ui/screens/scr_window.h"

namespace {

struct Command {
    u32 command;
    u32 value;
    u8 node;
};
constexpr u32 MAX_COMMANDS = 16;
constexpr u32 UNIT = 4321;

struct Shown {
    u32 screen;
    u32 style;
    u32 mode;
    u32 title_bar;
    u32 right_labelled;
    char right_label[SCR_SOFTKEY_LABEL_BYTES];
    char lines[3][SCR_DIALOG_LINE_BYTES];
};

struct Shared {
    Command commands[MAX_COMMANDS];
    u32 command_count;
    Shown d74, d75_closed_link, d75, d272, d274, d268, d277;
    u32 after_75_screen, mark_75, after_75_notice;
    u32 lamp_on, lamp_off, lamp_again, lamp_closed;
    u32 mark_272, after_272_screen, mark_273, after_273_screen, pending_after_273;
    u32 mark_268, mark_268_accept, after_268_screen, mark_268_closed, unit_position_taken;
    u32 mark_277, after_277_screen;
    u32 page;
    Shown info[4];
    u32 info_moves[3];
    u32 info_arrows[4][2];
};
Shared &shared() { return *shared_page<Shared>(); }

}  // namespace

extern "C" void __real__Z19pers_handle_messageP11TaskMessage(TaskMessage *message);
extern "C" void __wrap__Z19pers_handle_messageP11TaskMessage(TaskMessage *message) {
    Shared &s = shared();
    if (message->id == UI_UNIT_MSG_COMMAND && message->length >= uimsg_1cfd::BYTES &&
        s.command_count < MAX_COMMANDS) {
        s.commands[s.command_count++] = {uimsg_u32(message, uimsg_1cfd::COMMAND),
                                         uimsg_u32(message, uimsg_1cfd::VALUE),
                                         uimsg_u8(message, 8)};
    }
    if (message->id == 0x1C73) {
        // The own-position view's request: this radio has no GPS receiver, whose "no position"
        // answer (0x1C74) would put a notice over the dialogs looked at here.
        return;
    }
    __real__Z19pers_handle_messageP11TaskMessage(message);
}

namespace {

void delay_ms(u32 ms) { kthread_delay((ms + KCLOCK_TICK_MS - 1) / KCLOCK_TICK_MS); }

u32 active_screen() {
    return in_task(TASK_UIMMI_ENGINE, [] { return scr_active_screen_id(); });
}

void tap(const char *k) {
    sim::panel::press(k);
    delay_ms(50);
    sim::panel::release(k);
    delay_ms(300);
}

void close_dialogs() {
    in_task(TASK_UIMMI_ENGINE, [] {
        for (u32 guard = 0; guard < 8 && scr_screen_kind_of(scr_focus_window_get()) == 7; ++guard) {
            scr_window_destroy(scr_focus_window_get());
        }
    });
    delay_ms(200);
}

void open_with(u32 id, u32 arg) {
    static u32 g_id, g_arg;
    g_id = id;
    g_arg = arg;
    in_task(TASK_UIMMI_ENGINE, [] { scr_open_local(scr_active_window(), g_id, g_arg); });
    delay_ms(300);
}

void keep_shown(Shown *out) {
    static Shown *g_out;
    g_out = out;
    in_task(TASK_UIMMI_ENGINE, [] {
        UiDialogRecord *r = scr_dialog_of(scr_focus_window_get());
        if (r == nullptr) return;
        g_out->screen = r->head.screen_id;
        g_out->style = r->style;
        g_out->mode = r->close_mode;
        g_out->title_bar = r->shows_title_bar;
        g_out->right_labelled = r->head.right_key_label.bytes[1] != '\0' ? 1 : 0;
        std::memcpy(g_out->right_label, r->head.right_key_label.bytes + 1,
                    SCR_SOFTKEY_LABEL_BYTES - 1);
        for (u32 i = 0; i < 3; ++i) std::strcpy(g_out->lines[i], r->lines[i]);
    });
}

// The unit the radio side offers (0x1CFE from the own node, no names: the formatted unit id).
void announce_unit() {
    in_task(TASK_UIMMI_ENGINE, [] {
        UiMessageBuf<uimsg_1cfe::BYTES> m(0x1CFE);
        const u8 own = board_local_platform();
        m.address(own, 0, own, 0);
        m.put32(uimsg_1cfe::UNIT, UNIT);
        ui_unit_message(m.msg());
    });
}

const Command *command_after(u32 mark, u32 command) {
    const Shared &s = shared();
    for (u32 i = mark; i < s.command_count; ++i) {
        if (s.commands[i].command == command) return &s.commands[i];
    }
    return nullptr;
}

u32 commands_after(u32 mark) { return shared().command_count - mark; }

void info_scenario(Shared &s) {
    open_with(218, 0);
    in_task(TASK_UIMMI_ENGINE, [] {
        UiMessageBuf<40> m(0x1CE6);
        const u8 own = board_local_platform();
        m.address(own, 0, own, 0);
        m.put32(12, 28);
        m.put32(16, UNIT);
        m.put32(20, (0xBEE00u << 12) | 0x2A5u);
        m.put32(24, 1);
        scr_forward_to_active(m.msg());
        shared().page = uisvc_layout_line_count(scr_focus_window_get());
    });
    delay_ms(200);
    for (u32 i = 0; i < 4; ++i) {
        keep_shown(&s.info[i]);
        in_task(TASK_UIMMI_ENGINE, [] {
            static u32 k;
            PwWindow *w = scr_focus_window_get();
            shared().info_arrows[k][0] = scr_text_list_has_previous(w);
            shared().info_arrows[k][1] = scr_text_list_has_next(w, 5);
            k++;
        });
        if (i < 3) {
            static u32 g_i;
            g_i = i;
            in_task(TASK_UIMMI_ENGINE, [] {
                shared().info_moves[g_i] = scr_info_list_fill(scr_focus_window_get(), 1, 0);
            });
        }
    }
    close_dialogs();
}

int scenario() {
    Shared &s = shared();
    if (!settle_in_normal_mode()) {
        return 1;
    }

    open_with(74, 0);
    keep_shown(&s.d74);
    close_dialogs();

    // Dialog 75 while the head's link does not allow a status request: no soft key 2; once the
    // radio reports the link (0x1C70 state 2) it offers it.
    open_with(75, 0);
    keep_shown(&s.d75_closed_link);
    close_dialogs();
    in_task(TASK_UIMMI_ENGINE, [] {
        UiMessageBuf<28> m(0x1C70);
        u8 node = 0;
        ui_current_head_node(&node);
        m.address(board_local_platform(), 0, node, 0);
        m.put32(24, 2);
        ui_head_mirror(reinterpret_cast<const UiMessage *>(m.msg()));
    });
    open_with(75, 0);
    keep_shown(&s.d75);
    s.mark_75 = s.command_count;
    tap("14");
    // The radio side's result of command 1 comes back as 0x1CFF code 0: its notice shows over
    // screen 280 and is taken off to see the screen.
    s.after_75_notice = in_task(TASK_UIMMI_ENGINE, [] {
        const UiDialogRecord *r = scr_dialog_of(scr_focus_window_get());
        const u32 text = r != nullptr ? r->text_id : 0u;
        if (text != 0) {
            scr_window_destroy(scr_focus_window_get());
        }
        return text;
    });
    delay_ms(200);
    s.after_75_screen = active_screen();
    close_dialogs();

    // The key lamp of feature 30 follows 0x8039 and 0x803A, and dialog 75's close.
    open_with(75, 0);
    auto lamp = [] {
        return in_task(TASK_UIMMI_ENGINE, [] {
            u8 node = 0;
            ui_current_head_node(&node);
            return u32{ui_lamp_is_on(UI_ALERT_178_LAMP, node)};
        });
    };
    msg_send_byte(TASK_UIMMI_ENGINE, 0x8039, 0);
    delay_ms(100);
    s.lamp_on = lamp();
    msg_send_byte(TASK_UIMMI_ENGINE, 0x803A, 1);
    delay_ms(100);
    s.lamp_off = lamp();
    msg_send_byte(TASK_UIMMI_ENGINE, 0x8039, 1);
    delay_ms(100);
    s.lamp_again = lamp();
    close_dialogs();
    s.lamp_closed = lamp();

    announce_unit();
    in_task(TASK_UIMMI_ENGINE, [] {
        ui_unit_take(nullptr);
        ui_hs_set_pending(ui_current_head(), UNIT, 1);
    });
    open_with(274, 0);
    keep_shown(&s.d274);
    close_dialogs();

    const u8 own = board_local_platform();
    open_with(272, own);
    keep_shown(&s.d272);
    s.mark_272 = s.command_count;
    tap("14");
    s.after_272_screen = active_screen();
    s.mark_273 = s.command_count;
    tap("14");
    s.after_273_screen = active_screen();
    s.pending_after_273 =
        in_task(TASK_UIMMI_ENGINE, [] { return u32{ui_hs_pending_flag_enabled(ui_current_head())}; });
    close_dialogs();

    s.mark_268 = s.command_count;
    open_with(268, 77);
    keep_shown(&s.d268);
    s.mark_268_accept = s.command_count;
    tap("14");
    s.after_268_screen = active_screen();
    close_dialogs();
    s.mark_268_closed = s.command_count;

    // A unit position (0x1CFE value 2) on dialog 276 is taken (handled); another value is not.
    open_with(276, 0);
    s.unit_position_taken = in_task(TASK_UIMMI_ENGINE, [] {
        auto offer = [](u32 value) {
            UiMessageBuf<uimsg_1cfe::BYTES> m(0x1CFE);
            m.put32(12, value);
            m.put32(uimsg_1cfe::UNIT, UNIT);
            PwEvent e{};
            e.type = PW_EV_MESSAGE;
            e.window = scr_focus_window_get();
            e.message = reinterpret_cast<const UiMessage *>(m.msg());
            return static_cast<u32>(scr_dialog_event(&e));
        };
        return offer(2) * 10 + offer(1);
    });
    close_dialogs();

    s.mark_277 = s.command_count;
    open_with(277, 0);
    keep_shown(&s.d277);
    tap("14");
    s.after_277_screen = active_screen();
    close_dialogs();

    info_scenario(s);
    return 0;
}

TEST(DialogPositionBoot, PositionUnitAndInformationDialogs) {
    sim::Board board;
    ASSERT_EQ(codeplug::program(board, codeplug::default_images()).ended, sim::Ended::RETURNED);
    std::memset(&shared(), 0, sizeof(Shared));
    const sim::Boot r = board.boot(scenario);
    ASSERT_EQ(r.ended, sim::Ended::RETURNED) << boot_end_name(r.ended) << " " << r.code;
    const Shared &s = shared();

    EXPECT_EQ(s.d74.screen, 74u);
    EXPECT_EQ(s.d74.mode, 2u);
    EXPECT_EQ(s.d74.style, 13u);
    EXPECT_EQ(s.d74.title_bar, 1u);

    EXPECT_EQ(s.d75_closed_link.right_labelled, 0u);
    EXPECT_EQ(s.lamp_on, 1u);
    EXPECT_EQ(s.lamp_off, 0u);
    EXPECT_EQ(s.lamp_again, 1u) << "a silent 0x8039 switches the lamp on as well";
    EXPECT_EQ(s.lamp_closed, 0u) << "dialog 75's close switches the lamp off";
    EXPECT_EQ(s.d75.screen, 75u);
    EXPECT_STREQ(s.d75.right_label, "Status");
    const Command *c1 = command_after(s.mark_75, 1);
    ASSERT_NE(c1, nullptr);
    EXPECT_EQ(s.after_75_screen, 280u);
    EXPECT_EQ(s.after_75_notice, 456u);

    EXPECT_STREQ(s.d274.lines[0], "Position from");
    EXPECT_STREQ(s.d274.lines[1], "4321");
    EXPECT_EQ(s.d274.style, 0u);
    EXPECT_EQ(s.d274.mode, 1u);

    EXPECT_EQ(s.d272.screen, 272u);
    EXPECT_STREQ(s.d272.lines[0], "Send position to");
    EXPECT_STREQ(s.d272.lines[1], "4321");
    EXPECT_EQ(s.d272.style, 14u);
    const Command *c14 = command_after(s.mark_272, 14);
    ASSERT_NE(c14, nullptr);
    EXPECT_EQ(c14->value, UNIT) << "the head's second unit";
    EXPECT_EQ(s.after_272_screen, 273u);
    const Command *c0 = command_after(s.mark_273, 0);
    ASSERT_NE(c0, nullptr);
    EXPECT_EQ(c0->value, UNIT) << "the selected unit";
    EXPECT_EQ(c0->node, board_local_platform()) << "272's argument, passed on to 273";
    EXPECT_NE(s.after_273_screen, 273u);
    EXPECT_EQ(s.pending_after_273, 0u) << "answered: the second unit no longer waits";

    EXPECT_EQ(s.d268.screen, 268u);
    EXPECT_EQ(s.d268.style, 13u);
    EXPECT_EQ(s.d268.mode, 2u);
    const Command *c268 = command_after(s.mark_268, 14);
    ASSERT_NE(c268, nullptr);
    EXPECT_EQ(c268->value, 77u);
    EXPECT_EQ(s.mark_268_closed - s.mark_268_accept, 1u) << "no shown unit waits: no answer";
    const Command *c8 = command_after(s.mark_268_accept, 8);
    ASSERT_NE(c8, nullptr) << "closing a unit's position dialog ends its position requests";
    EXPECT_EQ(s.unit_position_taken, 10u);

    EXPECT_EQ(s.d277.screen, 277u);
    EXPECT_STREQ(s.d277.lines[0], "Ask for status?");
    // The channel's status capability reaches the head with the channel change: soft key 2 asks
    // for the unit's status (command 5) and opens 279.
    EXPECT_EQ(s.after_277_screen, 279u);
    EXPECT_NE(command_after(s.mark_277, 5), nullptr);
    EXPECT_EQ(commands_after(s.mark_277), 1u);

    // Dialog 218's five texts a page at a time.
    const char *texts[5] = {"Site information", "Registered", "Unit 4321", "WACN BEE00",
                            "System 2A5"};
    ASSERT_GE(s.page, 1u);
    ASSERT_LE(s.page, 5u);
    const u32 last = 5 - s.page;
    for (u32 i = 0; i < 4; ++i) {
        const u32 top = i < last ? i : last;
        EXPECT_STREQ(s.info[i].lines[0], texts[top]) << "page " << i;
        if (s.page >= 2) {
            EXPECT_STREQ(s.info[i].lines[1], texts[top + 1]) << "page " << i;
        }
        EXPECT_EQ(s.info_arrows[i][0], top != 0 ? 1u : 0u) << "page " << i;
        EXPECT_EQ(s.info_arrows[i][1], top != last ? 1u : 0u) << "page " << i;
        if (i < 3) {
            EXPECT_EQ(s.info_moves[i], i < last ? 1u : 0u) << "page " << i;
        }
    }
}

}  // namespace
