// tests/sim/codeplug_test.cpp: the codeplug tool. Descriptions build images that read back into
// the same description; the firmware opens what the tool programmed and reads back every value
// of the description; the tool reads back, byte for byte, what the firmware's writer laid out.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "platform/kernel/kernel.h"
#include "runtime/message.h"
#include "runtime/task.h"
#include "sim/codeplug/codeplug.h"
#include "sim/codeplug/program.h"
#include "sim/supervisor.h"
#include "storage/config_db.h"
#include "storage/config_get.h"
#include "storage/config_read.h"
#include "storage/config_write.h"
#include "storage/lbm.h"

namespace {

// Database 1 with its info record, and a record whose fields sit at awkward places: a 32-bit
// field at bit 14 (three words), byte areas at odd addresses, texts of each width behind length
// prefixes, a negative value, absent fields, and enough instances to cross 512-byte blocks.
const char *const kCrossDescription = R"(
database 1
highest 60

record 39                # info
  field 0 bits 16
  field 1 bits 8 count 40 length 1
  field 2 bits 8 count 16
  instance 0
    0 = 443
    1 = "QV3510 P25 phase 2 portable"
    2 = "RADIO-DB1-SCHEMA"

record 34               # the language, read at every start
  fields 0-24 bits 8
  field 25 bits 8 count 8 length 1
  instance 0
    25 = "en"

record 5
  fields 12              # 8 to 11 absent
  size 400               # 20 spare bits stay erased
  field 0 bits 14
  field 1 bits 32        # at bit 14: three words
  field 2 bits 8 count 5 # bytes from bit 46
  field 3 bits 7 count 16 length 1
  field 4 bits 16 count 8 length 2
  field 5 bits 1
  field 6 bits 5
  field 7 bits 8 count 3
  instances 40
  instance 0
    0 = 0x3FFF
    1 = 0xDEADBEEF
    2 = 1, 2, 3, 4, 0xFF
    3 = "ABC"
    4 = "Grüße Ω"
    5 = 1
    6 = -1
    7 = "xy"
  instance 1
    1 = 4294967295
    3 = ""
    4 = "😀"
  instance 39
    0 = 1
    1 = 1
    3 = "last instance"
    7 = 9, 8, 7

record 6                 # no instances, fields all absent
  fields 3
  instances 0

record 60                # after the large record, in the next block
  field 0 bits 24
  field 1 bits 8 count 2
  instance 0
    0 = 0xABCDEF
    1 = 5, 6
)";

codeplug::Description parse_ok(const std::string &text) {
    codeplug::Description d;
    std::string error;
    EXPECT_TRUE(codeplug::parse(text, &d, &error)) << error;
    return d;
}

codeplug::Images build_ok(const codeplug::Description &d) {
    codeplug::Images images;
    std::string error;
    EXPECT_TRUE(codeplug::build_all(d, &images, &error)) << error;
    return images;
}

// ---- the tool alone --------------------------------------------------------------------------

TEST(Codeplug, DescriptionReadsBackAsItselfAndBuildsTheSameBytes) {
    for (const std::string &path : {codeplug::default_path(), std::string()}) {
        SCOPED_TRACE(path.empty() ? "cross description" : path);
        codeplug::Description d;
        std::string error;
        if (path.empty()) {
            d = parse_ok(kCrossDescription);
        } else {
            ASSERT_TRUE(codeplug::parse_file(path, &d, &error)) << error;
        }
        const codeplug::Images images = build_ok(d);
        codeplug::Description back;
        for (u32 n = 0; n < DB_COUNT; ++n) {
            if (!images[n].empty()) {
                ASSERT_TRUE(codeplug::read(images[n], n, &back[n], &error)) << n << ": " << error;
            }
        }
        const std::string text = codeplug::format(back);
        const codeplug::Description again = parse_ok(text);
        EXPECT_EQ(codeplug::format(again), text);
        EXPECT_EQ(build_ok(again), images) << text;
    }
}

TEST(Codeplug, ValuesLandWhereTheFormatPutsThem) {
    const codeplug::Images images = build_ok(parse_ok(kCrossDescription));
    std::vector<u8> image = images[1];
    DbMemImage mem{image.data(), static_cast<u32>(image.size()), 0, 0};
    ASSERT_EQ(db_mem_check(&mem), 60);
    mem.highest = 60;
    struct Case {
        u32 field, instance, element, value;
    };
    const Case cases[] = {
        {0, 0, 0, 0x3FFF},     {1, 0, 0, 0xDEADBEEF}, {2, 0, 4, 0xFF},  {3, 0, 0, 'A'},
        {3, 0, 2, 'C'},        {4, 0, 2, 0xFC},       {4, 0, 6, 0x3A9}, {5, 0, 0, 1},
        {6, 0, 0, 31},         {7, 0, 1, 'y'},        {7, 0, 2, 0},     {1, 1, 0, 0xFFFFFFFF},
        {4, 1, 0, 0xD83D},     {4, 1, 1, 0xDE00},     {1, 39, 0, 1},    {7, 39, 2, 7},
    };
    for (const Case &c : cases) {
        u32 v = 0;
        EXPECT_EQ(db_mem_read_field(&mem, db_field_id(1, 5, c.field), static_cast<u16>(c.instance),
                                    static_cast<u16>(c.element), &v),
                  0u)
            << c.field << "/" << c.instance << "/" << c.element;
        EXPECT_EQ(v, c.value) << c.field << "/" << c.instance << "/" << c.element;
    }
    // The 32-bit field at bit 14 of instance 0: the data base is 8 bytes after the header, with
    // 8 prefix bytes before instance 0; bits 14-15 of its word 0, all of word 1, bits 0-13 of
    // word 2.
    const u32 header = (db_get_u32(image.data() + 12 + 4 * 5) + 1) * 2;
    const u8 *data = image.data() + header + 8 + 8;
    EXPECT_EQ(be16_get(data) >> 14, 0xDEADBEEFu & 3);
    EXPECT_EQ(be16_get(data + 2), (0xDEADBEEFu >> 2) & 0xFFFF);
    EXPECT_EQ(be16_get(data + 4) & 0x3FFF, 0xDEADBEEFu >> 18);
    // Record 60 lies beyond the first block, and record 5 spans blocks.
    EXPECT_GT((db_get_u32(image.data() + 12 + 4 * 60) + 1) * 2, 2 * DB_BLOCK_BYTES);
}

// The default configuration holds every UI text its screens name in normal use (a text it lacks
// shows "Err3" and records an event): the list titles, the key lock's notices and the alerts of
// a request's result.
TEST(Codeplug, TheDefaultConfigurationHoldsTheTextsItsScreensName) {
    std::string error;
    codeplug::Description d;
    ASSERT_TRUE(codeplug::parse_file(codeplug::default_path(), &d, &error)) << error;
    const codeplug::Record *texts = nullptr;
    for (const codeplug::Record &r : d[2].records) {
        texts = r.number == 90 ? &r : texts;
    }
    ASSERT_NE(texts, nullptr);
    const struct {
        u32 id;
        const char *what;
    } kTexts[] = {{15, "the channel list's title"},  {77, "the zone list's title"},
                  {284, "the key lock on"},          {285, "the key lock off"},
                  {286, "a key the lock refuses"},   {22, "a request's result alert"},
                  {131, "a request's result alert"}, {140, "a request's result alert"},
                  {178, "a request's result alert"}, {381, "a request's result alert"},
                  {1005, "a request's result alert"}, {1006, "a request's result alert"}};
    for (const auto &t : kTexts) {
        ASSERT_LT(t.id, texts->instances.size()) << t.what;
        const auto field = texts->instances[t.id].find(0);
        EXPECT_TRUE(field != texts->instances[t.id].end() && !field->second.empty())
            << "text " << t.id << ": " << t.what;
    }
}

TEST(Codeplug, MistakesAreRefusedWithTheirLine) {
    struct Case {
        std::string text;
        std::string error;
    };
    const Case cases[] = {
        {"record 3\n", "line 1: a description starts with 'database N'"},
        {"database 4\n", "line 1: 'database' takes one number from 0 to 3"},
        {"database 1\nrecord 3\n  field 1 bits 8\n", "line 3: the next field group starts at field 0"},
        {"database 1\nrecord 3\n  field 0 bits 33\n", "line 3: bad 'bits 33'"},
        {"database 1\nrecord 3\n  field 0 bits 8 length 1\n", "line 3: a length-prefixed field needs"},
        {"database 1\nrecord 3\n  field 0 bits 4\n  instance 0\n    0 = 16\n",
         "line 5: '16' is not a number of 4 bits"},
        {"database 1\nrecord 3\n  field 0 bits 8 count 2\n  instance 0\n    0 = 1, 2, 3\n",
         "line 5: field 0 holds at most 2 elements"},
        {"database 1\nrecord 3\n  field 0 bits 7 count 4\n  instance 0\n    0 = \"é\"\n",
         "line 5: U+00E9 has no 7-bit character"},
        {"database 1\nrecord 3\n  field 0 bits 12 count 4\n  instance 0\n    0 = \"a\"\n",
         "line 5: a text needs 7-, 8- or 16-bit elements"},
        {"database 1\nrecord 3\n  instance 2\n  instance 1\n", "line 4: instances come in order"},
        {"database 1\nrecord 3\n  field 0 bits 8\n  instances 1\n  instance 0\n  instance 1\n",
         "values for 2 instances, 1 declared"},
        {"database 1\nrecord 3\n  field 0 bits 8\n  size 4\n", "size 4 is below its fields' 8 bits"},
        {"database 1\nrecord 3\nrecord 3\n", "line 3: record 3 is described twice"},
        {"database 1\nrecord 3\n  frequency 5\n", "line 3: unknown statement 'frequency'"},
        // The group's field count is its prefix byte, and 255 there ends the groups.
        {"database 1\nrecord 3\n  fields 0-254 bits 1\n",
         "line 3: a field group holds at most 254 fields"},
        {"", "the description describes no database"},
        {"# only a comment\n\n", "the description describes no database"},
        {"database 1\nrecord 3\n  field 0 bits 8 count 2\n  instance 0\n    0 = 1,\n",
         "line 5: the values end with a comma"},
        {"database 1\nrecord 3\n  field 0 bits 8 count 2\n  instance 0\n    0 = 1,, 2\n",
         "line 5: an empty value"},
        {"database 1\nrecord 3\n  field 0 bits 8 count 2\n  instance 0\n    0 = , 1\n",
         "line 5: an empty value"},
        // A long word is cut in the error.
        {"database 1\nrecord 3\n  " + std::string(1'000'000, 'x') + " 5\n",
         "line 3: unknown statement '" + std::string(40, 'x') + "... (1000000 characters)'"},
    };
    for (const Case &c : cases) {
        codeplug::Description d;
        std::string error;
        EXPECT_FALSE(codeplug::parse(c.text, &d, &error)) << c.text.substr(0, 80);
        EXPECT_NE(error.find(c.error), std::string::npos) << c.text.substr(0, 80) << " gave: "
                                                          << error.substr(0, 200);
        EXPECT_LT(error.size(), 200u);
    }
    // A folder is no description.
    codeplug::Description folder;
    std::string folder_error;
    EXPECT_FALSE(codeplug::parse_file(testing::TempDir(), &folder, &folder_error));
    EXPECT_NE(folder_error.find("is a folder, not a description"), std::string::npos)
        << folder_error;
    // A description that parses but does not fit its volume (8 blocks for database 3).
    codeplug::Description big = parse_ok(
        "database 3\nrecord 3\n  field 0 bits 32 count 100\n  instances 20\n");
    codeplug::Images images;
    std::string error;
    EXPECT_FALSE(codeplug::build_all(big, &images, &error));
    EXPECT_NE(error.find("does not fit"), std::string::npos) << error;
}

// A database whose highest record is 255, with and without a record 255, reads back as described.
TEST(Codeplug, Record255ReadsBackAsDescribed) {
    const char *const texts[] = {
        "database 2\nhighest 255\nrecord 1\n  field 0 bits 16\n  instance 0\n    0 = 7\n",
        "database 2\nrecord 1\n  field 0 bits 16\n  instance 0\n    0 = 7\n"
        "record 255\n  field 0 bits 8 count 3\n  instances 2\n  instance 1\n    0 = 1, 2, 3\n",
    };
    for (const char *text : texts) {
        SCOPED_TRACE(text);
        const codeplug::Description d = parse_ok(text);
        const codeplug::Images images = build_ok(d);
        ASSERT_FALSE(images[2].empty());
        codeplug::Description back;
        std::string error;
        ASSERT_TRUE(codeplug::read(images[2], 2, &back[2], &error)) << error;
        EXPECT_EQ(codeplug::format(back), codeplug::format(d));
        EXPECT_EQ(back[2].records.size(), d[2].records.size());
    }
}

// A small image can describe a great many values that hold nothing: 65,535 instances of 200
// fields without elements fit 4 KB. Reading it back keeps nothing for them (the description of
// an instance leaves out what holds nothing), so it takes no more memory than the image's values.
TEST(Codeplug, EmptyFieldsOfManyInstancesReadBackAsNothing) {
    const codeplug::Description d =
        parse_ok("database 3\nrecord 3\n  fields 0-199 bits 8 count 0\n  instances 65535\n");
    const codeplug::Images images = build_ok(d);
    ASSERT_EQ(images[3].size(), 4096u);
    codeplug::Description back;
    std::string error;
    ASSERT_TRUE(codeplug::read(images[3], 3, &back[3], &error)) << error;
    ASSERT_EQ(back[3].records.size(), 1u);
    const codeplug::Record &r = back[3].records[0];
    ASSERT_EQ(r.instances.size(), 65535u);
    size_t kept = 0;
    for (const auto &instance : r.instances) {
        kept += instance.size();
    }
    EXPECT_EQ(kept, 0u);
    EXPECT_EQ(codeplug::format(back), codeplug::format(d));
}

TEST(Codeplug, BrokenImagesAreRefused) {
    const codeplug::Images images = build_ok(parse_ok(kCrossDescription));
    codeplug::Database db;
    std::string error;
    std::vector<u8> bad = images[1];
    bad[2] ^= 1;  // format word
    EXPECT_FALSE(codeplug::read(bad, 1, &db, &error));
    bad = images[1];
    bad[100] ^= 0x10;  // a byte under the check word
    EXPECT_FALSE(codeplug::read(bad, 1, &db, &error));
    EXPECT_NE(error.find("image check"), std::string::npos) << error;
    EXPECT_FALSE(codeplug::read(std::vector<u8>(8, 0xFF), 1, &db, &error));
}

// ---- with the firmware -----------------------------------------------------------------------

// In the firmware: every value of the description read back through the readers. 0 when all
// match, else the number of mismatches (each one printed).
codeplug::Description g_expected;

int check_values() {
    int wrong = 0;
    const auto miss = [&](const std::string &what) {
        std::fprintf(stderr, "mismatch: %s\n", what.c_str());
        ++wrong;
    };
    for (u32 n = 0; n < DB_COUNT; ++n) {
        const codeplug::Database &db = g_expected[n];
        if (!db.present) {
            continue;
        }
        if (!db_is_open(n)) {
            miss("database " + std::to_string(n) + " is not open");
            continue;
        }
        for (const codeplug::Record &r : db.records) {
            const u32 rid = db_field_id(n, r.number, 0xFF);
            if (db_record_count(nullptr, rid) != r.instances.size()) {
                miss("instance count of record " + std::to_string(r.number));
                continue;
            }
            for (u32 f = 0; f < r.field_count; ++f) {
                const codeplug::Group *g = nullptr;
                for (const codeplug::Group &gr : r.groups) {
                    if (f >= gr.first && f < u32{gr.first} + gr.n) {
                        g = &gr;
                    }
                }
                for (u32 k = 0; k < r.instances.size(); ++k) {
                    const u32 id = db_field_id(n, r.number, f);
                    if (g == nullptr) {
                        if (db_has_instance(nullptr, id, k)) {
                            miss("field " + std::to_string(f) + " of record " +
                                 std::to_string(r.number) + " should be absent");
                        }
                        continue;
                    }
                    const auto it = r.instances[k].find(static_cast<u8>(f));
                    const std::vector<u32> none;
                    const std::vector<u32> &values = it == r.instances[k].end() ? none : it->second;
                    const u32 count = g->length_bytes != 0 ? static_cast<u32>(values.size())
                                                           : g->count;
                    if (db_field_element_count(nullptr, id, static_cast<u16>(k)) != count) {
                        miss("element count of " + std::to_string(id));
                        continue;
                    }
                    for (u32 e = 0; e < count; ++e) {
                        const u32 want = e < values.size() ? values[e] : 0;
                        const u32 got = db_read_field(nullptr, id, static_cast<u16>(k),
                                                      static_cast<u16>(e), 32, false, false);
                        if (got != want) {
                            miss("field " + std::to_string(id) + " instance " +
                                 std::to_string(k) + " element " + std::to_string(e) + ": " +
                                 std::to_string(got) + " for " + std::to_string(want));
                        }
                    }
                }
            }
        }
    }
    return wrong;
}

// The texts of the cross description through the text reader (UTF-8 out).
int check_texts() {
    struct Text {
        u32 field;
        u16 instance;
        const char *utf8;
    };
    const Text texts[] = {
        {3, 0, "ABC"}, {4, 0, "Grüße Ω"}, {4, 1, "\xF0\x9F\x98\x80"}, {3, 39, "last instance"},
        {3, 1, ""},
    };
    int wrong = 0;
    for (const Text &t : texts) {
        char out[64];
        const u16 n = db_read_string(nullptr, db_field_id(1, 5, t.field), t.instance,
                                     sizeof out - 1, 0, out, false);
        out[n] = '\0';
        if (std::strcmp(out, t.utf8) != 0) {
            std::fprintf(stderr, "text %u/%u: '%s' for '%s'\n", t.field, t.instance, out, t.utf8);
            ++wrong;
        }
    }
    return wrong;
}

int check_cross() { return check_values() + check_texts(); }

// The typed getters over the default configuration's networks and channels.
int check_default_getters() {
    int wrong = 0;
    wrong += cfg_network_type(0) != 1;
    wrong += cfg_network_suid(0) != ((u64{0xBEE00} << 36) | (u64{0x1A5} << 24) | 1001);
    wrong += cfg_channel_system_kind(0) != 1;
    wrong += cfg_network_type(1) != 0;             // conventional P25
    wrong += cfg_channel_system_kind(1) != 5;
    wrong += cfg_network_type(2) != 3;             // P25 trunked
    wrong += cfg_channel_system_kind(2) != 5;      // a control channel of network 2
    wrong += cfg_channel_system_kind(5) != 0;  // no channel 5: the default
    return wrong;
}

TEST(CodeplugBoard, TheDefaultConfigurationOpensAndReadsBack) {
    std::string error;
    ASSERT_TRUE(codeplug::parse_file(codeplug::default_path(), &g_expected, &error)) << error;
    sim::Board board;
    const sim::Boot programmed = codeplug::program(board, codeplug::default_images());
    ASSERT_EQ(programmed.ended, sim::Ended::RETURNED);
    EXPECT_EQ(programmed.code, 4u);  // all four volumes were written
    const sim::Boot opened = board.boot([] { return db_all_open() ? check_values() : -1; });
    EXPECT_EQ(opened.ended, sim::Ended::RETURNED);
    EXPECT_EQ(opened.code, 0u);
    const sim::Boot getters = board.boot(check_default_getters);
    EXPECT_EQ(getters.ended, sim::Ended::RETURNED);
    EXPECT_EQ(getters.code, 0u);
    // Programming the same images again writes nothing.
    const sim::Boot again = codeplug::program(board, codeplug::default_images());
    EXPECT_EQ(again.ended, sim::Ended::RETURNED);
    EXPECT_EQ(again.code, 0u);
}

TEST(CodeplugBoard, TheFirmwareOpensWhatTheToolWrote) {
    g_expected = parse_ok(kCrossDescription);
    sim::Board board;
    const sim::Boot programmed = codeplug::program(board, build_ok(g_expected));
    ASSERT_EQ(programmed.ended, sim::Ended::RETURNED);
    EXPECT_EQ(programmed.code, 1u);
    const sim::Boot opened = board.boot(check_cross);
    EXPECT_EQ(opened.ended, sim::Ended::RETURNED);
    EXPECT_EQ(opened.code, 0u);
}

// In the firmware: record 255 of database 3 answers the same before and after lookups of other
// records and after its own answer.
bool g_record_255;

int check_record_255() {
    int wrong = check_values();
    const u32 rid = db_field_id(3, 255, 0xFF);
    for (int round = 0; round < 3; ++round) {
        wrong += db_read_field(nullptr, db_field_id(3, 3, 0), 0, 0, 32, false, false) != 0;
        for (int again = 0; again < 2; ++again) {
            wrong += db_record_count(nullptr, rid) != (g_record_255 ? 1 : 0);
            wrong += db_has_instance(nullptr, db_field_id(3, 255, 0), 0) != g_record_255;
        }
        if (g_record_255) {
            wrong += db_read_field(nullptr, db_field_id(3, 255, 0), 0, 0, 32, false, false) !=
                     0x2552;
        }
    }
    return wrong;
}

TEST(CodeplugBoard, Record255IsFoundOrAbsentLikeAnyOther) {
    std::ifstream in(codeplug::default_path());
    std::stringstream text;
    text << in.rdbuf();
    for (const bool present : {false, true}) {
        SCOPED_TRACE(present ? "record 255 present" : "record 255 absent");
        // Database 3 is the last one the default configuration describes.
        g_expected = parse_ok(text.str() + (present ? "\nrecord 255\n  field 0 bits 16\n"
                                                      "  instance 0\n    0 = 0x2552\n"
                                                    : "\nhighest 255\n"));
        ASSERT_EQ(g_expected[3].highest, 255);
        g_record_255 = present;
        sim::Board board;
        const sim::Boot programmed = codeplug::program(board, build_ok(g_expected));
        ASSERT_EQ(programmed.ended, sim::Ended::RETURNED);
        const sim::Boot checked = board.boot(check_record_255);
        EXPECT_EQ(checked.ended, sim::Ended::RETURNED);
        EXPECT_EQ(checked.code, 0u);
    }
}

// In the firmware: the firmware's writer lays out g_expected's database 1 afresh in the
// DATABASE task, one step after the other, and commits it.
struct WriterRun {
    std::vector<std::function<void(DbWriter *)>> steps;
    size_t next = 0;
    DbWriter *writer = nullptr;
    bool in_step = false, step_done = false, committing = false;
    u32 refused = 0;
    LbmRequest request{};
    KSem done;
};
WriterRun g_run;

void run_steps();

void writer_on_flash(void *) { ksem_post(&g_run.done); }

void writer_completion(DbWriter *, u32 status, void *) {
    g_run.refused += status != DB_WRITE_DONE ? 1 : 0;
    if (g_run.committing) {
        return;
    }
    if (g_run.in_step) {
        g_run.step_done = true;
        return;
    }
    run_steps();
}

void run_steps() {
    while (g_run.next < g_run.steps.size()) {
        g_run.in_step = true;
        g_run.step_done = false;
        g_run.steps[g_run.next++](g_run.writer);
        g_run.in_step = false;
        if (!g_run.step_done) {
            return;  // the completion continues in the DATABASE task
        }
    }
    g_run.committing = true;
    db_writer_commit(&g_run.writer, writer_on_flash, nullptr);
}

void writer_granted(LbmRequest *, int status, LbmVersion *version) {
    if (status != LBM_OK) {
        g_run.refused = 1000;
        ksem_post(&g_run.done);
        return;
    }
    g_run.writer = db_writer_open(&version, writer_completion, nullptr, false);
    const codeplug::Database &db = g_expected[1];
    db_writer_begin_layout(g_run.writer, db.highest);
    run_steps();
}

void writer_start(void *) {
    g_run.request = LbmRequest{nullptr, nullptr, 1, writer_granted};
    lbm_submit_request(&g_run.request);
}

std::vector<u8> g_tool_image;

int write_with_the_firmware() {
    const codeplug::Database &db = g_expected[1];
    for (const codeplug::Record &r : db.records) {
        const DbRecordDef def{r.instance_bits, static_cast<u16>(r.instances.size()),
                                r.prefix_bytes, r.field_count};
        const u8 number = r.number;
        g_run.steps.push_back([number, def](DbWriter *w) { db_writer_add_record(w, number, &def); });
        for (size_t gi = 0; gi < r.groups.size(); ++gi) {
            const codeplug::Group g = r.groups[gi];
            const DbFieldShape shape{g.width, g.length_bytes, g.count};
            g_run.steps.push_back([number, gi, g, shape](DbWriter *w) {
                db_writer_add_fields(w, number, static_cast<u8>(gi), g.first, g.n, &shape);
            });
        }
    }
    for (const codeplug::Record &r : db.records) {
        for (size_t k = 0; k < r.instances.size(); ++k) {
            for (const codeplug::Group &g : r.groups) {
                for (u32 f = g.first; f < u32{g.first} + g.n; ++f) {
                    const u32 id = db_field_id(1, r.number, f);
                    const auto it = r.instances[k].find(static_cast<u8>(f));
                    const std::vector<u32> values =
                        it == r.instances[k].end() ? std::vector<u32>{} : it->second;
                    const u16 inst = static_cast<u16>(k);
                    const u32 count =
                        g.length_bytes != 0 ? static_cast<u32>(values.size()) : g.count;
                    if (g.length_bytes != 0) {
                        g_run.steps.push_back([id, inst, count](DbWriter *w) {
                            db_write_count(w, id, inst, static_cast<u16>(count));
                        });
                    }
                    for (u32 e = 0; e < count; ++e) {
                        const u32 v = e < values.size() ? values[e] : 0;
                        g_run.steps.push_back([id, inst, e, v](DbWriter *w) {
                            db_write_field(w, id, inst, static_cast<u16>(e), 32, v);
                        });
                    }
                }
            }
        }
    }
    ksem_init(&g_run.done, 0);
    msg_post_call(TASK_DATABASE, writer_start);
    ksem_wait(&g_run.done);
    if (g_run.refused != 0) {
        return 1000 + static_cast<int>(g_run.refused);
    }
    // The tool reads back what the writer wrote, and it is the tool's own image byte for byte.
    std::vector<u8> volume;
    if (!codeplug::read_volume(1, &volume)) {
        return 2000;
    }
    codeplug::Description back;
    std::string error;
    if (!codeplug::read(volume, 1, &back[1], &error)) {
        std::fprintf(stderr, "read back: %s\n", error.c_str());
        return 3000;
    }
    codeplug::Description want;
    want[1] = g_expected[1];
    if (codeplug::format(back) != codeplug::format(want)) {
        std::fprintf(stderr, "read back:\n%s\n", codeplug::format(back).c_str());
        return 4000;
    }
    if (volume != g_tool_image) {
        return 5000;
    }
    // The commit installed it: the readers see every value.
    return check_cross();
}

TEST(CodeplugBoard, TheToolReadsBackWhatTheFirmwaresWriterWrote) {
    g_expected = parse_ok(kCrossDescription);
    g_tool_image = build_ok(g_expected)[1];
    sim::Board board;
    const sim::Boot wrote = board.boot(write_with_the_firmware);
    EXPECT_EQ(wrote.ended, sim::Ended::RETURNED);
    EXPECT_EQ(wrote.code, 0u);
    // And the next start opens it.
    const sim::Boot opened = board.boot(check_cross);
    EXPECT_EQ(opened.ended, sim::Ended::RETURNED);
    EXPECT_EQ(opened.code, 0u);
}

}  // namespace
