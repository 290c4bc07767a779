// tests/p25sig/trunk_link_test.cpp: the trunking link's DSP link events (opcodes 44 and 45): the
// last one and its value are kept with a count in the link's view; a record of another opcode
// or too short is dropped with an event and leaves the view alone.
#include <vector>

#include "p25sig/trunking/trunk_link.h"
#include "storage/evlog.h"
#include "tests/p25sig/p25sig_fixture.h"

namespace {

class TrunkLinkDspEventTest : public P25SigTest {
  protected:
    void SetUp() override {
        P25SigTest::SetUp();
        in_cp([] { trunk_link_reset_for_tests(); });
        evlog_test_clear();
    }
    void TearDown() override {
        in_cp([] { trunk_link_reset_for_tests(); });
        P25SigTest::TearDown();
    }
    static void event(u16 opcode, std::vector<u8> record) {
        in_cp([opcode, record] { trunk_on_dsp_event(opcode, record.data(), static_cast<u32>(record.size())); });
    }
    static TrunkLinkView view() {
        TrunkLinkView v{};
        in_cp([&v] { v = trunk_link_view(); });
        return v;
    }
};

TEST_F(TrunkLinkDspEventTest, TheLastEventAndItsBigEndianValueAreKeptAndCounted) {
    event(44, {0x12, 0x34});
    event(45, {0xAB, 0xCD, 0xEF});  // longer records: the first two bytes are the value
    const TrunkLinkView v = view();
    EXPECT_EQ(v.dsp_event_opcode, 45u);
    EXPECT_EQ(v.dsp_event_value, 0xABCDu);
    EXPECT_EQ(v.dsp_events, 2u);
    EXPECT_FALSE(evlog_test_seen(TRUNK_EVLOG_DSP_EVENT));
}

TEST_F(TrunkLinkDspEventTest, AShortRecordOrAnotherOpcodeIsDroppedWithAnEvent) {
    event(44, {0x00, 0x07});
    const struct {
        u16 opcode;
        std::vector<u8> record;
    } cases[] = {{44, {0x01}}, {45, {}}, {43, {0x01, 0x02}}, {46, {0x01, 0x02}}};
    for (const auto &c : cases) {
        evlog_test_clear();
        event(c.opcode, c.record);
        EXPECT_TRUE(evlog_test_seen(TRUNK_EVLOG_DSP_EVENT)) << c.opcode << " " << c.record.size();
    }
    const TrunkLinkView v = view();
    EXPECT_EQ(v.dsp_event_opcode, 44u);
    EXPECT_EQ(v.dsp_event_value, 7u);
    EXPECT_EQ(v.dsp_events, 1u);
}

}  // namespace
