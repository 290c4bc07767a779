// tests/radio_hw/dsp_fixture.h: the board layer in one process with the parallel flash (its
// region 8 holding the simulated DSP image) and the DSP's model on the host port, in simulated
// time. Bodies that call the DSP link run in kernel threads (ThreadRunner).
#pragma once
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/hw/cfi_flash_model.h"
#include "platform/hw/dsp/dsp_model.h"
#include "platform/hw/regbus.h"
#include "radio_hw/dsp_cmd.h"
#include "radio_hw/dsp_link.h"
#include "runtime/identity.h"
#include "sim/dspimage.h"
#include "storage/evlog.h"
#include "storage/flash.h"
#include "tests/board/thread_runner.h"
#include "tests/runtime/fatal_text.h"
#include "tests/support/boot_ladder.h"
#include "tests/support/evlog_seen.h"

class DspTest : public testing::Test {
  protected:
    std::vector<u8> backing = std::vector<u8>(CFI_FLASH_BACKING_BYTES, 0);
    ThreadRunner threads;

    void SetUp() override {
        GTEST_FLAG_SET(death_test_style, "threadsafe");
        boot_ladder_up(BootRung::BOARD);
        board_set_product_code("VRXL400N");  // the factory's: 'N' at character 7, all bands
        cfi_flash_model_format(backing.data(), backing.size(), 0x1234);
        dspimage::write({backing.data(), CFI_FLASH_BYTES}, dspimage::Variant::LARGE);
        cfi_flash_model_attach(backing.data(), backing.size());
        flash_init();
    }
    void TearDown() override {
        if (dsp_is_running()) {
            dsp_mark_stopped();
        }
        cfi_flash_model_detach();
        boot_ladder_down();
    }

    void use_image(dspimage::Variant v) { dspimage::write({backing.data(), CFI_FLASH_BYTES}, v); }

    // The IO_HI start's DSP steps: load, 21 ms, mark running, command 0, command 36 with 0.
    u16 start_dsp() {
        u16 status = 0;
        EXPECT_TRUE(threads.run([&] {
            ASSERT_NE(dsp_load_image(), 0);
            kthread_delay(3);
            dsp_mark_running();
            status = dsp_send_cmd0();
            dsp_send_cmd36(0);
        }));
        return status;
    }

    static bool trace_has(const std::string &text) {
        const std::vector<std::string> &t = dsp_model_trace();
        return std::any_of(t.begin(), t.end(),
                           [&](const std::string &l) { return l.find(text) != std::string::npos; });
    }

    static bool recorded(s32 line) { return evlog_test_seen(line); }
};
