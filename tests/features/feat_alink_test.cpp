// tests/features/feat_alink_test.cpp: the audio data link in the CP task: the state table as one
// table, timed events at once or through the list, the pool's share per link and the refused
// fifth link, the class-1 frames (the CRC over the unsent header, the slot-wait arithmetic of
// received frames) and the engine clients' requests answered with 0x0C48.
#include "features/feat_alink.h"

#include <cstring>
#include <string>
#include <vector>

#include "features/signalling/txpath.h"
#include "instrumentation/eclient.h"
#include "tests/callctl/cp_fixture.h"
#include "tests/support/evlog_seen.h"

namespace {

std::vector<std::vector<u8>> g_received;

u16 crc_usb(const u8 *bytes, u32 count) {
    const u16 c = board_crc16_usb(bytes, count);
    return static_cast<u16>(c << 8 | c >> 8);
}

AlinkCreate class0(u16 length) {
    AlinkCreate r{};
    r.link_class = 0;
    r.tx_use = 1;
    r.tone_kind = 1;
    r.sync = ALINK_SYNC;
    r.frame_length = length;
    r.event8_delay_us = 1000000;  // the timed steps stay queued while a test looks
    r.min_wait_us = 1000000;
    r.receive = [](u32, u32 count, const u8 *bytes) { g_received.emplace_back(bytes, bytes + count); };
    return r;
}

AlinkCreate class1(u16 address, u32 id) {
    AlinkCreate r = class0(0);
    r.link_class = 1;
    r.own_address = address;
    r.own_id = id;
    return r;
}

class AlinkTest : public CpTest {
  protected:
    void SetUp() override {
        CpTest::SetUp();
        g_received.clear();
        evlog_test_clear();
        evlog_test_forget_input_lines();
        in_cp([] {
            alink_test_reset();
            board_txpath_reset_for_tests();
        }, 1);
    }
    void TearDown() override {
        in_cp([] { alink_test_reset(); }, 1);
        CpTest::TearDown();
    }
    std::vector<EclientEventMsg> notices() {
        std::vector<EclientEventMsg> out;
        for (const auto &m : pers()) {
            u16 id;
            std::memcpy(&id, m.data() + 2, 2);
            if (id == ALINK_NOTE && m.size() >= sizeof(EclientEventMsg)) {
                EclientEventMsg e;
                std::memcpy(&e, m.data(), sizeof e);
                out.push_back(e);
            }
        }
        return out;
    }
};

// Every state under every event, from the path create, 1, 5, 6, 8, 9, 10 that reaches it.
TEST_F(AlinkTest, TheStateTable) {
    static const char *const kTable[ALINK_STATES] = {
        // ev 0123456789ABCDE
        "-11---xxxxx---x",  // created
        "0--112xxxxxx--x",  // open
        "6-6--231xxxx--x",  // asking for the transmitter
        "6-6--23x4xxx-6x",  // granted
        "6-6--23xx5x3--x",  // waiting
        "6-6--23xxx6356x",  // sending
        "--1---xxxx6x--0",  // closing
    };
    static u32 got[ALINK_STATES][ALINK_EVENTS];
    static u32 path_state[ALINK_STATES];
    static bool unexpected[ALINK_STATES][ALINK_EVENTS];
    in_cp([] {
        static constexpr u32 kPath[] = {1, 5, 6, 8, 9, 10};
        for (u32 s = 0; s < ALINK_STATES; ++s) {
            for (u32 e = 0; e < ALINK_EVENTS; ++e) {
                const u32 h = alink_create(class0(4));
                const u8 frame[4] = {1, 2, 3, 4};
                alink_write(h, frame, 4);  // the sending state hands the ring over
                for (u32 i = 0; i < s; ++i) {
                    alink_dispatch(h, kPath[i]);
                }
                path_state[s] = alink_view(h).state;
                evlog_test_clear();
                alink_dispatch(h, e);
                got[s][e] = alink_view(h).state;
                unexpected[s][e] = evlog_test_seen(ALINK_EV_UNEXPECTED);
                alink_dispatch(h, 0);  // back to rest where the table allows it
                alink_test_reset();
            }
        }
    });
    for (u32 s = 0; s < ALINK_STATES; ++s) {
        ASSERT_EQ(path_state[s], s);
        for (u32 e = 0; e < ALINK_EVENTS; ++e) {
            const char a = kTable[s][e];
            const u32 want = a == '-' ? s : a == 'x' ? 0 : static_cast<u32>(a - '0');
            EXPECT_EQ(got[s][e], want) << "state " << s << " event " << e;
            EXPECT_EQ(unexpected[s][e], a == 'x') << "state " << s << " event " << e;
        }
    }
}

// Opening claims the path and makes the link current; flag 1 dropping ends the session with
// code 3; a class-0 link reports its frame sent (flag 4) with code 9.
TEST_F(AlinkTest, OpenCloseAndTheSessionEnd) {
    static u32 h;
    in_cp([] {
        h = alink_create(class0(4));
        alink_open(h);
    }, 1);
    EXPECT_EQ(alink_view(h).state, 1u);
    EXPECT_EQ(alink_view(h).flags[1], 1);
    EXPECT_EQ(alink_current(), h);
    EXPECT_EQ(board_txpath_owner(), u32{TXPATH_OWNER_ADL});
    in_cp([] {
        alink_dispatch(h, 5);
        alink_dispatch(h, 6);
        alink_dispatch(h, 0);  // closed while granted: state 6, flag 4, the closed byte
    }, 1);
    EXPECT_EQ(alink_view(h).state, 6u);
    EXPECT_EQ(alink_view(h).closed, 1);
    in_cp([] { alink_dispatch(h, 14); }, 1);  // back to 0: flag 1 drops
    EXPECT_EQ(alink_view(h).state, 0u);
    EXPECT_EQ(alink_current(), ALINK_NONE);
    EXPECT_EQ(board_txpath_owner(), u32{TXPATH_OWNER_NONE}) << "given back at the session's end";
    std::vector<u32> codes;
    for (const auto &n : notices()) {
        codes.push_back(n.event);
        EXPECT_EQ(n.handle, h);
    }
    EXPECT_EQ(codes, (std::vector<u32>{ALINK_CODE_SENT, ALINK_CODE_ENDED}));

    // The path's "done" while granted gives event 13 (mode 3): the link closes.
    in_cp([] {
        alink_open(h);
        alink_dispatch(h, 5);
        alink_dispatch(h, 6);
        board_txpath_tx_done();
    }, 1);
    EXPECT_EQ(alink_view(h).state, 6u);
    EXPECT_EQ(alink_view(h).closed, 0);
}

// An event of at most 100 us runs at once; one of 101 us goes through the list and the kick.
// A timed open less than 100 us ahead is refused with its line.
TEST_F(AlinkTest, TimedEventsAtOnceOrThroughTheList) {
    static u32 h;
    in_cp([] {
        h = alink_create(class1(5, 9));
        alink_open(h);
        alink_event(h, 3, 100);
    }, 0);
    EXPECT_EQ(alink_view(h).pending, 0u) << "100 us: at once";
    static u32 pending_then;
    in_cp([] {
        alink_open_at(h, 101);
        pending_then = alink_view(h).pending;
    }, 0);
    EXPECT_EQ(pending_then, 1u) << "101 us: queued";
    kernel_advance_ms(2);
    EXPECT_EQ(alink_view(h).pending, 0u);
    EXPECT_EQ(alink_view(h).state, 2u) << "event 5 ran from the list";

    in_cp([] { alink_close_at(h, 99); }, 0);
    EXPECT_TRUE(evlog_test_seen(ALINK_EV_TOO_SOON));
    EXPECT_EQ(alink_view(h).pending, 0u);

    // The list keeps its order: the later close after the earlier one.
    in_cp([] {
        alink_close_at(h, 5000);
        alink_event(h, 3, 3000);
    }, 0);
    EXPECT_EQ(alink_view(h).pending, 2u);
    kernel_advance_ms(4);
    EXPECT_EQ(alink_view(h).pending, 1u);
    EXPECT_EQ(alink_view(h).state, 2u);
    kernel_advance_ms(2);
    EXPECT_EQ(alink_view(h).state, 6u) << "event 2 closes";
}

// The pool holds four pending events per link for four links: a fifth link and a fifth pending
// event of one link are refused with their lines; a destroyed link's events leave the list.
TEST_F(AlinkTest, ThePoolIsNeverExceeded) {
    static u32 handles[ALINK_LINKS_MAX + 1];
    in_cp([] {
        for (u32 i = 0; i <= ALINK_LINKS_MAX; ++i) {
            handles[i] = alink_create(class0(4));
        }
        for (u32 i = 0; i < ALINK_LINKS_MAX; ++i) {
            for (u32 n = 0; n <= ALINK_TIMED_PER_LINK; ++n) {
                alink_event(handles[i], 12, 10000 + n * 1000);
            }
        }
    }, 0);
    for (u32 i = 0; i < ALINK_LINKS_MAX; ++i) {
        EXPECT_EQ(handles[i], i + 1);
        EXPECT_EQ(alink_view(handles[i]).pending, ALINK_TIMED_PER_LINK);
    }
    EXPECT_EQ(handles[ALINK_LINKS_MAX], 0u);
    EXPECT_TRUE(evlog_test_seen(ALINK_EV_LINKS));
    EXPECT_TRUE(evlog_test_seen(ALINK_EV_TIMED));

    in_cp([] {
        alink_dispatch(handles[0], 1);  // not in state 0 when destroyed
        alink_destroy(handles[0]);
        handles[0] = alink_create(class0(4));
        alink_event(handles[0], 12, 2000);
    }, 0);
    EXPECT_TRUE(evlog_test_seen(ALINK_EV_NOT_IDLE));
    EXPECT_EQ(alink_view(handles[0]).pending, 1u) << "the destroyed link's records came back";
    kernel_advance_ms(20);
    for (u32 i = 0; i < ALINK_LINKS_MAX; ++i) {
        EXPECT_EQ(alink_view(handles[i]).pending, 0u) << i;
    }
}

TEST_F(AlinkTest, ClassOneFramesAndTheSlotWait) {
    const u8 check[] = {'1', '2', '3', '4', '5', '6', '7', '8', '9'};
    EXPECT_EQ(board_crc16_usb(check, sizeof check), 0xC8B4) << "CRC-16/USB, bytes swapped";
    // Cycle code 0: 150 slots of 66.7 ms.
    EXPECT_EQ(alink_c1_wait_tenths(0, 40, 40), 98550u) << "own: 9,855 ms";
    EXPECT_EQ(alink_c1_wait_tenths(0, 40, 41), 149u * 667 - 1500) << "149 x 66.7 ms less 150";
    EXPECT_EQ(alink_c1_wait_tenths(0, 40, 39), 0u) << "one slot: no wait";
    EXPECT_EQ(alink_c1_wait_tenths(3, 0, 890), 10u * 667 - 1500) << "900 slots, address wraps";
    EXPECT_EQ(alink_c1_slots(2), 450u);

    // A frame sent with 3 data bytes: 7 zero bytes of padding, the CRC over the unsent header.
    static u32 h;
    static u8 sent[16];
    static u32 sent_count;
    in_cp([] {
        h = alink_create(class1(0x2A5, 0xABCDE));
        const u8 data[3] = {1, 2, 3};
        alink_tx_frame_crc(h, data, 3);
        sent_count = alink_ring_read(h, sent, sizeof sent);
    }, 1);
    ASSERT_EQ(sent_count, 12u);
    u8 covered[14] = {0x2A, 0x5A, 0xBC, 0xDE, 1, 2, 3};
    u8 header[4];
    alink_c1_header(0, 0x2A5, 0xABCDE, header);
    EXPECT_EQ(std::vector<u8>(header, header + 4), std::vector<u8>(covered, covered + 4));
    EXPECT_EQ(std::vector<u8>(sent, sent + 10), std::vector<u8>(covered + 4, covered + 14));
    const u16 crc = crc_usb(covered, sizeof covered);
    EXPECT_EQ(sent[10], crc & 0xFF);
    EXPECT_EQ(sent[11], crc >> 8);

    // Received frames: one for the own address restarts the wait for 9,855 ms and reaches the
    // creator; one for the next address waits 149 slots; a damaged one is dropped.
    auto frame = [](u16 address, bool damage) {
        std::vector<u8> f = {0xB4, 0x33};
        u8 body[12] = {};
        alink_c1_header(0, address, 0x12345, body);
        for (u32 i = 4; i < 12; ++i) {
            body[i] = static_cast<u8>(i);
        }
        const u16 c = crc_usb(body, 12);
        f.insert(f.end(), body, body + 12);
        f.push_back(static_cast<u8>(c));
        f.push_back(static_cast<u8>((c >> 8) ^ (damage ? 1 : 0)));
        return f;
    };
    static std::vector<u8> bytes;
    bytes = frame(0x2A5, true);
    in_cp([] { for (u8 b : bytes) alink_rx_byte(h, b, 0); }, 1);
    EXPECT_EQ(alink_view(h).wait_ms, 100u) << "damaged: dropped";
    EXPECT_TRUE(g_received.empty());
    bytes = frame(0x2A5, false);
    in_cp([] { for (u8 b : bytes) alink_rx_byte(h, b, 0); }, 1);
    EXPECT_EQ(alink_view(h).wait_ms, 9855u);
    ASSERT_EQ(g_received.size(), 1u);
    EXPECT_EQ(g_received[0].size(), 12u);
    bytes = frame(0x2A6, false);
    in_cp([] { for (u8 b : bytes) alink_rx_byte(h, b, 0); }, 1);
    EXPECT_EQ(alink_view(h).wait_ms, (149u * 667 - 1500) / 10);
    EXPECT_EQ(g_received.size(), 1u) << "another address is not the creator's";
}

// The test reset returns the module to its start, its wait timers deleted with the rest: on a
// later board of the same run (the fixture's end, then a new start, each resetting) a class-1
// link gets a timer of that board, and its first wait expires after 100 ms as on the first board.
TEST_F(AlinkTest, AResetLeavesNoTimerForALaterBoard) {
    for (int board = 0; board < 2; ++board) {
        SCOPED_TRACE(board);
        if (board == 1) {
            TearDown();
            SetUp();
        }
        static u32 h;
        in_cp([] {
            alink_test_reset();  // a second reset on the same board
            h = alink_create(class1(5, 9));
        }, 1);
        ASSERT_NE(h, 0u);
        EXPECT_EQ(alink_view(h).wait_ms, 100u);
        in_cp([] {}, 300);
        EXPECT_EQ(alink_view(h).wait_ms, 90000u) << "the first wait expired";
    }
}

// The engine clients' requests: without a link profile the creation is refused (code 2 with the
// client's slot); a class-0 write of another length is answered with code 8 and cut to the
// frame; the class-0 parser hands a whole frame to the creator.
TEST_F(AlinkTest, EngineClientRequestsAndClassZeroFrames) {
    EclientRegisterMsg reg{};
    reg.head = TaskMessage{sizeof reg, ECLIENT_MSG_REGISTER, MSG_KIND_INLINE};
    reg.argument = 0;
    reg.slot = 3;
    in_cp([&reg] { alink_on_register(&reg.head); }, 1);
    ASSERT_EQ(notices().size(), 1u);
    EXPECT_EQ(notices()[0].event, ECLIENT_EV_CLOSED);
    EXPECT_EQ(notices()[0].slot, 3u);
    EXPECT_TRUE(evlog_test_seen(ALINK_EV_CREATE));
    pers().clear();

    static u32 h;
    in_cp([] { h = alink_create(class0(6)); }, 1);
    const u8 six[6] = {1, 2, 3, 4, 5, 6};
    static u32 took[2];
    in_cp([&six] {
        took[0] = alink_write(h, six, 5);
        took[1] = alink_write(h, six, 6);
    }, 1);
    EXPECT_EQ(took[0], 0u) << "another length is refused";
    EXPECT_EQ(took[1], 1u);

    EclientDataMsg data{};
    data.head = TaskMessage{sizeof data, ECLIENT_MSG_DATA, MSG_KIND_INLINE};
    data.handle = h;
    data.length = 9;
    std::memset(data.data, 0x77, 9);
    in_cp([&data] { alink_on_data(&data.head); }, 1);
    ASSERT_EQ(notices().size(), 1u);
    EXPECT_EQ(notices()[0].event, ALINK_CODE_CUT);
    EXPECT_EQ(alink_view(h).ring_used, 6u);

    static const u8 line[] = {0x00, 0xB4, 0x99, 0xB4, 0x33, 9, 8, 7, 6, 5, 4, 0xB4};
    in_cp([] { for (u8 b : line) alink_rx_byte(h, b, 0); }, 1);
    ASSERT_EQ(g_received.size(), 1u) << "re-synchronised on the sync word";
    EXPECT_EQ(g_received[0], (std::vector<u8>{9, 8, 7, 6, 5, 4}));
}

// A whitened class-0 link sends its frame XORed with the whitening sequence from the frame's
// start (so two frames of the same bytes go out alike) and undoes it on receive; an odd length
// keeps its last byte's place.
TEST_F(AlinkTest, ClassZeroWhitening) {
    static u32 plain;
    static u32 white;
    in_cp([] {
        plain = alink_create(class0(7));
        AlinkCreate w = class0(7);
        w.whitening = 1;
        white = alink_create(w);
    }, 1);
    static const u8 frame[7] = {0x10, 0x20, 0x30, 0x40, 0x50, 0x60, 0x70};
    static u8 sent[2][7];
    static u8 plain_sent[7];
    in_cp([] {
        for (auto &out : sent) {
            ASSERT_EQ(alink_write(white, frame, 7), 1u);
            ASSERT_EQ(alink_ring_read(white, out, 7), 7u);
        }
        ASSERT_EQ(alink_write(plain, frame, 7), 1u);
        ASSERT_EQ(alink_ring_read(plain, plain_sent, 7), 7u);
    }, 1);
    EXPECT_EQ(std::vector<u8>(plain_sent, plain_sent + 7), std::vector<u8>(frame, frame + 7));
    EXPECT_NE(std::vector<u8>(sent[0], sent[0] + 7), std::vector<u8>(frame, frame + 7));
    EXPECT_EQ(std::vector<u8>(sent[0], sent[0] + 7), std::vector<u8>(sent[1], sent[1] + 7))
        << "the sequence starts again with each frame";
    // The sequence's first words, as the transmit path gives them to any owner.
    static u16 seq[4];
    in_cp([] {
        board_whiten_tx_reset();
        for (u16 &w : seq) {
            w = board_whiten_tx(0);
        }
    }, 1);
    for (u32 i = 0; i < 7; ++i) {
        const u8 key = i % 2 == 0 ? static_cast<u8>(seq[i / 2] >> 8) : static_cast<u8>(seq[i / 2]);
        EXPECT_EQ(sent[0][i], frame[i] ^ key) << i;
    }

    in_cp([] {
        alink_rx_byte(white, static_cast<u8>(ALINK_SYNC >> 8), 0);
        alink_rx_byte(white, static_cast<u8>(ALINK_SYNC), 0);
        for (u8 b : sent[0]) {
            alink_rx_byte(white, b, 0);
        }
    }, 1);
    ASSERT_EQ(g_received.size(), 1u);
    EXPECT_EQ(g_received[0], std::vector<u8>(frame, frame + 7)) << "the receiver undoes it";
    EXPECT_EQ(alink_view(white).rx_count, 7u);
}

}  // namespace
