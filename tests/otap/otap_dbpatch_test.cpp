// tests/otap/otap_dbpatch_test.cpp: database patches. The frame reader's boundaries, the reply
// checks and the log line as tables; then patches played on a booted board through the command
// module on the linked group ports: a patch that writes a record and commits it, and patches
// that stop at a refused frame or at a frame that is no command.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "otap/activation/otap_switch.h"
#include "otap/activation/otap_dbupdate.h"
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

TEST(OtapDbPatch, FrameBoundaries) {
    const struct {
        const char *name;
        Bytes data;
        u32 length;
    } cases[] = {
        {"a blank line", {0x0D, 0x81, 0x0D}, 1},
        {"an escaped CR inside", {0x81, 0x10, 0x0D, 0x0D, 0x82}, 4},
        {"an escaped DLE before the CR", {0x81, 0x10, 0x10, 0x0D, 0x82}, 4},
        {"the first CR", {0x91, 0x00, 0x0D, 0x81, 0x0D}, 3},
        {"no CR", {0x81, 0x02, 0x10}, 0},
        {"a code byte equal to CR is the blank line", {0x0D}, 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(otap_dbpatch_frame_length(c.data.data(), static_cast<u32>(c.data.size())),
                  c.length);
    }
}

TEST(OtapDbPatch, ReplyChecks) {
    const struct {
        const char *name;
        Bytes frame;
        Bytes reply;
        u32 error;
    } cases[] = {
        {"prompt only", {0x80, 0x0D}, {'>'}, 0},
        {"nothing received", {0x80, 0x0D}, {}, 0},
        {"data", {0x90, 0x0D}, {0xA1, 0x00, 0x04, 0x0D, '>'}, 0},
        {"status 7", {0x89, 0x0D}, {0xA2, 0x07, '>'}, 7},
        {"extended status", {0x89, 0x0D}, {0xA3, 0x0C, 0x00, '>'}, 12},
        {"refused", {0x80, 0x0D}, {0xA4, 'a', 'c', '>'}, OTAP_DBU_REFUSED},
        {"another form", {0x80, 0x0D}, {0x55, '>'}, OTAP_DBU_BAD_REPLY},
        {"a second prompt byte", {0x80, 0x0D}, {'>', '>'}, OTAP_DBU_BAD_REPLY},
        {"0x92 0x00 status 0", {0x92, 0x00, 0x0D}, {0xA0, 0x00, '>'}, 0},
        {"0x92 0x00 status 5", {0x92, 0x00, 0x0D}, {0xA0, 0x05, '>'}, 0},
        {"0x92 0x00 status 1", {0x92, 0x00, 0x0D}, {0xA0, 0x01, '>'}, OTAP_DBU_BAD_STATUS},
        {"0x92 0x01 status 2", {0x92, 0x01, 0x0D}, {0xA1, 0x02, '>'}, 0},
        {"0x92 0x01 status 5", {0x92, 0x01, 0x0D}, {0xA1, 0x05, '>'}, OTAP_DBU_BAD_STATUS},
        {"0x92 0x02", {0x92, 0x02, 0x0D}, {0xA0, 0x00, '>'}, OTAP_DBU_BAD_STATUS},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(otap_dbpatch_check_reply(c.frame.data(), static_cast<u32>(c.frame.size()),
                                           c.reply.data(), static_cast<u32>(c.reply.size())),
                  c.error);
    }
}

TEST(OtapDbPatch, LogLineShowsTwentyBytes) {
    Bytes frame(25);
    for (size_t i = 0; i < frame.size(); ++i) {
        frame[i] = static_cast<u8>(0xA0 + i);
    }
    char text[48];
    otap_dbpatch_log_text(frame.data(), 25, text);
    EXPECT_EQ(std::string(text), ">A0A1A2A3A4A5A6A7A8A9AAABACADAEAFB0B1B...");  // 37 digits
    otap_dbpatch_log_text(frame.data(), 3, text);
    EXPECT_EQ(std::string(text), ">A0A1A2");
    otap_dbpatch_log_text(frame.data(), 20, text);
    EXPECT_EQ(std::string(text), ">A0A1A2A3A4A5A6A7A8A9AAABACADAEAFB0B1B2B3");
}

// ---- playback on a booted board ----------------------------------------------------------------

constexpr char kPatch[] = "ru/t/dbpatch.bin";
constexpr u32 kLead = 3;  // bytes before the frames in the file

KSem g_done;
u32 g_code;
Bytes g_frames;

// Plays g_frames (kLead bytes into the file) and returns the playback's code.
u32 play() {
    Bytes file(kLead, 0xEE);
    file.insert(file.end(), g_frames.begin(), g_frames.end());
    otap_file_delete(kPatch);
    fsclient::write_file(kPatch, file.data(), static_cast<u32>(file.size()));
    ksem_init(&g_done, 0);
    in_fs_client([] {
        static FileHandle *f;
        fs_open(&f, kPatch);
        fs_seek(f, kLead);
        otap_dbpatch_start(f, static_cast<u32>(g_frames.size()), [](u32 code) {
            fs_close(&f);
            g_code = code;
            ksem_post(&g_done);
        });
    });
    ksem_wait(&g_done);
    // The ports go back to their owners after the completion.
    task_sleep_ms(100);
    return g_code;
}

u32 record40(u32 field, u16 element) {
    return db_read_field(nullptr, db_field_id(0, 40, field), 0, element, 16, false, false);
}

int playback() {
    ready();
    in_fs_client([] { otap_log_set_level(OTAP_LOG_LEVEL_ALL); });
    // Blank lines, then: p 0; x record 40 instance 0 fields 0-1; b; ws (sequence with the top bit:
    // no line checksum) with the values 700, 200, 13, 62 (the last two escaped); e.
    g_frames = {0x0D, 0x0D, 0x91, 0x00, 0x0D, 0x88, 0x28, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x0D,
                0x80, 0x0D, 0x8B, 0x81, 0x06, 0xBC, 0x02, 0xC8, 0x00, 0x10, 0x0D, 0x10, 0x3E, 0x0D,
                0x81, 0x0D};
    FS_REQUIRE(play() == 0);
    FS_REQUIRE(record40(0, 0) == 700 && record40(0, 1) == 200);
    FS_REQUIRE(record40(1, 0) == 13 && record40(1, 1) == 62);
    const Bytes bytes = fsclient::read_file("ru/l/dbpatch");
    const std::string log(bytes.begin(), bytes.end());
    FS_REQUIRE(log.find("PATCHING") != std::string::npos);
    FS_REQUIRE(log.find(">9100") != std::string::npos);
    FS_REQUIRE(log.find(">8B810") != std::string::npos);
    FS_REQUIRE(log.find("END(0)") != std::string::npos);

    // A refused frame stops the patch with the module's status: p 4 gives 14; what follows is
    // not sent (the b would open a write).
    g_frames = {0x91, 0x04, 0x0D, 0x80, 0x0D};
    FS_REQUIRE(play() == 14);
    // A frame that is no command stops the patch.
    g_frames = {0x91, 0x00, 0x0D, 0x41, 0x0D};
    FS_REQUIRE(play() == OTAP_DBU_BAD_FORMAT);
    // The ports are free again: a third patch plays.
    g_frames = {0x90, 0x0D};
    FS_REQUIRE(play() == 0);
    return 0;
}

// ---- the database update over a manifest -------------------------------------------------------

Bytes manifest_body(const std::vector<u32> &sufis) {
    Bytes b = {0, 1, 1, 3, 'a', 'p', 'p', 1, 2, 3, 0, 4, 9};  // one version record
    b.push_back(static_cast<u8>(sufis.size()));
    for (u32 sufi : sufis) {
        b.insert(b.end(), {u8(sufi >> 24), u8(sufi >> 16), u8(sufi >> 8), u8(sufi), 0});
    }
    return b;
}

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

u32 update(u32 manifest) {
    static std::string path;
    static u32 started;
    path = received(manifest);
    ksem_init(&g_done, 0);
    in_fs_client([] {
        started = otap_db_update_start(path.c_str(), [](u32 code) {
            g_code = code;
            ksem_post(&g_done);
        });
    });
    if (started != 0) {
        return 0x1000 | started;  // refused at once: no completion
    }
    ksem_wait(&g_done);
    task_sleep_ms(100);
    return g_code;
}

int db_update() {
    ready();
    // Two patches: the first writes field 1 of record 40 instance 1, the second is a format byte
    // alone; a third file of the set is an overlay update (format 0), not a database patch.
    const Bytes frames = {0x00, 0x91, 0x00, 0x0D, 0x88, 0x28, 0x00, 0x01, 0x00, 0x01, 0x01, 0x01,
                          0x0D, 0x80, 0x0D, 0x8B, 0x81, 0x02, 0x07, 0x09, 0x0D, 0x81, 0x0D};
    put(0x301, {.sufi = 0x301, .format = 1, .data = frames});
    put(0x302, {.sufi = 0x302, .format = 1, .data = {0x00}});
    put(0x303, {.sufi = 0x303, .format = 0, .data = Bytes(9, 0)});
    put(0x300, {.sufi = 0x300, .format = 2, .data = manifest_body({0x303, 0x301, 0x302})});
    FS_REQUIRE(update(0x300) == OTAP_DBU_OK);
    FS_REQUIRE(db_read_field(nullptr, db_field_id(0, 40, 1), 1, 0, 8, false, false) == 7);
    FS_REQUIRE(db_read_field(nullptr, db_field_id(0, 40, 1), 1, 1, 8, false, false) == 9);

    // No database patch for this radio; no manifest at all.
    put(0x310, {.sufi = 0x310, .format = 2, .data = manifest_body({0x303})});
    FS_REQUIRE(update(0x310) == (0x1000 | OTAP_DBU_NOT_REQUIRED));
    FS_REQUIRE(update(0x399) == (0x1000 | OTAP_DBU_NO_LIST));
    // A wrong format byte; a patch whose data do not match their CRC is not played.
    put(0x321, {.sufi = 0x321, .format = 1, .data = {0x01, 0x90, 0x0D}});
    put(0x320, {.sufi = 0x320, .format = 2, .data = manifest_body({0x321})});
    FS_REQUIRE(update(0x320) == OTAP_DBU_BAD_FORMAT);
    put(0x331, {.sufi = 0x331, .format = 1, .data = {0x00, 0x91, 0x04, 0x0D}, .data_crc = 1});
    put(0x330, {.sufi = 0x330, .format = 2, .data = manifest_body({0x331})});
    FS_REQUIRE(update(0x330) == OTAP_DBU_NO_FILE);
    // A refused frame in the first patch stops the update before the second.
    put(0x341, {.sufi = 0x341, .format = 1, .data = {0x00, 0x91, 0x04, 0x0D}});
    put(0x340, {.sufi = 0x340, .format = 2, .data = manifest_body({0x341, 0x301})});
    FS_REQUIRE(update(0x340) == 14);
    return 0;
}

TEST(OtapDbPatch, DatabaseUpdatePlaysTheSetsPatchesInOrder) {
    sim::Board board;
    ASSERT_EQ(codeplug::program(board, codeplug::default_images()).ended, sim::Ended::RETURNED);
    EXPECT_TRUE(passes(board, db_update));
}

TEST(OtapDbPatch, PatchesPlayThroughTheCommandModule) {
    sim::Board board;
    ASSERT_EQ(codeplug::program(board, codeplug::default_images()).ended, sim::Ended::RETURNED);
    EXPECT_TRUE(passes(board, playback));
}

}  // namespace
