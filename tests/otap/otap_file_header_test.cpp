// tests/otap/otap_file_header_test.cpp: the OTAP file header read from files on a booted board:
// the parser's rejection table with its OTAP log lines, entries that would run past their area
// or the file (refused, never read), the header written back, and the data CRC-32 in steps.
#include "otap/transfer/otap_file_header.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "otap/transfer/otap_log.h"
#include "storage/fs_volume.h"
#include "tests/otap/otap_board.h"
#include "tests/storage/fs_client_helpers.h"

namespace {

using namespace otaptest;
using fstest::shared;

struct HeaderCase {
    const char *name;
    FileSpec spec;
    bool accepted;
    const char *log_line;  // the line the parse leaves in the OTAP log ("" for none)
    int cut = -1;          // the file ends after this many bytes
};

const Bytes kData = {1, 2, 3, 4, 5, 6, 7, 8, 9};

const std::vector<HeaderCase> &header_cases() {
    static const std::vector<HeaderCase> cases = {
        {"no entries", {.data = kData}, true, ""},
        {"one entry of length 0", {.tlvs = {{7, {}}}, .data = kData}, true, ""},
        {"three entries", {.tlvs = {{1, {0xAA}}, {2, Bytes(255, 0x5A)}, {254, {1, 2}}}, .data = kData},
         true, ""},
        {"format 3", {.format = 3, .data = kData}, true, ""},
        {"exactly 18 bytes", {}, true, ""},
        {"extra bytes after the data", {.data = kData, .tail = {9, 9, 9}}, true, ""},
        // Only the terminator while the length says 1: the CRC over the 18 bytes decides.
        {"terminator only, CRC over the fixed bytes",
         {.data = kData, .header_length = 1, .area_extra = {0xFF}},
         true, "File Header: Header length was bad 1 (0)"},
        {"empty file", {}, false, "File Header: Empty file", 0},
        {"format id 1", {.format_id = 1}, false, "File Header: Format Id was wrong"},
        {"17 bytes", {}, false, "File Header: File wasn't deemed big enough", 17},
        {"SUFI all ones", {.sufi = 0xFFFFFFFF}, false,
         "File Header: SUFI didn't check out, read 4294967295"},
        {"format 4", {.format = 4}, false, "File Header: Format was wrong 4"},
        {"data beyond the file", {.data = kData, .data_length = 10}, false,
         "File Header: Bad length 9 < 10"},
        {"terminator only, wrong CRC",
         {.data = kData, .header_length = 1, .crc = 0x1234, .area_extra = {0xFF}}, false,
         "File Header: CRC was bad 4660"},
        {"wrong CRC", {.data = kData, .crc = 0x1234}, false, "File Header: CRC was bad 4660"},
        {"no terminator in the area",
         {.tlvs = {{1, {0}}}, .data = kData, .header_length = 3}, false,
         "File Header: Couldn't find the terminator"},
        // An entry whose length reaches past its area, at the end of the file: never read.
        {"entry length past the area and the file",
         {.tlvs = {{1, Bytes(200, 0)}}, .header_length = 4}, false,
         "File Header: Entry 1 runs past the header (202 > 4)", 22},
        {"tag at the area's last byte", {.tlvs = {{6, {}}}, .header_length = 1}, false,
         "File Header: Entry 6 runs past the header (2 > 1)", 19},
    };
    return cases;
}

u32 check_case(const HeaderCase &c) {
    Bytes file = build_file(c.spec);
    if (c.cut >= 0) {
        file.resize(static_cast<size_t>(c.cut));
    }
    fsclient::write_file("ru/t/case", file.data(), static_cast<u32>(file.size()));
    FileHandle *h = nullptr;
    if (fs_open(&h, "ru/t/case") != 0) {
        return 9;
    }
    OtapFileHeader *hdr = otap_parse_file_header(h);
    u32 result = 0;
    if (hdr != nullptr) {
        u32 tlvs = 0;
        for (const OtapHdrTlv *t = hdr->tlvs; t != nullptr; t = t->next) {
            ++tlvs;
        }
        const bool fields = otap_hdr_sufi(hdr) == c.spec.sufi &&
                            otap_hdr_format(hdr) == c.spec.format &&
                            otap_hdr_data_length(hdr) == c.spec.data.size() &&
                            otap_hdr_data_crc(hdr) == crc32_zlib(c.spec.data) &&
                            tlvs == c.spec.tlvs.size();
        result = fields ? 1 : 2;
        // Written back, the header is the file's first bytes (when its length was right).
        if (c.spec.header_length < 0) {
            Bytes again(otap_hdr_size(hdr));
            if (otap_hdr_serialize(hdr, again.data(), static_cast<u32>(again.size())) !=
                    again.size() ||
                !std::equal(again.begin(), again.end(), file.begin()) ||
                fs_tell(h) != again.size()) {
                result = 3;
            }
        }
        otap_hdr_free(hdr);
    }
    fs_close(&h);
    return result;
}

int parse_every_case() {
    fsclient::wait_ready();
    otap_log_set_level(OTAP_LOG_LEVEL_ALL);
    otap_log_start();
    const auto &cases = header_cases();
    for (size_t i = 0; i < cases.size(); ++i) {
        otap_log_print(0, "case %zu", i);
        shared()->words[i] = check_case(cases[i]);
    }
    otap_log_stop();
    return 0;
}

TEST(OtapFileHeader, RejectionTableWithItsLogLines) {
    sim::Board board;
    ASSERT_TRUE(passes(board, parse_every_case));
    const std::string log = text_of(board, "ru/l/system");
    const auto &cases = header_cases();
    for (size_t i = 0; i < cases.size(); ++i) {
        const HeaderCase &c = cases[i];
        SCOPED_TRACE(c.name);
        EXPECT_EQ(shared()->words[i], c.accepted ? 1u : 0u);
        const std::string marker = "case " + std::to_string(i) + "\n";
        const size_t from = log.find(marker);
        ASSERT_NE(from, std::string::npos);
        const size_t to = log.find("case ", from + marker.size());
        const std::string lines = log.substr(from + marker.size(), to - from - marker.size());
        if (*c.log_line == '\0') {
            EXPECT_EQ(lines, "");
        } else {
            EXPECT_NE(lines.find(c.log_line), std::string::npos) << lines;
        }
    }
}

// The data CRC-32 in steps of 128 bytes, and regions that reach past the end of the file.
int crc_steps() {
    fsclient::wait_ready();
    Bytes data(300);
    for (size_t i = 0; i < data.size(); ++i) {
        data[i] = static_cast<u8>(i * 7);
    }
    const Bytes good = build_file({.data = data});
    const Bytes bad = build_file({.data = data, .data_crc = 1});
    for (const Bytes *f : {&good, &bad}) {
        fsclient::write_file("ru/t/crc", f->data(), static_cast<u32>(f->size()));
        FileHandle *h = nullptr;
        FS_REQUIRE(fs_open(&h, "ru/t/crc") == 0);
        OtapCrcCheck check{};
        u32 steps = 0;
        while (otap_data_crc_step(h, &check)) {
            ++steps;
        }
        FS_REQUIRE(steps == 3 && check.phase == OTAP_CRC_COMPLETE);  // header, 128, 128, 44
        FS_REQUIRE((check.crc == check.expected) == (f == &good));
        FS_REQUIRE(check.crc == crc32_zlib(data));
        FS_REQUIRE(!otap_data_crc_step(h, &check));
        // A region past the end is cut at the end instead of reading beyond it.
        const u32 size = fs_size(h);
        const Bytes last(f->end() - 10, f->end());
        FS_REQUIRE(otap_file_crc32(h, size - 10, 1000, 0) == crc32_zlib(last));
        FS_REQUIRE(otap_file_crc32(h, size, 10, 77) == 77);
        fs_close(&h);
    }
    // Data that the file does not hold: the check never starts.
    const Bytes cut(good.begin(), good.end() - 1);
    fsclient::write_file("ru/t/crc", cut.data(), static_cast<u32>(cut.size()));
    FileHandle *h = nullptr;
    FS_REQUIRE(fs_open(&h, "ru/t/crc") == 0);
    OtapCrcCheck check{};
    FS_REQUIRE(!otap_data_crc_step(h, &check) && check.phase == OTAP_CRC_NOT_STARTED);
    fs_close(&h);
    return 0;
}

TEST(OtapFileHeader, DataCrcInSteps) {
    sim::Board board;
    EXPECT_TRUE(passes(board, crc_steps));
}

}  // namespace
