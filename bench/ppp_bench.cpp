// bench/ppp_bench.cpp: PPP throughput at 115,200 bit/s. The radio runs in real time under the
// supervisor with serial port 1 on a pseudo-terminal at 115,200 bit/s (the UART model moves each
// byte in ten bit times), the project's PPP peer (tests/net/ppp_peer.py) on it in a network
// namespace; echo requests of one size go to the radio with four kept in flight
// (tests/net/echo_window.py: a new one as each answer comes), the answers come back over the
// same line. Figures: IP bytes per second each way, and that as a
// share of the line's 11,520 bytes per second (HDLC framing, escapes, FCS and the peer's and
// radio's turnaround make up the rest).
//
// Needs root (a network namespace and a TUN interface); without it the benchmark says so.
#include <benchmark/benchmark.h>

#include <memory>
#include <regex>
#include <string>

#include "tests/net/ppp_radio.h"

namespace {

using namespace pppradio;

constexpr double LINE_BYTES_PER_S = 115'200.0 / 10.0;

struct Link {
    RadioOnPty radio;
    netns::Tool peer;
    bool up = false;
};

// One link for every size; it ends (the peer, then the radio) when the program does.
Link *open_link() {
    static std::unique_ptr<Link> link;
    if (link == nullptr) {
        link = std::make_unique<Link>();
        link->up = RadioOnPty::until([](const Shared &s) { return s.state == DCLIENT_OPENING; }) &&
                   link->peer.start(peer_command(PPP_TOOLS_DIR, shared()->tty, "")) &&
                   link->peer.wait_line("tun pppt0 up");
    }
    return link.get();
}

void BM_PppEchoThroughput(benchmark::State &state) {
    static const bool in_namespace = netns::enter();
    if (!in_namespace) {
        state.SkipWithError("needs root for a network namespace and a TUN interface");
        return;
    }
    Link *link = open_link();
    if (!link->up) {
        state.SkipWithError("the PPP link did not come up");
        return;
    }
    const int payload = static_cast<int>(state.range(0));
    const int count = 40;
    double seconds = 0;
    int received = 0;
    for (auto _ : state) {
        const std::string out = netns::sh(netns::python() + " " PPP_TOOLS_DIR "/echo_window.py 10.77.0.2 " +
                                          std::to_string(payload) + " " + std::to_string(count));
        std::smatch m;
        if (std::regex_search(out, m, std::regex(R"(replies (\d+) sent \d+ seconds ([0-9.]+))"))) {
            received = std::stoi(m[1]);
            seconds = std::stod(m[2]);
        }
        state.SetIterationTime(seconds > 0 ? seconds : 1);
    }
    const double ip_bytes = double(payload + 28) * received;
    state.counters["ip_bytes/s_each_way"] = seconds > 0 ? ip_bytes / seconds : 0;
    state.counters["line_share"] = seconds > 0 ? ip_bytes / seconds / LINE_BYTES_PER_S : 0;
    state.counters["replies"] = received;
}
BENCHMARK(BM_PppEchoThroughput)->Arg(64)->Arg(512)->Arg(1400)->Iterations(1)->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
