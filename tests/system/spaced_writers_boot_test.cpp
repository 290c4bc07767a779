// tests/system/spaced_writers_boot_test.cpp: every kind of spaced NV writer on a booted radio,
// through its owner's own operation in its owner's task: a change a minute after the start goes
// to flash at once; a second change 5 s later is held (NV still holds the first); 70 s on it has
// been written without any further change; then the power is cut (no power-down flush) and the
// next boot finds the last value on flash.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "bluetooth/bt_port.h"
#include "features/feat_time.h"
#include "location/gps_assist.h"
#include "net/rquery.h"
#include "p25sig/debug/p25log_tsbk.h"
#include "platform/kernel/kernel.h"
#include "runtime/task.h"
#include "sim/codeplug/codeplug.h"
#include "sim/codeplug/program.h"
#include "sim/supervisor.h"
#include "storage/nv_store.h"
#include "tests/support/booted.h"
#include "ui/engine/ui_key_lock.h"
#include "ui/engine/ui_light.h"
#include "ui/engine/ui_settings.h"
#include "ui/engine/ui_stored_text.h"
#include "ui/engine/uisvc_calendar.h"
#include "ui/engine/uisvc_clock.h"
#include "ui/screens/status_ind.h"

namespace {

constexpr u32 kMaxBytes = 5400;  // the largest NV item

struct Writer {
    const char *name;
    u32 item;
    void (*change)(u32 n);  // the owner's n-th change (1 or 2), made in its own task
};

void tsbk_table(u32 n) { in_task(TASK_CP, [n] { (void)p25log_set_osp(58, n == 1 ? 0 : 1); }); }
void tsbk_filter(u32 n) { in_task(TASK_CP, [n] { (void)p25log_set_class(1, n == 1 ? 1 : 0); }); }
void light_mode(u32 n) {
    in_task(TASK_UIMMI_ENGINE, [n] { ui_light_set_mode(n == 1 ? UI_LIGHT_TIMED : UI_LIGHT_ON); });
}
void setting_93(u32 n) { in_task(TASK_UIMMI_ENGINE, [n] { ui_setting93_set(n); }); }
void key_lock(u32 n) { in_task(TASK_UIMMI_ENGINE, [n] { ui_key_lock_user_set(n == 1 ? 1 : 0, 0); }); }
void signal_numeric(u32 n) {
    in_task(TASK_UIMMI_ENGINE, [n] { scr_signal_set_numeric(static_cast<u8>(n)); });
}
void hour_format(u32 n) {
    in_task(TASK_UIMMI_ENGINE, [n] {
        uisvc_clock_set_hour_format(n == 1 ? UI_HOUR_FORMAT_12 : UI_HOUR_FORMAT_24);
    });
}
void stored_text(u32 n) {
    in_task(TASK_UIMMI_ENGINE, [n] { ui_stored_text_write(n == 1 ? "first" : "second", n == 1 ? 5 : 6); });
}
void controller_id(u32 n) { in_task(TASK_PERS, [n] { rquery_set_controller_id(1000 + n); }); }
void tod_selection(u32 n) { in_task(TASK_PERS, [n] { tod_set_selection(static_cast<s16>(n)); }); }
void gps_position(u32 n) {
    in_task(TASK_PERS, [n] {
        const GpsPosition p{static_cast<s32>(n) * 1000, static_cast<s32>(n) * 2000, 10, 10 * n};
        gps_assist_write_position(&p);
    });
}
void gps_store(u32 n) {
    in_task(TASK_PERS, [n] {
        static u8 image[GPS_ASSIST_STORE_BYTES];
        std::memset(image, static_cast<int>(n), sizeof image);
        gps_assist_write_store(image);
    });
}
// The kit saves its settings text from its own threads; any task will do for the save itself.
void bt_settings(u32 n) {
    in_task(TASK_PERS, [n] { (void)bt_cfg_save(n == 1 ? "a = 1" : "a = 22", n == 1 ? 5 : 6); });
}

const Writer kWriters[] = {
    {"tsbk_tables_85", P25LOG_TSBK_NV_ITEM, tsbk_table},
    {"tsbk_filter_34", P25LOG_FILTER_NV_ITEM, tsbk_filter},
    {"light_mode_90", UI_LIGHT_NV_MODE, light_mode},
    {"setting_93", UI_NV_SETTING_93, setting_93},
    {"key_lock_51", UI_KEY_LOCK_NV, key_lock},
    {"signal_numeric_102", 102, signal_numeric},
    {"hour_format_108", UISVC_CLOCK_NV_FORMAT, hour_format},
    {"stored_text_100", UI_STORED_TEXT_NV, stored_text},
    {"controller_id_35", RQUERY_NV_ITEM, controller_id},
    {"tod_selection_63", FEAT_TIME_NV_SELECTION, tod_selection},
    {"gps_position_43", GPS_POSITION_NV_ITEM, gps_position},
    {"gps_store_42", GPS_ASSIST_NV_ITEM, gps_store},
    {"bt_settings_17", BT_NV_SETTINGS, bt_settings},
};

struct Shared {
    u32 row;
    u32 first_on_nv;   // NV held the first change at once
    u32 second_held;   // NV still held the first change right after the second
    u32 second_on_nv;  // 70 s on NV held something else: the second change
    u32 length;
    u8 last[kMaxBytes];   // the item as NV held it at the cut
    u8 first[kMaxBytes];  // the item after the first change
};
Shared *shared() { return shared_page<Shared>(); }
Shared *const g_at_start = shared();

void delay_ms(u32 ms) { kthread_delay((ms + KCLOCK_TICK_MS - 1) / KCLOCK_TICK_MS); }

u32 read_item(u32 item, u8 *out) {
    const u32 length = nv_item_length(item);
    return nv_read(item, out, length) == 1 ? length : 0;
}

int change_twice_then_cut() {
    if (!boot_settled()) {
        return 1;
    }
    Shared &s = *shared();
    const Writer &w = kWriters[s.row];
    delay_ms(61'000);  // the start's own writes of the item are a minute old
    static u8 before[kMaxBytes];
    const u32 before_length = read_item(w.item, before);
    w.change(1);
    s.length = read_item(w.item, s.first);
    s.first_on_nv = s.length != 0 && (before_length == 0 ||
                                      std::memcmp(before, s.first, s.length) != 0) ? 1 : 0;
    delay_ms(5'000);
    w.change(2);
    static u8 now[kMaxBytes];
    s.second_held = read_item(w.item, now) == s.length &&
                    std::memcmp(now, s.first, s.length) == 0 ? 1 : 0;
    delay_ms(70'000);
    (void)read_item(w.item, s.last);
    s.second_on_nv = std::memcmp(s.last, s.first, s.length) != 0 ? 1 : 0;
    return 0;  // the power is cut here: no power-down flush
}

// 1 when the item on flash is what NV held at the cut.
int last_value_on_flash() {
    while (!nv_begin()) {
        kthread_delay(1);
    }
    nv_end(nullptr);
    const Shared &s = *shared();
    static u8 stored[kMaxBytes];
    return read_item(kWriters[s.row].item, stored) == s.length &&
                   std::memcmp(stored, s.last, s.length) == 0
               ? 1
               : 0;
}

class SpacedWritersBoot : public testing::TestWithParam<u32> {};

TEST_P(SpacedWritersBoot, AHeldChangeIsOnFlashAMinuteLaterWithoutAnotherChange) {
    const Writer &w = kWriters[GetParam()];
    SCOPED_TRACE(w.name);
    sim::Board board;
    ASSERT_EQ(codeplug::program(board, codeplug::default_images()).ended, sim::Ended::RETURNED);
    *shared() = Shared{};
    shared()->row = GetParam();
    const sim::Boot cut = board.boot(change_twice_then_cut);
    ASSERT_EQ(cut.ended, sim::Ended::RETURNED) << boot_end_name(cut.ended);
    ASSERT_EQ(cut.code, 0);
    const Shared &s = *shared();
    EXPECT_EQ(s.first_on_nv, 1u) << "the first change a minute after the start is written at once";
    EXPECT_EQ(s.second_held, 1u) << "the second change inside the minute is held";
    EXPECT_EQ(s.second_on_nv, 1u) << "the held change is written when the minute is over";
    board.power_cycle();
    const sim::Boot next = board.boot(last_value_on_flash);
    ASSERT_EQ(next.ended, sim::Ended::RETURNED) << boot_end_name(next.ended);
    EXPECT_EQ(next.code, 1) << "the last value is on flash after the power cut";
}

INSTANTIATE_TEST_SUITE_P(Storage, SpacedWritersBoot,
                         testing::Range(0u, static_cast<u32>(std::size(kWriters))),
                         [](const testing::TestParamInfo<u32> &param) {
                             return std::string(kWriters[param.param].name);
                         });

}  // namespace
