// The telephone-interconnect call of the PERS task on a registered trunked radio: the network's
// answer request (refused when the network does not take interconnect calls, rung, answered or
// rejected when nobody answers), the dialled number (every digit on the air, the last 14 in the
// display text, a number beyond 34 digits refused), the queued answer's timers, and a grant the
// radio did not ask for. Trunking has no channel service here and refuses the traffic request.
#include <cstring>
#include <string>
#include <vector>

#include "callctl/chan_ctx.h"
#include "net/dsvc_access.h"
#include "p25sig/requests/cansvc.h"
#include "p25sig/requests/treq.h"
#include "p25sig/trunking/trunk_link.h"
#include "p25sig/trunking/trunk_site.h"
#include "platform/byteorder.h"
#include "services/p25app.h"
#include "services/p25app_data.h"
#include "services/p25app_reg.h"
#include "services/p25app_slots.h"
#include "services/phone.h"
#include "storage/config_db.h"
#include "tests/services/trunked_radio_fixture.h"

namespace {

using Sent = SentRequest;

class PhoneTest : public TrunkedRadioTest {
  protected:
    void SetUp() override {
        set_up_registered(ignore);
        in_pers([] {
            phone_set_config_for_tests(1, 5000);
            p25app_slots_start(nullptr);
            p25app_slot_create(P25_SLOT_PHONE);
        });
    }
    void TearDown() override { tear_down_registered(phone_reset_for_tests); }
    static u32 state() {
        u32 s = 99;
        in_pers([&s] { s = phone_state(); });
        return s;
    }
    static SignallingMessage offer(std::initializer_list<u8> digits) {
        SignallingMessage m{};
        m.key = 0x0A;
        m.address = kOwn;
        u32 i = 0;
        for (u8 d : digits) {
            m.payload.telephone.digits[i++] = d;
        }
        return m;
    }
    static SignallingMessage grant(u32 key) {
        SignallingMessage m{};
        m.key = key;
        m.address = kOwn;
        m.payload.telephone.channel_t = m.payload.telephone.channel_r = {1, 0x015};
        return m;
    }
    static void dial(const std::string &text) {
        in_pers([&text] {
            const P25AppDialRecord d = p25app_dial_record(text.c_str());
            P25CallRecord r{};
            static_assert(sizeof r == sizeof d);
            std::memcpy(&r, &d, sizeof r);
            p25app_slot_request(P25_SLOT_PHONE, &r, 0);
        });
    }
};

TEST_F(PhoneTest, AnAnswerRequestIsRefusedWhenTheNetworkTakesNoInterconnectCalls) {
    in_pers([] { phone_set_config_for_tests(0, 5000); });
    dispatch(offer({5, 5, 15}));
    Sent s{};
    ASSERT_TRUE(take_request(&s));
    EXPECT_EQ(s.opcode, 0x0Au);
    EXPECT_EQ(s.octets[3], PHONE_ANSWER_REJECT);
    EXPECT_EQ(state(), PHONE_IDLE);
}

TEST_F(PhoneTest, ARingingCallShowsItsDigitsAndIsRejectedWhenNobodyAnswers) {
    dispatch(offer({1, 2, 10, 11, 15, 7}));
    EXPECT_EQ(state(), PHONE_RINGING);
    Sent s{};
    ASSERT_TRUE(take_request(&s));
    EXPECT_EQ(s.octets[3], PHONE_ANSWER_RINGING);
    std::string text;
    std::string name;
    in_pers([&] {
        text = phone_digit_text();
        name = phone_name_text();
    });
    EXPECT_EQ(text, "12*#");
    EXPECT_EQ(name, "Phone Call");
    advance(14990);
    EXPECT_EQ(state(), PHONE_RINGING);
    advance(20);
    EXPECT_EQ(state(), PHONE_REJECTING);
    ASSERT_TRUE(take_request(&s));
    EXPECT_EQ(s.octets[3], PHONE_ANSWER_REJECT);
}

TEST_F(PhoneTest, AnAnsweredCallIsGrantedAndReleasedWhenTrunkingRefusesTheChannel) {
    dispatch(offer({9, 1, 1, 15}));
    Sent s{};
    ASSERT_TRUE(take_request(&s));
    in_pers([] { phone_answer(); });
    EXPECT_EQ(state(), PHONE_ANSWERING);
    ASSERT_TRUE(take_request(&s));
    EXPECT_EQ(s.octets[3], PHONE_ANSWER_PROCEED);
    EXPECT_EQ(s.octets[2], 4u);
    u32 type = 0;
    in_pers([&type] { type = phone_service_type(); });
    EXPECT_EQ(type, PHONE_SERVICE_ANSWER);
    // The grant: the traffic channel is asked of trunking, which has none here: the call is
    // released with a cancel-service request.
    dispatch(grant(0x08));
    const u32 after = state();
    EXPECT_TRUE(after == PHONE_ENDING || after == PHONE_IDLE) << after;
}

TEST_F(PhoneTest, ADialledNumberTravelsWholeWhileTheTextShowsItsLast14Digits) {
    dial("12345678901234567890");
    EXPECT_EQ(state(), PHONE_DIALLING);
    Sent s{};
    ASSERT_TRUE(take_request(&s));
    EXPECT_EQ(s.opcode, 0x08u);
    ASSERT_EQ(s.octets.size(), 3u + 17u);
    EXPECT_EQ(s.octets[1], 20u);  // every digit counted
    const u16 packed[] = {0x12, 0x34, 0x56, 0x78, 0x90, 0x12, 0x34, 0x56, 0x78, 0x90, 0x00};
    for (u32 i = 0; i < sizeof packed / sizeof packed[0]; ++i) {
        EXPECT_EQ(s.octets[3 + i], packed[i]) << i;
    }
    std::string text;
    u32 count = 0;
    in_pers([&] {
        text = phone_digit_text();
        count = phone_digit_count();
    });
    EXPECT_EQ(text, "78901234567890");
    EXPECT_EQ(count, 20u);
}

TEST_F(PhoneTest, NumbersOf34DigitsAreDialledAndLongerOnesRefused) {
    dial(std::string(34, '3'));
    EXPECT_EQ(state(), PHONE_DIALLING);
    Sent s{};
    ASSERT_TRUE(take_request(&s));
    EXPECT_EQ(s.octets[1], 34u);
    in_pers([] { phone_end(0); });
    in_pers([] {
        phone_reset_for_tests();
        p25app_slots_reset_for_tests();
        dsvc_reset_for_tests();
        treq_reset_for_tests();
        phone_set_config_for_tests(1, 5000);
        p25app_slots_start(nullptr);
        p25app_slot_create(P25_SLOT_PHONE);
    });
    dial(std::string(35, '3'));
    EXPECT_EQ(state(), PHONE_IDLE);
    EXPECT_FALSE(take_request(&s));
    EXPECT_TRUE(evlog_test_seen(PHONE_EVLOG_TOO_LONG));
    u32 slot = 99;
    in_pers([&slot] { slot = p25app_slot_state(P25_SLOT_PHONE); });
    EXPECT_EQ(slot, P25_SLOT_IDLE);
}

TEST_F(PhoneTest, AQueuedDialWaitsForTheQueueTimeAndTheStateTimeBeyondIt) {
    dial("5551234");
    Sent s{};
    ASSERT_TRUE(take_request(&s));
    SignallingMessage q{};
    q.key = 0x21;
    q.address = kOwn;
    q.payload.response.service_type = PHONE_SERVICE_DIAL;
    q.payload.response.additional_info = 10;  // 10 s, above the 5 s queue time
    dispatch(q);
    // The retry at 15 s sends the dial request again; the state time runs to 20 s.
    advance(14990);
    EXPECT_FALSE(take_request(&s));
    advance(20);
    ASSERT_TRUE(take_request(&s));
    EXPECT_EQ(s.opcode, 0x08u);
    EXPECT_EQ(state(), PHONE_DIALLING);
    advance(4960);
    EXPECT_EQ(state(), PHONE_DIALLING);
    advance(40);
    EXPECT_NE(state(), PHONE_DIALLING);
}

TEST_F(PhoneTest, AGrantWhileIdleStartsACallThatEndsWhenTheChannelIsRefused) {
    dispatch(grant(0x09));
    // The slot wins access for the network's call and starts it: the traffic channel is asked
    // for, refused here, and the call is released.
    const u32 s = state();
    EXPECT_TRUE(s == PHONE_UNREQUESTED || s == PHONE_ENDING || s == PHONE_IDLE) << s;
    // A grant (0x08) while idle is not taken.
    in_pers([] { phone_end(0); });
    dispatch(grant(0x08));
    EXPECT_NE(state(), PHONE_GRANTED);
}

}  // namespace
