// tests/radio_hw/dsp_cmd_test.cpp: the command wrappers against the DSP's model (each sends its
// command with the table's argument sizes and directions and reads back its out arguments and
// result), the connection list's checks, and the opcodes' unpackers.
#include <cstring>

#include "platform/byteorder.h"
#include "platform/regs/dsp_hostport.h"
#include "radio_hw/dsp_opcodes.h"
#include "tests/radio_hw/dsp_fixture.h"

namespace {

class DspCmdTest : public DspTest {
  protected:
    void SetUp() override {
        DspTest::SetUp();
        start_dsp();
    }
    // The sizes and directions of the last request, as "2 2o 16o".
    static std::string shape(u16 command) {
        const DspModelRequest &r = dsp_model_requests().back();
        EXPECT_EQ(r.command, command);
        std::string s;
        for (const auto &a : r.args) {
            s += (s.empty() ? "" : " ") + std::to_string(a.data.size()) + (a.direction ? "o" : "");
        }
        return s + (r.result_length ? " R" + std::to_string(r.result_length) : "");
    }
};

}  // namespace

TEST_F(DspCmdTest, WrappersSendTheTableShapes) {
    threads.run([] {
        u16 a = 0, b = 0, c = 0;
        EXPECT_EQ(dsp_send_cmd40(&a), 0);
        EXPECT_EQ(shape(40), "2o R2");
        u8 status[4];
        const u8 block20[20] = {};
        dsp_crypto_cmd113(status, block20);
        EXPECT_EQ(shape(113), "4o 20");
        u8 reading[16];
        dsp_crypto_cmd115(7, &a, &b, reading);
        EXPECT_EQ(shape(115), "2 2o 2o 16o");
        EXPECT_EQ(be16_get(dsp_model_requests().back().args[0].data.data()), 7);
        dsp_send_cmd150(1, 2);
        EXPECT_EQ(shape(150), "2 2 R2");
        const u8 p46b[20] = {}, p46c[10] = {};
        dsp_send_cmd46(1, p46b, p46c, 2);
        EXPECT_EQ(shape(46), "2 20 10 2");
        dsp_cmd_tx_start();
        EXPECT_EQ(shape(4), "");
        const u16 words[3] = {1, 2, 3};
        dsp_send_cmd19(words, 3);
        EXPECT_EQ(shape(19), "6 2");
        u16 peaks[4];
        dsp_send_cmd94(peaks);
        EXPECT_EQ(peaks[3], 0x0103) << "out words come back big-endian";
        (void)c;
    });
}

TEST_F(DspCmdTest, ConnectionListChecksItsPairs) {
    std::vector<DspConnPair> pairs;
    for (u32 i = 0; i < DSP_CONN_PAIRS_MAX; ++i) {
        pairs.push_back({i % (DSP_CONN_SOURCE_MAX + 1), i});
    }
    threads.run([&] { dsp_send_conn_list(pairs.data(), 2); });
    const DspModelRequest &r = dsp_model_requests().back();
    EXPECT_EQ(r.command, 26);
    EXPECT_EQ(r.args[1].data, (std::vector<u8>{0, 0, 1, 1}));
    const DspConnPair twice[2] = {{1, 5}, {2, 5}};
    EXPECT_EXIT(threads.run([&] { dsp_send_conn_list(twice, 2); }),
                testing::ExitedWithCode(EXIT_FATAL), fatal_text(2, 5));
    pairs.push_back({0, 75});
    EXPECT_EXIT(threads.run([&] { dsp_send_conn_list(pairs.data(), 77); }),
                testing::ExitedWithCode(EXIT_FATAL), fatal_text(77, 76));
}

TEST(DspOpcodes, UnpackersTakeExactlyTheirRecords) {
    u8 record[DSP_UNSOL_RECORD_BYTES];
    u8 payload[DSP_UNSOL_PAYLOAD_MAX] = {};
    struct Case {
        u16 opcode;
        u32 length;
        u32 expected;  // record bytes, 0 refused
        u16 count;     // counted kinds: the count word
    };
    const Case cases[] = {
        {23, 8, 8, 0},    {23, 7, 0, 0},   {23, 10, 0, 0},  {103, 68, 68, 0},
        {78, 4 + 40, 44, 20}, {78, 4 + 42, 0, 21},  // a counted list of at most 20 words
        {74, 14, 14, 12}, {74, 14, 0, 14},            // counted words past the record
        {75, 22, 22, 20}, {75, 10, 0, 20},            // counted bytes not all there
        {19, 5, 0, 0},    {19, 0, 2, 0},               // no action: even payloads only
    };
    for (const Case &c : cases) {
        std::memset(payload, 0, sizeof payload);
        if (c.opcode == 78) {
            be16_put(payload + 2, c.count);
        } else if (c.count != 0) {
            be16_put(payload, c.count);
        }
        EXPECT_EQ(dsp_opcode_unpack(c.opcode, record, payload, c.length), c.expected)
            << c.opcode << " with " << c.length;
    }
    // Widening: opcode 94's five words into {second << 16 | third, fourth << 16 | fifth, first}.
    const u8 five[10] = {0, 1, 0, 2, 0, 3, 0, 4, 0, 5};
    ASSERT_EQ(dsp_opcode_unpack(94, record, five, 10), sizeof(DspWideRecord));
    DspWideRecord w;
    std::memcpy(&w, record, sizeof w);
    EXPECT_EQ(w.value[0], 0x00020003u);
    EXPECT_EQ(w.value[1], 0x00040005u);
    EXPECT_EQ(w.words[0], 1);
    EXPECT_EQ(dsp_opcode_unpack(94, record, five, 8), 0u);
    ASSERT_NE(dsp_opcode_unpack(95, record, five, 0), 0u);
    std::memcpy(&w, record, sizeof w);
    EXPECT_EQ(w.value[0], 5u) << "a missing word reads 5";
}
