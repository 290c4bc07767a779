// tests/ui/screens/home_boot_test.cpp: the home screen in a radio booted with the default
// configuration. After operation start the zone and channel of the current head's mirror make
// its two lines, with the zone's number beside them; two channel entries take turns every three
// seconds (display PNGs at t and t + 3 s are written beside the test); the status bar's and the
// soft-key bar's rows stay empty. A digit key on the home screen asks for the direct entry, which
// is not built yet: the home screen stays as it is, and the radio side is told no dial kind
// (0x1C3E to the PERS task). The panel's soft keys and its down key act on the targets the
// configuration gives the home screen, heard by their tones.
#include <gtest/gtest.h>
#include <sys/mman.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/hw/lcd_model.h"
#include "platform/kernel/kernel.h"
#include "runtime/mailbox.h"
#include "runtime/message.h"
#include "runtime/task.h"
#include "sim/codeplug/codeplug.h"
#include "sim/codeplug/program.h"
#include "sim/panel.h"
#include "sim/supervisor.h"
#include "ui/engine/ui_engine.h"
#include "ui/engine/ui_event.h"
#include "ui/engine/ui_head.h"
#include "ui/engine/ui_head_state.h"
#include "ui/engine/uimsg_head.h"
#include "ui/screens/home/home_compose.h"
#include "ui/screens/home/home_screen.h"
#include "ui/screens/scr_entry.h"
#include "ui/screens/scr_dialogs.h"
#include "ui/screens/scr_manager.h"
#include "ui/screens/scr_table.h"
#include "ui/screens/scr_text.h"

namespace {

constexpr u32 W = LCD_MODEL_WIDTH;
constexpr u32 ROWS = 60;
constexpr s32 BAR_ROWS = 12;

struct Frame {
    u8 pixel[ROWS][W];
    char upper[HOME_TEXT_BYTES];
    char lower[HOME_TEXT_BYTES];
    char number[HOME_NUMBER_BYTES];
    u32 png_written;
};

// A UI request the PERS task received: id and the first two body words.
struct PersRecord {
    u16 id;
    u32 word12;
    u32 word16;
    u16 tone;  // a tone request's tone (u16 at 20)
};
constexpr u32 MAX_PERS = 64;

struct Shared {
    PersRecord pers[MAX_PERS];
    u32 pers_count;
    u32 boot_mode;
    u32 mode;
    u32 home_found;
    Frame at_t;
    Frame at_t3;
    u32 announces_before;
    u32 announces_after;
    u32 announce_kind;
    u32 entry_screen;
    u32 active_after_key;
    u32 active_after_back;
    // Panel keys and messages.
    u32 pers_mark;
    u32 active_after_panel_key;
    u32 pers_after_key;  // the PERS messages seen up to the key's answer
    char text46[HOME_TEXT_BYTES];
    char text88[HOME_TEXT_BYTES];
    char blank_upper[HOME_TEXT_BYTES];
    u32 blank_mode;
    char restored_upper[HOME_TEXT_BYTES];
    char notice_lower[HOME_TEXT_BYTES];
    u8 hint_alert;
    u8 hint_off_alert;
    // Soft keys and up/down through the panel.
    u32 left_target;
    u32 right_target;
    u32 updown_function;
    u32 updown_target;
    u32 active_after_right;
    u32 active_after_left;
    u32 active_after_down;
    u16 accept_tone;
    u16 refuse_tone;
    u16 tone_after_right;
    u16 tone_after_left;
    u16 tone_after_down;
};
Shared *shared() {
    static Shared *s = static_cast<Shared *>(
        mmap(nullptr, sizeof(Shared), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0));
    return s;
}
Shared *const g_shared_at_start = shared();

}  // namespace

// The PERS task's handler is wrapped (tests/ui/screens/CMakeLists.txt): the key reports and the
// entry announcements are recorded, then handled as usual.
extern "C" void __real__Z19pers_handle_messageP11TaskMessage(TaskMessage *message);
extern "C" void __wrap__Z19pers_handle_messageP11TaskMessage(TaskMessage *message) {
    Shared &s = *shared();
    const bool kept = message->id == 0x1CD0 || message->id == SCR_MSG_ENTRY_ANNOUNCE ||
                      message->id == UIMSG_TONE_REQUEST;
    if (kept && s.pers_count < MAX_PERS) {
        s.pers[s.pers_count++] = {message->id, uimsg_u32(message, 12), uimsg_u32(message, 16),
                                  uimsg_u16(message, 20)};
    }
    __real__Z19pers_handle_messageP11TaskMessage(message);
}

namespace {

// The recorded requests of an id from index first on.
u32 pers_count_of(const Shared &s, u16 id, u32 first, u32 end) {
    u32 n = 0;
    for (u32 i = first; i < end; ++i) n += s.pers[i].id == id ? 1 : 0;
    return n;
}

void delay_ms(u32 ms) { kthread_delay((ms + KCLOCK_TICK_MS - 1) / KCLOCK_TICK_MS); }

std::string out_path(const char *name) { return std::string(RENDER_OUT_DIR) + "/" + name; }

// The messages of an id the PERS task handled, as far as the history reaches.
u32 pers_handled(MessageId id) {
    Mailbox *mb = task_mailbox(TASK_PERS);
    u32 n = 0;
    for (u32 i = 0; i < mbox_history_count(); ++i) {
        const MessageHistoryRecord *r = mbox_history_at(i);
        n += r->mailbox == mb && r->id == id ? 1 : 0;
    }
    return n;
}

void snapshot(Frame *f, const char *png) {
    for (u32 y = 0; y < ROWS; ++y) {
        for (u32 x = 0; x < W; ++x) f->pixel[y][x] = lcd_model_pixel(x, y) ? 1 : 0;
    }
    f->png_written = lcd_model_write_png(out_path(png), 4) ? 1 : 0;
}

void copy_record(Frame *f) {
    const HomeRecord *r = home_record(home_window());
    if (r == nullptr) return;
    std::memcpy(f->upper, r->upper_text, sizeof f->upper);
    std::memcpy(f->lower, r->lower_text, sizeof f->lower);
    std::memcpy(f->number, r->number_text, sizeof f->number);
}

// The radio side's zone and channel in the current head's mirror (what the zone and channel
// reports write), then a composition as their handling asks.
void show_zone_and_channel(void *) {
    UiHeadState *s = ui_hs_record(ui_current_head());
    if (s != nullptr) {
        std::strcpy(s->zone_text, "Zone 1");
        s->zone_value = 12;
        std::strcpy(s->channel_text, "Channel 7\nTG 5 Fire");
        s->dial_state = UI_HS_DIAL_NONE;
    }
    PwWindow *w = home_window();
    shared()->home_found = home_record(w) != nullptr ? 1 : 0;
    home_compose(home_record(w), w);
}

int scenario() {
    delay_ms(5'000);
    shared()->boot_mode = ui_get_mode();
    msg_post_call(TASK_UIMMI_ENGINE, [](void *) { ui_set_mode(UI_MODE_NORMAL, 0); });
    delay_ms(600);
    shared()->mode = ui_get_mode();
    msg_post_call(TASK_UIMMI_ENGINE, show_zone_and_channel);
    delay_ms(300);
    msg_post_call(TASK_UIMMI_ENGINE, [](void *) { copy_record(&shared()->at_t); });
    delay_ms(100);
    snapshot(&shared()->at_t, "home_boot_t0.png");
    delay_ms(3'000);
    msg_post_call(TASK_UIMMI_ENGINE, [](void *) { copy_record(&shared()->at_t3); });
    delay_ms(100);
    snapshot(&shared()->at_t3, "home_boot_t3.png");

    // A digit key on the home screen.
    shared()->announces_before = pers_handled(SCR_MSG_ENTRY_ANNOUNCE);
    msg_post_call(TASK_UIMMI_ENGINE, [](void *) {
        const HomeRecord *r = home_record(home_window());
        shared()->entry_screen = r != nullptr ? r->head.entry_screen_id : 0;
        shared()->announce_kind = scr_entry_dial_kind(shared()->entry_screen);
        pw_deliver_key(scr_display(), key_make_word(5, 0, 3));
        shared()->active_after_key = scr_active_screen_id();
    });
    delay_ms(200);
    shared()->announces_after = pers_handled(SCR_MSG_ENTRY_ANNOUNCE);
    // Back to home: the entry above it goes, the home window has the focus again.
    msg_post_call(TASK_UIMMI_ENGINE, [](void *) {
        pw_window_send_user_event(home_window(), 1, 0);
        shared()->active_after_back = scr_active_screen_id();
    });
    delay_ms(200);
    return 0;
}

template <u32 N>
void forward(UiMessageBuf<N> &m) {
    m.address(8, 0, 8, 0);
    scr_forward_to_active(m.msg());
}
void forward_internal(MessageId id) {
    const TaskMessage m = {8, id, 0};
    scr_forward_to_active(&m);
}
const HomeRecord *home() { return home_record(home_window()); }

int panel_and_messages() {
    delay_ms(5'000);
    msg_post_call(TASK_UIMMI_ENGINE, [](void *) { ui_set_mode(UI_MODE_NORMAL, 0); });
    delay_ms(600);
    msg_post_call(TASK_UIMMI_ENGINE, show_zone_and_channel);
    delay_ms(300);
    shared()->pers_mark = shared()->pers_count;
    sim::panel::press("7");
    delay_ms(100);
    sim::panel::release("7");
    delay_ms(300);
    msg_post_call(TASK_UIMMI_ENGINE, [](void *) {
        shared()->active_after_panel_key = scr_active_screen_id();
        shared()->pers_after_key = shared()->pers_count;
        pw_window_send_user_event(home_window(), 1, 0);
    });
    delay_ms(200);
    msg_post_call(TASK_UIMMI_ENGINE, [](void *) {
        Shared &s = *shared();
        scr_get_text(46, s.text46, sizeof s.text46);
        scr_get_text(88, s.text88, sizeof s.text88);
        // Emergency status 0 blanks the lines until the label mode is set again.
        UiMessageBuf<24> blank(0x1C89);
        blank.put32(12, 0);
        forward(blank);
        std::memcpy(s.blank_upper, home()->upper_text, HOME_TEXT_BYTES);
        s.blank_mode = home_label_mode_get();
        forward_internal(0x8034);
        std::memcpy(s.restored_upper, home()->upper_text, HOME_TEXT_BYTES);
        // Notice slots 2 and 5 pending: only slot 2's text shows.
        UiMessageBuf<24> line_state(0x1C86);
        line_state.put8(16, 1);
        line_state.put32(20, 2);
        forward(line_state);
        UiMessageBuf<304> message(0x1CAE);
        message.put32(12, 1);
        message.put32(296, 1);
        forward(message);
        std::memcpy(s.notice_lower, home()->lower_text, HOME_TEXT_BYTES);
        // The hint while the head is busy (operating state 2) takes the alert colour.
        UiHeadState *h = ui_hs_record(ui_current_head());
        h->operating_state = 2;
        UiMessageBuf<16> hint(0x1C8A);
        hint.put8(12, 1);
        forward(hint);
        s.hint_alert = home()->alert_colour;
        UiMessageBuf<16> hint_off(0x1C8A);
        forward(hint_off);
        s.hint_off_alert = home()->alert_colour;
    });
    delay_ms(200);
    return 0;
}

// The tone of the first tone request from index first on; 0 when none came.
u16 first_tone(u32 first) {
    const Shared &s = *shared();
    for (u32 i = first; i < s.pers_count; ++i) {
        if (s.pers[i].id == UIMSG_TONE_REQUEST) return s.pers[i].tone;
    }
    return 0;
}

// The tone a UI event call gives.
u16 tone_of(void (*post)()) {
    const u32 mark = shared()->pers_count;
    static void (*fn)() = nullptr;
    fn = post;
    msg_post_call(TASK_UIMMI_ENGINE, [](void *) { fn(); });
    delay_ms(300);
    return first_tone(mark);
}

// A panel key pressed and released (its tone after mark), then the active screen, then back
// to home.
u32 panel_key_then_back(const char *key, u16 *tone) {
    const u32 mark = shared()->pers_count;
    sim::panel::press(key);
    delay_ms(100);
    sim::panel::release(key);
    delay_ms(300);
    *tone = first_tone(mark);
    static u32 active;
    msg_post_call(TASK_UIMMI_ENGINE, [](void *) {
        active = scr_active_screen_id();
        pw_window_send_user_event(home_window(), 1, 0);
    });
    delay_ms(200);
    return active;
}

int soft_keys_and_updown() {
    delay_ms(5'000);
    msg_post_call(TASK_UIMMI_ENGINE, [](void *) { ui_set_mode(UI_MODE_NORMAL, 0); });
    delay_ms(600);
    msg_post_call(TASK_UIMMI_ENGINE, show_zone_and_channel);
    delay_ms(300);
    msg_post_call(TASK_UIMMI_ENGINE, [](void *) {
        const HomeRecord *r = home();
        Shared &s = *shared();
        s.left_target = r->head.left_key_target;
        s.right_target = r->head.right_key_target;
        s.updown_function = r->head.updown_function;
        s.updown_target = r->head.updown_target;
    });
    delay_ms(100);
    Shared &s = *shared();
    s.accept_tone = tone_of(ui_post_event_code5);
    s.refuse_tone = tone_of(ui_post_event_code6);
    s.active_after_right = panel_key_then_back("14", &s.tone_after_right);
    s.active_after_left = panel_key_then_back("13", &s.tone_after_left);
    s.active_after_down = panel_key_then_back("16", &s.tone_after_down);
    return 0;
}

u32 dark_in_rows(const Frame &f, u32 first, u32 last) {
    u32 n = 0;
    for (u32 y = first; y < last; ++y) {
        for (u32 x = 0; x < W; ++x) n += f.pixel[y][x];
    }
    return n;
}

TEST(HomeBoot, ZoneAndChannelLinesRotateAndADigitKeyStartsTheDirectEntry) {
    sim::Board board;
    ASSERT_EQ(codeplug::program(board, codeplug::default_images()).ended, sim::Ended::RETURNED);
    std::memset(shared(), 0, sizeof(Shared));
    std::system((std::string("mkdir -p ") + RENDER_OUT_DIR).c_str());
    const sim::Boot r = board.boot(scenario);
    ASSERT_EQ(r.ended, sim::Ended::RETURNED) << boot_end_name(r.ended) << " " << r.code;
    const Shared &s = *shared();
    // The radio reaches operation start by itself; the test then holds it in the normal mode.
    EXPECT_TRUE(s.boot_mode == UI_MODE_OPERATION_START || s.boot_mode == UI_MODE_NORMAL)
        << s.boot_mode;
    EXPECT_EQ(s.mode, u32{UI_MODE_NORMAL});
    ASSERT_EQ(s.home_found, 1u);

    // Upper line the zone, lower line the first channel entry, the zone's number beside them;
    // three seconds later the lower line shows the second entry.
    EXPECT_STREQ(s.at_t.upper, "Zone 1");
    EXPECT_STREQ(s.at_t.lower, "Channel 7");
    EXPECT_STREQ(s.at_t.number, "12");
    EXPECT_STREQ(s.at_t3.upper, "Zone 1");
    EXPECT_STREQ(s.at_t3.lower, "TG 5 Fire");
    EXPECT_EQ(s.at_t.png_written, 1u);
    EXPECT_EQ(s.at_t3.png_written, 1u);
    // The lines are drawn in the main area; the status bar's rows show only its icons (the
    // letter indicator) and the soft-key bar's rows the home screen's labels.
    EXPECT_GT(dark_in_rows(s.at_t, BAR_ROWS, ROWS - BAR_ROWS), 50u);
    EXPECT_GT(dark_in_rows(s.at_t, 0, BAR_ROWS), 0u);
    EXPECT_GT(dark_in_rows(s.at_t, ROWS - BAR_ROWS, ROWS), 0u);
    EXPECT_NE(std::memcmp(s.at_t.pixel, s.at_t3.pixel, sizeof s.at_t.pixel), 0);

    // The default configuration's entry screen is the unit-number entry 133 (dial kind 1): the
    // key opens it and it announces its dial kind.
    EXPECT_EQ(s.entry_screen, 133u);
    EXPECT_EQ(s.announce_kind, 1u);
    EXPECT_EQ(s.active_after_key, 133u);
    EXPECT_GT(s.announces_after, s.announces_before);
    EXPECT_EQ(s.active_after_back, u32{SCR_SCREEN_HOME});
}

TEST(HomeBoot, PanelKeySevenIsReportedAndMessagesSteerTheLines) {
    sim::Board board;
    ASSERT_EQ(codeplug::program(board, codeplug::default_images()).ended, sim::Ended::RETURNED);
    std::memset(shared(), 0, sizeof(Shared));
    const sim::Boot r = board.boot(panel_and_messages);
    ASSERT_EQ(r.ended, sim::Ended::RETURNED) << boot_end_name(r.ended) << " " << r.code;
    const Shared &s = *shared();

    // Key 7: the key report {press, radio key 17}; the entry it opens announces its dial kind and,
    // as this radio gives the head no dial kind, gives way to the notice that dialling is not
    // available.
    bool reported = false;
    for (u32 i = s.pers_mark; i < s.pers_count; ++i) {
        reported |= s.pers[i].id == 0x1CD0 && s.pers[i].word12 == 0 && s.pers[i].word16 == 17;
    }
    EXPECT_TRUE(reported);
    EXPECT_GE(pers_count_of(s, SCR_MSG_ENTRY_ANNOUNCE, s.pers_mark, s.pers_after_key), 1u);
    EXPECT_EQ(s.active_after_panel_key, u32{SCR_NOTICE});

    EXPECT_EQ(s.blank_mode, 1u);
    EXPECT_STREQ(s.blank_upper, s.text46);
    EXPECT_STREQ(s.restored_upper, "Zone 1");
    EXPECT_STREQ(s.notice_lower, s.text88);
    EXPECT_EQ(s.hint_alert, 1);
    EXPECT_EQ(s.hint_off_alert, 0);
}

TEST(HomeBoot, SoftKeysAndUpDownThroughThePanelActOnTheirTargets) {
    sim::Board board;
    ASSERT_EQ(codeplug::program(board, codeplug::default_images()).ended, sim::Ended::RETURNED);
    std::memset(shared(), 0, sizeof(Shared));
    const sim::Boot r = board.boot(soft_keys_and_updown);
    ASSERT_EQ(r.ended, sim::Ended::RETURNED) << boot_end_name(r.ended) << " " << r.code;
    const Shared &s = *shared();
    // The default configuration's home screen: left key to screen 3, no right key, up and down
    // open screen 2 (up/down function 0).
    EXPECT_EQ(s.left_target, 3u);
    EXPECT_EQ(s.right_target, u32{SCR_TARGET_NONE});
    EXPECT_EQ(s.updown_function, 0u);
    EXPECT_EQ(s.updown_target, 2u);
    ASSERT_NE(s.accept_tone, s.refuse_tone);
    // A key without action is refused; the left key and down act on their screens with the
    // accept tone (the list screens they open are not built, so the home screen stays active).
    EXPECT_EQ(s.tone_after_right, s.refuse_tone);
    EXPECT_EQ(s.tone_after_left, s.accept_tone);
    EXPECT_EQ(s.tone_after_down, s.accept_tone);
    EXPECT_EQ(s.active_after_right, u32{SCR_SCREEN_HOME});
}

}  // namespace
