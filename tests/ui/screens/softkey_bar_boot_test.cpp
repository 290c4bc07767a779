// tests/ui/screens/softkey_bar_boot_test.cpp: the soft-key label bar in a radio booted with the
// default configuration, in virtual time: one bar, made at start, standing at the bottom of the
// display and shown over the home screen with the home screen's labels; three labels on the
// two-field display answering 0 and leaving keys 19 and 20 to the keys; the plain set and the
// hiding giving keys 19 and 20 back; the head's override of the left key and the default right
// key without a display record.
#include <gtest/gtest.h>

#include "tests/ui/screens/screen_boot.h"

#include <cstring>

#include "sim/codeplug/program.h"
#include "sim/supervisor.h"
#include "tests/support/booted.h"
#include "ui/engine/ui_head.h"
#include "ui/engine/ui_head_state.h"
#include "ui/engine/ui_modes.h"
#include "ui/engine/uisvc_font.h"
#include "ui/engine/uisvc_geometry.h"
#include "ui/screens/scr_manager.h"
#include "ui/screens/scr_softkey_bar.h"

namespace {

struct Shared {
    u32 made, same_again, mapped_over_home, height, expected_height, bottom, display_height;
    char home_left[SCR_SOFTKEY_LABEL_BYTES];
    char bar_left[SCR_SOFTKEY_TEXT_BYTES];
    u32 set3_answer, keys_after_set3, keys_after_set, keys_after_hide, mapped_after_hide;
    u32 mapped_after_show;
    u32 override_taken, override_target, override_label, override_with_default;
    u32 right_target, right_label;
    u32 redraws_idle;
};
Shared &shared() { return *shared_page<Shared>(); }

void delay_ms(u32 ms) { kthread_delay((ms + KCLOCK_TICK_MS - 1) / KCLOCK_TICK_MS); }

ScrSoftKeyLabel make_label(const char *text) {
    ScrSoftKeyLabel l{};
    l.bytes[0] = 13;
    std::strncpy(reinterpret_cast<char *>(l.bytes + 1), text, SCR_SOFTKEY_LABEL_BYTES - 2);
    return l;
}

int scenario() {
    if (!settle_in_normal_mode()) {
        return 1;
    }
    delay_ms(400);
    // Idle, the bar asks for no redraws: a screen's paint that hands it the same labels again
    // marks nothing.
    const u32 redraws_before = in_task(TASK_UIMMI_ENGINE, [] { return scr_redraw_count(); });
    delay_ms(1'000);
    shared().redraws_idle = in_task(TASK_UIMMI_ENGINE, [] { return scr_redraw_count(); }) - redraws_before;
    in_task(TASK_UIMMI_ENGINE, [] {
        Shared &t = shared();
        PwWindow *bar = scr_softkey_bar_window();
        t.made = bar != nullptr ? 1 : 0;
        if (bar == nullptr) return;
        t.same_again = scr_softkey_bar_create(scr_active_window(), 139, 0, 0) == bar ? 1 : 0;
        t.mapped_over_home = bar->mapped != 0 ? 1 : 0;
        t.height = static_cast<u32>(scr_softkey_bar_height(scr_active_window()));
        t.expected_height = static_cast<u32>(
            std::max(uisvc_font_height(bar, SCR_SOFTKEY_LABEL_FONT), uisvc_font_height(bar, SCR_SOFTKEY_ARROW_FONT)) +
            2 * uisvc_text_pad(bar));
        t.bottom = static_cast<u32>(bar->y + bar->height);
        t.display_height = static_cast<u32>(bar->parent != nullptr ? bar->parent->height : 0);
        const UiScreenHead *home = scr_head(scr_active_window());
        if (home != nullptr) {
            std::memcpy(t.home_left, home->left_key_label.bytes + 1, SCR_SOFTKEY_LABEL_BYTES - 1);
        }
        std::strcpy(t.bar_left, scr_softkey_bar_record()->left.text);

        const ScrSoftKeyLabel a = make_label("A"), b = make_label("B"), m = make_label("Mid");
        ui_screen_keys_19_20_set();
        t.set3_answer = scr_softkey_bar_set3(&a, &b, &m, SCR_SOFTKEY_NO_OVERRIDE);
        t.keys_after_set3 = ui_screen_keys_19_20_get();
        ui_screen_keys_19_20_set();
        scr_softkey_bar_set(&a, &b, 0, 0, SCR_SOFTKEY_NO_OVERRIDE, 0);
        t.keys_after_set = ui_screen_keys_19_20_get();
        ui_screen_keys_19_20_set();
        scr_softkey_bar_hide();
        t.keys_after_hide = ui_screen_keys_19_20_get();
        t.mapped_after_hide = bar->mapped != 0 ? 1 : 0;
        scr_softkey_bar_show();
        t.mapped_after_show = bar->mapped != 0 ? 1 : 0;

        const u8 head = ui_current_head();
        const u8 was = ui_hs_call_byte_b(head);
        ui_hs_set_call_byte_b(head, 1);
        u32 target = 0;
        u16 label = 0;
        t.override_taken = scr_softkey_head_override(0, &target, &label);
        t.override_target = target;
        t.override_label = label;
        t.override_with_default = scr_softkey_head_override(1, &target, &label);
        ui_hs_set_call_byte_b(head, was);
        scr_softkey_default_right(&target, &label);
        t.right_target = target;
        t.right_label = label;
    });
    return 0;
}

TEST(SoftKeyBarBoot, OneBarAtTheBottomAndTheKeys19And20) {
    sim::Board board;
    ASSERT_EQ(codeplug::program(board, codeplug::default_images()).ended, sim::Ended::RETURNED);
    std::memset(&shared(), 0, sizeof(Shared));
    const sim::Boot r = board.boot(scenario);
    ASSERT_EQ(r.ended, sim::Ended::RETURNED) << boot_end_name(r.ended) << " " << r.code;
    const Shared &s = shared();
    ASSERT_EQ(s.made, 1u);
    EXPECT_EQ(s.same_again, 1u) << "one bar, shared";
    EXPECT_EQ(s.mapped_over_home, 1u);
    EXPECT_LE(s.redraws_idle, 2u) << "no redraw loop";
    EXPECT_EQ(s.height, s.expected_height);
    EXPECT_EQ(s.bottom, s.display_height) << "the bar stands at the bottom";
    EXPECT_STREQ(s.bar_left, s.home_left) << "the home screen hands the bar its labels";

    EXPECT_EQ(s.set3_answer, 0u) << "two fields: the middle keys stay the keys";
    EXPECT_EQ(s.keys_after_set3, 0u);
    EXPECT_EQ(s.keys_after_set, 0u);
    EXPECT_EQ(s.keys_after_hide, 0u);
    EXPECT_EQ(s.mapped_after_hide, 0u);
    EXPECT_EQ(s.mapped_after_show, 1u);

    EXPECT_EQ(s.override_taken, 1u);
    EXPECT_EQ(s.override_target, 428u);
    EXPECT_EQ(s.override_label, 16u);
    EXPECT_EQ(s.override_with_default, 0u);
    EXPECT_EQ(s.right_target, static_cast<u32>(SCR_TARGET_NONE)) << "no display record for the menu";
    EXPECT_EQ(s.right_label, 0u);
}

}  // namespace
