// tests/support/booted.h: what a test that boots the whole radio under the supervisor shares with
// its boot's scenario, and how the scenario waits and reads the firmware's state:
// - PrintTo(BootEnd) names how a boot ended in a failed expectation;
// - shared_page<T>() is a page shared with the boot (a child process): map it before the boot
//   (a namespace-scope `Shared *const g_at_start = shared();`) so that the child inherits it;
// - wait_for waits in radio time until a condition holds or a limit passes; boot_settled until
//   the boot's power-up channel has settled;
// - in_task runs a function in a firmware task and waits (at most a second) for it: a value it
//   returns comes back as u32;
// - air sends a command line to the air simulator;
// - keep_first_lines keeps lines of a text (the captures, the air log) in a shared page.
#pragma once
#include <sys/mman.h>

#include <chrono>
#include <cstddef>
#include <cstdio>
#include <initializer_list>
#include <ostream>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

#include "callctl/chan_record.h"
#include "callctl/sess.h"
#include "net/dport.h"
#include "platform/hw/board.h"
#include "platform/kernel/kernel.h"
#include "platform/types.h"
#include "runtime/message.h"
#include "runtime/task.h"
#include "sim/air/air.h"

inline void PrintTo(BootEnd e, std::ostream *os) { *os << boot_end_name(e); }

template <typename T>
T *shared_page() {
    static T *s = static_cast<T *>(
        mmap(nullptr, sizeof(T), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0));
    return s;
}

// True once done() holds; false when it still does not after ms of radio time. The answer done()
// gave is the one returned: asked again, a condition on the running radio may have changed since.
template <typename Done>
bool wait_for(Done done, u32 ms) {
    for (u32 t = 0;; t += KCLOCK_TICK_MS) {
        if (done()) {
            return true;
        }
        if (t >= ms) {
            return false;
        }
        kthread_delay(1);
    }
}

// True once done() holds; false when it still does not after ms of wall-clock time. For waits on
// a peer on the host (a TUN interface, a host tool) that runs in real time while an idle radio's
// clock would jump ahead: the radio's time moves one tick for every 2 ms of the wall clock, so
// its own timers do not race past what the peer is still doing.
template <typename Done>
bool wait_for_host(Done done, u32 ms) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
        if (done()) {
            return true;
        }
        if (std::chrono::steady_clock::now() > end) {
            return false;
        }
        kthread_delay(1);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

// The boot's power-up channel has settled in the channel manager (within 20 s).
// Settled: the channel manager has reported the power-up channel settled and the session has
// finished switching (a conventional P25 channel is handed over to its P25 mode after its load),
// so a scenario never starts while the start-up still changes the channel.
inline bool boot_settled(void) {
    return wait_for([] {
        const ChanManagerView v = chan_manager_view_for_tests();
        return v.settled != 0 && v.conv_pending == 0 && sess_is_in_transition() == 0;
    }, 20'000);
}

// Runs f in the task (posted as a deferred call) and waits for it. f may capture the caller's
// locals: it runs while the caller waits.
template <typename F>
auto in_task(u32 task, F f) {
    static F *fn;
    static volatile bool done;
    fn = &f;
    done = false;
    if constexpr (std::is_void_v<decltype(f())>) {
        msg_post_call(task, [](void *) {
            (*fn)();
            done = true;
        });
        wait_for([] { return done; }, 1000);
    } else {
        static u32 result;
        msg_post_call(task, [](void *) {
            result = (*fn)();
            done = true;
        });
        wait_for([] { return done; }, 1000);
        return result;
    }
}

// The conventional packet-data bearer is up (within 20 s). The panel's start check reports the
// plain start two seconds after the start of operation, and the packet-data activation begins
// then, so a scenario that sends packet data on the power-up channel waits for it.
inline bool conventional_data_up(void) {
    return wait_for([] {
        return in_task(TASK_PERS, [] {
            return dport_state() == DPORT_CONNECTED && dport_mode() == DPORT_MODE_CONVENTIONAL;
        });
    }, 20'000);
}

// A command line to the air simulator; true when it took it.
inline bool air(const std::string &line) {
    std::string reply;
    return sim::air::command(line, &reply);
}

// Keeps in row n of lines the first line of text that holds needle n (a row whose needle no line
// holds, or beyond the rows, is left as it was).
template <size_t N, size_t L>
void keep_first_lines(char (&lines)[N][L], const std::vector<std::string> &text,
                      std::initializer_list<const char *> needles) {
    size_t n = 0;
    for (const char *needle : needles) {
        for (const std::string &l : text) {
            if (l.find(needle) != std::string::npos && n < N) {
                std::snprintf(lines[n], L, "%s", l.c_str());
                break;
            }
        }
        ++n;
    }
}
