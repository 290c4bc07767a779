// tests/ui/screens/home_boot_test.cpp: the home screen in a radio booted with the default
// configuration. After operation start the zone and channel of the current head's mirror make
// its two lines, with the zone's number beside them; two channel entries take turns every three
// seconds (display PNGs at t and t + 3 s are written beside the test); the status bar's and the
// soft-key bar's rows stay empty. A digit key on the home screen opens the direct entry, which
// tells the radio side its dial kind (0x1C3E to the PERS task).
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
#include "sim/supervisor.h"
#include "ui/engine/ui_engine.h"
#include "ui/engine/ui_head.h"
#include "ui/engine/ui_head_state.h"
#include "ui/engine/uimsg_head.h"
#include "ui/screens/home/home_compose.h"
#include "ui/screens/home/home_screen.h"
#include "ui/screens/scr_entry.h"
#include "ui/screens/scr_manager.h"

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

struct Shared {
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
};
Shared *shared() {
    static Shared *s = static_cast<Shared *>(
        mmap(nullptr, sizeof(Shared), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0));
    return s;
}
Shared *const g_shared_at_start = shared();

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
    // The lines are drawn in the main area; the bars' rows are empty.
    EXPECT_GT(dark_in_rows(s.at_t, BAR_ROWS, ROWS - BAR_ROWS), 50u);
    EXPECT_EQ(dark_in_rows(s.at_t, 0, BAR_ROWS), 0u);
    EXPECT_EQ(dark_in_rows(s.at_t, ROWS - BAR_ROWS, ROWS), 0u);
    EXPECT_NE(std::memcmp(s.at_t.pixel, s.at_t3.pixel, sizeof s.at_t.pixel), 0);

    // The default configuration's entry screen is the unit-number entry (dial kind 1): the key
    // opens it and the radio side hears its dial kind; back to home closes it.
    EXPECT_EQ(s.entry_screen, 133u);
    EXPECT_EQ(s.announce_kind, 1u);
    EXPECT_EQ(s.active_after_key, 133u);
    EXPECT_GE(s.announces_after, s.announces_before + 1);
    EXPECT_EQ(s.active_after_back, u32{SCR_SCREEN_HOME});
}

}  // namespace
