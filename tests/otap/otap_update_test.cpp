// tests/otap/otap_update_test.cpp: update files and their three install engines on a booted
// board.
//
// The "BZDIFF40" patch applier: an old and a
// new application image with shifted, edited and inserted regions go through Debian's bsdiff and
// the project's conversion script into an update file; installed into the staging copy, the image
// is byte-equal to what bspatch makes of the same patch, also after a power cut in the middle of
// the patch and the update applied again. Hand-built patches with a negative old-position move,
// empty add and extra lengths and a new size of 0; a table of damaged patches that each end with
// result 1; a restart whose progress file names steps already done replays them without a flash
// write, while one left by another job is ignored.
//
// The dispatcher and the plain and inflating engines: payloads of k x 128 and k x 128 +- 1 bytes
// (a zlib stream whose end comes only with a read of no bytes among them) land at the
// descriptor's offset and nothing beyond; refused descriptors, formats and data CRCs leave the
// dispatcher free for the next request; a resumed copy writes only from its saved count on.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "otap/install/otap_area.h"
#include "otap/install/otap_patch.h"
#include "otap/install/otap_update.h"
#include "otap/transfer/otap_file_header.h"
#include "otap/transfer/otap_files.h"
#include "platform/byteorder.h"
#include "platform/regs/bank_ctl.h"
#include "sim/codeplug/codeplug.h"
#include "storage/fs_volume.h"
#include "tests/otap/otap_board.h"
#include "tests/storage/fs_client_helpers.h"

namespace {

using namespace otaptest;
using fstest::shared;

constexpr u32 SUFI = 0x0A000001;
// With the board input at 0 the application image runs from bank A; installs go to bank B.
constexpr u32 ACTIVE = SPI_APP_BANK_A;
constexpr u32 STAGING = SPI_APP_BANK_B;

// ---- Building patches ---------------------------------------------------------------------------

void put_offt(Bytes &out, s64 v) {
    const u64 m = static_cast<u64>(v < 0 ? -v : v);
    for (int i = 0; i < 8; ++i) {
        out.push_back(static_cast<u8>(m >> (8 * i)));
    }
    if (v < 0) {
        out.back() |= 0x80;
    }
}

Bytes zlib_of(const Bytes &data) {
    uLongf n = compressBound(data.size());
    Bytes out(n);
    compress2(out.data(), &n, data.data(), data.size(), 9);
    out.resize(n);
    return out;
}

struct Triple {
    s64 x;
    s64 y;
    s64 z;
};

// A patch: the triples, diff and extra bytes, each block one zlib stream; lengths as given
// unless overridden.
struct PatchSpec {
    std::vector<Triple> triples;
    Bytes diff;
    Bytes extra;
    s64 new_size = 0;
};

struct PatchParts {
    Bytes header;
    Bytes control;
    Bytes diff;
    Bytes extra;
    Bytes joined() const {
        Bytes out = header;
        for (const Bytes *b : {&control, &diff, &extra}) {
            out.insert(out.end(), b->begin(), b->end());
        }
        return out;
    }
};

PatchParts parts_of(const PatchSpec &p) {
    Bytes control;
    for (const Triple &t : p.triples) {
        put_offt(control, t.x);
        put_offt(control, t.y);
        put_offt(control, t.z);
    }
    PatchParts parts{{}, zlib_of(control), zlib_of(p.diff), zlib_of(p.extra)};
    parts.header = {'B', 'Z', 'D', 'I', 'F', 'F', '4', '0'};
    put_offt(parts.header, static_cast<s64>(parts.control.size()));
    put_offt(parts.header, static_cast<s64>(parts.diff.size()));
    put_offt(parts.header, p.new_size);
    return parts;
}

Bytes update_file(const Bytes &payload, u32 sufi = SUFI, u32 method = OTAP_METHOD_BZDIFF,
                  u32 target = OTAP_AREA_APP, u32 offset = 0) {
    FileSpec f;
    f.sufi = sufi;
    f.format = OTAP_FILE_UPDATE;
    f.data = {0,
              static_cast<u8>(method),
              static_cast<u8>(target),
              u8(offset >> 24),
              u8(offset >> 16),
              u8(offset >> 8),
              u8(offset)};
    f.data.insert(f.data.end(), payload.begin(), payload.end());
    return build_file(f);
}

Bytes pattern(u32 n, u32 seed) {
    Bytes out(n);
    u32 x = seed;
    for (u32 i = 0; i < n; ++i) {
        x = x * 1103515245 + 12345;
        out[i] = static_cast<u8>(x >> 16);
    }
    return out;
}

// ---- Running an install in the booted radio -----------------------------------------------------

// What the scenario installs: the update file, an optional progress file, and how to start.
Bytes g_file;
Bytes g_progress;
bool g_direct;  // patch_start on the file's payload (the applier's own result), else the dispatcher
KSem g_done;
u32 g_result;

constexpr u32 NOT_STARTED = 0xFF;

void installed(u32 result) {
    g_result = result;
    ksem_post(&g_done);
}

FileHandle *g_handle;

int install() {
    fsclient::wait_ready();
    char path[OTAP_PATH_BYTES];
    otap_transfer_path(SUFI, path, sizeof path);
    FS_REQUIRE(fsclient::write_file(path, g_file.data(), static_cast<u32>(g_file.size())) ==
               FS_DONE);
    if (!g_progress.empty()) {
        char state[OTAP_PATH_BYTES];
        otap_state_path(OTAP_PATCH_STATE, state, sizeof state);
        FS_REQUIRE(fsclient::write_file(state, g_progress.data(),
                                        static_cast<u32>(g_progress.size())) == FS_DONE);
    }
    FS_REQUIRE(otap_area_base(OTAP_AREA_APP, 0) == ACTIVE);
    ksem_init(&g_done, 0);
    g_result = NOT_STARTED;
    in_fs_client([] {
        char name[OTAP_PATH_BYTES];
        otap_transfer_path(SUFI, name, sizeof name);
        if (!g_direct) {
            if (otap_update_apply(name, installed) == 0) {
                ksem_post(&g_done);
            }
            return;
        }
        fs_open(&g_handle, name);
        fs_seek(g_handle, 18 + OTAP_UPDATE_DESC_BYTES);
        const OtapApplyRequest r{g_handle, fs_size(g_handle), OTAP_AREA_APP, 0, installed,
                                 SUFI,     OTAP_METHOD_BZDIFF};
        patch_start(&r);
    });
    ksem_wait(&g_done);
    if (g_direct) {
        in_fs_client([] { fs_close(&g_handle); });
    }
    shared()->words[0] = g_result;
    char state[OTAP_PATH_BYTES];
    otap_state_path(OTAP_PATCH_STATE, state, sizeof state);
    shared()->words[1] = fs_exists(state) != 0 ? 1 : 0;
    return 0;
}

// Places old in the active copy and erases the staging copy's first bytes (enough for new).
void prepare(sim::Board &board, const Bytes &old, u32 staging_bytes) {
    board.spi_flash().write(ACTIVE, old);
    board.spi_flash().write(STAGING, Bytes(staging_bytes, 0xFF));
}

// ---- bsdiff and bspatch -------------------------------------------------------------------------

std::string sh(const std::string &command) {
    char path[] = "/tmp/otap_patch_sh_XXXXXX";
    const int fd = mkstemp(path);
    close(fd);
    const int rc = std::system((command + " > " + path + " 2>&1").c_str());
    std::ifstream in(path);
    std::string out((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    unlink(path);
    return rc == 0 ? out : "failed: " + out;
}

void write_host(const std::string &path, const Bytes &b) {
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char *>(b.data()), static_cast<std::streamsize>(b.size()));
}
Bytes read_host(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

bool have(const char *tool) {
    return sh(std::string("command -v ") + tool).rfind("failed", 0) != 0;
}

// A 320 KB old image and a new one: a region moved forward, edits scattered through the copied
// code, an inserted block and a changed tail.
void image_pair(Bytes *old_image, Bytes *new_image) {
    Bytes old;
    for (u32 k = 0; k < 80; ++k) {  // repeated "functions" with small differences, like code
        Bytes f = pattern(4096, 0x100 + k % 7);
        f[k % 4096] = static_cast<u8>(k);
        old.insert(old.end(), f.begin(), f.end());
    }
    Bytes neu(old.begin(), old.begin() + 100000);
    const Bytes inserted = pattern(3000, 77);
    neu.insert(neu.end(), inserted.begin(), inserted.end());  // everything after moves on
    neu.insert(neu.end(), old.begin() + 100000, old.begin() + 300000);
    for (u32 at = 120000; at < neu.size(); at += 9973) {
        neu[at] ^= 0x5A;  // edits in the moved part
    }
    const Bytes tail = pattern(20000, 99);
    neu.insert(neu.end(), tail.begin(), tail.end());
    *old_image = old;
    *new_image = neu;
}

std::string tools_dir() {
    const std::string p = codeplug::default_path();
    return p.substr(0, p.rfind("codeplug/")) + "otap/";
}

TEST(OtapPatch, ABsdiffPairInstallsByteEqualToBspatchAlsoAfterAPowerCut) {
    if (!have("bsdiff") || !have("bspatch")) {
        GTEST_SKIP() << "Debian's bsdiff is not installed (scripts/setup)";
    }
    char dir_template[] = "/tmp/otap_patch_XXXXXX";
    const std::string dir = mkdtemp(dir_template);
    Bytes old, neu;
    image_pair(&old, &neu);
    write_host(dir + "/old", old);
    write_host(dir + "/new", neu);
    ASSERT_EQ(sh("bsdiff " + dir + "/old " + dir + "/new " + dir + "/p"), "");
    ASSERT_EQ(sh("bspatch " + dir + "/old " + dir + "/new2 " + dir + "/p"), "");
    ASSERT_EQ(sh("/usr/bin/python3 " + tools_dir() + "bzdiff_convert.py " + dir + "/p " + dir +
                 "/u --update " + std::to_string(SUFI) + " --target 1 --offset 0"),
              "");
    const Bytes expected = read_host(dir + "/new2");
    g_file = read_host(dir + "/u");
    std::filesystem::remove_all(dir);
    ASSERT_EQ(expected, neu);
    // The update file: the 18-byte header (no entries), the descriptor {0, method 2, area 1,
    // offset 0}, then the patch.
    ASSERT_GT(g_file.size(), 18u + 7u + 32u);
    EXPECT_EQ(be16_get(&g_file[14]), 0u);
    EXPECT_EQ(Bytes(g_file.begin() + 18, g_file.begin() + 25), Bytes({0, 2, 1, 0, 0, 0, 0}));
    EXPECT_EQ(std::string(g_file.begin() + 25, g_file.begin() + 33), "BZDIFF40");

    sim::Board board;
    prepare(board, old, static_cast<u32>(neu.size()) + 4096);
    g_progress.clear();
    g_direct = false;
    ASSERT_TRUE(passes(board, install));
    EXPECT_EQ(shared()->words[0], 1u);
    EXPECT_EQ(shared()->words[1], 0u);  // the progress file is gone
    EXPECT_TRUE(board.spi_flash().read(STAGING, static_cast<u32>(neu.size())) == expected);

    // Again from an erased staging copy, the power cut at a page program in the middle; then the
    // same update applied once more.
    prepare(board, old, static_cast<u32>(neu.size()) + 4096);
    board.spi_flash().cut_power_at_step(static_cast<u32>(neu.size() / 2 / 256));
    EXPECT_EQ(board.boot(install).ended, sim::Ended::POWER_CUT);
    ASSERT_TRUE(passes(board, install));
    EXPECT_EQ(shared()->words[0], 1u);
    EXPECT_TRUE(board.spi_flash().read(STAGING, static_cast<u32>(neu.size())) == expected);
}

// ---- Hand-built patches -------------------------------------------------------------------------

const Bytes kOld = pattern(1024, 5);

Bytes add(const Bytes &diff, u32 old_at) {
    Bytes out(diff.size());
    for (size_t i = 0; i < diff.size(); ++i) {
        out[i] = static_cast<u8>(diff[i] + kOld[old_at + i]);
    }
    return out;
}
Bytes cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes &p : parts) {
        out.insert(out.end(), p.begin(), p.end());
    }
    return out;
}

struct HandCase {
    const char *name;
    PatchSpec patch;
    Bytes expected;  // the staging copy's first bytes afterwards
};

const Bytes kDiff = pattern(300, 9);
const Bytes kExtra = pattern(200, 11);

const HandCase kHand[] = {
    {"new size 0", {{{100, 0, 0}}, Bytes(100, 0), {}, 0}, Bytes(16, 0xFF)},
    {"negative move: the second add reads old bytes again",
     {{{200, 0, -150}, {100, 50, 0}},
      Bytes(kDiff.begin(), kDiff.begin() + 300),
      Bytes(kExtra.begin(), kExtra.begin() + 50),
      350},
     cat({add(Bytes(kDiff.begin(), kDiff.begin() + 200), 0),
          add(Bytes(kDiff.begin() + 200, kDiff.begin() + 300), 50),
          Bytes(kExtra.begin(), kExtra.begin() + 50)})},
    {"x = 0 and y = 0: moves only, then a triple of extra only",
     {{{0, 0, 300}, {0, 0, 0}, {128, 0, 0}, {0, 70, -10}},
      Bytes(128, 0),
      Bytes(kExtra.begin(), kExtra.begin() + 70),
      198},
     cat({Bytes(kOld.begin() + 300, kOld.begin() + 428),
          Bytes(kExtra.begin(), kExtra.begin() + 70)})},
};

TEST(OtapPatch, HandBuiltPatches) {
    sim::Board board;
    for (const HandCase &c : kHand) {
        SCOPED_TRACE(c.name);
        g_file = update_file(parts_of(c.patch).joined());
        g_progress.clear();
        g_direct = true;
        prepare(board, kOld, 4096);
        ASSERT_TRUE(passes(board, install));
        EXPECT_EQ(shared()->words[0], PATCH_DONE);
        EXPECT_EQ(shared()->words[1], 0u);
        EXPECT_TRUE(board.spi_flash().read(STAGING, static_cast<u32>(c.expected.size())) ==
                    c.expected);
    }
}

// ---- Damaged patches ----------------------------------------------------------------------------

const PatchSpec kGood = {{{300, 100, 0}}, kDiff, Bytes(kExtra.begin(), kExtra.begin() + 100), 400};

struct Corruption {
    const char *name;
    Bytes (*make)();
};

Bytes with_header_word(u32 at, s64 value) {
    PatchParts p = parts_of(kGood);
    Bytes w;
    put_offt(w, value);
    std::copy(w.begin(), w.end(), p.header.begin() + at);
    return p.joined();
}

const Corruption kCorrupt[] = {
    {"wrong magic",
     [] {
         Bytes b = parts_of(kGood).joined();
         b[7] = '1';
         return b;
     }},
    {"a header of 31 bytes",
     [] {
         const Bytes header = parts_of(kGood).header;
         return Bytes(header.begin(), header.end() - 1);
     }},
    {"negative control length", [] { return with_header_word(8, -5); }},
    {"negative diff length", [] { return with_header_word(16, -1); }},
    {"negative new size", [] { return with_header_word(24, -400); }},
    {"control length past the file", [] { return with_header_word(8, 100000); }},
    {"diff length past the file", [] { return with_header_word(16, 0x7FFFFFFF); }},
    {"new size beyond the area", [] { return with_header_word(24, 0x540001); }},
    {"control stream corrupt",
     [] {
         PatchParts p = parts_of(kGood);
         p.control[4] ^= 0xFF;
         return p.joined();
     }},
    {"control stream ends inside a triple",
     [] {
         PatchParts p = parts_of(kGood);
         Bytes c;
         put_offt(c, 300);
         put_offt(c, 100);
         c.resize(23);
         p.control = zlib_of(c);
         Bytes h = {'B', 'Z', 'D', 'I', 'F', 'F', '4', '0'};
         put_offt(h, static_cast<s64>(p.control.size()));
         put_offt(h, static_cast<s64>(p.diff.size()));
         put_offt(h, 400);
         p.header = h;
         return p.joined();
     }},
    {"add past the new size",
     [] {
         return parts_of({{{401, 0, 0}}, kDiff, {}, 400}).joined();
     }},
    {"extra past the new size after the add",
     [] {
         return parts_of({{{300, 101, 0}}, kDiff, kExtra, 400}).joined();
     }},
    {"negative add length",
     [] {
         return parts_of({{{-3, 100, 0}}, kDiff, kExtra, 400}).joined();
     }},
    {"diff stream short",
     [] {
         return parts_of({{{300, 100, 0}}, Bytes(200, 1), kExtra, 400}).joined();
     }},
    {"extra stream short",
     [] {
         return parts_of({{{300, 100, 0}}, kDiff, Bytes(99, 2), 400}).joined();
     }},
    {"extra stream cut off",
     [] {
         Bytes b = parts_of(kGood).joined();
         b.resize(b.size() - 6);
         return b;
     }},
    {"old bytes outside the area",
     [] {
         return parts_of({{{0, 0, -1}, {300, 100, 0}}, kDiff, kExtra, 400}).joined();
     }},
};

TEST(OtapPatch, EveryDamagedPatchEndsWithResult1) {
    sim::Board board;
    prepare(board, kOld, 4096);
    g_progress.clear();
    g_direct = true;
    // The undamaged patch first: the table's damage is what makes each case fail.
    g_file = update_file(parts_of(kGood).joined());
    ASSERT_TRUE(passes(board, install));
    ASSERT_EQ(shared()->words[0], PATCH_DONE);
    for (const Corruption &c : kCorrupt) {
        SCOPED_TRACE(c.name);
        g_file = update_file(c.make());
        ASSERT_TRUE(passes(board, install));
        EXPECT_EQ(shared()->words[0], PATCH_BAD);
        EXPECT_EQ(shared()->words[1], 0u);  // the progress file is deleted on every ending
    }
}

// ---- Resumption ---------------------------------------------------------------------------------

// 1,024 new bytes from one triple (512 added, 512 extra): step 0 the triple, steps 1-4 the add in
// 128-byte slices, steps 5-8 the extra.
const PatchSpec kSteps = {{{512, 512, 0}}, pattern(512, 21), pattern(512, 22), 1024};

Bytes progress(u32 sufi, u32 steps) {
    Bytes b(OTAP_PROGRESS_BYTES);
    be32_put(&b[0], sufi);
    be32_put(&b[4], OTAP_METHOD_BZDIFF);
    be32_put(&b[8], OTAP_AREA_APP);
    be32_put(&b[12], 0);
    be32_put(&b[16], steps);
    return b;
}

TEST(OtapPatch, AResumedPatchReplaysItsSavedStepsWithoutWritingAndIgnoresAnotherJobsProgress) {
    const Bytes whole = cat({add(kSteps.diff, 0), kSteps.extra});
    struct Row {
        const char *name;
        Bytes progress;
        u32 unwritten;  // leading bytes the replay leaves erased
    };
    const Row rows[] = {
        {"three steps saved: the triple and two add slices are replayed", progress(SUFI, 3), 256},
        {"seven steps saved: the add and two extra slices", progress(SUFI, 7), 768},
        {"the progress of another update", progress(SUFI + 1, 7), 0},
        {"a progress file of the old four-byte form", Bytes{0, 0, 0, 7}, 0},
    };
    sim::Board board;
    for (const Row &r : rows) {
        SCOPED_TRACE(r.name);
        prepare(board, kOld, 4096);
        g_file = update_file(parts_of(kSteps).joined());
        g_progress = r.progress;
        g_direct = false;
        ASSERT_TRUE(passes(board, install));
        EXPECT_EQ(shared()->words[0], 1u);
        EXPECT_EQ(shared()->words[1], 0u);
        const Bytes staged = board.spi_flash().read(STAGING, 1024);
        EXPECT_TRUE(std::all_of(staged.begin(), staged.begin() + r.unwritten,
                                [](u8 b) { return b == 0xFF; }));
        EXPECT_TRUE(
            std::equal(staged.begin() + r.unwritten, staged.end(), whole.begin() + r.unwritten));
    }
}

// A power cut at every SPI step of a small patch's install, then the update applied again: the
// staging copy always ends as the whole new image.
TEST(OtapPatch, APowerCutAtEveryStepThenTheSameUpdateAgainGivesTheSameImage) {
    const Bytes whole = cat({add(kSteps.diff, 0), kSteps.extra});
    sim::Board board;
    g_file = update_file(parts_of(kSteps).joined());
    g_progress.clear();
    g_direct = false;
    for (u32 step = 1;; ++step) {
        SCOPED_TRACE(step);
        prepare(board, kOld, 4096);
        board.spi_flash().cut_power_at_step(step);
        const sim::Boot b = board.boot(install);
        if (b.ended != sim::Ended::POWER_CUT) {
            ASSERT_EQ(b.ended, sim::Ended::RETURNED);
            ASSERT_GT(step, 8u);  // one page program per 128-byte slice at least
            break;
        }
        ASSERT_TRUE(passes(board, install));
        EXPECT_EQ(shared()->words[0], 1u);
        EXPECT_TRUE(board.spi_flash().read(STAGING, 1024) == whole);
    }
}

// ---- Plain and inflating engines ---------------------------------------------------------------

Bytes zlib_stored(const Bytes &data) {
    uLongf n = compressBound(data.size());
    Bytes out(n);
    compress2(out.data(), &n, data.data(), data.size(), 0);
    out.resize(n);
    return out;
}

constexpr u32 OFFSET = 0x1000;

TEST(OtapUpdate, PlainAndInflatedPayloadsOfEverySizeAroundAPiece) {
    struct Row {
        u32 method;
        u32 size;
        Bytes (*encode)(const Bytes &);
    };
    auto same = [](const Bytes &b) { return b; };
    const Row rows[] = {
        {OTAP_METHOD_PLAIN, 0, same},      {OTAP_METHOD_PLAIN, 127, same},
        {OTAP_METHOD_PLAIN, 128, same},    {OTAP_METHOD_PLAIN, 129, same},
        {OTAP_METHOD_PLAIN, 300, same},    {OTAP_METHOD_ZLIB, 0, zlib_of},
        {OTAP_METHOD_ZLIB, 255, zlib_of},  {OTAP_METHOD_ZLIB, 256, zlib_of},
        {OTAP_METHOD_ZLIB, 257, zlib_of},  {OTAP_METHOD_ZLIB, 384, zlib_stored},
        {OTAP_METHOD_ZLIB, 5000, zlib_of}, {OTAP_METHOD_ZLIB, 1023, zlib_stored},
    };
    sim::Board board;
    for (const Row &r : rows) {
        SCOPED_TRACE(testing::Message() << "method " << r.method << " size " << r.size);
        const Bytes payload = pattern(r.size, r.size + 3);
        g_file = update_file(r.encode(payload), SUFI, r.method, OTAP_AREA_APP, OFFSET);
        g_progress.clear();
        g_direct = false;
        prepare(board, kOld, OFFSET + 8192);
        ASSERT_TRUE(passes(board, install));
        EXPECT_EQ(shared()->words[0], 1u);
        EXPECT_EQ(shared()->words[1], 0u);
        const Bytes staged = board.spi_flash().read(STAGING, OFFSET + r.size + 16);
        EXPECT_TRUE(
            std::all_of(staged.begin(), staged.begin() + OFFSET, [](u8 b) { return b == 0xFF; }));
        EXPECT_TRUE(std::equal(payload.begin(), payload.end(), staged.begin() + OFFSET));
        EXPECT_TRUE(std::all_of(staged.end() - 16, staged.end(), [](u8 b) { return b == 0xFF; }));
    }
}

TEST(OtapUpdate, RefusalsLeaveTheDispatcherFreeAndResumedCopiesWriteFromTheirCount) {
    auto with = [](auto change) {
        FileSpec f;
        f.sufi = SUFI;
        f.format = OTAP_FILE_UPDATE;
        f.data = {0, 0, 1, 0, 0, 0x10, 0};
        const Bytes p = pattern(200, 1);
        f.data.insert(f.data.end(), p.begin(), p.end());
        change(f);
        return build_file(f);
    };
    struct Refused {
        const char *name;
        Bytes file;
        u32 result;  // NOT_STARTED: refused at once; 0: the completion reports failure
    };
    const Refused refused[] = {
        {"descriptor version 1", with([](FileSpec &f) { f.data[0] = 1; }), NOT_STARTED},
        {"unknown method 3", with([](FileSpec &f) { f.data[1] = 3; }), NOT_STARTED},
        {"target area 3", with([](FileSpec &f) { f.data[2] = 3; }), NOT_STARTED},
        {"a database patch file", with([](FileSpec &f) { f.format = OTAP_FILE_DB_PATCH; }),
         NOT_STARTED},
        {"a manifest", with([](FileSpec &f) { f.format = OTAP_FILE_MANIFEST; }), NOT_STARTED},
        {"data of 6 bytes", with([](FileSpec &f) { f.data.resize(6); }), NOT_STARTED},
        {"data length beyond the file", with([](FileSpec &f) { f.data_length = 300; }),
         NOT_STARTED},
        {"a wrong data CRC", with([](FileSpec &f) { f.data_crc = 0x12345678; }), 0},
        {"a zlib stream cut short", with([](FileSpec &f) {
             f.data.resize(7);
             f.data[1] = OTAP_METHOD_ZLIB;
             Bytes z = zlib_of(pattern(3000, 4));
             z.resize(z.size() / 2);
             f.data.insert(f.data.end(), z.begin(), z.end());
         }),
         0},
    };
    sim::Board board;
    g_direct = false;
    g_progress.clear();
    for (const Refused &r : refused) {
        SCOPED_TRACE(r.name);
        g_file = r.file;
        prepare(board, kOld, 8192);
        ASSERT_TRUE(passes(board, install));
        EXPECT_EQ(shared()->words[0], r.result);
        EXPECT_EQ(shared()->words[1], 0u);
    }

    // Resumption: a plain copy and an inflating copy of 600 bytes with 256 saved; bytes after the
    // data (a transfer's last block filled up) are never installed.
    const Bytes payload = pattern(600, 8);
    struct Resumed {
        const char *name;
        u32 method;
        Bytes progress;
        u32 unwritten;
    };
    auto saved = [](u32 method, u32 sufi, u32 bytes) {
        Bytes b = progress(sufi, bytes);
        be32_put(&b[4], method);
        be32_put(&b[12], 0x1000);
        return b;
    };
    const Resumed resumed[] = {
        {"plain, 256 saved", OTAP_METHOD_PLAIN, saved(OTAP_METHOD_PLAIN, SUFI, 256), 256},
        {"inflating, 256 saved", OTAP_METHOD_ZLIB, saved(OTAP_METHOD_ZLIB, SUFI, 256), 256},
        {"plain, saved by the inflating engine", OTAP_METHOD_PLAIN,
         saved(OTAP_METHOD_ZLIB, SUFI, 256), 0},
        {"inflating, saved for another offset", OTAP_METHOD_ZLIB, progress(SUFI, 256), 0},
    };
    for (const Resumed &r : resumed) {
        SCOPED_TRACE(r.name);
        FileSpec f;
        f.sufi = SUFI;
        f.format = OTAP_FILE_UPDATE;
        f.data = {0, static_cast<u8>(r.method), 1, 0, 0, 0x10, 0};
        const Bytes body = r.method == OTAP_METHOD_ZLIB ? zlib_of(payload) : payload;
        f.data.insert(f.data.end(), body.begin(), body.end());
        f.tail = Bytes(100, 0x00);
        g_file = build_file(f);
        g_progress = r.progress;
        prepare(board, kOld, 8192);
        ASSERT_TRUE(passes(board, install));
        EXPECT_EQ(shared()->words[0], 1u);
        EXPECT_EQ(shared()->words[1], 0u);
        const Bytes staged = board.spi_flash().read(STAGING + 0x1000, 700);
        EXPECT_TRUE(std::all_of(staged.begin(), staged.begin() + r.unwritten,
                                [](u8 b) { return b == 0xFF; }));
        EXPECT_TRUE(
            std::equal(payload.begin() + r.unwritten, payload.end(), staged.begin() + r.unwritten));
        EXPECT_TRUE(
            std::all_of(staged.begin() + 600, staged.end(), [](u8 b) { return b == 0xFF; }));
    }
}

}  // namespace
