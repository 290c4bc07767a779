// tests/ui/screens/scr_mode_choice_boot_test.cpp: the mode confirmation screens 227, 232 and 240
// in a radio booted with the default configuration, in virtual time. Each case opens its screen
// through the screen table with the current head's operating state and flag bit 5 set, picks
// options on the choice screens that follow (through the installed option handler) and leaves
// with a close; the 0x1CE7 words the radio side receives (the PERS handler is wrapped), the
// screens shown and their options are compared with the case.
#include <gtest/gtest.h>

#include "tests/ui/screens/screen_boot.h"

#include <cstring>
#include <string>

#include "runtime/task.h"
#include "sim/codeplug/program.h"
#include "sim/supervisor.h"
#include "tests/support/booted.h"
#include "tests/support/evlog_seen.h"
#include "ui/engine/ui_head.h"
#include "ui/engine/ui_head_state.h"
#include "ui/engine/uimsg_head.h"
#include "ui/screens/list_box.h"
#include "ui/screens/scr_choice.h"
#include "ui/screens/scr_layer_ops.h"
#include "ui/screens/scr_manager.h"
#include "ui/screens/scr_mode_choice.h"

namespace {

constexpr u32 MAX_WORDS = 64;
constexpr u32 CASES = 7;
constexpr u32 STEPS = 2;

struct Case {
    const char *name;
    u32 screen;
    u32 operating_state;
    u8 flag_bit5;
    u32 picks[STEPS];  // options chosen in turn (0: none)
    // Expected: the screens shown after the open and after each pick, their options, and the
    // 0x1CE7 words (mode, cancelled) sent by the picks and by the close that ends the case.
    u32 shown[STEPS + 1];
    u32 options[2];  // of the first screen shown
    u32 sent[4][2];
    u32 sent_count;
    s32 event;       // an event line the case records, 0 none
};

const Case kCases[CASES] = {
    {"232, state 2: the confirmation at once; yes sends mode 0", 232, 2, 0, {2, 0},
     {233, 233, 0}, {2, 1}, {{0, 0}, {0, 1}}, 2, 0},
    {"232: 71 then yes sends mode 1; no second option without the flag", 232, 0, 0, {71, 2},
     {234, 235, 235}, {71, 0}, {{1, 0}, {0, 1}}, 2, 0},
    {"232: 72 then no cancels", 232, 0, 1, {72, 1}, {234, 236, 236}, {71, 72},
     {{0, 1}, {0, 1}}, 2, 0},
    {"227, state 2: yes sends mode 3", 227, 2, 1, {2, 0}, {228, 228, 0}, {2, 1},
     {{3, 0}, {3, 1}}, 2, 0},
    {"227: 72 then yes sends mode 5", 227, 0, 1, {72, 2}, {229, 231, 231}, {71, 72},
     {{5, 0}, {3, 1}}, 2, 0},
    {"227: an option not offered is refused with its event", 227, 0, 0, {5, 0},
     {229, 229, 0}, {71, 0}, {}, 0, MODE_CHOICE_EVLOG_PICK_B},
    // Screen 237, opened after the mode is sent, starts the continuous reports of kind 6; the
    // case's close stops them.
    {"240: 72 sends mode 8, then screen 237's reports start and stop", 240, 0, 0, {72, 0},
     {238, 237, 0}, {71, 72}, {{8, 0}, {6, 0}, {6, 1}}, 3, 0},
};

struct Result {
    u32 shown[STEPS + 1];
    u32 options[2];
    u32 option_count;
    u32 first_word;  // index into words
    u32 word_count;
    u32 event;
    u32 report_flag_after_yes;
    u32 state[STEPS + 1];      // the shown confirmation's choice state once painted (0: no choice)
    u32 marked[STEPS + 1];     // the value of the row drawn with the mark (0 none)
};

struct Shared {
    u32 words[MAX_WORDS][2];
    u32 word_count;
    Result results[CASES];
};
Shared *const g_shared_at_start = shared_page<Shared>();
Shared &shared() { return *shared_page<Shared>(); }

void delay_ms(u32 ms) { kthread_delay((ms + KCLOCK_TICK_MS - 1) / KCLOCK_TICK_MS); }

}  // namespace

extern "C" void __real__Z19pers_handle_messageP11TaskMessage(TaskMessage *message);
extern "C" void __wrap__Z19pers_handle_messageP11TaskMessage(TaskMessage *message) {
    Shared &s = shared();
    if (message->id == 0x1CE7 && message->length >= 20 && s.word_count < MAX_WORDS) {
        s.words[s.word_count][0] = uimsg_u32(message, 12);
        s.words[s.word_count][1] = uimsg_u32(message, 16);
        ++s.word_count;
        return;
    }
    __real__Z19pers_handle_messageP11TaskMessage(message);
}

namespace {

u32 g_case;
u32 g_step;

// The focused choice's state and the row its list box shows with the mark.
void note_state(u32 step) {
    Result &res = shared().results[g_case];
    const ScrChoiceRecord *c = scr_choice_of(scr_focus_window_get());
    if (c == nullptr) return;
    res.state[step] = c->choice_state;
    const ListBox *box = list_box_of(c->box);
    for (u32 i = 0; box != nullptr && i < box->count && i < c->count; ++i) {
        if (std::strncmp(box->lines[i].text, "* ", 2) == 0) res.marked[step] = c->rows[i].value;
    }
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
    for (g_case = 0; g_case < CASES; ++g_case) {
        Result &r = s.results[g_case];
        evlog_test_clear();
        in_task(TASK_UIMMI_ENGINE, [] {
            const Case &c = kCases[g_case];
            ui_hs_set_operating_state(ui_current_head(), c.operating_state);
            ui_hs_set_flags_bit5(ui_current_head(), c.flag_bit5);
            scr_open_local(scr_active_window(), c.screen, 0);
        });
        delay_ms(200);
        r.first_word = s.word_count;
        in_task(TASK_UIMMI_ENGINE, [] {
            Result &res = shared().results[g_case];
            res.shown[0] = scr_active_screen_id();
            note_state(0);
            const ScrChoiceRecord *c = scr_choice_of(scr_focus_window_get());
            if (c == nullptr) return;
            res.option_count = c->count;
            for (u32 i = 0; i < c->count && i < 2; ++i) res.options[i] = c->rows[i].value;
        });
        for (g_step = 0; g_step < STEPS; ++g_step) {
            if (kCases[g_case].picks[g_step] == 0) {
                break;
            }
            in_task(TASK_UIMMI_ENGINE, [] {
                PwWindow *w = scr_focus_window_get();
                ScrChoiceRecord *c = scr_choice_of(w);
                if (c != nullptr && c->desc.select_cb != nullptr) {
                    c->desc.select_cb(w, kCases[g_case].picks[g_step]);
                }
                // As after a key: the focused choice is drawn again.
                if (scr_choice_of(scr_focus_window_get()) != nullptr) {
                    scr_choice_redraw(scr_focus_window_get());
                }
            });
            delay_ms(200);
            in_task(TASK_UIMMI_ENGINE, [] {
                Result &res = shared().results[g_case];
                res.shown[g_step + 1] = scr_active_screen_id();
                note_state(g_step + 1);
                if (kCases[g_case].picks[g_step] == 2) {
                    res.report_flag_after_yes = scr_report_flag();
                }
            });
        }
        r.event = evlog_test_seen(kCases[g_case].event != 0 ? kCases[g_case].event : -1) ? 1 : 0;
        back_to_home();
        r.word_count = s.word_count - r.first_word;
    }
    return 0;
}

TEST(ModeChoiceBoot, PickConfirmAndCancelSendTheirModes) {
    sim::Board board;
    ASSERT_EQ(codeplug::program(board, codeplug::default_images()).ended, sim::Ended::RETURNED);
    std::memset(&shared(), 0, sizeof(Shared));
    const sim::Boot boot = board.boot(scenario);
    ASSERT_EQ(boot.ended, sim::Ended::RETURNED) << boot_end_name(boot.ended) << " " << boot.code;
    const Shared &s = shared();
    for (u32 i = 0; i < CASES; ++i) {
        const Case &c = kCases[i];
        const Result &r = s.results[i];
        SCOPED_TRACE(c.name);
        for (u32 k = 0; k <= STEPS; ++k) {
            if (c.shown[k] != 0) {
                EXPECT_EQ(r.shown[k], c.shown[k]) << "step " << k;
            }
        }
        const u32 options = c.options[1] != 0 ? 2u : 1u;
        EXPECT_EQ(r.option_count, options);
        for (u32 k = 0; k < options; ++k) {
            EXPECT_EQ(r.options[k], c.options[k]);
        }
        ASSERT_EQ(r.word_count, c.sent_count);
        for (u32 k = 0; k < c.sent_count; ++k) {
            EXPECT_EQ(s.words[r.first_word + k][0], c.sent[k][0]) << "word " << k;
            EXPECT_EQ(s.words[r.first_word + k][1], c.sent[k][1]) << "word " << k;
        }
        if (c.event != 0) {
            EXPECT_EQ(r.event, 1u);
        }
        if (c.picks[0] == 2 || c.picks[1] == 2) {
            EXPECT_EQ(r.report_flag_after_yes, 1u);
        }
        // A confirmation stage (options 2 and 1) marks "no" until "yes" sets the report flag;
        // the pick screens have no paint hook and mark nothing.
        for (u32 k = 0; k <= STEPS; ++k) {
            const bool confirmation = c.shown[k] != 0 && c.shown[k] != 234 && c.shown[k] != 229 &&
                                      c.shown[k] != 238 && c.shown[k] != 237;
            if (!confirmation) {
                continue;
            }
            const u32 want = k > 0 && c.picks[k - 1] == 2 ? 2u : 1u;
            EXPECT_EQ(r.state[k], want) << "step " << k;
            EXPECT_EQ(r.marked[k], want) << "step " << k;
        }
        EXPECT_EQ(r.marked[0] != 0, c.options[0] == 2) << "only a confirmation marks a row";
    }
}

}  // namespace
