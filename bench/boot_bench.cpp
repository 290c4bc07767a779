// bench/boot_bench.cpp: the wall time of a boot of the firmware under the supervisor, from the
// fork to the moment all fifteen tasks are released, on a flash kept from an earlier boot. One
// iteration is one whole boot: fork, start-up, the scenario's return and the child's exit.
#include <benchmark/benchmark.h>

#include "platform/kernel/kernel.h"
#include "runtime/message.h"
#include "sim/supervisor.h"

namespace {

// The scenario thread runs at the lowest priority; the common release sets the transaction
// counter to its running range under the scheduler lock.
int until_released() {
    while (msg_seq_current() < MSG_SEQ_RUNNING) {
        kthread_delay(1);
    }
    return 0;
}

void BM_BootToTasksReleased(benchmark::State &state) {
    sim::Board board;
    if (board.boot(until_released).ended != sim::Ended::RETURNED) {  // lays the flash out
        state.SkipWithError("the first boot failed");
        return;
    }
    for (auto _ : state) {
        if (board.boot(until_released).ended != sim::Ended::RETURNED) {
            state.SkipWithError("a boot failed");
            return;
        }
    }
}
BENCHMARK(BM_BootToTasksReleased)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
