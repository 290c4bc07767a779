// tests/system/board_marker_test.cpp: the image label read from SPI flash (in one process,
// against the SPI flash model and the board control register) and the board marker walk in
// flash region 1 (each case a boot of the bare board under the supervisor, where a fatal error
// ends the boot).
#include "system/board_marker.h"

#include <gtest/gtest.h>

#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "board/platform.h"
#include "platform/hw/board_regs_model.h"
#include "platform/hw/leon2_model.h"
#include "platform/hw/regbus.h"
#include "platform/hw/spi_nor_model.h"
#include "platform/kernel/kernel.h"
#include "runtime/identity.h"
#include "sim/supervisor.h"
#include "storage/flash.h"
#include "storage/spiflash.h"
#include "tests/support/booted.h"

namespace {

// ---- the image label ----------------------------------------------------------------------------

std::vector<u8> label(const char *name, u32 name_bytes, const u8 version[4]) {
    std::vector<u8> l(BOARD_LABEL_BYTES, 0xFF);
    const u8 sig[] = {0x2A, 0x2F, 0x69, 0x42, 0x62, 0x62, 0x45, 0x6C, 0x2F, 0x2A};
    std::memcpy(l.data(), sig, sizeof sig);
    std::memcpy(l.data() + 10, name, name_bytes);
    std::memcpy(l.data() + 20, version, 4);
    return l;
}

constexpr u8 kVersion[4] = {1, 2, 3, 4};

struct LabelCase {
    const char *name;
    SpiNorConfig chip;
    bool bank_b;
    u32 at;                   // where the label is stored
    std::vector<u8> bytes;
    const char *build_name;   // what the label leaves
};
void PrintTo(const LabelCase &c, std::ostream *os) { *os << c.name; }

std::vector<LabelCase> label_cases() {
    std::vector<u8> long_name = label("ABCDEFGHIJ", 10, kVersion);
    long_name[24] = 0;  // the name runs on through the version bytes to here
    std::vector<u8> short_name = label("RADIO\0", 6, kVersion);
    std::vector<u8> no_nul = label("ABCDEFGHIJ", 10, kVersion);
    std::memset(no_nul.data() + 24, 'z', BOARD_LABEL_BYTES - 24);
    no_nul[20] = no_nul[21] = no_nul[22] = no_nul[23] = 'v';
    std::vector<u8> bad_sig = short_name;
    bad_sig[9] = 0x2B;
    const u32 mb16 = 16u << 20;
    return {
        {"bank_a", {.bytes = mb16}, false, 0x580000, short_name, "RADIO_1.02.03.0004"},
        {"bank_b", {.bytes = mb16}, true, 0xAC0000, short_name, "RADIO_1.02.03.0004"},
        {"name_cut_after_nine", {.bytes = mb16}, false, 0x580000, long_name,
         "ABCDEFGHI_1.02.03.0004"},
        {"no_nul_in_34_bytes", {.bytes = mb16}, false, 0x580000, no_nul, "HUnknown"},
        {"bad_signature", {.bytes = mb16}, false, 0x580000, bad_sig, "HUnknown"},
        {"erased", {.bytes = mb16}, false, 0x580000, std::vector<u8>(44, 0xFF), "HUnknown"},
        // A device without SFDP is used as 2 MB: the label lies beyond it and is not read.
        {"no_sfdp", {.bytes = mb16, .sfdp = SpiNorSfdp::NONE}, false, 0x580000, short_name,
         "HUnknown"},
        {"bank_b_beyond_8mb", {.bytes = 8u << 20}, true, 0x2C0000, short_name, "HUnknown"},
        {"small_device_holding_the_label", {.bytes = 0x580000 + (64u << 10)}, false, 0x580000,
         short_name, "RADIO_1.02.03.0004"},
    };
}

class ImageLabel : public testing::TestWithParam<LabelCase> {
  protected:
    std::vector<u8> backing;

    void SetUp() override {
        const LabelCase &c = GetParam();
        backing.assign(spi_nor_backing_bytes(c.chip.bytes), 0);
        spi_nor_model_format(backing.data(), backing.size(), c.chip);
        spi_nor_model_write_array(backing.data(), c.at, c.bytes.data(), c.bytes.size());
        KConfig cfg;
        cfg.builtin_tick = false;
        kernel_init(cfg);
        leon2_model_attach();
        leon2_model_set_watchdog_running(false);
        board_regs_model_attach();
        board_regs_model_set_ctrl(c.bank_b ? BOARD_CONTROL_IMAGE_BANK_B : 0);
        spi_nor_model_attach(backing.data(), backing.size());
        spiflash_init();
    }
    void TearDown() override {
        spi_nor_model_detach();
        regbus_detach_all();
        kernel_shutdown();
    }
};

TEST_P(ImageLabel, NamesTheBuildOrLeavesTheDefault) {
    board_marker_read_label();
    EXPECT_STREQ(sys_get_build_name(), GetParam().build_name);
}

INSTANTIATE_TEST_SUITE_P(BoardMarkers, ImageLabel, testing::ValuesIn(label_cases()),
                         [](const auto &p) { return std::string(p.param.name); });

// ---- the board marker ---------------------------------------------------------------------------

constexpr u32 REGION1 = 0x2000;
constexpr u32 REGION1_BYTES = 0x2000;

// Builds a marker item by item, each on a 4-byte boundary.
class Marker {
  public:
    Marker &bytes(std::vector<u8> b) {
        align();
        out_.insert(out_.end(), b.begin(), b.end());
        return *this;
    }
    Marker &text(const std::string &t) {
        std::vector<u8> b(t.begin(), t.end());
        b.push_back(0);
        return bytes(b);
    }
    Marker &word(u32 w) {
        return bytes({static_cast<u8>(w >> 24), static_cast<u8>(w >> 16), static_cast<u8>(w >> 8),
                      static_cast<u8>(w)});
    }
    Marker &signature() { return word(0x2A2F6942).word(0x6262456C).word(0x2F2A5343); }
    Marker &board_record(const std::string &t) {
        std::vector<u8> b(20, 0);
        b[0] = 0x03;
        b[1] = 0x41;
        std::memcpy(b.data() + 2, t.data(), t.size());
        return bytes(b);
    }
    Marker &final_tag(u8 flag) {
        bytes({BOARD_MARKER_FINAL_TAG});
        std::vector<u8> record = {0x00, 0x00, 0x12, 0x34};
        for (u8 i = 0; i < 16; ++i) {
            record.push_back(static_cast<u8>(0xA0 + i));
        }
        return bytes(record).bytes({flag});
    }
    const std::vector<u8> &image() const { return out_; }

  private:
    void align() {
        while (out_.size() % 4 != 0) {
            out_.push_back(0xEE);
        }
    }
    std::vector<u8> out_;
};

// A whole marker: head, board record, two groups, the final tag with its flag.
Marker whole(u32 area_last, u8 flag = 1) {
    Marker m;
    m.signature().text("T12345").word(area_last).board_record("BOARD");
    m.bytes({2}).text("first").text("second-text-19chars");
    m.bytes({1}).text("x");
    m.final_tag(flag);
    return m;
}

constexpr u32 AREA_LAST = REGION1 + REGION1_BYTES - 1;

int check_marker() {
    leon2_model_set_watchdog_running(false);
    flash_init();
    board_marker_check();
    return 0;
}

struct MarkerCase {
    const char *name;
    std::vector<u8> image;
    sim::Ended ended;
};
void PrintTo(const MarkerCase &c, std::ostream *os) { *os << c.name; }

std::vector<MarkerCase> marker_cases() {
    std::vector<MarkerCase> cases;
    cases.push_back({"erased_region", {}, sim::Ended::RETURNED});
    cases.push_back({"whole_marker", whole(AREA_LAST).image(), sim::Ended::RETURNED});
    {
        std::vector<u8> m = whole(AREA_LAST).image();
        m[11] ^= 1;
        cases.push_back({"no_signature", m, sim::Ended::RETURNED});
    }
    {
        Marker m;
        m.signature().text("X12345").word(AREA_LAST);
        cases.push_back({"no_t_text", m.image(), sim::Ended::RETURNED});
    }
    {
        // The area ends inside the final record: the check ends quietly before the bad flag.
        const std::vector<u8> full = whole(AREA_LAST, 2).image();
        const u32 last = REGION1 + static_cast<u32>(full.size()) - 10;
        cases.push_back({"area_ends_before_the_tag", whole(last, 2).image(), sim::Ended::RETURNED});
    }
    {
        const std::vector<u8> full = whole(AREA_LAST).image();
        const u32 last = REGION1 + static_cast<u32>(full.size()) - 1;
        cases.push_back({"area_ends_at_the_flag", whole(last).image(), sim::Ended::RETURNED});
    }
    cases.push_back({"area_end_outside_region_1", whole(0x100000, 2).image(),
                     sim::Ended::RETURNED});
    cases.push_back({"flag_other_than_1", whole(AREA_LAST, 2).image(), sim::Ended::FATAL});
    {
        Marker m;
        m.signature().text("T1").word(AREA_LAST).board_record("B").bytes({0}).final_tag(1);
        cases.push_back({"count_zero_is_no_tag", m.image(), sim::Ended::FATAL});
    }
    {
        Marker m;
        m.signature().text("T1").word(AREA_LAST).board_record("B").bytes({0x11});
        cases.push_back({"tag_other_than_0x10", m.image(), sim::Ended::FATAL});
    }
    {
        Marker m;
        m.signature().text("T1").word(AREA_LAST).board_record("B").bytes({1});
        m.bytes(std::vector<u8>(20, 'a')).final_tag(1);
        cases.push_back({"group_text_without_nul", m.image(), sim::Ended::FATAL});
    }
    {
        Marker m;
        m.signature().bytes({'T', 'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h', 'i', 'j', 'k', 'l',
                             'm', 'n', 'o', 'p', 'q', 'r', 's'});
        cases.push_back({"t_text_without_nul", m.image(), sim::Ended::FATAL});
    }
    {
        Marker m;
        std::vector<u8> record(20, 'b');
        m.signature().text("T1").word(AREA_LAST).bytes(record).final_tag(1);
        cases.push_back({"board_text_without_nul", m.image(), sim::Ended::FATAL});
    }
    return cases;
}

class BoardMarker : public testing::TestWithParam<MarkerCase> {};

TEST_P(BoardMarker, WalkEndsQuietlyOrFatally) {
    const MarkerCase &c = GetParam();
    sim::BoardOptions o;
    o.firmware = false;
    sim::Board board(o);
    if (!c.image.empty()) {
        std::memcpy(board.flash().image().data() + REGION1, c.image.data(), c.image.size());
    }
    const sim::Boot boot = board.boot(check_marker);
    EXPECT_EQ(boot.ended, c.ended);
}

// The board record's first two bytes reach the board layer; without a marker nothing does.
int check_marker_and_report_the_board_bytes() {
    check_marker();
    return static_cast<int>(board_marker_board_bytes());
}

TEST(BoardMarkerBoardBytes, TheBoardRecordsFirstTwoBytesReachTheBoardLayer) {
    for (const bool with_marker : {true, false}) {
        sim::BoardOptions o;
        o.firmware = false;
        sim::Board board(o);
        if (with_marker) {
            const std::vector<u8> image = whole(AREA_LAST).image();
            std::memcpy(board.flash().image().data() + REGION1, image.data(), image.size());
        }
        const sim::Boot boot = board.boot(check_marker_and_report_the_board_bytes);
        EXPECT_EQ(boot.ended, sim::Ended::RETURNED);
        EXPECT_EQ(boot.code, with_marker ? 0x0341u : 0u) << "with marker " << with_marker;
    }
}

INSTANTIATE_TEST_SUITE_P(BoardMarkers, BoardMarker, testing::ValuesIn(marker_cases()),
                         [](const auto &p) { return std::string(p.param.name); });

}  // namespace
