// tests/services/tmsg_test.cpp: short-data frames received over the framed data path: the
// address comparison, the check word and its length refusal, the frame buffer by data mode,
// routing to the frame builder, the receive step of 0x0C25 (accessory, assembly, identification,
// acknowledgement)
// and the CP messages of the path's switches.
#include "services/tmsg.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "features/feat_opreg.h"
#include "features/signalling/vdata.h"
#include "platform/byteorder.h"
#include "storage/config_db.h"
#include "storage/evlog.h"
#include "tests/runtime/task_fixture.h"
#include "tests/support/evlog_seen.h"

namespace {

struct Seen {
    std::string own = "UNIT0001";
    u32 accessory = 0;
    u32 data_state = 0;
    std::vector<u8> raw;
    std::vector<std::string> calls;
    std::vector<std::vector<u8>> cp;  // CP messages: id, then the body bytes
    u16 ack = 0x1234;
    u16 id = 0x7E01;  // the identifier word
};
Seen g_seen;

void record_cp(TaskMessage *m) {
    std::vector<u8> v{static_cast<u8>(m->id >> 8), static_cast<u8>(m->id)};
    const u8 *b = reinterpret_cast<const u8 *>(m);
    for (u32 i = 8; i < m->length; ++i) {
        v.push_back(b[i]);
    }
    g_seen.cp.push_back(v);
}

// A frame builder standing in for the service-request clients': the address from bytes 7 to 14,
// "s", the length digits and the data characters from byte 15.
u32 build_frame(FrameRecord *r, const u16 *words, u32 count, u32) {
    auto byte = [&](u32 at) -> u8 {
        return at / 2 < count ? static_cast<u8>(at % 2 == 0 ? words[at / 2] >> 8 : words[at / 2])
                              : 0;
    };
    const u32 length = words[0];
    if (length < 13) {
        return 0;
    }
    for (u32 i = 0; i < 8; ++i) {
        r->address[i] = static_cast<char>(byte(7 + i));
    }
    const u32 data = length - 13;
    r->text[0] = 's';
    r->text[1] = '0';
    r->text[2] = static_cast<char>('0' + data);
    for (u32 i = 0; i < data; ++i) {
        r->text[3 + i] = static_cast<char>(byte(15 + i));
    }
    r->length = static_cast<u8>(3 + data);
    const u8 b3 = byte(3);
    r->type_class = static_cast<u8>((b3 & 0x1F) << 3 | b3 >> 5);
    return 1;
}

TmsgOps fake_ops() {
    TmsgOps o{};
    o.own_address = [](char out[8]) { std::memcpy(out, g_seen.own.data(), 8); };
    o.build_frame = build_frame;
    o.deliver_frame = [](u32 wildcard, u32 length, u32 source, u32 cls) {
        g_seen.calls.push_back("deliver w" + std::to_string(wildcard) + " n" +
                               std::to_string(length) + " s" + std::to_string(source) + " c" +
                               std::to_string(cls));
    };
    o.data_state = [] { return g_seen.data_state; };
    o.accessory_attached = [] { return g_seen.accessory; };
    o.write_raw = [](const u8 *b, u32 n) { g_seen.raw.assign(b, b + n); };
    o.take_location_frame = [](const char *text, u32 length, u32 cls, u32 type) -> u32 {
        g_seen.calls.push_back("location " + std::string(text, length) + " c" +
                               std::to_string(cls) + " t" + std::to_string(type));
        return 1;
    };
    o.ack_word = [] { return g_seen.ack; };
    o.clear_ack_pending = [] { g_seen.calls.push_back("ack cleared"); };
    o.ack_done = [] { g_seen.calls.push_back("ack done"); };
    o.progress_report = [](u8 event, s32 a, s32 b) {
        g_seen.calls.push_back("progress " + std::to_string(event) + " " + std::to_string(a) +
                               " " + std::to_string(b));
    };
    o.tone_word = [] { return u16{0x3B28}; };
    o.id_word = [] { return g_seen.id; };
    o.take_sender_id = [](const u16 *assembly, u32 count) {
        g_seen.calls.push_back("sender " + std::to_string(count) + " " +
                               std::to_string(assembly[1] >> 8));
    };
    return o;
}

// A received block: the length word, the payload bytes two a word (big-endian), the check word.
std::vector<u16> block(u8 type_class, const std::string &address, const std::string &data) {
    std::vector<u8> p = {TMSG_SHORT_DATA, type_class, static_cast<u8>(data.size()), 0, 0};
    p.insert(p.end(), address.begin(), address.end());
    p.insert(p.end(), data.begin(), data.end());
    std::vector<u16> w = {static_cast<u16>(p.size())};
    for (u32 i = 0; i < p.size(); i += 2) {
        const u8 lo = i + 1 < p.size() ? p[i + 1] : 0x55;
        w.push_back(static_cast<u16>(p[i] << 8 | lo));
    }
    w.push_back(feat_vdata_word_crc(w.data(), static_cast<u32>(w.size())));
    return w;
}

class TmsgTest : public TaskTest {
  protected:
    void SetUp() override {
        TaskTest::SetUp();
        g_seen = Seen{};
        tmsg_set_ops(fake_ops());
        tmsg_reset();
        clear_events();
    }
    static void clear_events() {
        evlog_test_clear();
        evlog_test_forget_input_lines();
    }
    void TearDown() override {
        tmsg_reset();
        tmsg_set_ops(TmsgOps{});
        TaskTest::TearDown();
    }

    // PERS 0x0C25 carrying words.
    static void receive(const std::vector<u16> &words, bool with_destination, u16 channel = 3,
                        u32 count_override = 0) {
        std::vector<u8> m(TMSG_RX_WORDS_AT + 2 * words.size());
        auto *head = reinterpret_cast<TaskMessage *>(m.data());
        head->length = static_cast<u16>(m.size());
        head->id = TMSG_MSG_RX_WORDS;
        head->kind = 0x28;
        const u32 present = 1;
        const u16 count = static_cast<u16>(count_override != 0 ? count_override : words.size());
        std::memcpy(&m[TMSG_RX_PRESENT_AT], &present, 4);
        m[TMSG_RX_DEST_AT] = with_destination ? 1 : 0;
        std::memcpy(&m[TMSG_RX_COUNT_AT], &count, 2);
        std::memcpy(&m[TMSG_RX_CHANNEL_AT], &channel, 2);
        for (u32 i = 0; i < words.size(); ++i) {
            be16_put(&m[TMSG_RX_WORDS_AT + 2 * i], words[i]);
        }
        tmsg_on_rx_words(head);
    }

    // A block as it arrives with a destination word: destination, byte count, the rest.
    static std::vector<u16> with_destination(u16 destination, const std::vector<u16> &b) {
        std::vector<u16> w = {destination};
        w.insert(w.end(), b.begin(), b.end());
        return w;
    }
};

TEST_F(TmsgTest, AddressComparisonMatchesExactlyOrThroughAStar) {
    struct Case {
        const char *own;
        const char *received;
        u32 match, wildcard;
    };
    const Case cases[] = {
        {"UNIT0001", "UNIT0001", 1, 0}, {"UNIT0001", "********", 1, 1},
        {"UNIT000*", "UNIT0009", 1, 1}, {"UNIT0001", "UNIT0002", 0, 0},
        {"UNIT0001", "*NIT0002", 0, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.own) + " / " + c.received);
        tmsg_reset();
        g_seen.own = c.own;
        FrameRecord r{};
        std::memcpy(r.address, c.received, 8);
        u32 wildcard = 7;
        EXPECT_EQ(tmsg_match_address(&r, &wildcard), c.match);
        if (c.match != 0) {
            EXPECT_EQ(wildcard, c.wildcard);
            EXPECT_STREQ(tmsg_get_last_address(), c.received);
        } else {
            EXPECT_STREQ(tmsg_get_last_address(), "") << "a failed comparison keeps the last";
        }
    }
}

TEST_F(TmsgTest, CheckWordSitsAfterTheDataAndALengthBeyondTheWordsIsRefused) {
    std::vector<u16> b = block(0x02, "UNIT0001", "HI");
    EXPECT_EQ(tmsg_block_crc_ok(b.data(), static_cast<u32>(b.size())), 1u);
    b[2] ^= 0x0100;
    EXPECT_EQ(tmsg_block_crc_ok(b.data(), static_cast<u32>(b.size())), 0u);
    EXPECT_FALSE(evlog_test_seen(TMSG_EV_BAD_LENGTH)) << "a plain mismatch is silent";

    // Length words that would put the check word on or past the last word held.
    for (const u16 length : {u16{46}, u16{0xFFFF}, static_cast<u16>(2 * (b.size() - 1))}) {
        SCOPED_TRACE(length);
        clear_events();
        std::vector<u16> bad = block(0x02, "UNIT0001", "HI");
        bad[0] = length;
        EXPECT_EQ(tmsg_block_crc_ok(bad.data(), static_cast<u32>(bad.size())), 0u);
        EXPECT_TRUE(evlog_test_seen(TMSG_EV_BAD_LENGTH));
    }
    EXPECT_EQ(tmsg_block_crc_ok(b.data(), 0), 0u);
}

TEST_F(TmsgTest, FrameBufferByTypeClassAndDataMode) {
    struct Case {
        u8 type_class;
        u32 mode;
        char buffer;
    };
    const Case cases[] = {
        {0x01, 0, 0},   {0x01, 1, 0},   {0x01, 2, 'A'}, {0x06, 4, 'A'},  // location types
        {0x00, 4, 'A'}, {0x00, 1, 'A'}, {0x00, 2, 0},   {0x00, 0, 'B'},  // plain frames
        {0x00, 3, 'B'}, {0x02, 2, 'B'}, {0x40, 4, 'B'},                  // data, class 2
    };
    const std::vector<u16> short_block = block(0, "UNIT0001", "A");
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.type_class) + " mode " + std::to_string(c.mode));
        tmsg_set_data_mode(c.mode);
        std::vector<u16> b = block(c.type_class, "UNIT0001", "A");
        EXPECT_EQ(tmsg_choose_buffer(b.data(), static_cast<u32>(b.size())), c.buffer);
    }
    // A plain block of more than 13 words with bits 4-6 of byte 15 set carries data.
    tmsg_set_data_mode(4);
    std::vector<u16> longer = block(0, "UNIT0001", std::string(1, '\x30') + "0123456789ABCD");
    ASSERT_GT(longer.size(), 13u);
    EXPECT_EQ(tmsg_choose_buffer(longer.data(), static_cast<u32>(longer.size())), 'B');
    longer = block(0, "UNIT0001", std::string(1, '\x0F') + "0123456789ABCD");
    EXPECT_EQ(tmsg_choose_buffer(longer.data(), static_cast<u32>(longer.size())), 'A');
}

TEST_F(TmsgTest, RoutingDeliversMatchingFramesAndEmptiesTheOthers) {
    tmsg_set_data_mode(2);
    std::vector<u16> b = block(0x42, "********", "HELLO");  // type 2, class 2
    tmsg_route_rx_frame(static_cast<u32>(b.size()), b.data(), 0, 0);
    EXPECT_EQ(g_seen.calls, std::vector<std::string>{"deliver w1 n18 s0 c2"});

    g_seen.calls.clear();
    b = block(0x42, "UNIT0002", "HELLO");
    tmsg_route_rx_frame(static_cast<u32>(b.size()), b.data(), 0, 0);
    EXPECT_TRUE(g_seen.calls.empty());
    EXPECT_EQ(tmsg_get_frame_b()->length, 0);

    b = block(0x01, "UNIT0001", "N4530");  // a location frame in mode 2
    tmsg_route_rx_frame(static_cast<u32>(b.size()), b.data(), 0, 0);
    EXPECT_EQ(g_seen.calls, std::vector<std::string>{"location N4530 c0 t1"});
    EXPECT_EQ(tmsg_get_frame_a()->length, 0) << "the location service took it";

    // A bad check word drops the block; with the serial flag frame buffer B is emptied.
    g_seen.calls.clear();
    tmsg_get_frame_b()->length = 9;
    tmsg_get_frame_b()->second_length = 4;
    b = block(0x42, "UNIT0001", "HELLO");
    b.back() ^= 1;
    tmsg_route_rx_frame(static_cast<u32>(b.size()), b.data(), 1, 0);
    EXPECT_TRUE(g_seen.calls.empty());
    EXPECT_EQ(tmsg_get_frame_b()->length, 0);
    EXPECT_EQ(tmsg_get_frame_b()->second_length, 0);

    // From the location service (source 1) no check word is read; not "s": dropped.
    b = block(0x42, "UNIT0001", "HI");
    b[1] = static_cast<u16>(0x7400 | (b[1] & 0xFF));
    tmsg_route_rx_frame(static_cast<u32>(b.size()), b.data(), 0, 1);
    EXPECT_TRUE(g_seen.calls.empty());
}

TEST_F(TmsgTest, ReceivedWordsGoRawToAnAttachedAccessoryOrWaitInTheAssembly) {
    const std::vector<u16> b = block(0x42, "UNIT0001", "HELLO");
    const std::vector<u16> words = with_destination(0x3B28, b);
    for (const u32 attached : {1u, 0u}) {
        SCOPED_TRACE(attached);
        tmsg_reset();
        g_seen.raw.clear();
        g_seen.accessory = attached;
        receive(words, true, 7);
        EXPECT_EQ(tmsg_get_rx_channel(), 7);
        EXPECT_EQ(tmsg_get_assembly()[0], b[0]);
        EXPECT_EQ(std::vector<u16>(tmsg_get_assembly() + 1, tmsg_get_assembly() + b.size()),
                  std::vector<u16>(b.begin() + 1, b.end()));
        if (attached != 0) {
            ASSERT_EQ(g_seen.raw.size(), b[0]);
            EXPECT_EQ(g_seen.raw[0], TMSG_SHORT_DATA);
            EXPECT_EQ(tmsg_get_pending_count(), 0);
            EXPECT_EQ(tmsg_get_assembled_count(), 0) << "nothing pending: the count clears";
        } else {
            EXPECT_TRUE(g_seen.raw.empty());
            EXPECT_EQ(tmsg_get_pending_count(), b[0]);
            EXPECT_EQ(tmsg_get_assembled_count(), b[0]);
        }
    }
    EXPECT_FALSE(evlog_test_seen(TMSG_EV_RX_DEST));

    // A count of 47 is not assembled; a destination of neither word is recorded; above 26 too.
    tmsg_reset();
    std::vector<u16> over = with_destination(0x1111, b);
    over[1] = 47;
    over.resize(30, 0);
    receive(over, true);
    EXPECT_EQ(tmsg_get_assembled_count(), 0);
    EXPECT_EQ(tmsg_get_pending_count(), 0);
    EXPECT_TRUE(evlog_test_seen(TMSG_EV_RX_DEST));
    EXPECT_TRUE(evlog_test_seen(TMSG_EV_RX_COUNT));

    // A message whose count claims more words than it carries reads zeros past its end.
    tmsg_reset();
    receive(words, true, 3, 200);
    EXPECT_EQ(tmsg_get_assembly()[0], b[0]);
}

TEST_F(TmsgTest, InTheDataStateABlockIsRoutedAndATwoWordAcknowledgementCompletes) {
    g_seen.data_state = 2;
    tmsg_set_data_mode(0);
    const std::vector<u16> b = block(0x42, "UNIT0001", "HELLO");
    receive(with_destination(0x3B28, b), true);
    EXPECT_EQ(g_seen.calls, std::vector<std::string>{"deliver w0 n18 s0 c2"});

    // A length word that overruns the words received is refused before its check word is read.
    g_seen.calls.clear();
    std::vector<u16> lying = with_destination(0x3B28, b);
    lying[1] = 46;
    receive(lying, true);
    EXPECT_TRUE(evlog_test_seen(TMSG_EV_BAD_LENGTH));
    EXPECT_TRUE(g_seen.calls.empty());

    // The acknowledgement: count 2, the expected word, the check word over words 0 and 1.
    for (const bool good : {true, false}) {
        SCOPED_TRACE(good);
        tmsg_reset();
        g_seen.calls.clear();
        u16 ack[2] = {2, g_seen.ack};
        const u16 crc = static_cast<u16>(feat_vdata_word_crc(ack, 2) ^ (good ? 0 : 1));
        receive({0x3B28, 2, g_seen.ack, crc}, true);
        std::vector<std::string> expected = {"ack cleared"};
        if (good) {
            expected.push_back("ack done");
            expected.push_back("progress 29 1 -1");
        }
        EXPECT_EQ(g_seen.calls, expected);
        EXPECT_EQ(tmsg_get_assembled_count(), 0);
    }
}

TEST_F(TmsgTest, AnIdentificationBlockComesWithTheIdentifierWordOnly) {
    g_seen.data_state = 2;
    const std::vector<u16> alias = {8, 'U' << 8 | 'N', 'I' << 8 | 'T', '0' << 8 | '0',
                                    '4' << 8 | '2', 0};
    struct Case {
        u16 id;               // the path's identifier word
        bool destination;     // the words begin with a destination word (the identifier word)
        bool identification;  // handed to the sender-id owner
    } cases[] = {
        {0x7E01, true, true},
        {0x7E01, false, false},  // no destination word: not an identification block
        {0, false, false},       // no identifier word: destination 0 does not stand for it
    };
    for (const Case &c : cases) {
        tmsg_reset();
        g_seen.calls.clear();
        g_seen.id = c.id;
        receive(c.destination ? with_destination(c.id, alias) : alias, c.destination);
        const bool taken = !g_seen.calls.empty() && g_seen.calls[0] == "sender 8 85";
        EXPECT_EQ(taken, c.identification) << c.id << "/" << c.destination;
    }
}

TEST_F(TmsgTest, SwitchesOfThePathGoToCallControl) {
    bind(TASK_CP, record_cp);
    tmsg_post_vdata_rx(5);
    tmsg_post_vdata_option(1);
    tmsg_post_rx_area();
    tmsg_post_cp_status(3, 4);
    tmsg_post_vdata_switch(1);
    tmsg_post_vdata_switch(0);
    tmsg_post_vdata_gate(1);
    tmsg_post_vdata_gate(2);
    run();
    ASSERT_EQ(g_seen.cp.size(), 8u);
    EXPECT_EQ(g_seen.cp[0], (std::vector<u8>{0x18, 0x15, 5, 0, 0, 0}));
    EXPECT_EQ(g_seen.cp[1], (std::vector<u8>{0x18, 0x16, 1, 0, 0, 0}));
    ASSERT_EQ(g_seen.cp[2].size(), 2u + 12u);
    u16 capacity = 0;
    std::memcpy(&capacity, &g_seen.cp[2][2 + 4], 2);
    EXPECT_EQ(capacity, TMSG_RX_AREA_WORDS);
    EXPECT_EQ(g_seen.cp[3], (std::vector<u8>{0x18, 0x19, 3, 4, 0, 0}));
    const u16 ids[] = {0x181A, 0x181B, 0x181C, 0x181D};
    for (u32 i = 0; i < 4; ++i) {
        EXPECT_EQ(g_seen.cp[4 + i][0] << 8 | g_seen.cp[4 + i][1], ids[i]);
    }
}

TEST_F(TmsgTest, DataModeIsFourWithoutTheDatabaseAndThePredicatesFollowIt) {
    db_init(true);
    tmsg_set_data_mode(0);
    tmsg_load_settings();
    EXPECT_EQ(tmsg_get_data_mode(), TMSG_MODE_CLOSED);
    const u32 expected[5][5] = {
        // in_1_4, in_2_3_4, is_0, is_1, in_0_3
        {0, 0, 1, 0, 1}, {1, 0, 0, 1, 0}, {0, 1, 0, 0, 0}, {0, 1, 0, 0, 1}, {1, 1, 0, 0, 0}};
    for (u32 mode = 0; mode < 5; ++mode) {
        tmsg_set_data_mode(mode);
        EXPECT_EQ((std::vector<u32>{tmsg_mode_in_1_4(), tmsg_mode_in_2_3_4(), tmsg_mode_is_0(),
                                    tmsg_mode_is_1(), tmsg_mode_in_0_3()}),
                  (std::vector<u32>(expected[mode], expected[mode] + 5)))
            << mode;
    }
}

}  // namespace

namespace {
std::vector<std::vector<u8>> g_pers_seen;
void record_pers(TaskMessage *m) {
    const u8 *b = reinterpret_cast<const u8 *>(m);
    g_pers_seen.emplace_back(b, b + m->length);
}
}  // namespace

// A delivered frame's reports: 0x2C48 with the last received address and the "*" flag, UI
// 0x1C48 to the display with 3 for a "*" match; a block from the location service is routed as
// source 1 (no check word read).
TEST_F(TmsgTest, ADeliveredFrameIsReportedToTheInterfaceAndTheDisplay) {
    g_pers_seen.clear();
    bind(TASK_PERS, record_pers);
    tmsg_set_data_mode(2);
    std::vector<u16> b = block(0x42, "UNIT0001", "HELLO");
    FrameRecord r{};
    u32 wildcard = 9;
    std::memcpy(r.address, "UNIT*001", 8);
    ASSERT_EQ(tmsg_match_address(&r, &wildcard), 1u);
    tmsg_post_rx_event(wildcard, 0);
    tmsg_post_rx_indication(wildcard);
    tmsg_post_rx_indication(0);
    run();
    ASSERT_EQ(g_pers_seen.size(), 3u);
    const std::vector<u8> &e = g_pers_seen[0];
    ASSERT_EQ(e.size(), TMSG_RX_EVENT_BYTES);
    EXPECT_EQ(e[2] | e[3] << 8, TMSG_MSG_RX_EVENT);
    u32 v = 0;
    std::memcpy(&v, &e[12], 4);
    EXPECT_EQ(v, 4u);
    std::memcpy(&v, &e[20], 4);
    EXPECT_EQ(v, 1u) << "matched through a star";
    EXPECT_EQ(e[52], 8);
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(&e[53]), 8), "UNIT*001");
    for (u32 i = 0; i < 2; ++i) {
        const std::vector<u8> &u = g_pers_seen[1 + i];
        ASSERT_EQ(u.size(), TMSG_UI_INDICATION_BYTES);
        EXPECT_EQ(u[8], 4);
        EXPECT_EQ(u[9], 2);
        EXPECT_EQ(be32_get(&u[12]), i == 0 ? 3u : 2u);
        EXPECT_EQ(be32_get(&u[16]), 6u);
    }

    b[b.size() - 1] ^= 1;  // a check word the location service's blocks never carry
    g_seen.calls.clear();
    tmsg_deliver_frame(b.data(), static_cast<u32>(b.size()));
    EXPECT_EQ(g_seen.calls, std::vector<std::string>{"deliver w0 n18 s1 c2"});
}

namespace {
const OpRegCallbacks kRegistry = {[] { return u32{0}; }, [] {}, [] {}, [] { return u32{0}; }};
std::vector<std::vector<u8>> g_cp_seen;
std::vector<u8> g_handed_over;
std::vector<u8> g_reload;
void record_cp_whole(TaskMessage *m) {
    const u8 *b = reinterpret_cast<const u8 *>(m);
    g_cp_seen.emplace_back(b, b + m->length);
}
}  // namespace

// The serial command interface's block (0x2836) goes to call control as 0x180A: the link
// parameters, the transmit length and the context's two flag bytes in the request (the
// transparent flag and the check-word flag), the block's bytes behind it; a length beyond the
// transmit buffer sends none of them; a request naming no context copies no flags.
TEST_F(TmsgTest, ATransmitRequestCarriesTheInterfacesBlock) {
    g_cp_seen.clear();
    bind(TASK_CP, record_cp_whole);
    feat_opreg_init(&kRegistry);
    TmsgOps o = fake_ops();
    o.context_flags = [](u32 context, u8 flags[2]) {
        flags[0] = context == 1 ? 1 : 0;
        flags[1] = context == 1 ? 1 : 0;
    };
    tmsg_set_ops(o);
    const u8 held[] = {'+', '+', 'x'};
    std::memcpy(tmsg_tx_buffer(), held, sizeof held);
    alignas(8) u8 m[16] = {};
    *reinterpret_cast<TaskMessage *>(m) = TaskMessage{16, TMSG_MSG_TRANSMIT, MSG_KIND_INLINE};
    m[12] = 1;  // the interface's context
    for (u16 length : {u16{3}, u16{TMSG_TX_BUFFER_BYTES + 1}}) {
        tmsg_set_tx_length(length);
        tmsg_request_transmit(reinterpret_cast<const TaskMessage *>(m));
    }
    m[12] = 0;
    tmsg_set_tx_length(3);
    tmsg_request_transmit(reinterpret_cast<const TaskMessage *>(m));
    run();
    ASSERT_EQ(g_cp_seen.size(), 3u);
    const std::vector<u8> &r = g_cp_seen[0];
    ASSERT_EQ(r.size(), 56u + 3u);
    EXPECT_EQ(r[2] | r[3] << 8, 0x180A);
    EXPECT_EQ(r[36] | r[37] << 8, 3) << "the transmit length";
    EXPECT_EQ(r[38], 1) << "the transparent flag";
    EXPECT_EQ(r[39], 1) << "the check-word flag";
    EXPECT_EQ(std::vector<u8>(r.begin() + 56, r.end()), std::vector<u8>(held, held + 3));
    EXPECT_EQ(g_cp_seen[2][38], 0);
    EXPECT_EQ(g_cp_seen[2][39], 0);
    EXPECT_EQ(g_cp_seen[1].size(), 56u);
    EXPECT_EQ(g_cp_seen[1][36] | g_cp_seen[1][37] << 8, 0) << "an overlong length sends none";
    EXPECT_TRUE(evlog_test_seen(TMSG_EV_TX_REFUSED));
}

// A text (class 2) to the radio: the record handed over carries the converted text, its length,
// the sender identifier standing for the name (no names are kept for identifier texts), the
// constant 2 and the receiving channel twice; a numeric lookup without the configuration is
// recorded and keeps the identifier.
TEST_F(TmsgTest, AReceivedTextIsHandedOverAsItsRecord) {
    TmsgOps o = fake_ops();
    o.rx_text_handover = [](const u8 *record, u32 length) {
        g_handed_over.assign(record, record + length);
    };
    o.post_reload = [](const u8 *bytes8) { g_reload.assign(bytes8, bytes8 + 8); };
    tmsg_set_ops(o);
    tmsg_set_data_mode(0);
    g_seen.data_state = 1;
    receive(with_destination(0x3B28, block(0x42, "UNIT0001", "HELLO")), true, 7);
    ASSERT_EQ(g_seen.calls.size(), 1u) << "delivered";
    for (u32 source : {0u, 1u}) {
        g_handed_over.clear();
        clear_events();
        tmsg_get_frame_b()->length = 8;  // "s05HELLO" stays in buffer B
        tmsg_set_sender_id("4711", 4);
        tmsg_store_rx_text(source);
        ASSERT_EQ(g_handed_over.size(), TMSG_TEXT_RECORD_BYTES) << source;
        TmsgTextRecord rec;
        std::memcpy(&rec, g_handed_over.data(), sizeof rec);
        EXPECT_EQ(std::string(rec.text), "HELLO");
        EXPECT_EQ(be16_get(rec.text_length), 5);
        EXPECT_EQ(std::string(rec.id, rec.id_length), "4711");
        EXPECT_EQ(std::string(rec.name, rec.name_length), "4711") << "the identifier stands";
        EXPECT_EQ(be32_get(rec.two), 2u);
        EXPECT_EQ(be16_get(rec.channel_a), 7);
        EXPECT_EQ(be16_get(rec.channel_b), 7);
        EXPECT_EQ(evlog_test_seen(TMSG_EV_NAME_DB), source == 1) << source;
    }
    tmsg_get_frame_b()->length = 2;
    g_handed_over.clear();
    tmsg_store_rx_text(0);
    EXPECT_TRUE(g_handed_over.empty()) << "no data, no record";

    tmsg_post_own_address();
    EXPECT_EQ(std::string(g_reload.begin(), g_reload.end()), "UNIT0001");
}

// Without its configuration the radio still starts: no receive area, the event, no 0x1817.
TEST_F(TmsgTest, TheReceiveAreaWaitsForTheConfiguration) {
    g_seen.cp.clear();
    bind(TASK_CP, record_cp);
    db_init(true);
    tmsg_init_rx_area();
    run();
    EXPECT_EQ(tmsg_get_rx_area(), nullptr);
    EXPECT_TRUE(g_seen.cp.empty());
    EXPECT_TRUE(evlog_test_seen(TMSG_EV_NO_CONFIG));
}
