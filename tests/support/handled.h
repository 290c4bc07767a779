// tests/support/handled.h: the messages the booted radio's tasks handled, read from the message
// history while a scenario runs (in the boot's process): a ring slot whose record changed since
// the last look holds a message handled since then. A scenario marks a start, lets radio time
// pass through watch() (which samples every tick), and publishes what it kept into its shared
// page.
#pragma once
#include <cstring>
#include <map>
#include <vector>

#include "platform/kernel/kernel.h"
#include "runtime/mailbox.h"
#include "runtime/task.h"
#include "runtime/timer.h"

namespace handled {

struct Seen {
    u16 task;
    u16 id;
    u32 at_ms;  // since the mark
};

struct Watch {
    u32 task;
    u16 first;  // inclusive id range
    u16 last;
};

class History {
  public:
    // The tasks' id ranges to keep.
    explicit History(std::vector<Watch> watched) : watched_(std::move(watched)) {}

    // From now on: what the history held before does not count.
    void mark(void) {
        sample(false);
        seen_.clear();
        mark_raw_ = sys_time_raw();
    }

    void sample(bool keep = true) {
        for (u32 i = 0; i < mbox_history_count(); ++i) {
            const MessageHistoryRecord *r = mbox_history_at(i);
            auto [at, fresh] = shadow_.try_emplace(r, *r);
            if (!fresh && std::memcmp(&at->second, r, sizeof *r) == 0) {
                continue;
            }
            at->second = *r;
            if (!keep || r->header.reserved_raw < mark_raw_) {
                continue;
            }
            for (const Watch &w : watched_) {
                if (r->mailbox == task_mailbox(w.task) && r->id >= w.first && r->id <= w.last) {
                    seen_.push_back({static_cast<u16>(w.task), static_cast<u16>(r->id),
                                     static_cast<u32>((r->header.reserved_raw - mark_raw_) /
                                                      SYS_RAW_PER_MS)});
                    break;
                }
            }
        }
    }

    // Waits ms of radio time, sampling every tick.
    void watch(u32 ms) {
        for (u32 t = 0; t < ms; t += KCLOCK_TICK_MS) {
            kthread_delay(1);
            sample();
        }
    }

    // Copies what was kept, in the order handled (by reservation time), into out; the count.
    template <size_t N>
    u32 publish(Seen (&out)[N]) {
        std::vector<Seen> sorted = seen_;
        std::stable_sort(sorted.begin(), sorted.end(),
                         [](const Seen &a, const Seen &b) { return a.at_ms < b.at_ms; });
        u32 n = 0;
        for (const Seen &s : sorted) {
            if (n < N) {
                out[n++] = s;
            }
        }
        return n;
    }

  private:
    std::vector<Watch> watched_;
    std::vector<Seen> seen_;
    std::map<const MessageHistoryRecord *, MessageHistoryRecord> shadow_;
    u64 mark_raw_ = 0;
};

// The ids of task in seen[0..count), in order.
inline std::vector<u16> ids_of(const Seen *seen, u32 count, u32 task) {
    std::vector<u16> out;
    for (u32 i = 0; i < count; ++i) {
        if (seen[i].task == task) {
            out.push_back(seen[i].id);
        }
    }
    return out;
}

}  // namespace handled
