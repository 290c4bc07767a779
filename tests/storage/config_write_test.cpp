// tests/storage/config_write_test.cpp: the configuration writer in the booted firmware: a fresh
// layout programmed record by record in the DATABASE task and read back by the firmware and by
// the programming tool; run-time edits seen by new readers only after the commit while a reader
// holding the old image keeps its values; two updates of one database at once serialised; an
// image that fails the description checks refused but stored; and power cuts at every flash
// step of a commit leaving the old or the new database, never a broken one.
#include "storage/config_write.h"

#include <gtest/gtest.h>
#include <sys/mman.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "platform/hw/cfi_flash_model.h"
#include "platform/kernel/kernel.h"
#include "runtime/message.h"
#include "runtime/task.h"
#include "storage/config_db.h"
#include "storage/config_read.h"
#include "tests/storage/config_test_plug.h"
#include "tests/storage/powercut_loop.h"

namespace {

constexpr u32 UNIT_ID = db_field_id(1, 200, 1);      // network's own unit id, 32 bits
constexpr u32 SCHEMA_VERSION = db_field_id(1, 39, 0);
constexpr u32 SERIAL = db_field_id(3, 3, 0);         // 32 bits
constexpr u32 SERIAL_AUX = db_field_id(3, 3, 1);     // 16 bits

struct Shared {
    u32 word[32];
};
Shared *shared() {
    static Shared *s = static_cast<Shared *>(
        mmap(nullptr, sizeof(Shared), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0));
    return s;
}
Shared *const g_shared_at_start = shared();

void wait_databases() {
    while (!db_initialised()) {
        kthread_delay(1);
    }
}

u32 read1(u32 id, u16 instance, DbHandle *h = nullptr) {
    return db_read_field(h, id, instance, 0, 32, false, false);
}

// The commit's block-manager callback: the new version is on flash.
KSem g_on_flash;
void on_flash(void *semaphore) { ksem_post(static_cast<KSem *>(semaphore)); }

// One run-time update of a single value; the status of the write and of the commit.
struct UpdateResult {
    int begin;
    u32 write;
    u32 commit;
};
UpdateResult update_one(u32 database, u32 id, u16 instance, u32 value) {
    UpdateResult r{};
    DbWriter *w = nullptr;
    r.begin = db_begin_update(database, &w, true);
    if (r.begin != 0) {
        return r;
    }
    db_write_field(w, id, instance, 0, 32, value);
    r.write = db_wait_write(w);
    KSem flashed;
    ksem_init(&flashed, 0);
    r.commit = db_commit_update(&w, on_flash, &flashed);
    ksem_wait(&flashed);
    return r;
}

// ---- run-time edits --------------------------------------------------------------------------

int reader_across_update() {
    wait_databases();
    if (!db_is_open(1)) {
        return 1000;
    }
    Shared &s = *shared();
    DbHandle *before = db_get_handle(1, nullptr);  // a reader that started before the update
    DbWriter *w = nullptr;
    s.word[0] = static_cast<u32>(db_begin_update(1, &w, true));
    db_write_field(w, UNIT_ID, 2, 0, 32, 4242);
    s.word[1] = db_wait_write(w);
    s.word[2] = read1(UNIT_ID, 2);                 // during the update: the open image
    ksem_init(&g_on_flash, 0);
    s.word[3] = db_commit_update(&w, on_flash, &g_on_flash);
    s.word[4] = read1(UNIT_ID, 2);                 // a new reader: the new image
    s.word[5] = read1(UNIT_ID, 2, before);         // the old reader: still the old image
    s.word[6] = read1(UNIT_ID, 0);                 // an untouched value of the same record
    db_handle_release(&before);
    ksem_wait(&g_on_flash);
    return 0;
}

int read_unit_id() {
    wait_databases();
    return db_is_open(1) ? static_cast<int>(read1(UNIT_ID, 2)) : -1;
}

TEST(ConfigWrite, AReaderBeforeTheCommitKeepsTheOldValuesNewReadersSeeTheNew) {
    sim::Board board;
    plugtest::program_plug(board);
    const sim::Boot b = board.boot(reader_across_update);
    ASSERT_EQ(b.ended, sim::Ended::RETURNED);
    ASSERT_EQ(b.code, 0u);
    const Shared &s = *shared();
    EXPECT_EQ(s.word[0], 0u) << "db_begin_update";
    EXPECT_EQ(s.word[1], DB_WRITE_DONE);
    EXPECT_EQ(s.word[2], 1000u);
    EXPECT_EQ(s.word[3], DB_WRITE_DONE);
    EXPECT_EQ(s.word[4], 4242u);
    EXPECT_EQ(s.word[5], 1000u);
    EXPECT_EQ(s.word[6], 0x12345678u);
    const sim::Boot again = board.boot(read_unit_id);
    ASSERT_EQ(again.ended, sim::Ended::RETURNED);
    EXPECT_EQ(again.code, 4242u) << "the edit survives a restart";
}

// Two tasks update database 3 at the same moment: the second waits for the first's commit
// instead of meeting a writer in use, and both edits are kept.
KThread g_second;
alignas(16) u8 g_second_stack[64 * 1024];
KSem g_second_done;
UpdateResult g_second_result;
void second_updater(uintptr_t) {
    g_second_result = update_one(3, SERIAL_AUX, 0, 99);
    ksem_post(&g_second_done);
}

int two_updates_at_once() {
    wait_databases();
    if (!db_is_open(3)) {
        return 1000;
    }
    ksem_init(&g_second_done, 0);
    kthread_create(&g_second, 30, second_updater, 0, "second", g_second_stack,
                   sizeof g_second_stack);
    kthread_resume(&g_second);
    const UpdateResult first = update_one(3, SERIAL, 0, 0x1234);
    ksem_wait(&g_second_done);
    Shared &s = *shared();
    s.word[0] = static_cast<u32>(first.begin) | first.write << 8 | first.commit << 16;
    s.word[1] = static_cast<u32>(g_second_result.begin) | g_second_result.write << 8 |
                g_second_result.commit << 16;
    s.word[2] = read1(SERIAL, 0);
    s.word[3] = read1(SERIAL_AUX, 0);
    return 0;
}

TEST(ConfigWrite, TwoUpdatesOfOneDatabaseAtOnceAreSerialisedAndBothKept) {
    sim::Board board;
    plugtest::program_plug(board);
    const sim::Boot b = board.boot(two_updates_at_once);
    ASSERT_EQ(b.ended, sim::Ended::RETURNED);
    ASSERT_EQ(b.code, 0u);
    EXPECT_EQ(shared()->word[0], 0u);
    EXPECT_EQ(shared()->word[1], 0u);
    EXPECT_EQ(shared()->word[2], 0x1234u);
    EXPECT_EQ(shared()->word[3], 99u);
}

// An edit that breaks the description (the schema version) is refused at the commit: the open
// image stays, the stored one is the edited one, and the next start leaves database 1 closed
// while the radio still starts.
int break_the_schema_version() {
    wait_databases();
    if (!db_is_open(1)) {
        return 1000;
    }
    const UpdateResult r = update_one(1, SCHEMA_VERSION, 0, 444);
    Shared &s = *shared();
    s.word[0] = static_cast<u32>(r.begin);
    s.word[1] = r.write;
    s.word[2] = r.commit;
    s.word[3] = db_is_open(1) ? 1 : 0;
    s.word[4] = read1(SCHEMA_VERSION, 0);
    s.word[5] = db_is_open(1) ? read1(UNIT_ID, 2) : 0;
    return 0;
}
int report_open() {
    wait_databases();
    return (db_is_open(1) ? 1 : 0) | (db_is_open(3) ? 2 : 0);
}

TEST(ConfigWrite, ACommittedImageFailingTheChecksIsRefusedAndTheOpenImageStays) {
    sim::Board board;
    plugtest::program_plug(board);
    const sim::Boot b = board.boot(break_the_schema_version);
    ASSERT_EQ(b.ended, sim::Ended::RETURNED);
    ASSERT_EQ(b.code, 0u);
    const Shared &s = *shared();
    EXPECT_EQ(s.word[0], 0u);
    EXPECT_EQ(s.word[1], DB_WRITE_DONE);
    EXPECT_EQ(s.word[2], DB_WRITE_REFUSED);
    EXPECT_EQ(s.word[3], 1u);
    EXPECT_EQ(s.word[4], 443u);
    EXPECT_EQ(s.word[5], 1000u);
    const sim::Boot next = board.boot(report_open);
    ASSERT_EQ(next.ended, sim::Ended::RETURNED) << "the radio starts without database 1";
    EXPECT_EQ(next.code, 2u) << "database 1 closed, database 3 open";
}

// ---- programming: a fresh layout in the DATABASE task -----------------------------------------

struct Prog {
    LbmRequest request;
    DbWriter *writer;
    u32 status;
    KSem step;
};
Prog g_prog;

void prog_completion(DbWriter *, u32 status, void *) {
    g_prog.status = status;
    ksem_post(&g_prog.step);
}
void prog_granted(LbmRequest *, int status, LbmVersion *version) {
    g_prog.writer = status == LBM_OK ? db_writer_open(&version, prog_completion, nullptr, false)
                                     : nullptr;
    ksem_post(&g_prog.step);
}
void prog_submit(void *) { lbm_submit_request(&g_prog.request); }

// Runs f in the DATABASE task and waits for the step's completion.
std::function<void()> g_in_database;
void in_database_run(void *) { g_in_database(); }
u32 in_database(std::function<void()> f, bool waits_for_completion = true) {
    g_in_database = std::move(f);
    msg_post_call(TASK_DATABASE, in_database_run);
    if (waits_for_completion) {
        ksem_wait(&g_prog.step);
    }
    return g_prog.status;
}

constexpr DbRecordDef kSerialDef{48, 2, 2, 5};
constexpr DbRecordDef kInfoDef{16 + 8 + 40 * 8 + 16 * 8, 1, 3, 3};
const char kInfoText[] = "identity";
const char kSchemaId[] = "RADIO-DB1-SCHEMA";

u32 flash_steps() { return cfi_flash_model_programs() + cfi_flash_model_erases(); }

int program_database_3() {
    wait_databases();
    Shared &s = *shared();
    s.word[30] = flash_steps();
    ksem_init(&g_prog.step, 0);
    g_prog.request.volume = 3;
    g_prog.request.callback = prog_granted;
    msg_post_call(TASK_DATABASE, prog_submit);
    ksem_wait(&g_prog.step);
    if (g_prog.writer == nullptr) {
        return 1000;
    }
    DbWriter *w = g_prog.writer;
    u32 k = 0;
    in_database([w] { db_writer_begin_layout(w, 4); }, false);
    s.word[k++] = in_database([w] { db_writer_add_record(w, 3, &kSerialDef); });
    s.word[k++] = in_database([w] { db_writer_add_record(w, 3, &kSerialDef); });  // present: 1
    s.word[k++] = in_database([w] {
        static const DbFieldShape shape{32, 0, 1};
        db_writer_add_fields(w, 3, 0, 0, 1, &shape);
    });
    s.word[k++] = in_database([w] {
        static const DbFieldShape shape{16, 0, 1};
        db_writer_add_fields(w, 3, 1, 1, 1, &shape);
    });
    s.word[k++] = in_database([w] {
        static const DbRecordDef huge{4095, 60000, 0, 1};  // far beyond the 4 KB volume
        db_writer_add_record(w, 2, &huge);
    });
    s.word[k++] = in_database([w] { db_writer_add_record(w, 4, &kInfoDef); });
    s.word[k++] = in_database([w] {
        static const DbFieldShape shape{16, 0, 1};
        db_writer_add_fields(w, 4, 0, 0, 1, &shape);
    });
    s.word[k++] = in_database([w] {
        static const DbFieldShape shape{8, 1, 40};
        db_writer_add_fields(w, 4, 1, 1, 1, &shape);
    });
    s.word[k++] = in_database([w] {
        static const DbFieldShape shape{8, 0, 16};
        db_writer_add_fields(w, 4, 2, 2, 1, &shape);
    });
    s.word[k++] = in_database([w] { db_write_field(w, db_field_id(3, 4, 0), 0, 0, 16, 3); });
    s.word[k++] = in_database([w] {
        db_write_count(w, db_field_id(3, 4, 1), 0, sizeof kInfoText - 1);
    });
    for (u16 i = 0; i + 1u < sizeof kInfoText; ++i) {
        s.word[k] |= in_database([w, i] {
            db_write_field(w, db_field_id(3, 4, 1), 0, i, 8, static_cast<u8>(kInfoText[i]));
        });
    }
    ++k;
    for (u16 i = 0; i < 16; ++i) {
        s.word[k] |= in_database([w, i] {
            db_write_field(w, db_field_id(3, 4, 2), 0, i, 8, static_cast<u8>(kSchemaId[i]));
        });
    }
    ++k;
    s.word[k++] = in_database([w] { db_write_field(w, SERIAL, 1, 0, 32, 0xCAFEBABE); });
    s.word[k++] = in_database([w] { db_write_field(w, SERIAL_AUX, 1, 0, 16, 0x5A5A); });
    ksem_init(&g_on_flash, 0);
    s.word[k++] = in_database([w] {
        DbWriter *p = w;
        db_writer_commit(&p, on_flash, &g_on_flash);
    });
    ksem_wait(&g_on_flash);
    s.word[31] = flash_steps();
    s.word[20] = db_is_open(3) ? 1 : 0;
    s.word[21] = db_is_open(3) ? read1(SERIAL, 1) : 0;
    s.word[22] = db_is_open(3) ? read1(SERIAL_AUX, 1) : 0;
    s.word[23] = db_is_open(3) ? read1(SERIAL, 0) : 1;
    // The programming tool reads what the firmware's writer wrote.
    std::vector<u8> volume;
    codeplug::Database db;
    std::string error;
    s.word[24] = codeplug::read_volume(3, &volume) && codeplug::read(volume, 3, &db, &error) ? 1 : 0;
    s.word[25] = db.records.size() == 2 && db.records[0].number == 3 &&
                         db.records[0].instances.size() == 2 &&
                         db.records[0].instances[1][0] == std::vector<u32>{0xCAFEBABE}
                     ? 1
                     : 0;
    return 0;
}

TEST(ConfigWrite, AFreshLayoutIsProgrammedRecordByRecordAndReadBackByFirmwareAndTool) {
    sim::Board board;
    plugtest::program_plug(board);
    const sim::Boot b = board.boot(program_database_3);
    ASSERT_EQ(b.ended, sim::Ended::RETURNED);
    ASSERT_EQ(b.code, 0u);
    const Shared &s = *shared();
    const u32 expect[] = {0, 1, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    for (u32 i = 0; i < std::size(expect); ++i) {
        EXPECT_EQ(s.word[i], expect[i]) << "step " << i;
    }
    EXPECT_EQ(s.word[20], 1u) << "the new image is installed";
    EXPECT_EQ(s.word[21], 0xCAFEBABEu);
    EXPECT_EQ(s.word[22], 0x5A5Au);
    EXPECT_EQ(s.word[23], 0xFFFFFFFFu) << "a value never written stays erased";
    EXPECT_EQ(s.word[24], 1u) << "the tool reads the image back";
    EXPECT_EQ(s.word[25], 1u);
}

// ---- power cuts --------------------------------------------------------------------------------

int update_serial() {
    wait_databases();
    if (!db_is_open(3)) {
        return 1000;
    }
    const UpdateResult r = update_one(3, SERIAL, 0, 0x1234);
    return r.begin == 0 && r.write == 0 && r.commit == 0 ? 0 : 1001;
}
int read_serial() {
    wait_databases();
    if (!db_is_open(3)) {
        return -1;
    }
    return static_cast<int>(read1(SERIAL, 0));
}

TEST(ConfigWritePowerCut, OldOrNewDatabaseAfterACutAtEveryStepOfACommit) {
    std::vector<u8> programmed;
    {
        sim::Board board;
        plugtest::program_plug(board);
        const auto image = board.flash().image();
        programmed.assign(image.begin(), image.end());
    }
    bool seen_new = false;
    for (u32 step = 1;; step = powercut::next_step(step, UINT32_MAX)) {
        SCOPED_TRACE(testing::Message() << "power cut at flash step " << step);
        sim::Board board;
        std::memcpy(board.flash().image().data(), programmed.data(), programmed.size());
        board.flash().cut_power_at_step(step);
        const sim::Boot cut = board.boot(update_serial);
        ASSERT_TRUE(cut.ended == sim::Ended::POWER_CUT || cut.ended == sim::Ended::RETURNED);
        const sim::Boot next = board.boot(read_serial);
        ASSERT_EQ(next.ended, sim::Ended::RETURNED);
        ASSERT_TRUE(next.code == 0 || next.code == 0x1234) << "database 3 reads " << next.code;
        ASSERT_FALSE(seen_new && next.code == 0) << "a later cut lost a commit";
        seen_new = seen_new || next.code == 0x1234;
        if (cut.ended == sim::Ended::RETURNED) {
            ASSERT_EQ(cut.code, 0u);
            ASSERT_EQ(next.code, 0x1234u);
            break;
        }
    }
}

// A fresh layout replaces database 3 as a whole (every block of the old image discarded): a cut
// at any step of its commit leaves the programmed database or the new one, open at the next start.
int database_3_state() {
    wait_databases();
    if (!db_is_open(3)) {
        return 0;
    }
    const u32 first = read1(SERIAL, 0);  // the programmed database holds one instance
    if (first == 0xFFFFFFFF) {
        return read1(SERIAL, 1) == 0xCAFEBABE ? 2 : 3;
    }
    return first == 0 ? 1 : 3;
}

TEST(ConfigWritePowerCut, OldOrNewDatabaseAfterACutAtEveryStepOfAFreshLayout) {
    sim::Board board;
    plugtest::program_plug(board);
    const auto restore = powercut::keep_image(board);
    restore();
    const sim::Boot calibration = board.boot(program_database_3);
    ASSERT_EQ(calibration.ended, sim::Ended::RETURNED);
    ASSERT_EQ(calibration.code, 0u);
    const u32 from = shared()->word[30];
    const u32 to = shared()->word[31];
    ASSERT_EQ(board.boot(database_3_state).code, 2u);
    powercut::cut_at_every_step(
        board, {"fresh_layout", 0, 1, from, to, 4}, restore, program_database_3, database_3_state,
        [](const sim::Boot &next, std::string *what) {
            *what = "database 3 state " + std::to_string(next.code);
            return next.code == 2   ? powercut::Found::NEW
                   : next.code == 1 ? powercut::Found::OLD
                                    : powercut::Found::NEITHER;
        });
}

}  // namespace
