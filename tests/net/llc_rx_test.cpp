// tests/net/llc_rx_test.cpp: the link control's receiving side in the CP task. PDUs are laid out
// here from the field layout (header octets, CRC-9 serial blocks, packet CRC at the end of the
// data) and handed over block by block as the data-unit dispatcher does; the responses go out
// through a transmitter of the test's own that keeps them, and a client on SAP 4 keeps what it
// is given. Covered: the step answers, header and packet CRCs, N(S) duplicates, FSN order,
// selective ACK and the merge of a retransmission, extended addressing (the response goes back to
// the source), group data, the reassembly of fragments and its 599-octet limit, a missing key.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "BaseLibrary/bytebuffer.h"
#include "callctl/cp_chanstate.h"
#include "callctl/p25_air.h"
#include "keys/crypto_job.h"
#include "keys/keystore.h"
#include "net/llc.h"
#include "net/llc_rx.h"
#include "net/pdnet_bearer.h"
#include "net/pdnet_sap.h"
#include "platform/byteorder.h"
#include "storage/evlog.h"
#include "tests/callctl/cp_fixture.h"

namespace {

constexpr u32 kOwn = 0x00A1B2;
constexpr u32 kPeer = 0x00C3D4;
constexpr u16 kTalkgroup = 0x2345;

struct Delivered {
    u32 sap;
    std::vector<u8> data;
    u32 source;
    u32 llid;
};
struct World {
    std::vector<std::vector<u8>> responses;  // header, then the flag octets of the response
    std::vector<Delivered> delivered;
    u32 current_sap = 0;
};
World g_world;

void keep(const CpTxPduDescriptor *d) {
    std::vector<u8> r(d->header_length);
    d->copy_header(d->slot, r.data());
    for (u16 i = 0; i < d->block_count; ++i) {
        u8 b[12];
        d->copy_block(d->slot, i, b);
        r.insert(r.end(), b, b + 12);
    }
    g_world.responses.push_back(std::move(r));
    d->done(d->slot);
}
void cancel(void) {}
constexpr LlcTransmitter kKeeper{keep, keep, cancel};

template <u32 Sap>
void on_receive(ByteBuffer *unit, u32 source, u32 llid, const KeyRecord *) {
    Delivered d{Sap, std::vector<u8>(bbuf_size(unit)), source, llid};
    bbuf_peek(unit, 0, d.data.data(), static_cast<u16>(d.data.size()));
    g_world.delivered.push_back(std::move(d));
    pdnet_post_rx_release(unit, 0);
}
void on_event(ByteBuffer *unit, u32) { bbuf_free(unit); }

// One PDU as the peer sends it.
struct Pdu {
    bool confirmed = true;
    u8 sap = 4;
    u32 llid = kOwn;
    u8 mfid = 0;
    bool fmf = true;
    bool syn = false;
    u8 ns = 0;
    u8 fsnf = 8;
    std::vector<u8> data;     // the user data (auxiliary headers included)
    bool bad_header = false;
    bool bad_packet = false;
    int bad_block = -1;       // its CRC-9 broken
    std::vector<u8> only;     // a retransmission: only these serial numbers are sent
};

std::vector<u8> bytes(u32 n, u8 first = 0) {
    std::vector<u8> v(n);
    for (u32 i = 0; i < n; ++i) {
        v[i] = static_cast<u8>(first + i);
    }
    return v;
}

// Header, then the blocks (18 octets each, unconfirmed ones in the first 12).
std::vector<std::vector<u8>> lay_out(const Pdu &p) {
    const u32 per = p.confirmed ? 16 : 12;
    const u32 total = static_cast<u32>(p.data.size()) + 4;
    const u32 blocks = (total + per - 1) / per;
    const u32 pad = blocks * per - total;
    std::vector<u8> octets = p.data;
    octets.resize(blocks * per - 4, 0);
    u8 crc[4];
    be32_put(crc, llc_packet_crc(octets.data(), static_cast<u32>(octets.size())) ^ (p.bad_packet ? 1u : 0u));
    octets.insert(octets.end(), crc, crc + 4);

    std::vector<std::vector<u8>> out;
    const u32 sent_blocks = p.only.empty() ? blocks : static_cast<u32>(p.only.size());
    std::vector<u8> h(18, 0);
    h[0] = p.confirmed ? 0x76 : 0x35;
    h[1] = static_cast<u8>(0xC0 | p.sap);
    h[2] = p.mfid;
    h[3] = static_cast<u8>(p.llid >> 16);
    h[4] = static_cast<u8>(p.llid >> 8);
    h[5] = static_cast<u8>(p.llid);
    h[6] = static_cast<u8>((p.fmf ? 0x80 : 0) | sent_blocks);
    h[7] = static_cast<u8>(pad);
    h[8] = static_cast<u8>((p.syn ? 0x80 : 0) | p.ns << 4 | p.fsnf);
    llc_header_seal(h.data());
    if (p.bad_header) {
        h[11] ^= 1;
    }
    out.push_back(h);
    for (u32 i = 0; i < blocks; ++i) {
        if (!p.only.empty() && std::find(p.only.begin(), p.only.end(), i) == p.only.end()) {
            continue;
        }
        std::vector<u8> b(18, 0);
        if (p.confirmed) {
            std::memcpy(b.data() + 2, octets.data() + i * 16, 16);
            llc_block_seal(b.data(), static_cast<u8>(i));
            if (static_cast<int>(i) == p.bad_block) {
                b[5] ^= 0x40;
            }
        } else {
            std::memcpy(b.data(), octets.data() + i * 12, 12);
        }
        out.push_back(b);
    }
    return out;
}

class LlcRxTest : public CpTest {
  protected:
    void SetUp() override {
        CpTest::SetUp();
        pdnet_sap_reset_for_tests();
        g_world = World{};
        cp_set_sap_ops({.send_request = llc_on_send_request,
                        .run_indication = pdnet_sap_run_indication,
                        .release_unit = pdnet_sap_take_release,
                        .link_message = llc_handle_message});
        keystore_reset_for_tests();
        crypto_reset();
        enter_p25();
        in_cp([] {
            llc_reset_for_tests();
            llc_rx_reset_for_tests();
            llc_rx_install();
            llc_set_transmitter(&kKeeper);
            cp_chanstate_modify()->own_unit_id = kOwn;
            cp_chanstate_modify()->talkgroup = kTalkgroup;
        });
        ASSERT_EQ(pdnet_sap_open(4, 0, TASK_CP, on_event, on_receive<4>), 1);
        ASSERT_EQ(pdnet_sap_open(50, MAKER_MFID, TASK_CP, on_event, on_receive<50>), 1);
        ASSERT_EQ(pdnet_sap_open(6, 0, TASK_CP, on_event, on_receive<6>), 1);
        evlog_test_clear();
        evlog_test_forget_input_lines();
    }
    void TearDown() override {
        in_cp([] {
            llc_rx_reset_for_tests();
            llc_reset_for_tests();
        });
        CpTest::TearDown();
    }

    // Hands the PDU over block by block; the step answers.
    std::vector<LlcRxStep> receive(const Pdu &p) {
        static std::vector<std::vector<u8>> blocks;
        static std::vector<LlcRxStep> steps;
        blocks = lay_out(p);
        steps.clear();
        in_cp([] {
            for (size_t i = 0; i < blocks.size(); ++i) {
                u16 w[LLC_RX_BLOCK_WORDS];
                for (u32 k = 0; k < LLC_RX_BLOCK_WORDS; ++k) {
                    w[k] = blocks[i][k];
                }
                steps.push_back(llc_rx_block(w, i == 0 ? 1 : 0));
            }
        });
        return steps;
    }
    static std::vector<u8> codes() {
        std::vector<u8> c;
        for (const auto &r : g_world.responses) {
            c.push_back(r[1]);
        }
        return c;
    }
    LlcRxView view() {
        static LlcRxView v;
        in_cp([] { v = llc_rx_view(); }, 1);
        return v;
    }
    bool recorded(s32 line) {
        for (u32 i = 0; i < EVLOG_TEST_KEEP; ++i) {
            const EvlogTestRecord *r = evlog_test_last(i);
            if (r != nullptr && r->line == line) {
                return true;
            }
        }
        return false;
    }
};

// The dispatcher's answers: 0 more blocks, 1 the last one follows, 2 complete or dropped; the
// second word 1 for confirmed (18-octet) blocks, whatever the step.
TEST_F(LlcRxTest, StepAnswersFollowTheBlocksAndTellConfirmedBlocks) {
    struct Case {
        Pdu pdu;
        std::vector<LlcRxStep> steps;
    };
    const auto steps = [](std::initializer_list<std::pair<u32, u32>> l) {
        std::vector<LlcRxStep> v;
        for (auto [n, c] : l) {
            v.push_back({n, c});
        }
        return v;
    };
    Pdu three;  // 40 octets + CRC: three confirmed blocks
    three.data = bytes(40);
    Pdu unconf;
    unconf.confirmed = false;
    unconf.data = bytes(8);  // one unconfirmed block
    Pdu foreign = three;
    foreign.llid = kPeer;
    Pdu broken = three;
    broken.bad_header = true;
    Pdu preamble = unconf;
    preamble.sap = LLC_SAP_PREAMBLE;
    const Case cases[] = {
        {three, steps({{0, 1}, {0, 1}, {1, 1}, {2, 1}})},
        {unconf, steps({{1, 0}, {2, 0}})},
        {foreign, steps({{2, 0}, {2, 0}, {2, 0}, {2, 0}})},
        {broken, steps({{2, 0}, {2, 0}, {2, 0}, {2, 0}})},
        {preamble, steps({{2, 0}, {2, 0}})},
    };
    for (const Case &c : cases) {
        g_world.delivered.clear();
        const std::vector<LlcRxStep> got = receive(c.pdu);
        ASSERT_EQ(got.size(), c.steps.size());
        for (size_t i = 0; i < got.size(); ++i) {
            EXPECT_EQ(got[i].next, c.steps[i].next) << i;
            EXPECT_EQ(got[i].confirmed, c.steps[i].confirmed) << i;
        }
    }
    EXPECT_EQ(view().contexts_in_use, 0u);

    // A header with no blocks to follow is complete at once.
    static u16 w[LLC_RX_BLOCK_WORDS];
    u8 h[12] = {0x35, 0xC4, 0, kOwn >> 16, (kOwn >> 8) & 0xFF, kOwn & 0xFF, 0x80, 0, 8, 0};
    llc_header_seal(h);
    for (u32 i = 0; i < 12; ++i) {
        w[i] = h[i];
    }
    static LlcRxStep s;
    in_cp([] { s = llc_rx_block(w, 1); });
    EXPECT_EQ(s.next, LLC_RX_DONE);
    EXPECT_TRUE(recorded(LLC_EVLOG_RX_SHORT)) << "it carries no packet CRC: dropped";
    EXPECT_EQ(view().contexts_in_use, 0u);
}

// Header CRC, packet CRC, N(S) duplicates, FSN order and the filters: responses and deliveries.
TEST_F(LlcRxTest, ResponsesAndDeliveriesByHeaderPacketSequenceAndFragment) {
    const auto pdu = [](auto edit) {
        Pdu p;
        p.data = bytes(20, 0x30);
        edit(p);
        return p;
    };
    struct Case {
        const char *what;
        std::vector<Pdu> pdus;
        std::vector<u8> codes;
        std::vector<u32> delivered_sizes;
    };
    const Case cases[] = {
        {"good confirmed", {pdu([](Pdu &p) { p.ns = 3; })}, {0x0B}, {20}},
        {"bad header CRC", {pdu([](Pdu &p) { p.bad_header = true; })}, {}, {}},
        {"foreign LLID", {pdu([](Pdu &p) { p.llid = kPeer; })}, {}, {}},
        {"foreign MFID", {pdu([](Pdu &p) { p.mfid = 0x55; })}, {}, {}},
        {"bad packet CRC", {pdu([](Pdu &p) { p.bad_packet = true; p.ns = 2; })}, {0x4A}, {}},
        {"duplicate", {pdu([](Pdu &p) { p.ns = 5; }), pdu([](Pdu &p) { p.ns = 5; })}, {0x0D, 0x0D}, {20}},
        {"new N(S)", {pdu([](Pdu &p) { p.ns = 5; }), pdu([](Pdu &p) { p.ns = 6; })}, {0x0D, 0x0E}, {20, 20}},
        {"Syn repeats", {pdu([](Pdu &p) { p.syn = true; }), pdu([](Pdu &p) { p.syn = true; })}, {0x08, 0x08}, {20, 20}},
        {"FSN 0 1 3", {pdu([](Pdu &p) { p.fsnf = 0; p.ns = 0; }), pdu([](Pdu &p) { p.fsnf = 1; p.ns = 1; }),
                       pdu([](Pdu &p) { p.fsnf = 3; p.ns = 2; })}, {0x08, 0x09, 0x5B}, {}},
        {"fragments", {pdu([](Pdu &p) { p.fsnf = 0; p.ns = 0; }), pdu([](Pdu &p) { p.fsnf = 9; p.ns = 1; })},
         {0x08, 0x09}, {40}},
        {"unconfirmed", {pdu([](Pdu &p) { p.confirmed = false; })}, {}, {20}},
        {"unconfirmed bad CRC", {pdu([](Pdu &p) { p.confirmed = false; p.bad_packet = true; })}, {}, {}},
        {"unconfirmed preamble", {pdu([](Pdu &p) { p.confirmed = false; p.sap = LLC_SAP_PREAMBLE; })}, {}, {}},
        {"retransmission without exchange", {pdu([](Pdu &p) { p.fmf = false; p.ns = 4; })}, {0x0C}, {}},
        {"group data SAP 50", {pdu([](Pdu &p) { p.sap = 50; p.mfid = MAKER_MFID; p.llid = kTalkgroup - 0x1000; })},
         {0x08}, {20}},
        {"group data SAP 4", {pdu([](Pdu &p) { p.mfid = MAKER_MFID; p.llid = kTalkgroup - 0x1000; })}, {0x08}, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        in_cp([] {
            llc_rx_reset_for_tests();
            llc_rx_install();
        });
        g_world.responses.clear();
        g_world.delivered.clear();
        for (const Pdu &p : c.pdus) {
            receive(p);
        }
        EXPECT_EQ(codes(), c.codes);
        std::vector<u32> sizes;
        for (const Delivered &d : g_world.delivered) {
            sizes.push_back(static_cast<u32>(d.data.size()));
            EXPECT_EQ(d.data[0], 0x30);
        }
        EXPECT_EQ(sizes, c.delivered_sizes);
        EXPECT_EQ(view().paused, 0) << "every response went out: the sending side runs again";
    }
    for (const auto &r : g_world.responses) {
        EXPECT_TRUE(llc_header_ok(r.data()));
    }
}

// A 9-block PDU with block 3 broken: a selective ACK of two flag octets, the first with bit 3
// clear, the second with bit 0 and its spare bits set; the repeated block alone completes it.
TEST_F(LlcRxTest, ASelectiveAckAsksForTheBrokenBlockAndItsRepeatCompletesThePdu) {
    Pdu p;
    p.ns = 6;
    p.data = bytes(9 * 16 - 4, 1);
    p.bad_block = 3;
    receive(p);
    ASSERT_EQ(g_world.responses.size(), 1u);
    const std::vector<u8> &r = g_world.responses[0];
    EXPECT_EQ(r[0] & 0x1F, LLC_FORMAT_RESPONSE);
    EXPECT_EQ(r[1], 0x86);
    EXPECT_EQ(llc_hdr_llid(r.data()), kOwn) << "without extended addressing: the own unit id";
    ASSERT_GE(r.size(), 14u);
    EXPECT_EQ(r[12], 0xF7);
    EXPECT_EQ(r[13], 0xFF);
    EXPECT_TRUE(g_world.delivered.empty());

    Pdu again = p;
    again.fmf = false;
    again.bad_block = -1;
    again.only = {3};
    receive(again);
    EXPECT_EQ(codes(), (std::vector<u8>{0x86, 0x0E}));
    ASSERT_EQ(g_world.delivered.size(), 1u);
    EXPECT_EQ(g_world.delivered[0].data, p.data);

    // A repeat with another N(S) is dropped; a block number beyond the PDU is recorded.
    p.ns = 1;
    p.syn = true;
    receive(p);
    Pdu other = again;
    other.ns = 2;
    receive(other);
    EXPECT_EQ(codes().size(), 3u) << "no answer to the foreign repeat";
    Pdu beyond;
    beyond.ns = 1;
    beyond.fmf = false;
    beyond.data = bytes(12 * 16 - 4, 1);  // 12 blocks: serial 10 is beyond 9
    beyond.only = {10};
    receive(beyond);
    EXPECT_TRUE(recorded(LLC_EVLOG_RX_SERIAL));
    EXPECT_EQ(codes().back(), 0x81) << "still one block missing";
}

// Extended addressing: the data goes to the inner SAP with the source LLID, and the ACK goes back
// to that source with the own unit id beside it.
TEST_F(LlcRxTest, ExtendedAddressingDeliversTheSourceAndAnswersIt) {
    Pdu p;
    p.sap = LLC_SAP_EXTENDED;
    p.ns = 2;
    p.data = {static_cast<u8>(kPeer >> 16), static_cast<u8>(kPeer >> 8), static_cast<u8>(kPeer), 0xC4};
    const std::vector<u8> user = bytes(30, 0x40);
    p.data.insert(p.data.end(), user.begin(), user.end());
    receive(p);
    ASSERT_EQ(g_world.delivered.size(), 1u);
    EXPECT_EQ(g_world.delivered[0].sap, 4u);
    EXPECT_EQ(g_world.delivered[0].source, kPeer);
    EXPECT_EQ(g_world.delivered[0].data, user);
    ASSERT_EQ(g_world.responses.size(), 1u);
    const std::vector<u8> &r = g_world.responses[0];
    EXPECT_EQ(r[1], 0x0A);
    EXPECT_EQ(llc_hdr_llid(r.data()), kPeer);
    EXPECT_EQ(u32{r[7]} << 16 | u32{r[8]} << 8 | r[9], kOwn);
}

// Reassembly: a message of 599 octets arrives whole; a longer part is recorded. A middle fragment
// of another SAP is dropped while the message waits; its own last fragment completes it.
TEST_F(LlcRxTest, ReassemblyLimitsAndForeignFragments) {
    Pdu p;
    p.data = bytes(599, 7);
    receive(p);
    ASSERT_EQ(g_world.delivered.size(), 1u);
    EXPECT_EQ(g_world.delivered[0].data, p.data);
    EXPECT_FALSE(recorded(LLC_EVLOG_RX_LONG));
    p.data = bytes(600, 7);
    p.ns = 1;
    receive(p);
    EXPECT_TRUE(recorded(LLC_EVLOG_RX_LONG));

    g_world.delivered.clear();
    Pdu first;
    first.ns = 2;
    first.fsnf = 0;
    first.data = bytes(100, 0);
    Pdu foreign = first;
    foreign.ns = 3;
    foreign.fsnf = 1;
    foreign.sap = 6;
    Pdu last = first;
    last.ns = 4;
    last.fsnf = 8 | 2;  // FSN 1 went to the dropped fragment
    last.data = bytes(50, 100);
    receive(first);
    receive(foreign);
    EXPECT_TRUE(recorded(LLC_EVLOG_RX_FRAGMENT));
    EXPECT_EQ(view().reassembly, 5u) << "the message keeps waiting for its own fragment";
    receive(last);
    ASSERT_EQ(g_world.delivered.size(), 1u);
    EXPECT_EQ(g_world.delivered[0].data, bytes(150, 0));
    EXPECT_EQ(view().reassembly, 0u);
    EXPECT_EQ(view().contexts_in_use, 0u);
}

// Encrypted data whose key the radio does not hold: the notice message goes to PERS with the
// SAP, key id, algorithm and source, and nothing is delivered.
TEST_F(LlcRxTest, AMissingKeyPostsTheNoticeAndDropsTheMessage) {
    Pdu p;
    p.sap = LLC_SAP_ENCRYPTED;
    p.ns = 1;
    p.data = bytes(9, 0x11);                 // MI
    p.data.push_back(0x84);                  // algorithm id
    p.data.push_back(0x12);                  // key id
    p.data.push_back(0x34);
    p.data.push_back(0xC4);                  // the inner SAP
    const std::vector<u8> body = bytes(20);
    p.data.insert(p.data.end(), body.begin(), body.end());
    pers().clear();
    receive(p);
    EXPECT_EQ(codes(), std::vector<u8>{0x09});
    EXPECT_TRUE(g_world.delivered.empty());
    ASSERT_EQ(pers_count(PDNET_MSG_NOTICE), 1u);
    for (const auto &m : pers()) {
        u16 id;
        std::memcpy(&id, m.data() + 2, 2);
        if (id != PDNET_MSG_NOTICE) {
            continue;
        }
        ASSERT_GE(m.size(), PDNET_NOTICE_MSG_BYTES);
        u32 sap, request;
        u16 key_id;
        std::memcpy(&sap, m.data() + PDNET_NOTICE_OFF_WORD8, 4);
        std::memcpy(&request, m.data() + PDNET_NOTICE_OFF_REQUEST, 4);
        std::memcpy(&key_id, m.data() + PDNET_NOTICE_OFF_HALF16, 2);
        EXPECT_EQ(sap, 4u);
        EXPECT_EQ(request, 1u);
        EXPECT_EQ(key_id, 0x1234);
        EXPECT_EQ(m[PDNET_NOTICE_OFF_BYTE18], 0x84);
        EXPECT_EQ(m[PDNET_NOTICE_OFF_SUPPRESS], 0);
    }
    EXPECT_EQ(view().reassembly, 0u);
}

// Encrypted data with the radio's key: the part after the encryption header is decrypted with
// the key stream of the MI and delivered in clear (AES-256 in OFB mode, checked against
// python3-cryptography).
TEST_F(LlcRxTest, EncryptedDataIsDecryptedWithItsKeyAndDelivered) {
    std::vector<u8> key(32);
    for (u32 i = 0; i < key.size(); ++i) {
        key[i] = static_cast<u8>(0x61 + 3 * i);
    }
    static std::vector<u8> material;
    material = key;
    threads.run([] {
        keystore_init();  // keyset 1 active
        const KeyRecord *r = nullptr;
        EXPECT_TRUE(keystore_store_key(&r, 1, KEY_ALG_AES256, 12, 0x0101, KEY_LOOKUP_TRAFFIC,
                                       material.data(), 32, nullptr, 0));
    });
    const std::vector<u8> mi = {0x10, 0x32, 0x54, 0x76, 0x98, 0xBA, 0xDC, 0xFE, 0x00};
    const std::vector<u8> clear = bytes(37, 0x20);
    std::string hex_key, hex_iv, hex_data;
    char x[3];
    for (u8 c : key) {
        std::snprintf(x, sizeof x, "%02x", c);
        hex_key += x;
    }
    for (u32 round = 0; round < 2; ++round) {
        for (u32 i = 0; i < 8; ++i) {
            std::snprintf(x, sizeof x, "%02x", mi[i]);
            hex_iv += x;
        }
    }
    for (u8 c : clear) {
        std::snprintf(x, sizeof x, "%02x", c);
        hex_data += x;
    }
    const std::string cmd =
        "python3 -W ignore -c \"from cryptography.hazmat.primitives.ciphers import Cipher, "
        "algorithms, modes\ne = Cipher(algorithms.AES(bytes.fromhex('" + hex_key +
        "')), modes.OFB(bytes.fromhex('" + hex_iv + "'))).encryptor()\nprint((e.update("
        "bytes.fromhex('" + hex_data + "')) + e.finalize()).hex())\"";
    std::string out;
    if (FILE *p = popen(cmd.c_str(), "r")) {
        char buf[512];
        while (std::fgets(buf, sizeof buf, p) != nullptr) {
            out += buf;
        }
        pclose(p);
    }
    ASSERT_GE(out.size(), clear.size() * 2) << "python3-cryptography answers";
    std::vector<u8> cipher;
    for (size_t i = 0; i < clear.size(); ++i) {
        cipher.push_back(static_cast<u8>(std::stoi(out.substr(2 * i, 2), nullptr, 16)));
    }
    Pdu p;
    p.sap = LLC_SAP_ENCRYPTED;
    p.ns = 3;
    p.data = mi;
    p.data.push_back(KEY_ALG_AES256);
    p.data.push_back(0x01);
    p.data.push_back(0x01);
    p.data.push_back(0xC4);
    p.data.insert(p.data.end(), cipher.begin(), cipher.end());
    receive(p);
    in_cp([] {}, 500);  // the key stream job
    EXPECT_EQ(codes(), std::vector<u8>{0x0B});
    EXPECT_EQ(pers_count(PDNET_MSG_NOTICE), 0u) << "the key is found";
    ASSERT_EQ(g_world.delivered.size(), 1u);
    EXPECT_EQ(g_world.delivered[0].sap, 4u);
    EXPECT_EQ(g_world.delivered[0].data, clear);
    EXPECT_EQ(view().reassembly, 0u);
}

}  // namespace

// The air-interface monitor in mode 9: every header goes to the log, a whole message goes to
// the log with its SAP instead of its client (confirmed PDUs are taken without a response, the
// packet CRC still tested), and a message whose key is missing is dropped without the notice.
namespace monitor9 {
std::vector<u32> g_header_saps;
std::vector<std::pair<u32, std::vector<u8>>> g_messages;
u32 active() { return 1; }
u32 mode() { return 9; }
void header(const u8 *h) { g_header_saps.push_back(llc_hdr_sap(h)); }
void message(ByteBuffer *m, u32 sap) {
    std::vector<u8> d(bbuf_size(m));
    bbuf_peek(m, 0, d.data(), static_cast<u16>(d.size()));
    g_messages.emplace_back(sap, std::move(d));
    bbuf_free(m);
}
constexpr LlcRxMonitorOps kOps{active, mode, header, message};
}  // namespace monitor9

TEST_F(LlcRxTest, InMonitorMode9MessagesGoToTheLogInsteadOfTheirClients) {
    monitor9::g_header_saps.clear();
    monitor9::g_messages.clear();
    in_cp([] { llc_rx_set_monitor_ops(&monitor9::kOps); });
    Pdu good;
    good.data = bytes(20, 0x30);
    Pdu broken = good;
    broken.bad_packet = true;
    Pdu secret;
    secret.sap = LLC_SAP_ENCRYPTED;
    secret.data = bytes(9, 0x11);
    secret.data.insert(secret.data.end(), {0x84, 0x12, 0x34, 0xC4});
    pers().clear();
    receive(good);
    receive(broken);
    receive(secret);
    in_cp([] { llc_rx_set_monitor_ops(nullptr); });
    EXPECT_TRUE(g_world.delivered.empty());
    EXPECT_TRUE(g_world.responses.empty()) << "monitored PDUs are not answered";
    EXPECT_EQ(monitor9::g_header_saps, (std::vector<u32>{4, 4, LLC_SAP_ENCRYPTED}));
    ASSERT_EQ(monitor9::g_messages.size(), 1u) << "only the good PDU's message";
    EXPECT_EQ(monitor9::g_messages[0].first, 4u);
    EXPECT_EQ(monitor9::g_messages[0].second, bytes(20, 0x30));
    EXPECT_EQ(pers_count(PDNET_MSG_NOTICE), 0u);
}
