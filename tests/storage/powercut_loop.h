// tests/storage/powercut_loop.h: the loop of the storage power-cut tests. A calibration boot runs
// a row's operation without a cut and finds the flash steps it spans; the steps from a margin
// before it to a margin after it are shared among the row's parts, tests that run side by side.
// Each part cuts the power at every step of its share in turn, from the old flash image each
// time, and boots a check after each cut: the check must start without a fatal error and find
// the old or the new state, and once a cut has left the new state no later cut may show the old.
//
// RADIO_POWERCUT_STRIDE=n in the environment cuts at every n-th step of a share and always at its
// last one: the sanitizer run (make asan) uses it to look for memory errors on the recovery paths
// in a fraction of the time; the default run cuts at every step.
#pragma once
#include <gtest/gtest.h>
#include <sys/mman.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/hw/cfi_flash_model.h"
#include "sim/supervisor.h"

namespace powercut {

// The distance between two cut steps: RADIO_POWERCUT_STRIDE, or 1.
inline u32 step_stride() {
    const char *text = std::getenv("RADIO_POWERCUT_STRIDE");
    const long n = text != nullptr ? std::strtol(text, nullptr, 10) : 1;
    return n >= 1 && n <= 64 ? static_cast<u32>(n) : 1;
}

// The step after step within [.., last]: stride steps on (times a row's own factor), but never
// past last without cutting at last itself.
inline u32 next_step(u32 step, u32 last, u32 factor = 1) {
    const u32 next = step + step_stride() * factor;
    return step < last && next > last ? last : next;
}

// Keeps the board's flash image as it is now; the function returned puts it back and
// power-cycles the board.
inline std::function<void()> keep_image(sim::Board &board) {
    auto old = std::make_shared<const std::vector<u8>>(board.flash().image().begin(),
                                                       board.flash().image().end());
    return [&board, old] {
        std::copy(old->begin(), old->end(), board.flash().image().begin());
        board.power_cycle();
    };
}

// What the check after a cut found.
enum class Found { OLD, NEW, NEITHER };

struct Part {
    const char *name;   // the row's, in the trace of every step
    u32 part;           // this test's share, 0 to parts - 1
    u32 parts;
    u32 steps_at_start;  // the calibration boot's flash steps before and after the operation
    u32 steps_at_end;
    u32 margin;  // steps cut before and after the operation
    u32 stride = 1;  // a row of thousands of steps cuts at every stride-th (and the last)
    // A row of one owner's item write (whole-save atomicity is the block manager's own rows'
    // business) cuts at every step within `ends` steps of the operation's first and last step,
    // where its save starts and commits, and at every THIN_STRIDE-th step between, where it only
    // programs the image's body; 0 cuts at every step.
    u32 ends = 0;
};

// Odd, so the steps cut between the ends still meet every partial stage of a word program (the
// model's stage is the step number modulo 4) and of an erase (modulo 16).
constexpr u32 THIN_STRIDE = 7;
constexpr u32 OWNER_ROW_ENDS = 64;

// Whether a thinned row skips step: inside the operation, past its ends, off the stride.
inline bool thinned_out(const Part &p, u32 step) {
    const u32 op_first = p.steps_at_start + 1;
    const u32 op_last = p.steps_at_end;
    if (p.ends == 0 || step < op_first + p.ends || step + p.ends > op_last) {
        return false;
    }
    return (step - op_first) % THIN_STRIDE != 0;
}

// restore puts the old flash image back and power-cycles; during is the operation's boot; judge
// says what the check boot found (and describes it in *what for a failure).
inline void cut_at_every_step(sim::Board &board, const Part &p,
                              const std::function<void()> &restore, sim::Scenario during,
                              sim::Scenario check,
                              const std::function<Found(const sim::Boot &, std::string *)> &judge) {
    const u32 first = p.steps_at_start > p.margin ? p.steps_at_start - p.margin + 1 : 1;
    const u32 end = p.steps_at_end + p.margin;
    const u32 share = (end - first + p.parts) / p.parts;
    const u32 from = first + p.part * share;
    const u32 to = p.part + 1 == p.parts ? end : from + share - 1;
    testing::Test::RecordProperty("flash_steps", std::to_string(p.steps_at_end - p.steps_at_start));
    bool seen_new = false;
    for (u32 step = from;; step = next_step(step, to, p.stride)) {
        SCOPED_TRACE(testing::Message() << p.name << ", power cut at flash step " << step);
        if (step > to) {
            ASSERT_NE(p.part + 1, p.parts) << "the operation never completed";
            break;
        }
        if (step != to && thinned_out(p, step)) {
            continue;
        }
        restore();
        board.flash().cut_power_at_step(step);
        const sim::Boot cut = board.boot(during);
        ASSERT_TRUE(cut.ended == sim::Ended::POWER_CUT || cut.ended == sim::Ended::RETURNED)
            << boot_end_name(cut.ended);
        const sim::Boot next = board.boot(check);
        ASSERT_EQ(next.ended, sim::Ended::RETURNED) << boot_end_name(next.ended);  // no fatal
        std::string what;
        const Found found = judge(next, &what);
        ASSERT_NE(found, Found::NEITHER) << what;
        ASSERT_FALSE(seen_new && found != Found::NEW) << "a later cut lost a completed change";
        seen_new = seen_new || found == Found::NEW;
        if (cut.ended == sim::Ended::RETURNED) {
            ASSERT_EQ(found, Found::NEW) << what;
            break;
        }
    }
}

// The flash steps a calibration boot saw at the start and the end of a row's operation, in
// memory shared with the boots the supervisor forks.
struct StepWindow {
    u32 steps_at_start;
    u32 steps_at_end;
};
inline StepWindow *step_window() {
    static StepWindow *w = static_cast<StepWindow *>(
        mmap(nullptr, sizeof(StepWindow), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0));
    return w;
}

// The parallel flash's program and erase steps so far in this boot.
inline u32 flash_steps() { return cfi_flash_model_programs() + cfi_flash_model_erases(); }

}  // namespace powercut
