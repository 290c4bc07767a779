// The admission of service procedures in the PERS task, with the data request machine and the
// sequencers of the radio (databases closed, so no offer needs data access): the five-slot
// admission by rank and class as one table, the slot-3 queue of one waiting offer, the offer
// report (0x2C48) of an offer that takes no slot, a class-3 offer refused while inhibited that
// goes to slot 5, the end of a local procedure (its done callback and 0x1403), and a reset that
// frees what the slots hold.
#include "services/sproc.h"

#include "features/feat_inhibit.h"
#include "hooks/heap.h"
#include "platform/byteorder.h"
#include "services/dseq.h"
#include "services/netoffer.h"
#include "services/lreq.h"
#include "services/coffer.h"
#include <algorithm>
#include "features/signalling/sig_notice.h"
#include "services/slot1.h"
#include "services/stat_client.h"
#include "services/txop.h"
#include "tests/services/dreq_fixture.h"
#include "tests/services/opreg_notice.h"
#include "ui/engine/uimsg_send.h"
#include "features/feat_opreg.h"
#include "features/feat_appf.h"

namespace {

class SprocTest : public DreqTest {
  protected:
    void SetUp() override {
        DreqTest::SetUp();
        feat_inhibit_set_for_tests(false, false);
        in_pers([] {
            txop_reset_for_tests();
            dseq_reset_for_tests();
            sproc_reset();
        });
        clear();
        ended().clear();
    }
    void TearDown() override {
        feat_inhibit_set_for_tests(false, false);
        // What the slots still hold goes back to this test's heap, before the next test's start
        // brings up a heap of its own.
        in_pers([] { sproc_reset(); });
        DreqTest::TearDown();
    }

    // Hands the procedure messages the PERS task kept to their handlers, in order, until none is
    // left (the fixture's PERS task keeps every message).
    static void pump() {
        for (size_t i = cursor(); i < pers().size(); i = ++cursor()) {
            const Bytes m = pers()[i];
            const u16 id = id_of(m);
            if (id == SPROC_MSG_ENDED || (id >= DSEQ_MSG_SUCCESS && id <= DSEQ_MSG_FAILED)) {
                in_pers([m] {
                    const auto *t = reinterpret_cast<const TaskMessage *>(m.data());
                    if (t->id == SPROC_MSG_ENDED) {
                        sproc_on_ended(t);
                    } else {
                        sproc_on_dseq_result(t);
                    }
                });
            }
        }
    }
    static size_t &cursor() {
        static size_t c;
        return c;
    }
    static void step(std::function<void()> body) {
        in_pers(std::move(body));
        pump();
    }
    static void clear() {
        pers().clear();
        cursor() = 0;
    }
    static NetOffer offer(u32 type, u32 sub, u32 call_option = 14, u32 origin = 1) {
        NetOffer o{};
        o.channel = 3;
        o.network = 0;
        o.origin_kind = origin;
        o.call_type = type;
        o.subtype = sub;
        o.scheme_code = 100;
        o.call_option = call_option;
        return o;
    }
    static std::vector<std::string> &ended() {
        static std::vector<std::string> e;
        return e;
    }
    // The 0x1402 messages seen: "slot result code".
    static std::vector<std::string> ends() {
        std::vector<std::string> out;
        for (const Bytes &m : pers()) {
            if (id_of(m) == SPROC_MSG_ENDED) {
                u32 w[3];
                std::memcpy(w, m.data() + 8, 12);
                out.push_back(std::to_string(w[0]) + " " + std::to_string(w[1]) + " " + std::to_string(w[2]));
            }
        }
        return out;
    }
    static std::vector<Bytes> reports() {
        std::vector<Bytes> out;
        for (const Bytes &m : pers()) {
            if (id_of(m) == SPROC_MSG_OFFER) {
                out.push_back(m);
            }
        }
        return out;
    }
};

TEST_F(SprocTest, AdmissionTakesItsSlotByRankAndClass) {
    // Each row: the occupant's offer (none: call type 9), the newcomer, whether the newcomer is
    // admitted and the slot it then holds or waits for (0: no slot; 5: refused into slot 5).
    struct Row {
        const char *what;
        u32 occ_type, occ_sub, occ_opt;
        u32 new_type, new_sub, new_opt;
        bool inhibited;
        bool admitted;
        u32 slot;
    };
    const Row rows[] = {
        {"call type 0 takes no slot", 9, 0, 14, 0, 0, 14, false, true, 0},
        {"call type 7 takes no slot", 9, 0, 14, 7, 0, 14, false, true, 0},
        {"type 4 runs in slot 3", 9, 0, 14, 4, 0, 14, false, true, 3},
        {"type 2 runs in slot 4", 9, 0, 14, 2, 3, 14, false, true, 4},
        {"rank 2 (type 4, option 8) waits behind rank 2", 4, 0, 9, 4, 0, 8, false, true, 3},
        {"rank 2 is refused behind rank 4", 4, 0, 14, 4, 0, 8, false, false, 5},
        {"rank 3 (type 5) waits behind rank 2", 4, 0, 8, 5, 0, 14, false, true, 3},
        {"class 3 while inhibited goes to slot 5", 9, 0, 14, 4, 0, 14, true, false, 5},
        {"class 1 while inhibited is admitted", 9, 0, 14, 4, 0, 10, true, true, 3},
        {"class 0 (type 3) while inhibited is admitted", 9, 0, 14, 3, 9, 14, true, true, 4},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.what);
        in_pers([] { sproc_reset(); });
        clear();
        feat_inhibit_set_for_tests(false, false);
        bool admitted = false;
        const NetOffer occ = offer(r.occ_type, r.occ_sub, r.occ_opt);
        const NetOffer neu = offer(r.new_type, r.new_sub, r.new_opt);
        // Slot 3's first offer finishes at once without data access: hold it by starting slot
        // 3's occupant through a waiting chain is not possible, so the occupant is checked
        // while it still runs (before its 0x1402 is handled) in one PERS step.
        step([&] {
            if (r.occ_type != 9) {
                (void)sproc_admit(1, 2, 3, &occ, SPROC_ORIGIN_NETWORK);
            }
            feat_inhibit_set_for_tests(r.inhibited, r.inhibited);
            admitted = sproc_admit(1, 2, 3, &neu, SPROC_ORIGIN_NETWORK);
        });
        EXPECT_EQ(admitted, r.admitted);
        if (r.slot == 5) {
            EXPECT_EQ(ends().back(), "5 0 0") << "the refused offer ends through slot 5";
        } else if (r.slot == 0) {
            EXPECT_TRUE(ends().empty());
        } else {
            bool seen = false;
            for (const std::string &e : ends()) {
                seen = seen || e.rfind(std::to_string(r.slot) + " ", 0) == 0;
            }
            EXPECT_TRUE(seen) << "slot " << r.slot << " ran it";
        }
        u32 live = 9;
        in_pers([&] { live = sproc_live_for_tests(); });
        EXPECT_EQ(live, 0u) << "every procedure is freed at its end";
    }
}

TEST_F(SprocTest, ASlotThreeQueueKeepsOneWaitingOffer) {
    const NetOffer a = offer(4, 0, 9);   // rank 2
    const NetOffer b = offer(4, 0, 10);  // rank 2
    const NetOffer c = offer(5, 0);      // rank 3
    ServiceProcedure *waiting_b = nullptr;
    ServiceProcedure *waiting_c = nullptr;
    u32 live = 0;
    step([&] {
        ASSERT_TRUE(sproc_admit(1, 2, 3, &a, SPROC_ORIGIN_NETWORK));
        ASSERT_TRUE(sproc_admit(1, 2, 3, &b, SPROC_ORIGIN_NETWORK));
        waiting_b = sproc_waiting_for_tests(3);
        ASSERT_TRUE(sproc_admit(1, 2, 3, &c, SPROC_ORIGIN_NETWORK));
        waiting_c = sproc_waiting_for_tests(3);
        live = sproc_live_for_tests();
    });
    ASSERT_NE(waiting_b, nullptr);
    EXPECT_NE(waiting_c, waiting_b) << "the newer arrival replaced the waiting one";
    EXPECT_EQ(live, 2u) << "the replaced offer was freed";
    // The first ended (it needed no data access: result 0); the waiting one ran after it; the
    // replaced one never reported.
    EXPECT_EQ(ends(), (std::vector<std::string>{"3 0 0", "3 0 0"}));
    in_pers([&] { live = sproc_live_for_tests(); });
    EXPECT_EQ(live, 0u);
}

// A reset returns the admission to its start: the procedures the slots hold (one running in slot
// 3, one waiting behind it) go back to the heap and none counts as live; a second reset in the
// same run finds nothing to free, and the slots admit and end procedures as after the start.
TEST_F(SprocTest, AResetFreesTheHeldProceduresAndMayRunAgain) {
    const NetOffer a = offer(4, 0, 9);   // rank 2: slot 3
    const NetOffer b = offer(4, 0, 10);  // waits behind it
    MemHeapStats held{};
    MemHeapStats reset{};
    u32 live = 9;
    ServiceProcedure *waiting = nullptr;
    in_pers([&] {
        ASSERT_TRUE(sproc_admit(1, 2, 3, &a, SPROC_ORIGIN_NETWORK));
        ASSERT_TRUE(sproc_admit(1, 2, 3, &b, SPROC_ORIGIN_NETWORK));
        ASSERT_NE(sproc_waiting_for_tests(3), nullptr);
        mem_heap_stats(&held);
        sproc_reset();
        mem_heap_stats(&reset);
        live = sproc_live_for_tests();
        waiting = sproc_waiting_for_tests(3);
        sproc_reset();
    });
    EXPECT_EQ(live, 0u);
    EXPECT_EQ(waiting, nullptr);
    EXPECT_EQ(held.live_blocks - reset.live_blocks, 4u) << "two procedures and their requests";
    clear();
    step([&] { ASSERT_TRUE(sproc_admit(1, 2, 3, &a, SPROC_ORIGIN_NETWORK)); });
    EXPECT_EQ(ends(), (std::vector<std::string>{"3 0 0"}));
    in_pers([&] { live = sproc_live_for_tests(); });
    EXPECT_EQ(live, 0u);
}

TEST_F(SprocTest, EveryOfferIsReportedAndUnusualOnesOnlyFromTheSite) {
    NetOffer o = offer(0, 0, 14, 0);  // call type 0 from origin kind 0 (request kind 1)
    o.calling_len = 4;
    std::memcpy(o.calling, "1234", 4);
    step([&] { sproc_offer(1, 2, &o); });
    std::vector<Bytes> r = reports();
    ASSERT_EQ(r.size(), 1u);
    ASSERT_EQ(r[0].size(), SPROC_OFFER_REPORT_BYTES);
    EXPECT_EQ(be32_get(r[0].data() + 8), 1u) << "request kind";
    EXPECT_EQ(be32_get(r[0].data() + 20), 4u) << "reported only because the site offered it";
    EXPECT_EQ(r[0][31], 4);
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(r[0].data() + 32), 4), "1234");
    EXPECT_TRUE(ends().empty()) << "call type 0 takes no slot";

    clear();
    o.origin_kind = 1;  // the same from another origin is dropped
    step([&] { sproc_offer(1, 2, &o); });
    EXPECT_TRUE(reports().empty());

    clear();
    NetOffer t = offer(2, 1);  // call type 2, subtype 1: mode 5
    t.origin_kind = 2;
    step([&] { sproc_offer(1, 2, &t); });
    r = reports();
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(be32_get(r[0].data() + 8), 3u);
    EXPECT_EQ(be32_get(r[0].data() + 12), 5u);
}

TEST_F(SprocTest, ALocalProcedureEndsThroughItsDoneCallbackAndTheNotice) {
    // A local request whose service kind the manager does not know (kind 21 needs a channel):
    // the manager completes it with result 1, the slot-1 machine reports (1, 2).
    static std::vector<std::string> done;
    done.clear();
    LocalProcedureRequest r{};
    r.block.call_type = 3;
    r.block.level = 100;
    r.code = 21;
    r.mode = 9;
    r.done = [](void *, u32 result, u32 code) {
        done.push_back(std::to_string(result) + " " + std::to_string(code));
    };
    bool admitted = false;
    step([&] { admitted = sproc_admit(7, 2, 0xFFFF, &r, SPROC_ORIGIN_LOCAL); });
    EXPECT_TRUE(admitted);
    EXPECT_EQ(done, (std::vector<std::string>{"1 2"}));
    bool notice = false;
    for (const Bytes &m : pers()) {
        notice = notice || id_of(m) == SPROC_MSG_NOTICE;
    }
    EXPECT_TRUE(notice) << "0x1403 follows when no user request waits";
    u32 live = 9;
    in_pers([&] { live = sproc_live_for_tests(); });
    EXPECT_EQ(live, 0u);
}

}  // namespace

namespace {

// The manager's neighbours for slot-1 tests: every channel below 10 is a configured channel of
// system kind 1 the radio is on already; continuations run as PERS deferred calls.
const SreqEnvironment kOnChannel = {
    [](u16, SreqAccessCallback, u8) -> u32 { return 0; },
    [](DataRequestStatus *) -> u32 { return 0; },
    [](u32, u32, u32, u32, u32 *, const DataRequestOps *, u16, u8, u8) -> u32 { return 2; },
    [](u32, u32, u32, SreqReleaseCallback, void *) -> u32 { return 0; },
    []() {},
    [](u16 channel, u16 *out) {
        if (out != nullptr) *out = channel;
        return channel < 10;
    },
    [](u16) -> u16 { return 1; },
    [](u16) -> u8 { return 0; },
    []() -> u32 { return 0; },
    [](u32 (*)(u16 *)) {},
    [](void (*continuation)(void *)) { msg_post_call(TASK_PERS, continuation); },
};

class Slot1Test : public SprocTest {
  protected:
    void SetUp() override {
        SprocTest::SetUp();
        in_pers([] {
            sreq_set_environment(&kOnChannel);
            uimsg_call_lock_reset();
            static const OpRegCallbacks registry{};
            feat_opreg_init(&registry);
            u32 base = 0;
            ASSERT_EQ(dreq_submit(base_record(100), &base), 0);  // the home base, as in the radio
        });
        done().clear();
    }
    void TearDown() override {
        in_pers([] { sreq_set_environment(nullptr); });
        SprocTest::TearDown();
    }
    static std::vector<std::string> &done() {
        static std::vector<std::string> d;
        return d;
    }
    static LocalProcedureRequest request(u32 code, u32 mode) {
        LocalProcedureRequest r{};
        r.block.call_type = 1;
        r.block.level = 100;
        r.code = code;
        r.mode = mode;
        r.done = [](void *, u32 result, u32 c) {
            done().push_back(std::to_string(result) + " " + std::to_string(c));
        };
        return r;
    }
};

TEST_F(Slot1Test, AStartedProcedureRunsTheServiceSequencerAndACancelEndsItWithResultTwo) {
    const LocalProcedureRequest r = request(21, 9);
    step([&] { ASSERT_TRUE(sproc_admit(7, 2, 3, &r, SPROC_ORIGIN_LOCAL)); });
    u32 state = 0;
    u32 active = 0;
    in_pers([&] {
        state = slot1_state();
        active = dseq_service_active_with(1);
    });
    EXPECT_EQ(state, 5u) << "started by the manager, waiting for the sequencer";
    EXPECT_EQ(active, 1u) << "the service sequencer runs request id 1";

    // A second local request of lower rank is refused while slot 1 runs.
    const LocalProcedureRequest low = request(22, 1);
    bool admitted = true;
    step([&] { admitted = sproc_admit(7, 2, 3, &low, SPROC_ORIGIN_LOCAL); });
    EXPECT_FALSE(admitted);

    // The user's cancel: the abort answer stops the sequencer, whose transmit operation waits for
    // call control; the operation's start then aborts it and the cancel comes back as 0x1405.
    step([] { (void)sproc_cancel_all_requests(); });
    u32 slot = 0;
    for (const Bytes &m : cp()) {
        if (id_of(m) == FEAT_CP_OP_SIGNAL) {
            slot = feat_cp_op_slot(reinterpret_cast<const CpOpRequest *>(m.data())->word);
        }
    }
    step([slot] { opreg_notice(0x0C09, slot, 0); });
    run();
    pump();
    u32 dstate = 0;
    in_pers([&] { state = slot1_state(); dstate = dseq_service_state(); });
    std::string ids;
    for (const Bytes &m : pers()) ids += std::to_string(id_of(m)) + " ";
    EXPECT_EQ(state, 0u) << dstate << " / " << ids;
    EXPECT_EQ(done(), (std::vector<std::string>{"2 0"}));
    EXPECT_EQ(ends(), (std::vector<std::string>{"1 2 0"}));
    u32 live = 9;
    in_pers([&] { live = sproc_live_for_tests(); });
    EXPECT_EQ(live, 0u);
}

TEST_F(Slot1Test, AStartedProcedureWhoseCallIsAcceptedAndEndsCompletesWithSuccess) {
    // The sequencer's call reaches call control, which accepts it (0x0C0B) and ends it (0x0C09):
    // the procedure ends (0x1402 of slot 1) and its requester hears success.
    const LocalProcedureRequest r = request(21, 9);
    step([&] { ASSERT_TRUE(sproc_admit(7, 2, 3, &r, SPROC_ORIGIN_LOCAL)); });
    u32 slot = 0;
    bool sent = false;
    for (const Bytes &m : cp()) {
        if (id_of(m) == FEAT_CP_OP_SIGNAL) {
            slot = feat_cp_op_slot(reinterpret_cast<const CpOpRequest *>(m.data())->word);
            sent = true;
        }
    }
    ASSERT_TRUE(sent) << "the sequencer's call went to call control";
    step([slot] { opreg_notice(0x0C0B, slot, 0); });
    run();
    pump();
    EXPECT_TRUE(done().empty()) << "accepted: the procedure still runs";
    step([slot] { opreg_notice(0x0C09, slot, 0); });
    run();
    pump();
    u32 state = 9;
    u32 live = 9;
    in_pers([&] {
        state = slot1_state();
        live = sproc_live_for_tests();
    });
    EXPECT_EQ(state, 0u);
    EXPECT_EQ(done(), (std::vector<std::string>{"0 0"}));
    EXPECT_EQ(ends(), (std::vector<std::string>{"1 0 0"}));
    EXPECT_EQ(live, 0u);
}

TEST_F(Slot1Test, AnUnconfiguredChannelCompletesTheRequestWithOneTwo) {
    const LocalProcedureRequest r = request(25, 4);
    step([&] { (void)sproc_admit(7, 2, 0x20, &r, SPROC_ORIGIN_LOCAL); });
    run();
    pump();
    ASSERT_FALSE(done().empty());
    EXPECT_EQ(done().front(), "1 2") << "completed by the manager: the requester hears (1, 2)";
    u32 live = 9;
    in_pers([&] { live = sproc_live_for_tests(); });
    EXPECT_EQ(live, 0u);
}

}  // namespace

namespace {

// Call control's offer notification (0x0C37) turned into an offer for the admission.
class NetofferTest : public SprocTest {
  protected:
    static void notice(u32 origin, u32 option_class, u32 call_class, u32 disposition, u16 length = 72) {
        SignallingNotice n{};
        n.head = TaskMessage{length, SIG_NOTICE_ID, MSG_KIND_INLINE};
        n.channel = 3;
        n.source = origin;
        n.status = option_class;
        n.qualifier = call_class;
        n.category = disposition;
        std::memcpy(n.first, "4711", 4);
        n.first_count = 4;
        step([n] { netoffer_on_notice(&n.head); });
    }
};

TEST_F(NetofferTest, AnOfferIsClassifiedAdmittedAndReported) {
    // Disposition 3 outside an emergency: call type 2, subtype 0, run in slot 4; the report says
    // request kind 3 (origin kind 2) and mode 5.
    notice(2, 0, 0, 3);
    const std::vector<Bytes> r = reports();
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(be32_get(r[0].data() + 8), 3u);
    EXPECT_EQ(be32_get(r[0].data() + 12), 5u);
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(r[0].data() + 32), 4), "4711");
    EXPECT_EQ(ends(), (std::vector<std::string>{"4 0 0"}));

    // Origin kind 3 never reaches the admission; a short notice is dropped with an event.
    clear();
    notice(3, 0, 0, 3);
    notice(2, 0, 0, 3, 40);
    EXPECT_TRUE(reports().empty());
    EXPECT_TRUE(ends().empty());
    EXPECT_TRUE(evlog_test_seen(NETOFFER_EVLOG_SHORT));
}

}  // namespace

namespace {

TEST_F(Slot1Test, ALocalRequestBelowTheRunningOnesRankIsRefusedWithOneNine) {
    const LocalProcedureRequest running = request(21, 9);  // rank 9
    step([&] { ASSERT_TRUE(sproc_admit(7, 2, 3, &running, SPROC_ORIGIN_LOCAL)); });
    TxOpRequest block{};
    block.call_type = 3;
    block.level = 100;
    bool admitted = true;
    step([&] {
        admitted = sproc_request(7, 2, 3, &block, 22, 1, nullptr, running.done, nullptr, nullptr);
    });
    EXPECT_FALSE(admitted) << "rank 1 below the running rank 9";
    EXPECT_EQ(done(), (std::vector<std::string>{"1 9"}));
}

TEST_F(SprocTest, ARequestOnAChannelWithoutANetworkHearsOneTwoAtOnce) {
    static std::vector<u32> heard;
    heard.clear();
    u32 answer = 9;
    step([&] {
        answer = lreq_class9([](const LreqOutcome *o) {
            heard = {o->result, o->code, o->one, o->context0, o->context1, o->value};
        }, 7, 2, 3, 0x55);
    });
    EXPECT_EQ(answer, 1u);
    EXPECT_EQ(heard, (std::vector<u32>{1, 2, 1, 7, 2, 0x55}));
    EXPECT_TRUE(ends().empty());
}

}  // namespace

namespace {

// The call offer machine, fed through call control's offer notification: an offer of call type 6
// (origin kind 2, option class 1, disposition 1, no scheme code) in slot 2 as a request of kind 36.
class CofferTest : public Slot1Test {
  protected:
    void SetUp() override {
        Slot1Test::SetUp();
        in_pers([] { coffer_set_profile_answer_for_tests(0); });
    }
    void TearDown() override {
        in_pers([] { coffer_set_profile_answer_for_tests(0xFFFFFFFF); });
        Slot1Test::TearDown();
    }
    static void offered(u32 answer_setting, u32 disposition = 1) {
        in_pers([answer_setting] { coffer_set_profile_answer_for_tests(answer_setting); });
        SignallingNotice n{};
        n.head = TaskMessage{72, SIG_NOTICE_ID, MSG_KIND_INLINE};
        n.channel = 3;
        n.source = 2;
        n.status = 1;
        n.qualifier = 0;
        n.category = disposition;
        std::memcpy(n.first, "2001", 4);
        n.first_count = 4;
        step([n] { netoffer_on_notice(&n.head); });
        run();
        pump();
    }
    static void ui(MessageId id, u32 sub = 0) {
        alignas(8) u8 b[16] = {};
        auto *h = reinterpret_cast<TaskMessage *>(b);
        *h = TaskMessage{16, id, MSG_KIND_INLINE};
        be32_put(b + 12, sub);
        step([b] {
            const auto *m = reinterpret_cast<const TaskMessage *>(b);
            if (m->id == 0x2830) {
                coffer_on_answer(m);
            } else if (m->id == 0x1C15) {
                coffer_on_call_control(m);
            } else {
                coffer_on_user_acted(m);
            }
        });
        run();
        pump();
    }
    static u32 state() {
        u32 s = 99;
        in_pers([&s] { s = coffer_state(); });
        return s;
    }
    static u32 count(MessageId id) {
        u32 n = 0;
        for (const Bytes &m : pers()) {
            n += id_of(m) == id ? 1 : 0;
        }
        return n;
    }
    // The user's call events (0x1C0F): "kind code".
    static std::vector<std::string> events() {
        std::vector<std::string> out;
        for (const Bytes &m : pers()) {
            if (id_of(m) == 0x1C0F) {
                out.push_back(std::to_string(be32_get(m.data() + 12)) + " " + std::to_string(be32_get(m.data() + 16)));
            }
        }
        return out;
    }
};

TEST_F(CofferTest, AnOfferIsShownAndTheAnswerAcceptsIt) {
    offered(0);
    EXPECT_EQ(state(), 2u);
    EXPECT_EQ(count(COFFER_MSG_OFFER), 1u) << "0x2C04";
    EXPECT_EQ(count(0x1C13), 1u) << "the call request shown to the user";
    u32 kind = 0;
    in_pers([&kind] { kind = sreq_get_active_kind(); });
    EXPECT_EQ(kind, 36u);
    ui(0x2830);
    run();
    EXPECT_EQ(state(), 0u);
    EXPECT_EQ(ends(), (std::vector<std::string>{"2 0 0"}));
    const std::vector<std::string> e = events();
    EXPECT_NE(std::find(e.begin(), e.end(), "1 8"), e.end()) << "accepted";
    u32 live = 9;
    in_pers([&] { live = sproc_live_for_tests(); });
    EXPECT_EQ(live, 0u);
}

TEST_F(CofferTest, ADeclineFollowsTheProfilesOneAnswerSetting) {
    // The setting on: the offer needs the user's answer and a decline posts call event {6} and
    // waits in state 12, where the answer and the talk key change nothing and the UI's
    // call-control answer leaves with {1, 5}.
    offered(1);
    ui(0x1C28);
    EXPECT_EQ(state(), 12u);
    std::vector<std::string> e = events();
    EXPECT_NE(std::find(e.begin(), e.end(), "6 0"), e.end());
    ui(0x2830);
    in_pers([] { coffer_answer_ptt(); });
    EXPECT_EQ(state(), 12u) << "no row for the answer or the talk key in state 12";
    EXPECT_TRUE(ends().empty());
    ui(0x1C15, 0);
    EXPECT_EQ(state(), 0u);
    EXPECT_EQ(ends(), (std::vector<std::string>{"2 0 0"}));

    // The setting off: a decline leaves the offer at once with result 2.
    clear();
    offered(0);
    ui(0x1C28);
    run();
    pump();
    EXPECT_EQ(state(), 0u);
    EXPECT_EQ(ends(), (std::vector<std::string>{"2 2 0"}));
    e = events();
    EXPECT_EQ(std::find(e.begin(), e.end(), "6 0"), e.end());
}

TEST_F(CofferTest, AMoreUrgentOfferIsRefusedUnlessTheRunningOneWasDeclined) {
    offered(1, 5);  // call type 6, subtype 4: rank 5
    EXPECT_EQ(state(), 2u);
    clear();
    offered(1, 1);  // call type 6, subtype 0: rank 7, above the running offer's
    EXPECT_EQ(ends(), (std::vector<std::string>{"5 0 0"})) << "refused into slot 5";
    EXPECT_EQ(state(), 2u) << "the running offer goes on";
    ui(0x1C28);  // declined: state 12
    EXPECT_EQ(state(), 12u);
    clear();
    offered(1, 1);
    // Admitted while the running offer waits declined: the newcomer's request makes the declined
    // offer leave (result 2), and the newcomer is offered.
    EXPECT_EQ(ends(), (std::vector<std::string>{"2 2 0"}));
    EXPECT_EQ(state(), 2u);
}

}  // namespace

namespace {

TEST_F(Slot1Test, SmallClientsKind32AndTheCallNotice) {
    // Kind 32 without a network of system kind 1: (1, 2) at once, nothing submitted.
    static std::vector<u32> heard;
    heard.clear();
    step([] {
        svc_kind32_submit([](u32 result, u32 code, u32 ctx, u32 value) { heard = {result, code, ctx, value}; },
                          7, 0x44, 3, 0);
    });
    EXPECT_EQ(heard, (std::vector<u32>{1, 2, 7, 0x44}));
    u32 kind = 9;
    in_pers([&kind] { kind = sreq_get_active_kind(); });
    EXPECT_EQ(kind, 0u);

    // The call notice of an origin-kind-4 offer runs as kind 43, which ends itself at once after
    // showing the notice (0x1C20).
    NetOffer o{};
    o.origin_kind = 4;
    o.subtype = 4;
    o.caller_id = 0x1234;
    o.calling_len = 4;
    std::memcpy(o.calling, "4660", 4);
    step([&o] { svc_call_notice_build(&o); });
    run();
    pump();
    u32 shown = 0;
    for (const Bytes &m : pers()) {
        shown += id_of(m) == 0x1C20 ? 1 : 0;
    }
    EXPECT_EQ(shown, 1u);
    in_pers([&kind] { kind = sreq_get_active_kind(); });
    EXPECT_EQ(kind, 0u) << "the notice's request ended itself";

    // The deferred variant: 0x1C1D (0), then 0x1C1C with the display text, cut to 32 characters.
    clear();
    const std::string long_text(40, 'N');
    step([&long_text] { svc_call_notice_post_deferred(long_text.c_str(), 40); });
    run();
    std::vector<Bytes> shown_deferred;
    for (const Bytes &m : pers()) {
        if (id_of(m) == 0x1C1D || id_of(m) == 0x1C1C) {
            shown_deferred.push_back(m);
        }
    }
    ASSERT_EQ(shown_deferred.size(), 2u);
    EXPECT_EQ(id_of(shown_deferred[0]), 0x1C1D);
    EXPECT_EQ(shown_deferred[0][12], 0);
    EXPECT_EQ(id_of(shown_deferred[1]), 0x1C1C);
    EXPECT_EQ(shown_deferred[1][12], 1);
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(shown_deferred[1].data() + 13)), std::string(32, 'N'));
}

}  // namespace

namespace {

// The serial interface's requests (0x282E) as the PERS handler takes them, the databases closed:
// a text request for a unit hears that the channel has no network, the features' text request
// is not taken, the dash-separated texts are checked field by field and a status text goes to
// the status client. Each outcome or error is one progress report to the serial interface.
TEST_F(Slot1Test, SerialRequestsBecomeTheirOperationsAndReportTheirOutcome) {
    const auto request = [](u32 sub, const char *text, u16 length = 0xFFFF, u16 size = 200) {
        alignas(8) u8 b[200] = {};
        *reinterpret_cast<TaskMessage *>(b) = TaskMessage{size, LREQ_MSG_SERIAL, MSG_KIND_INLINE};
        b[8] = 3;
        b[9] = 1;
        b[10] = 3;
        b[11] = 1;
        std::memcpy(b + 12, &sub, 4);
        const u16 n = length != 0xFFFF ? length : static_cast<u16>(std::strlen(text) + 1);
        std::memcpy(b + 16, &n, 2);
        std::memcpy(b + LREQ_SERIAL_AT_TEXT, text, std::min<size_t>(std::strlen(text), 200 - LREQ_SERIAL_AT_TEXT));
        std::vector<u8> copy(b, b + sizeof b);
        step([copy] { lreq_on_serial_request(reinterpret_cast<const TaskMessage *>(copy.data())); });
    };
    constexpr u32 kNone = LREQ_SERIAL_NONE;
    struct Case {
        u32 sub;
        const char *text;
        bool reported;
        u8 event;
        u32 a;
        u32 b;
    };
    const Case cases[] = {
        {0, "2001", true, LREQ_SERIAL_FAILED, 1, 2},  // no network on the active selection
        {1, "2001", true, LREQ_SERIAL_FAILED, kNone, kNone},
        {6, "12", true, LREQ_SERIAL_FAILED, kNone, kNone},  // no dash
        {6, "A-42", true, LREQ_SERIAL_DONE, 42, kNone},
        {6, "A-4x", true, LREQ_SERIAL_FAILED, kNone, kNone},
        {6, "A-", true, LREQ_SERIAL_FAILED, kNone, kNone},
        {6, "A-12-34-B", false, 0, 0, 0},  // every field between the dashes a number
        {6, "A-12--B", true, LREQ_SERIAL_FAILED, kNone, kNone},
        {6, "A-1x-3-B", true, LREQ_SERIAL_FAILED, kNone, kNone},
    };
    in_pers([] { lreq_serial_reset(); });
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.sub << " " << c.text);
        LreqSerialReport before{};
        in_pers([&before] { before = lreq_serial_last_report(); });
        request(c.sub, c.text);
        run();
        LreqSerialReport after{};
        in_pers([&after] { after = lreq_serial_last_report(); });
        ASSERT_EQ(after.count - before.count, c.reported ? 1u : 0u);
        if (c.reported) {
            EXPECT_EQ(after.event, c.event);
            EXPECT_EQ(after.a, c.a);
            EXPECT_EQ(after.b, c.b);
        }
    }

    // A status text: the status client takes the first characters it keeps (its data-service
    // provider's answer comes later); no report.
    in_pers([] { stat_reset_for_tests(); });
    request(8, "ABCDEFG");
    std::string kept;
    u8 active = 0;
    in_pers([&] {
        kept = stat_text();
        active = lreq_serial_active();
    });
    EXPECT_EQ(kept, "ABCD");
    EXPECT_EQ(active, 1);

    // What the serial peer sends that is not understood is recorded and dropped; a declared
    // length beyond the message is cut to the message.
    evlog_test_clear();
    request(9, "1");
    EXPECT_TRUE(evlog_test_seen(LREQ_EVLOG_SERIAL));
    evlog_test_clear();
    request(6, "1", 1, 12);
    EXPECT_TRUE(evlog_test_seen(LREQ_EVLOG_SERIAL)) << "shorter than the text's offset";
    LreqSerialReport r{};
    request(6, "A-7", 1000, 21);  // the message ends after "A-7"
    in_pers([&r] { r = lreq_serial_last_report(); });
    EXPECT_EQ(r.event, LREQ_SERIAL_DONE);
    EXPECT_EQ(r.a, 7u);
    in_pers([] { stat_reset_for_tests(); lreq_serial_reset(); });
}

}  // namespace
