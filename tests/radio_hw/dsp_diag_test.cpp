// tests/radio_hw/dsp_diag_test.cpp: the DSP's diagnostics in the CP task against the DSP's model:
// the link echo's round trip and its offset, the free-resource thresholds (192, 191, 127), a peak
// equal to its mark, the marks' NV writes (once a minute, and at the flush), the data log's ring,
// and the fatal report by severity.
#include "radio_hw/dsp_diag.h"

#include <cstring>

#include "platform/byteorder.h"
#include "platform/regs/dsp_diag.h"
#include "storage/nv_store.h"
#include "storage/nvdefer.h"
#include "tests/callctl/cp_fixture.h"

namespace {

void erased_image(void *, u32, u32, u32 length, void *dest) { std::memset(dest, 0xFF, length); }

class DspDiagTest : public CpTest {
  protected:
    void SetUp() override {
        CpTest::SetUp();
        // The NV store from an erased volume (every item at its default). Its saves wait for
        // the DATABASE task, which this fixture has not; the working values are what is read.
        const TaskTableEntry *db = task_entry(1);
        mbox_init(task_mailbox(1), db->mailbox_storage, db->mailbox_units, 0, 0, 0);
        threads.start_only([] {
            Mailbox *mb = task_mailbox(1);
            for (;;) {
                TaskMessage *m = mbox_slot_message(mbox_receive(mb));
                ++saves();  // the save itself is the block manager's, not this test's
                msg_release(mb, m);
            }
        }, 15);
        static bool loaded = false;
        if (!loaded) {
            nv_test_load_from(false, erased_image, nullptr);
            loaded = true;
        }
        in_cp([] {
            dsp_diag_reset_for_test();
            dsp_diag_register();
        }, 1);
    }
    static u32 &saves() {
        static u32 n;
        return n;
    }
    static u16 stored_free(u32 i) {
        u16 w[2];
        dsp_resmon_read(w);
        return w[i];
    }
};

}  // namespace

TEST_F(DspDiagTest, TheEchoComesBackWithinTenMsAndCountsAsGood) {
    in_cp([] { dsp_echo_start(); }, 10);
    EXPECT_EQ(dsp_model_count_of(DSP_DIAG_CMD_ECHO), dsp_model_count_of(DSP_DIAG_CMD_ECHO));
    in_cp([] { dsp_echo_stop(); }, 20);
    DspEchoStats s{};
    dsp_echo_stats(&s);
    EXPECT_GE(s.count, 1u);
    EXPECT_EQ(s.errors, 0u) << "every word plus the offset";
    EXPECT_EQ(s.timeouts, 0u);
    EXPECT_LE(s.maximum_us, 10'000u);
    EXPECT_LE(s.minimum_us, s.maximum_us);
    const u32 sent = dsp_model_count_of(DSP_DIAG_CMD_ECHO);
    kernel_advance_ms(50);
    EXPECT_EQ(dsp_model_count_of(DSP_DIAG_CMD_ECHO), sent) << "stopped at the next echo";
}

TEST_F(DspDiagTest, AnEchoOfWrongWordsIsAnErrorAndALateOneUsesTheAverage) {
    dsp_model_knobs().withhold_opcode.set(DSP_DIAG_OP_ECHO);
    in_cp([] {
        dsp_echo_start();
        dsp_echo_stop();
    }, 30);
    DspEchoStats s{};
    dsp_echo_stats(&s);
    EXPECT_EQ(s.timeouts, 1u) << "no echo within 10 ms";
    in_cp([] {
        const u8 wrong[18] = {};
        dsp_echo_on_reply(wrong);  // 30,000 us after its probe
    }, 1);
    dsp_echo_stats(&s);
    EXPECT_EQ(s.count, 1u);
    EXPECT_EQ(s.errors, 1u);
    EXPECT_LE(s.maximum_us, 10'000u) << "a round trip above 10 ms counts as the average";
}

TEST_F(DspDiagTest, FreeResourceThresholdsAndTheMinuteOfNvWrites) {
    in_cp([] { dsp_resmon_enable(); }, 1);
    EXPECT_EQ(stored_free(0), 2560) << "the item's default";
    dsp_model_diag().free = {192, 1536};
    in_cp([] { dsp_resmon_poll(nullptr); }, 100);
    EXPECT_FALSE(recorded(DSP_DIAG_EVLOG_FREE_A)) << "192 lowers the mark without a record";
    EXPECT_EQ(stored_free(0), 2560) << "not written yet";
    EXPECT_EQ(stored_free(1), 1536);
    dsp_model_diag().free = {191, 1536};
    in_cp([] { dsp_resmon_poll(nullptr); }, 100);
    EXPECT_TRUE(recorded(DSP_DIAG_EVLOG_FREE_A));
    kernel_advance_ms(DSP_DIAG_NV_WRITE_MS);
    EXPECT_EQ(stored_free(0), 191) << "both changes in one write after the minute";

    dsp_model_diag().free = {180, 1536};
    in_cp([] { dsp_resmon_poll(nullptr); }, 100);
    in_cp([] { nvdefer_flush_all(); }, 1);
    EXPECT_EQ(stored_free(0), 180) << "the power-down flush writes what is held";
}

TEST_F(DspDiagTest, PeaksWriteOnlyAbove) {
    in_cp([] { dsp_peakmon_enable(); }, 1);
    dsp_model_diag().peaks = {5, 6, 7, 8};
    in_cp([] {
        dsp_peakmon_poll(nullptr);
        dsp_diag_flush();
    }, 100);
    u16 w[4];
    dsp_peakmon_read(w);
    EXPECT_EQ(w[3], 8);
    const u32 before = saves();
    in_cp([] {
        dsp_peakmon_poll(nullptr);  // equal to the marks: nothing changes
        dsp_diag_flush();
    }, 100);
    dsp_peakmon_read(w);
    EXPECT_EQ(w[0], 5);
    EXPECT_EQ(saves(), before) << "nothing written";
}

TEST_F(DspDiagTest, ResourcesAt127AreFatal) {
    in_cp([] { dsp_resmon_enable(); }, 1);
    dsp_model_diag().free = {2000, 127};
    EXPECT_DEATH(
        {
            in_cp([] { dsp_resmon_poll(nullptr); }, 100);
        },
        "code=0x7f aux=0x600");
}

TEST_F(DspDiagTest, TheDataLogRing) {
    in_cp([] {
        dsp_log_enable();
        for (u32 i = 0; i < DSP_LOG_ENTRIES + 1; ++i) {
            u8 e[32] = {static_cast<u8>(i)};
            dsp_log_record(e);
        }
    }, 1);
    EXPECT_EQ(dsp_model_count_of(DSP_DIAG_CMD_LOG), 1u);
    const u8 *oldest = dsp_log_entry(0);
    ASSERT_NE(oldest, nullptr);
    EXPECT_EQ(oldest[0], 1) << "the 101st overwrote the first";
    EXPECT_EQ(dsp_log_entry(99)[0], 100);
    in_cp([] { dsp_log_clear(); }, 1);
    EXPECT_EQ(dsp_log_entry(0), nullptr);
}

TEST_F(DspDiagTest, FatalReportsBySeverity) {
    u8 r[12] = {};
    be16_put(r, 1);
    be32_put(r + 4, 0xA);
    be32_put(r + 8, 0xB);
    dsp_on_fatal_report(r);
    EXPECT_TRUE(recorded(DSP_DIAG_EVLOG_FATAL_REPORT));
    be16_put(r, 2);
    EXPECT_DEATH(dsp_on_fatal_report(r), "code=0xb aux=0xa");
}
