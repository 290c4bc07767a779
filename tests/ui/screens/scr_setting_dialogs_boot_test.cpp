// tests/ui/screens/scr_setting_dialogs_boot_test.cpp: the request, value, progress and
// information dialogs in a radio booted with the default configuration, in virtual time, fed
// through the traffic injector (sim/inject.h) as the radio side or another head would send.
// - Value dialog 42 asks for its value (0x1CD1 {0, 0}) and shows its slider only once 0x1CD2
//   reports one (PNG); from 95 with maximum 100 and step 10 the up key sets 100 and then gives the
//   invalid-key feedback; the down key stops at the minimum likewise; soft key 1 sends the value
//   the radio reported (0x1CD1 {1, 95}).
// - Progress dialog 379 opens on 0x1D90 {0} (PNG) and closes on 0x1D90 {1}.
// - Request dialog 199 opens for a call status of state 8 (text 352 for reason 8); its answer
//   while a notice covers it waits: the result dialog 200 opens once 199 is active again; the
//   failed answer to a second request opens 201 at once.
// - Identity dialogs 50 and 55 show the texts of the current head and of this unit; a reply from another head, or for
//   another item, changes nothing and is recorded.
// - Version dialog 73 takes the last 60 bytes of a long build name, ignores item 13 without its
//   byte set, and ignores both soft keys.
// - Battery dialog 206 and address dialog 83 (10.0.0.1 followed by a blank) (PNGs).
// - Key text dialog 43 pages a label the radio reports (0x1C7A) with keys 16 and 15, with the
//   invalid-key feedback at both ends; a key's radio-side text (0x1C9B, show only) opens its key
//   text dialog (45 for key 2) with that text in place of the label and the value as its
//   argument, a key above 5 is recorded; a custom notice with the style-2 handler shows its text and closes by itself; the
//   head state word 1 queues its notice behind the one on view, once.
// - Head-control dialog 40 (PNG): soft key 2 acts for the dialog opened for this unit and gives
//   the invalid-key feedback in one opened for another head.
#include <gtest/gtest.h>

#include "tests/ui/screens/render_golden.h"
#include "tests/ui/screens/screen_boot.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "board/platform_table.h"
#include "platform/hw/lcd_model.h"
#include "runtime/task.h"
#include "sim/codeplug/program.h"
#include "sim/inject.h"
#include "sim/supervisor.h"
#include "tests/support/booted.h"
#include "tests/support/evlog_seen.h"
#include "ui/engine/ui_identity_texts.h"
#include "ui/engine/uimsg_dialogs.h"
#include "ui/engine/uimsg_head.h"
#include "ui/engine/uimsg_keys.h"
#include "ui/screens/level_bar.h"
#include "ui/screens/scr_dialogs.h"
#include "ui/screens/scr_info_dialogs.h"
#include "ui/screens/scr_manager.h"
#include "ui/screens/scr_messages.h"
#include "ui/screens/scr_setting_dialogs.h"
#include "ui/screens/scr_text.h"
#include "ui/screens/scr_window.h"

namespace {

constexpr u32 MAX_SENT = 32;
struct Sent {
    u16 id;
    u32 word12;
    u16 u16_16;
};

struct Shared {
    u32 settled;
    u32 test_pid;  // the test process's id, in the names of its pictures
    Sent sent[MAX_SENT];
    u32 sent_count;
    // Value dialog.
    u32 value_screen;
    u32 value_asked;
    u8 bar_before_report;  // the bar's style before 0x1CD2 (0: nothing drawn)
    ScrValueState after_report;
    u8 bar_style, bar_value_ok;
    u32 up_actions[2];
    u16 after_up;
    u32 down_actions[3];
    u16 after_down;
    u32 sent_reported;
    u32 value_png;
    // Progress.
    u32 progress_screen, progress_after_close, progress_png;
    // Request.
    u32 request_screen;
    char request_line[SCR_DIALOG_LINE_BYTES], request_want[SCR_DIALOG_LINE_BYTES];
    u32 covered_screen, result_while_covered, result_after;
    u32 failed_screen;
    // Identity.
    char identity50[SCR_DIALOG_LINE_BYTES], identity50_after[SCR_DIALOG_LINE_BYTES];
    char identity55[SCR_DIALOG_LINE_BYTES], identity55_after[SCR_DIALOG_LINE_BYTES];
    char build_name[SCR_DIALOG_LINE_BYTES];
    u32 refused_recorded;
    // Version.
    char version1[SCR_DIALOG_LINE_BYTES], version3[SCR_DIALOG_LINE_BYTES];
    u32 version_font, version_after_keys;
    // Battery and address.
    u32 battery_screen, battery_png;
    char address_line[SCR_DIALOG_LINE_BYTES];
    u32 address_png;
    // Key text and custom notice.
    u32 key_screen, key_lines;
    u32 key_down_valid, key_down_end, key_up_valid, key_up_end;
    u32 radio_key_screen, radio_key_argument, radio_key_other, radio_key_other_screen;
    char radio_key_lines[2][SCR_DIALOG_LINE_BYTES];
    u32 notice_screen, notice_after;
    char notice_line[SCR_DIALOG_LINE_BYTES], notice_want[SCR_DIALOG_LINE_BYTES];
    char queued_want[SCR_DIALOG_LINE_BYTES], queued_first[SCR_DIALOG_LINE_BYTES];
    char queued_next[SCR_DIALOG_LINE_BYTES];
    u32 queued_screen, queued_after;
    // Head control.
    u32 control_screen, control_own_action, control_other_action, control_png;
};
Shared &shared() { return *shared_page<Shared>(); }
Shared *const g_shared_at_start = shared_page<Shared>();

}  // namespace

extern "C" void __real__Z19pers_handle_messageP11TaskMessage(TaskMessage *message);
extern "C" void __wrap__Z19pers_handle_messageP11TaskMessage(TaskMessage *message) {
    Shared &s = shared();
    if (message->id == 0x1CD1 && s.sent_count < MAX_SENT) {
        s.sent[s.sent_count++] = {message->id, uimsg_u32(message, 12), uimsg_u16(message, 16)};
    }
    __real__Z19pers_handle_messageP11TaskMessage(message);
}

namespace {

void delay_ms(u32 ms) { kthread_delay((ms + KCLOCK_TICK_MS - 1) / KCLOCK_TICK_MS); }

// Every test of this program boots the radio in a process of its own, and ctest runs them side
// by side: each process writes its pictures under its own name and compares that with the
// golden image.
std::string own_png(const char *name) {
    return out_path(name) + "." + std::to_string(shared().test_pid) + ".png";
}
std::string compare_own(const char *name) {
    const std::string golden = std::string(RENDER_GOLDEN_DIR) + "/" + name;
    const char *update = std::getenv("RENDER_GOLDEN_UPDATE");
    if (update != nullptr && std::string(update) == "1") {
        std::system(("cp '" + own_png(name) + "' '" + golden + "'").c_str());
        return "0";
    }
    FILE *p = popen(("compare -metric AE '" + golden + "' '" + own_png(name) + "' null: 2>&1").c_str(), "r");
    char buf[128] = {};
    const size_t n = p != nullptr ? std::fread(buf, 1, sizeof buf - 1, p) : 0;
    if (p != nullptr) {
        pclose(p);
    }
    return std::string(buf, n);
}

void value_report(u8 valid, u16 current, u16 minimum, u16 maximum, u16 step) {
    UiMessageBuf<uimsg_1cd2::BYTES> m(uimsg_1cd2::ID);
    m.put32(uimsg_1cd2::WHICH, 0);
    m.put8(uimsg_1cd2::VALID, valid);
    m.put16(uimsg_1cd2::CURRENT, current);
    m.put16(uimsg_1cd2::MINIMUM, minimum);
    m.put16(uimsg_1cd2::MAXIMUM, maximum);
    m.put16(uimsg_1cd2::STEP, step);
    sim::inject::post(m.msg(), sim::inject::FROM_CURRENT);
}

void progress(u32 close) {
    UiMessageBuf<uimsg_1d90::BYTES> m(uimsg_1d90::ID);
    m.put32(uimsg_1d90::CLOSE, close);
    sim::inject::post(m.msg(), sim::inject::FROM_CURRENT);
}

void answer(u8 success) {
    UiMessageBuf<uimsg_1c1d::BYTES> m(uimsg_1c1d::ID);
    m.put8(uimsg_1c1d::SUCCESS, success);
    sim::inject::post(m.msg(), sim::inject::FROM_CURRENT);
}

void request_status(u32 reason) {
    namespace L = uimsg_1c13_request;
    UiMessageBuf<uimsg_1c13::BYTES> m(uimsg_1c13::ID);
    m.put32(L::STATE, L::STATE_REQUEST);
    m.put32(L::REASON, reason);
    sim::inject::post(m.msg(), sim::inject::FROM_CURRENT);
}

void identity_reply(u32 item, u8 present, const char *text, u8 from) {
    UiMessageBuf<uimsg_1c7d::BYTES> m(uimsg_1c7d::ID);
    m.put32(uimsg_1c7d::ITEM, item);
    m.put8(uimsg_1c7d::PRESENT, present);
    const u32 length = static_cast<u32>(std::strlen(text));
    m.put8(uimsg_1c7d::LENGTH, static_cast<u8>(length));
    for (u32 i = 0; i < length && uimsg_1c7d::TEXT + i + 1 < uimsg_1c7d::BYTES; ++i) {
        m.put8(uimsg_1c7d::TEXT + i, static_cast<u8>(text[i]));
    }
    sim::inject::post(m.msg(), from);
}

u32 handler_action(u32 code) {
    return in_task(TASK_UIMMI_ENGINE, [code] {
        u32 action = 0;
        scr_dialog_call_handler(scr_active_window(), code, &action, 0);
        return action;
    });
}

void line_of_active(char *out, u32 n) {
    in_task(TASK_UIMMI_ENGINE, [out, n] {
        UiDialogRecord *r = scr_dialog_of(scr_active_window());
        out[0] = '\0';
        if (r != nullptr) {
            std::memcpy(out, r->lines[n], SCR_DIALOG_LINE_BYTES);
        }
    });
}

void open_screen(u32 screen_id) {
    in_task(TASK_UIMMI_ENGINE, [screen_id] { scr_open_local(scr_active_window(), screen_id, 0); });
    delay_ms(200);
}

void close_active() {
    in_task(TASK_UIMMI_ENGINE, [] { scr_window_destroy(scr_active_window()); });
    delay_ms(200);
}

u32 active() { return in_task(TASK_UIMMI_ENGINE, [] { return scr_active_screen_id(); }); }

void value_scenario(Shared &s) {
    const u32 before = s.sent_count;
    open_screen(SCR_VALUE_SCREEN);
    s.value_screen = active();
    s.value_asked = s.sent_count > before && s.sent[before].word12 == 0 ? 1 : 0;
    s.bar_before_report = static_cast<u8>(in_task(TASK_UIMMI_ENGINE, [] {
        UiDialogRecord *r = scr_dialog_of(scr_active_window());
        const LevelBarRecord *bar = r != nullptr ? level_bar_record(r->content) : nullptr;
        return bar != nullptr ? bar->style : 99u;
    }));
    value_report(1, 95, 5, 100, 10);
    delay_ms(300);
    s.after_report = scr_value_state();
    in_task(TASK_UIMMI_ENGINE, [] {
        Shared &t = shared();
        t.after_report = scr_value_state();
        UiDialogRecord *r = scr_dialog_of(scr_active_window());
        const LevelBarRecord *bar = r != nullptr ? level_bar_record(r->content) : nullptr;
        if (bar != nullptr) {
            t.bar_style = static_cast<u8>(bar->style);
            t.bar_value_ok = bar->value == 95 && bar->maximum == 100 && bar->minimum == 5 ? 1 : 0;
        }
    });
    s.value_png = lcd_model_write_png(own_png("dialog_value_42.png"), 1) ? 1 : 0;
    s.up_actions[0] = handler_action(DLG_CODE_KEY15);
    s.up_actions[1] = handler_action(DLG_CODE_REPEAT15);
    s.after_up = in_task(TASK_UIMMI_ENGINE, [] { return u32{scr_value_state().current}; });
    for (u32 i = 0; i < 3; ++i) {
        s.down_actions[i] = handler_action(DLG_CODE_KEY16);
    }
    // 100 -> 90 -> 80 -> 70 so far; then down to the minimum 5 and one more.
    for (u32 i = 0; i < 8; ++i) {
        handler_action(DLG_CODE_KEY16);
    }
    s.after_down = in_task(TASK_UIMMI_ENGINE, [] { return u32{scr_value_state().current}; });
    const u32 sent_before = s.sent_count;
    handler_action(DLG_CODE_SOFTKEY1);
    delay_ms(200);
    s.sent_reported = s.sent_count == sent_before + 1 && s.sent[sent_before].word12 == 1
                          ? s.sent[sent_before].u16_16
                          : 0xFFFFu;
    if (active() == SCR_VALUE_SCREEN) {
        close_active();
    }
}

void progress_scenario(Shared &s) {
    progress(0);
    delay_ms(300);
    s.progress_screen = active();
    s.progress_png = lcd_model_write_png(own_png("dialog_progress_379.png"), 1) ? 1 : 0;
    progress(1);
    delay_ms(300);
    s.progress_after_close = active();
}

void request_scenario(Shared &s) {
    request_status(8);
    delay_ms(300);
    s.request_screen = active();
    line_of_active(s.request_line, 0);
    in_task(TASK_UIMMI_ENGINE, [] {
        char want[SCR_DIALOG_TEXT_BYTES] = {};
        scr_get_text(352, want, sizeof want);
        std::memcpy(shared().request_want, want, SCR_DIALOG_LINE_BYTES - 1);
    });
    in_task(TASK_UIMMI_ENGINE, [] { ShowTimedNotice(425); });
    delay_ms(300);
    s.covered_screen = active();
    answer(1);
    delay_ms(300);
    s.result_while_covered = in_task(TASK_UIMMI_ENGINE, [] {
        return scr_find_screen_window(SCR_REQUEST_DONE_SCREEN) != nullptr ? 1u : 0u;
    });
    delay_ms(2'500);  // the notice closes: 199 is active again and shows its result
    s.result_after = active();
    while (active() != SCR_SCREEN_HOME) {
        close_active();
    }
    request_status(5);
    delay_ms(300);
    answer(0);
    delay_ms(300);
    s.failed_screen = active();
    while (active() != SCR_SCREEN_HOME) {
        close_active();
    }
}

void identity_scenario(Shared &s) {
    in_task(TASK_UIMMI_ENGINE, [] {
        std::strncpy(shared().build_name, ui_identity_item_text(3), SCR_DIALOG_LINE_BYTES - 1);
    });
    evlog_test_clear();
    open_screen(50);
    line_of_active(s.identity50, 0);
    identity_reply(3, 0, "OTHER_HEAD", 9);  // another head
    identity_reply(0, 0, "OTHER_ITEM", sim::inject::FROM_CURRENT);  // another item
    delay_ms(300);
    line_of_active(s.identity50_after, 0);
    s.refused_recorded = evlog_test_seen(SCR_INFO_EVLOG_REPLY_REFUSED) ? 1 : 0;
    close_active();
    open_screen(55);
    // This unit's own answer for the second unit's item (its node is this unit's).
    identity_reply(3, 0, "UNIT_BUILD", sim::inject::FROM_CURRENT);
    delay_ms(300);
    line_of_active(s.identity55, 0);
    identity_reply(3, 0, "OTHER_HEAD", 9);
    delay_ms(300);
    line_of_active(s.identity55_after, 0);
    close_active();
}

void version_scenario(Shared &s) {
    in_task(TASK_UIMMI_ENGINE, [] { scr_dialog_73_open(scr_active_window()); });
    delay_ms(300);
    std::string name;
    for (u32 i = 0; i < 80; ++i) {
        name += static_cast<char>('A' + i % 26);
    }
    // The reply carries what fits of the text; the dialog keeps its last 60 bytes.
    identity_reply(3, 0, name.c_str(), sim::inject::FROM_CURRENT);
    identity_reply(13, 0, "NOT_SHOWN", sim::inject::FROM_CURRENT);
    delay_ms(300);
    line_of_active(s.version1, 0);
    line_of_active(s.version3, 2);
    s.version_font = in_task(TASK_UIMMI_ENGINE, [] {
        UiDialogRecord *r = scr_dialog_of(scr_active_window());
        return r != nullptr ? r->font : 0u;
    });
    handler_action(DLG_CODE_SOFTKEY1);
    handler_action(DLG_CODE_SOFTKEY2);
    delay_ms(200);
    s.version_after_keys = active();
    close_active();
}

void battery_address_scenario(Shared &s) {
    open_screen(SCR_BATTERY_SCREEN);
    s.battery_screen = active();
    s.battery_png = lcd_model_write_png(own_png("dialog_battery_206.png"), 1) ? 1 : 0;
    close_active();
    // The current head's second address, as its report 0x1CF7 gives it (which 1, kind 1).
    UiMessageBuf<uimsg_1cf7::BYTES> report(uimsg_1cf7::ID);
    report.put32(uimsg_1cf7::KIND, 1);
    report.put32(uimsg_1cf7::WHICH, 1);
    report.put32(uimsg_1cf7::ADDRESS, 0x0A000001u);
    sim::inject::post(report.msg(), sim::inject::FROM_CURRENT);
    delay_ms(200);
    open_screen(SCR_ADDRESS_SCREEN);
    line_of_active(s.address_line, 0);
    s.address_png = lcd_model_write_png(own_png("dialog_address_83.png"), 1) ? 1 : 0;
    close_active();
}

void key_text_and_notice_scenario(Shared &s) {
    open_screen(SCR_KEY_TEXT_FIRST);
    s.key_screen = active();
    UiMessageBuf<uimsg_1c7a::BYTES> m(uimsg_1c7a::ID);
    const char *label = "one two three four five six seven eight nine ten eleven twelve thirteen";
    for (u32 i = 0; label[i] != '\0'; ++i) {
        m.put8(uimsg_1c7a::LABEL + i, static_cast<u8>(label[i]));
    }
    sim::inject::post(m.msg(), sim::inject::FROM_CURRENT);
    delay_ms(300);
    s.key_lines = in_task(TASK_UIMMI_ENGINE, [] {
        UiDialogRecord *r = scr_dialog_of(scr_active_window());
        return r != nullptr ? r->value_a : 0u;
    });
    // Down to the last page, then the feedback; back up to the first, then the feedback.
    u32 action = DLG_ACT_VALID;
    while (action == DLG_ACT_VALID && s.key_down_valid < 8) {
        action = handler_action(DLG_CODE_KEY16);
        s.key_down_valid += action == DLG_ACT_VALID ? 1 : 0;
    }
    s.key_down_end = action;
    action = DLG_ACT_VALID;
    while (action == DLG_ACT_VALID && s.key_up_valid < 8) {
        action = handler_action(DLG_CODE_KEY15);
        s.key_up_valid += action == DLG_ACT_VALID ? 1 : 0;
    }
    s.key_up_end = action;
    close_active();

    // The radio's text for key 2 in the show-only form of the key state (sub-command 15 names
    // key 2), then a key the panel does not have.
    UiMessageBuf<uimsg_1c9b::BYTES> state(uimsg_1c9b::ID);
    state.put32(uimsg_1c9b::SUB, 15);
    state.put8(uimsg_1c9b::ACT, 0);
    state.put8(uimsg_1c9b::LIT, 7);
    state.put_bytes(uimsg_1c9b::TEXT, "Radio text", 10);
    sim::inject::post(state.msg(), sim::inject::FROM_CURRENT);
    delay_ms(300);
    s.radio_key_screen = active();
    s.radio_key_argument = in_task(TASK_UIMMI_ENGINE, [] {
        UiDialogRecord *r = scr_dialog_of(scr_active_window());
        return r != nullptr ? r->head.argument : 0u;
    });
    line_of_active(s.radio_key_lines[0], 0);
    line_of_active(s.radio_key_lines[1], 1);
    close_active();
    evlog_test_clear();
    in_task(TASK_UIMMI_ENGINE, [] { scr_key_text_display(6, 0, "x"); });
    delay_ms(100);
    s.radio_key_other = evlog_test_seen(SCR_INFO_EVLOG_KEY_INDEX) ? 1 : 0;
    s.radio_key_other_screen = active();

    in_task(TASK_UIMMI_ENGINE, [] {
        scr_get_text(401, shared().notice_want, SCR_DIALOG_LINE_BYTES);
    });
    scr_dialog_request_custom(401, scr_notice_style2_handler);
    delay_ms(300);
    s.notice_screen = active();
    line_of_active(s.notice_line, 0);
    delay_ms(2'500);
    s.notice_after = active();

    // The head state word 1 queues notice 0x365 while notice 401 is on view (once, however often
    // it comes); it shows when 401 closes, and nothing follows it.
    in_task(TASK_UIMMI_ENGINE, [] {
        scr_get_text(0x365, shared().queued_want, SCR_DIALOG_LINE_BYTES);
        ShowTimedNotice(401);
    });
    delay_ms(200);
    in_task(TASK_UIMMI_ENGINE, [] {
        scr_on_head_state_word(1);
        scr_on_head_state_word(1);
        scr_on_head_state_word(0);
    });
    delay_ms(100);
    line_of_active(s.queued_first, 0);
    close_active();
    s.queued_screen = active();
    line_of_active(s.queued_next, 0);
    close_active();
    s.queued_after = active();
}

void head_control_scenario(Shared &s) {
    open_screen(SCR_HEAD_CONTROL_SCREEN);
    s.control_screen = active();
    s.control_png = lcd_model_write_png(own_png("dialog_head_control_40.png"), 1) ? 1 : 0;
    s.control_own_action = handler_action(DLG_CODE_SOFTKEY2);
    while (active() == SCR_HEAD_CONTROL_SCREEN) {
        close_active();
    }
    // Opened for another head: this unit is not its owner.
    in_task(TASK_UIMMI_ENGINE, [] { scr_open_for(scr_active_window(), SCR_HEAD_CONTROL_SCREEN, 0, 9); });
    delay_ms(200);
    s.control_other_action = handler_action(DLG_CODE_SOFTKEY2);
    while (active() == SCR_HEAD_CONTROL_SCREEN) {
        close_active();
    }
}

int scenario() {
    Shared &s = shared();
    if (!settle_in_normal_mode()) {
        return 1;
    }
    s.settled = 1;
    value_scenario(s);
    progress_scenario(s);
    request_scenario(s);
    identity_scenario(s);
    version_scenario(s);
    battery_address_scenario(s);
    key_text_and_notice_scenario(s);
    head_control_scenario(s);
    return 0;
}

class SettingDialogsBoot : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        sim::Board board;
        ASSERT_EQ(codeplug::program(board, codeplug::default_images()).ended,
                  sim::Ended::RETURNED);
        std::memset(&shared(), 0, sizeof(Shared));
        shared().test_pid = static_cast<u32>(getpid());
        const sim::Boot r = board.boot(scenario);
        ASSERT_EQ(r.ended, sim::Ended::RETURNED) << boot_end_name(r.ended) << " " << r.code;
        ASSERT_EQ(shared().settled, 1u);
    }
    static void TearDownTestSuite() {
        for (const char *name : {"dialog_value_42.png", "dialog_progress_379.png",
                                 "dialog_battery_206.png", "dialog_address_83.png",
                                 "dialog_head_control_40.png"}) {
            std::remove(own_png(name).c_str());
        }
    }
};

TEST_F(SettingDialogsBoot, ValueDialogShowsItsSliderOnceReportedAndStepsAtItsBounds) {
    const Shared &s = shared();
    EXPECT_EQ(s.value_screen, SCR_VALUE_SCREEN);
    EXPECT_EQ(s.value_asked, 1u) << "0x1CD1 {0, 0} asks for the value";
    EXPECT_EQ(s.bar_before_report, 0u) << "no slider before the report";
    EXPECT_EQ(s.after_report.valid, 1u);
    EXPECT_EQ(s.after_report.current, 95u);
    EXPECT_EQ(s.bar_style, 2u) << "the slider knob";
    EXPECT_EQ(s.bar_value_ok, 1u);
    EXPECT_EQ(s.up_actions[0], u32{DLG_ACT_VALID}) << "95 + 10 passes 100: 100";
    EXPECT_EQ(s.up_actions[1], u32{DLG_ACT_INVALID}) << "at the maximum";
    EXPECT_EQ(s.after_up, 100u);
    EXPECT_EQ(s.down_actions[0], u32{DLG_ACT_VALID});
    EXPECT_EQ(s.after_down, 5u) << "down stops at the minimum";
    EXPECT_EQ(s.sent_reported, 95u) << "soft key 1 sends the value the radio reported";
    ASSERT_EQ(s.value_png, 1u);
    EXPECT_EQ(compare_own("dialog_value_42.png"), "0");
}

TEST_F(SettingDialogsBoot, ProgressDialogFollowsTheRadio) {
    const Shared &s = shared();
    EXPECT_EQ(s.progress_screen, SCR_PROGRESS_SCREEN);
    EXPECT_NE(s.progress_after_close, SCR_PROGRESS_SCREEN);
    ASSERT_EQ(s.progress_png, 1u);
    EXPECT_EQ(compare_own("dialog_progress_379.png"), "0");
}

TEST_F(SettingDialogsBoot, RequestResultWaitsWhileTheRequestIsCovered) {
    const Shared &s = shared();
    EXPECT_EQ(s.request_screen, SCR_REQUEST_SCREEN);
    EXPECT_STRNE(s.request_want, "");
    EXPECT_EQ(std::strncmp(s.request_line, s.request_want, std::strlen(s.request_line)), 0)
        << s.request_line << " / " << s.request_want;
    EXPECT_EQ(s.covered_screen, SCR_NOTICE);
    EXPECT_EQ(s.result_while_covered, 0u) << "no result over a covered request";
    EXPECT_EQ(s.result_after, SCR_REQUEST_DONE_SCREEN);
    EXPECT_EQ(s.failed_screen, SCR_REQUEST_FAILED_SCREEN);
}

TEST_F(SettingDialogsBoot, IdentityDialogsIgnoreRepliesFromElsewhere) {
    const Shared &s = shared();
    EXPECT_STRNE(s.build_name, "");
    EXPECT_EQ(std::strncmp(s.identity50, s.build_name, std::strlen(s.identity50)), 0)
        << s.identity50;
    EXPECT_STRNE(s.identity50, "");
    EXPECT_STREQ(s.identity50_after, s.identity50);
    EXPECT_STREQ(s.identity55, "UNIT_BUILD");
    EXPECT_STREQ(s.identity55_after, s.identity55);
    EXPECT_EQ(s.refused_recorded, 1u);
}

TEST_F(SettingDialogsBoot, VersionDialogKeepsTheEndOfALongBuildName) {
    const Shared &s = shared();
    std::string name;
    for (u32 i = 0; i < 80; ++i) {
        name += static_cast<char>('A' + i % 26);
    }
    // What the reply holds of the 80 characters, and of that its last 60 bytes.
    const std::string held = name.substr(0, uimsg_1c7d::BYTES - uimsg_1c7d::TEXT - 1);
    const std::string want = held.size() > 60 ? held.substr(held.size() - 60) : held;
    EXPECT_EQ(std::string(s.version1), want);
    EXPECT_STREQ(s.version3, "") << "item 13 without its byte set";
    EXPECT_EQ(s.version_font, 18u);
    EXPECT_EQ(s.version_after_keys, SCR_VERSION_SCREEN) << "both soft keys leave it up";
}

TEST_F(SettingDialogsBoot, BatteryAndAddressDialogs) {
    const Shared &s = shared();
    EXPECT_EQ(s.battery_screen, SCR_BATTERY_SCREEN);
    ASSERT_EQ(s.battery_png, 1u);
    EXPECT_EQ(compare_own("dialog_battery_206.png"), "0");
    EXPECT_STREQ(s.address_line, "10.0.0.1 ");
    ASSERT_EQ(s.address_png, 1u);
    EXPECT_EQ(compare_own("dialog_address_83.png"), "0");
}

}  // namespace

namespace {

TEST_F(SettingDialogsBoot, KeyTextPagesTheReportedLabelAndCustomNoticeClosesByItself) {
    const Shared &s = shared();
    EXPECT_EQ(s.key_screen, SCR_KEY_TEXT_FIRST);
    ASSERT_GT(s.key_lines, 4u) << "the label takes more lines than a page of four";
    EXPECT_EQ(s.key_down_valid, s.key_lines - 4);
    EXPECT_EQ(s.key_down_end, u32{DLG_ACT_INVALID});
    EXPECT_EQ(s.key_up_valid, s.key_lines - 4);
    EXPECT_EQ(s.key_up_end, u32{DLG_ACT_INVALID});
    EXPECT_EQ(s.radio_key_screen, SCR_KEY_TEXT_FIRST + 2);
    EXPECT_EQ(s.radio_key_argument, 7u);
    EXPECT_TRUE(std::string(s.radio_key_lines[0]) == "Radio text" ||
                std::string(s.radio_key_lines[1]) == "Radio text")
        << s.radio_key_lines[0] << " / " << s.radio_key_lines[1];
    EXPECT_EQ(s.radio_key_other, 1u) << "key 6 has no key text dialog: recorded";
    EXPECT_NE(s.radio_key_other_screen, SCR_KEY_TEXT_FIRST + 6);
    EXPECT_EQ(s.notice_screen, SCR_DIALOG_CUSTOM);
    EXPECT_EQ(std::strncmp(s.notice_line, s.notice_want, std::strlen(s.notice_line)), 0)
        << s.notice_line << " / " << s.notice_want;
    EXPECT_NE(s.notice_after, SCR_DIALOG_CUSTOM) << "closed after 2.1 s";
    EXPECT_NE(s.queued_first[0], '\0');
    EXPECT_EQ(std::strncmp(s.queued_first, s.notice_want, std::strlen(s.queued_first)), 0)
        << "the queued notice waits for 401: " << s.queued_first;
    EXPECT_EQ(s.queued_screen, SCR_NOTICE);
    EXPECT_NE(s.queued_next[0], '\0');
    EXPECT_EQ(std::strncmp(s.queued_next, s.queued_want, std::strlen(s.queued_next)), 0)
        << s.queued_next << " / " << s.queued_want;
    EXPECT_NE(s.queued_after, SCR_NOTICE) << "queued once";
}

}  // namespace

namespace {

TEST_F(SettingDialogsBoot, HeadControlDialogActsOnlyForItsOwner) {
    const Shared &s = shared();
    EXPECT_EQ(s.control_screen, SCR_HEAD_CONTROL_SCREEN);
    EXPECT_EQ(s.control_own_action, u32{DLG_ACT_VALID});
    EXPECT_EQ(s.control_other_action, u32{DLG_ACT_INVALID}) << "another head's dialog";
    ASSERT_EQ(s.control_png, 1u);
    EXPECT_EQ(compare_own("dialog_head_control_40.png"), "0");
}

}  // namespace
