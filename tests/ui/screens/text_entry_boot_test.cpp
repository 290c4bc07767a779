// tests/ui/screens/text_entry_boot_test.cpp: the text entry screen in a radio booted with the
// default configuration:
// - multi-tap: the key of digit 2 in capitals gives A, B, C, 2 and A again; the tables by case
//   mode and input type, passing over characters the input type refuses; key 1's symbols from
//   the configuration;
// - automatic capitalisation after a full stop and a space, small letters after a word;
// - a limit of 10 UTF-16 units refuses an eleventh; a 160-character text fits with its
//   terminator and a longer one is cut;
// - a sentence wraps at its spaces (PNG);
// and, without booting, the UTF-16 and 7-bit sizes against iconv's counts.
#include <gtest/gtest.h>

#include "tests/ui/screens/screen_boot.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/hw/lcd_model.h"
#include "runtime/task.h"
#include "sim/codeplug/program.h"
#include "sim/supervisor.h"
#include "tests/support/booted.h"
#include "ui/screens/scr_keys.h"
#include "ui/screens/scr_manager.h"
#include "ui/screens/scr_window.h"
#include "ui/screens/text_entry.h"

namespace {

constexpr u32 CASES = 9;
struct Shared {
    char tapped[CASES][16];
    u8 pending_after_digit;
    char auto_after_stop[16];
    char auto_after_word[16];
    u32 utf16_len_before, utf16_len_after;
    u32 long_bytes;
    u8 long_terminated;
    u32 full_insert_refused;
    u32 png;
    u32 lines;
    u32 lines_end_in_space;
};
Shared &shared() { return *shared_page<Shared>(); }

void delay_ms(u32 ms) { kthread_delay((ms + KCLOCK_TICK_MS - 1) / KCLOCK_TICK_MS); }
std::string out_path(const char *name) { return std::string(RENDER_OUT_DIR) + "/" + name; }

void press(u32 k) {
    static u32 key;
    key = k;
    in_task(TASK_UIMMI_ENGINE, [] {
        const KeyEventBody body{key, KEY_EVENT_PRESS, 0, 0, {0, 0}, 0};
        scr_key_event(&body);
    });
    delay_ms(50);
}

PwWindow *entry() { return scr_focus_window_get(); }

// A fresh entry with the given input type and case mode (0: the entry's own).
struct Setup {
    u32 input_type;
    u32 case_mode;
    const char *text;
    TextLimit limit;
};
Setup g_setup;
void open_entry(const Setup &s) {
    g_setup = s;
    in_task(TASK_UIMMI_ENGINE, [] {
        if (text_entry_of(scr_focus_window_get()) != nullptr) {
            scr_window_destroy(scr_focus_window_get());
        }
        text_entry_tap_reset();
        PwWindow *w = text_entry_open(nullptr, 0, "Text", g_setup.text,
                                      g_setup.limit.max != 0 ? &g_setup.limit : nullptr, 4, 20,
                                      nullptr);
        TextEntry *r = text_entry_of(w);
        if (r != nullptr) {
            r->input_type = g_setup.input_type;
            if (g_setup.case_mode != 0) {
                r->case_mode = g_setup.case_mode;
            }
        }
    });
    delay_ms(100);
}

void copy_text(char *out, u32 size) {
    static char *o;
    static u32 n;
    o = out;
    n = size;
    in_task(TASK_UIMMI_ENGINE, [] {
        const char *t = text_entry_text_ptr(entry());
        std::strncpy(o, t != nullptr ? t : "(none)", n - 1);
    });
}

int scenario() {
    Shared &s = shared();
    if (!settle_in_normal_mode()) {
        return 1;
    }
    // Multi-tap: the keys typed, then the text (keys 16 confirm a pending tap).
    struct Tap {
        u32 input_type, case_mode;
        u32 keys[6];
    };
    const Tap taps[CASES] = {
        {3, 3, {3, 3, 3}},          // C
        {3, 3, {3, 3, 3, 3}},       // 2
        {3, 3, {3, 3, 3, 3, 3}},    // A: around again
        {3, 1, {8, 8, 8, 8, 16, 3}},  // s, then the next key: sa
        {0, 1, {3, 3}},             // digits only: 2 at once, twice
        {3, 3, {1, 1, 1}},          // space, 0, space
        {3, 3, {2, 2}},             // key 1's configured symbols: ".", then ","
        {3, 3, {2, 2, 2, 2, 2}},    // after the four symbols: 1
        {3, 4, {2, 2}},             // digit mode: 1, then the first configured symbol
    };
    for (u32 i = 0; i < CASES; ++i) {
        open_entry({taps[i].input_type, taps[i].case_mode, "", {}});
        for (u32 k : taps[i].keys) {
            if (k != 0) press(k);
        }
        copy_text(s.tapped[i], sizeof s.tapped[i]);
    }
    open_entry({0, 1, "", {}});
    press(3);
    s.pending_after_digit = in_task(TASK_UIMMI_ENGINE, [] {
        const TextEntry *r = text_entry_of(entry());
        return r != nullptr ? r->tap_pending : u8{9};
    });

    // Automatic capitalisation.
    open_entry({3, 0, "Hi. ", {}});
    press(3);
    copy_text(s.auto_after_stop, sizeof s.auto_after_stop);
    open_entry({3, 0, "Hi there", {}});
    press(3);
    copy_text(s.auto_after_word, sizeof s.auto_after_word);

    // Ten UTF-16 units: one more letter is refused.
    open_entry({3, 3, "ABCDEFGHI\xE2\x82\xAC", {10, 0, 2, 6}});
    s.utf16_len_before = in_task(TASK_UIMMI_ENGINE, [] {
        return static_cast<u32>(std::strlen(text_entry_text_ptr(entry())));
    });
    press(3);
    press(16);
    s.utf16_len_after = in_task(TASK_UIMMI_ENGINE, [] {
        return static_cast<u32>(std::strlen(text_entry_text_ptr(entry())));
    });

    // 170 characters offered under the default limit: 160 stay, terminated.
    static char longer[171];
    std::memset(longer, 'a', 170);
    open_entry({3, 1, longer, {}});
    in_task(TASK_UIMMI_ENGINE, [] {
        Shared &t = shared();
        const TextEntry *r = text_entry_of(entry());
        if (r != nullptr) {
            t.long_bytes = static_cast<u32>(std::strlen(r->text));
            t.long_terminated = r->text[TEXT_ENTRY_TEXT_MAX] == '\0' ? 1 : 0;
        }
    });
    press(3);
    press(16);
    s.full_insert_refused = in_task(TASK_UIMMI_ENGINE, [] {
        return std::strlen(text_entry_text_ptr(entry())) == TEXT_ENTRY_TEXT_MAX ? 1u : 0u;
    });

    // A sentence wraps at its spaces.
    open_entry({3, 1, "The quick brown fox jumps over the lazy dog", {}});
    delay_ms(300);
    in_task(TASK_UIMMI_ENGINE, [] {
        Shared &t = shared();
        const TextEntry *r = text_entry_of(entry());
        const UiScreenHead *h = r != nullptr ? scr_head(r->view) : nullptr;
        if (h == nullptr) {
            return;
        }
        const auto *v = reinterpret_cast<const TextEntryView *>(h);
        t.lines = v->line_count;
        for (u32 i = 0; i + 1 < v->line_count; ++i) {
            const TextEntryLine &l = v->lines[i];
            t.lines_end_in_space += l.length != 0 && r->text[l.first + l.length - 1] == ' ' ? 1 : 0;
        }
    });
    s.png = lcd_model_write_png(out_path("text_entry_wrap.png"), 4) ? 1 : 0;
    return 0;
}

TEST(TextEntryBoot, MultiTapCaseModesLimitsAndWrapping) {
    std::system((std::string("mkdir -p ") + RENDER_OUT_DIR).c_str());
    sim::Board board;
    ASSERT_EQ(codeplug::program(board, codeplug::default_images()).ended, sim::Ended::RETURNED);
    std::memset(&shared(), 0, sizeof(Shared));
    const sim::Boot r = board.boot(scenario);
    ASSERT_EQ(r.ended, sim::Ended::RETURNED) << boot_end_name(r.ended) << " " << r.code;
    ASSERT_EQ(r.code, 0);
    const Shared &s = shared();
    const char *expected[CASES] = {"C", "2", "A", "sa", "22", " ", ",", "1", "*"};
    for (u32 i = 0; i < CASES; ++i) {
        EXPECT_STREQ(s.tapped[i], expected[i]) << "tap case " << i;
    }
    EXPECT_EQ(s.pending_after_digit, 0u) << "one acceptable character: no wait";
    EXPECT_STREQ(s.auto_after_stop, "Hi. A");
    EXPECT_STREQ(s.auto_after_word, "Hi therea");
    EXPECT_EQ(s.utf16_len_before, 12u);
    EXPECT_EQ(s.utf16_len_after, 12u) << "an eleventh UTF-16 unit is refused";
    EXPECT_EQ(s.long_bytes, TEXT_ENTRY_TEXT_MAX);
    EXPECT_EQ(s.long_terminated, 1u);
    EXPECT_EQ(s.full_insert_refused, 1u);
    EXPECT_GE(s.lines, 2u);
    EXPECT_EQ(s.lines_end_in_space, s.lines - 1) << "every wrapped line ends after a space";
    EXPECT_EQ(s.png, 1u);
}

// iconv's byte count of a UTF-8 text converted to an encoding.
u32 iconv_bytes(const std::string &text, const char *to) {
    const std::string cmd = "printf '%s' '" + text + "' | iconv -f UTF-8 -t " + to + " | wc -c";
    FILE *p = popen(cmd.c_str(), "r");
    if (p == nullptr) return 0;
    u32 n = 0;
    if (std::fscanf(p, "%u", &n) != 1) n = 0;
    pclose(p);
    return n;
}

TEST(TextEntrySize, Utf16AndSevenBitSizesMatchIconv) {
    const char *texts[] = {"Hello, world", "Gr\xC3\xBC\xC3\x9F" "e", "\xE6\x97\xA5\xE6\x9C\xAC",
                           "\xF0\x9F\x98\x80x", "\xE2\x82\xAC 5"};
    for (const char *t : texts) {
        const TextLimit utf16{100, 0, 2, 6};
        const TextLimit ascii{100, 0, 2, 1};
        EXPECT_EQ(text_entry_used(t, &utf16), iconv_bytes(t, "UTF-16BE") / 2) << t;
        // Each character is one 7-bit unit (those above 126 as the replacement byte).
        EXPECT_EQ(text_entry_used(t, &ascii), iconv_bytes(t, "UTF-32BE") / 4) << t;
    }
    EXPECT_EQ(iconv_bytes("Hello, world", "ASCII"), 12u);
}

}  // namespace
