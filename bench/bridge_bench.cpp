// bench/bridge_bench.cpp: a bridge between UART 1 and UART 2 at the highest baud code (115200,
// 10 bits a byte, so 11,520 bytes/s on the line), in virtual time. Each iteration puts a block on
// UART 1's far side (one way) or on both far sides (both ways) and runs the board until every byte
// has come out of the other UART; a byte lost or out of order ends the run with an error. Counted:
// bytes per virtual second through the bridge (per direction), and virtual seconds per wall second.
#include <benchmark/benchmark.h>

#include <string>

#include "board/gpio.h"
#include "board/platform.h"
#include "ports/portmgr.h"
#include "ports/uart_channel.h"
#include "ports/uart_port.h"
#include "platform/hw/board_models.h"
#include "platform/hw/leon2_model.h"
#include "platform/hw/regbus.h"
#include "platform/hw/uart_model.h"
#include "platform/kernel/kernel.h"
#include "platform/libc/libc_heap.h"
#include "hooks/heap.h"
#include "runtime/task.h"
#include "runtime/timer.h"
#include "tests/support/boot_ladder.h"

namespace {

constexpr u32 HIGHEST_BAUD_CODE = 7;
constexpr u64 STEP_MS = 1;  // the resolution of the measured virtual time
constexpr u64 LIMIT_MS = 60'000;

void ignore(TaskMessage *) {}

// The board layer in simulated time with the port manager's ports, UARTs 1 and 2 bridged.
struct BenchBridge {
    PortBridge record{};
    BenchBridge() {
        boot_ladder_up(BootRung::BOARD);
        for (unsigned u = 0; u < UART_UNITS; ++u) {
            uart_model_attach(u, {});
        }
        uart_port_system_init();
        for (u32 task : {TASK_SISCM_LOW_LATENCY, TASK_PERS, TASK_BUSY_BEE}) {
            task_create(task, ignore);
            task_resume(task);
            kernel_run_until_blocked();
            task_release(task);
            kernel_run_until_blocked();
        }
        portmgr_init();
        PortConfig c = PORT_CONFIG_DEFAULT;
        c.baud_code = HIGHEST_BAUD_CODE;
        port_set_config(portmgr_port_handle(2), &c);  // the bridge copies it to port 1
        portmgr_post_bridge(1, 2, 11, &PORTMGR_BRIDGE_OPS, &record);
        kernel_run_until_blocked();
    }
};

// The drivers' state lives for the process (their start-up runs once), so every run shares one
// board; it is left to the process's end.
BenchBridge &bench_bridge() {
    static BenchBridge *bridge = new BenchBridge;
    return *bridge;
}

unsigned unit(u32 port) { return uart_channel_unit_for_tests(port); }

std::string block(size_t n, u8 seed) {
    std::string s(n, '\0');
    for (size_t i = 0; i < n; ++i) {
        s[i] = static_cast<char>(seed + i * 7);
    }
    return s;
}

void run_bridge(benchmark::State &state, bool both_ways) {
    bench_bridge();
    const size_t n = static_cast<size_t>(state.range(0));
    const std::string up = block(n, 1);
    const std::string down = block(n, 2);
    u64 virtual_ns = 0;
    u64 bytes = 0;
    for (auto _ : state) {
        const u64 start = khw_now_ns();
        uart_model_test_inject(unit(1), up.data(), up.size());
        if (both_ways) {
            uart_model_test_inject(unit(2), down.data(), down.size());
        }
        std::string at2, at1;
        for (u64 ms = 0; ms < LIMIT_MS; ms += STEP_MS) {
            if (at2.size() >= n && (!both_ways || at1.size() >= n)) {
                break;
            }
            kernel_advance_ms(STEP_MS);
            at2 += uart_model_test_take_sent(unit(2));
            at1 += uart_model_test_take_sent(unit(1));
        }
        if (at2 != up || (both_ways && at1 != down)) {
            state.SkipWithError("bytes lost or out of order through the bridge");
            return;
        }
        virtual_ns += khw_now_ns() - start;
        bytes += n;
    }
    const double virtual_s = static_cast<double>(virtual_ns) / 1e9;
    state.counters["bytes_per_virtual_s"] = static_cast<double>(bytes) / virtual_s;
    state.counters["virtual_s_per_wall_s"] =
        benchmark::Counter(virtual_s, benchmark::Counter::kIsRate);
    state.counters["line_bytes_per_s"] = static_cast<double>(
        uart_baud(HIGHEST_BAUD_CODE) / UART_BITS_PER_BYTE);
}

void BM_UartBridgeOneWay(benchmark::State &state) { run_bridge(state, false); }
void BM_UartBridgeBothWays(benchmark::State &state) { run_bridge(state, true); }

BENCHMARK(BM_UartBridgeOneWay)->Arg(4096)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UartBridgeBothWays)->Arg(4096)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
