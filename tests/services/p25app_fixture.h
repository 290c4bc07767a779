// tests/services/p25app_fixture.h: the P25 application's data side in the PERS task over the
// data request queue (databases closed, tests/services/dreq_fixture.h): the application, its
// hooks, the scan hold, the talkgroup functions, the data mode, its companions and the arbiter,
// each from its start; and data access clients that record what they are told.
#pragma once
#include <string>
#include <vector>

#include "net/dsvc_access.h"
#include "services/p25app.h"
#include "services/p25app_data.h"
#include "services/p25app_hold.h"
#include "services/p25app_ready.h"
#include "services/sreq_dmode.h"
#include "tests/services/dreq_fixture.h"

// What the recording clients were told, in order: "<tag><N> result <busy> <code>",
// "<tag><N> released", "<tag><N> ended".
inline std::vector<std::string> &access_calls() {
    static std::vector<std::string> calls;
    return calls;
}

template <char Tag, int N>
const DataAccessClientOps *recording_access_client() {
    static const std::string name = std::string(1, Tag) + std::to_string(N);
    static const DataAccessClientOps ops = {
        [](u32 busy, u32 code) {
            access_calls().push_back(name + " result " + std::to_string(busy) + " " +
                                     std::to_string(code));
        },
        [] { access_calls().push_back(name + " released"); },
        [](u32, u32) { access_calls().push_back(name + " ended"); },
    };
    return &ops;
}

class P25AppDataSideTest : public DreqTest {
  protected:
    void SetUp() override {
        DreqTest::SetUp();
        access_calls().clear();
        // BUSY_BEE hands idle deferrals back: the data mode listens again once the radio is idle.
        bind(TASK_BUSY_BEE, task_reject_message);
        in_pers([] {
            p25app_reset_for_tests();
            p25app_hooks_create();
            p25app_hold_reset_for_tests();
            p25app_ready_reset_for_tests();
            p25app_data_reset_for_tests();
            sreq_dmode_reset_for_tests();
            dsvc_reset_for_tests();
        });
    }
    void TearDown() override {
        in_pers([] {
            p25app_data_reset_for_tests();
            p25app_hold_reset_for_tests();
            p25app_ready_reset_for_tests();
            p25app_reset_for_tests();
        });
        DreqTest::TearDown();
    }
    static void advance(u64 ms) {
        kernel_advance_ms(ms);
        run();
    }
};
