// tests/otap/otap_sched_test.cpp: the OTAP scheduler on a booted board with the real flash jobs.
// A manifest listing one update file for the application image runs erase, apply, commit, the
// copy of the parallel-flash image and the two verifies in that order and ends complete; a power
// cut in the middle of the apply restarts the same apply from the saved record; a listed file
// still missing leaves the manifest in work with its received update applied, and its arrival
// finishes the work; a second manifest that arrives while a task runs waits and is processed at
// the next determination (the first one's files removed); a listed file with a bad header fails
// the manifest at once.
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "otap/install/otap_area.h"
#include "otap/install/otap_sched.h"
#include "otap/install/otap_update.h"
#include "otap/transfer/otap_file_header.h"
#include "otap/transfer/otap_files.h"
#include "otap/transfer/otap_log.h"
#include "platform/byteorder.h"
#include "platform/kernel/kernel.h"
#include "platform/regs/bank_ctl.h"
#include "storage/flash.h"
#include "tests/otap/otap_board.h"
#include "tests/otap/otap_images.h"
#include "tests/storage/fs_client_helpers.h"

namespace {

using namespace otaptest;
using fstest::shared;

constexpr u32 MANIFEST = 0x0B000001;
constexpr u32 APP = 0x0B000011;
constexpr u32 PFLASH = 0x0B000012;
constexpr u32 BAD = 0x0B000013;

Bytes manifest_file(const std::vector<u32> &sufis) {
    FileSpec f;
    f.sufi = MANIFEST;
    f.format = OTAP_FILE_MANIFEST;
    f.data = {0, 0, static_cast<u8>(sufis.size())};
    for (u32 s : sufis) {
        f.data.insert(f.data.end(), {u8(s >> 24), u8(s >> 16), u8(s >> 8), u8(s), 1, 1});
    }
    return build_file(f);
}

struct Stored {
    u32 sufi;
    Bytes bytes;
};
std::vector<Stored> g_files;  // written before the scheduler hears of them
bool g_start;                 // start the scheduler with the manifest received
std::vector<u32> g_arrive;    // files that arrive while it waits (written, then received)
u32 g_second;                 // a second manifest received right after the first, or 0

u32 state_of(u32 sufi) {
    static u32 s_sufi;
    static u32 s_state;
    s_sufi = sufi;
    in_fs_client([] { s_state = otap_sched_manifest_state(s_sufi); });
    return s_state;
}

// Runs until the manifest is complete or failed, or stays in work for 300 s of its time.
u32 wait_settled() {
    const u32 watched = g_second != 0 ? g_second : MANIFEST;
    for (u32 waited = 0; waited < 3000; ++waited) {
        const u32 s = state_of(watched);
        if (s == OTAP_MANIFEST_COMPLETE || s == OTAP_MANIFEST_FAILED) {
            return s;
        }
        kthread_delay(100);
    }
    return state_of(watched);
}

int run_manifest() {
    fsclient::wait_ready();
    in_fs_client([] {
        otap_log_set_level(OTAP_LOG_LEVEL_ALL);
        otap_log_start();
    });
    for (const Stored &f : g_files) {
        char path[OTAP_PATH_BYTES];
        otap_transfer_path(f.sufi, path, sizeof path);
        FS_REQUIRE(fsclient::write_file(path, f.bytes.data(), static_cast<u32>(f.bytes.size())) ==
                   FS_DONE);
    }
    in_fs_client([] {
        otap_sched_start(nullptr);
        if (g_start) {
            otap_sched_file_received(1, MANIFEST);
        }
    });
    if (g_second != 0) {
        // The second manifest arrives while the first one's tasks run.
        for (const Stored &f : g_files) {
            if (f.sufi == g_second + 0x100) {
                char path[OTAP_PATH_BYTES];
                otap_transfer_path(g_second, path, sizeof path);
                FS_REQUIRE(fsclient::write_file(path, f.bytes.data(),
                                                static_cast<u32>(f.bytes.size())) == FS_DONE);
            }
        }
        in_fs_client([] { otap_sched_file_received(1, g_second); });
    }
    if (g_arrive.empty()) {
        shared()->words[0] = wait_settled();
        shared()->words[0] = state_of(MANIFEST);
    } else {
        // What can be done before the missing file arrives: the application update committed.
        while (fs_exists("ru/c/0B000011.dat") == 0) {
            kthread_delay(100);
        }
        kthread_delay(2000);
        shared()->words[0] = state_of(MANIFEST);
    }
    for (u32 sufi : g_arrive) {
        for (const Stored &f : g_files) {
            if (f.sufi == sufi + 0x100) {  // the arriving file is stored under its SUFI + 0x100
                char path[OTAP_PATH_BYTES];
                otap_transfer_path(sufi, path, sizeof path);
                FS_REQUIRE(fsclient::write_file(path, f.bytes.data(),
                                                static_cast<u32>(f.bytes.size())) == FS_DONE);
            }
        }
        static u32 s_sufi;
        s_sufi = sufi;
        in_fs_client([] { otap_sched_file_received(0, s_sufi); });
        shared()->words[1] = wait_settled();
    }
    fsclient::wait_ready();
    return 0;
}

// The record "ru/u/task": manifest, kind, task SUFI, area states.
std::vector<u32> record_of(sim::Board &board) {
    const auto f = file_of(board, "ru/u/task");
    std::vector<u32> out;
    if (f && f->size() >= 24) {
        for (u32 i = 0; i < 6; ++i) {
            out.push_back(be32_get(f->data() + 4 * i));
        }
    }
    return out;
}

// The kinds of the tasks started, in order, from the log's "Sched: SUFI ...{Tn} Start" lines.
std::string tasks_started(sim::Board &board) {
    const std::string log = text_of(board, "ru/l/system");
    std::string out;
    const std::regex start("\\{T([0-9])\\} Start");
    for (auto it = std::sregex_iterator(log.begin(), log.end(), start);
         it != std::sregex_iterator(); ++it) {
        out += (*it)[1].str();
    }
    return out;
}

const Bytes kApp = image_with_trailer(SPI_APP_BANK_A, 3);

TEST(OtapSched, OneApplicationUpdateRunsItsTasksInOrderAndCompletes) {
    sim::Board board;
    prepare_region8(board);
    g_files = {{MANIFEST, manifest_file({APP})}, {APP, update_file(APP, OTAP_AREA_APP, kApp)}};
    g_start = true;
    g_arrive.clear();
    ASSERT_TRUE(passes(board, run_manifest));
    EXPECT_EQ(shared()->words[0], OTAP_MANIFEST_COMPLETE);
    // Erase the application bank, apply, commit, copy area 2, verify area 2, verify area 1.
    EXPECT_EQ(tasks_started(board), "123487");
    EXPECT_EQ(record_of(board),
              (std::vector<u32>{MANIFEST, OTAP_TASK_NONE, 0xFFFFFFFF, OTAP_AREA_NOTHING,
                                OTAP_AREA_VERIFIED, OTAP_AREA_VERIFIED}));
    EXPECT_TRUE(board.spi_flash().read(SPI_APP_BANK_B, static_cast<u32>(kApp.size())) == kApp);
    EXPECT_TRUE(file_of(board, "ru/c/0B000011.dat"));
    EXPECT_FALSE(file_of(board, "ru/t/0B000011.dat"));
    const std::string log = text_of(board, "ru/l/system");
    for (const char *line : {"Sched: Processing manifest 0B000001", "Sched: SUFI 0B000011{T2} Done",
                             "Sched: Idle (for manifest 0B000001)"}) {
        EXPECT_NE(log.find(line), std::string::npos) << line;
    }
}

TEST(OtapSched, APowerCutDuringTheApplyRestartsTheSameApply) {
    sim::Board board;
    prepare_region8(board);
    // A larger image: its apply takes a few hundred page programs.
    Bytes big(64 * 1024, 0x5A);
    const Bytes app = image_with_trailer(SPI_APP_BANK_A, 5, big);
    g_files = {{MANIFEST, manifest_file({APP})}, {APP, update_file(APP, OTAP_AREA_APP, app)}};
    g_start = true;
    g_arrive.clear();
    // The erase takes one SPI step per sector of the application bank (and the staging boot
    // word's mark one); the cut falls some 100 page programs into the apply.
    board.spi_flash().cut_power_at_step(SPI_APP_BANK_BYTES / 0x10000 + 100);
    EXPECT_EQ(board.boot(run_manifest).ended, sim::Ended::POWER_CUT);
    EXPECT_EQ(record_of(board)[1], OTAP_TASK_APPLY);
    g_files.clear();
    g_start = false;  // the saved record alone restarts the apply
    ASSERT_TRUE(passes(board, run_manifest));
    EXPECT_EQ(shared()->words[0], OTAP_MANIFEST_COMPLETE);
    EXPECT_EQ(tasks_started(board).substr(0, 1), "1");
    EXPECT_NE(tasks_started(board).find("223487"), std::string::npos) << tasks_started(board);
    EXPECT_TRUE(board.spi_flash().read(SPI_APP_BANK_B, static_cast<u32>(app.size())) == app);
}

TEST(OtapSched, AMissingFileKeepsTheManifestInWorkUntilItArrives) {
    sim::Board board;
    prepare_region8(board);
    const Bytes pflash = image_with_trailer(flash_address(FLASH_REGION_DSP, 0, 0), 9);
    g_files = {{MANIFEST, manifest_file({APP, PFLASH})},
               {APP, update_file(APP, OTAP_AREA_APP, kApp)},
               {PFLASH + 0x100, update_file(PFLASH, OTAP_AREA_PFLASH, pflash)}};
    g_start = true;
    g_arrive = {PFLASH};
    ASSERT_TRUE(passes(board, run_manifest));
    // Before the arrival: the application update applied and committed, nothing marked updated.
    EXPECT_EQ(shared()->words[0], OTAP_MANIFEST_WORKING);
    EXPECT_EQ(shared()->words[1], OTAP_MANIFEST_COMPLETE);
    // Then: apply and commit the parallel-flash update, verify both areas.
    EXPECT_EQ(tasks_started(board), "1232378");
    EXPECT_EQ(record_of(board)[3], OTAP_AREA_NOTHING);
    EXPECT_EQ(record_of(board)[5], OTAP_AREA_VERIFIED);
}

TEST(OtapSched, ASecondManifestWaitsAndIsProcessedAtTheNextDetermination) {
    sim::Board board;
    constexpr u32 SECOND = 0x0B000002;
    FileSpec spec;
    spec.sufi = SECOND;
    spec.format = OTAP_FILE_MANIFEST;
    spec.data = {0, 0, 0};
    g_files = {{MANIFEST, manifest_file({APP})},
               {APP, update_file(APP, OTAP_AREA_APP, kApp)},
               {SECOND + 0x100, build_file(spec)}};
    g_start = true;
    g_second = SECOND;
    g_arrive.clear();
    ASSERT_TRUE(passes(board, run_manifest));
    g_second = 0;
    // The first manifest is no longer the one in work; the second, listing nothing, is complete.
    EXPECT_EQ(shared()->words[0], OTAP_MANIFEST_UNKNOWN);
    EXPECT_EQ(record_of(board)[0], SECOND);
    const std::string log = text_of(board, "ru/l/system");
    const size_t first = log.find("Sched: SUFI 0B000001{T1} Start");
    const size_t then = log.find("Sched: Processing manifest 0B000002");
    EXPECT_NE(first, std::string::npos);
    EXPECT_NE(then, std::string::npos);
    EXPECT_LT(first, then);
    // The first manifest's update is listed no more: its file and any receipt are removed.
    EXPECT_FALSE(file_of(board, "ru/t/0B000011.dat"));
    EXPECT_FALSE(file_of(board, "ru/c/0B000011.dat"));
}

TEST(OtapSched, AListedFileWithABadHeaderFailsTheManifest) {
    sim::Board board;
    Bytes bad = update_file(BAD, OTAP_AREA_APP, kApp);
    bad[17] ^= 0xFF;  // header CRC
    g_files = {{MANIFEST, manifest_file({BAD})}, {BAD, bad}};
    g_start = true;
    g_arrive.clear();
    ASSERT_TRUE(passes(board, run_manifest));
    EXPECT_EQ(shared()->words[0], OTAP_MANIFEST_FAILED);
    EXPECT_EQ(tasks_started(board), "");
    const std::vector<u32> r = record_of(board);
    ASSERT_EQ(r.size(), 6u);
    EXPECT_EQ(r[1], OTAP_TASK_NONE);
    EXPECT_EQ(r[2], BAD);
}

}  // namespace
