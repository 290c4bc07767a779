// tests/otap/otap_transfer_test.cpp: the over-the-air programming entity of a programmed radio,
// booted under the supervisor in simulated time, against a programming server played by the
// scenario on the far side of the host link (10.77.0.1, port 49200 as the default configuration
// has it): registration and its back-off, a file received with a hole and resumed after a
// restart, the refusals, senders that are not the server, a bearer too small to carry the
// protocol, a socket open that fails and is retried, the queue of activation outcomes, and the
// send side. The server's datagrams are built here byte by byte.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "otap/transfer/otap_bearer.h"
#include "otap/transfer/otap_entity.h"
#include "otap/transfer/otap_entity_record.h"
#include "otap/transfer/otap_log.h"
#include "otap/transfer/otap_pdu.h"
#include "otap/transfer/otap_rx.h"
#include "otap/transfer/otap_tx.h"
#include "platform/kernel/kernel.h"
#include "platform/net/hostlink_model.h"
#include "runtime/timer.h"
#include "sockets/net_socket.h"
#include "sim/codeplug/codeplug.h"
#include "sim/codeplug/program.h"
#include "tests/otap/otap_board.h"
#include "tests/otap/otap_far_side.h"
#include "tests/storage/fs_client_helpers.h"
#include "tests/support/evlog_seen.h"

namespace {

using namespace otaptest;
using namespace otapfar;
using fstest::shared;

// ---------------------------------------------------------------------------------------------
// Registration.

int mute_server() {
    if (int line = come_up()) {
        return line;
    }
    // Nothing answers: five attempts with growing intervals, then the cycle pauses for 12 hours.
    wait_ms(20 * 60 * 1000);
    std::vector<u64> at;
    std::vector<u32> ns;
    for (const Datagram &g : captured()) {
        if (is_addressed(g.data, 1)) {
            FS_REQUIRE(g.source_port == PORT && g.data.size() == 10);
            FS_REQUIRE(((g.data[3] << 16) | (g.data[4] << 8) | g.data[5]) == 0);  // to the server
            FS_REQUIRE(((g.data[6] << 16) | (g.data[7] << 8) | g.data[8]) == ENTITY);
            FS_REQUIRE((g.data[1] & 1) == 1);  // a reply is asked for
            at.push_back(g.at_ms);
            ns.push_back(g.data[2] & 0x3F);
        }
    }
    FS_REQUIRE(at.size() == 5);
    u32 interval = 10000;
    for (size_t i = 1; i < at.size(); ++i) {
        interval *= 2;
        const u64 gap = at[i] - at[i - 1];
        shared()->words[i] = static_cast<u32>(gap);
        FS_REQUIRE(gap >= 2000 && gap <= 2000 + interval);
        FS_REQUIRE(ns[i] == ((ns[i - 1] + 1) & 0x3F));
    }
    FS_REQUIRE(otap_is_registered() == 0);
    return 0;
}

TEST(OtapRegistration, AMuteServerSeesFiveAttemptsWithDoublingIntervalsThenAPause) {
    sim::Board board;
    board_programmed(board);
    EXPECT_TRUE(passes(board, mute_server));
    EXPECT_NE(text_of(board, "ru/l/system").find("Re-attempting registration"), std::string::npos);
}

int registration_answers() {
    if (int line = registered()) {
        return line;
    }
    // A datagram from anyone but the server is dropped before the entity sees it.
    const u32 foreign = otap_bearer_counters().rx_foreign;
    send_from(SERVER, 40000, register_response(false));
    send_from(0x0A4D0009, PORT, register_response(false));
    wait_ms(200);
    FS_REQUIRE(otap_bearer_counters().rx_foreign == foreign + 2);
    FS_REQUIRE(otap_is_registered() == 1);
    // A refusal leaves the radio unregistered and waiting for the re-registration.
    send(register_response(false));
    wait_ms(200);
    FS_REQUIRE(otap_is_registered() == 0);
    // A command from the server while unregistered starts an attempt at once.
    const size_t before = count_of([](const Bytes &d) { return is_addressed(d, 1); });
    send(addressed(11, ENTITY, 3, true, 0, {}, false));
    wait_ms(500);
    FS_REQUIRE(count_of([](const Bytes &d) { return is_addressed(d, 1); }) == before + 1);
    return 0;
}

TEST(OtapRegistration, ResponsesCountOnlyFromTheServerAndACommandWhileUnregisteredRetriesAtOnce) {
    sim::Board board;
    board_programmed(board);
    EXPECT_TRUE(passes(board, registration_answers));
}

// ---------------------------------------------------------------------------------------------
// Receiving.

constexpr u32 SUFI = 0x00C0FFEE;
constexpr u32 BLOCK = 100;

int transfer_with_a_hole() {
    if (int line = registered()) {
        return line;
    }
    const Bytes file = manifest_file(SUFI, 450);
    const u32 count = static_cast<u32>((file.size() + BLOCK - 1) / BLOCK);
    send(put_file(SUFI, true, BLOCK, count, 5));
    wait_ms(200);
    FS_REQUIRE(otap_rx_exists(SUFI) == 1);
    // Blocks from another sender than the offer's are not taken.
    send_from(0x0A4D0009, PORT, data_pdu(SUFI, 2, &file[200], BLOCK));
    send_blocks(SUFI, file, BLOCK, {2});
    send(put_file(SUFI, true, BLOCK, count, 6));
    wait_ms(500);
    std::vector<std::pair<u32, u32>> holes;
    FS_REQUIRE(last_holes(SUFI, &holes));
    FS_REQUIRE(holes.size() == 1 && holes[0].first == 2 && holes[0].second == 2);
    send(data_pdu(SUFI, 2, &file[200], BLOCK));
    wait_ms(200);
    send(put_file(SUFI, true, BLOCK, count, 7));
    wait_ms(2000);
    FS_REQUIRE(last_holes(SUFI, &holes) && holes.empty());
    FS_REQUIRE(count_of([](const Bytes &d) { return is_control(d, 2, SUFI); }) == 1);
    const Datagram *done = nullptr;
    for (const Datagram &g : captured()) {
        if (is_control(g.data, 2, SUFI)) {
            done = &g;
        }
    }
    FS_REQUIRE(done->data.size() == 8 && ((done->data[5] << 16) | (done->data[6] << 8) | done->data[7]) == ENTITY);
    FS_REQUIRE(otap_rx_exists(SUFI) == 0);
    return 0;
}

TEST(OtapReceive, ABlockLeftOutIsAskedForThenTheFileIsCheckedRenamedAndDone) {
    sim::Board board;
    board_programmed(board);
    ASSERT_TRUE(passes(board, transfer_with_a_hole));
    EXPECT_EQ(file_of(board, "ru/t/00C0FFEE.dat"), manifest_file(SUFI, 450));
    EXPECT_FALSE(file_of(board, "ru/t/00C0FFEE.prt"));
    EXPECT_FALSE(file_of(board, "ru/t/00C0FFEE.map"));
    const std::string log = text_of(board, "ru/l/system");
    for (const char *line : {"Receiving 00C0FFEE", "Received 00C0FFEE", "Rx:  Data[100]: sufi=00C0FFEE",
                             "Tx:  HoleList sufi=00C0FFEE (2,2)", "Tx:  Done sufi=0x00C0FFEE",
                             "Registration response from server at 10.77.0.1:49200"}) {
        EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log;
    }
}

int first_half() {
    if (int line = registered()) {
        return line;
    }
    const Bytes file = manifest_file(SUFI, 450);
    send(put_file(SUFI, true, BLOCK, 5, 5));
    wait_ms(200);
    send_blocks(SUFI, file, BLOCK, {1, 3, 4});
    // The poll makes the radio save its progress before it answers.
    send(put_file(SUFI, true, BLOCK, 5, 6));
    wait_ms(1000);
    std::vector<std::pair<u32, u32>> holes;
    FS_REQUIRE(last_holes(SUFI, &holes) && holes.size() == 2);
    return 0;  // the radio stops here, mid-transfer
}

int second_half() {
    if (int line = registered()) {
        return line;
    }
    send(put_file(SUFI, true, BLOCK, 5, 9));
    wait_ms(1000);
    std::vector<std::pair<u32, u32>> holes;
    FS_REQUIRE(last_holes(SUFI, &holes));
    FS_REQUIRE(holes.size() == 2 && holes[0] == std::make_pair(1u, 1u) && holes[1] == std::make_pair(3u, 4u));
    const Bytes file = manifest_file(SUFI, 450);
    send(data_pdu(SUFI, 1, &file[100], BLOCK));
    send(data_pdu(SUFI, 3, &file[300], BLOCK));
    send(data_pdu(SUFI, 4, &file[400], file.size() - 400));
    wait_ms(300);
    send(put_file(SUFI, true, BLOCK, 5, 10));
    wait_ms(2000);
    FS_REQUIRE(count_of([](const Bytes &d) { return is_control(d, 2, SUFI); }) == 1);
    return 0;
}

TEST(OtapReceive, ARestartMidTransferResumesAndOnlyTheHolesAreAskedFor) {
    sim::Board board;
    board_programmed(board);
    ASSERT_TRUE(passes(board, first_half));
    EXPECT_TRUE(file_of(board, "ru/t/00C0FFEE.prt"));
    EXPECT_TRUE(file_of(board, "ru/t/00C0FFEE.map"));
    ASSERT_TRUE(passes(board, second_half));
    EXPECT_EQ(file_of(board, "ru/t/00C0FFEE.dat"), manifest_file(SUFI, 450));
}

// Each row: an offer (or what follows it) and the Abort reason the radio answers.
int refusals() {
    if (int line = registered()) {
        return line;
    }
    // 4: fewer than 18 bytes offered.
    send(put_file(0x100, true, 17, 1, 1));
    // 4: more blocks than a progress record can keep.
    wait_ms(1000);
    send(put_file(0x101, true, 1, 524065, 2));
    wait_ms(1000);
    // 4: a file whose header names another SUFI fails its check.
    const Bytes other = manifest_file(0x999, 40);
    send(put_file(0x102, true, BLOCK, 1, 3));
    wait_ms(200);
    send(data_pdu(0x102, 0, other.data(), other.size()));
    wait_ms(200);
    send(put_file(0x102, true, BLOCK, 1, 4));
    wait_ms(2000);
    // 2: an offer for a running transfer with another block size.
    send(put_file(0x103, true, BLOCK, 3, 5));
    wait_ms(200);
    send(put_file(0x103, true, BLOCK + 1, 3, 6));
    wait_ms(1000);
    // 3: the file is already here.
    const Bytes small = manifest_file(0x104, 40);
    send(put_file(0x104, true, BLOCK, 1, 7));
    wait_ms(200);
    send(data_pdu(0x104, 0, small.data(), small.size()));
    wait_ms(200);
    send(put_file(0x104, true, BLOCK, 1, 8));
    wait_ms(2000);
    send(put_file(0x104, true, BLOCK, 1, 9));
    wait_ms(1000);
    // 0: no data and no poll within the shortest time-out.
    send(put_file(0x105, true, BLOCK, 3, 10));
    wait_ms(MIN_TIMEOUT_MS + 2000);
    // No answer: an ordinary file before any manifest, an offer without its CRC.
    send(put_file(0x106, false, BLOCK, 3, 11));
    send(put_file(0x107, true, BLOCK, 3, 12, 0, false));
    wait_ms(1000);
    struct Row {
        u32 sufi;
        std::vector<u32> reasons;
    };
    const Row rows[] = {{0x100, {4}}, {0x101, {4}}, {0x102, {4}}, {0x103, {2}},
                        {0x104, {3}}, {0x105, {0}}, {0x106, {}},  {0x107, {}}};
    u32 i = 0;
    for (const Row &r : rows) {
        shared()->words[i++] = aborts(r.sufi).empty() ? 0xEE : aborts(r.sufi)[0];
        FS_REQUIRE(aborts(r.sufi) == r.reasons);
    }
    FS_REQUIRE(otap_rx_exists(0x107) == 0 && otap_rx_exists(0x106) == 0);
    return 0;
}

TEST(OtapReceive, RefusedOffersAreAnsweredWithTheirReasons) {
    sim::Board board;
    board_programmed(board);
    const testing::AssertionResult r = passes(board, refusals);
    EXPECT_TRUE(r) << std::hex << shared()->words[0] << " " << shared()->words[1] << " "
                   << shared()->words[2] << " " << shared()->words[3] << " " << shared()->words[4]
                   << " " << shared()->words[5];
    const std::string log = text_of(board, "ru/l/system");
    for (const char *line : {"Sending an abort because 17 < 18", "Ignoring 00000106 (not in manifest 00000105)",
                             "Abort: rejected File Header"}) {
        EXPECT_NE(log.find(line), std::string::npos) << line;
    }
}

// ---------------------------------------------------------------------------------------------
// Bearers.

int small_bearer() {
    if (int line = registered()) {
        return line;
    }
    // A better bearer whose MTU leaves no room for the smallest datagram is refused; the host
    // link stays the active one.
    const u32 active = otap_active_bearer_id();
    OtapBearerDesc desc{};
    desc.mtu = 20;
    desc.link_rate = 9600;
    desc.metric = 1;
    desc.profile = 0;
    otap_post_bearer_up(0x0A000001, &desc);
    wait_ms(200);
    FS_REQUIRE(otap_active_bearer_id() == active && active == RADIO);
    return 0;
}

TEST(OtapBearer, ABearerWithMtu20IsRefused) {
    sim::Board board;
    board_programmed(board);
    EXPECT_TRUE(passes(board, small_bearer));
    EXPECT_NE(text_of(board, "ru/l/system").find("UDP bearer: MTU 20 too small"), std::string::npos);
}

int bearer_tables() {
    if (int line = come_up()) {
        return line;
    }
    static int failed;
    failed = 0;
    in_fs_client([] {
        auto require = [](bool ok, int line) {
            if (!ok && failed == 0) {
                failed = line;
            }
        };
        // MTU 1500 at 115,200 bit/s (14,400 bytes a second) and the profile's values.
        require(otap_bearer_payload_size() == 1472, __LINE__);
        require(otap_bearer_air_time_ms(572) == 41 && otap_bearer_full_air_time_ms() == 104, __LINE__);
        require(otap_bearer_window_factor() == 4 && otap_bearer_min_timeout_ms() == 30000 &&
                    otap_bearer_reoffer_ms() == 5000 && otap_bearer_registration_flag() == 1,
                __LINE__);
        // Peers: the server is 0, the radio's own entry its entity address, anyone else none.
        const OtapAddress server = {SERVER, PORT};
        const OtapAddress stranger = {SERVER, 40000};
        require(otap_peer_id_of(&server) == OTAP_PEER_SERVER, __LINE__);
        require(otap_peer_id_of(&stranger) == OTAP_PEER_NONE, __LINE__);
        const OtapAddress own = {RADIO, PORT};
        require(otap_peer_id_of(&own) == ENTITY, __LINE__);
        for (u32 id = 1; id <= 8; ++id) {
            require(otap_peer_set(1000 + id, &stranger, nullptr) == 1, __LINE__);
        }
        require(otap_peer_set(2000, &stranger, nullptr) == 0, __LINE__);  // ten in use
        require(otap_peer_set(1001, &server, &server) == 1, __LINE__);    // a known id is replaced
        require(otap_peer_second_address(1001) != nullptr && otap_peer_second_address(1002) == nullptr,
                __LINE__);
        require(std::string(otap_addr_text(&server)) == "10.77.0.1:49200" &&
                    std::string(otap_addr_text(nullptr)) == "NULL POINTER",
                __LINE__);
        // The send queue holds eight.
        u8 bytes[20] = {0x11};
        OtapBuffer datagram = {bytes, 20, 20};
        for (u32 i = 0; i < OTAP_TXQ_SLOTS; ++i) {
            require(otap_txq_put(&stranger, &datagram, nullptr) == 1, __LINE__);
        }
        require(otap_txq_put(&stranger, &datagram, nullptr) == 0, __LINE__);
        // The preferred bearer: the lowest metric, then the highest rate.
        const u32 host = otap_bearer_preferred()->bearer_id;
        const OtapBearerEntry a = {0x0A000001, 0, 1500, 9600, 10, 0};
        const OtapBearerEntry b = {0x0A000002, 0, 1500, 4800, 5, 0};
        const OtapBearerEntry c = {0x0A000003, 0, 1500, 9600, 5, 0};
        require(otap_bearer_list_put(&a)->bearer_id == a.bearer_id, __LINE__);
        require(otap_bearer_list_put(&b)->bearer_id == b.bearer_id, __LINE__);
        require(otap_bearer_list_put(&c)->bearer_id == c.bearer_id, __LINE__);
        otap_bearer_list_remove(c.bearer_id);
        require(otap_bearer_preferred()->bearer_id == b.bearer_id, __LINE__);
        otap_bearer_list_remove(b.bearer_id);
        otap_bearer_list_remove(a.bearer_id);
        require(otap_bearer_preferred()->bearer_id == host, __LINE__);
    });
    return failed;
}

// A test client that holds every free socket, so that the bearer's next open fails.
struct SocketHog {
    u8 client = NET_CLIENT_NONE;
    u8 held[NET_SOCKET_MAX] = {};
    u32 count = 0;
    u32 refused = 0;
};
SocketHog g_hog;

int failed_open_retried() {
    if (int line = registered()) {
        return line;
    }
    const u32 failures_before = otap_bearer_counters().open_failures;
    // The link goes down, every socket is taken, the link comes back: the open fails.
    otap_post_bearer_down(RADIO);
    wait_ms(200);
    FS_REQUIRE(otap_bearer_state() == OTAP_BEARER_CLOSED);
    static const NetClientCallbacks callbacks = {
        [](const NetOpenEvent *e) {
            if (e->result == NET_OK) {
                g_hog.held[g_hog.count++] = e->socket;
            } else {
                ++g_hog.refused;
            }
        },
        nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
        nullptr, nullptr};
    g_hog = SocketHog{};
    g_hog.client = net_client_register(&callbacks);
    while (g_hog.refused == 0 && g_hog.count < NET_SOCKET_MAX) {
        const NetOpenRequest open = {g_hog.client, 0, NET_SOCKET_UDP};
        net_socket_open(&open);
        wait_ms(20);
    }
    FS_REQUIRE(g_hog.refused == 1);

    OtapBearerDesc desc{};
    desc.mtu = 1500;
    desc.link_rate = 115200;
    desc.metric = 5;
    otap_post_bearer_up(RADIO, &desc);
    wait_ms(500);
    FS_REQUIRE(otap_bearer_counters().open_failures == failures_before + 1);
    FS_REQUIRE(otap_bearer_state() == OTAP_BEARER_CLOSED);

    // A socket comes free; the retry five seconds after the failure gets it and the radio
    // registers again.
    net_socket_close(g_hog.held[--g_hog.count]);
    wait_ms(5500);
    FS_REQUIRE(otap_bearer_state() == OTAP_BEARER_CONNECTED);
    FS_REQUIRE(otap_bearer_counters().open_failures == failures_before + 1);
    const size_t attempts = count_of([](const Bytes &d) { return is_addressed(d, 1); });
    for (int i = 0; i < 3000 && count_of([](const Bytes &d) { return is_addressed(d, 1); }) ==
                                    attempts; ++i) {
        wait_ms(10);
    }
    FS_REQUIRE(count_of([](const Bytes &d) { return is_addressed(d, 1); }) > attempts);
    send(register_response(true));
    wait_ms(200);
    FS_REQUIRE(otap_is_registered() == 1);
    net_client_unregister(g_hog.client);
    return 0;
}

TEST(OtapBearer, AFailedSocketOpenIsLoggedAndRetriedUntilASocketIsFree) {
    sim::Board board;
    board_programmed(board);
    EXPECT_TRUE(passes(board, failed_open_retried));
    EXPECT_NE(text_of(board, "ru/l/system").find("UDP bearer: socket open failed"),
              std::string::npos);
}

TEST(OtapBearer, ParametersTheSendQueueThePeerTableAndThePreferredBearer) {
    sim::Board board;
    board_programmed(board);
    EXPECT_TRUE(passes(board, bearer_tables));
}

// ---------------------------------------------------------------------------------------------
// Activation outcomes.

int three_outcomes_at_once() {
    if (int line = registered()) {
        return line;
    }
    evlog_test_clear();
    // Two outcomes wait while the first is being saved; a third is dropped with its event.
    in_fs_client([] {
        otap_response_queue(0, 0x11111111, OTAP_ACTIVATE_RESPONSE);
        otap_response_queue(1, 0x22222222, OTAP_ROLLBACK_RESPONSE);
        otap_response_queue(0, 0x33333333, OTAP_ACTIVATE_RESPONSE);
    });
    FS_REQUIRE(evlog_test_seen(OTAP_EVLOG_RESPONSE_DROPPED));
    wait_ms(3000);
    std::vector<std::pair<u32, u32>> sent;  // (type, SUFI) in the order sent
    for (const Datagram &g : captured()) {
        for (u32 type : {u32{OTAP_ACTIVATE_RESPONSE}, u32{OTAP_ROLLBACK_RESPONSE}}) {
            if (is_addressed(g.data, type) && g.data.size() >= 11) {
                sent.emplace_back(type, (u32{g.data[6]} << 24) | (g.data[7] << 16) |
                                            (g.data[8] << 8) | g.data[9]);
                FS_REQUIRE(g.data[10] == (type == OTAP_ROLLBACK_RESPONSE ? 1 : 0));
            }
        }
    }
    FS_REQUIRE(sent.size() == 2);
    FS_REQUIRE(sent[0] == std::make_pair(u32{OTAP_ACTIVATE_RESPONSE}, 0x11111111u));
    FS_REQUIRE(sent[1] == std::make_pair(u32{OTAP_ROLLBACK_RESPONSE}, 0x22222222u));
    // The item keeps the last one saved, for the status query and the next registration.
    static u32 sufi, result;
    in_fs_client([] { otap_last_result_read(&sufi, &result); });
    FS_REQUIRE(sufi == 0x22222222u && result == 1);
    return 0;
}

TEST(OtapActivationOutcome, TwoOutcomesQueuedAtOnceAreBothSentInOrderAndAThirdIsDropped) {
    sim::Board board;
    board_programmed(board);
    EXPECT_TRUE(passes(board, three_outcomes_at_once));
}

// ---------------------------------------------------------------------------------------------
// Sending.

int send_side() {
    if (int line = registered()) {
        return line;
    }
    // A file that is not here.
    send(get_file(0x200, 1));
    wait_ms(500);
    FS_REQUIRE(aborts(0x200) == std::vector<u32>{255});
    // A stored file: offered, then its blocks, then what a HoleList names again, then Done.
    const Bytes file = manifest_file(0x201, 3000);
    FS_REQUIRE(fsclient::write_file("ru/t/00000201.dat", file.data(), static_cast<u32>(file.size())) == FS_DONE);
    send(get_file(0x201, 2));
    wait_ms(3000);
    u32 offers = 0;
    std::vector<u32> blocks;
    for (const Datagram &g : captured()) {
        if (is_addressed(g.data, 5) && be32_get(&g.data[6]) == 0x201) {
            ++offers;
        } else if (!g.data.empty() && (g.data[0] & 0x90) == 0 && g.data.size() >= 7 &&
                   be32_get(&g.data[3]) == 0x201) {
            blocks.push_back(u32(g.data[0] & 0xF) << 16 | u32(g.data[1]) << 8 | g.data[2]);
        }
    }
    FS_REQUIRE(offers >= 1);
    const u32 per_block = 1472 - 7;
    const u32 count = static_cast<u32>((file.size() + per_block - 1) / per_block);
    FS_REQUIRE(blocks.size() == count);
    // A second request for another file while this one runs: busy.
    send(get_file(0x202, 3));
    wait_ms(500);
    FS_REQUIRE(aborts(0x202) == std::vector<u32>{2});
    send(hole_list(0x201, 1, 1));
    wait_ms(1000);
    u32 again = 0;
    for (const Datagram &g : captured()) {
        if (!g.data.empty() && (g.data[0] & 0x90) == 0 && g.data.size() >= 7 && be32_get(&g.data[3]) == 0x201 &&
            g.data[2] == 1) {
            ++again;
        }
    }
    FS_REQUIRE(again == 2);
    send(control(2, 0x201, {0, 0, 0}));
    wait_ms(500);
    FS_REQUIRE(otap_tx_count() == 0);
    return 0;
}

TEST(OtapSend, AFileAskedForIsOfferedSentResentFromAHoleListAndEndsWithDone) {
    sim::Board board;
    board_programmed(board);
    EXPECT_TRUE(passes(board, send_side));
    const std::string log = text_of(board, "ru/l/system");
    EXPECT_NE(log.find("Sending 00000201"), std::string::npos);
    EXPECT_NE(log.find("Sent 00000201"), std::string::npos);
}

int silent_peer() {
    if (int line = registered()) {
        return line;
    }
    const Bytes file = manifest_file(0x301, 100);
    FS_REQUIRE(fsclient::write_file("ru/t/00000301.dat", file.data(), static_cast<u32>(file.size())) == FS_DONE);
    send(get_file(0x301, 1));
    // Every block sent and nothing heard: the offer comes again every 5 s (the re-offer
    // interval); after the response time (a 7 s window, the 30 s time-out and 2 s) eleven Aborts
    // with reason 0 go out 100 ms apart and the transfer ends.
    wait_ms(45000);
    u32 offers = 0;
    for (const Datagram &g : captured()) {
        if (is_addressed(g.data, 5) && be32_get(&g.data[6]) == 0x301) {
            ++offers;
        }
    }
    FS_REQUIRE(offers >= 6 && offers <= 9);
    FS_REQUIRE(aborts(0x301) == std::vector<u32>(11, 0));
    FS_REQUIRE(otap_tx_count() == 0);
    return 0;
}

TEST(OtapSend, APeerThatStaysSilentGetsRepeatedOffersThenElevenAbortsWithReason0) {
    sim::Board board;
    board_programmed(board);
    EXPECT_TRUE(passes(board, silent_peer));
    EXPECT_NE(text_of(board, "ru/l/system").find("Failed to send 00000301"), std::string::npos);
}

}  // namespace
