// tests/radio_hw/rf_profile_boot_test.cpp: the receive profile words in the booted radio come from
// database 0 record 46; a record a patch left short falls back to the defaults with an event
// instead of stopping the radio.
#include <gtest/gtest.h>
#include <sys/mman.h>

#include <algorithm>
#include <string>

#include "platform/kernel/kernel.h"
#include "radio_hw/rf_rxchan.h"
#include "sim/codeplug/codeplug.h"
#include "sim/codeplug/program.h"
#include "sim/supervisor.h"
#include "storage/evlog.h"
#include "tests/support/evlog_seen.h"

namespace {

struct Results {
    u16 words[2 * RF_RX_PROFILES];
    u32 fallback_recorded;
};
Results *results() {
    static Results *r = static_cast<Results *>(mmap(nullptr, sizeof(Results),
                                                    PROT_READ | PROT_WRITE,
                                                    MAP_SHARED | MAP_ANONYMOUS, -1, 0));
    return r;
}
Results *const g_results_at_start = results();

int read_profiles() {
    kthread_delay(100);  // the RF section has started in the CP task's start hook
    Results *r = results();
    for (u32 i = 0; i < 2 * RF_RX_PROFILES; ++i) {
        r->words[i] = rf_rx_profile_word(i);
    }
    r->fallback_recorded = evlog_test_seen(RF_ARB_EVLOG_PROFILE_CFG) ? 1 : 0;
    return 0;
}

// The default configuration with record 46 of database 0 replaced.
codeplug::Images images_with_record_46(const std::string &record) {
    codeplug::Description d;
    codeplug::Description more;
    codeplug::Images images;
    std::string error;
    EXPECT_TRUE(codeplug::parse_file(codeplug::default_path(), &d, &error)) << error;
    EXPECT_TRUE(codeplug::parse("database 0\n" + record, &more, &error)) << error;
    auto &records = d[0].records;
    auto at = std::find_if(records.begin(), records.end(),
                           [](const codeplug::Record &o) { return o.number == 46; });
    EXPECT_NE(at, records.end());
    *at = more[0].records.at(0);
    EXPECT_TRUE(codeplug::build_all(d, &images, &error)) << error;
    return images;
}

const Results &boot_with(const codeplug::Images &images) {
    sim::Board board;
    EXPECT_EQ(codeplug::program(board, images).ended, sim::Ended::RETURNED);
    const sim::Boot b = board.boot(read_profiles);
    EXPECT_EQ(b.ended, sim::Ended::RETURNED);
    return *results();
}

constexpr const char *kHead = "record 46\n  field 0 bits 16\n  field 1 bits 16\n";

TEST(RfProfileBoot, TheWordsComeFromTheConfigurationAndAShortRecordFallsBack) {
    const std::string programmed = std::string(kHead) +
                                   "  instance 0\n    0 = 3000\n    1 = 3250\n"
                                   "  instance 1\n    0 = 4000\n    1 = 4000\n"
                                   "  instance 2\n    0 = 5000\n    1 = 5000\n";
    const Results &r = boot_with(images_with_record_46(programmed));
    EXPECT_EQ(r.words[4], 12600u) << "3000 x 4.2";
    EXPECT_EQ(r.words[0], 10023u) << "32,575,000 / 3250";
    EXPECT_EQ(r.words[7], 16800u) << "profile 3 is fixed";
    EXPECT_EQ(r.fallback_recorded, 0u);

    // Instance 2 missing, as a patch could leave it: the defaults, and the event.
    const std::string short_record = std::string(kHead) +
                                     "  instance 0\n    0 = 3000\n    1 = 3250\n"
                                     "  instance 1\n    0 = 4000\n    1 = 4000\n";
    const Results &s = boot_with(images_with_record_46(short_record));
    EXPECT_EQ(s.words[4], 10500u);
    EXPECT_EQ(s.words[0], 13030u);
    EXPECT_EQ(s.fallback_recorded, 1u);
}

}  // namespace
