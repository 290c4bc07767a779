// bench/coap_bench.cpp: CoAP requests through the socket layer and the application interface: a
// peer sends a confirmable GET to port 5683, the socket layer hands it to task 10, the core moves
// it to the PERS task, the CoAP layer answers it from a resource, and the answer goes back out
// through task 10. The rate counted is requests answered per wall second, for a small body (the
// time-and-party body, one datagram) and for the first block of a 1,500-byte body.
//
// The tasks and the interface are built once per process, as on the board: api_start runs once.
#include <benchmark/benchmark.h>

#include <vector>

#include "api/api_core.h"
#include "platform/kernel/kernel.h"
#include "runtime/message.h"
#include "runtime/task.h"
#include "sockets/net_socket.h"
#include "storage/config_db.h"
#include "tests/support/boot_ladder.h"
#include "tests/api/api_test_resources.h"

namespace {

constexpr u32 RADIO = 0x0A4D0002;
constexpr u32 PEER = 0x0A4D0001;

void ignore(TaskMessage *) {}

void bench_api_up() {
    static bool up = false;
    if (up) {
        return;
    }
    up = true;
    boot_ladder_up(BootRung::TASKS);
    // The CP task keeps the voice group's voice-activity observer.
    for (u32 task : {TASK_SISCM_LOW_LATENCY, TASK_PERS, TASK_BUSY_BEE, TASK_CP}) {
        task_create(task, ignore);
        task_resume(task);
        kernel_run_until_blocked();
        task_release(task);
        kernel_run_until_blocked();
    }
    msg_post_call(TASK_PERS, [](void *) {
        db_init(true);
        net_service_init(0, 0);
        net_test_add_address(RADIO);
        api_start();
        api_test_resources_create();
    });
    kernel_run_until_blocked();
}

// A CON GET of path (one or two segments) with message id mid.
std::vector<u8> get_request(const char *first, const char *second, u16 mid) {
    std::vector<u8> d = {0x40, 0x01, static_cast<u8>(mid >> 8), static_cast<u8>(mid)};
    const std::string a = first;
    const std::string b = second;
    d.push_back(static_cast<u8>(0xB0 | a.size()));
    d.insert(d.end(), a.begin(), a.end());
    d.push_back(static_cast<u8>(b.size()));
    d.insert(d.end(), b.begin(), b.end());
    return d;
}

void run_requests(benchmark::State &state, const char *second) {
    bench_api_up();
    std::vector<u8> reply(2048);
    u16 mid = 1;
    u16 port = 40000;
    u64 answered = 0;
    for (auto _ : state) {
        // A fresh source port every round: each request is a new exchange, never a duplicate.
        const std::vector<u8> request = get_request("test", second, mid++);
        net_test_datagram(API_PORT, PEER, port, request.data(), static_cast<u16>(request.size()));
        port = static_cast<u16>(port == 60000 ? 40000 : port + 1);
        kernel_run_until_blocked();
        NetTestDatagram d{};
        while (net_test_take_datagram(&d, reply.data(), static_cast<u16>(reply.size()))) {
            ++answered;
        }
        if ((mid & 0x3F) == 0) {
            kernel_advance_ms(1100);  // answered exchanges leave after their second
        }
    }
    state.counters["requests_per_s"] =
        benchmark::Counter(static_cast<double>(answered), benchmark::Counter::kIsRate);
    state.counters["answers_per_request"] = benchmark::Counter(
        static_cast<double>(answered), benchmark::Counter::kAvgIterations);
}

void BM_CoapGetSmallBody(benchmark::State &state) { run_requests(state, "party"); }
void BM_CoapGetFirstBlockOfLongBody(benchmark::State &state) { run_requests(state, "big"); }

}  // namespace

BENCHMARK(BM_CoapGetSmallBody)->UseRealTime();
BENCHMARK(BM_CoapGetFirstBlockOfLongBody)->UseRealTime();
BENCHMARK_MAIN();
