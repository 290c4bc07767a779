// tests/keys/kmm_inhibit_test.cpp: message 160 is answered at once by 161 (accepted: the echoed
// bytes, FF or FE, the own unit id and the argument; refused: 01, also for a command the
// extended-function service would refuse) and the kept block reaches the
// extended-function service when the exchange ends: an inhibit once, an uninhibit twice (the
// second through the PERS task's deferred call); a short body or a refused message hands nothing
// over.
#include <vector>

#include "keys/kmm_inhibit.h"
#include "keys/kmm_tables.h"
#include "tests/keys/kmm_fixture.h"
#include "tests/keys/kmm_session_fixture.h"
#include "tests/support/evlog_seen.h"

namespace {

struct HandOver {
    u32 target;
    u8 operand;
    u32 argument;
};
std::vector<HandOver> g_handed;
std::vector<HandOver> g_asked;  // the commands the service was asked about
bool g_service_refuses = false;

u32 own_unit(void) { return 0xABCDEF; }
u16 network(void) { return 0; }
void hand_over(u32 target, u8 operand, u32 argument) { g_handed.push_back({target, operand, argument}); }
bool refuses(u32 target, u8 operand, u32 argument) {
    g_asked.push_back({target, operand, argument});
    return g_service_refuses;
}
constexpr KmmInhibitOps kOps = {own_unit, network, hand_over, refuses};

class KmmInhibitTest : public KmmSessionTest {
  protected:
    void SetUp() override {
        KmmSessionTest::SetUp();
        g_handed.clear();
        g_asked.clear();
        g_service_refuses = false;
        in_pers([] {
            kmm_inhibit_reset_for_tests();
            kmm_inhibit_set_ops(&kOps);
        });
        open(KMM_TRANSPORT_KFD);
    }
    void TearDown() override {
        in_pers([] {
            kmm_inhibit_set_ops(nullptr);
            kmm_inhibit_reset_for_tests();
        });
        KmmSessionTest::TearDown();
    }
    static void allow(bool inhibit, bool uninhibit) {
        kmm_inhibit_set_allowed_for_tests(inhibit, uninhibit);
    }
    // Message 160 with body; the body of the answer 161.
    KmmBytes send_160(const KmmBytes &body) {
        transport() = {};
        kmmtest::Frame fr;
        fr.id = 160;
        fr.format = 0x80;
        fr.body = body;
        deliver(fr.bytes());
        EXPECT_EQ(transport().sent.size(), 1u);
        if (transport().sent.empty()) {
            return {};
        }
        const KmmBytes &m = transport().sent[0].bytes;
        EXPECT_EQ(m[0], 161);
        const size_t head = KMM_HEADER_FIXED_BYTES + kmm_message_number_bytes(m[3]);
        return KmmBytes(m.begin() + static_cast<long>(head),
                        m.begin() + static_cast<long>(kmm_mac_field_start(m)));
    }
    void end_session() { in_pers([] { kmm_session_end(); }, 20); }
};

// Echo 11 22 33, operand, argument 44 55 66, target 0A 0B 0C, two unused bytes.
KmmBytes block(u8 operand) {
    return {0x11, 0x22, 0x33, operand, 0x44, 0x55, 0x66, 0x0A, 0x0B, 0x0C, 0x00, 0x00};
}

}  // namespace

TEST_F(KmmInhibitTest, AnswersAtOnceAndHandsTheBlockOverAtTheEnd) {
    struct Case {
        const char *what;
        bool inhibit_allowed, uninhibit_allowed;
        bool service_refuses;  // the extended-function service would refuse the command
        KmmBytes body;
        KmmBytes answer;
        size_t handed;  // hand-overs after the exchange ended
    };
    const KmmBytes accepted_inhibit = {0x00, 0x11, 0x22, 0x33, 0xFF, 0xAB, 0xCD,
                                       0xEF, 0x44, 0x55, 0x66, 0x00, 0x00};
    KmmBytes accepted_uninhibit = accepted_inhibit;
    accepted_uninhibit[4] = 0xFE;
    KmmBytes short_block = block(0x7F);
    short_block.pop_back();
    const Case cases[] = {
        {"inhibit allowed", true, false, false, block(0x7F), accepted_inhibit, 1},
        {"inhibit not allowed", false, true, false, block(0x7F), {0x01}, 0},
        {"uninhibit allowed: handed over twice", false, true, false, block(0x7E), accepted_uninhibit,
         2},
        {"uninhibit not allowed", true, false, false, block(0x7E), {0x01}, 0},
        // Allowed by the network but refused by the service (another unit's target, a commander
        // off the list, a permanent inhibit outside the test personality): never acknowledged.
        {"inhibit the service refuses", true, true, true, block(0x7F), {0x01}, 0},
        {"uninhibit the service refuses", true, true, true, block(0x7E), {0x01}, 0},
        {"other operand", true, true, false, block(0x80), {0x01}, 0},
        {"short block", true, true, false, short_block, {0x01}, 0},
        {"empty body", true, true, false, {}, {0x01}, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        g_handed.clear();
        g_asked.clear();
        g_service_refuses = c.service_refuses;
        in_pers([&] { allow(c.inhibit_allowed, c.uninhibit_allowed); });
        EXPECT_EQ(send_160(c.body), c.answer);
        // The service is asked about an allowed command, with its block's fields.
        if (c.answer.size() > 1 || c.service_refuses) {
            ASSERT_EQ(g_asked.size(), 1u);
            EXPECT_EQ(g_asked[0].target, 0x0A0B0Cu);
            EXPECT_EQ(g_asked[0].operand, c.body[3]);
            EXPECT_EQ(g_asked[0].argument, 0x445566u);
        }
        end_session();  // the exchange ended after its answer: a second end hands nothing more
        ASSERT_EQ(g_handed.size(), c.handed);
        for (const HandOver &h : g_handed) {
            EXPECT_EQ(h.target, 0x0A0B0Cu);
            EXPECT_EQ(h.operand, c.body[3]);
            EXPECT_EQ(h.argument, 0x445566u);
        }
        open(KMM_TRANSPORT_KFD);
    }
}

TEST_F(KmmInhibitTest, EachBlockIsHandedOverOnceAndEveryAcceptanceIsRecorded) {
    in_pers([] { allow(true, true); });
    evlog_test_clear();
    KmmBytes first = block(0x7F);
    first[9] = 0x01;
    send_160(first);
    EXPECT_TRUE(evlog_test_seen(KMM_INHIBIT_EVLOG_ACCEPTED));
    open(KMM_TRANSPORT_KFD);
    send_160(block(0x7F));
    end_session();
    ASSERT_EQ(g_handed.size(), 2u);
    EXPECT_EQ(g_handed[0].target, 0x0A0B01u);
    EXPECT_EQ(g_handed[1].target, 0x0A0B0Cu);

    // Without the extended-function service the hand-over is recorded, not lost silently.
    g_handed.clear();
    in_pers([] { kmm_inhibit_set_ops(nullptr); });
    open(KMM_TRANSPORT_KFD);
    send_160(block(0x7F));
    end_session();
    EXPECT_TRUE(g_handed.empty());
    EXPECT_TRUE(evlog_test_seen(KMM_INHIBIT_EVLOG_NO_OPS));
}

