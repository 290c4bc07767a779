// tests/radio_hw/rf_level_boot_test.cpp: the squelch detector's selectable levels in the booted
// radio, with a configuration whose four selectable levels differ: the most sensitive request
// wins, and the detector's pair goes to the DSP with command 46; the RF status word and byte
// carry the detectors' states of the last report.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/byteorder.h"
#include "platform/hw/dsp/dsp_model.h"
#include "radio_hw/rf_level.h"
#include "runtime/message.h"
#include "runtime/task.h"
#include "runtime/timer.h"
#include "sim/codeplug/codeplug.h"
#include "sim/codeplug/program.h"
#include "sim/supervisor.h"
#include "tests/support/booted.h"

namespace {

constexpr u32 kFreq = 851'025'000;

// Runs fn in IO_HI, where the detectors live, and waits for it.
void in_iohi(void (*fn)(void)) {
    void *payload = msg_alloc_call(
        TASK_IO_HI,
        [](void *p) {
            void (*f)(void);
            std::memcpy(&f, p, sizeof f);
            f();
        },
        sizeof fn);
    std::memcpy(payload, &fn, sizeof fn);
    msg_post(TASK_IO_HI);
    task_sleep_ms(50);
}

// The squelch detector's (low, high) pair of the last command 46, in tenths of a dBm.
std::pair<s16, s16> squelch_pair(void) {
    const std::vector<DspModelRequest> &r = dsp_model_requests();
    for (auto it = r.rbegin(); it != r.rend(); ++it) {
        if (it->command == 46 && it->args.size() == 4 && it->args[1].data.size() >= 4) {
            const u8 *d = it->args[1].data.data();
            return {static_cast<s16>(be16_get(d)), static_cast<s16>(be16_get(d + 2))};
        }
    }
    return {0, 0};
}

void configure_squelch(void) {
    RfDetectorSetup setup{};
    setup.squelch_detector_on = 1;
    setup.use_band_thresholds = 1;
    rf_det_configure_for_freq(setup, kFreq);
}

// Bit n set: step n saw another pair.
int select_levels(void) {
    task_sleep_ms(2000);
    int failed = 0;
    in_iohi([] { rf_det_level_reset(kFreq); configure_squelch(); });
    failed |= squelch_pair() == std::pair<s16, s16>{-1190, -1150} ? 0 : 1;  // none selected
    in_iohi([] { rf_det_level_select(1, kFreq); configure_squelch(); });
    failed |= squelch_pair() == std::pair<s16, s16>{-1140, -1100} ? 0 : 2;
    in_iohi([] { rf_det_level_select(2, kFreq); configure_squelch(); });   // -120: more sensitive
    failed |= squelch_pair() == std::pair<s16, s16>{-1260, -1200} ? 0 : 4;
    in_iohi([] { rf_det_level_select(3, kFreq); configure_squelch(); });   // -105: less
    failed |= squelch_pair() == std::pair<s16, s16>{-1260, -1200} ? 0 : 8;
    in_iohi([] { rf_det_level_reset(kFreq); rf_det_level_select(0, kFreq); configure_squelch(); });
    failed |= squelch_pair() == std::pair<s16, s16>{-1030, -1000} ? 0 : 16;
    return failed;
}

// The status word and byte around detector reports: (word, byte) after each step.
struct StatusSeen {
    u32 word[3];
    u8 byte[3];
};
StatusSeen *status_seen(void) { return shared_page<StatusSeen>(); }
StatusSeen *const g_status_seen_at_start = shared_page<StatusSeen>();

int report_states(void) {
    task_sleep_ms(2000);
    in_iohi([] {
        RfDetectorSetup setup{};
        rf_det_configure_for_freq(setup, kFreq);  // no detector: a report has no state to give
        rf_det_on_report(0, kFreq, 0);
        status_seen()->word[0] = rf_get_status_word();
        status_seen()->byte[0] = rf_status_byte();
        configure_squelch();  // the squelch detector, kind 0, as detector 0
        rf_det_on_report(0, kFreq, 1);
        status_seen()->word[1] = rf_get_status_word();
        status_seen()->byte[1] = rf_status_byte();
        rf_det_on_report(0, kFreq, 0);
        status_seen()->word[2] = rf_get_status_word();
        status_seen()->byte[2] = rf_status_byte();
    });
    return 0;
}

TEST(RfLevelBoot, TheStatusWordCarriesTheDetectorStatesOfTheLastReport) {
    std::memset(status_seen(), 0, sizeof(StatusSeen));
    sim::Board board;
    ASSERT_EQ(codeplug::program(board, codeplug::default_images()).ended, sim::Ended::RETURNED);
    const sim::Boot boot = board.boot(report_states);
    ASSERT_EQ(boot.ended, sim::Ended::RETURNED);
    const StatusSeen &s = *status_seen();
    EXPECT_EQ(s.word[0], 0u) << "no detector reports no state";
    EXPECT_EQ(s.byte[0], 0u);
    EXPECT_EQ(s.word[1], 2u) << "kind 0 above";
    EXPECT_EQ(s.byte[1], 2u);
    EXPECT_EQ(s.word[2], 1u) << "kind 0 below";
    EXPECT_EQ(s.byte[2], 1u);
}

TEST(RfLevelBoot, TheMostSensitiveSelectedLevelWins) {
    std::string cfg = codeplug::default_text();
    // Selectable levels 0..3 are the pairs of fields 19/20, 13/14, 15/16 and 17/18.
    const std::pair<const char *, const char *> edits[] = {
        {"    13 = 115\n    14 = 4\n", "    13 = 110\n    14 = 4\n"},
        {"    15 = 115\n    16 = 4\n", "    15 = 120\n    16 = 6\n"},
        {"    17 = 115\n    18 = 4\n", "    17 = 105\n    18 = 4\n"},
        {"    19 = 115\n    20 = 4\n", "    19 = 100\n    20 = 3\n"},
    };
    for (const auto &[from, to] : edits) {
        const size_t at = cfg.find(from);
        ASSERT_NE(at, std::string::npos) << from;
        cfg.replace(at, std::strlen(from), to);
    }
    sim::Board board;
    ASSERT_EQ(codeplug::program(board, codeplug::images_of(cfg)).ended, sim::Ended::RETURNED);
    const sim::Boot boot = board.boot(select_levels);
    ASSERT_EQ(boot.ended, sim::Ended::RETURNED);
    EXPECT_EQ(boot.code, 0u);
}

}  // namespace
