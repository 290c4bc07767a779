// tests/ui/screens/home_call_boot_test.cpp: calls on the home screen of a radio booted with the
// default configuration, fed by the traffic injector (sim/inject.h) as the radio side would send
// them: an offered call with its caller and group named goes 0 -> 1 -> 4, its texts fill the home
// screen's lines (display PNGs beside the test), and a call end gives the lines back; the call
// action 1 carries the call's reference; a line due later on the virtual clock arrives then.
// A list update (0x1C7F) reaches the home screen without turning its left key.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/hw/lcd_model.h"
#include "runtime/task.h"
#include "sim/codeplug/codeplug.h"
#include "sim/codeplug/program.h"
#include "sim/inject.h"
#include "services/uimsg_notice.h"
#include "sim/supervisor.h"
#include "tests/support/booted.h"
#include "tests/ui/screens/screen_boot.h"
#include "ui/engine/ui_call.h"
#include "ui/engine/uimsg_head.h"
#include "ui/screens/home/home_calls.h"
#include "ui/screens/home/home_compose.h"
#include "ui/screens/home/home_messages.h"
#include "ui/screens/home/home_screen.h"
#include "ui/screens/home/home_stores.h"
#include "ui/screens/scr_manager.h"
#include "ui/screens/scr_window.h"

namespace {

struct Texts {
    char upper[HOME_TEXT_BYTES];
    char lower[HOME_TEXT_BYTES];
    u32 png_written;
};

struct Shared {
    u32 settled;
    u32 state_offered;
    u32 state_on;
    u32 state_ended;
    u32 state_later_before;
    u32 state_later_after;
    u32 active_screen;
    Texts before;
    Texts during;
    Texts after;
    u32 actions;
    u32 action[8];
    u32 reference[8];
    char bad_line[160];
    // The entry redirection.
    u32 entry_before;
    u32 entry_during;
    u32 entry_after;
    u32 entry_title;
    u32 entry_title_after;
    // The new-message command: UI event 142 started, by the time of each command.
    u32 event142[3];
    u32 command_at;
    u32 notice5_pending;
    // The list update 0x1C7F.
    u32 talk_after_talk_report;
    u32 talk_after_update;
    char left_before[SCR_SOFTKEY_LABEL_BYTES];
    char left_after[SCR_SOFTKEY_LABEL_BYTES];
};
Shared *shared() { return shared_page<Shared>(); }
Shared *const g_shared_at_start = shared();

}  // namespace

// The PERS task's handler is wrapped (tests/ui/screens/CMakeLists.txt): the call actions are
// recorded, then handled as usual.
extern "C" void __real__Z19pers_handle_messageP11TaskMessage(TaskMessage *message);
extern "C" void __wrap__Z19pers_handle_messageP11TaskMessage(TaskMessage *message) {
    Shared &s = *shared();
    if (message->id == 0x1C15 && s.actions < 8) {
        s.action[s.actions] = uimsg_u32(message, 12);
        s.reference[s.actions] = uimsg_u8(message, 18);
        ++s.actions;
    }
    __real__Z19pers_handle_messageP11TaskMessage(message);
}

// UI event starts are recorded too (tests/ui/screens/CMakeLists.txt): those of event 142 by the
// command that was posted last.
extern "C" void __real__Z19ui_post_event_startj(u32 code);
extern "C" void __wrap__Z19ui_post_event_startj(u32 code) {
    Shared &s = *shared();
    if (code == 142 && s.command_at < 3) {
        ++s.event142[s.command_at];
    }
    __real__Z19ui_post_event_startj(code);
}

namespace {

std::string out_path(const char *name) { return std::string(RENDER_OUT_DIR) + "/" + name; }

void texts(Texts *t, const char *png) {
    in_task(TASK_UIMMI_ENGINE, [t] {
        const HomeRecord *r = home_record(home_window());
        if (r != nullptr) {
            std::memcpy(t->upper, r->upper_text, sizeof t->upper);
            std::memcpy(t->lower, r->lower_text, sizeof t->lower);
        }
    });
    task_sleep_ms(200);
    t->png_written = lcd_model_write_png(out_path(png), 4) ? 1 : 0;
}

u32 call_state(void) {
    return in_task(TASK_UIMMI_ENGINE, [] { return ui_call_state(); });
}

int scenario() {
    Shared &s = *shared();
    s.settled = settle_in_normal_mode() ? 1 : 0;
    texts(&s.before, "home_call_before.png");
    // An offered call from the current head; then the call goes on (kind 1, code 8).
    sim::inject::run_command(
        "call incoming=1 type=4 kind=1 ref=3 caller=1234 caller-name=Engine_7 party=5 "
        "party-name=TG_5_Fire");
    task_sleep_ms(300);
    s.state_offered = call_state();
    s.active_screen = in_task(TASK_UIMMI_ENGINE, [] { return scr_active_screen_id(); });
    sim::inject::run_command("event kind=1 code=8");
    task_sleep_ms(300);
    s.state_on = call_state();
    texts(&s.during, "home_call_during.png");
    // The user ends the call: action 1 with the call's reference.
    in_task(TASK_UIMMI_ENGINE, [] { ui_call_action_1(); });
    // The radio side reports the end: call event kind 1 code 5, then the call end 0x1C21.
    sim::inject::run_command("event kind=1 code=5");
    sim::inject::run_command("raw 0x1C21 156");
    task_sleep_ms(500);
    s.state_ended = call_state();
    texts(&s.after, "home_call_after.png");
    // A line due 2 s of radio time later.
    sim::inject::run_command("after 2000 call incoming=1 flags=0x100 type=4 ref=4 caller=77");
    task_sleep_ms(1'000);
    s.state_later_before = call_state();
    task_sleep_ms(1'500);
    s.state_later_after = call_state();
    const std::string error = sim::inject::check_command("event kind=1");
    std::strncpy(s.bad_line, error.c_str(), sizeof s.bad_line - 1);
    return 0;
}

TEST(HomeCallBoot, AnInjectedCallFillsTheHomeLinesAndItsEndGivesThemBack) {
    sim::Board board;
    ASSERT_EQ(codeplug::program(board, codeplug::default_images()).ended, sim::Ended::RETURNED);
    std::memset(shared(), 0, sizeof(Shared));
    std::system((std::string("mkdir -p ") + RENDER_OUT_DIR).c_str());
    const sim::Boot r = board.boot(scenario);
    ASSERT_EQ(r.ended, sim::Ended::RETURNED) << boot_end_name(r.ended) << " " << r.code;
    const Shared &s = *shared();
    ASSERT_EQ(s.settled, 1u);
    EXPECT_EQ(s.state_offered, 1u);
    EXPECT_EQ(s.active_screen, u32{SCR_SCREEN_HOME});
    EXPECT_EQ(s.state_on, 4u);
    // The caller on the upper line, the group on the lower one.
    EXPECT_STREQ(s.during.upper, "Engine 7");
    EXPECT_STREQ(s.during.lower, "TG 5 Fire");
    EXPECT_EQ(s.during.png_written, 1u);
    // Action 1 with the call's reference; the later call names no caller and is answered with
    // action 3 and no reference.
    ASSERT_EQ(s.actions, 2u);
    EXPECT_EQ(s.action[0], 1u);
    EXPECT_EQ(s.reference[0], 3u);
    EXPECT_EQ(s.action[1], 3u);
    EXPECT_EQ(s.reference[1], 0u);
    EXPECT_EQ(s.state_ended, 0u);
    EXPECT_STREQ(s.after.upper, s.before.upper);
    EXPECT_STRNE(s.after.upper, "Engine 7");
    EXPECT_STRNE(s.after.lower, "TG 5 Fire");
    EXPECT_EQ(s.after.png_written, 1u);
    // The line due later arrived after 2 s, not before; flag 0x100 takes it on to state 4.
    EXPECT_EQ(s.state_later_before, 0u);
    EXPECT_EQ(s.state_later_after, 4u);
    EXPECT_STRNE(s.bad_line, "");
}

u32 entry_screen(void) {
    return in_task(TASK_UIMMI_ENGINE, [] {
        const HomeRecord *r = home_record(home_window());
        return r != nullptr ? r->head.entry_screen_id : 0u;
    });
}

// A call being set up (call kind 2, the record's word 4 at 1) sends the digit entry to screen
// 210; the call's end gives the home screen its entry screen back.
int redirect_scenario() {
    Shared &s = *shared();
    s.settled = settle_in_normal_mode() ? 1 : 0;
    s.entry_before = entry_screen();
    sim::inject::run_command("call incoming=0 type=4 kind=2 profile=1 ref=6 party=5");
    sim::inject::run_command("event kind=2 code=0");
    task_sleep_ms(300);
    s.entry_during = entry_screen();
    sim::inject::run_command("event kind=1 code=5");
    sim::inject::run_command("raw 0x1C21 156");
    task_sleep_ms(500);
    s.entry_after = entry_screen();
    // An offered call whose status shows its title (call type 1), set up for a dialled entry
    // (call word 2), takes the digit entry as well; its end gives it back.
    sim::inject::run_command("call incoming=1 type=1 kind=0 word=2 ref=7 caller=77 caller-name=Unit_77");
    task_sleep_ms(300);
    s.entry_title = entry_screen();
    sim::inject::run_command("event kind=1 code=5");
    sim::inject::run_command("raw 0x1C21 156");
    task_sleep_ms(500);
    s.entry_title_after = entry_screen();
    return 0;
}

TEST(HomeCallBoot, DigitEntryGoesToScreen210WhileACallIsSetUp) {
    sim::Board board;
    ASSERT_EQ(codeplug::program(board, codeplug::default_images()).ended, sim::Ended::RETURNED);
    std::memset(shared(), 0, sizeof(Shared));
    const sim::Boot r = board.boot(redirect_scenario);
    ASSERT_EQ(r.ended, sim::Ended::RETURNED) << boot_end_name(r.ended) << " " << r.code;
    const Shared &s = *shared();
    ASSERT_EQ(s.settled, 1u);
    EXPECT_NE(s.entry_before, u32{HOME_ENTRY_REDIRECT_SCREEN});
    EXPECT_EQ(s.entry_during, u32{HOME_ENTRY_REDIRECT_SCREEN});
    EXPECT_EQ(s.entry_after, s.entry_before);
    EXPECT_EQ(s.entry_title, u32{HOME_ENTRY_REDIRECT_SCREEN});
    EXPECT_EQ(s.entry_title_after, s.entry_before);
}

// The radio side's call command 0x1CAE kind 1 reaches the home screen through the dispatcher: word
// 296 = 1 sets notice slot 5, word 300 = 1 starts UI event 142, but not again within 1200 ms.
int new_message_scenario() {
    Shared &s = *shared();
    s.settled = settle_in_normal_mode() ? 1 : 0;
    const u32 gaps[] = {0, 400, 1'500};
    for (u32 i = 0; i < 3; ++i) {
        task_sleep_ms(gaps[i]);
        s.command_at = i;
        UiMessageBuf<uimsg_1cae::BYTES> m(uimsg_1cae::ID);
        m.put32(uimsg_1cae::FIRST, 1);
        m.put32(296, 1);  // the notice slot word
        m.put32(300, 1);  // the new-message word
        sim::inject::post(m.msg(), sim::inject::FROM_CURRENT);
        task_sleep_ms(200);
    }
    s.command_at = 3;
    s.notice5_pending = in_task(TASK_UIMMI_ENGINE, [] {
        const NoticeSlot *n = home_notice_slot(5);
        return n != nullptr && n->pending != 0 ? 1u : 0u;
    });
    return 0;
}

// The list update 0x1C7F reaches the home screen after the dispatcher's reaction: a talk report
// sets the talk fields and the next plain update clears them; its byte 157 (the selected entry's
// list index, here 1) leaves the left soft key as it was.
void left_label(char *out) {
    in_task(TASK_UIMMI_ENGINE, [out] {
        const HomeRecord *r = home_record(home_window());
        if (r != nullptr) {
            std::memcpy(out, r->head.left_key_label.bytes + 1, SCR_SOFTKEY_LABEL_BYTES - 1);
        }
    });
}

int list_update_scenario() {
    Shared &s = *shared();
    s.settled = settle_in_normal_mode() ? 1 : 0;
    left_label(s.left_before);
    namespace L = uimsg_1c7f;
    UiMessageBuf<L::BYTES> talk(L::ID);
    talk.put8(L::TALK, 1);
    talk.put8(L::TALK_MARK, 9);
    talk.put_bytes(L::TEXT, "Talk 9", 7);
    talk.put8(L::TEXT_LENGTH, 6);
    sim::inject::post(talk.msg(), sim::inject::FROM_CURRENT);
    task_sleep_ms(300);
    s.talk_after_talk_report = in_task(TASK_UIMMI_ENGINE, [] { return u32{home_talk_flag()}; });
    UiMessageBuf<L::BYTES> update(L::ID);
    update.put8(L::LIST_INDEX, 1);
    sim::inject::post(update.msg(), sim::inject::FROM_CURRENT);
    task_sleep_ms(300);
    s.talk_after_update = in_task(TASK_UIMMI_ENGINE, [] { return u32{home_talk_flag()}; });
    left_label(s.left_after);
    return 0;
}

TEST(HomeCallBoot, AListUpdateReachesTheHomeScreenAndItsListIndexLeavesTheLeftKey) {
    sim::Board board;
    ASSERT_EQ(codeplug::program(board, codeplug::default_images()).ended, sim::Ended::RETURNED);
    std::memset(shared(), 0, sizeof(Shared));
    const sim::Boot r = board.boot(list_update_scenario);
    ASSERT_EQ(r.ended, sim::Ended::RETURNED) << boot_end_name(r.ended) << " " << r.code;
    const Shared &s = *shared();
    ASSERT_EQ(s.settled, 1u);
    EXPECT_EQ(s.talk_after_talk_report, 1u);
    EXPECT_EQ(s.talk_after_update, 0u);
    // The default configuration's left key, after the start's own list updates as well.
    EXPECT_STREQ(s.left_before, "Menu");
    EXPECT_STREQ(s.left_after, s.left_before);
}

TEST(HomeCallBoot, ANewMessageCommandStartsEvent142OncePerGap) {
    sim::Board board;
    ASSERT_EQ(codeplug::program(board, codeplug::default_images()).ended, sim::Ended::RETURNED);
    std::memset(shared(), 0, sizeof(Shared));
    const sim::Boot r = board.boot(new_message_scenario);
    ASSERT_EQ(r.ended, sim::Ended::RETURNED) << boot_end_name(r.ended) << " " << r.code;
    const Shared &s = *shared();
    ASSERT_EQ(s.settled, 1u);
    EXPECT_EQ(s.event142[0], 1u);
    EXPECT_EQ(s.event142[1], 0u);  // 400 ms after the first
    EXPECT_EQ(s.event142[2], 1u);  // more than 1200 ms after
    EXPECT_EQ(s.notice5_pending, 1u);
}

}  // namespace
