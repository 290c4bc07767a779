// tests/ui/engine/ui_prog_keys_boot_test.cpp: programmable key 0 (panel key 17) on a radio booted
// with the default configuration, which gives it the radio-assigned function id 100. Its press is
// forwarded to the radio side as 0x1C78 {100}; a second press before 0x1C79 is ignored, one after
// it is forwarded again. A lamp asked for before the head's key functions (0x1C77) is queued and
// replayed when they arrive: key 0's lamp event (126) starts then, and stops when the lamp is
// switched off; the panel's display picture (prog_key_lamp.png) is written for a reviewer. This
// board wires no key lamp to an output, so the strip's key-lamp dots stay dark. The PERS task's
// handler and UiPostEvent are wrapped (the test defines the wrappers and calls the real ones).
#include <gtest/gtest.h>

#include "tests/ui/screens/screen_boot.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "sim/codeplug/program.h"
#include "sim/inject.h"
#include "sim/panel.h"
#include "sim/supervisor.h"
#include "tests/support/booted.h"
#include "ui/engine/ui_head.h"
#include "ui/engine/ui_key_table.h"
#include "ui/engine/uimsg_head.h"
#include "ui/engine/uimsg_keys.h"

namespace {

constexpr u16 kAssigned = 100;  // key 0's radio-assigned id in the default configuration
constexpr u8 kLampFeature = 1;  // feature 1 is function 10, a function with a lamp
constexpr u32 kLampEventOfKey0 = 126;

struct Shared {
    u32 forwarded;  // 0x1C78 seen by the PERS task
    u32 last_id;
    u32 after_first, after_second, after_clear;
    u32 lamp_starts, lamp_stops;  // UI event 126 started and stopped
    u32 starts_queued, starts_replayed, stops_off;
    u32 png;
};
Shared &shared() { return *shared_page<Shared>(); }

std::string out_path(const char *name) { return std::string(RENDER_OUT_DIR) + "/" + name; }

void tap(const char *key) {
    sim::panel::press(key);
    task_sleep_ms(100);
    sim::panel::release(key);
    task_sleep_ms(300);
}

int scenario() {
    if (!settle_in_normal_mode()) {
        return 1;
    }
    task_sleep_ms(2'500);  // past the start check
    Shared &s = shared();
    static u8 node;
    if (in_task(TASK_UIMMI_ENGINE, [] { return u32{ui_current_head_node(&node)}; }) == 0) {
        return 2;
    }
    // The lamp before the head's key functions: queued, nothing lit.
    in_task(TASK_UIMMI_ENGINE, [] { ui_lamp_on(kLampFeature, node); });
    task_sleep_ms(200);
    s.starts_queued = s.lamp_starts;
    {
        UiMessageBuf<uimsg_1c77::ENTRIES + uimsg_1c77::ENTRY_BYTES> m(uimsg_1c77::ID);
        m.address(node, 0, node, 0);
        m.put8(uimsg_1c77::COUNT, 1);
        m.put16(uimsg_1c77::ENTRIES + uimsg_1c77::E_ID, kAssigned);
        m.put8(uimsg_1c77::ENTRIES + uimsg_1c77::E_FEATURE, kLampFeature);
        msg_send_copy(TASK_UIMMI_ENGINE, m.msg());
    }
    task_sleep_ms(300);
    s.starts_replayed = s.lamp_starts;
    s.png = sim::panel::display_write_to(out_path("prog_key_lamp.png")) ? 1 : 0;
    in_task(TASK_UIMMI_ENGINE, [] { ui_lamp_off(kLampFeature, node); });
    task_sleep_ms(300);
    s.stops_off = s.lamp_stops;

    tap("17");
    s.after_first = s.forwarded;
    tap("17");
    s.after_second = s.forwarded;
    sim::inject::raw(0x1C79, UIMSG_HEAD_BYTES, sim::inject::FROM_CURRENT);
    task_sleep_ms(200);
    tap("17");
    s.after_clear = s.forwarded;
    return 0;
}

}  // namespace

extern "C" void __real__Z19pers_handle_messageP11TaskMessage(TaskMessage *message);
extern "C" void __wrap__Z19pers_handle_messageP11TaskMessage(TaskMessage *message) {
    if (message->id == 0x1C76) {
        return;  // the test sends the key functions (0x1C77) in place of the programmed actions
    }
    if (message->id == 0x1C78) {
        Shared &s = shared();
        ++s.forwarded;
        s.last_id = uimsg_u16(message, 12);
        return;  // the test answers in place of the programmed actions (0x1C79)
    }
    __real__Z19pers_handle_messageP11TaskMessage(message);
}

extern "C" void __real__Z11UiPostEventhjj(u8 start, u32 code, u32 value);
extern "C" void __wrap__Z11UiPostEventhjj(u8 start, u32 code, u32 value) {
    if (code == kLampEventOfKey0) {
        ++(start != 0 ? shared().lamp_starts : shared().lamp_stops);
    }
    __real__Z11UiPostEventhjj(start, code, value);
}

namespace {

TEST(UiProgKeysBoot, ARadioAssignedKeyForwardsOncePer1C79AndItsLampReplays) {
    std::system((std::string("mkdir -p ") + RENDER_OUT_DIR).c_str());
    std::memset(&shared(), 0, sizeof(Shared));
    sim::BoardOptions options;
    options.panel_port = 0;  // the panel's display picture with its LED strip
    sim::Board board(options);
    ASSERT_EQ(codeplug::program(board, codeplug::default_images()).ended, sim::Ended::RETURNED);
    const sim::Boot b = board.boot(scenario);
    ASSERT_EQ(b.ended, sim::Ended::RETURNED) << boot_end_name(b.ended) << " " << b.code;
    const Shared &s = shared();
    EXPECT_EQ(s.starts_queued, 0u) << "queued until the key functions arrive";
    EXPECT_EQ(s.starts_replayed, 1u) << "replayed onto key 0";
    EXPECT_EQ(s.stops_off, 1u);
    EXPECT_EQ(s.png, 1u);
    EXPECT_EQ(s.after_first, 1u);
    EXPECT_EQ(s.last_id, kAssigned);
    EXPECT_EQ(s.after_second, 1u) << "ignored until 0x1C79";
    EXPECT_EQ(s.after_clear, 2u);
}

}  // namespace
