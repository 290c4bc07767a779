// The key-management transport over UDP on the socket layer and the IP stack: the facility is
// played on the stack's in-process test links (no host network), the cipher by a stand-in the
// test completes by hand, the configuration by wrapped readers.
#include "net/kmm_udp.h"

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "BaseLibrary/bytebuffer.h"
#include "hooks/heap.h"
#include "keys/kmm_transport.h"
#include "keys/keystore.h"
#include "runtime/message.h"
#include "runtime/task.h"
#include "sockets/net_socket.h"
#include "storage/config_db.h"
#include "storage/config_read.h"
#include "system/wiring.h"
#include "tests/board/board_layer_fixture.h"

namespace {

constexpr u32 LINK = 0xC0A80001;    // 192.168.0.1: the radio's side of the facility's link
constexpr u32 STRANGER = 0xC0A80009;
constexpr u32 CONF_LINK = 0x0A4D0001;  // 10.77.0.1
constexpr u32 CONF_PEER = 0x0A4D0002;  // 10.77.0.2
constexpr u16 CONF_PEER_PORT = 50001;
constexpr u16 CONF_LOCAL_PORT = 50002;
constexpr u16 NETWORK = 3;
constexpr u8 XOR = 0x5A;  // the stand-in cipher's key stream

using Bytes = std::vector<u8>;

// ---- the configuration the wrapped readers answer --------------------------------------------
struct Config {
    bool wrapped = false;
    bool open = true;
    u16 record = 7;
    Bytes address = {10, 77, 0, 2};
    u16 peer_port = CONF_PEER_PORT;
    u16 local_port = CONF_LOCAL_PORT;
} g_config;

// ---- what key management hears ---------------------------------------------------------------
std::vector<std::string> g_log;
std::string n(u32 v) { return std::to_string(v); }
Bytes g_received;

void on_open(u32 ok) { g_log.push_back("open " + n(ok)); }
void on_status(u32, u32 status) { g_log.push_back("status " + n(status)); }
void on_receive(ByteBuffer *unit, u32, const KeyRecord *key) {
    g_received.assign(bbuf_unread(unit), 0);
    bbuf_read(unit, g_received.data(), static_cast<u16>(g_received.size()));
    g_log.push_back(std::string("receive ") + (key != nullptr ? "key " + n(key->key_id) : "clear"));
    kmm_udp_release(unit);
}
void on_error(u16 key_id, u8 algid, u32 code) {
    g_log.push_back("error " + n(key_id) + " " + n(algid) + " " + n(code));
}
void on_port(u16 port) { g_log.push_back("port " + n(port)); }

// ---- the stand-in cipher ---------------------------------------------------------------------
KeyRecord g_key{};
struct Cipher {
    void (*mi_done)(const u8 *) = nullptr;
    ByteBuffer *unit = nullptr;
    u16 start = 0, length = 0;
    void (*done)(u16) = nullptr;
    Bytes iv;
} g_cipher;
u32 fake_mi(void (*done)(const u8 *)) {
    g_cipher.mi_done = done;
    return 1;
}
u32 fake_keystream(const KeyRecord *, ByteBuffer *unit, u16 start, u16 length, const u8 *mi8,
                   void (*done)(u16)) {
    g_cipher.unit = unit;
    g_cipher.start = start;
    g_cipher.length = length;
    g_cipher.done = done;
    g_cipher.iv.assign(mi8, mi8 + 8);
    return 1;
}
void fake_ids(const KeyRecord *key, u8 *algid, u16 *key_id) {
    *algid = key->algid;
    *key_id = key->key_id;
}
const KeyRecord *fake_find(u8 algid, u16 key_id) {
    return algid == g_key.algid && key_id == g_key.key_id ? &g_key : nullptr;
}
constexpr KmmUdpCipherOps kFakeCipher{fake_mi, fake_keystream, fake_ids, fake_find};

// The local link (PPP on port 0) as the transport asks for it: its address while it is up.
u32 g_link_address = LINK;
bool g_link_up = true;
bool test_local_link(u32 *local) {
    *local = g_link_address;
    return g_link_up;
}

std::function<void()> g_body;
bool g_word_busy;
std::vector<Bytes> g_words;
void (*g_word_answer)(const u8 *, u32);
void call_body(void *) { g_body(); }

Bytes clear_frame(const Bytes &kmm, u8 octet1 = 0) {
    Bytes f(KMM_UDP_HEADER_BYTES + kmm.size(), 0);
    f[1] = octet1;
    f[2] = KMM_UDP_ALG_CLEAR;
    std::copy(kmm.begin(), kmm.end(), f.begin() + KMM_UDP_HEADER_BYTES);
    return f;
}

class KmmUdpTest : public BoardLayerTest {
  protected:
    void SetUp() override {
        BoardLayerTest::SetUp();
        bind(TASK_SISCM_LOW_LATENCY);
        bind(TASK_PERS);
        if (net_test_clients() == 0) {
            in_pers([] { net_service_init(1, 1); });
        }
        net_test_add_address(LINK);
        net_test_add_address(CONF_LINK);
        g_log.clear();
        g_received.clear();
        g_config = Config{};
        g_cipher = Cipher{};
        g_word_busy = false;
        g_words.clear();
        g_key = KeyRecord{};
        g_key.algid = 0x84;
        g_key.key_id = 0x1234;
        g_link_address = LINK;
        g_link_up = true;
        in_pers([] {
            kmm_udp_reset_for_tests();
            kmm_udp_set_cipher_ops(&kFakeCipher);
            kmm_udp_set_local_link(test_local_link);
        });
        evlog_test_clear();
        evlog_test_forget_input_lines();
    }
    void TearDown() override {
        in_pers([] { kmm_udp_reset_for_tests(); });
        g_config.wrapped = false;
        BoardLayerTest::TearDown();
    }
    static void bind(u32 task) {
        task_create(task, [](TaskMessage *) {});
        task_resume(task);
        run();
        task_release(task);
        run();
    }
    static void in_pers(std::function<void()> body) {
        g_body = std::move(body);
        msg_post_call(TASK_PERS, call_body);
        run();
    }
    static u32 open(u16 network = KMM_UDP_DEFAULTS, KmmUdpErrorFn error = on_error) {
        u32 r = 0;
        in_pers([&] { r = kmm_udp_open(TASK_PERS, on_open, on_status, on_receive, error,
                                       on_port, network); });
        return r;
    }
    static void send(const Bytes &kmm, const KeyRecord *key) {
        in_pers([&] {
            ByteBuffer *b = bbuf_create_full(kmm.data(), static_cast<u16>(kmm.size()),
                                             BBUF_READ_ONLY);
            kmm_udp_send(b, 0, key);
            bbuf_free(b);  // a clear send copied what it needs at once
        });
    }
    // The facility sends a datagram to the radio's port.
    static void datagram(const Bytes &d, u32 from = KMM_UDP_DEFAULT_PEER,
                         u16 port = KMM_UDP_DEFAULT_PORT) {
        ASSERT_TRUE(net_test_datagram(KMM_UDP_DEFAULT_PORT, from, port, d.data(),
                                      static_cast<u16>(d.size())));
        run();
    }
    static bool take(NetTestDatagram *d, Bytes *data) {
        data->assign(2048, 0);
        if (!net_test_take_datagram(d, data->data(), static_cast<u16>(data->size()))) {
            return false;
        }
        data->resize(d->length);
        return true;
    }
    // The next datagram went to the facility with the built-in defaults and holds the frame.
    static void expect_at_facility(const Bytes &frame) {
        NetTestDatagram d{};
        Bytes data;
        ASSERT_TRUE(take(&d, &data));
        EXPECT_EQ(d.address, KMM_UDP_DEFAULT_PEER);
        EXPECT_EQ(d.port, KMM_UDP_DEFAULT_PORT);
        EXPECT_EQ(data, frame);
    }
    static void complete_cipher(u16 status) {
        in_pers([status] {
            if (status == 0) {
                for (u16 i = 0; i < g_cipher.length; ++i) {
                    u8 b = 0;
                    bbuf_peek(g_cipher.unit, static_cast<u16>(g_cipher.start + i), &b, 1);
                    b ^= XOR;
                    bbuf_write_at(g_cipher.unit, static_cast<u16>(g_cipher.start + i), &b, 1);
                }
            }
            g_cipher.done(status);
        });
    }
};

TEST_F(KmmUdpTest, DefaultsBindTheFacilityPortAndSendClearFrames) {
    ASSERT_EQ(open(), 1u);
    EXPECT_EQ(g_log, (std::vector<std::string>{"open 1"}));  // no port told for the defaults
    EXPECT_EQ(open(), 0u);                                   // already open
    in_pers([] { EXPECT_EQ(kmm_udp_is_open(), 1); });
    EXPECT_NE(net_test_socket_at(KMM_UDP_DEFAULT_PORT), NET_SOCKET_NONE);
    g_log.clear();

    // A clear KMM can leave the caller's buffer at once: the frame is a copy.
    send({0x0D, 0x01, 0x02}, nullptr);
    expect_at_facility(clear_frame({0x0D, 0x01, 0x02}));
    EXPECT_EQ(g_log, (std::vector<std::string>{"status 0"}));  // told at the sendto result
}

// The local session binds the local link's address, never any address: it waits for the link,
// and an address no interface carries cannot be bound.
TEST_F(KmmUdpTest, TheLocalSessionBindsTheLocalLinksAddressOnceTheLinkIsUp) {
    g_link_up = false;
    ASSERT_EQ(open(), 1u);
    EXPECT_TRUE(g_log.empty());
    EXPECT_TRUE(recorded(KMM_UDP_EVLOG_LINK_WAIT));
    in_pers([] { EXPECT_EQ(kmm_udp_view().state, KMM_UDP_LINK_WAIT); });
    EXPECT_EQ(net_test_socket_at(KMM_UDP_DEFAULT_PORT), NET_SOCKET_NONE);
    advance_ms(5 * KMM_UDP_LINK_WAIT_MS);
    EXPECT_TRUE(g_log.empty());

    g_link_up = true;
    advance_ms(2 * KMM_UDP_LINK_WAIT_MS);
    EXPECT_EQ(g_log, (std::vector<std::string>{"open 1"}));
    ASSERT_NE(net_test_socket_at(KMM_UDP_DEFAULT_PORT), NET_SOCKET_NONE);
    EXPECT_EQ(net_test_udp_bound_address(net_test_socket_at(KMM_UDP_DEFAULT_PORT)), LINK);
    datagram(clear_frame({7, 8}));
    EXPECT_EQ(g_log.back(), "receive clear");

    // Closed while waiting: the wait ends with it.
    in_pers([] { kmm_udp_close(); });
    g_log.clear();
    g_link_up = false;
    ASSERT_EQ(open(), 1u);
    in_pers([] { kmm_udp_close(); });
    g_link_up = true;
    advance_ms(4 * KMM_UDP_LINK_WAIT_MS);
    EXPECT_TRUE(g_log.empty());
    EXPECT_EQ(net_test_socket_at(KMM_UDP_DEFAULT_PORT), NET_SOCKET_NONE);
}

TEST_F(KmmUdpTest, EncryptedSendsCarryTheKeyAndTheIndicatorAndNeverGoOutClear) {
    open();
    g_log.clear();
    const Bytes kmm{0x11, 0x22, 0x33, 0x44};
    in_pers([&] {
        ByteBuffer *b = bbuf_create_full(kmm.data(), 4, BBUF_READ_ONLY);
        kmm_udp_send(b, 0, &g_key);
        EXPECT_NE(g_cipher.mi_done, nullptr);
        const u8 mi[8] = {1, 2, 3, 4, 5, 6, 7, 8};
        g_cipher.mi_done(mi);
        bbuf_free(b);
    });
    EXPECT_EQ(g_cipher.start, KMM_UDP_HEADER_BYTES);
    EXPECT_EQ(g_cipher.length, 4);
    EXPECT_EQ(g_cipher.iv, (Bytes{1, 2, 3, 4, 5, 6, 7, 8}));
    complete_cipher(0);
    NetTestDatagram d{};
    Bytes data;
    ASSERT_TRUE(take(&d, &data));
    EXPECT_EQ(data, (Bytes{0, 0, 0x84, 0x12, 0x34, 1, 2, 3, 4, 5, 6, 7, 8, 0, 0x11 ^ XOR,
                           0x22 ^ XOR, 0x33 ^ XOR, 0x44 ^ XOR}));
    EXPECT_EQ(g_log, (std::vector<std::string>{"status 0"}));

    // The cipher answers "clear" (9) although a key was named: the send fails, nothing goes out.
    g_log.clear();
    in_pers([&] {
        ByteBuffer *b = bbuf_create_full(kmm.data(), 4, BBUF_READ_ONLY);
        kmm_udp_send(b, 0, &g_key);
        const u8 mi[8] = {};
        g_cipher.mi_done(mi);
        bbuf_free(b);
    });
    complete_cipher(9);
    EXPECT_FALSE(take(&d, &data));
    EXPECT_EQ(g_log, (std::vector<std::string>{"status 9"}));
    EXPECT_TRUE(recorded(KMM_UDP_EVLOG_CIPHER));
}

TEST_F(KmmUdpTest, ReceivedFramesByHeader) {
    open();
    struct Case {
        const char *name;
        Bytes frame;
        u32 from;
        std::vector<std::string> heard;
        s32 event;
    };
    const Case cases[] = {
        {"clear", clear_frame({7, 8}), KMM_UDP_DEFAULT_PEER, {"receive clear"}, 0},
        {"second octet 0x90", clear_frame({7, 8}, 0x90), KMM_UDP_DEFAULT_PEER,
         {"receive clear"}, 0},
        {"second octet 0x91", clear_frame({7}, 0x91), KMM_UDP_DEFAULT_PEER,
         {"error 0 0 10"}, KMM_UDP_EVLOG_FRAME},
        {"first octet 1", Bytes{1, 0, 0x80, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 9},
         KMM_UDP_DEFAULT_PEER, {"error 0 0 1"}, KMM_UDP_EVLOG_FRAME},
        {"shorter than its header", Bytes{0, 0, 0x80, 0, 0}, KMM_UDP_DEFAULT_PEER,
         {"error 0 0 1"}, KMM_UDP_EVLOG_FRAME},
        {"unknown key", Bytes{0, 0, 0x84, 0x00, 0x07, 1, 2, 3, 4, 5, 6, 7, 8, 9, 0xAA},
         KMM_UDP_DEFAULT_PEER, {"error 7 132 2"}, KMM_UDP_EVLOG_FRAME},
        {"not from the peer", clear_frame({7}), STRANGER, {}, KMM_UDP_EVLOG_RX_DROPPED},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        g_log.clear();
        g_received.clear();
        evlog_test_clear();
        evlog_test_forget_input_lines();
        datagram(c.frame, c.from);
        EXPECT_EQ(g_log, c.heard);
        if (c.heard == std::vector<std::string>{"receive clear"}) {
            EXPECT_EQ(g_received, (Bytes{7, 8}));
        }
        if (c.event != 0) {
            EXPECT_TRUE(recorded(c.event));
        }
    }
}

TEST_F(KmmUdpTest, EncryptedFrameDecryptsOnceAndItsRepeatIsDropped) {
    open();
    g_log.clear();
    const Bytes frame{0, 0, 0x84, 0x12, 0x34, 9, 8, 7, 6, 5, 4, 3, 2, 0xEE, 0x01 ^ XOR, 0x02 ^ XOR};
    datagram(frame);
    datagram(frame);  // while the decryption runs
    in_pers([] { EXPECT_EQ(kmm_udp_view().queued, 1); });
    EXPECT_EQ(g_cipher.start, 0);
    EXPECT_EQ(g_cipher.length, 2);
    EXPECT_EQ(g_cipher.iv, (Bytes{9, 8, 7, 6, 5, 4, 3, 2}));  // the ninth octet is not used
    complete_cipher(0);
    EXPECT_EQ(g_log, (std::vector<std::string>{"receive key 4660"}));
    EXPECT_EQ(g_received, (Bytes{1, 2}));

    // Once handled, the same datagram counts again; the cipher's statuses become codes.
    const std::pair<u16, u32> statuses[] = {{2, 5}, {9, 2}, {10, 9}, {15, 9}, {3, 1}};
    for (const auto &[status, code] : statuses) {
        g_log.clear();
        datagram(frame);
        complete_cipher(status);
        EXPECT_EQ(g_log, (std::vector<std::string>{"error 4660 132 " + n(code)})) << status;
    }
}

TEST_F(KmmUdpTest, RefusedFramesWithoutErrorCallbackAreDropped) {
    open(KMM_UDP_DEFAULTS, nullptr);
    g_log.clear();
    datagram(clear_frame({1}, 0x91));
    EXPECT_TRUE(g_log.empty());  // never handed on as a good message
    EXPECT_TRUE(recorded(KMM_UDP_EVLOG_NO_ERROR_FN));
}

TEST_F(KmmUdpTest, CloseWhileDecryptingFreesTheFrameWhenTheCipherAnswers) {
    MemHeapStats before{};
    mem_heap_stats(&before);
    open();
    datagram({0, 0, 0x84, 0x12, 0x34, 1, 1, 1, 1, 1, 1, 1, 1, 0, 0x33});
    in_pers([] {
        kmm_udp_close();
        EXPECT_EQ(kmm_udp_view().state, KMM_UDP_CLOSED);
        EXPECT_EQ(kmm_udp_view().peer_port, KMM_UDP_CLOSED_PORT);
    });
    g_log.clear();
    complete_cipher(0);
    EXPECT_TRUE(g_log.empty());
    MemHeapStats after{};
    mem_heap_stats(&after);
    EXPECT_EQ(after.live_blocks, before.live_blocks);
    send({1}, nullptr);
    EXPECT_TRUE(recorded(KMM_UDP_EVLOG_SEND_REFUSED));
}

TEST_F(KmmUdpTest, ConfiguredSettingsTellThePortAndReportSuccessAtTheSentNotice) {
    g_config.wrapped = true;
    ASSERT_EQ(open(NETWORK), 1u);
    EXPECT_EQ(g_log, (std::vector<std::string>{"port 50001", "open 1"}));
    EXPECT_NE(net_test_socket_at(CONF_LOCAL_PORT), NET_SOCKET_NONE);
    g_log.clear();
    send({0x0D}, nullptr);
    NetTestDatagram d{};
    Bytes data;
    ASSERT_TRUE(take(&d, &data));
    EXPECT_EQ(d.address, CONF_PEER);
    EXPECT_EQ(d.port, CONF_PEER_PORT);
    EXPECT_TRUE(g_log.empty());  // the sendto result tells nothing yet
    for (const u32 result : {u32{NET_OK}, u32{NET_ERR_INTERFACE}}) {
        const NetReportSentRequest r{CONF_LOCAL_PORT, result};
        net_socket_report_sent(&r);
        run();
    }
    EXPECT_EQ(g_log, (std::vector<std::string>{"status 0", "status 1"}));
}

TEST_F(KmmUdpTest, UnusableSettingsOrNoSocketFailTheOpen) {
    g_config.wrapped = true;
    g_config.address = {10, 77, 0};  // a short peer address
    EXPECT_EQ(open(NETWORK), 0u);
    EXPECT_TRUE(recorded(KMM_UDP_EVLOG_PEER_ADDRESS));
    g_config.open = false;
    EXPECT_EQ(open(NETWORK), 0u);
    in_pers([] { EXPECT_EQ(kmm_udp_view().state, KMM_UDP_CLOSED); });

    // Every socket taken: the opening fails, key management hears it, a new open may follow.
    g_config = Config{};
    static const NetClientCallbacks kHog = {[](const NetOpenEvent *) {}, nullptr, nullptr,
                                            nullptr, nullptr, nullptr, nullptr, nullptr,
                                            nullptr, nullptr, nullptr, nullptr};
    in_pers([] {
        const u8 client = net_client_register(&kHog);
        for (u8 i = 0; i < NET_SOCKET_MAX; ++i) {
            const NetOpenRequest r{client, i, NET_SOCKET_UDP};
            net_socket_open(&r);
        }
    });
    g_log.clear();
    EXPECT_EQ(open(), 1u);
    EXPECT_EQ(g_log, (std::vector<std::string>{"open 0"}));
    EXPECT_TRUE(recorded(KMM_UDP_EVLOG_OPEN_FAILED));
    in_pers([] { EXPECT_EQ(kmm_udp_view().state, KMM_UDP_CLOSED); });
}

// The radio's port is taken: the bind fails, the opening ends and its socket is closed again.
TEST_F(KmmUdpTest, AFailedBindEndsTheOpeningWithoutKeepingItsSocket) {
    static const NetClientCallbacks kOther = {
        [](const NetOpenEvent *e) {
            const NetAddressRequest b{e->socket, 0, KMM_UDP_DEFAULT_PORT};
            net_socket_bind(&b);
        },
        [](const NetBindEvent *) {}, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
        nullptr, nullptr, nullptr, nullptr};
    in_pers([] {
        const NetOpenRequest r{net_client_register(&kOther), 0, NET_SOCKET_UDP};
        net_socket_open(&r);
    });
    const auto in_use = [] {
        u32 n = 0;
        for (u8 i = 0; i < NET_SOCKET_MAX; ++i) {
            n += net_test_socket_in_use(i) ? 1 : 0;
        }
        return n;
    };
    const u32 before = in_use();
    EXPECT_EQ(open(), 1u);
    EXPECT_EQ(g_log, (std::vector<std::string>{"open 0"}));
    EXPECT_TRUE(recorded(KMM_UDP_EVLOG_BIND_FAILED));
    EXPECT_EQ(in_use(), before);
    in_pers([] { EXPECT_EQ(kmm_udp_view().state, KMM_UDP_CLOSED); });
}

// The DSP's word slot is shared with the link control's indicator requests: a request that
// finds a word in flight waits and asks once the slot is free.
TEST_F(KmmUdpTest, TheIndicatorWaitsForTheDspWordSlot) {
    bind(TASK_CP);
    open();
    g_log.clear();
    KmmUdpCipherOps ops = *kmm_udp_dsp_cipher();
    ops.run_keystream = fake_keystream;
    ops.key_ids = fake_ids;
    static KmmUdpCipherOps s_ops;
    s_ops = ops;
    in_pers([] { kmm_udp_set_cipher_ops(&s_ops); });
    g_word_busy = true;  // another word is in flight
    static const u8 kKmm[1] = {0x21};
    static ByteBuffer *s_unit;  // the caller's until the frame is built
    in_pers([] {
        s_unit = bbuf_create_full(kKmm, 1, BBUF_READ_ONLY);
        kmm_udp_send(s_unit, 0, &g_key);
    });
    EXPECT_TRUE(g_words.empty());
    advance_ms(3 * KMM_UDP_MI_WAIT_MS);
    run();
    EXPECT_TRUE(g_words.empty());
    g_word_busy = false;
    advance_ms(2 * KMM_UDP_MI_WAIT_MS);
    run();
    ASSERT_EQ(g_words.size(), 1u);
    EXPECT_EQ(g_words[0], (Bytes{0, 8, 0, 0}));
    u8 answer[64] = {0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6, 0xA7, 0xA8, 0xFF};
    g_body = [&answer] { g_word_answer(answer, 0); };
    msg_post_call(TASK_CP, call_body);
    run();
    EXPECT_EQ(g_cipher.iv, (Bytes{0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6, 0xA7, 0xA8}));
    complete_cipher(0);
    NetTestDatagram d{};
    Bytes data;
    ASSERT_TRUE(take(&d, &data));
    EXPECT_EQ(Bytes(data.begin() + 5, data.begin() + 14),
              (Bytes{0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6, 0xA7, 0xA8, 0}));
    in_pers([] { bbuf_free(s_unit); });
}

TEST(KmmUdpFrame, HeaderLayoutAndRepeatCheck) {
    KmmUdpHeader h{0x84, 0xBEEF, {1, 2, 3, 4, 5, 6, 7, 8, 9}};
    u8 out[KMM_UDP_HEADER_BYTES];
    kmm_udp_put_header(out, &h);
    EXPECT_EQ(Bytes(out, out + sizeof out),
              (Bytes{0, 0, 0x84, 0xBE, 0xEF, 1, 2, 3, 4, 5, 6, 7, 8, 0}));
    KmmUdpHeader back{};
    EXPECT_EQ(kmm_udp_parse_header(out, sizeof out, &back), 0u);
    EXPECT_EQ(back.key_id, 0xBEEF);
    EXPECT_EQ(back.mi[8], 0);
    // CRC-32 MSB first from 0, inverted: "123456789" gives 0x765E7680; only 48 octets count.
    EXPECT_EQ(kmm_udp_duplicate_crc(reinterpret_cast<const u8 *>("123456789"), 9), 0x765E7680u);
    Bytes long_a(60, 1), long_b(60, 1);
    long_b[59] = 2;
    EXPECT_EQ(kmm_udp_duplicate_crc(long_a.data(), 60), kmm_udp_duplicate_crc(long_b.data(), 60));
}

}  // namespace

// ---- the configuration readers, wrapped -------------------------------------------------------
extern "C" {
bool __real__Z10db_is_openj(u32 n);
u32 __real__Z13db_read_fieldP10LbmVersionjtthbb(DbHandle *, u32, u16, u16, u8, bool, bool);
u16 __real__Z13db_read_arrayP10LbmVersionjtthPvb(DbHandle *, u32, u16, u16, u8, void *, bool);
u8 __real__Z22db_field_element_countP10LbmVersionjt(DbHandle *, u32, u16);

bool __wrap__Z17dsp_req_word_busyh(u8) { return g_word_busy; }
void __wrap__Z18feat_dsp_send_wordPKhPFvS0_jE(const u8 *word, void (*answer)(const u8 *, u32)) {
    g_words.emplace_back(word, word + 4);
    g_word_answer = answer;
}
bool __wrap__Z10db_is_openj(u32 n) {
    return g_config.wrapped ? g_config.open : __real__Z10db_is_openj(n);
}
u32 __wrap__Z13db_read_fieldP10LbmVersionjtthbb(DbHandle *h, u32 id, u16 instance, u16 element,
                                                 u8 bits, bool is_signed, bool strict) {
    if (!g_config.wrapped) {
        return __real__Z13db_read_fieldP10LbmVersionjtthbb(h, id, instance, element, bits,
                                                           is_signed, strict);
    }
    if (id == KMM_UDP_FIELD_SETTINGS && instance == NETWORK) {
        return g_config.record;
    }
    if (id == KMM_UDP_FIELD_PEER_PORT && instance == g_config.record) {
        return g_config.peer_port;
    }
    return 0;
}
u16 __wrap__Z13db_read_arrayP10LbmVersionjtthPvb(DbHandle *h, u32 id, u16 instance, u16 max,
                                                 u8 format, void *out, bool strict) {
    if (!g_config.wrapped) {
        return __real__Z13db_read_arrayP10LbmVersionjtthPvb(h, id, instance, max, format, out,
                                                            strict);
    }
    if (id == KMM_UDP_FIELD_PEER_ADDRESS && instance == g_config.record) {
        const u16 count = static_cast<u16>(g_config.address.size() < max ? g_config.address.size()
                                                                         : max);
        std::memcpy(out, g_config.address.data(), count);
        return count;
    }
    if (id == KMM_UDP_FIELD_LOCAL_PORT && instance == g_config.record && max >= 1) {
        std::memcpy(out, &g_config.local_port, sizeof g_config.local_port);
        return 1;
    }
    return 0;
}
u8 __wrap__Z22db_field_element_countP10LbmVersionjt(DbHandle *h, u32 id, u16 instance) {
    if (!g_config.wrapped) {
        return __real__Z22db_field_element_countP10LbmVersionjt(h, id, instance);
    }
    return id == KMM_UDP_FIELD_LOCAL_PORT && instance == g_config.record ? 1 : 0;
}
}

// Key management opens its local session through the wiring: with the built-in defaults the
// session binds the facility's port, becomes the current transport once up, carries a KMM with
// its 14-octet header to 192.168.0.2:49165, and closing the transport closes the socket.
TEST_F(KmmUdpTest, KeyManagementsLocalSessionIsThisTransport) {
    db_init(true);  // no configuration: the SUID table's build is skipped and recorded
    sys_wire_packet_data();
    u8 opened = 0;
    in_pers([&] { opened = kmm_open_local_transport(); });
    EXPECT_EQ(opened, 1);
    in_pers([] {
        EXPECT_EQ(kmm_transport_kind(), KMM_TRANSPORT_KMF_LOCAL);
        EXPECT_EQ(kmm_udp_is_open(), 1);
    });
    in_pers([] {
        const Bytes kmm = {0x0D, 0x01, 0x02};
        ByteBuffer *b = bbuf_create_full(kmm.data(), static_cast<u16>(kmm.size()), BBUF_READ_ONLY);
        kmm_transport_send(b, 0, 0, 0, nullptr);
        bbuf_free(b);
    });
    expect_at_facility(clear_frame({0x0D, 0x01, 0x02}));
    in_pers([] {
        kmm_transport_close();
        EXPECT_EQ(kmm_udp_is_open(), 0);
        EXPECT_EQ(kmm_transport_kind(), KMM_TRANSPORT_NONE);
        kmm_transport_reset_for_tests();
    });
    EXPECT_FALSE(evlog_test_seen(KMM_TRANSPORT_EVLOG_NO_CARRIER));
}
