// tests/otap/otap_backup_test.cpp: the database backup engine on a booted board with the default
// configuration: the backup files hold exactly the volumes' blocks, a restore brings back exactly
// the saved blocks (blocks added since are gone), an empty volume gives an empty file and an
// empty file an empty volume, and damaged files fail the restore with the volumes as the set's
// order and the empty-first rule leave them.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <vector>

#include "otap/activation/otap_switch.h"
#include "otap/activation/otap_backup.h"
#include "otap/transfer/otap_files.h"
#include "platform/byteorder.h"
#include "runtime/message.h"
#include "runtime/task.h"
#include "runtime/timer.h"
#include "sim/codeplug/codeplug.h"
#include "sim/codeplug/program.h"
#include "storage/lbm.h"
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
using Blocks = std::map<u32, Bytes>;

Blocks volume_blocks(u32 n) {
    Blocks out;
    LbmVersion *v = lbm_open_volume(n);
    for (u32 b = 0; v != nullptr && b < lbm_volume_blocks(n); ++b) {
        if (lbm_block_present(v, b) != 0) {
            Bytes data(LBM_BLOCK_BYTES);
            lbm_read(v, b, 0, LBM_BLOCK_BYTES, data.data());
            out[b] = data;
        }
    }
    lbm_handle_release(&v);
    return out;
}

Blocks file_blocks(const Bytes &file) {
    Blocks out;
    for (size_t at = 0; at + OTAP_BACKUP_RECORD_BYTES <= file.size(); at += OTAP_BACKUP_RECORD_BYTES) {
        out[be32_get(file.data() + at)] =
            Bytes(file.begin() + static_cast<long>(at) + 4,
                  file.begin() + static_cast<long>(at + OTAP_BACKUP_RECORD_BYTES));
    }
    return out;
}

// ---- changing a volume in one transaction (DATABASE task) -----------------------------------------

struct Change {
    u32 volume;
    bool empty;             // discard every block first
    std::vector<u32> blocks;  // blocks written with a pattern
    size_t next;
    LbmRequest request;
    LbmVersion *version;
    KSem done;
};
Change g_change;

void change_next();
void change_buffer(int, LbmBuffer *buffer, void *) {
    std::memset(lbm_buffer_data(buffer), 0xA5 ^ static_cast<int>(g_change.next), LBM_BLOCK_BYTES);
    lbm_buffer_release(&buffer);
    ++g_change.next;
    change_next();
}
void change_next() {
    if (g_change.next < g_change.blocks.size()) {
        lbm_get_buffer(g_change.version, g_change.blocks[g_change.next], nullptr, change_buffer);
        return;
    }
    lbm_commit(g_change.version, [](void *) { ksem_post(&g_change.done); }, nullptr);
    lbm_handle_release(&g_change.version);
}
void change_granted(LbmRequest *, int, LbmVersion *version) {
    g_change.version = version;
    if (g_change.empty) {
        lbm_discard_all(version);
    }
    change_next();
}

void change_volume(u32 n, bool empty, std::vector<u32> blocks) {
    g_change.volume = n;
    g_change.empty = empty;
    g_change.blocks = std::move(blocks);
    g_change.next = 0;
    g_change.request = LbmRequest{nullptr, nullptr, n, change_granted};
    ksem_init(&g_change.done, 0);
    msg_post_call(TASK_DATABASE, [](void *) { lbm_submit_request(&g_change.request); });
    ksem_wait(&g_change.done);
}

// ---- runs -------------------------------------------------------------------------------------------

KSem g_run_done;
bool g_run_ok;
bool g_run_started;

// 1 ok, 0 failed, -1 not started.
int run(bool (*start)(OtapBackupDone)) {
    ksem_init(&g_run_done, 0);
    static bool (*s_start)(OtapBackupDone);
    s_start = start;
    in_fs_client([] {
        g_run_started = s_start([](bool ok) {
            g_run_ok = ok;
            ksem_post(&g_run_done);
        });
    });
    if (!g_run_started) {
        return -1;
    }
    ksem_wait(&g_run_done);
    return g_run_ok ? 1 : 0;
}

bool backups_exist() {
    static bool exist;
    in_fs_client([] { exist = otap_backups_exist(); });
    return exist;
}

Bytes backup_file(u32 n) {
    char name[8];
    std::snprintf(name, sizeof name, "ru/b/%02X", n);
    return fsclient::read_file(name);
}
void put_backup_file(u32 n, const Bytes &data) {
    char name[8];
    std::snprintf(name, sizeof name, "ru/b/%02X", n);
    otap_file_delete(name);
    if (data.empty()) {
        FileHandle *f = nullptr;
        otap_file_open_or_create(&f, name);
        fs_close(&f);
        return;
    }
    fsclient::write_file(name, data.data(), static_cast<u32>(data.size()));
}

int round_trip() {
    ready();
    change_volume(3, true, {});  // volume 3 holds nothing
    Blocks before[OTAP_BACKUP_VOLUMES];
    for (u32 n = 0; n < OTAP_BACKUP_VOLUMES; ++n) {
        before[n] = volume_blocks(n);
    }
    FS_REQUIRE(!before[0].empty() && !before[1].empty() && before[3].empty());
    FS_REQUIRE(run(otap_backup_start) == 1);
    FS_REQUIRE(backups_exist());
    for (u32 n = 0; n < OTAP_BACKUP_VOLUMES; ++n) {
        const Bytes f = backup_file(n);
        FS_REQUIRE(f.size() == before[n].size() * OTAP_BACKUP_RECORD_BYTES);
        FS_REQUIRE(file_blocks(f) == before[n]);  // ascending, each block once, its bytes
    }
    // Change every volume: new blocks, overwritten blocks; then restore.
    change_volume(0, false, {before[0].begin()->first, 6});
    change_volume(1, false, {before[1].begin()->first, 900});
    change_volume(2, true, {5});
    change_volume(3, false, {0, 1});
    FS_REQUIRE(volume_blocks(1) != before[1] && volume_blocks(3) != before[3]);
    FS_REQUIRE(run(otap_restore_start) == 1);
    for (u32 n = 0; n < OTAP_BACKUP_VOLUMES; ++n) {
        FS_REQUIRE(volume_blocks(n) == before[n]);
    }
    // A second backup while the files exist replaces them; a restore needs all four.
    FS_REQUIRE(run(otap_backup_start) == 1);
    in_fs_client([] { otap_backups_delete(); });
    FS_REQUIRE(!backups_exist());
    FS_REQUIRE(run(otap_restore_start) == -1);
    return 0;
}

int damaged_files() {
    ready();
    Blocks before[OTAP_BACKUP_VOLUMES];
    for (u32 n = 0; n < OTAP_BACKUP_VOLUMES; ++n) {
        before[n] = volume_blocks(n);
    }
    FS_REQUIRE(run(otap_backup_start) == 1);
    const Bytes file0 = backup_file(0);
    const Bytes file1 = backup_file(1);

    // Volume 3 comes first: a record naming block 0xFFFFFFFF fails the restore, and volume 3
    // keeps what it held.
    change_volume(3, false, {2});
    const Blocks changed3 = volume_blocks(3);
    Bytes bad(OTAP_BACKUP_RECORD_BYTES, 0);
    be32_put(bad.data(), 0xFFFFFFFF);
    put_backup_file(3, bad);
    FS_REQUIRE(run(otap_restore_start) == 0);
    FS_REQUIRE(volume_blocks(3) == changed3);

    // A record of volume 1 beyond its size and a cut record of volume 0: volume 1 is emptied
    // first and stays empty, volumes 3 and 0 before it in the set are restored (a cut record
    // fails volume 0 itself, which keeps its contents).
    const struct {
        u32 volume;
        Bytes file;
    } cases[] = {
        {1, [] {
             Bytes b(OTAP_BACKUP_RECORD_BYTES, 0);
             be32_put(b.data(), lbm_volume_blocks(1));
             return b;
         }()},
        {0, Bytes(file0.begin(), file0.end() - 1)},
    };
    for (const auto &c : cases) {
        put_backup_file(3, Bytes());
        put_backup_file(0, file0);
        put_backup_file(1, file1);
        put_backup_file(c.volume, c.file);
        change_volume(0, false, {7});
        const Blocks changed0 = volume_blocks(0);
        FS_REQUIRE(run(otap_restore_start) == 0);
        FS_REQUIRE(volume_blocks(3).empty());  // restored from an empty file
        if (c.volume == 1) {
            FS_REQUIRE(volume_blocks(0) == before[0]);
            FS_REQUIRE(volume_blocks(1).empty());
            FS_REQUIRE(volume_blocks(2) == before[2]);  // never reached
        } else {
            FS_REQUIRE(volume_blocks(0) == changed0);
        }
    }
    return 0;
}

class OtapBackup : public testing::Test {
  protected:
    void SetUp() override {
        ASSERT_EQ(codeplug::program(board, codeplug::default_images()).ended, sim::Ended::RETURNED);
    }
    sim::Board board;
};

TEST_F(OtapBackup, BackupAndRestoreGiveBackExactlyTheSavedBlocks) {
    EXPECT_TRUE(passes(board, round_trip));
}

TEST_F(OtapBackup, DamagedBackupFilesFailTheRestoreAndLeaveTheSetsOrder) {
    EXPECT_TRUE(passes(board, damaged_files));
}

}  // namespace
