// tests/callctl/dtmf_profile_boot_test.cpp: the network tone profile and the stored digit
// sequences of the tone-digit transmitter read from a programmed configuration in the booted
// radio: network 0's profile key finds its network profile (record 0x143), which names the
// tone-timing record (0x148); the stored sequences of record 0x144 are found by the profile key
// and the selector, with the classes of their field; a stored sequence longer than 32 digits and
// a selector no instance holds send nothing. Instance B's profile comes from the network's
// system-table entry (record 0x140), which names its tone-timing record (0x13F).
#include <gtest/gtest.h>

#include <atomic>
#include <string>

#include "callctl/dtmf_tx.h"
#include "features/signalling/systab.h"
#include "runtime/task.h"
#include "sim/codeplug/codeplug.h"
#include "sim/codeplug/program.h"
#include "sim/supervisor.h"
#include "tests/storage/fs_client_helpers.h"
#include "tests/support/task_call.h"

namespace {

constexpr u32 PROFILE = 1u << 0;    // the profile's times, flags and level
constexpr u32 ORDINARY = 1u << 1;   // selector 2, source 1: field 0x14402, classes 2 then 0
constexpr u32 ALTERNATE = 1u << 2;  // selector 2, source 0: field 0x14403, classes 3 then 1
constexpr u32 TOO_LONG = 1u << 3;   // selector 3's 33 digits: found, nothing to send
constexpr u32 NOT_FOUND = 1u << 4;  // selector 9: no instance
constexpr u32 PROFILE_B = 1u << 5;  // instance B: network 0's system entry names timing 0
constexpr u32 ALL = (1u << 6) - 1;

std::atomic<u32> g_seen{0};
std::atomic<u32> g_done{0};

bool codes_are(const ToneSequence &s, std::initializer_list<u32> codes,
               std::initializer_list<u32> classes) {
    if (s.count != codes.size()) {
        return false;
    }
    u32 i = 0;
    auto c = classes.begin();
    for (u32 code : codes) {
        if (s.codes[i] != code || s.classes[i] != *c) {
            return false;
        }
        ++i;
        ++c;
    }
    return true;
}

int read_profile() {
    fsclient::wait_ready();
    post_call_to_task(TASK_CP, [] {
        u32 seen = 0;
        ToneProfile p{};
        tmsg_load_net_profile(0, &p);
        if (p.valid == 1 && p.digit_ms == 70 && p.symbol_ms == 110 && p.gap_ms == 30 &&
            p.lead_in_ms == 700 && p.engine_byte == 2 && p.tail_ms == 150 && p.period_ms == 120 &&
            p.local_tone == 1) {
            seen |= PROFILE;
        }
        systab_set_table_network(1, 0);
        ToneSequence s{};
        if (dtmf_stored_sequence(1, 2, &s) == 1 && codes_are(s, {1, 2, 16, 3}, {2, 0, 4, 0})) {
            seen |= ORDINARY;
        }
        if (dtmf_stored_sequence(0, 2, &s) == 1 && codes_are(s, {9, 14}, {3, 1})) {
            seen |= ALTERNATE;
        }
        if (dtmf_stored_sequence(1, 3, &s) == 1 && s.count == 0) {
            seen |= TOO_LONG;
        }
        if (dtmf_stored_sequence(1, 9, &s) == 0 && s.count == 0) {
            seen |= NOT_FOUND;
        }
        ToneProfileB b{};
        dtmf_load_profile_b(0, &b);
        if (b.valid == 1 && b.digit_ms == 70 && b.symbol_ms == 110 && b.gap_ms == 50 &&
            b.lead_in_ms == 100 && b.engine_byte == 1 && b.tail_ms == 100 && b.period_ms == 150) {
            seen |= PROFILE_B;
        }
        g_seen = seen;
        g_done = 1;
    });
    for (u32 i = 0; i < 500 && g_done == 0; ++i) {
        task_sleep_ms(10);
    }
    return static_cast<int>(g_seen.load());
}

// Replaces the text from the line starting with `from` up to the next blank line.
bool replace_record(std::string *cfg, const std::string &from, const std::string &with) {
    const size_t at = cfg->find("\n" + from);
    if (at == std::string::npos) {
        return false;
    }
    const size_t end = cfg->find("\n\n", at + 1);
    cfg->replace(at + 1, end - at - 1, with);
    return true;
}

// The default configuration's network profile 1 names tone-timing instance 0, which now holds
// times; the profile lists hold digit sequences under selectors 2 and 3.
codeplug::Images with_tones() {
    std::string cfg = codeplug::default_text();
    std::string seq33 = "1";
    for (int i = 1; i < 33; ++i) {
        seq33 += ", 1";
    }
    const bool ok =
        replace_record(&cfg, "record 72",
                       "record 72\n"
                       "  fields 7\n"
                       "  fields 0-2 bits 8\n"
                       "  field 3 bits 16\n"
                       "  fields 4-6 bits 8\n"
                       "  instance 0\n"
                       "    0 = 70\n"
                       "    1 = 110\n"
                       "    2 = 30\n"
                       "    3 = 700\n"
                       "    4 = 2\n"
                       "    5 = 150\n"
                       "    6 = 120") &&
        replace_record(&cfg, "record 68",
                       "record 68\n"
                       "  fields 6\n"
                       "  field 0 bits 16\n"
                       "  field 1 bits 8\n"
                       "  fields 2-4 bits 8 count 40 length 1\n"
                       "  field 5 bits 8\n"
                       "  instance 0\n"
                       "    0 = 1\n"
                       "    1 = 2\n"
                       "    2 = 1, 2, 16, 3\n"
                       "    3 = 9, 14\n"
                       "  instance 1\n"
                       "    0 = 1\n"
                       "    1 = 3\n"
                       "    2 = " + seq33);
    return ok ? codeplug::images_of(cfg) : codeplug::Images{};
}

}  // namespace

TEST(DtmfProfileBoot, TheNetworksToneProfileAndItsStoredSequencesComeFromTheConfiguration) {
    sim::Board board;
    const codeplug::Images images = with_tones();
    ASSERT_FALSE(images.empty());
    ASSERT_EQ(codeplug::program(board, images).ended, sim::Ended::RETURNED);
    const sim::Boot b = board.boot(read_profile);
    ASSERT_EQ(b.ended, sim::Ended::RETURNED);
    EXPECT_EQ(static_cast<u32>(b.code), ALL) << std::hex << b.code;
}
