// bench/pers_bench.cpp: messages through the PERS task's handler: the UI pre-filter, the radio
// state's pre-processing, the dispatch by personality and the event fan-out, for a mix as a
// running radio sees it (call-control notifications, UI requests and reports, PERS requests,
// ids no one handles), in the P25 personality. Each iteration posts a batch of BATCH messages
// to the PERS task and lets every task drain its mailbox; the figure is wall time per message,
// the mailbox's own cost included.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "platform/kernel/kernel.h"
#include "runtime/message.h"
#include "runtime/task.h"
#include "services/pers_state.h"
#include "services/pers_task.h"
#include "tests/services/pers_sinks.h"

namespace {

constexpr u32 BATCH = 64;

void bench_up() {
    pers_sinks::up_once();
    pers_set_personality_for_tests(PERS_P25);
}

struct Sample {
    MessageId id;
    u8 node;   // byte 10, the source node
    u32 word;  // the u32 at 12
};

// The mix: notifications of call control, UI requests of a control head (node 8), the radio's
// own reports, PERS requests and an id of a block no one handles.
constexpr Sample kMix[] = {
    {0x0C10, 0, 0}, {0x0C06, 0, 0}, {0x0C07, 0, 0}, {0x1C04, 8, 1}, {0x1C88, 8, 4},
    {0x1CDA, 8, 0}, {0x2C30, 8, 2}, {0x2838, 8, 1}, {0x1400, 0, 0}, {0x3000, 0, 0},
    {0x0C1D, 0, 0}, {0x1CC1, 8, 3}, {0x2816, 0, 5}, {0x1C15, 8, 9}, {0x2C09, 4, 1},
    {0x1D1A, 8, 0},
};

void BM_PersDispatchMix(benchmark::State &state) {
    bench_up();
    std::vector<std::vector<u8>> messages;
    for (const Sample &s : kMix) {
        std::vector<u8> m(24, 0);
        const TaskMessage head{24, s.id, MSG_KIND_INLINE};
        std::memcpy(m.data(), &head, sizeof head);
        m[8] = 8;
        m[10] = s.node;
        std::memcpy(m.data() + 12, &s.word, sizeof s.word);
        messages.push_back(std::move(m));
    }
    u64 sent = 0;
    for (auto _ : state) {
        for (u32 i = 0; i < BATCH; ++i) {
            msg_send_copy(TASK_PERS,
                          reinterpret_cast<const TaskMessage *>(messages[i % messages.size()].data()));
        }
        kernel_run_until_blocked();
        sent += BATCH;
    }
    state.counters["ns_per_message"] = benchmark::Counter(
        static_cast<double>(sent), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_PersDispatchMix)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
