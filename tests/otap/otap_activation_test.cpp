// tests/otap/otap_activation_test.cpp: manifest verification, activation and rollback requests,
// and an activation end to end on a booted, programmed radio whose programming server is played
// on the far side of the host link (virtual time).
//
// - Verification: hardware-id and version checks against the platform table's identity texts,
//   the listed units' files and network ids, as a table.
// - Requests: each refusal answers the server with its code; a request of type 1 for a ready
//   manifest waits for the user (result 8); a request that is not ready is kept in NV item 55 and
//   answered 8 once saved, a second one meanwhile is dropped, and the scheduler's end retries it;
//   a command that only claims the radio's own address is dropped. The user's request message
//   starts an activation that waits for the user; a rollback without backups starts nothing.
// - End to end: the server pushes a manifest, an application update and a database patch; the
//   scheduler installs the update; ACTIVATE_COMMAND of type 0 powers the radio down; the starts
//   that follow back up the databases, take the staged image into service (the loader swaps to
//   it), play the patch, and restart; after the next registration ACTIVATE_RESPONSE carries
//   result 0 and QUERY_STATUS the new SUFI. The server's rollback then restores the databases and
//   the old image, reported as ROLLBACK_RESPONSE result 0. A patch the module refuses rolls the
//   activation back and the server hears the failure.
#include <gtest/gtest.h>

#include <algorithm>

#include <string>
#include <vector>

#include "board/platform.h"
#include "features/feat_inhibit.h"
#include "console/console.h"
#include "instrumentation/instr.h"
#include "board/platform_table.h"
#include "otap/activation/otap_activation.h"
#include "otap/install/otap_area.h"
#include "otap/install/otap_sched.h"
#include "otap/install/otap_verify.h"
#include "otap/activation/otap_switch.h"
#include "otap/transfer/otap_entity_record.h"
#include "otap/transfer/otap_files.h"
#include "otap/transfer/otap_pdu.h"
#include "platform/regs/bank_ctl.h"
#include "runtime/identity.h"
#include "runtime/message.h"
#include "runtime/task.h"
#include "services/pers_task.h"
#include "storage/fs_volume.h"
#include "storage/nv_store.h"
#include "tests/otap/otap_far_side.h"
#include "tests/otap/otap_images.h"
#include "tests/support/booted.h"
#include "tests/support/evlog_seen.h"

namespace {

using namespace otaptest;
using namespace otapfar;
using fstest::shared;

constexpr u32 M = 0x0C000001;      // the manifest
constexpr u32 APP = 0x0C000011;    // an application update
constexpr u32 PATCH = 0x0C000021;  // a database patch
constexpr u32 OTHER = 0x0C000099;

// ---- files ---------------------------------------------------------------------------------------

Bytes str(const std::string &s) { return Bytes(s.begin(), s.end()); }

Bytes hwid(const std::string &prefix, u32 minimum, u32 maximum) {
    Bytes r = {0, static_cast<u8>(prefix.size())};
    for (const Bytes &part : {str(prefix), be32(minimum), be32(maximum)}) {
        r.insert(r.end(), part.begin(), part.end());
    }
    r.push_back(1);  // this board's platform type
    return r;
}

Bytes version(const std::string &name, u8 major, u8 minor, u8 patch, u16 build) {
    Bytes r = {1, static_cast<u8>(name.size())};
    const Bytes n = str(name);
    r.insert(r.end(), n.begin(), n.end());
    r.insert(r.end(), {major, minor, patch, u8(build >> 8), u8(build), 1});
    return r;
}

struct Unit {
    u32 sufi;
    Bytes networks;
};

Bytes manifest(u32 sufi, const std::vector<Bytes> &records, const std::vector<Unit> &units) {
    FileSpec f;
    f.sufi = sufi;
    f.format = OTAP_FILE_MANIFEST;
    f.data = {0, static_cast<u8>(records.size())};
    for (const Bytes &r : records) {
        f.data.insert(f.data.end(), r.begin(), r.end());
    }
    f.data.push_back(static_cast<u8>(units.size()));
    for (const Unit &u : units) {
        const Bytes s = be32(u.sufi);
        f.data.insert(f.data.end(), s.begin(), s.end());
        f.data.push_back(static_cast<u8>(u.networks.size()));
        f.data.insert(f.data.end(), u.networks.begin(), u.networks.end());
    }
    return build_file(f);
}

// A database patch writing record 40 instance 2 field 1, or one whose first frame the module
// refuses.
Bytes db_patch(bool refused) {
    FileSpec f;
    f.sufi = PATCH;
    f.format = 1;
    f.data = refused ? Bytes{0x00, 0x91, 0x04, 0x0D}
                     : Bytes{0x00, 0x91, 0x00, 0x0D, 0x88, 0x28, 0x00, 0x02, 0x00, 0x02, 0x01, 0x01,
                             0x0D, 0x80, 0x0D, 0x8B, 0x81, 0x02, 0x05, 0x06, 0x0D, 0x81, 0x0D};
    return build_file(f);
}

std::string path_of(int (*path)(u32, char *, u32), u32 sufi) {
    char p[OTAP_PATH_BYTES];
    path(sufi, p, sizeof p);
    return p;
}

void put(int (*path)(u32, char *, u32), u32 sufi, const Bytes &bytes) {
    const std::string p = path_of(path, sufi);
    otap_file_delete(p.c_str());
    fsclient::write_file(p.c_str(), bytes.data(), static_cast<u32>(bytes.size()));
}

// ---- verification ---------------------------------------------------------------------------------

struct VerifyCase {
    const char *what;
    std::vector<Bytes> records;
    std::vector<Unit> units;
    bool full;
    u32 expected;
    const char *log_line;  // a line the case writes, or null
};

constexpr u32 IN_TRANSFER = 0x0C000031;   // a unit received, not yet installed
constexpr u32 IN_COMMITTED = 0x0C000032;  // a unit installed, kept as its receipt
constexpr u32 MISSING = 0x0C000033;

const std::vector<VerifyCase> &verify_cases() {
    static const std::vector<VerifyCase> cases = {
        {"hardware id in range", {hwid("VRX", 10, 20)}, {{IN_TRANSFER, {1}}}, true, 0, nullptr},
        {"hardware id above the range", {hwid("VRX", 10, 16)}, {{IN_TRANSFER, {1}}}, true, 2,
         "Verify: Version check failed"},
        {"prefix as long as the product code", {hwid("VRX_17", 0, 99)}, {{IN_TRANSFER, {1}}}, true,
         2, "Verify: strlen was too big 6 (6)"},
        {"another product", {hwid("ABC", 0, 99)}, {{IN_TRANSFER, {1}}}, true, 2,
         "Verify: HWID Comparison Failed ABC (VRX_17)"},
        {"no '_' after the prefix", {hwid("VR", 0, 99)}, {{IN_TRANSFER, {1}}}, true, 2,
         "Verify: Couldn't find '_' in X_17"},
        {"build name matches", {version("RDO", 1, 2, 3, 4)}, {{IN_COMMITTED, {1}}}, true, 0, nullptr},
        {"build name differs", {version("RDO", 1, 2, 3, 5)}, {{IN_COMMITTED, {1}}}, true, 2,
         "Verify: File Version Check Failed"},
        {"no text names the version", {version("ZZZ", 9, 9, 9, 9)}, {{IN_TRANSFER, {1}}}, true, 0,
         nullptr},
        {"a unit for another platform", {}, {{IN_TRANSFER, {1, 2}}}, true, 2, nullptr},
        {"no unit: full", {}, {}, true, 1, nullptr},
        {"no unit: short", {}, {}, false, 0, nullptr},
        {"a unit missing: full", {}, {{IN_TRANSFER, {1}}, {MISSING, {1}}}, true, 1, nullptr},
        {"a unit missing: short", {}, {{MISSING, {1}}}, false, 0, nullptr},
    };
    return cases;
}

int verify_table() {
    fsclient::wait_ready();
    in_fs_client([] {
        otap_log_set_level(OTAP_LOG_LEVEL_ALL);
        otap_log_start();
        board_set_product_code("VRX_17");
        sys_set_build_name("RDO", "1.02.03.0004");
        board_platforms_init();
    });
    put(otap_transfer_path, IN_TRANSFER, {1, 2, 3});
    put(otap_committed_path, IN_COMMITTED, {1, 2, 3});
    const std::vector<VerifyCase> &cases = verify_cases();
    for (size_t i = 0; i < cases.size(); ++i) {
        put(otap_transfer_path, M, manifest(M, cases[i].records, cases[i].units));
        static bool s_full;
        static u32 s_result;
        s_full = cases[i].full;
        evlog_test_clear();
        in_fs_client([] { s_result = otap_verify_manifest(M, s_full); });
        shared()->words[i] = s_result;
        shared()->words[32 + i] = evlog_test_seen(OTAP_VERIFY_EVLOG_NO_TEXT) ? 1 : 0;
    }
    // No manifest at all.
    otap_file_delete(path_of(otap_transfer_path, M).c_str());
    static u32 s_none;
    in_fs_client([] { s_none = otap_verify_manifest(M, false); });
    FS_REQUIRE(s_none == OTAP_VERIFY_CONTENT);
    return 0;
}

TEST(OtapVerify, ManifestChecksAgainstTheIdentityTextsAndTheListedUnits) {
    sim::Board board;
    board_programmed(board);
    ASSERT_TRUE(passes(board, verify_table));
    const std::string log = text_of(board, "ru/l/system");
    const std::vector<VerifyCase> &cases = verify_cases();
    for (size_t i = 0; i < cases.size(); ++i) {
        EXPECT_EQ(shared()->words[i], cases[i].expected) << cases[i].what;
        // A version check that found no text to compare passes and leaves an event.
        const bool absent = std::string(cases[i].what) == "no text names the version";
        EXPECT_EQ(shared()->words[32 + i], absent ? 1u : 0u) << cases[i].what;
        if (cases[i].log_line != nullptr) {
            EXPECT_NE(log.find(cases[i].log_line), std::string::npos) << cases[i].what;
        }
    }
    EXPECT_NE(log.find("Verify: HWID Check Failed"), std::string::npos);
}

// ---- requests --------------------------------------------------------------------------------------

// The (type, SUFI, result) of every outcome the radio sent, in order.
struct Answer {
    u32 type;
    u32 sufi;
    u32 result;
    bool operator==(const Answer &) const = default;
};
std::vector<Answer> answers() {
    std::vector<Answer> out;
    for (const Datagram &g : captured()) {
        for (u32 type : {u32{OTAP_ACTIVATE_RESPONSE}, u32{OTAP_ROLLBACK_RESPONSE}}) {
            if (is_addressed(g.data, type) && g.data.size() >= 11) {
                out.push_back({type, be32_get(&g.data[6]), g.data[10]});
            }
        }
    }
    return out;
}

Bytes command(u32 type, u32 sufi, u8 kind, u8 ns) {
    Bytes body = be32(sufi);
    body.push_back(kind);
    return addressed(type, ENTITY, ns, true, 0, body, true);
}

OtapActivationRecord g_record;
void write_record(const OtapActivationRecord &r) {
    g_record = r;
    in_fs_client([] { otap_record_write(&g_record); });
}
OtapActivationRecord read_record() {
    in_fs_client([] { otap_record_read(&g_record); });
    return g_record;
}

u32 manifest_state(u32 sufi) {
    static u32 s_sufi;
    static u32 s_state;
    s_sufi = sufi;
    in_fs_client([] { s_state = otap_sched_manifest_state(s_sufi); });
    return s_state;
}

// Calls otap_request_activation (or rollback) in FS_CLIENT and lets its answer go out.
u32 g_args[4];
u32 g_returned;
void activation(u32 sufi, u32 manifest_sufi, u32 type) {
    g_args[0] = sufi;
    g_args[1] = manifest_sufi;
    g_args[2] = type;
    in_fs_client([] { g_returned = otap_request_activation(g_args[0], g_args[1], OTAP_PEER_SERVER, g_args[2]); });
    wait_ms(2000);
}
void rollback(u32 sufi) {
    g_args[0] = sufi;
    in_fs_client([] { g_returned = otap_request_rollback(g_args[0], OTAP_PEER_SERVER, 0); });
    wait_ms(2000);
}

int requests() {
    if (int line = registered()) {
        return line;
    }
    put(otap_transfer_path, PATCH, db_patch(false));
    put(otap_transfer_path, M, manifest(M, {}, {{PATCH, {1}}}));
    in_fs_client([] { otap_sched_file_received(1, M); });
    for (int i = 0; i < 100 && manifest_state(M) != OTAP_MANIFEST_COMPLETE; ++i) {
        wait_ms(100);
    }
    FS_REQUIRE(manifest_state(M) == OTAP_MANIFEST_COMPLETE);
    const OtapActivationRecord fresh = otap_record_defaults();

    activation(M, OTHER, 1);  // not the manifest held: 5
    FS_REQUIRE(g_returned == 1);
    activation(M, M, 1);  // ready, type 1: waits for the user, 8
    OtapActivationRecord r = read_record();
    FS_REQUIRE(r.op == OTAP_OP_PENDING && r.forced == 0 && r.sufi == M && r.result == 1);
    OtapActivationRecord done = fresh;
    done.op = OTAP_OP_ROLLED_BACK;
    done.sufi = M;
    done.result = 0;
    write_record(done);
    activation(M, M, 0);  // rolled back just now: 7
    done.op = OTAP_OP_ACTIVATED;
    done.result = 3;
    write_record(done);
    activation(M, M, 0);  // already activated: the stored result, 3
    rollback(M);          // not the active set: 5
    done.current_sufi = M;
    write_record(done);
    rollback(M);  // active, but no backup: 3
    write_record(fresh);
    put(otap_transfer_path, OTHER, manifest(OTHER, {}, {{MISSING, {1}}}));
    activation(OTHER, OTHER, 0);  // a listed unit missing: file content problems, 2

    // A command that claims the radio's own address is not the server's.
    evlog_test_clear();
    send_from(RADIO, PORT, command(OTAP_ACTIVATE_COMMAND, M, 1, 9));
    wait_ms(1000);
    FS_REQUIRE(evlog_test_seen(OTAP_EVLOG_COMMAND_NOT_SERVER));

    // Not ready (the scheduler is installing an update the manifest lists): kept in NV item 55 and
    // answered 8 once saved; a second request while the first is being saved gets no answer. When
    // the scheduler has finished (its last verify fails: region 8 has no trailer here) the retry
    // answers "pre-patching failed" and clears the item.
    put(otap_transfer_path, APP, update_file(APP, OTAP_AREA_APP, image_with_trailer(SPI_APP_BANK_A, 3)));
    put(otap_transfer_path, OTHER, manifest(OTHER, {}, {{APP, {1}}}));
    static u32 s_first;
    static u32 s_second;
    in_fs_client([] {
        otap_entity_current()->manifest_sufi = OTHER;  // as its offer would have set it
        otap_sched_file_received(1, OTHER);
        s_first = otap_request_activation(OTHER, OTHER, OTAP_PEER_SERVER, 1);
        s_second = otap_request_activation(OTHER, OTHER, OTAP_PEER_SERVER, 1);
    });
    FS_REQUIRE(s_first == 0 && s_second == 0);
    const std::vector<Answer> expected = {
        {OTAP_ACTIVATE_RESPONSE, M, 5},     {OTAP_ACTIVATE_RESPONSE, M, 8},
        {OTAP_ACTIVATE_RESPONSE, M, 7},     {OTAP_ACTIVATE_RESPONSE, M, 3},
        {OTAP_ROLLBACK_RESPONSE, M, 5},     {OTAP_ROLLBACK_RESPONSE, M, 3},
        {OTAP_ACTIVATE_RESPONSE, OTHER, 2}, {OTAP_ACTIVATE_RESPONSE, OTHER, 8},
        {OTAP_ACTIVATE_RESPONSE, OTHER, 3},
    };
    for (int i = 0; i < 100 && answers().size() < expected.size(); ++i) {
        wait_ms(100);
    }
    static u32 s_sufi, s_requester, s_type;
    in_fs_client([] { otap_pending_request_read(&s_sufi, &s_requester, &s_type); });
    FS_REQUIRE(s_sufi == OTAP_SUFI_NONE);
    // The item's bytes: requester, SUFI, type.
    static KSem s_saved;
    ksem_init(&s_saved, 0);
    in_fs_client([] { otap_pending_request_store(0x01020304, 7, 3, [] { ksem_post(&s_saved); }); });
    ksem_wait(&s_saved);
    u8 raw[OTAP_NV_PENDING_REQUEST_BYTES];
    nv_read(OTAP_NV_PENDING_REQUEST, raw, sizeof raw);
    FS_REQUIRE(Bytes(raw, raw + sizeof raw) == (Bytes{0, 0, 0, 7, 1, 2, 3, 4, 0, 0, 0, 3}));
    // The same request again: no flash write, and the completion runs at once, inside the call.
    static bool s_done;
    static bool s_inline;
    static bool s_saving;
    in_fs_client([] {
        s_done = false;
        otap_pending_request_store(0x01020304, 7, 3, [] { s_done = true; });
        s_inline = s_done;
        s_saving = nv_test_saving();
    });
    FS_REQUIRE(s_inline && !s_saving);
    // The last result likewise: its first store is a change, written, its completion after the
    // save; the same result again costs no write.
    for (const bool first : {true, false}) {
        in_fs_client([] {
            s_done = false;
            otap_last_result_store(0x01020304, 3, [] { s_done = true; });
            s_inline = s_done;
            s_saving = nv_test_saving();
        });
        FS_REQUIRE(s_inline == !first);
        FS_REQUIRE(s_saving == first);
        for (int i = 0; i < 50 && !s_done; ++i) {
            wait_ms(100);
        }
        FS_REQUIRE(s_done);
    }
    const std::vector<Answer> got = answers();
    FS_REQUIRE(got == expected);
    return 0;
}

TEST(OtapActivationRequest, RefusalsPendingAnswersAndTheNotReadyRequestRetried) {
    sim::Board board;
    board_programmed(board);
    EXPECT_TRUE(passes(board, requests));
    const std::string log = text_of(board, "ru/l/system");
    for (const char *line : {"Cannot activate 0C000001 (manifest is 0C000099)", "Pending activation 0C000001",
                             "Already activated 0C000001", "Cannot rollback 0C000001 (not active)",
                             "No backup for 0C000001", "Cannot activate 0C000099 (file content problems)",
                             "Cannot activate 0C000099 (not ready)"}) {
        EXPECT_NE(log.find(line), std::string::npos) << line;
    }
}

// ---- the user's request ------------------------------------------------------------------------------

KSem g_power_down;

// The words of every 0x1D15 the PERS task takes, read through the UI message's offset table: the
// application interface's fan-out (which sees every PERS message) is wrapped for the test.
struct StatusWords {
    u32 kind, phase, failed;
};
std::vector<StatusWords> g_status;
void (*g_fan_out)(const TaskMessage *) = nullptr;
void status_watch(const TaskMessage *m) {
    if (m->id == uimsg_1d15::ID && m->length >= uimsg_1d15::BYTES) {
        const u8 *b = reinterpret_cast<const u8 *>(m);
        g_status.push_back({be32_get(b + uimsg_1d15::KIND), be32_get(b + uimsg_1d15::PHASE),
                            be32_get(b + uimsg_1d15::FAILED)});
    }
    if (g_fan_out != nullptr) {
        g_fan_out(m);
    }
}

void user_request(u32 request) {
    u8 m[OTAP_USER_REQUEST_BYTES] = {};
    auto *head = reinterpret_cast<TaskMessage *>(m);
    head->length = OTAP_USER_REQUEST_BYTES;
    head->id = OTAP_MSG_USER_REQUEST;
    m[8] = board_local_platform();
    m[10] = board_local_platform();
    be32_put(m + uimsg_1d14::REQUEST, request);
    msg_send_copy(TASK_FS_CLIENT, head);
    wait_ms(500);
}

int user_requests() {
    fsclient::wait_ready();
    while (otap_start_inhibited()) {
        task_sleep_ms(50);
    }
    ksem_init(&g_power_down, 0);
    otap_engine_set_ops({.set_shutdown_blocked = nullptr,
                         .request_shutdown = [] { ksem_post(&g_power_down); }});
    in_task(TASK_PERS, [] {
        PersHooks h = pers_hooks();
        g_fan_out = h.api_dispatch_event;
        h.api_dispatch_event = status_watch;
        pers_set_hooks(h);
        return 0u;
    });
    OtapActivationRecord r = otap_record_defaults();
    r.op = OTAP_OP_ACTIVATED;
    r.sufi = M;
    r.result = 0;
    r.current_sufi = M;
    write_record(r);
    // A rollback without backups, and a request word of no meaning: nothing starts.
    user_request(OTAP_USER_ROLLBACK);
    user_request(7);
    FS_REQUIRE(!ksem_trywait(&g_power_down) && read_record().op == OTAP_OP_ACTIVATED);
    // An activation waiting for the user starts when the user asks, not forced.
    r.op = OTAP_OP_PENDING;
    r.sufi = OTHER;
    write_record(r);
    user_request(OTAP_USER_ACTIVATE);
    FS_REQUIRE(ksem_trywait(&g_power_down));
    r = read_record();
    FS_REQUIRE(r.op == OTAP_OP_ACTIVATE && r.sufi == OTHER && r.forced == 0 && r.current_sufi == M);
    // Each request was answered with 0x1D15: {request, 2, 2} when nothing started, {request, 0, 0}
    // when it did.
    FS_REQUIRE(g_status.size() == 3);
    FS_REQUIRE(g_status[0].kind == OTAP_USER_ROLLBACK && g_status[0].phase == 2 && g_status[0].failed == 2);
    FS_REQUIRE(g_status[1].kind == 7 && g_status[1].phase == 2 && g_status[1].failed == 2);
    FS_REQUIRE(g_status[2].kind == OTAP_USER_ACTIVATE && g_status[2].phase == 0 && g_status[2].failed == 0);
    // A radio that may not update now (permanently inhibited) answers {request, 2, 3} and
    // starts nothing.
    r.op = OTAP_OP_PENDING;
    write_record(r);
    feat_inhibit_set_for_tests(true, true);
    user_request(OTAP_USER_ACTIVATE);
    feat_inhibit_set_for_tests(false, false);
    FS_REQUIRE(!ksem_trywait(&g_power_down) && read_record().op == OTAP_OP_PENDING);
    FS_REQUIRE(g_status.size() == 4);
    FS_REQUIRE(g_status[3].kind == OTAP_USER_ACTIVATE && g_status[3].phase == 2 && g_status[3].failed == 3);
    return 0;
}

TEST(OtapUserRequest, AnActivationWaitingForTheUserStartsOnRequestAndARollbackNeedsBackups) {
    sim::Board board;
    board_programmed(board);
    EXPECT_TRUE(passes(board, user_requests));
}

// ---- end to end ------------------------------------------------------------------------------------

// Delivers a file as the server does: the offer, the blocks, then polls until the radio says Done.
int deliver(u32 sufi, const Bytes &file, bool is_manifest, u8 *ns) {
    constexpr u32 kBlock = 256;
    const u32 count = static_cast<u32>((file.size() + kBlock - 1) / kBlock);
    static u32 s_sufi;
    s_sufi = sufi;
    for (int poll = 0; poll < 10; ++poll) {
        // An offer the radio could not take yet (its manifest still being read) is taken at the
        // next poll: every block goes again until it says Done.
        send(put_file(sufi, is_manifest, kBlock, count, (*ns)++));
        wait_ms(300);
        send_blocks(sufi, file, kBlock);
        send(put_file(sufi, is_manifest, kBlock, count, (*ns)++));
        wait_ms(1000);
        if (count_of([](const Bytes &d) { return is_control(d, 2, s_sufi); }) > 0) {
            return 0;
        }
    }
    return __LINE__;
}

bool g_refused_patch;

// First start: the server's push and the activation command; the command powers the radio down.
int push_and_activate() {
    if (int line = registered()) {
        return line;
    }
    u8 ns = 10;
    if (int line = deliver(M, manifest(M, {version("ZZZ", 1, 0, 0, 0)}, {{APP, {1}}, {PATCH, {1}}}), true, &ns)) {
        return line;
    }
    const Bytes app = update_file(APP, OTAP_AREA_APP, image_with_trailer(SPI_APP_BANK_A, 3));
    if (int line = deliver(APP, app, false, &ns)) {
        return line;
    }
    if (int line = deliver(PATCH, db_patch(g_refused_patch), false, &ns)) {
        return line;
    }
    for (int i = 0; i < 600 && manifest_state(M) != OTAP_MANIFEST_COMPLETE; ++i) {
        wait_ms(100);
    }
    FS_REQUIRE(manifest_state(M) == OTAP_MANIFEST_COMPLETE);
    send(command(OTAP_ACTIVATE_COMMAND, M, 0, ns++));
    for (;;) {
        wait_ms(1000);
    }
}

int plain_start() {
    for (;;) {
        task_sleep_ms(1000);
    }
}

// The start after the activation: registered, the outcome is reported, and the status query
// names the set in force.
int report() {
    if (int line = registered()) {
        return line;
    }
    for (int i = 0; i < 50 && answers().empty(); ++i) {
        wait_ms(100);
    }
    FS_REQUIRE(!answers().empty());
    shared()->words[0] = answers()[0].type;
    shared()->words[1] = answers()[0].sufi;
    shared()->words[2] = answers()[0].result;
    send(addressed(OTAP_QUERY_STATUS_COMMAND, ENTITY, 40, true, 0, {}, false));
    wait_ms(1000);
    for (const Datagram &g : captured()) {
        if (is_addressed(g.data, OTAP_QUERY_STATUS_RESPONSE) && g.data.size() >= 10) {
            shared()->words[3] = be32_get(&g.data[6]);
            return 0;
        }
    }
    return __LINE__;
}

// A later start: the server asks for the rollback of the set in force.
int rollback_command() {
    if (int line = registered()) {
        return line;
    }
    send(command(OTAP_ROLLBACK_COMMAND, M, 0, 50));
    for (;;) {
        wait_ms(1000);
    }
}

// A later start: a technician types "594 rollback <SUFI>" on the console (forced).
ParsedCommand g_console_line;
int console_rollback() {
    if (int line = registered()) {
        return line;
    }
    FS_REQUIRE(con_parse_line("594 rollback 0C000001", &g_console_line) == CON_PARSE_OK);
    msg_post_call(TASK_PERS, [](void *) { instr_sys_dispatch(&g_console_line); });
    for (;;) {
        wait_ms(1000);
    }
}

OtapActivationRecord record_on_host(sim::Board &board) {
    const auto f = file_of(board, "ru/u/record");
    return f && f->size() == OTAP_RECORD_BYTES ? otap_record_decode(f->data()) : otap_record_defaults();
}

class OtapActivationEndToEnd : public testing::Test {
  protected:
    void SetUp() override {
        board_programmed(board);
        prepare_region8(board);
    }
    static sim::BoardOptions options() {
        sim::BoardOptions o;
        o.end_at_power_down = true;
        return o;
    }
    // The starts after the command, until the record holds the outcome; whether the loader
    // started the other application bank in one of them.
    bool starts_until_done() {
        bool swapped = false;
        for (int start = 0; start < 6; ++start) {
            const OtapActivationRecord r = record_on_host(board);
            if ((r.op == OTAP_OP_ACTIVATED || r.op == OTAP_OP_ROLLED_BACK) && r.step == OTAP_STEP_NONE) {
                break;
            }
            const sim::Boot b = board.boot(plain_start);
            EXPECT_TRUE(b.ended == sim::Ended::LOADER || b.ended == sim::Ended::RESET)
                << boot_end_name(b.ended);
            swapped = swapped || board.loader_choice().swapped;
        }
        return swapped;
    }
    std::string log() { return text_of(board, "ru/l/system"); }
    sim::Board board{options()};
};

TEST_F(OtapActivationEndToEnd, PushActivateRestartAndReport) {
    g_refused_patch = false;
    const sim::Boot first = board.boot(push_and_activate);
    ASSERT_EQ(first.ended, sim::Ended::LOADER) << boot_end_name(first.ended) << " " << first.code;
    EXPECT_NE(log().find("Sched: Processing manifest 0C000001"), std::string::npos);
    EXPECT_NE(log().find("Activating 0C000001 (forced)"), std::string::npos);
    EXPECT_TRUE(starts_until_done());
    const OtapActivationRecord r = record_on_host(board);
    EXPECT_EQ(r.op, OTAP_OP_ACTIVATED);
    EXPECT_EQ(r.result, 0u);
    EXPECT_EQ(r.current_sufi, M);
    EXPECT_TRUE(board.loader_choice().app_bank_b);
    const std::string l = log();
    for (const char *line : {"DB backup okay", "Overlay update not required", "DB update okay"}) {
        EXPECT_NE(l.find(line), std::string::npos) << line;
    }
    EXPECT_NE(text_of(board, "ru/l/dbpatch").find(">81"), std::string::npos) << l;
    ASSERT_TRUE(passes(board, report));
    EXPECT_EQ(shared()->words[0], u32{OTAP_ACTIVATE_RESPONSE});
    EXPECT_EQ(shared()->words[1], M);
    EXPECT_EQ(shared()->words[2], 0u);
    EXPECT_EQ(shared()->words[3], M);  // QUERY_STATUS: the set in force
}

TEST_F(OtapActivationEndToEnd, TheServersRollbackRestoresTheDatabasesAndTheOldImage) {
    g_refused_patch = false;
    ASSERT_EQ(board.boot(push_and_activate).ended, sim::Ended::LOADER);
    starts_until_done();
    ASSERT_EQ(record_on_host(board).current_sufi, M);
    ASSERT_TRUE(passes(board, report));
    ASSERT_EQ(board.boot(rollback_command).ended, sim::Ended::LOADER);
    EXPECT_TRUE(starts_until_done());
    const OtapActivationRecord r = record_on_host(board);
    EXPECT_EQ(r.op, OTAP_OP_ROLLED_BACK);
    EXPECT_EQ(r.result, 0u);
    EXPECT_EQ(r.current_sufi, OTAP_SUFI_NONE);
    EXPECT_FALSE(board.loader_choice().app_bank_b);
    EXPECT_NE(log().find("DB rollback okay"), std::string::npos);
    ASSERT_TRUE(passes(board, report));
    EXPECT_EQ(shared()->words[0], u32{OTAP_ROLLBACK_RESPONSE});
    EXPECT_EQ(shared()->words[1], M);
    EXPECT_EQ(shared()->words[2], 0u);
    EXPECT_EQ(shared()->words[3], OTAP_SUFI_NONE);
}

// The console's rollback crosses the restarts like the server's, and the server hears of it.
TEST_F(OtapActivationEndToEnd, TheConsolesRollbackRestoresTheOldSet) {
    g_refused_patch = false;
    ASSERT_EQ(board.boot(push_and_activate).ended, sim::Ended::LOADER);
    starts_until_done();
    ASSERT_EQ(record_on_host(board).current_sufi, M);
    ASSERT_TRUE(passes(board, report));
    const sim::Boot typed = board.boot(console_rollback);
    ASSERT_EQ(typed.ended, sim::Ended::LOADER) << boot_end_name(typed.ended) << " " << typed.code;
    EXPECT_TRUE(starts_until_done());
    const OtapActivationRecord r = record_on_host(board);
    EXPECT_EQ(r.op, OTAP_OP_ROLLED_BACK);
    EXPECT_EQ(r.result, 0u);
    EXPECT_EQ(r.current_sufi, OTAP_SUFI_NONE);
    EXPECT_FALSE(board.loader_choice().app_bank_b);
    ASSERT_TRUE(passes(board, report));
    EXPECT_EQ(shared()->words[0], u32{OTAP_ROLLBACK_RESPONSE});
    EXPECT_EQ(shared()->words[1], M);
    EXPECT_EQ(shared()->words[3], OTAP_SUFI_NONE) << "QUERY_STATUS: the set before the activation";
}

TEST_F(OtapActivationEndToEnd, ARefusedPatchFrameRollsBackAndReportsTheFailure) {
    g_refused_patch = true;
    ASSERT_EQ(board.boot(push_and_activate).ended, sim::Ended::LOADER);
    starts_until_done();
    const OtapActivationRecord r = record_on_host(board);
    EXPECT_EQ(r.op, OTAP_OP_ACTIVATED);
    EXPECT_EQ(r.result, OTAP_RESULT_FAILED);
    EXPECT_EQ(r.current_sufi, OTAP_SUFI_NONE);
    EXPECT_NE(log().find("DB rollback okay"), std::string::npos);
    EXPECT_FALSE(board.loader_choice().app_bank_b);  // the old image runs again
    ASSERT_TRUE(passes(board, report));
    EXPECT_EQ(shared()->words[0], u32{OTAP_ACTIVATE_RESPONSE});
    EXPECT_EQ(shared()->words[1], M);
    EXPECT_EQ(shared()->words[2], OTAP_RESULT_FAILED);
    EXPECT_EQ(shared()->words[3], OTAP_SUFI_NONE);
}

}  // namespace

// ---- discovery -------------------------------------------------------------------------------------

namespace {

Bytes disc_request(u32 offset, u16 length, u8 ns) {
    return addressed(OTAP_GET_DISC_FILE_DATA, ENTITY, ns, false, 0,
                     {u8(offset >> 16 & 0x0F), u8(offset >> 8), u8(offset), u8(length >> 8), u8(length)},
                     true);
}

// The data answers sent since the capture's index from: {offset, data bytes, datagram bytes}.
struct Piece {
    u32 offset;
    u32 data;
    u32 datagram;
};
std::vector<Piece> pieces(size_t from) {
    std::vector<Piece> out;
    const std::vector<Datagram> &all = captured();
    for (size_t i = from; i < all.size(); ++i) {
        const Bytes &d = all[i].data;
        if (is_addressed(d, OTAP_DISC_FILE_DATA_RESP) && d.size() >= 9) {
            out.push_back({u32(d[6] & 0x0F) << 16 | u32(d[7]) << 8 | d[8], u32(d.size() - 9),
                           u32(d.size())});
        }
    }
    return out;
}

u32 g_disc_size;

// Words: 0 pieces after offset 0; 1 its data bytes; 2..4 pieces after the first, second and
// third request for offset 512; 5 the offset and 6 the data of an answer past the end; 7 the
// datagram of a 0xFFFF request and 8 the largest datagram; 9 the file size.
int discovery() {
    if (int line = registered()) {
        return line;
    }
    in_fs_client([] { otap_disc_test_reset(); });
    size_t mark = captured().size();
    send(disc_request(0, 100, 1));
    wait_ms(3000);
    FS_REQUIRE(pieces(mark).size() == 1);
    shared()->words[0] = static_cast<u32>(pieces(mark).size());
    shared()->words[1] = pieces(mark)[0].data;
    in_fs_client([] {
        FileHandle *f = nullptr;
        if (fs_open(&f, OTAP_DISC_PATH) == 0) {
            g_disc_size = fs_size(f);
            fs_close(&f);
        }
    });
    shared()->words[9] = g_disc_size;
    for (u32 i = 0; i < 3; ++i) {
        mark = captured().size();
        send(disc_request(512, 64, static_cast<u8>(2 + i)));
        wait_ms(500);
        shared()->words[2 + i] = static_cast<u32>(pieces(mark).size());
    }
    mark = captured().size();
    send(disc_request(0xFFFFF, 64, 5));
    wait_ms(500);
    FS_REQUIRE(pieces(mark).size() == 1);
    shared()->words[5] = pieces(mark)[0].offset;
    shared()->words[6] = pieces(mark)[0].data;
    mark = captured().size();
    send(disc_request(1, 0xFFFF, 6));
    wait_ms(500);
    FS_REQUIRE(pieces(mark).size() == 1);
    shared()->words[7] = pieces(mark)[0].datagram;
    shared()->words[8] = otap_max_datagram();
    return 0;
}

}  // namespace

TEST(OtapDiscovery, PiecesRepeatsTheEndAndOneDatagram) {
    sim::Board board;
    board_programmed(board);
    ASSERT_TRUE(passes(board, discovery));
    const u32 size = shared()->words[9];
    ASSERT_GT(size, 600u) << "the snapshot of the default configuration";
    EXPECT_EQ(shared()->words[1], 100u);
    EXPECT_EQ(shared()->words[2], 1u) << "the first request for 512";
    EXPECT_EQ(shared()->words[3], 0u) << "its repetition is dropped";
    EXPECT_EQ(shared()->words[4], 1u) << "the second repetition is served";
    EXPECT_EQ(shared()->words[5], size) << "an offset past the end answers at the end";
    EXPECT_EQ(shared()->words[6], 0u);
    EXPECT_LE(shared()->words[7], shared()->words[8]) << "one datagram";
    EXPECT_EQ(shared()->words[7], std::min(shared()->words[8], size - 1 + 9));
}

namespace {

// Error answers (code 3) sent since the capture's index from.
size_t no_file_answers(size_t from) {
    size_t n = 0;
    const std::vector<Datagram> &all = captured();
    for (size_t i = from; i < all.size(); ++i) {
        const Bytes &d = all[i].data;
        n += is_addressed(d, OTAP_DISC_FILE_ERROR_RESP) && d.size() > 6 &&
                     (d[6] & 0x0F) == OTAP_DISC_ERROR_NO_FILE
                 ? 1
                 : 0;
    }
    return n;
}

// Words: 0 error answers and 1 data answers to offset 0 with the "ru/" quota all but full (room
// for the file's header and its first block, not for the whole file); 2 error
// answers to offset 512 then; 3 data answers to offset 0 once room is back; 4 whether
// "ru/disco" was left behind while the quota was full.
int discovery_without_room() {
    if (int line = registered()) {
        return line;
    }
    in_fs_client([] { otap_disc_test_reset(); });
    std::vector<std::string> fillers;
    for (u32 i = 0;; ++i) {
        const std::string name = "ru/fill" + std::to_string(i);
        const FsQuota *q = fs_quota_of("ru/");
        const u32 left = q->limit - q->used;
        if (left <= 2) {
            FS_REQUIRE(left == 2);
            break;
        }
        const u32 blocks = std::min<u32>(left - 2, FS_HEADER_POINTERS + 1);
        FS_REQUIRE(fstest::create(name.c_str(), blocks > 1 ? (blocks - 1) * FS_BLOCK_BYTES : 0) ==
                   FS_DONE);
        fillers.push_back(name);
    }
    size_t mark = captured().size();
    send(disc_request(0, 100, 1));
    wait_ms(3000);
    shared()->words[0] = static_cast<u32>(no_file_answers(mark));
    shared()->words[1] = static_cast<u32>(pieces(mark).size());
    shared()->words[4] = fs_exists(OTAP_DISC_PATH) != 0 ? 1 : 0;
    mark = captured().size();
    send(disc_request(512, 64, 2));
    wait_ms(500);
    shared()->words[2] = static_cast<u32>(no_file_answers(mark));
    for (const std::string &name : fillers) {
        FS_REQUIRE(fstest::remove_file(name.c_str()) == FS_DONE);
    }
    mark = captured().size();
    send(disc_request(0, 100, 3));
    wait_ms(3000);
    shared()->words[3] = static_cast<u32>(pieces(mark).size());
    return 0;
}

}  // namespace

// "ru/disco" shares the "ru/" quota with the transfer files a server uploads: with the quota
// full the rewrite is given up and its partly written file deleted, the server hears that there is no file, at offset 0 and after,
// and a later discovery with room works.
TEST(OtapDiscovery, AFullQuotaAnswersNoFileAndALaterDiscoveryWorks) {
    sim::Board board;
    board_programmed(board);
    ASSERT_TRUE(passes(board, discovery_without_room));
    EXPECT_EQ(shared()->words[0], 1u) << "the error answer to offset 0";
    EXPECT_EQ(shared()->words[1], 0u);
    EXPECT_EQ(shared()->words[4], 0u) << "no partial file left behind";
    EXPECT_EQ(shared()->words[2], 1u) << "the error answer to offset 512";
    EXPECT_EQ(shared()->words[3], 1u) << "the rewrite is no longer marked as running";
}

TEST(OtapDiscovery, PieceBoundsTable) {
    struct Row {
        u32 offset, length, size, datagram, start, taken;
    };
    const Row rows[] = {
        {0, 100, 2000, 1472, 0, 100},        // inside the file
        {1990, 100, 2000, 1472, 1990, 10},   // cut at the end
        {5000, 64, 2000, 1472, 2000, 0},     // past the end: at the end, no data
        {1, 0xFFFF, 70000, 1472, 1, 1463},   // one datagram less the answer's 9 bytes
        {0, 10, 100, 8, 0, 0},               // a datagram too small for any data
    };
    for (const Row &r : rows) {
        u32 start = 0;
        u32 taken = 0;
        otap_disc_piece(r.offset, r.length, r.size, r.datagram, &start, &taken);
        EXPECT_EQ(start, r.start) << r.offset << " " << r.length;
        EXPECT_EQ(taken, r.taken) << r.offset << " " << r.length;
    }
}
