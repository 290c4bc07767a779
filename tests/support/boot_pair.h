// tests/support/boot_pair.h: two programmed boards booted side by side, for the tests of two
// radios on one air.
#pragma once
#include <atomic>
#include <thread>

#include "sim/supervisor.h"

// Boots both radios and returns when both have ended. B's thread is running before A forks: a
// thread still starting up sits in the allocator, and a child forked then would start with the
// allocator locked.
inline void boot_pair(sim::Board &a, sim::Scenario a_run, sim::Board &b, sim::Scenario b_run,
                      sim::Boot &ra, sim::Boot &rb) {
    std::atomic<bool> b_running{false};
    std::thread tb([&] {
        b_running.store(true);
        rb = b.boot(b_run);
    });
    while (!b_running.load()) {
        std::this_thread::yield();
    }
    ra = a.boot(a_run);
    tb.join();
}
