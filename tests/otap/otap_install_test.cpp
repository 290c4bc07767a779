// tests/otap/otap_install_test.cpp: what the install engines read from received files, on a
// booted board: the patch list of a manifest (filters by format and network id, received files
// before receipts, the data's place in each file, the build refused for a missing file, a
// manifest inside the list or a manifest cut short) and the inflating reader (stored and deflated
// streams whose end falls on, just before and just after a 128-byte refill; a stream cut short;
// corrupt data; two readers on one handle; a fourth reader refused by the pool).
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>
#include <string>
#include <vector>

#include "otap/install/otap_manifest.h"
#include "otap/install/otap_patch_list.h"
#include "otap/install/otap_zreader.h"
#include "otap/transfer/otap_file_header.h"
#include "otap/transfer/otap_files.h"
#include "otap/transfer/otap_log.h"
#include "tests/otap/otap_board.h"
#include "tests/storage/fs_client_helpers.h"

namespace {

using namespace otaptest;
using fstest::shared;

// ---- Patch list --------------------------------------------------------------------------------

struct Listed {
    u32 sufi;
    Bytes networks;
};

Bytes manifest_body(const std::vector<Listed> &sufis) {
    Bytes b = {0, 1, 1, 3, 'a', 'p', 'p', 1, 2, 3, 0, 4, 9};  // one version record
    b.push_back(static_cast<u8>(sufis.size()));
    for (const Listed &l : sufis) {
        b.insert(b.end(), {u8(l.sufi >> 24), u8(l.sufi >> 16), u8(l.sufi >> 8), u8(l.sufi),
                           static_cast<u8>(l.networks.size())});
        b.insert(b.end(), l.networks.begin(), l.networks.end());
    }
    return b;
}

int write(const std::string &name, const Bytes &b) {
    return static_cast<int>(fsclient::write_file(name.c_str(), b.data(), static_cast<u32>(b.size())));
}

std::string received(u32 sufi) {
    char p[OTAP_PATH_BYTES];
    otap_transfer_path(sufi, p, sizeof p);
    return p;
}
std::string receipt(u32 sufi) {
    char p[OTAP_PATH_BYTES];
    otap_committed_path(sufi, p, sizeof p);
    return p;
}

// The entries' SUFIs (from their paths) and committed flags, as "path:committed:length" lines.
std::string describe(OtapPatchList *list) {
    std::string out;
    for (u32 i = 0; i < otap_patch_list_count(list); ++i) {
        const OtapPatchEntry *e = otap_patch_list_next(list, &i);
        out += std::string(e->path) + ":" + std::to_string(e->committed) + ":" +
               std::to_string(e->data_offset) + ":" + std::to_string(e->data_length) + "\n";
    }
    return out;
}

// Header of 18 bytes, of 18 + 6 with the entry {1, 3 bytes} and its terminator.
const char *const kExpectedLists[] = {
    "ru/t/00000201.dat:0:24:40\nru/c/00000204.dat:1:18:7\nru/t/00000205.dat:0:18:40\n",
    "ru/t/00000201.dat:0:24:40\nru/t/00000202.dat:0:18:40\nru/t/00000203.dat:0:18:40\n"
    "ru/c/00000204.dat:1:18:7\nru/t/00000205.dat:0:18:40\n",
    "ru/t/00000202.dat:0:18:40\n",
    "ru/t/00000201.dat:0:24:40\nru/t/00000205.dat:0:18:40\n",
};

int patch_lists() {
    fsclient::wait_ready();
    otap_log_set_level(OTAP_LOG_LEVEL_ALL);
    otap_log_start();
    const Bytes data(40, 0x77);
    FS_REQUIRE(write(received(0x100), build_file({.sufi = 0x100, .format = 2,
                                                  .data = manifest_body({{0x201, {}},
                                                                         {0x202, {1}},
                                                                         {0x203, {2}},
                                                                         {0x204, {1}},
                                                                         {0x205, {}}})})) == 0);
    FS_REQUIRE(write(received(0x201), build_file({.sufi = 0x201, .format = 0,
                                                  .tlvs = {{1, {1, 2, 3}}}, .data = data})) == 0);
    FS_REQUIRE(write(received(0x202), build_file({.sufi = 0x202, .format = 1, .data = data})) == 0);
    FS_REQUIRE(write(received(0x203), build_file({.sufi = 0x203, .format = 0, .data = data})) == 0);
    FS_REQUIRE(write(receipt(0x204), build_file({.sufi = 0x204, .format = 0, .data = Bytes(7, 1),
                                                 .data_crc = 0})) == 0);
    FS_REQUIRE(write(received(0x205), build_file({.sufi = 0x205, .format = 0, .data = data})) == 0);
    FS_REQUIRE(write(receipt(0x205), build_file({.sufi = 0x205, .format = 0, .data = Bytes(7, 1),
                                                 .data_crc = 0})) == 0);
    // Lists of the big manifest.
    struct Build {
        u32 format;
        u8 network;
    };
    const Build builds[] = {{0, 1}, {OTAP_PATCH_ANY_FORMAT, OTAP_PATCH_ANY_NETWORK}, {1, 1}, {0, 7}};
    const std::string m = received(0x100);
    for (size_t i = 0; i < std::size(builds); ++i) {
        OtapPatchList *list = otap_patch_list_build(m.c_str(), builds[i].format, builds[i].network);
        FS_REQUIRE(list != nullptr);
        FS_REQUIRE(describe(list) == kExpectedLists[i]);
        otap_patch_list_free(list);
    }
    // The cursor: index 1 of three, then the next without an index is the third.
    OtapPatchList *list = otap_patch_list_build(m.c_str(), 0, 1);
    FS_REQUIRE(otap_patch_list_count(list) == 3);
    const u32 one = 1;
    const u32 three = 3;
    FS_REQUIRE(otap_patch_list_next(list, &one) != nullptr);
    const OtapPatchEntry *third = otap_patch_list_next(list, nullptr);
    FS_REQUIRE(third != nullptr && std::string(third->path) == received(0x205));
    FS_REQUIRE(otap_patch_list_next(list, nullptr) == nullptr);
    FS_REQUIRE(otap_patch_list_next(list, &three) == nullptr);
    otap_patch_list_free(list);

    // Every SUFI for another network: an empty list, not none.
    FS_REQUIRE(write(received(0x110), build_file({.sufi = 0x110, .format = 2,
                                                  .data = manifest_body({{0x201, {5}}})})) == 0);
    list = otap_patch_list_build(received(0x110).c_str(), OTAP_PATCH_ANY_FORMAT, 1);
    FS_REQUIRE(list != nullptr && otap_patch_list_count(list) == 0 &&
               otap_patch_list_next(list, nullptr) == nullptr);
    otap_patch_list_free(list);
    // Refused builds.
    FS_REQUIRE(write(received(0x120), build_file({.sufi = 0x120, .format = 2,
                                                  .data = manifest_body({{0x120, {}}})})) == 0);
    FS_REQUIRE(write(received(0x130), build_file({.sufi = 0x130, .format = 2,
                                                  .data = manifest_body({{0x999, {}}})})) == 0);
    Bytes cut = manifest_body({{0x201, {1, 2}}});
    cut.pop_back();
    FS_REQUIRE(write(received(0x140), build_file({.sufi = 0x140, .format = 2, .data = cut})) == 0);
    FS_REQUIRE(write(received(0x150), build_file({.sufi = 0x150, .format = 0, .data = data})) == 0);
    for (u32 sufi : {0x120u, 0x130u, 0x140u, 0x150u, 0x160u}) {
        otap_log_print(0, "refused %X", sufi);
        FS_REQUIRE(otap_patch_list_build(received(sufi).c_str(), OTAP_PATCH_ANY_FORMAT, 1) ==
                   nullptr);
    }
    // The manifest cut short, read directly from its file: none, never a read past the end.
    FileHandle *h = nullptr;
    FS_REQUIRE(fs_open(&h, received(0x140).c_str()) == 0);
    OtapFileHeader *hdr = otap_parse_file_header(h);
    FS_REQUIRE(hdr != nullptr);
    otap_hdr_free(hdr);
    FS_REQUIRE(otap_manifest_read(h) == nullptr);
    fs_close(&h);
    otap_log_stop();
    return 0;
}

TEST(OtapPatchList, FiltersPlacesAndRefusals) {
    sim::Board board;
    ASSERT_TRUE(passes(board, patch_lists));
    const std::string log = text_of(board, "ru/l/system");
    EXPECT_NE(log.find("PatchList: Reading ru/t/00000100.dat for sufis"), std::string::npos);
    EXPECT_NE(log.find("PatchList: checking SUFI 00000203 for network ID 1"), std::string::npos);
    EXPECT_NE(log.find("PatchList: Adding ru/c/00000204.dat to patch list"), std::string::npos);
    EXPECT_NE(log.find("PatchList: Couldn't add ru/t/00000120.dat to patch list"),
              std::string::npos);
    EXPECT_NE(log.find("PatchList: Couldn't add ru/c/00000999.dat to patch list"),
              std::string::npos);
    // A manifest cut short, a file that is no manifest, a missing one: the reading line only.
    for (const char *sufi : {"140", "150", "160"}) {
        const std::string from = std::string("refused ") + sufi + "\n";
        const size_t at = log.find(from);
        ASSERT_NE(at, std::string::npos) << sufi;
        const std::string next = log.substr(at + from.size(), log.find('\n', at + from.size()) -
                                                                  at - from.size());
        EXPECT_EQ(next, std::string("PatchList: Reading ru/t/00000") + sufi + ".dat for sufis");
        const size_t after = log.find('\n', at + from.size()) + 1;
        EXPECT_TRUE(log.compare(after, 8, "refused ") == 0 ||
                    log.compare(after, 12, "Stop logging") == 0)
            << sufi << ": " << log.substr(after, 80);
    }
}

// ---- Inflating reader --------------------------------------------------------------------------

constexpr u32 LEAD = 5;  // bytes before the stream in its file

Bytes compressed(const Bytes &raw, int level) {
    uLongf n = compressBound(static_cast<uLong>(raw.size()));
    Bytes out(n);
    compress2(out.data(), &n, raw.data(), static_cast<uLong>(raw.size()), level);
    out.resize(n);
    return out;
}

Bytes noise(size_t n, u32 seed) {
    Bytes b(n);
    for (u8 &c : b) {
        seed = seed * 1103515245 + 12345;
        c = static_cast<u8>(seed >> 16);
    }
    return b;
}

// Raw bytes whose stream at this level is exactly `size` bytes long.
Bytes raw_for(u32 size, int level) {
    for (u32 n = size > 40 ? size - 40 : 1; n < size + 40; ++n) {
        const Bytes raw = noise(n, size);
        if (compressed(raw, level).size() == size) {
            return raw;
        }
    }
    return {};
}

struct StreamCase {
    Bytes raw;
    Bytes file;
    u32 piece;
};
std::vector<StreamCase> g_streams;

void make_streams() {
    g_streams.clear();
    for (int level : {0, 6}) {
        for (u32 k : {1u, 3u}) {
            for (int delta : {-1, 0, 1}) {
                const u32 size = k * 128 + static_cast<u32>(delta);
                for (u32 piece : {24u, 1000u, 0u}) {
                    StreamCase c;
                    c.raw = raw_for(size, level);
                    c.file = Bytes(LEAD, 0xEE);
                    const Bytes z = compressed(c.raw, level);
                    c.file.insert(c.file.end(), z.begin(), z.end());
                    c.piece = piece == 0 ? static_cast<u32>(c.raw.size()) : piece;
                    g_streams.push_back(c);
                }
            }
        }
    }
    // Text that inflates to much more than its stream, read in exactly its size.
    StreamCase t;
    for (int i = 0; i < 400; ++i) {
        const std::string line = "line " + std::to_string(i % 17) + " of the image\n";
        t.raw.insert(t.raw.end(), line.begin(), line.end());
    }
    t.file = Bytes(LEAD, 0xEE);
    const Bytes z = compressed(t.raw, 9);
    t.file.insert(t.file.end(), z.begin(), z.end());
    t.piece = static_cast<u32>(t.raw.size());
    g_streams.push_back(t);
}

// 1: whole and ended with status 1; 2: bytes differ; 3 + status: ended otherwise.
u32 inflate_case(const StreamCase &c) {
    fsclient::write_file("ru/t/z", c.file.data(), static_cast<u32>(c.file.size()));
    FileHandle *h = nullptr;
    if (fs_open(&h, "ru/t/z") != 0) {
        return 99;
    }
    OtapZlibReader *r = otap_zlib_reader_open(h, LEAD);
    Bytes got;
    s32 status = 0;
    std::vector<u8> piece(c.piece);
    while (status == OTAP_ZLIB_OK && got.size() <= c.raw.size()) {
        const u32 n = otap_zlib_read(&status, r, piece.data(), c.piece);
        got.insert(got.end(), piece.begin(), piece.begin() + n);
    }
    const u32 total = static_cast<u32>(r->total_out);
    otap_zlib_reader_close(r);
    fs_close(&h);
    if (status != OTAP_ZLIB_END) {
        return 3 + static_cast<u32>(status + 10);
    }
    return got == c.raw && total == c.raw.size() ? 1 : 2;
}

Bytes g_first;
Bytes g_second;

int zlib_reader() {
    fsclient::wait_ready();
    for (size_t i = 0; i < g_streams.size(); ++i) {
        shared()->words[i] = inflate_case(g_streams[i]);
    }
    // Two streams in one file, read alternately through one handle, then garbage after the end.
    const Bytes z1 = compressed(g_first, 6);
    const Bytes z2 = compressed(g_second, 6);
    Bytes file = z1;
    file.insert(file.end(), z2.begin(), z2.end());
    FS_REQUIRE(fsclient::write_file("ru/t/two", file.data(), static_cast<u32>(file.size())) == 0);
    FileHandle *h = nullptr;
    FS_REQUIRE(fs_open(&h, "ru/t/two") == 0);
    OtapZlibReader *a = otap_zlib_reader_open(h, 0);
    OtapZlibReader *b = otap_zlib_reader_open(h, static_cast<u32>(z1.size()));
    OtapZlibReader *c = otap_zlib_reader_open(h, 0);
    FS_REQUIRE(a != nullptr && b != nullptr && c != nullptr);
    FS_REQUIRE(otap_zlib_reader_open(h, 0) == nullptr);  // a fourth: the pool has three
    Bytes ga;
    Bytes gb;
    s32 sa = 0;
    s32 sb = 0;
    u8 buf[24];
    while (sa == 0 || sb == 0) {
        if (sa == 0) {
            const u32 n = otap_zlib_read(&sa, a, buf, sizeof buf);
            ga.insert(ga.end(), buf, buf + n);
        }
        if (sb == 0) {
            const u32 n = otap_zlib_read(&sb, b, buf, sizeof buf);
            gb.insert(gb.end(), buf, buf + n);
        }
    }
    FS_REQUIRE(sa == OTAP_ZLIB_END && sb == OTAP_ZLIB_END && ga == g_first && gb == g_second);
    FS_REQUIRE(otap_zlib_read(&sa, a, buf, sizeof buf) == 0 && sa == OTAP_ZLIB_END);
    otap_zlib_reader_close(a);
    OtapZlibReader *d = otap_zlib_reader_open(h, 0);  // a place again
    FS_REQUIRE(d != nullptr);
    otap_zlib_reader_close(b);
    otap_zlib_reader_close(c);
    otap_zlib_reader_close(d);
    fs_close(&h);
    // Cut short: the bytes so far and -2. Corrupt: -3.
    const Bytes cut(z1.begin(), z1.end() - 30);
    FS_REQUIRE(fsclient::write_file("ru/t/cut", cut.data(), static_cast<u32>(cut.size())) == 0);
    FS_REQUIRE(fs_open(&h, "ru/t/cut") == 0);
    a = otap_zlib_reader_open(h, 0);
    Bytes all(g_first.size());
    const u32 n = otap_zlib_read(&sa, a, all.data(), static_cast<u32>(all.size()));
    FS_REQUIRE(sa == OTAP_ZLIB_FILE_ENDED && n > 0 && n < all.size());
    FS_REQUIRE(std::equal(all.begin(), all.begin() + n, g_first.begin()));
    otap_zlib_reader_close(a);
    fs_close(&h);
    Bytes bad = z1;
    bad[0] = 0x79;  // not a zlib header
    FS_REQUIRE(fsclient::write_file("ru/t/bad", bad.data(), static_cast<u32>(bad.size())) == 0);
    FS_REQUIRE(fs_open(&h, "ru/t/bad") == 0);
    a = otap_zlib_reader_open(h, 0);
    FS_REQUIRE(otap_zlib_read(&sa, a, all.data(), 10) == 0 && sa == OTAP_ZLIB_DATA);
    otap_zlib_reader_close(a);
    fs_close(&h);
    return 0;
}

TEST(OtapZlibReader, StreamsEndingAroundRefillBoundariesAndThePool) {
    make_streams();
    for (const StreamCase &c : g_streams) {
        ASSERT_FALSE(c.raw.empty());
    }
    g_first = noise(3000, 1);
    g_second.assign(5000, 'x');
    sim::Board board;
    ASSERT_TRUE(passes(board, zlib_reader));
    for (size_t i = 0; i < g_streams.size(); ++i) {
        EXPECT_EQ(shared()->words[i], 1u)
            << "stream of " << g_streams[i].file.size() - LEAD << " bytes read in pieces of "
            << g_streams[i].piece;
    }
}

}  // namespace
