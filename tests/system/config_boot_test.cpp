// tests/system/config_boot_test.cpp: programmed configurations that once stopped the radio at
// every start boot it to its home screen, each with its event: a channel field of two elements, a
// channel on a network that is not programmed, and a menu tree whose submenu is its own child
// (walked once the home screen is up). Mutated configurations (tests/support/config_mutation.h)
// boot to the home screen with no FATAL; this file boots a few seeds, the benchmark
// bench/config_mutation_bench.cpp many more. The boundary sweep (tests/support/config_sweep.h)
// tours the radio with every field at its boundaries; this file tours the default configuration
// and an evenly spread sample of the sweep's cases, bench/config_sweep_bench.cpp all of them.
#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "callctl/chan_record.h"
#include "hooks/heap.h"
#include "tests/support/config_mutation.h"
#include "tests/support/config_sweep.h"
#include "ui/screens/scr_table.h"

namespace {

using codeplug::Description;

codeplug::Images images_of(const Description &d) {
    codeplug::Images images;
    std::string error;
    EXPECT_TRUE(codeplug::build_all(d, &images, &error)) << error;
    return images;
}

// The default configuration with the first text from at on replaced.
Description default_with(const std::string &from, const std::string &to, size_t at = 0) {
    std::string text = codeplug::default_text();
    const size_t where = text.find(from, at);
    EXPECT_NE(where, std::string::npos) << from;
    text.replace(where, from.size(), to);
    Description d;
    std::string error;
    EXPECT_TRUE(codeplug::parse(text, &d, &error)) << error;
    return d;
}

// The menu record (database 2 record 5) of a submenu whose only child is a submenu that is its
// own child: node 0 {function 318, child 1, one child}, node 1 {function 319, child 1}.
Description with_looping_menu() {
    Description d = cfgmut::default_description();
    Description menu;
    std::string error;
    EXPECT_TRUE(codeplug::parse(R"(
database 2
record 5
  fields 0-7 bits 16
  instance 0
    0 = 318
    4 = 1
    6 = 1
  instance 1
    0 = 319
    4 = 1
)",
                                &menu, &error))
        << error;
    d[2].records.push_back(menu[2].records.at(0));
    return d;
}

u32 g_menu_count = 0xDEAD;

// In the UIMMI_ENGINE task, on the home screen: the top menu's list.
void walk_menu() {
    ScrMenuList list{};
    scr_menu_build_list(0, &list);
    g_menu_count = list.count;
    if (list.nodes != nullptr) {
        mem_free(list.nodes);
    }
}

struct Fault {
    const char *name;
    Description (*description)();
    s32 event;
    void (*after_home)(void);
};

const Fault kFaults[] = {
    {"ChannelFieldOfTwoElements",
     [] { return default_with("  fields 29-33 bits 8\n", "  field 29 bits 8 count 2\n  fields 30-33 bits 8\n"); },
     CHAN_EVLOG_CHANNEL_FIELD, nullptr},
    {"ChannelOnANetworkNotProgrammed",
     [] {
         // Record 5 instance 1 (the conventional P25 channel) on network 9.
         const std::string text = codeplug::default_text();
         const size_t channel_1 = text.find("conventional P25 through a repeater");
         return default_with("    24 = 1\n", "    24 = 9\n", channel_1);
     },
     CHAN_EVLOG_CHANNEL_NETWORK, nullptr},
    {"MenuTreeThatLoops", with_looping_menu, SCR_TABLE_EVLOG_MENU_LOOP, walk_menu},
};

void PrintTo(const Fault &f, std::ostream *os) { *os << f.name; }

class ConfigFaultBoot : public testing::TestWithParam<Fault> {};

TEST_P(ConfigFaultBoot, BootsToTheHomeScreenWithItsEvent) {
    const Fault &f = GetParam();
    const cfgmut::HomeBoot b =
        cfgmut::boot_to_home(images_of(f.description()), f.event, f.after_home);
    ASSERT_EQ(b.boot.ended, sim::Ended::RETURNED) << cfgmut::describe(b);
    EXPECT_TRUE(b.home) << cfgmut::describe(b);
    EXPECT_TRUE(b.seen) << "event line " << f.event;
}

INSTANTIATE_TEST_SUITE_P(Config, ConfigFaultBoot, testing::ValuesIn(kFaults),
                         [](const auto &row) { return std::string(row.param.name); });

// A handful of seeds here, each one boot; the benchmark runs many more. A failing seed is rerun
// alone with --gtest_filter=*/seed_N, and its changes are in the message.
class ConfigMutationBoot : public testing::TestWithParam<u64> {};

TEST_P(ConfigMutationBoot, BootsToTheHomeScreenWithNoFatal) {
    const cfgmut::Mutated m = cfgmut::mutate(cfgmut::default_description(), GetParam());
    std::string changes;
    for (const std::string &c : m.changes) {
        changes += "\n  " + c;
    }
    ASSERT_FALSE(m.changes.empty());
    const cfgmut::HomeBoot b = cfgmut::boot_to_home(images_of(m.description));
    EXPECT_TRUE(b.sound()) << cfgmut::describe(b) << changes;
}

INSTANTIATE_TEST_SUITE_P(Config, ConfigMutationBoot, testing::Range<u64>(1, 9),
                         [](const auto &row) { return "seed_" + std::to_string(row.param); });

// The untouched default configuration first, then every kSampleStride-th case of the sweep. A
// failing case reruns alone in the benchmark with CFG_SWEEP_CASES=N.
constexpr size_t kSampleStride = 85;
constexpr size_t kUntouched = SIZE_MAX;

const std::vector<cfgsweep::Case> &sweep() {
    static const std::vector<cfgsweep::Case> all = cfgsweep::cases(cfgmut::default_description());
    return all;
}

std::vector<size_t> sample() {
    std::vector<size_t> picked{kUntouched};
    for (size_t i = 0; i < sweep().size(); i += kSampleStride) {
        picked.push_back(i);
    }
    return picked;
}

class ConfigSweepTour : public testing::TestWithParam<size_t> {};

TEST_P(ConfigSweepTour, EndsWithNoFatal) {
    const size_t i = GetParam();
    codeplug::Images images;
    std::string what = "the default configuration";
    if (i == kUntouched) {
        images = codeplug::default_images();
    } else {
        std::string error;
        what = cfgsweep::describe(sweep().at(i));
        ASSERT_TRUE(cfgsweep::images_of(cfgmut::default_description(), sweep()[i], &images, &error))
            << what << ": " << error;
    }
    const cfgsweep::Tour t = cfgsweep::tour(images);
    EXPECT_TRUE(t.sound()) << what << ": " << cfgsweep::describe(t);
    if (i == kUntouched) {
        EXPECT_TRUE(t.home);
        EXPECT_EQ(t.lists, 3u) << "the default configuration's scan and vote lists";
    }
}

INSTANTIATE_TEST_SUITE_P(Config, ConfigSweepTour, testing::ValuesIn(sample()), [](const auto &row) {
    return row.param == kUntouched ? std::string("untouched") : "case_" + std::to_string(row.param);
});

}  // namespace
