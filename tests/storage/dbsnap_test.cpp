// tests/storage/dbsnap_test.cpp: the discovery snapshot file in the booted firmware, on a board
// programmed with the default configuration and two more records in database 0 (one of 1-bit
// fields, one long enough to cross a 512-byte block of the file). The file is read back out of
// the firmware and decoded here, independently of the encoder; the bit packing is also checked
// on the encoder alone.
#include "storage/dbsnap.h"

#include <unistd.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "platform/hw/dsp/dsp_vann_model.h"
#include "sim/codeplug/codeplug.h"
#include "sim/codeplug/program.h"
#include "sim/supervisor.h"
#include "tests/storage/fs_client_helpers.h"
#include "tests/storage/fs_fixture.h"
#include "tests/support/booted.h"
#include "tests/support/evlog_seen.h"


namespace {

constexpr u32 LONG_INSTANCES = 300;  // record 60: 600 bytes of 16-bit values

// Record 50: two 1-bit fields over six instances; field 0 of instance i is i % 2, field 1 is
// 1 for i >= 3.
u32 bit_value(u32 field, u32 instance) { return field == 0 ? instance % 2 : instance >= 3; }

// A text of n characters that says where it is cut.
std::string long_text(const char *head, size_t n) {
    std::string t = head;
    while (t.size() < n) {
        t += static_cast<char>('a' + t.size() % 26);
    }
    return t;
}

// With long_heads, databases 0 and 3 carry info texts of 200 characters and database 0 a schema
// identifier of 255 bytes (its first 16 are the expected ones): their section heads no longer fit
// the buffer beside a block of the file.
std::string long_info(u32 database) { return long_text(database == 0 ? "hw " : "id ", 200); }
std::string long_schema() { return long_text("RADIO-DB0-SCHEMA", 255); }

void replace_once(std::string *text, const std::string &from, const std::string &to) {
    const size_t at = text->find(from);
    ASSERT_NE(at, std::string::npos) << from;
    text->replace(at, from.size(), to);
}

std::string description(bool long_heads = false) {
    std::string text = fsclient::get_host_file(codeplug::default_path());
    if (long_heads) {
        // Database 0 comes first, database 3 last.
        replace_once(&text, "field 1 bits 8 count 40 length 1", "field 1 bits 8 count 240 length 1");
        replace_once(&text, "field 2 bits 8 count 16       # schema identifier",
                     "field 2 bits 8 count 255");
        replace_once(&text, "1 = \"hardware\"", "1 = \"" + long_info(0) + "\"");
        replace_once(&text, "2 = \"RADIO-DB0-SCHEMA\"", "2 = \"" + long_schema() + "\"");
        const size_t db3 = text.find("database 3");
        std::string tail = text.substr(db3);
        replace_once(&tail, "field 1 bits 8 count 40 length 1", "field 1 bits 8 count 255 length 1");
        replace_once(&tail, "1 = \"identity\"", "1 = \"" + long_info(3) + "\"");
        text = text.substr(0, db3) + tail;
    }
    std::string extra = "record 50\n  fields 0-1 bits 1\n";
    for (u32 i = 0; i < 6; ++i) {
        extra += "  instance " + std::to_string(i) + "\n    0 = " + std::to_string(bit_value(0, i)) +
                 "\n    1 = " + std::to_string(bit_value(1, i)) + "\n";
    }
    // Record 61: a list behind a 3-byte length prefix, as the image format and the writer allow.
    extra += "record 61\n  field 0 bits 8 count 4 length 3\n  instance 0\n    0 = 7, 8, 9\n";
    extra += "record 60\n  field 0 bits 16\n";
    for (u32 i = 0; i < LONG_INSTANCES; ++i) {
        extra += "  instance " + std::to_string(i) + "\n    0 = " + std::to_string(i * 3 + 1) + "\n";
    }
    const size_t at = text.find("record 40");
    text.insert(at, extra);
    return text;
}

void program(sim::Board &board, bool long_heads = false) {
    codeplug::Description d;
    std::string error;
    ASSERT_TRUE(codeplug::parse(description(long_heads), &d, &error)) << error;
    codeplug::Images images;
    ASSERT_TRUE(codeplug::build_all(d, &images, &error)) << error;
    ASSERT_EQ(codeplug::program(board, images).ended, sim::Ended::RETURNED);
}

std::string g_out;
KSem g_written;

int write_snapshot() {
    fsclient::wait_ready();
    ksem_init(&g_written, 0);
    dbsnap_write("ru/disco", [](u32, void *) { ksem_post(&g_written); }, nullptr);
    ksem_wait(&g_written);
    const std::vector<u8> bytes = fsclient::read_file("ru/disco");
    fsclient::put_host_file(g_out, std::string(bytes.begin(), bytes.end()));
    return 0;
}

// ---- an independent reader of the file ----------------------------------------------------------

struct Reader {
    const std::string &b;
    size_t pos = 0;
    u32 bits = 0;  // bits left of the current bit byte
    u8 bit_byte = 0;
    bool ok = true;

    u32 take(size_t n) {
        bits = 0;
        if (pos + n > b.size()) {
            ok = false;
            return 0;
        }
        u32 v = 0;
        for (size_t k = 0; k < n; ++k) {
            v = v << 8 | static_cast<u8>(b[pos++]);
        }
        return v;
    }
    u32 bit() {
        if (bits == 0) {
            bit_byte = static_cast<u8>(take(1));
            bits = 8;
        }
        const u32 v = bit_byte & 1u;
        bit_byte >>= 1;
        --bits;
        return v;
    }
    std::string bytes(size_t n) {
        if (pos + n > b.size()) {
            ok = false;
            return {};
        }
        pos += n;
        return b.substr(pos - n, n);
    }
    std::string text() {
        bits = 0;
        const size_t end = b.find('\0', pos);
        if (end == std::string::npos) {
            ok = false;
            return {};
        }
        std::string s = b.substr(pos, end - pos);
        pos = end + 1;
        return s;
    }
};

struct Section {
    u32 database = 0;
    std::string product, date, info, schema, info1, schema1;
    u32 unit = 0, nv41 = 0, version = 0, version1 = 0;
    // record -> field -> instance -> elements
    std::map<u32, std::map<u32, std::vector<std::vector<u32>>>> records;
};

// Reads one section at r.pos; false when its length field does not match its contents.
bool read_section(Reader &r, Section *s) {
    const u32 length = r.take(2);
    const size_t end = r.pos + length;
    EXPECT_EQ(r.take(1), 1u);
    s->database = r.take(1);
    s->product = r.text();
    s->unit = r.take(4);
    s->date = r.text();
    s->nv41 = r.take(2);
    s->info = r.text();
    s->version = r.take(2);
    s->schema = r.bytes(r.take(1));
    s->info1 = r.text();
    s->version1 = r.take(2);
    s->schema1 = r.bytes(r.take(1));
    while (r.ok && r.pos < end) {
        const u32 record = r.take(1);
        const u32 instances = r.take(2);
        const u32 groups = r.take(1);
        u32 field = 0;
        auto &fields = s->records[record];
        for (u32 g = 0; g < groups; ++g) {
            const u32 width = r.take(1);
            const u32 prefix = r.take(1);
            const u32 count = r.take(2);
            const u32 n = r.take(1);
            for (u32 f = field; f < field + n; ++f) {
                for (u32 i = 0; i < instances; ++i) {
                    const u32 elements = prefix == 0 ? count : r.take(prefix == 1 ? 1 : 2);
                    std::vector<u32> values;
                    for (u32 e = 0; e < elements; ++e) {
                        values.push_back(width == 1    ? r.bit()
                                         : width <= 8  ? r.take(1)
                                         : width <= 16 ? r.take(2)
                                                       : r.take(4));
                    }
                    fields[f].push_back(values);
                }
            }
            field += n;
        }
    }
    r.bits = 0;
    return r.ok && r.pos == end;
}

TEST(DbSnap, TheFileHoldsBothDatabasesWithSectionLengthsThatMatchTheirContents) {
    g_out = testing::TempDir() + std::to_string(getpid()) + "_dbsnap_disco.bin";
    sim::Board board;
    program(board);
    const sim::Boot b = board.boot(write_snapshot);
    ASSERT_EQ(b.ended, sim::Ended::RETURNED);
    const std::string file = fsclient::get_host_file(g_out);
    ASSERT_GT(file.size(), 4u + 600u) << "record 60 alone has 600 bytes";

    Reader r{file};
    EXPECT_EQ(r.take(1), 1u);
    EXPECT_EQ(r.take(2), DSP_VANN_SLOTS) << "the DSP's voice-announcement slots";
    EXPECT_EQ(r.take(1), 0u);
    Section s0;
    Section s3;
    ASSERT_TRUE(read_section(r, &s0)) << "database 0's section length";
    ASSERT_TRUE(read_section(r, &s3)) << "database 3's section length";
    EXPECT_EQ(r.pos, file.size()) << "nothing after the two sections";

    EXPECT_EQ(s0.database, 0u);
    EXPECT_EQ(s3.database, 3u);
    for (const Section *s : {&s0, &s3}) {
        EXPECT_EQ(s->date, "NULLDATE") << "a radio without a build date";
        EXPECT_EQ(s->nv41, 1u) << "NV item 41 unset";
        EXPECT_EQ(s->info1, "QV3510 P25 phase 2 portable");
        EXPECT_EQ(s->schema1, "RADIO-DB1-SCHEMA");
        EXPECT_EQ(s->product, s0.product);
    }
    EXPECT_EQ(s0.info, "hardware");
    EXPECT_EQ(s0.version, 101u);
    EXPECT_EQ(s0.schema, "RADIO-DB0-SCHEMA");
    EXPECT_EQ(s3.info, "identity");

    // Database 0's records in the databases' order, with their values.
    ASSERT_EQ(s0.records.count(50), 1u);
    for (u32 f = 0; f < 2; ++f) {
        ASSERT_EQ(s0.records[50][f].size(), 6u);
        for (u32 i = 0; i < 6; ++i) {
            EXPECT_EQ(s0.records[50][f][i], std::vector<u32>{bit_value(f, i)}) << f << "," << i;
        }
    }
    ASSERT_EQ(s0.records[61][0].size(), 1u);
    EXPECT_EQ(s0.records[61][0][0], (std::vector<u32>{7, 8, 9})) << "a 3-byte prefix's count";
    ASSERT_EQ(s0.records[60][0].size(), LONG_INSTANCES);
    for (u32 i = 0; i < LONG_INSTANCES; ++i) {
        ASSERT_EQ(s0.records[60][0][i], std::vector<u32>{i * 3 + 1}) << i;
    }
    EXPECT_EQ(s0.records[40][0][0], (std::vector<u32>{180, 200}));
    EXPECT_EQ(s0.records[40][1][4], (std::vector<u32>{200, 212}));
    ASSERT_EQ(s0.records[47][1].size(), 1u);
    EXPECT_EQ(s0.records[47][1][0].size(), 8u) << "the info text's count behind its prefix";
    EXPECT_EQ(s3.records[3][0][0], std::vector<u32>{0});
}

// Long info texts and schema identifiers are written whole: the section head goes out over as
// many writes as it needs, each but the section's last ending at a block boundary of the file.
TEST(DbSnap, LongInfoTextsAndSchemaIdentifiersAreWrittenWhole) {
    g_out = testing::TempDir() + std::to_string(getpid()) + "_dbsnap_long.bin";
    sim::Board board;
    program(board, true);
    const sim::Boot b = board.boot(write_snapshot);
    ASSERT_EQ(b.ended, sim::Ended::RETURNED) << "fatal code " << b.code;
    const std::string file = fsclient::get_host_file(g_out);
    Reader r{file};
    r.take(4);
    Section s0;
    Section s3;
    ASSERT_TRUE(read_section(r, &s0)) << "database 0's section length";
    ASSERT_TRUE(read_section(r, &s3)) << "database 3's section length";
    EXPECT_EQ(r.pos, file.size());
    EXPECT_EQ(s0.info, long_info(0));
    EXPECT_EQ(s0.schema, long_schema());
    EXPECT_EQ(s3.info, long_info(3));
    EXPECT_EQ(s3.schema, "RADIO-DB1-SCHEMA");
    for (const Section *s : {&s0, &s3}) {
        EXPECT_EQ(s->info1, "QV3510 P25 phase 2 portable");
        EXPECT_EQ(s->schema1, "RADIO-DB1-SCHEMA");
    }
    ASSERT_EQ(s0.records[61][0].size(), 1u);
    EXPECT_EQ(s0.records[61][0][0], (std::vector<u32>{7, 8, 9})) << "a 3-byte prefix's count";
    ASSERT_EQ(s0.records[60][0].size(), LONG_INSTANCES);
    EXPECT_EQ(s0.records[60][0][LONG_INSTANCES - 1], std::vector<u32>{(LONG_INSTANCES - 1) * 3 + 1});
    EXPECT_EQ(s3.records[3][0][0], std::vector<u32>{0});
}

// ---- a file system without room -----------------------------------------------------------------

struct Room {
    u32 failures;    // snapshots given up before the first written one
    u32 results;     // bit k: the snapshot with k blocks of room was given up with DBSNAP_FS_FAILED
    u32 recorded;
    u32 bad_room;    // the room k at which a given-up snapshot left a file or blocks behind (+1)
};
Room *room() { return shared_page<Room>(); }
Room *const g_room_at_start = room();

u32 ru_blocks_left() {
    const FsQuota *q = fs_quota_of("ru/");
    return q->limit - q->used;
}

// Fills the "ru/" quota to its last block, then gives it back one block at a time: every
// snapshot that does not fit is given up with no file and no block left behind, until one fits.
int snapshots_in_a_full_quota() {
    fsclient::wait_ready();
    Room &out = *room();
    char name[FS_NAME_BYTES];
    u32 big = 0;
    while (ru_blocks_left() > FS_HEADER_POINTERS + 1) {
        std::snprintf(name, sizeof name, "ru/big%u", big++);
        FS_REQUIRE(fstest::create(name, FS_HEADER_POINTERS * FS_BLOCK_BYTES) == FS_DONE);
    }
    u32 small = 0;
    while (ru_blocks_left() > 0) {
        std::snprintf(name, sizeof name, "ru/small%u", small++);
        FS_REQUIRE(fstest::create(name) == FS_DONE);
    }
    FS_REQUIRE(small > 20);
    for (u32 k = 0; k < 20; ++k) {
        if (k > 0) {
            std::snprintf(name, sizeof name, "ru/small%u", --small);
            FS_REQUIRE(fstest::remove_file(name) == FS_DONE);
        }
        FS_REQUIRE(ru_blocks_left() == k);
        static u32 result;
        ksem_init(&g_written, 0);
        dbsnap_write("ru/disco", [](u32 r, void *) { result = r; ksem_post(&g_written); }, nullptr);
        ksem_wait(&g_written);
        if (result == DBSNAP_WRITTEN) {
            const std::vector<u8> bytes = fsclient::read_file("ru/disco");
            fsclient::put_host_file(g_out, std::string(bytes.begin(), bytes.end()));
            out.recorded = evlog_test_seen(DBSNAP_EVLOG_FAILED) ? 1 : 0;
            return 0;
        }
        ++out.failures;
        out.results |= result == DBSNAP_FS_FAILED ? 1u << k : 0;
        if (out.bad_room == 0 && (fs_exists("ru/disco") != 0 || ru_blocks_left() != k)) {
            out.bad_room = k + 1;
        }
    }
    return -1;
}

TEST(DbSnap, ASnapshotWithoutRoomIsGivenUpWithNoFileLeftAndTheCallerHearsIt) {
    g_out = testing::TempDir() + std::to_string(getpid()) + "_dbsnap_room.bin";
    *room() = Room{};
    sim::Board board;
    program(board);
    const sim::Boot b = board.boot(snapshots_in_a_full_quota);
    ASSERT_EQ(b.ended, sim::Ended::RETURNED) << boot_end_name(b.ended) << " " << b.code;
    ASSERT_EQ(b.code, 0);
    const Room r = *room();
    EXPECT_GE(r.failures, 3u) << "the create and then the writes found no room";
    EXPECT_EQ(r.results, (1u << r.failures) - 1) << "each given up with the file system's failure";
    EXPECT_EQ(r.bad_room, 0u) << "a given-up snapshot left its file or blocks behind";
    EXPECT_EQ(r.recorded, 1u);
    // The one that fitted is whole.
    const std::string file = fsclient::get_host_file(g_out);
    Reader reader{file};
    reader.take(4);
    Section s0;
    Section s3;
    ASSERT_TRUE(read_section(reader, &s0));
    ASSERT_TRUE(read_section(reader, &s3));
    EXPECT_EQ(reader.pos, file.size());
}

// ---- the encoder alone ----------------------------------------------------------------------

TEST(DbSnapEmit, BitsPackFromBitZeroAndTheNextValueStartsANewByte) {
    DbSnapState s{};  // no file: position 0, so a write is due at 512 bytes
    for (u32 v : {1u, 0u, 1u, 1u, 0u, 0u, 0u, 1u, 1u, 1u}) {
        dbsnap_emit(&s, DBSNAP_BIT, v);
    }
    dbsnap_emit(&s, DBSNAP_U16, 0xABCD);
    dbsnap_emit(&s, DBSNAP_BIT, 1);
    dbsnap_emit_text(&s, "hi");
    dbsnap_emit(&s, DBSNAP_U32, 0x01020304);
    const std::vector<u8> got(s.buffer, s.buffer + s.fill);
    EXPECT_EQ(got, (std::vector<u8>{0x8D, 0x03, 0xAB, 0xCD, 0x01, 'h', 'i', 0, 1, 2, 3, 4}));
    EXPECT_EQ(s.bit_count, 0u);

    // A write is due once the bytes left in the file's current 512-byte block are buffered.
    DbSnapState t{};
    int due = 0;
    for (u32 k = 0; k < 127; ++k) {
        due = dbsnap_emit(&t, DBSNAP_U32, k);
    }
    EXPECT_EQ(due, 0);
    EXPECT_EQ(dbsnap_emit(&t, DBSNAP_U32, 0), 1);
    EXPECT_EQ(t.fill, 512u);
}

}  // namespace
