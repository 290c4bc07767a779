// tests/bluetooth/bt_config_boot_test.cpp: the radio booted under the supervisor with the default
// configuration plus the Bluetooth records of database 1: the settings report's mode (record
// 0x1F3, field 4) and the serial-port text commands' vendor table (record 0x1FA) and command
// groups (record 0x1FB).
#include <gtest/gtest.h>
#include <sys/mman.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "bluetooth/btcfg.h"
#include "platform/byteorder.h"
#include "bluetooth/btspp_cmd.h"
#include "runtime/message.h"
#include "runtime/task.h"
#include "sim/codeplug/codeplug.h"
#include "sim/codeplug/program.h"
#include "sim/supervisor.h"

namespace {

// The vendor table {default, vendor A1B2C3, default} and one command group per entry.
std::string bt_records(int mode) {
    return "database 1\n"
           "record 243\n"
           "  fields 0-4 bits 8\n"
           "  instance 0\n"
           "    4 = " + std::to_string(mode) + "\n"
           "record 250\n"
           "  fields 0-1 bits 8\n"
           "  field 2 bits 8 count 6 length 1\n"
           "  field 3 bits 16\n"
           "  instance 0\n"
           "    3 = 0\n"
           "  instance 1\n"
           "    2 = \"A1B2C3\"\n"
           "    3 = 1\n"
           "  instance 2\n"
           "    3 = 0\n"
           "record 251\n"
           "  field 0 bits 16\n"
           "  field 1 bits 8\n"
           "  field 2 bits 16\n"
           "  field 3 bits 8 count 30 length 1\n"
           "  field 4 bits 16\n"
           "  instance 0\n"
           "    0 = 1\n"
           "    3 = \"FIRST\"\n"
           "    4 = 5\n"
           "  instance 1\n"
           "    0 = 2\n"
           "    3 = \"VENDOR\"\n"
           "    4 = 5\n"
           "  instance 2\n"
           "    0 = 2\n"
           "    3 = \"KEY\"\n"
           "    4 = 1\n"
           "  instance 3\n"
           "    0 = 3\n"
           "    2 = 1\n"
           "    3 = \"LASTDEFAULT\"\n"
           "    4 = 2\n";
}

codeplug::Images images_with_bt(int mode) {
    codeplug::Description d;
    codeplug::Description extra;
    codeplug::Images images;
    std::string error;
    EXPECT_TRUE(codeplug::parse_file(codeplug::default_path(), &d, &error)) << error;
    EXPECT_TRUE(codeplug::parse(bt_records(mode), &extra, &error)) << error;
    for (const codeplug::Record &r : extra[1].records) {
        auto &records = d[1].records;
        // The test's records take the place of the default configuration's.
        records.erase(std::remove_if(records.begin(), records.end(),
                                     [&](const codeplug::Record &o) { return o.number == r.number; }),
                      records.end());
        records.insert(std::find_if(records.begin(), records.end(),
                                    [&](const codeplug::Record &o) { return o.number > r.number; }),
                       r);
    }
    EXPECT_TRUE(codeplug::build_all(d, &images, &error)) << error;
    return images;
}

// What the boot saw, in memory shared with the test.
struct Results {
    u32 mode;
    s32 vendor_entry[2];
    u32 commands[2];
    u8 report[BTCFG_REPORT_BYTES];
};
Results *results() {
    static Results *r = static_cast<Results *>(mmap(nullptr, sizeof(Results),
                                                    PROT_READ | PROT_WRITE,
                                                    MAP_SHARED | MAP_ANONYMOUS, -1, 0));
    return r;
}
Results *const g_results_at_start = results();

int read_bt_config() {
    Results *r = results();
    r->mode = btcfg_mode();
    btcfg_build_report(1, 0, r->report);
    r->vendor_entry[0] = btspp_vendor_entry("A1B2C3");
    btspp_cmd_load(0x0000A1B2, 0xC3000001);
    r->commands[0] = btspp_cmd_count();
    r->vendor_entry[1] = btspp_vendor_entry("001122");
    btspp_cmd_load(0x00000011, 0x22000001);
    r->commands[1] = btspp_cmd_count();
    btspp_cmd_reset();
    return 0;
}

void boot_with(int mode) {
    sim::Board board;
    const sim::Boot programmed = codeplug::program(board, images_with_bt(mode));
    ASSERT_EQ(programmed.ended, sim::Ended::RETURNED);
    const sim::Boot b = board.boot(read_bt_config);
    ASSERT_EQ(b.ended, sim::Ended::RETURNED);
}

TEST(BtConfigBoot, TheSettingsReportCarriesMode2AndAnUnknownModeAsOff) {
    for (int mode : {2, 3, 1}) {
        SCOPED_TRACE(mode);
        boot_with(mode);
        const u32 expect = mode == 3 ? 0u : static_cast<u32>(mode);
        EXPECT_EQ(results()->mode, expect);
        const u32 words[3] = {be32_get(results()->report + 12), be32_get(results()->report + 16),
                              be32_get(results()->report + 20)};
        EXPECT_EQ(words[0], 0u);
        EXPECT_EQ(words[1], 1u);
        EXPECT_EQ(words[2], expect);  // the report of request 0x1D08
        u16 id = 0;
        std::memcpy(&id, results()->report + 2, sizeof id);
        EXPECT_EQ(id, BTCFG_MSG_REPORT);
    }
}

TEST(BtConfigBoot, TheVendorEntryChoosesTheCommandGroup) {
    boot_with(0);
    EXPECT_EQ(results()->vendor_entry[0], 1);  // the vendor entry matches: group 2
    EXPECT_EQ(results()->commands[0], 2u);
    EXPECT_EQ(results()->vendor_entry[1], 2);  // any other maker: the last default, group 3
    EXPECT_EQ(results()->commands[1], 1u);
}

}  // namespace
