// bench/radio_bench.h: what the whole-radio benchmarks share: the board as the `radio` program
// sets it up with --simulated (the default configuration programmed, the default air, the host
// link's relay, the front panel's endpoint and display, the serial ports on pseudo-terminals),
// only its ports taken free, and a page shared with the boot's child for its figures.
#pragma once
#include <sys/mman.h>
#include <time.h>

#include <chrono>

#include "platform/kernel/kernel.h"
#include "sim/air/air.h"
#include "sim/codeplug/program.h"
#include "sim/supervisor.h"

namespace radio_bench {

// The `radio` program's board with --simulated (sim/radio_main.cpp), its ports free ones; the
// state in a fresh temporary folder.
inline sim::BoardOptions program_options() {
    sim::BoardOptions o;
    o.clock = KClockMode::SIMULATED;
    o.wall_limit_ms = 0;
    o.boot_mode = '-';
    o.end_at_power_down = true;
    o.hostlink.mode = sim::net::HostLinkMode::RELAY;
    o.hostlink.coap_port = 0;
    o.panel_port = 0;
    o.air_scenario = sim::air::default_scenario();
    o.uarts[2] = {UartFarKind::PTY, 0, false, "serial port 0"};
    o.uarts[0] = {UartFarKind::PTY, 0, false, "serial port 1"};
    o.uarts[1] = {UartFarKind::PTY, 0, false, "serial port 2 (the GPS receiver)"};
    return o;
}

// A page shared with the boot's child: map it before the first boot.
template <typename T>
T *shared_page() {
    static T *s = static_cast<T *>(
        mmap(nullptr, sizeof(T), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0));
    return s;
}

inline double wall_s() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// The CPU time of this process (the boot's child: every thread of it) in seconds.
inline double cpu_s() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// Radio time in seconds.
inline double radio_s() { return static_cast<double>(khw_now_ns()) / 1e9; }

// Waits ms of radio time (the scenario thread).
inline void delay_ms(u32 ms) { kthread_delay((ms + KCLOCK_TICK_MS - 1) / KCLOCK_TICK_MS); }

}  // namespace radio_bench
