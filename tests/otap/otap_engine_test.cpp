// tests/otap/otap_engine_test.cpp: the activation record and the activation engine on a booted
// board with the default configuration. The record's fixed bytes and its refusals; an activation
// whose database patch applies (backup, no overlay, database update, the new SUFI current and the
// trial armed); an activation whose patch is refused, which restarts into the rollback, restores
// the databases in the next start and reports the failure; and a power loss during the database
// update, after which the databases are restored and the update repeated.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "otap/activation/otap_activation.h"
#include "otap/activation/otap_backup.h"
#include "otap/activation/otap_switch.h"
#include "otap/transfer/otap_entity_record.h"
#include "otap/transfer/otap_files.h"
#include "otap/transfer/otap_log.h"
#include "runtime/timer.h"
#include "sim/codeplug/codeplug.h"
#include "sim/codeplug/program.h"
#include "storage/config_read.h"
#include "storage/fs_volume.h"
#include "tests/otap/otap_board.h"
#include "tests/storage/fs_client_helpers.h"

namespace {

using namespace otaptest;

// The file system serves requests and the first start's reset of the OTAP storage is over.
void ready() {
    fsclient::wait_ready();
    while (otap_start_inhibited()) {
        task_sleep_ms(50);
    }
}

TEST(OtapRecord, FixedBytes) {
    const OtapActivationRecord r{1, 0x01020304, 3, 0x0A0B0C0D, 0xFFFFFFFF, 1, 0, 1, 0, 5};
    u8 b[OTAP_RECORD_BYTES];
    otap_record_encode(r, b);
    const Bytes expected = {0, 0, 0, 1, 1, 2, 3, 4, 0, 0, 0, 3, 0x0A, 0x0B, 0x0C, 0x0D,
                            0xFF, 0xFF, 0xFF, 0xFF, 1, 0, 1, 0, 0, 0, 0, 5};
    EXPECT_EQ(Bytes(b, b + sizeof b), expected);
    const OtapActivationRecord back = otap_record_decode(b);
    EXPECT_EQ(back.op, 1u);
    EXPECT_EQ(back.sufi, 0x01020304u);
    EXPECT_EQ(back.current_sufi, 0x0A0B0C0Du);
    EXPECT_EQ(back.forced, 1);
    EXPECT_EQ(back.step, 5u);
}

constexpr u32 kSet = 0x400;
constexpr u32 kPatch = 0x401;

std::string received(u32 sufi) {
    char p[OTAP_PATH_BYTES];
    otap_transfer_path(sufi, p, sizeof p);
    return p;
}

void put(u32 sufi, const FileSpec &spec) {
    const Bytes b = build_file(spec);
    otap_file_delete(received(sufi).c_str());
    fsclient::write_file(received(sufi).c_str(), b.data(), static_cast<u32>(b.size()));
}

Bytes manifest_body(const std::vector<u32> &sufis) {
    Bytes b = {0, 1, 1, 3, 'a', 'p', 'p', 1, 2, 3, 0, 4, 9};
    b.push_back(static_cast<u8>(sufis.size()));
    for (u32 sufi : sufis) {
        b.insert(b.end(), {u8(sufi >> 24), u8(sufi >> 16), u8(sufi >> 8), u8(sufi), 0});
    }
    return b;
}

// The set: a manifest and one database patch writing record 40 instance 2 field 1 (or a patch
// whose first frame the module refuses).
void put_set(bool refused) {
    const Bytes good = {0x00, 0x91, 0x00, 0x0D, 0x88, 0x28, 0x00, 0x02, 0x00, 0x02, 0x01, 0x01,
                        0x0D, 0x80, 0x0D, 0x8B, 0x81, 0x02, 0x05, 0x06, 0x0D, 0x81, 0x0D};
    const Bytes bad = {0x00, 0x91, 0x04, 0x0D};
    put(kPatch, {.sufi = kPatch, .format = 1, .data = refused ? bad : good});
    put(kSet, {.sufi = kSet, .format = 2, .data = manifest_body({kPatch})});
}

u32 field1(u16 element) {
    return db_read_field(nullptr, db_field_id(0, 40, 1), 2, element, 8, false, false);
}

KSem g_power_down;
OtapActivationRecord g_record;

void start_engine_and_wait() {
    ksem_init(&g_power_down, 0);
    otap_engine_set_ops({.set_shutdown_blocked = nullptr,
                         .request_shutdown = [] { ksem_post(&g_power_down); }});
    in_fs_client([] { otap_engine_start(); });
    ksem_wait(&g_power_down);
}

OtapActivationRecord record_now() {
    in_fs_client([] { otap_record_read(&g_record); });
    return g_record;
}

int record_requests() {
    ready();
    static bool ok;
    // No file: the defaults; a request is then stored.
    in_fs_client([] { ok = otap_record_read(&g_record); });
    FS_REQUIRE(!ok && g_record.op == 0 && g_record.sufi == OTAP_SUFI_NONE && g_record.result == 1 &&
               g_record.result_logged == 1 && g_record.step == OTAP_STEP_NONE);
    // A file of another length reads as the defaults too.
    const Bytes short_file(27, 0);
    fsclient::write_file("ru/u/record", short_file.data(), 27);
    in_fs_client([] { ok = otap_record_read(&g_record); });
    FS_REQUIRE(!ok && g_record.op == 0);
    // A request keeps the sets in force and before (the run moves them when it completes).
    g_record = otap_record_defaults();
    g_record.op = OTAP_OP_ACTIVATED;
    g_record.current_sufi = 0x1111;
    g_record.previous_sufi = 0x2222;
    in_fs_client([] { otap_record_write(&g_record); });
    ksem_init(&g_power_down, 0);
    otap_engine_set_ops({.set_shutdown_blocked = nullptr,
                         .request_shutdown = [] { ksem_post(&g_power_down); }});
    in_fs_client([] { ok = otap_activate_or_rollback(false, true, 0x1234); });
    FS_REQUIRE(ok);
    ksem_wait(&g_power_down);  // the request powers the radio down
    const OtapActivationRecord r = record_now();
    FS_REQUIRE(r.op == OTAP_OP_ACTIVATE && r.sufi == 0x1234 && r.result == 1 && r.forced == 1 &&
               r.result_logged == 0 && r.step == OTAP_STEP_NONE && r.current_sufi == 0x1111 &&
               r.previous_sufi == 0x2222);
    static bool due;
    in_fs_client([] { due = otap_operation_due(); });
    FS_REQUIRE(due);
    // While a step is recorded, a request is refused and nothing is powered down.
    g_record = r;
    g_record.step = OTAP_STEP_DB_UPDATE;
    in_fs_client([] { otap_record_write(&g_record); });
    in_fs_client([] { ok = otap_activate_or_rollback(true, false, 0x5678); });
    FS_REQUIRE(!ok && record_now().op == OTAP_OP_ACTIVATE);
    task_sleep_ms(100);
    FS_REQUIRE(!ksem_trywait(&g_power_down));
    return 0;
}

int activation_applies() {
    ready();
    in_fs_client([] { otap_log_set_level(OTAP_LOG_LEVEL_ALL); });
    put_set(false);
    g_record = otap_record_defaults();
    g_record.op = OTAP_OP_ACTIVATE;
    g_record.sufi = kSet;
    in_fs_client([] { otap_record_write(&g_record); });
    start_engine_and_wait();
    const OtapActivationRecord r = record_now();
    FS_REQUIRE(r.op == OTAP_OP_ACTIVATED && r.result == 0 && r.step == OTAP_STEP_NONE);
    FS_REQUIRE(r.current_sufi == kSet && r.previous_sufi == OTAP_SUFI_NONE);
    FS_REQUIRE(otap_switch_read() == OTAP_SWITCH_CONFIRMED);
    FS_REQUIRE(field1(0) == 5 && field1(1) == 6);
    static bool exist;
    in_fs_client([] { exist = otap_backups_exist(); });
    FS_REQUIRE(exist);  // a rollback stays possible
    return 0;
}

// First start: the refused patch turns to the rollback, which needs a start with the databases
// closed (the armed switch word keeps them closed).
int activation_refused() {
    ready();
    in_fs_client([] { otap_log_set_level(OTAP_LOG_LEVEL_ALL); });
    put_set(true);
    g_record = otap_record_defaults();
    g_record.op = OTAP_OP_ACTIVATE;
    g_record.sufi = kSet;
    in_fs_client([] { otap_record_write(&g_record); });
    start_engine_and_wait();
    const OtapActivationRecord r = record_now();
    FS_REQUIRE(r.op == OTAP_OP_ACTIVATE && r.result == OTAP_RESULT_FAILED &&
               r.step == OTAP_STEP_OVERLAY_ROLLBACK);
    FS_REQUIRE(otap_switch_read() == OTAP_SWITCH_ARMED);
    return 0;
}

// A start of the radio as it is, until it powers down on its own.
int plain_start() {
    for (;;) {
        task_sleep_ms(1000);
    }
}

OtapActivationRecord record_on_host(sim::Board &board) {
    const auto f = file_of(board, "ru/u/record");
    if (!f || f->size() != OTAP_RECORD_BYTES) {
        return otap_record_defaults();
    }
    return otap_record_decode(f->data());
}

// Power lost during the database update: the record says step 2 with result 0.
int update_interrupted() {
    ready();
    in_fs_client([] { otap_log_set_level(OTAP_LOG_LEVEL_ALL); });
    put_set(false);
    ksem_init(&g_power_down, 0);
    otap_engine_set_ops({.set_shutdown_blocked = nullptr,
                         .request_shutdown = [] { ksem_post(&g_power_down); }});
    static bool ok;
    in_fs_client([] { ok = otap_backup_start([](bool) { ksem_post(&g_power_down); }); });
    FS_REQUIRE(ok);
    ksem_wait(&g_power_down);
    g_record = otap_record_defaults();
    g_record.op = OTAP_OP_ACTIVATE;
    g_record.sufi = kSet;
    g_record.result = 0;
    g_record.step = OTAP_STEP_DB_UPDATE;
    in_fs_client([] { otap_record_write(&g_record); });
    FS_REQUIRE(otap_switch_arm() != 0);
    return 0;
}

// Two guard expiries in this run already: the slow steps fail at once and the run completes
// with the failure instead of crashing the radio again.
int guard_counted() {
    ready();
    in_fs_client([] { otap_log_set_level(OTAP_LOG_LEVEL_ALL); });
    put_set(false);
    const u8 two = 2;
    fsclient::write_file("ru/u/guard", &two, 1);
    g_record = otap_record_defaults();
    g_record.op = OTAP_OP_ACTIVATE;
    g_record.sufi = kSet;
    in_fs_client([] { otap_record_write(&g_record); });
    start_engine_and_wait();
    const OtapActivationRecord r = record_now();
    FS_REQUIRE(r.op == OTAP_OP_ACTIVATED && r.result == OTAP_RESULT_FAILED &&
               r.step == OTAP_STEP_NONE && r.current_sufi == OTAP_SUFI_NONE);
    FS_REQUIRE(field1(0) == 120 && field1(1) == 128);  // the patch never ran
    FS_REQUIRE(fs_exists("ru/u/guard") == 0);
    return 0;
}

// The new software's trial ran out (the switch word reached 1) with backups of the old
// configuration in place.
int trial_failed() {
    ready();
    in_fs_client([] { otap_log_set_level(OTAP_LOG_LEVEL_ALL); });
    static bool ok;
    ksem_init(&g_power_down, 0);
    in_fs_client([] { ok = otap_backup_start([](bool) { ksem_post(&g_power_down); }); });
    FS_REQUIRE(ok);
    ksem_wait(&g_power_down);
    g_record = otap_record_defaults();
    g_record.op = OTAP_OP_ACTIVATED;
    g_record.sufi = kSet;
    g_record.result = 0;
    g_record.current_sufi = kSet;
    g_record.previous_sufi = 0x111;
    in_fs_client([] { otap_record_write(&g_record); });
    FS_REQUIRE(otap_switch_arm() != 0 && otap_switch_write(OTAP_SWITCH_ROLLBACK) != 0);
    return 0;
}

class OtapEngine : public testing::Test {
  protected:
    void SetUp() override {
        ASSERT_EQ(codeplug::program(board, codeplug::default_images()).ended, sim::Ended::RETURNED);
    }
    std::string log() { return text_of(board, "ru/l/system"); }
    static sim::BoardOptions options() {
        sim::BoardOptions o;
        o.end_at_power_down = true;  // a power-down loop would end a boot
        return o;
    }
    sim::Board board{options()};
};

TEST_F(OtapEngine, RecordRequests) { EXPECT_TRUE(passes(board, record_requests)); }

TEST_F(OtapEngine, ActivationAppliesTheDatabasePatch) {
    ASSERT_TRUE(passes(board, activation_applies));
    const std::string l = log();
    for (const char *line : {"DB backup started", "DB backup okay", "Overlay update not required",
                             "DB update started", "DB update okay"}) {
        EXPECT_NE(l.find(line), std::string::npos) << line;
    }
    EXPECT_NE(text_of(board, "ru/l/dbpatch").find(">8B8102"), std::string::npos);
}

TEST_F(OtapEngine, RefusedPatchRollsBackInTheNextStart) {
    ASSERT_TRUE(passes(board, activation_refused));
    EXPECT_NE(log().find("DB update error (14)"), std::string::npos);
    // The next start finds the activation due: the engine rolls back and restarts the radio
    // (the power-down sequence's restart into the boot loader).
    const sim::Boot second = board.boot(plain_start);
    EXPECT_EQ(second.ended, sim::Ended::LOADER);
    const OtapActivationRecord r = record_on_host(board);
    EXPECT_EQ(r.op, OTAP_OP_ACTIVATED);
    EXPECT_EQ(r.result, OTAP_RESULT_FAILED);
    EXPECT_EQ(r.step, OTAP_STEP_NONE);
    EXPECT_EQ(r.current_sufi, OTAP_SUFI_NONE);
    const std::string l = log();
    EXPECT_NE(l.find("DB rollback okay"), std::string::npos) << l;
    EXPECT_FALSE(file_of(board, received(kSet)).has_value());  // the storage is cleaned
}

TEST_F(OtapEngine, PowerLossDuringTheUpdateRestoresAndRepeats) {
    ASSERT_TRUE(passes(board, update_interrupted));
    // Restore, then step 5 and a restart; the start after that repeats the update.
    EXPECT_EQ(board.boot(plain_start).ended, sim::Ended::LOADER);
    OtapActivationRecord r = record_on_host(board);
    EXPECT_EQ(r.step, OTAP_STEP_OVERLAY);
    EXPECT_EQ(r.result, 0u);
    EXPECT_NE(log().find("DB rollback okay"), std::string::npos);
    EXPECT_EQ(board.boot(plain_start).ended, sim::Ended::LOADER);
    r = record_on_host(board);
    EXPECT_EQ(r.op, OTAP_OP_ACTIVATED);
    EXPECT_EQ(r.result, 0u);
    EXPECT_EQ(r.current_sufi, kSet);
    EXPECT_NE(log().find("DB update okay"), std::string::npos);
}

TEST_F(OtapEngine, GuardExpiriesEndTheRunWithoutTheSlowSteps) {
    EXPECT_TRUE(passes(board, guard_counted));
    EXPECT_NE(log().find("DB backup failed"), std::string::npos);
}

TEST_F(OtapEngine, FailedTrialRollsBackAutomatically) {
    ASSERT_TRUE(passes(board, trial_failed));
    EXPECT_EQ(board.boot(plain_start).ended, sim::Ended::LOADER);
    const OtapActivationRecord r = record_on_host(board);
    EXPECT_EQ(r.op, OTAP_OP_ACTIVATED);  // reported as a failed activation
    EXPECT_EQ(r.result, OTAP_RESULT_AUTO_ROLLBACK);
    EXPECT_EQ(r.current_sufi, 0x111u);
    EXPECT_EQ(r.previous_sufi, OTAP_SUFI_NONE);
    EXPECT_NE(log().find("DB rollback okay"), std::string::npos);
}

}  // namespace
