// tests/services/dreq_fixture.h: the data request machine in one process, in simulated time: the
// task layer with a PERS task that hands call control's notifications to their handlers and keeps
// every other message, and a CP task that keeps what it is sent. Requests are put into the chain
// directly (dreq_insert) or through the machine (dreq_submit); bodies run in the PERS task.
//
// Databases are closed here: the requests used need none (type 0 with no target, type 2 with a
// target).
#pragma once
#include <cstring>
#include <functional>
#include <vector>

#include "callctl/chan_change.h"
#include "runtime/mailbox.h"
#include "services/chan_notify.h"
#include "services/dreq_client.h"
#include "services/dreq_machine.h"
#include "services/dreq_queue.h"
#include "services/ids_group.h"
#include "services/p25app_reg.h"
#include "services/sreq.h"
#include "services/svc_glue.h"
#include "storage/config_db.h"
#include "tests/runtime/task_fixture.h"
#include "tests/support/evlog_seen.h"
#include "tests/support/task_call.h"

class DreqTest : public TaskTest {
  protected:
    void SetUp() override {
        TaskTest::SetUp();
        cp().clear();
        pers().clear();
        calls().clear();
        db_init(true);  // every database closed
        bind(TASK_CP, [](TaskMessage *m) { keep(cp(), m); });
        bind(TASK_PERS, [](TaskMessage *m) {
            if (!chan_notify_handle(m)) {
                keep(pers(), m);
            }
        });
        in_pers([] {
            sreq_init();
            dreq_queue_reset();
            dreq_client_reset();
            chan_notify_reset();
            p25app_clear_reg_listeners();
            p25app_reg_reset_for_tests();
            ids_group_reset_for_tests();
            chan_ctx_publish(ChannelContext{});
            // The channel-change procedure as the PERS task starts it; the trunked site machine
            // it asks runs in the CP task (deferred calls run there) and is idle.
            chan_change_reset_for_tests();
            chan_change_init();
            dreq_changes_reset();
        });
        evlog_test_clear();
    }

    using Bytes = std::vector<u8>;
    static std::vector<Bytes> &cp() {
        static std::vector<Bytes> m;
        return m;
    }
    static std::vector<Bytes> &pers() {
        static std::vector<Bytes> m;
        return m;
    }
    // What the clients' callbacks reported, in order: "started 1", "failed 1 4", ...
    static std::vector<std::string> &calls() {
        static std::vector<std::string> c;
        return c;
    }
    static void keep(std::vector<Bytes> &into, TaskMessage *m) {
        const u8 *b = reinterpret_cast<const u8 *>(m);
        into.emplace_back(b, b + m->length);
    }
    static u16 id_of(const Bytes &m) {
        u16 id;
        std::memcpy(&id, m.data() + 2, 2);
        return id;
    }
    static std::vector<Bytes> sent_to_cp(MessageId id) {
        std::vector<Bytes> out;
        for (const Bytes &m : cp()) {
            if (id_of(m) == id) {
                out.push_back(m);
            }
        }
        return out;
    }

    // Runs body in the PERS task, then lets ms of simulated time pass.
    static void in_pers(std::function<void()> body, u64 ms = 0) {
        post_call_to_task(TASK_PERS, std::move(body));
        run();
        if (ms != 0) {
            kernel_advance_ms(ms);
        }
    }

    // A notification from call control to PERS: id, then body bytes from byte 8.
    static void notify(MessageId id, Bytes body = {}, u16 length = 12) {
        Bytes raw(std::max<size_t>(length, 8 + body.size()), 0);
        const TaskMessage head{static_cast<u16>(raw.size()), id, MSG_KIND_INLINE};
        std::memcpy(raw.data(), &head, sizeof head);
        std::copy(body.begin(), body.end(), raw.begin() + 8);
        msg_send_copy(TASK_PERS, reinterpret_cast<const TaskMessage *>(raw.data()));
        run();
    }
    static Bytes u32_le(u32 v) {
        Bytes b(4);
        std::memcpy(b.data(), &v, 4);
        return b;
    }

  public:
    // The recording client table.
    static const DataRequestOps *recording_ops() {
        static const DataRequestOps ops = {
            [](u32 slot, u32 w1, u32) { note("started", slot, w1); },
            [](u32 slot, u32 reason, u32 w1, u32) { note("failed", slot, w1, reason); },
            [](u32 slot, u32 w1, u32) { note("interrupted", slot, w1); },
            [](u32 slot, u32 w1, u32) { note("resumed", slot, w1); },
            [](u32 slot, u32 w1, u32, u32 a, u32 b) { note("finished", slot, w1, a, b); },
        };
        return &ops;
    }
    static void note(const char *what, u32, u32 word1, u32 a = ~0u, u32 b = ~0u) {
        std::string s = std::string(what) + " " + std::to_string(word1);
        if (a != ~0u) {
            s += " " + std::to_string(a);
        }
        if (b != ~0u) {
            s += " " + std::to_string(b);
        }
        calls().push_back(s);
    }

    // A record of the given kind; word1 names it in the callbacks.
    static DataRequest *record(u32 type, u32 priority, u16 target, u32 word1, bool base = false) {
        DataRequest *r = dreq_alloc_record();
        r->type = type;
        r->priority = priority;
        r->target = target;
        r->word1 = word1;
        r->word2 = 1;
        r->base = base ? 1 : 0;
        r->ops = recording_ops();
        return r;
    }
    // The home base: a channel request with no target (its start needs no database).
    static DataRequest *base_record(u32 word1 = 100) {
        return record(DREQ_TYPE_CHANNEL, 3, DREQ_NO_TARGET, word1, true);
    }
    // A client that follows target 5 (started at once).
    static DataRequest *client_record(u32 priority, u32 word1) {
        return record(DREQ_TYPE_FOLLOW, priority, 5, word1);
    }

  protected:
    static bool wrong_state_logged(u32 index) {
        for (u32 back = 0; back < EVLOG_TEST_KEEP; ++back) {
            const EvlogTestRecord *r = evlog_test_last(back);
            if (r == nullptr) {
                return false;
            }
            if (r->line == DREQ_EVLOG_WRONG_STATE && r->aux1 == index) {
                return true;
            }
        }
        return false;
    }
};
