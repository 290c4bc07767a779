// tests/ui/engine/ui_engine_fixture.h: the board layer with the two tasks the UI engine's
// components talk to: the UIMMI_ENGINE task (8), which runs deferred calls and keeps every other
// message, and the PERS task (11), which keeps every message it is sent; the HAL task (9) and the
// UILOW task (7) keep theirs too. Messages are kept whole.
// The configuration databases are initialised and closed: a radio without a configuration.
#pragma once
#include <cstring>
#include <vector>

#include "platform/byteorder.h"
#include "runtime/message.h"
#include "storage/config_db.h"
#include "tests/board/board_layer_fixture.h"
#include "ui/engine/ui_head.h"
#include "ui/engine/ui_mode_common.h"
#include "ui/engine/ui_params.h"
#include "ui/screens/scr_display.h"
#include "ui/screens/scr_layer_ops.h"
#include "ui/screens/scr_manager.h"

class UiEngineTest : public BoardLayerTest {
  protected:
    using Bytes = std::vector<u8>;
    static inline std::vector<Bytes> pers_;
    static inline std::vector<Bytes> engine_;
    static inline std::vector<Bytes> hal_;
    static inline std::vector<Bytes> uilow_;

    void SetUp() override {
        BoardLayerTest::SetUp();
        db_init(true);  // the databases' layer up, all four closed
        // What one start of the engine keeps for the process: the last test's head records (on
        // the old heap), start-up parameters, display arrangement and windows.
        ui_heads_reset_for_tests();
        ui_params_reset_for_tests();
        ui_mode_common_reset_for_tests();
        scr_single_display_return(0);
        scr_manager_reset_for_tests();
        pers_.clear();
        engine_.clear();
        hal_.clear();
        uilow_.clear();
        task_create(TASK_PERS, [](TaskMessage *m) { pers_.push_back(copy(m)); });
        task_create(TASK_UIMMI_ENGINE, [](TaskMessage *m) { engine_.push_back(copy(m)); });
        task_create(TASK_HAL, [](TaskMessage *m) { hal_.push_back(copy(m)); });
        task_create(TASK_UILOW, [](TaskMessage *m) { uilow_.push_back(copy(m)); });
        for (u32 t : {TASK_PERS, TASK_UIMMI_ENGINE, TASK_HAL, TASK_UILOW}) {
            task_resume(t);
        }
        run();
        for (u32 t : {TASK_PERS, TASK_UIMMI_ENGINE, TASK_HAL, TASK_UILOW}) {
            task_release(t);
        }
        run();
    }

    // A test that brought the screens up takes the display down again while its kernel and heap
    // still stand: its timer and frame buffer belong to them.
    void TearDown() override {
        scr_display_hw_teardown();
        BoardLayerTest::TearDown();
    }

    static Bytes copy(const TaskMessage *m) {
        const u8 *b = reinterpret_cast<const u8 *>(m);
        return Bytes(b, b + m->length);
    }
    static u16 host_u16(const Bytes &m, u32 at) {
        u16 v;
        std::memcpy(&v, m.data() + at, 2);
        return v;
    }
    static u32 host_u32(const Bytes &m, u32 at) {
        u32 v;
        std::memcpy(&v, m.data() + at, 4);
        return v;
    }
    static u32 be32(const Bytes &m, u32 at) { return be32_get(m.data() + at); }
    static u16 be16(const Bytes &m, u32 at) { return be16_get(m.data() + at); }

    // The messages of one id, in order.
    static std::vector<Bytes> sent(const std::vector<Bytes> &box, u16 id) {
        std::vector<Bytes> out;
        for (const Bytes &m : box) {
            if (host_u16(m, 2) == id) {
                out.push_back(m);
            }
        }
        return out;
    }
};
