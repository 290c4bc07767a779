// tests/features/sig1_load_test.cpp: the class-1 data of a channel read from a programmed
// configuration in the booted firmware: the network's system and the system's format record
// (found by its key among the sorted format records), the channel's code numbers, the lead count
// of the receive template, and the DSP tables built from them. A network whose system or format
// record is missing gives no class data with an event and leaves class 1 off, never a stop.
#include "features/signalling/sig1.h"

#include <gtest/gtest.h>
#include <sys/mman.h>

#include <cstring>
#include <vector>

#include "features/signalling/systab.h"
#include "platform/kernel/kernel.h"
#include "sim/codeplug/codeplug.h"
#include "sim/codeplug/program.h"
#include "sim/supervisor.h"
#include "storage/config_db.h"
#include "tests/support/evlog_seen.h"

namespace {

// Channel 0 names code 1 for its group and code 2 for its second code; channel 1 names codes
// that have no record; channel 2 names code 0, a record whose digit string is empty. Network 0 uses system 1 (format key 20, the middle format record);
// network 1 system 0 (format key 7, which no format record holds); network 2 system 5 (no such
// system). Tone table 2 holds the tones.
const char *kPlug = R"(
database 0
record 54
  field 0 bits 16
  instance 0
    0 = 0xBEEF
record 47
  field 0 bits 16
  field 1 bits 8 count 40 length 1
  field 2 bits 8 count 16
  instance 0
    0 = 101
    1 = "hardware"
    2 = "RADIO-DB0-SCHEMA"

database 1
highest 252
record 5
  fields 0-25 bits 1
  fields 26-27 bits 8
  instance 0
    26 = 2
    27 = 1
  instance 1
    26 = 9
    27 = 9
  instance 2
    26 = 0
    27 = 0

record 21
  fields 0-6 bits 1
  fields 7-8 bits 1
  fields 9-34 bits 1
  field 35 bits 16
  fields 36-39 bits 1
  field 40 bits 8
  fields 41-53 bits 1
  field 54 bits 16
  instance 0
    7 = 1
    8 = 1
    35 = 1
    40 = 0x1A
    54 = 0x1234
  instance 1
    35 = 0
  instance 2
    35 = 5

record 29
  field 0 bits 16
  field 1 bits 8 count 64 length 1
  field 2 bits 8 count 49 length 1
  field 3 bits 8 count 12 length 1
  field 4 bits 8 count 12 length 1
  field 5 bits 1
  field 6 bits 8 count 12 length 1
  fields 7-10 bits 1
  instance 0
    0 = 7
  instance 1
    0 = 20
    1 = 0, 0, 1, 3, 3, 2, 2, 2, 4, 7, 4
    2 = 3, 3, 1, 3, 3, 3, 2, 3, 3, 3, 3
    3 = 1, 2, 3, 4, 5
    4 = 9, 9
    5 = 1
    8 = 1
    9 = 1
    10 = 1

record 30
  fields 0-1 bits 1
  field 2 bits 8 count 12 length 1
  instance 0
  instance 1
    2 = 0x35
  instance 2
    2 = 11

record 31
  field 0 bits 16
  fields 1-2 bits 8
  field 3 bits 1
  fields 4-10 bits 16
  instance 0
    0 = 10
  instance 1
    0 = 20
    1 = 14
    2 = 15
    3 = 1
    4 = 100
    5 = 40
    6 = 250
    7 = 3
    8 = 150
    9 = 600
    10 = 2
  instance 2
    0 = 30

record 48
  field 0 bits 1
  fields 1-4 bits 16 count 16
  fields 5-6 bits 16
  instance 0
  instance 1
  instance 2
    1 = 1, 2, 3
    2 = 4, 5, 6
    3 = 900, 1100
    4 = 1124, 1197
    5 = 0x55
    6 = 1000

record 39
  field 0 bits 16
  field 1 bits 8 count 40 length 1
  field 2 bits 8 count 16
  instance 0
    0 = 443
    1 = "QV3510 P25 phase 2 portable"
    2 = "RADIO-DB1-SCHEMA"
)";

struct Results {
    u32 open;
    Sig1ClassData data[5];  // (channel 0, network 0), (1, 0), (0, 1), (0, 2), (2, 0)
    u8 empty_code_seen;     // an event while the empty code was read
    u8 missing_format_seen[2];
    u8 lead_none;
    u8 none_seen;
    u8 tables_valid;
    u8 class_off_seen;
    u8 value_missing_seen;
    u16 symbol_time;
    Sig1TxTemplate tx;
    u32 list_count;
    Sig1IdList lists[SIG1_ID_LISTS];
    u8 no_lists_seen;
    u32 list_count_missing;
    u8 tail[4];       // transmit and receive checks of system 1, then of system 0
    u8 tail_long[2];  // the long transmit tail of system 1 recorded; the receive one not
    u8 tail_none[2];  // both checks of system 0xFFFF: 0
    u8 tail_none_seen[2];
};
Results *results() {
    static Results *r = static_cast<Results *>(mmap(nullptr, sizeof(Results), PROT_READ | PROT_WRITE,
                                                    MAP_SHARED | MAP_ANONYMOUS, -1, 0));
    return r;
}
Results *const g_results_at_start = results();

int scenario() {
    while (!db_initialised()) {
        kthread_delay(1);
    }
    Results &r = *results();
    r.open = (db_is_open(0) ? 1u : 0u) | (db_is_open(1) ? 2u : 0u);
    if (r.open != 3) {
        return 1;
    }
    sig1_load_class_data(0, 0, &r.data[0]);
    sig1_load_class_data(1, 0, &r.data[1]);
    evlog_test_forget_input_lines();
    evlog_test_clear();
    sig1_load_class_data(2, 0, &r.data[4]);
    r.empty_code_seen = evlog_test_count() != 0 ? 1 : 0;
    evlog_test_forget_input_lines();
    evlog_test_clear();
    sig1_load_class_data(0, 1, &r.data[2]);
    r.missing_format_seen[0] = evlog_test_seen(SIG1_EVLOG_NO_FORMAT) ? 1 : 0;
    evlog_test_forget_input_lines();
    evlog_test_clear();
    sig1_load_class_data(0, 2, &r.data[3]);
    r.missing_format_seen[1] = evlog_test_seen(SIG1_EVLOG_NO_FORMAT) ? 1 : 0;
    evlog_test_clear();
    r.lead_none = sig1_lead_count(0xFFFF);
    r.none_seen = evlog_test_seen(SIG1_EVLOG_NO_SYSTEM) ? 1 : 0;

    // The loaded data makes the tables; the data of a network without its format leaves class 1
    // off.
    SystabClassRecord record{};
    record.signalling_class = SYSTAB_MODE_SEQ_CALL;
    record.class1 = r.data[0];
    evlog_test_forget_input_lines();
    evlog_test_clear();
    sig1_apply_class_data(&record);
    r.tables_valid = sig1_tables_valid() ? 1 : 0;
    r.value_missing_seen = evlog_test_seen(SIG1_EVLOG_TABLE_VALUE) ? 1 : 0;
    r.class_off_seen = evlog_test_seen(SIG1_EVLOG_CLASS_OFF) ? 1 : 0;
    r.symbol_time = sig1_get_symbol_time();
    record.class1 = r.data[2];
    evlog_test_clear();
    sig1_apply_class_data(&record);
    r.class_off_seen = static_cast<u8>(r.class_off_seen | (evlog_test_seen(SIG1_EVLOG_CLASS_OFF) ? 2 : 0));
    r.tables_valid = static_cast<u8>(r.tables_valid | (sig1_tables_valid() ? 2 : 0));

    // Entering channel mode 1 on network 0: its transmit template and identity lists.
    systab_set_table_network(1, 0);
    sig1_load_tx_template(0);
    r.tx = sig1_tx_template();
    sig1_load_channel(7);
    const Sig1IdList *lists = nullptr;
    r.list_count = sig1_id_lists(&lists);
    for (u32 i = 0; i < r.list_count; ++i) {
        r.lists[i] = lists[i];
    }
    // Network 2 names a system that is not there.
    systab_set_table_network(1, 2);
    evlog_test_forget_input_lines();
    evlog_test_clear();
    sig1_load_channel(8);
    r.no_lists_seen = evlog_test_seen(SIG1_EVLOG_NO_LISTS) ? 1 : 0;
    r.list_count_missing = sig1_id_lists(&lists);

    // The template checks: the last run of optional entries of system 1's templates, nothing for
    // system 0, which holds none.
    evlog_test_forget_input_lines();
    evlog_test_clear();
    r.tail[0] = sig1_check_tx_template(1);
    r.tail[1] = sig1_check_rx_template(1);
    r.tail_long[0] = evlog_test_seen(SIG1_EVLOG_TX_TAIL_LONG) ? 1 : 0;
    r.tail_long[1] = evlog_test_seen(SIG1_EVLOG_RX_TAIL_LONG) ? 1 : 0;
    r.tail[2] = sig1_check_tx_template(0);
    r.tail[3] = sig1_check_rx_template(0);
    r.tail_none[0] = sig1_check_tx_template(0xFFFF);
    r.tail_none[1] = sig1_check_rx_template(0xFFFF);
    r.tail_none_seen[0] = evlog_test_seen(SIG1_EVLOG_TX_CHECK_NO_SYSTEM) ? 1 : 0;
    r.tail_none_seen[1] = evlog_test_seen(SIG1_EVLOG_RX_CHECK_NO_SYSTEM) ? 1 : 0;
    return 0;
}

codeplug::Images plug_images() {
    codeplug::Description d;
    std::string error;
    if (!codeplug::parse(kPlug, &d, &error)) {
        ADD_FAILURE() << "test description: " << error;
        return {};
    }
    codeplug::Images images;
    if (!codeplug::build_all(d, &images, &error)) {
        ADD_FAILURE() << "test description: " << error;
    }
    return images;
}

TEST(Sig1Template, RunsOfTheTransmitTemplate) {
    struct Case {
        std::vector<u32> entries;
        std::vector<Sig1Run> runs;
        u32 entries_kept, type2;
    };
    const Case cases[] = {
        {{}, {}, 0, 0},
        {{0, 0, 1, 3, 3, 2, 2, 2, 4, 7, 4}, {{0, 2}, {1, 1}, {3, 1}, {3, 1}, {2, 3}, {4, 2}}, 10, 3},
        {{9, 5, 3}, {{3, 1}}, 1, 0},
        {{2, 2, 3, 2}, {{2, 2}, {3, 1}, {2, 1}}, 4, 3},
    };
    for (const Case &c : cases) {
        Sig1TxTemplate t{};
        sig1_code_template(c.entries.data(), static_cast<u32>(c.entries.size()), &t);
        ASSERT_EQ(t.runs, c.runs.size());
        for (u32 i = 0; i < t.runs; ++i) {
            EXPECT_EQ(t.run[i].type, c.runs[i].type) << i;
            EXPECT_EQ(t.run[i].count, c.runs[i].count) << i;
        }
        EXPECT_EQ(t.entries, c.entries_kept);
        EXPECT_EQ(t.type2, c.type2);
    }
    // 64 entries that never merge fill every run.
    std::vector<u32> threes(70, 3);
    Sig1TxTemplate t{};
    sig1_code_template(threes.data(), 70, &t);
    EXPECT_EQ(t.runs, SIG1_TEMPLATE_ENTRIES);
}

TEST(Sig1Load, ClassDataFromTheNetworksSystemAndFormatRecords) {
    std::memset(results(), 0, sizeof(Results));
    sim::Board board;
    ASSERT_EQ(codeplug::program(board, plug_images()).ended, sim::Ended::RETURNED);
    const sim::Boot b = board.boot(scenario);
    ASSERT_EQ(b.ended, sim::Ended::RETURNED) << "code 0x" << std::hex << b.code;
    ASSERT_EQ(results()->open, 3u);
    ASSERT_EQ(b.code, 0u);

    const Sig1ClassData &c = results()->data[0];
    EXPECT_EQ(c.valid, 1u);
    EXPECT_EQ(c.tone_table, 2u);
    EXPECT_EQ(c.tone_ms, 100u);
    EXPECT_EQ(c.gap_ms, 40u);
    EXPECT_EQ(c.group_symbol, 15u);
    EXPECT_EQ(c.option_a, 0x80 | 0x40 | (0x15 << 1)) << "group repeat, group code 0x35 & 0x1F";
    EXPECT_EQ(c.lead_delay, 250u);
    EXPECT_EQ(c.option_b, 0x80 | 0x40) << "multiplier 3 above 1, network flag 0x11507";
    EXPECT_EQ(c.first_multiplier, 3u);
    EXPECT_EQ(c.tail_delay, 150u);
    EXPECT_EQ(c.system_flags, 0x80 | 0x40);
    EXPECT_EQ(c.repeat_symbol, 14u);
    EXPECT_EQ(c.flag_d09, 1u);
    EXPECT_EQ(c.net_flag_508, 1u);
    EXPECT_EQ(c.net_value_528, 0x0Au) << "4 bits of 0x1A";
    EXPECT_EQ(c.lead_count, 3u) << "runs 2, 3 (followed) and 4 (last, not followed)";
    EXPECT_EQ(c.net_value_536, 0x1234u);
    EXPECT_EQ(c.flag_d05, 1u);
    EXPECT_EQ(c.flag_d07, 0u);
    EXPECT_EQ(c.second_code, 11u);
    EXPECT_EQ(c.long_tone_ms, 600u);

    const Sig1ClassData &no_codes = results()->data[1];
    EXPECT_EQ(no_codes.valid, 1u);
    EXPECT_EQ(no_codes.option_a, 0x80) << "no code record: group code not found";
    EXPECT_EQ(no_codes.second_code, 22u);
    const Sig1ClassData &empty_code = results()->data[4];
    EXPECT_EQ(empty_code.valid, 1u);
    EXPECT_EQ(empty_code.option_a, 0x80) << "an empty code: no group code";
    EXPECT_EQ(empty_code.second_code, 22u);
    EXPECT_EQ(results()->empty_code_seen, 0u) << "an empty code is no code, not a faulty read";

    for (u32 i = 2; i < 4; ++i) {
        EXPECT_EQ(results()->data[i].valid, 0u) << i;
        EXPECT_EQ(results()->missing_format_seen[i - 2], 1u) << i;
    }
    EXPECT_EQ(results()->lead_none, 0u);
    EXPECT_EQ(results()->none_seen, 1u);

    EXPECT_EQ(results()->tables_valid, 1u) << "tables from the loaded data, none without it";
    EXPECT_EQ(results()->value_missing_seen, 0u);
    EXPECT_EQ(results()->class_off_seen, 2u) << "class 1 off only for the network without format";
    EXPECT_EQ(results()->symbol_time, 100u);

    const Sig1TxTemplate &tx = results()->tx;
    EXPECT_EQ(tx.runs, 6u);
    EXPECT_EQ(tx.entries, 10u);
    EXPECT_EQ(tx.type2, 3u);
    ASSERT_EQ(results()->list_count, 3u);
    EXPECT_EQ(results()->lists[0].value, 1u);
    EXPECT_EQ(results()->lists[0].count, 5u);
    EXPECT_EQ(results()->lists[0].symbols[4], 5u);
    EXPECT_EQ(results()->lists[0].symbols[5], 0u) << "positions beyond the field's symbols";
    EXPECT_EQ(results()->lists[1].count, 2u);
    EXPECT_EQ(results()->lists[1].symbols[1], 9u);
    EXPECT_EQ(results()->lists[2].value, 3u);
    EXPECT_EQ(results()->lists[2].count, 0u);
    EXPECT_EQ(results()->no_lists_seen, 1u);
    EXPECT_EQ(results()->list_count_missing, 0u) << "a missing system leaves the lists empty";

    // System 1: transmit 0 0 1 3 3 [2 2 2] 4 7 4, receive 3 3 1 3 3 3 [2] 3 3 3 3.
    EXPECT_EQ(results()->tail[0], 3u);
    EXPECT_EQ(results()->tail[1], 1u);
    EXPECT_EQ(results()->tail_long[0], 1u) << "a transmit tail above 2 is recorded";
    EXPECT_EQ(results()->tail_long[1], 0u);
    EXPECT_EQ(results()->tail[2], 0u);
    EXPECT_EQ(results()->tail[3], 0u);
    EXPECT_EQ(results()->tail_none[0], 0u);
    EXPECT_EQ(results()->tail_none[1], 0u);
    EXPECT_EQ(results()->tail_none_seen[0], 1u);
    EXPECT_EQ(results()->tail_none_seen[1], 1u);
}

}  // namespace
