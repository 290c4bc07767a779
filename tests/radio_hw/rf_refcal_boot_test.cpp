// tests/radio_hw/rf_refcal_boot_test.cpp: the reference oscillator calibration of the booted radio
// against the models: the FPGA model's oscillator runs fast by a knob's offset and the DSP model
// reports the frequency error of a test signal. The calibration reveals the offset; its
// verification, with the tolerance divisor of field 0x2B16, passes with that offset applied and
// fails without it; a configuration without the divisor gives the failed verdict and an event.
#include <gtest/gtest.h>
#include <sys/mman.h>

#include <cstdlib>
#include <string>

#include "platform/hw/dsp/dsp_model.h"
#include "platform/hw/fpga_rf/fpga_rf_model.h"
#include "platform/kernel/kernel.h"
#include "radio_hw/rf_ref.h"
#include "radio_hw/rf_refcal.h"
#include "sim/codeplug/codeplug.h"
#include "sim/codeplug/program.h"
#include "sim/supervisor.h"
#include "tests/support/evlog_seen.h"

namespace {

constexpr u32 kSignalHz = 851'012'500;
constexpr s32 kOscFastHz = 20;

struct Verdict {
    u32 calls;
    u32 verdict;
    s32 tx, rx, sum;
};
struct Seen {
    u32 reports;
    RfRefCalReport report;
    Verdict first;   // the calibration's own verdict slot (not called when it reports)
    Verdict with_offset;
    Verdict without_offset;
    u32 no_divisor_events;
    u32 state_after;
};
Seen *seen() {
    static Seen *s = static_cast<Seen *>(
        mmap(nullptr, sizeof(Seen), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0));
    return s;
}
Seen *const g_seen_at_start = seen();
Verdict *g_slot;

void keep_verdict(u32 verdict, s32 tx, s32 rx, s32 sum) {
    ++g_slot->calls;
    g_slot->verdict = verdict;
    g_slot->tx = tx;
    g_slot->rx = rx;
    g_slot->sum = sum;
}

void fast_oscillator() {
    fpga_rf_model_knobs().osc_hz = 26'000'000 + kOscFastHz;
    dsp_model_knobs().test_signal_hz = kSignalHz;
}

// Waits (simulated time) until the count moves, at most 5 s: 500 readings 2 ms apart, each a
// DSP request, take about 2 s.
void wait_for(const u32 *count) {
    for (u32 i = 0; i < 50 && *count == 0; ++i) {
        kthread_delay(100);
    }
}

int calibrate_and_verify() {
    kthread_delay(2'000);  // the radio is up
    evlog_test_clear();
    g_slot = &seen()->first;
    rf_refcal_request([](const RfRefCalReport *r) {
        seen()->report = *r;
        ++seen()->reports;
    }, keep_verdict, kSignalHz);
    wait_for(&seen()->reports);
    const s32 offset = static_cast<s32>(seen()->report.offset);
    g_slot = &seen()->with_offset;
    rf_refcal_verify(nullptr, keep_verdict, offset, offset);
    wait_for(&seen()->with_offset.calls);
    g_slot = &seen()->without_offset;
    rf_refcal_verify(nullptr, keep_verdict, 0, 0);
    wait_for(&seen()->without_offset.calls);
    seen()->no_divisor_events = evlog_test_seen(RF_REFCAL_EVLOG_NO_DIVISOR) ? 1 : 0;
    seen()->state_after = rf_refcal_state();
    return 0;
}

// A second request while the first waits for its channel: not started, the failure verdict,
// and the machine back at rest without a report.
int request_twice() {
    kthread_delay(2'000);
    g_slot = &seen()->with_offset;
    rf_refcal_request([](const RfRefCalReport *) { ++seen()->reports; }, keep_verdict, kSignalHz);
    rf_refcal_request([](const RfRefCalReport *) { ++seen()->reports; }, keep_verdict, kSignalHz);
    kthread_delay(3'000);
    seen()->state_after = rf_refcal_state();
    return 0;
}

Seen run(const codeplug::Images &images, sim::Scenario scenario = calibrate_and_verify) {
    sim::BoardOptions options;
    options.models_ready = fast_oscillator;
    sim::Board board(options);
    EXPECT_EQ(codeplug::program(board, images).ended, sim::Ended::RETURNED);
    *seen() = Seen{};
    const sim::Boot b = board.boot(scenario);
    EXPECT_EQ(b.ended, sim::Ended::RETURNED) << b.code;
    return *seen();
}

TEST(RfRefCalBoot, TheCalibrationRevealsTheOffsetAndTheVerificationJudgesIt) {
    const Seen s = run(codeplug::default_images());
    ASSERT_EQ(s.reports, 1u);
    EXPECT_EQ(s.first.calls, 0u) << "a calibration reports; it gives no verdict";
    EXPECT_EQ(s.report.frequency, kSignalHz);
    EXPECT_EQ(s.report.oscillator, 26'000'000u);
    EXPECT_EQ(s.report.divider, 1u);
    EXPECT_EQ(s.report.zero, 0u);
    EXPECT_EQ(s.report.sum2 % 1000, 0u) << "500 equal readings, doubled";
    // The oscillator runs fast by 20 Hz; the offset is what the receive chain must correct.
    EXPECT_EQ(static_cast<s32>(s.report.offset), -kOscFastHz);
    // With the offset applied the remaining error lies within the frequency / 4000 of field
    // 0x2B16; without it, it does not.
    EXPECT_EQ(s.with_offset.calls, 1u);
    EXPECT_EQ(s.with_offset.verdict, 1u);
    EXPECT_EQ(s.with_offset.rx, -kOscFastHz);
    EXPECT_EQ(s.with_offset.tx, -kOscFastHz);
    EXPECT_LE(std::abs(s.with_offset.sum), static_cast<s32>(kSignalHz / 4000));
    EXPECT_EQ(s.without_offset.calls, 1u);
    EXPECT_EQ(s.without_offset.verdict, 0u);
    EXPECT_EQ(s.without_offset.sum, 0);
    EXPECT_EQ(s.no_divisor_events, 0u);
    EXPECT_EQ(s.state_after, 0u);
}

// The divisor is programmed configuration: missing or 0, the verification fails with an event
// and the radio goes on.
TEST(RfRefCalBoot, AMissingOrZeroDivisorGivesTheFailedVerdictAndAnEvent) {
    const std::string text = codeplug::default_text();
    const std::string line = "    22 = 4000\n";
    const size_t at = text.find(line);
    ASSERT_NE(at, std::string::npos);
    for (const std::string &replacement : {std::string(), std::string("    22 = 0\n")}) {
        std::string patched = text;
        patched.replace(at, line.size(), replacement);
        const Seen s = run(codeplug::images_of(patched));
        ASSERT_EQ(s.reports, 1u) << replacement;
        EXPECT_EQ(s.with_offset.calls, 1u) << replacement;
        EXPECT_EQ(s.with_offset.verdict, 0u) << replacement;
        EXPECT_EQ(s.no_divisor_events, 1u) << replacement;
        EXPECT_EQ(s.state_after, 0u) << replacement;
    }
}

TEST(RfRefCalBoot, ARequestWhileOneRunsGivesTheFailedVerdict) {
    const Seen s = run(codeplug::default_images(), request_twice);
    EXPECT_EQ(s.reports, 0u);
    EXPECT_EQ(s.with_offset.calls, 1u);
    EXPECT_EQ(s.with_offset.verdict, 0u);
    EXPECT_EQ(s.state_after, 0u);
}

}  // namespace
