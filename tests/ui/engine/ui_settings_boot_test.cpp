// tests/ui/engine/ui_settings_boot_test.cpp: the five user settings across a restart of a radio
// booted with the default configuration: the first boot toggles settings 91, 92, A and B and
// makes setting 93 follow setting 91, flushes the deferred writers as the power-down sequence does,
// and the second boot starts with those values from NV items 91 to 95.
#include <gtest/gtest.h>

#include "sim/codeplug/program.h"
#include "sim/supervisor.h"
#include "storage/nvdefer.h"
#include "tests/support/booted.h"
#include "tests/ui/screens/screen_boot.h"
#include "ui/engine/ui_settings.h"

namespace {

struct Values {
    u32 s91, s92, s93, s93_stored, a, b;
};
bool operator==(const Values &x, const Values &y) {
    return x.s91 == y.s91 && x.s92 == y.s92 && x.s93 == y.s93 && x.s93_stored == y.s93_stored &&
           x.a == y.a && x.b == y.b;
}
void PrintTo(const Values &v, std::ostream *os) {
    *os << "{91 " << v.s91 << ", 92 " << v.s92 << ", 93 " << v.s93 << " (stored " << v.s93_stored
        << "), A " << v.a << ", B " << v.b << "}";
}

struct Shared {
    Values at_start[2];
    Values changed;
    u32 boots;
};
Shared &shared() { return *shared_page<Shared>(); }
Shared *const g_at_start = &shared();

Values read_values() {
    Values v{};
    v.s91 = in_task(TASK_UIMMI_ENGINE, [] { return ui_setting91(); });
    v.s92 = in_task(TASK_UIMMI_ENGINE, [] { return u32{ui_setting92()}; });
    v.s93 = in_task(TASK_UIMMI_ENGINE, [] { return ui_setting93(); });
    v.s93_stored = in_task(TASK_UIMMI_ENGINE, [] { return ui_setting93_stored(); });
    v.a = in_task(TASK_UIMMI_ENGINE, [] { return u32{ui_setting_a()}; });
    v.b = in_task(TASK_UIMMI_ENGINE, [] { return u32{ui_setting_b()}; });
    return v;
}

int scenario() {
    if (!settle_in_normal_mode()) {
        return 1;
    }
    Shared &s = shared();
    const u32 boot = s.boots++;
    s.at_start[boot] = read_values();
    if (boot == 0) {
        in_task(TASK_UIMMI_ENGINE, [] {
            ui_setting91_toggle();
            ui_setting92_toggle();
            ui_setting93_set(2);  // follows setting 91
            ui_setting_a_toggle(1);
            ui_setting_b_toggle(1);
            nvdefer_flush_all();
            return 0u;
        });
        task_sleep_ms(500);  // the writes reach flash
        s.changed = read_values();
    }
    return 0;
}

}  // namespace

namespace {

TEST(UiSettingsBoot, ToggledSettingsAreKeptAcrossARestart) {
    shared() = Shared{};
    sim::Board board;
    ASSERT_EQ(codeplug::program(board, codeplug::default_images()).ended, sim::Ended::RETURNED);
    for (int i = 0; i < 2; ++i) {
        const sim::Boot b = board.boot(scenario);
        ASSERT_EQ(b.ended, sim::Ended::RETURNED) << boot_end_name(b.ended);
        ASSERT_EQ(b.code, 0u);
    }
    const Shared &s = shared();
    const Values &first = s.at_start[0];
    EXPECT_NE(s.changed.s91, first.s91);
    EXPECT_NE(s.changed.s92, first.s92);
    EXPECT_NE(s.changed.a, first.a);
    EXPECT_NE(s.changed.b, first.b);
    EXPECT_EQ(s.changed.s93_stored, 2u);
    EXPECT_EQ(s.changed.s93, s.changed.s91) << "setting 93 follows setting 91";
    EXPECT_EQ(s.at_start[1], s.changed);
}

}  // namespace
