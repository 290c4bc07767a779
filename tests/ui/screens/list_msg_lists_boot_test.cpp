// tests/ui/screens/list_msg_lists_boot_test.cpp: the message lists 419 and 420 and the lists 179,
// 401 and 422 in a radio booted with the default configuration, against the scripted list-view
// peer (tests/support/list_view_peer.h), which stands in the wrapped PERS handler; the handler
// also keeps the message requests 0x1D67. Shown: each screen opens its list kind; the sent list
// marks its items by bit 20 of their value (display PNG against its golden image) and the right
// soft key asks for the current message; the received list marks by bit 18; 179's right soft key
// selects the item; 401 selects, shows its notice and takes the select result 0x1C58 (a refused
// one shows notice 691).
#include <gtest/gtest.h>

#include "tests/ui/screens/render_golden.h"
#include "tests/ui/screens/screen_boot.h"

#include <cstring>

#include "board/platform_table.h"
#include "platform/hw/lcd_model.h"
#include "runtime/task.h"
#include "sim/codeplug/program.h"
#include "sim/supervisor.h"
#include "tests/support/booted.h"
#include "tests/support/list_view_peer.h"
#include "ui/engine/uimsg_head.h"
#include "ui/screens/list_msg_lists.h"
#include "ui/screens/list_screen.h"
#include "ui/screens/scr_dialogs.h"
#include "ui/screens/scr_manager.h"
#include "ui/screens/scr_settings.h"

namespace {

struct Request {
    u32 operation, list;
    u16 id;
};

struct Shared {
    ListViewPeer peer;
    Request requests[4];
    u32 request_count;
    // 420: the kind opened, the item texts, the PNG, the request.
    u32 kind420;
    char text420[2][LIST_ITEM_TEXT_BYTES];
    u32 png420;
    // 419.
    u32 kind419;
    char text419[2][LIST_ITEM_TEXT_BYTES];
    // 179.
    u32 kind179, selects179;
    // 401.
    u32 kind401, selects401, notice401;
    u32 refused_notice401;
    u32 screen175;
    // 422.
    u32 kind422, screen422;
    // 175 reopened with the reposition flag set: the step the first moves asked for.
    u32 kind175;
    s16 steps175_equal, steps175_more;
};
Shared *const g_shared_at_start = shared_page<Shared>();
Shared &shared() { return *shared_page<Shared>(); }

void delay_ms(u32 ms) { kthread_delay((ms + KCLOCK_TICK_MS - 1) / KCLOCK_TICK_MS); }

void script(u32 kind, u32 value0, u32 value1) {
    static const char *const kRows[] = {"To base", "Meet\nat four"};
    list_peer_script(shared().peer, kind, kRows, 2);
    shared().peer.rows[0].entry_id = value0;
    shared().peer.rows[1].entry_id = value1;
}

void close_to_home() {
    in_task(TASK_UIMMI_ENGINE, [] {
        for (u32 i = 0; i < 6 && scr_active_screen_id() != SCR_SCREEN_HOME; ++i) {
            scr_window_destroy(scr_focus_window_get());
        }
    });
    delay_ms(300);
}

void keep_texts(char (*out)[LIST_ITEM_TEXT_BYTES]) {
    static char (*g_out)[LIST_ITEM_TEXT_BYTES];
    g_out = out;
    in_task(TASK_UIMMI_ENGINE, [] {
        const ListScreen *s = list_screen_of(scr_focus_window_get());
        for (u32 i = 0; s != nullptr && i < 2; ++i) {
            std::memcpy(g_out[i], s->items[i].text, LIST_ITEM_TEXT_BYTES);
        }
    });
}

void press(u32 code) {
    static u32 g_code;
    g_code = code;
    in_task(TASK_UIMMI_ENGINE,
            [] { pw_window_bubble_key(scr_focus_window_get(), key_make_word(g_code, 0, 3)); });
}

u32 notice_shown() {
    return in_task(TASK_UIMMI_ENGINE, [] {
        const UiDialogRecord *d = scr_dialog_of(scr_focus_window_get());
        return d != nullptr ? d->text_id : 0u;
    });
}

int scenario() {
    Shared &s = shared();
    if (!settle_in_normal_mode()) {
        return 1;
    }
    // 420, the sent list: item 0 with bit 20 ("v"), item 1 without ("^").
    script(61, (1u << 20) | 0x31, 0x32);
    in_task(TASK_UIMMI_ENGINE, [] { list_open_420(scr_active_window(), 420, 0, 0); });
    delay_ms(400);
    s.kind420 = s.peer.opened_kind;
    keep_texts(s.text420);
    s.png420 = lcd_model_write_png(out_path("list_sent_420.png"), 1) ? 1 : 0;
    press(14);
    delay_ms(200);
    close_to_home();

    // 419, the received list: bit 18 ("]").
    script(60, 0x41, (1u << 18) | 0x42);
    in_task(TASK_UIMMI_ENGINE, [] { list_open_419(scr_active_window(), 419, 0, 0); });
    delay_ms(400);
    s.kind419 = s.peer.opened_kind;
    keep_texts(s.text419);
    close_to_home();

    // 179 through the screen table: the right soft key selects.
    script(30, 1, 2);
    in_task(TASK_UIMMI_ENGINE, [] { scr_open_local(scr_active_window(), 179, 0); });
    delay_ms(400);
    s.kind179 = s.peer.opened_kind;
    press(14);
    delay_ms(300);
    s.selects179 = s.peer.selects;
    close_to_home();

    // 401: selects and shows notice 146; a refused select result shows notice 691.
    script(58, 1, 2);
    in_task(TASK_UIMMI_ENGINE, [] { scr_open_local(scr_active_window(), 401, 0); });
    delay_ms(400);
    s.kind401 = s.peer.opened_kind;
    press(14);
    delay_ms(300);
    s.selects401 = s.peer.selects;
    s.notice401 = notice_shown();
    close_to_home();
    script(58, 1, 2);
    s.peer.select_status = 1;  // not done: the result's ok byte is 0
    in_task(TASK_UIMMI_ENGINE, [] { scr_open_local(scr_active_window(), 401, 0); });
    delay_ms(400);
    press(14);
    delay_ms(300);
    s.refused_notice401 = notice_shown();
    close_to_home();

    // 175 with the reposition flag set (kept in NV item 80): with total = total2 = 5 the list
    // moves 4 up at once; with total above total2 one down.
    in_task(TASK_UIMMI_ENGINE, [] {
        scr_reposition_load();
        scr_reposition_clear();
        scr_reposition_commit();
    });
    script(32, 1, 2);
    s.peer.open_total = 5;
    s.peer.open_total2 = 5;
    in_task(TASK_UIMMI_ENGINE, [] { scr_open_local(scr_active_window(), 175, 0); });
    delay_ms(400);
    s.kind175 = s.peer.opened_kind;
    s.screen175 = in_task(TASK_UIMMI_ENGINE, [] { return scr_active_screen_id(); });
    s.steps175_equal = s.peer.last_read_steps;
    close_to_home();
    script(32, 1, 2);
    s.peer.open_total = 6;
    s.peer.open_total2 = 5;
    in_task(TASK_UIMMI_ENGINE, [] { scr_open_local(scr_active_window(), 175, 0); });
    delay_ms(400);
    s.steps175_more = s.peer.last_read_steps;
    close_to_home();

    // 422 titled by the screen id given.
    script(62, 1, 2);
    in_task(TASK_UIMMI_ENGINE, [] { scr_open_local(scr_active_window(), 422, 179); });
    delay_ms(400);
    s.kind422 = s.peer.opened_kind;
    s.screen422 = in_task(TASK_UIMMI_ENGINE, [] { return scr_active_screen_id(); });
    close_to_home();
    return 0;
}

}  // namespace

extern "C" void __real__Z19pers_handle_messageP11TaskMessage(TaskMessage *message);
extern "C" void __wrap__Z19pers_handle_messageP11TaskMessage(TaskMessage *message) {
    Shared &s = shared();
    if (message->id == uimsg_1d67::ID && s.request_count < 4) {
        s.requests[s.request_count++] = {uimsg_u32(message, uimsg_1d67::OPERATION),
                                         uimsg_u32(message, uimsg_1d67::LIST),
                                         uimsg_u16(message, uimsg_1d67::MESSAGE_ID)};
        return;
    }
    if (list_peer_answer(s.peer, message)) {
        return;
    }
    __real__Z19pers_handle_messageP11TaskMessage(message);
}

namespace {

TEST(MessageListsBoot, MarksRequestsAndSelections) {
    sim::Board board;
    ASSERT_EQ(codeplug::program(board, codeplug::default_images()).ended, sim::Ended::RETURNED);
    std::memset(&shared(), 0, sizeof(Shared));
    const sim::Boot boot = board.boot(scenario);
    ASSERT_EQ(boot.ended, sim::Ended::RETURNED) << boot_end_name(boot.ended) << " " << boot.code;
    const Shared &s = shared();
    EXPECT_EQ(s.kind420, 61u);
    EXPECT_STREQ(s.text420[0], "To base\x13v");
    const std::string second(s.text420[1]);
    EXPECT_EQ(second.rfind("Meet\n", 0), 0u) << second;
    EXPECT_EQ(second.substr(second.size() - 10), " at four\x13^") << second;
    ASSERT_EQ(s.png420, 1u);
    EXPECT_EQ(compare_with_golden("list_sent_420.png"), "0");
    ASSERT_GE(s.request_count, 1u);
    EXPECT_EQ(s.requests[0].operation, 0u);
    EXPECT_EQ(s.requests[0].list, 1u);
    EXPECT_EQ(s.requests[0].id, 0x31u);

    EXPECT_EQ(s.kind419, 60u);
    EXPECT_STREQ(s.text419[0], "To base\x13[");
    const std::string received(s.text419[1]);
    EXPECT_EQ(received.substr(received.size() - 2), "\x13]") << received;

    EXPECT_EQ(s.kind179, 30u);
    EXPECT_EQ(s.selects179, 1u);
    EXPECT_EQ(s.kind401, 58u);
    EXPECT_EQ(s.selects401, 1u);
    EXPECT_EQ(s.notice401, 540u);
    EXPECT_EQ(s.refused_notice401, 691u);
    EXPECT_EQ(s.screen175, 175u);
    EXPECT_EQ(s.kind175, 32u);
    EXPECT_EQ(s.steps175_equal, -4) << "total = total2: back up total - 1 items";
    EXPECT_EQ(s.steps175_more, 1) << "total above total2: one down";
    EXPECT_EQ(s.kind422, 62u);
    EXPECT_EQ(s.screen422, 422u);
}

}  // namespace
