// tests/otap/otap_nv_powercut_test.cpp: a power cut at every flash step of the two OTAP journal
// items' writes, each made by its owner in the FS_CLIENT task over a radio that holds neither:
// the pending activation request (NV item 55) and the last result (NV item 56). The next boot
// starts without a fatal error and reads the item absent (the old state) or whole and new.
#include <gtest/gtest.h>

#include <string>

#include "otap/activation/otap_activation.h"
#include "otap/transfer/otap_entity_record.h"
#include "platform/kernel/kernel.h"
#include "runtime/message.h"
#include "runtime/task.h"
#include "runtime/timer.h"
#include "storage/nv_store.h"
#include "tests/storage/nv_session.h"
#include "tests/storage/powercut_loop.h"
#include "tests/support/booted.h"

namespace {

using powercut::flash_steps;
using Shared = powercut::StepWindow;
Shared *shared() { return powercut::step_window(); }
Shared *const g_shared_at_start = shared();  // mapped before the first fork

constexpr int kOld = 0;  // nothing stored
constexpr int kNew = 1;
constexpr int kTorn = 2;

void loaded() {
    nvsession::session_when_loaded();
    nv_end(nullptr);
}

volatile u32 g_done;

// The operation's boot: store runs in FS_CLIENT and the boot waits for its completion.
int operation(void (*store)(void)) {
    loaded();
    task_sleep_ms(2000);  // the start and the block manager settle
    shared()->steps_at_start = flash_steps();
    g_done = 0;
    using Store = void (*)(void);
    void *payload = msg_alloc_call(TASK_FS_CLIENT, [](void *p) { (*static_cast<Store *>(p))(); },
                                   sizeof(Store));
    *static_cast<Store *>(payload) = store;
    msg_post(TASK_FS_CLIENT);
    while (g_done == 0) {
        kthread_delay(1);
    }
    kthread_delay(10);
    while (nv_test_saving()) {
        kthread_delay(1);
    }
    shared()->steps_at_end = flash_steps();
    return 0;
}

int store_pending() {
    return operation([] { otap_pending_request_store(0x0C000001, 7, 1, [] { g_done = 1; }); });
}
int store_last_result() {
    return operation([] { otap_last_result_store(0x0C000001, 3, [] { g_done = 1; }); });
}

int read_pending() {
    loaded();
    u32 sufi = 0;
    u32 requester = 0;
    u32 type = 0;
    otap_pending_request_read(&sufi, &requester, &type);
    if (sufi == OTAP_SUFI_NONE) {
        return kOld;
    }
    return sufi == 0x0C000001 && requester == 7 && type == 1 ? kNew : kTorn;
}
int read_last_result() {
    loaded();
    u8 raw[8];
    if (nv_read(OTAP_NV_LAST_RESULT, raw, sizeof raw) != 1) {
        return kOld;
    }
    u32 sufi = 0;
    u32 result = 0;
    otap_last_result_read(&sufi, &result);
    return sufi == 0x0C000001 && result == 3 ? kNew : kTorn;
}

struct Row {
    const char *name;
    sim::Scenario during;
    sim::Scenario check;
};
const Row kRows[] = {
    {"pending_request_55", store_pending, read_pending},
    {"last_result_56", store_last_result, read_last_result},
};

class OtapNvPowerCut : public testing::TestWithParam<Row> {};

TEST_P(OtapNvPowerCut, AbsentOrTheWholeNewValueAfterACutAtEveryStep) {
    const Row &r = GetParam();
    sim::Board board;
    ASSERT_EQ(board.boot(r.check).code, kOld);
    const auto restore = powercut::keep_image(board);
    restore();
    ASSERT_EQ(board.boot(r.during).ended, sim::Ended::RETURNED);
    const Shared cal = *shared();
    ASSERT_GT(cal.steps_at_end, cal.steps_at_start);
    ASSERT_EQ(board.boot(r.check).code, kNew);
    powercut::cut_at_every_step(
        board, {r.name, 0, 1, cal.steps_at_start, cal.steps_at_end, 4, 1,
                powercut::OWNER_ROW_ENDS}, restore, r.during,
        r.check, [](const sim::Boot &b, std::string *what) {
            *what = "the item reads " + std::to_string(b.code);
            return b.code == kNew   ? powercut::Found::NEW
                   : b.code == kOld ? powercut::Found::OLD
                                    : powercut::Found::NEITHER;
        });
}

INSTANTIATE_TEST_SUITE_P(Otap, OtapNvPowerCut, testing::ValuesIn(kRows),
                         [](const testing::TestParamInfo<Row> &param) {
                             return std::string(param.param.name);
                         });

}  // namespace
