// tests/bluetooth/bt_nv_powercut_test.cpp: a power cut at every flash step of each Bluetooth NV
// writer's representative write: the kit's settings (NV item 17) replaced by a text of the
// longest length, the known devices (NV item 18) growing from one entry to two, the start-up
// settings (NV item 19) changed by the user's request over a stored value, and the connected
// mark (NV item 20) set at a mode change with a device connected. The next boot starts without a
// fatal error and reads the old value or the new one, never a broken record.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "bluetooth/bt_port.h"
#include "bluetooth/btapp_mgr.h"
#include "bluetooth/btlist.h"
#include "platform/kernel/kernel.h"
#include "runtime/task.h"
#include "runtime/timer.h"
#include "storage/nv_store.h"
#include "tests/bluetooth/bt_boot_fixture.h"
#include "tests/storage/nv_session.h"
#include "tests/storage/powercut_loop.h"

namespace {

using powercut::flash_steps;
using Shared = powercut::StepWindow;
Shared *shared() { return powercut::step_window(); }
Shared *const g_shared_at_start = shared();  // mapped before the first fork

constexpr u64 kKnown = 0x0000A0B0C0D00009ULL;
constexpr u64 kSecond = 0x0000A0B0C0D00001ULL;

void loaded() {
    nvsession::session_when_loaded();
    nv_end(nullptr);
}

// The row under test, set before the boots are forked.
u32 g_row;

// --- The writers' operations (each in a boot of its own).

// NV item 17: the kit saves its settings text.
void save_kit_text(char fill, u32 length) {
    static char text[BT_SETTINGS_MAX];
    std::memset(text, fill, sizeof text);
    bt_cfg_init();
    (void)bt_cfg_save(text, length);
}
void nv17_before() { save_kit_text('a', 40); }
void nv17_during() { save_kit_text('b', BT_SETTINGS_MAX); }

// NV item 18: the paired devices saved by the application.
void save_known(u32 devices) {
    static u32 n;
    n = devices;
    in_task(TASK_PERS, [] {
        btlist_create();
        btlist_add(kKnown, 1, 0, 1, 0, nullptr, "Known G");
        if (n > 1) {
            btlist_add(kSecond, 0, 0, 1, 0, nullptr, "Headset A");
        }
        btapp_known_save();
    });
}
void nv18_before() { save_known(1); }
void nv18_during() { save_known(2); }

// NV item 19: the application's start stores its settings; the user's request changes the
// start-up connection mode.
void nv19_before() { btboot::ui_request(1, 0); }
void nv19_during() {
    btboot::ui_request(1, 0);
    btboot::ui_request(2, 3);
}

// NV item 20: a mode change while a device is connected.
void nv20_before() {}
void nv20_during() {
    in_task(TASK_PERS, [] {
        btlist_create();
        btlist_add(kKnown, 1, 0, 1, 0, nullptr, "Known G");
        (void)btlist_set_state_by_address(kKnown, 1);
        btapp_on_mode_change();
    });
}

struct Row {
    const char *name;
    u32 item;
    u32 bytes;
    void (*before)();
    void (*during)();
};
const Row kRows[] = {
    {"nv17_kit_settings", BT_NV_SETTINGS, BT_SETTINGS_ITEM_BYTES, nv17_before, nv17_during},
    {"nv18_known_devices", BTAPP_NV_KNOWN, BTAPP_KNOWN_BYTES, nv18_before, nv18_during},
    {"nv19_settings", BTAPP_NV_SETTINGS, 2, nv19_before, nv19_during},
    {"nv20_connected", BTAPP_NV_CONNECTED, 1, nv20_before, nv20_during},
};

void wait_for_flash() {
    kthread_delay(10);
    while (nv_test_saving()) {
        kthread_delay(1);
    }
}

int before() {
    loaded();
    task_sleep_ms(2000);  // the start and the block manager settle
    kRows[g_row].before();
    wait_for_flash();
    return 0;
}

int during() {
    loaded();
    task_sleep_ms(2000);
    shared()->steps_at_start = flash_steps();
    kRows[g_row].during();
    wait_for_flash();
    shared()->steps_at_end = flash_steps();
    return 0;
}

// What the item holds: 0 for no value, else a hash of its bytes (never 0).
int read_item() {
    loaded();
    static u8 image[BT_SETTINGS_ITEM_BYTES];
    const Row &row = kRows[g_row];
    if (nv_read(row.item, image, row.bytes) == 0) {
        return 0;
    }
    u32 h = 2166136261u;
    for (u32 i = 0; i < row.bytes; ++i) {
        h = (h ^ image[i]) * 16777619u;
    }
    return static_cast<int>((h & 0x7FFFFFF) | 1);
}

// The longest record's steps are shared among parts that run side by side.
struct Case {
    u32 row;
    u32 part;
    u32 parts;
};
const Case kCases[] = {{0, 0, 4}, {0, 1, 4}, {0, 2, 4}, {0, 3, 4}, {1, 0, 1}, {2, 0, 1}, {3, 0, 1}};

class BtNvPowerCut : public testing::TestWithParam<Case> {};

TEST_P(BtNvPowerCut, OldOrNewRecordAfterACutAtEveryStep) {
    const Case c = GetParam();
    g_row = c.row;
    sim::Board board;
    ASSERT_EQ(board.boot(before).ended, sim::Ended::RETURNED);
    const u32 old_code = board.boot(read_item).code;
    const auto restore = powercut::keep_image(board);

    restore();
    ASSERT_EQ(board.boot(during).ended, sim::Ended::RETURNED);
    const Shared cal = *shared();
    ASSERT_GT(cal.steps_at_end, cal.steps_at_start);
    const u32 new_code = board.boot(read_item).code;
    ASSERT_NE(new_code, old_code) << "the operation changed nothing";
    ASSERT_NE(new_code, 0u);

    powercut::cut_at_every_step(
        board, {kRows[g_row].name, c.part, c.parts, cal.steps_at_start, cal.steps_at_end, 4, 1,
                powercut::OWNER_ROW_ENDS}, restore,
        during, read_item, [&](const sim::Boot &b, std::string *what) {
            *what = std::string(kRows[g_row].name) + " reads " + std::to_string(b.code);
            return b.code == new_code   ? powercut::Found::NEW
                   : b.code == old_code ? powercut::Found::OLD
                                        : powercut::Found::NEITHER;
        });
}

INSTANTIATE_TEST_SUITE_P(Bluetooth, BtNvPowerCut, testing::ValuesIn(kCases), [](const auto &p) {
    return std::string(kRows[p.param.row].name) + "_" + std::to_string(p.param.part);
});

}  // namespace
