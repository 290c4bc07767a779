// tests/otap/otap_files_test.cpp: the "ru/" tree's names, the waiting file operations, the
// receipt commit, the progress record read back from a file (damaged records read as none) and
// the OTAP log with its level file and its two rotating files, on a booted board.
#include "otap/transfer/otap_files.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "BaseLibrary/bytebuffer.h"
#include "otap/transfer/otap_file_header.h"
#include "otap/transfer/otap_holemap.h"
#include "otap/transfer/otap_log.h"
#include "otap/transfer/otap_pdu.h"
#include "platform/byteorder.h"
#include "storage/fs_volume.h"
#include "tests/otap/otap_board.h"
#include "tests/storage/fs_client_helpers.h"

namespace {

using namespace otaptest;
using fstest::shared;

TEST(OtapFiles, PathBuildersAndTheSufiOfATransferName) {
    char name[OTAP_PATH_BYTES];
    struct Case {
        int (*build)(u32, char *, u32);
        u32 value;
        const char *text;
        u32 sufi;
    };
    const Case cases[] = {
        {otap_transfer_path, 0xABCDEF01, "ru/t/ABCDEF01.dat", 0xABCDEF01},
        {otap_hole_map_path, 0x1F, "ru/t/0000001F.map", 0x1F},
        {otap_partial_path, 0xFFFFFFFE, "ru/t/FFFFFFFE.prt", 0xFFFFFFFE},
        {otap_committed_path, 0x1F, "ru/c/0000001F.dat", OTAP_NO_SUFI},
        {otap_backup_path, 0x0A, "ru/b/0A", OTAP_NO_SUFI},
    };
    for (const Case &c : cases) {
        c.build(c.value, name, sizeof name);
        EXPECT_STREQ(name, c.text);
        EXPECT_EQ(otap_transfer_path_sufi(name), c.sufi) << c.text;
    }
    otap_state_path(OTAP_PATCH_STATE, name, sizeof name);
    EXPECT_STREQ(name, "ru/t/patch_state");
    otap_log_path("system", name, sizeof name);
    EXPECT_STREQ(name, "ru/l/system");
    otap_record_path("entity", name, sizeof name);
    EXPECT_STREQ(name, "ru/u/entity");
    for (const char *other : {"ru/t/.dat", "ru/t/12AB.", "ru/t/12AB", "ru/t/123456789.dat",
                              "ru/tx/12.dat", "ru/t/12G4.dat", "ru/t/patch_state"}) {
        EXPECT_EQ(otap_transfer_path_sufi(other), OTAP_NO_SUFI) << other;
    }
}

int open_or_create() {
    fsclient::wait_ready();
    FileHandle *h = nullptr;
    FS_REQUIRE(otap_file_open_or_create(&h, "ru/u/task") == FS_DONE && h != nullptr);
    FS_REQUIRE(fs_exists("ru/u/task") == 1 && fs_size(h) == 0);
    FS_REQUIRE(otap_file_write(h, "abc", 3) == FS_DONE && fs_tell(h) == 3);
    FS_REQUIRE(otap_file_write(h, "de", 2) == FS_DONE);
    FS_REQUIRE(otap_file_write_at(h, 0, "X", 1) == FS_DONE && fs_tell(h) == 5);
    fs_close(&h);
    FS_REQUIRE(otap_file_open_or_create(&h, "ru/u/task") == FS_DONE && fs_size(h) == 5);
    char got[5];
    fs_read(h, 0, 5, got);
    FS_REQUIRE(std::string(got, 5) == "Xbcde");
    fs_close(&h);
    FS_REQUIRE(otap_file_delete("ru/u/task") == FS_DONE && fs_exists("ru/u/task") == 0);
    FS_REQUIRE(otap_file_delete("ru/u/task") == FS_NOT_FOUND);
    // The requests that do not wait: the rename's callback runs in FS_CLIENT.
    FS_REQUIRE(fsclient::write_file("ru/t/a", "1", 1) == FS_DONE);
    static KSem renamed;
    static u32 result;
    static u32 task;
    ksem_init(&renamed, 0);
    otap_file_rename_async("ru/t/a", "ru/t/b", [](u32 r, void *context) {
        result = r;
        task = task_current();
        ksem_post(static_cast<KSem *>(context));
    }, &renamed);
    ksem_wait(&renamed);
    FS_REQUIRE(result == FS_DONE && task == TASK_FS_CLIENT && fs_exists("ru/t/b") == 1);
    otap_file_delete_async("ru/t/b");
    fsclient::wait_ready();
    FS_REQUIRE(fs_exists("ru/t/b") == 0);
    return 0;
}

TEST(OtapFiles, WaitingOperationsAndRequestsThatDoNotWait) {
    sim::Board board;
    EXPECT_TRUE(passes(board, open_or_create));
}

// ---- the receipt commit -------------------------------------------------------------------------

const Bytes kUpdateData = {10, 11, 12, 13, 14, 15, 16, 17, 18, 19};
const FileSpec kUpdate = {.sufi = 0x00C0FFEE, .format = 0, .tlvs = {{3, {1, 2, 3}}},
                          .data = kUpdateData};

KSem g_committed;
u32 g_commit_ok;
int g_started;
u32 g_keep;

void commit_done(u32 ok) {
    g_commit_ok = ok;
    ksem_post(&g_committed);
}

// Starts a commit of kUpdate's SUFI in FS_CLIENT; 1 when it started, then waits for it.
int commit(u32 keep) {
    g_keep = keep;
    in_fs_client([] { g_started = otap_commit_file(kUpdate.sufi, g_keep, commit_done); });
    if (g_started == 1) {
        ksem_wait(&g_committed);
    }
    return g_started;
}

int commits() {
    fsclient::wait_ready();
    ksem_init(&g_committed, 0);
    char transfer[OTAP_PATH_BYTES];
    char receipt[OTAP_PATH_BYTES];
    otap_transfer_path(kUpdate.sufi, transfer, sizeof transfer);
    otap_committed_path(kUpdate.sufi, receipt, sizeof receipt);
    const Bytes file = build_file(kUpdate);
    // Nothing to commit: no completion.
    FS_REQUIRE(commit(7) == 0);
    // Fewer data bytes than kept: not committed, the file stays.
    FS_REQUIRE(fsclient::write_file(transfer, file.data(), static_cast<u32>(file.size())) == 0);
    FS_REQUIRE(commit(11) == 0 && fs_exists(transfer) == 1 && fs_exists(receipt) == 0);
    // A second commit while one runs is refused and leaves the first alone.
    static int second;
    in_fs_client([] {
        g_started = otap_commit_file(kUpdate.sufi, 7, commit_done);
        second = otap_commit_file(kUpdate.sufi, 7, commit_done);
    });
    FS_REQUIRE(g_started == 1 && second == 0);
    ksem_wait(&g_committed);
    FS_REQUIRE(ksem_peek(&g_committed) == 0);  // one completion only
    FS_REQUIRE(g_commit_ok == 1 && fs_exists(transfer) == 0);
    // The receipt: the same header with data length 7 and data CRC 0, and the first 7 bytes.
    FileHandle *h = nullptr;
    FS_REQUIRE(fs_open(&h, receipt) == 0);
    OtapFileHeader *hdr = otap_parse_file_header(h);
    FS_REQUIRE(hdr != nullptr && otap_hdr_sufi(hdr) == kUpdate.sufi && otap_hdr_format(hdr) == 0 &&
               otap_hdr_data_length(hdr) == 7 && otap_hdr_data_crc(hdr) == 0);
    FS_REQUIRE(hdr->tlvs != nullptr && hdr->tlvs->tag == 3 && hdr->tlvs->length == 3 &&
               hdr->tlvs->value[2] == 3 && hdr->tlvs->next == nullptr);
    u8 kept[7];
    FS_REQUIRE(fs_size(h) == fs_tell(h) + 7);
    fs_read(h, FS_OFFSET_CURRENT, 7, kept);
    FS_REQUIRE(Bytes(kept, kept + 7) == Bytes(kUpdateData.begin(), kUpdateData.begin() + 7));
    otap_hdr_free(hdr);
    fs_close(&h);
    // Committed before and the file gone: done at once, nothing touched.
    const u32 files_before = [] {
        FsStats st{};
        fs_stats(&st);
        return st.files;
    }();
    FS_REQUIRE(commit(7) == 1 && g_commit_ok == 1);
    FsStats st{};
    fs_stats(&st);
    FS_REQUIRE(st.files == files_before && fs_exists(receipt) == 1);
    return 0;
}

TEST(OtapFiles, CommitReplacesTheFileByItsReceipt) {
    sim::Board board;
    EXPECT_TRUE(passes(board, commits));
}

// ---- the progress record read back ---------------------------------------------------------------

Bytes good_record() {
    // 100 blocks of 512 bytes, blocks 0, 33 and 99 present.
    Bytes r = {0x11, 0x22, 0x33, 0x44, 0, 0, 0, 100, 0x02, 0x00, 0, 0xAB, 0xCD, 0xEF, 0, 0, 0, 7,
               0, 0, 0, 100, 0, 0, 0, 97, 0, 0, 0, 0x01, 0, 0, 0, 0x02, 0, 0, 0, 0, 0, 0, 0, 0x08};
    return r;
}
Bytes with_word(Bytes r, size_t at, u32 value) {
    be32_put(r.data() + at, value);
    return r;
}
Bytes cut_to(Bytes r, size_t n) {
    r.resize(n);
    return r;
}

struct RecordCase {
    const char *name;
    Bytes record;
    bool accepted;
};

const std::vector<RecordCase> &record_cases() {
    static const std::vector<RecordCase> cases = {
        {"whole", good_record(), true},
        {"bits beyond the last block are ignored", with_word(good_record(), 38, 0xF0000008), true},
        {"one byte short", cut_to(good_record(), 41), false},
        {"head only", cut_to(good_record(), 18), false},
        {"empty", {}, false},
        {"the two block counts differ", with_word(good_record(), 18, 101), false},
        {"holes do not match the words", with_word(good_record(), 22, 96), false},
        {"more holes than blocks", with_word(good_record(), 22, 101), false},
        {"block count 0", with_word(with_word(good_record(), 4, 0), 18, 0), false},
        // A count the file cannot hold, or no record can: refused before any allocation.
        {"block count 0xFFFFFFFF", with_word(with_word(good_record(), 4, 0xFFFFFFFF), 18, 0xFFFFFFFF),
         false},
        {"block count above 524,064", with_word(with_word(good_record(), 4, 524065), 18, 524065),
         false},
    };
    return cases;
}

int read_records() {
    fsclient::wait_ready();
    const auto &cases = record_cases();
    for (size_t i = 0; i < cases.size(); ++i) {
        const Bytes &r = cases[i].record;
        otap_file_delete("ru/t/0000000A.map");
        if (r.empty()) {
            FileHandle *h = nullptr;
            otap_file_open_or_create(&h, "ru/t/0000000A.map");
            fs_close(&h);
        } else {
            fsclient::write_file("ru/t/0000000A.map", r.data(), static_cast<u32>(r.size()));
        }
        FileHandle *h = nullptr;
        FS_REQUIRE(fs_open(&h, "ru/t/0000000A.map") == 0);
        OtapTransferDesc *d = otap_xfer_desc_read(h);
        fs_close(&h);
        u32 result = 0;
        if (d != nullptr) {
            const OtapHoleMap *m = otap_xfer_desc_map(d);
            const bool fields = otap_xfer_desc_sufi(d) == 0x11223344 &&
                                otap_xfer_desc_block_size(d) == 512 &&
                                otap_xfer_desc_target(d) == 0xABCDEF &&
                                otap_xfer_desc_peer_id(d) == 7 &&
                                otap_holemap_count(m) == 100 && otap_holemap_holes(m) == 97 &&
                                otap_holemap_test(m, 0) && otap_holemap_test(m, 33) &&
                                otap_holemap_test(m, 99) && !otap_holemap_test(m, 98);
            // Written again, the record has the bytes of the whole one.
            BufferSegment *chain = nullptr;
            otap_xfer_desc_serialize(d, &chain);
            Bytes again(bbuf_chain_length(chain));
            bbuf_chain_read_at(chain, again.data(), static_cast<u16>(again.size()), 0);
            bbuf_chain_free(chain);
            result = fields && again == good_record() ? 1 : 2;
            otap_xfer_desc_free(d);
        }
        shared()->words[i] = result;
    }
    return 0;
}

TEST(OtapFiles, ProgressRecordIsCheckedBeforeItIsTrusted) {
    sim::Board board;
    ASSERT_TRUE(passes(board, read_records));
    const auto &cases = record_cases();
    for (size_t i = 0; i < cases.size(); ++i) {
        EXPECT_EQ(shared()->words[i], cases[i].accepted ? 1u : 0u) << cases[i].name;
    }
}

// ---- the OTAP log ---------------------------------------------------------------------------------

int log_without_level_file() {
    fsclient::wait_ready();
    FS_REQUIRE(otap_log_level() == OTAP_LOG_LEVEL_NONE);
    otap_log_start();
    otap_log_print(2, "critical");
    otap_log_stop();
    FS_REQUIRE(fs_exists("ru/l/system") == 1);
    // A stored level above 3 reads as 3.
    FS_REQUIRE(fsclient::write_file("ru/l/level", "\0\0\0\7", 4) == FS_DONE);
    FS_REQUIRE(otap_log_level() == OTAP_LOG_LEVEL_NONE);
    otap_log_set_level(1);
    FS_REQUIRE(otap_log_level() == 1);
    return 0;
}

int log_lines() {
    fsclient::wait_ready();
    otap_log_set_level(OTAP_LOG_LEVEL_CRITICAL);
    otap_log_start();
    otap_log_print(1, "normal, not written");
    otap_pdu_test_set_max_datagram(1472);
    const u8 done[] = {0x12, 0x0A, 0x0B, 0x0C, 0x0D, 0x65, 0x43, 0x21};
    OtapBuffer *b = otap_buf_from(done, sizeof done);
    otap_log_datagram(0, "Rx: ", b);
    otap_log_set_level(OTAP_LOG_LEVEL_ALL);  // at once, while open
    otap_log_datagram(0, "Rx: ", b);
    otap_buf_free(b);
    otap_log_print(0, "%s", std::string(200, 'x').c_str());
    otap_log_stop();
    return 0;
}

TEST(OtapLog, LevelFileAndLines) {
    sim::Board board;
    ASSERT_TRUE(passes(board, log_without_level_file));
    EXPECT_EQ(text_of(board, "ru/l/system"), "");  // created, nothing written at threshold 3
    EXPECT_EQ(file_of(board, "ru/l/level"), (Bytes{0, 0, 0, 1}));
    ASSERT_TRUE(passes(board, log_lines));
    EXPECT_EQ(text_of(board, "ru/l/system"),
              "Start logging [critical events only]\n"
              "Rx:  Done sufi=0x0A0B0C0D\n" +
                  std::string(127, 'x') + "\n"
              "Stop logging\n");
}

// Lines beyond a file's size move it to "system.1"; the log never holds more than two files.
int log_rotation() {
    fsclient::wait_ready();
    otap_log_set_level(OTAP_LOG_LEVEL_ALL);
    otap_log_start();
    const std::string filler(96, '-');
    for (u32 i = 0; i < 3 * OTAP_LOG_FILE_BYTES / 100; ++i) {
        otap_log_print(0, "%03u %s", i % 1000, filler.c_str());  // 100 bytes with the newline
    }
    otap_log_print(0, "last line");
    otap_log_stop();
    return 0;
}

TEST(OtapLog, TwoRotatingFilesOfFixedSize) {
    sim::Board board;
    ASSERT_TRUE(passes(board, log_rotation));
    const std::string current = text_of(board, "ru/l/system");
    const std::string older = text_of(board, "ru/l/system.1");
    EXPECT_LE(current.size(), OTAP_LOG_FILE_BYTES);
    EXPECT_LE(older.size(), OTAP_LOG_FILE_BYTES);
    EXPECT_GT(older.size(), OTAP_LOG_FILE_BYTES - 100);
    EXPECT_NE(current.find("last line\nStop logging\n"), std::string::npos);
    // The older file ends where the current one begins: no line lost between them.
    const auto number = [](const std::string &line) { return std::stoul(line.substr(0, 3)); };
    const size_t last_old = older.rfind('\n', older.size() - 2) + 1;
    EXPECT_EQ((number(older.substr(last_old)) + 1) % 1000, number(current));
    EXPECT_FALSE(file_of(board, "ru/l/system.2").has_value());
}

}  // namespace
