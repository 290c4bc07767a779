// tests/serial/sdi_test.cpp: the serial data interface through its frame handler: answers and
// checksums, settings that are applied or not, the query tables and their records, the busy
// state, the key list's pacing, the UY report's period and the unit reports.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "platform/hw/regbus.h"
#include "runtime/bootargs.h"
#include "tests/runtime/task_fixture.h"
#include "tests/serial/sdi_rig.h"
#include "tests/support/evlog_seen.h"

using sdi_rig::feed;
using sdi_rig::seen;

namespace {

// Frames with their checksums as a terminal computes them (tests/serial/sdi_peer.py).
std::string frame(const std::string &ident_and_params) {
    const std::string params = ident_and_params.substr(1);
    char head[4];
    std::snprintf(head, sizeof head, "%c%02X", ident_and_params[0], static_cast<unsigned>(params.size()));
    std::string f = head + params;
    unsigned sum = 0;
    for (unsigned char c : f) {
        sum += c;
    }
    char check[3];
    std::snprintf(check, sizeof check, "%02X", (0x100 - (sum & 0xFF)) & 0xFF);
    return f + check;
}

// The frames of out, each without its CR.
std::vector<std::string> frames(const std::string &out) {
    std::vector<std::string> v;
    size_t at = 0;
    for (size_t cr; (cr = out.find('\r', at)) != std::string::npos; at = cr + 1) {
        v.push_back(out.substr(at, cr - at));
    }
    return v;
}

// The parameters of a '+' record frame.
std::string record(const std::string &f) { return f.substr(3, f.size() - 5); }


class SdiTest : public TaskTest {
  protected:
    void SetUp() override {
        TaskTest::SetUp();
        sdi_rig::bind_tasks();
        sdi_rig::install_band();
        sdi_rig::start();
        evlog_test_clear();
    }
    void TearDown() override {
        sdi_rig::run_in_pers([](void *) { sdi_reset_for_tests(); }, nullptr);
        rf_band_table_clear_for_tests();
        TaskTest::TearDown();
        regbus_detach_all();  // the processor's registers attach again at the next boot
    }
};

}  // namespace

TEST_F(SdiTest, FramesFromTheTerminalAreAnsweredWithTheirChecksums) {
    // The checksum the peer computes for the exact frames a test station sends.
    ASSERT_EQ(frame("T851012500"), "T098510125007D");
    ASSERT_EQ(frame("A0669"), "A04066986");
    EXPECT_EQ(feed("T098510125007D"), "+01T20\r");
    EXPECT_EQ(feed("A04066986"), "-0303ACC\r");
    struct Case {
        const char *in;
        const char *answer;
    };
    const Case cases[] = {
        {"A0670", "+A"},        {"A2541", "+A"},          {"A0000", "+A"},      {"A2542", "-03A"},
        {"AX670", "-03A"},      {"C778", "-03C"},         {"C123", "+C"},       {"N0", "+N"},
        {"N1ABC-V9", "+N"},     {"N1ABCG12", "-03N"},     {"N5", "-06N"},       {"N1ABC", "-03N"},
        {"H1", "+H"},           {"H4", "-03H"},           {"I905", "-03I"},     {"I123", "-03I"},
        {"I155", "+I"},         {"J255", "+J"},           {"J256", "-03J"},     {"KR3", "+K"},
        {"KX1", "-03K"},        {"MD", "+M"},             {"P6", "-03P"},       {"QX", "-03Q"},
        {"R100000000", "-03R"}, {"R85101250X", "-03R"},   {"Z", "-01Z"},        {"G", "-01G"},
        {"FFX", "-06F"},        {"S0123-V", "+S"},        {"S0x1", "-03S"},     {"U", "-01U"},
    };
    for (const Case &c : cases) {
        const auto got = frames(feed(frame(c.in)));
        ASSERT_EQ(got.size(), 1u) << c.in;
        EXPECT_EQ(got[0], frame(c.answer)) << c.in;
    }
    // A bad checksum, a length field that lies, a frame too short for its fields.
    EXPECT_EQ(frames(feed("T098510125007E")).at(0), frame("-02T"));
    EXPECT_EQ(frames(feed("T088510125007E")).at(0), frame("-03T"));
    EXPECT_EQ(frames(feed(frame("E") + "")).size(), 0u);  // E ends the interface: no answer
    EXPECT_EQ(feed(frame("T851012500")), "");              // and nothing is written after it
}

TEST_F(SdiTest, ToneCodeAndSignallingValuesThatAnswerThreeChangeNothing) {
    for (const char *in : {"A0669", "A2542", "AX670", "B0669", "I905", "I180", "I119", "C778"}) {
        seen().cp.clear();
        seen().pers.clear();
        EXPECT_EQ(frames(feed(frame(in))).at(0).substr(3, 2), "03") << in;
        EXPECT_TRUE(seen().cp.empty()) << in;
        EXPECT_TRUE(seen().pers.empty()) << in;
    }
    // Accepted values reach call control: A posts 0x2846 and sends 0x180E; B 0x180F; I 0x1810.
    feed(frame("A0670"));
    feed(frame("B2541"));
    feed(frame("I125"));
    EXPECT_EQ(seen().pers, std::vector<u16>{0x2846});
    ASSERT_EQ(seen().cp, (std::vector<u16>{0x180E, 0x180F, 0x1810}));
    u32 tone = 0;
    std::memcpy(&tone, seen().cp_bodies[0].data(), sizeof tone);
    EXPECT_EQ(tone, 670u);
    u32 sig[3];
    std::memcpy(sig, seen().cp_bodies[2].data(), sizeof sig);
    EXPECT_EQ(sig[0], 1u);
    EXPECT_EQ(sig[1], 33u);
    EXPECT_EQ(sig[2], 5u);
}

TEST_F(SdiTest, QueryBAndPFollowTheReceiveFrequency) {
    EXPECT_EQ(frames(feed(frame("QB"))), (std::vector<std::string>{frame("Q"), frame("+Q")}));
    EXPECT_EQ(frames(feed(frame("QP"))).at(0), frame("QD"));
    EXPECT_EQ(frames(feed(frame("R851012500"))).at(0), frame("+R"));
    EXPECT_EQ(frames(feed(frame("QP"))).at(0), frame("QP"));
    EXPECT_EQ(seen().retunes, 1u);
}

TEST_F(SdiTest, ATransmitFrequencyUnderTheFrequencyRuleTakesTheChannelModeBackToZero) {
    EXPECT_EQ(frames(feed(frame("H2"))).at(0), frame("+H"));
    EXPECT_EQ(seen().retunes, 1u);
    EXPECT_EQ(frames(feed(frame("T852000000"))).at(0), frame("+T"));
    EXPECT_EQ(seen().retunes, 1u);
    EXPECT_EQ(frames(feed(frame("T851012500"))).at(0), frame("+T"));
    EXPECT_EQ(seen().retunes, 2u);
    EXPECT_EQ(frames(feed(frame("T851012500"))).at(0), frame("+T"));  // mode 0 now: no retune
    EXPECT_EQ(seen().retunes, 2u);
}

TEST_F(SdiTest, WhileBusyOnlyTheExtendedQueryModeLetsFramesRun) {
    sdi_rig::radio_event(SDI_MSG_BUSY2_SET, 0);
    EXPECT_EQ(frames(feed(frame("T851012500"))).at(0), frame("-05T"));
    EXPECT_EQ(frames(feed(frame("UZE"))).at(0), frame("-05U"));
    sdi_rig::radio_event(SDI_MSG_BUSY, 1);
    sdi_rig::radio_event(SDI_MSG_BUSY2_CLEAR, 0);
    EXPECT_EQ(frames(feed(frame("T851012500"))).at(0), frame("-05T"));  // reason 1 still set
    sdi_rig::radio_event(SDI_MSG_BUSY, 0);
    EXPECT_EQ(frames(feed(frame("T851012500"))).at(0), frame("+T"));
    // With the extended-query mode on, frames run while busy.
    EXPECT_EQ(frames(feed(frame("UZA1"))).back(), frame("+U"));
    sdi_rig::radio_event(SDI_MSG_BUSY2_SET, 0);
    EXPECT_EQ(frames(feed(frame("T851012500"))).at(0), frame("+T"));
    sdi_rig::radio_event(SDI_MSG_BUSY, 3);
    EXPECT_EQ(frames(seen().out).back(), frame("MP"));
}

TEST_F(SdiTest, TheUzQueriesNeedTheExtendedModeAndSendTheirRecordsBeforeTheAnswer) {
    EXPECT_EQ(frames(feed(frame("UZE"))), std::vector<std::string>{frame("-06U")});
    auto got = frames(feed(frame("UZA1")));
    ASSERT_EQ(got.size(), 2u);
    const std::string uza = record(got[0]);
    EXPECT_EQ(uza.substr(0, 3), "UZA");
    EXPECT_EQ(uza.size(), 3u + 4 + 8 + 8 + 5);
    EXPECT_EQ(uza.substr(7, 8), "00ABCDEF");
    EXPECT_EQ(uza.substr(23), "03.03");
    EXPECT_EQ(got[1], frame("+U"));
    EXPECT_EQ(seen().data_events, 1u);
    got = frames(feed(frame("UZE")));
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(record(got[0]), "UZE" + std::string(24, '0'));  // no session, no network
    EXPECT_EQ(frames(feed(frame("UZN2"))), std::vector<std::string>{frame("-01U")});
    EXPECT_EQ(frames(feed(frame("UZN5"))), std::vector<std::string>{frame("-03U")});
    EXPECT_EQ(record(frames(feed(frame("UZN0"))).at(0)), "UZN000ABCDEF");
    EXPECT_EQ(frames(feed(frame("UQ"))), std::vector<std::string>{frame("-01U")});
    EXPECT_EQ(frames(feed(frame("UZQ"))), std::vector<std::string>{frame("-01U")});
    EXPECT_EQ(frames(feed(frame("UZB3"))), std::vector<std::string>{frame("-03U")});
    // UZA with another digit turns the mode off again.
    EXPECT_EQ(frames(feed(frame("UZA0"))), std::vector<std::string>{frame("+U")});
    EXPECT_EQ(frames(feed(frame("UZE"))), std::vector<std::string>{frame("-06U")});
}

// UZS switches one kind of call control's trunking status records: 0 the sites, 1 the current
// site, 2 the registration; like every UZ row it needs the extended-query mode.
TEST_F(SdiTest, UzsSwitchesEachKindOfTrunkingStatusRecord) {
    EXPECT_EQ(frames(feed(frame("UZS01"))), std::vector<std::string>{frame("-06U")});
    feed(frame("UZA1"));
    struct Case {
        const char *params;
        const char *answer;
        std::vector<std::pair<u32, u32>> switched;
    };
    const Case cases[] = {
        {"01", "+U", {{0, 1}}}, {"11", "+U", {{1, 1}}}, {"21", "+U", {{2, 1}}},
        {"20", "+U", {{2, 0}}}, {"31", "-03U", {}},     {"12", "-03U", {}},
        {"0", "-03U", {}},      {"011", "-03U", {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.params);
        seen().status_records.clear();
        EXPECT_EQ(frames(feed(frame(std::string("UZS") + c.params))),
                  std::vector<std::string>{frame(c.answer)});
        EXPECT_EQ(seen().status_records, c.switched);
    }
}

TEST_F(SdiTest, UzfReadsTheChannelParametersAndWritesThemOnlyInTheTestPersonality) {
    feed(frame("UZA1"));
    EXPECT_EQ(frames(feed(frame("UZF"))), std::vector<std::string>{frame("+U")});
    ASSERT_EQ(seen().chan_params.size(), 1u);
    EXPECT_EQ(seen().chan_params[0].set, 0);
    // Call control's answer becomes the UZF record.
    struct {
        TaskMessage head;
        SdiChanParams p;
    } answer{{static_cast<u16>(sizeof answer), SDI_MSG_CHAN_PARAMS, MSG_KIND_INLINE},
             {0, 0x293, 0xF7E, 0x1234, 0x00ABCDEF, 0x00123456, 0x7E, 0xBEEF, 0x84, 0x5678, 1}};
    sdi_rig::run_in_pers([](void *m) { sdi_radio_event(static_cast<TaskMessage *>(m)); }, &answer);
    EXPECT_EQ(record(frames(seen().out).back()), "UZF293F7E123400ABCDEF001234567EBEEF84567801");
    EXPECT_EQ(frames(feed(frame("UZF" + std::string(39, '0')))), std::vector<std::string>{frame("-03U")});
    const std::string write = "UZF" + std::string("293F7E123400ABCDEF001234567EBEEF84567801");
    EXPECT_EQ(frames(feed(frame(write))), std::vector<std::string>{frame("-06U")});
    EXPECT_TRUE(evlog_test_seen(SDI_EVLOG_TEST_ONLY));
    EXPECT_EQ(frames(feed(frame("UZG" + std::string(24, 'A')))), std::vector<std::string>{frame("-06U")});
    EXPECT_EQ(seen().chan_params.size(), 1u);
    EXPECT_EQ(seen().mfr_payloads, 0u);
    // In the test personality both are taken, each with its event.
    const char args[] = {'n', 'N', '-', 'A', '%', 0};
    bootargs_reset();
    bootargs_append(args);
    sys_parse_boot_args();
    evlog_test_clear();
    EXPECT_EQ(frames(feed(frame(write))), std::vector<std::string>{frame("+U")});
    EXPECT_EQ(frames(feed(frame("UZG" + std::string(24, 'A')))), std::vector<std::string>{frame("+U")});
    EXPECT_TRUE(evlog_test_seen(SDI_EVLOG_TEST_TAKEN));
    bootargs_reset();
    sys_parse_boot_args();
    ASSERT_EQ(seen().chan_params.size(), 2u);
    const SdiChanParams &w = seen().chan_params[1];
    EXPECT_EQ(w.set, 1);
    EXPECT_EQ(w.tx_nac, 0x293);
    EXPECT_EQ(w.target_id, 0x00ABCDEFu);
    EXPECT_EQ(w.crypto_mode, 1);
    EXPECT_EQ(seen().mfr_payloads, 1u);
}

TEST_F(SdiTest, TheKeyListSends132RecordsAndPausesAfterEveryFourth) {
    feed(frame("UZA1"));
    seen().out.clear();
    const auto got = frames(feed(frame("UZJ")));
    ASSERT_EQ(got.size(), 133u);
    EXPECT_EQ(record(got[0]), "UZJ000184000101000");  // keyset 1, algorithm 84, SLN 1, key 100
    EXPECT_EQ(record(got[1]), "UZJ01NULL");
    EXPECT_EQ(record(got[2]), "UZJ020184000301021");  // SLN 3 is the selected group's index
    EXPECT_EQ(record(got[131]), "UZJ83NULL");
    EXPECT_EQ(got[132], frame("+U"));
    // A pause of 20 ms after the records of slots 0, 4, 8, ... 128: 33 pauses.
    ASSERT_EQ(seen().sleeps.size(), 33u);
    for (size_t i = 0; i < seen().sleeps.size(); ++i) {
        EXPECT_EQ(frames(seen().out.substr(0, seen().sleeps[i])).size(), 4 * i + 1) << i;
    }
    EXPECT_EQ(frames(feed(frame("UZJ0"))), std::vector<std::string>{frame("+U")});
    EXPECT_EQ(frames(feed(frame("UZJ1234"))), std::vector<std::string>{frame("-03U")});
    seen().pers.clear();
    EXPECT_EQ(frames(feed(frame("UZJ12"))), std::vector<std::string>{frame("+U")});
    EXPECT_EQ(seen().pers, (std::vector<u16>{0x2808, 0x1C5C}));
}

TEST_F(SdiTest, TheUyReportKeepsItsPeriodAndItsFloor) {
    EXPECT_EQ(frames(feed(frame("UY1"))), std::vector<std::string>{frame("+U")});
    EXPECT_EQ(sdi_uy_period_ms(), 1000u);
    EXPECT_EQ(frames(feed(frame("UY100C8"))), std::vector<std::string>{frame("+U")});
    EXPECT_EQ(sdi_uy_period_ms(), 500u);
    seen().out.clear();
    kernel_advance_ms(2600);
    run();
    const auto got = frames(seen().out);
    ASSERT_GE(got.size(), 5u);
    std::vector<u32> times;
    for (const std::string &f : got) {
        const std::string r = record(f);
        ASSERT_EQ(r.substr(0, 2), "UY");
        EXPECT_EQ(r.substr(3, 4), "1234");
        times.push_back(static_cast<u32>(std::stoul(r.substr(r.size() - 8), nullptr, 16)));
    }
    for (size_t i = 1; i < times.size(); ++i) {
        EXPECT_EQ(times[i] - times[i - 1], 500u);
    }
    EXPECT_EQ(frames(feed(frame("UY0"))), std::vector<std::string>{frame("+U")});
    EXPECT_EQ(sdi_uy_period_ms(), 0u);
    seen().out.clear();
    kernel_advance_ms(2000);
    run();
    EXPECT_EQ(seen().out, "");
    EXPECT_EQ(frames(feed(frame("UY2"))), std::vector<std::string>{frame("-03U")});
    EXPECT_EQ(frames(feed(frame("UY1G"))), std::vector<std::string>{frame("-03U")});
}

TEST_F(SdiTest, UnitReportsAreSentOnlyWhileTheSwitchIsOnAndNumberedInOrder) {
    UzcReport r{};
    r.kind = 1;
    r.time_ms = 0x12345678;
    r.value1 = 0x293;
    r.value2 = 5;
    r.count = 2;
    r.data[0] = 0xA1;
    r.data[1] = 0x0B;
    sdi_post_uzc_report(&r);
    run();
    EXPECT_EQ(seen().out, "");
    feed(frame("UZA1"));
    feed(frame("UZC1"));
    seen().out.clear();
    sdi_post_uzc_report(&r);
    sdi_post_uzc_report(&r);
    run();
    const auto got = frames(seen().out);
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(record(got[0]), "UZC12345678000012930" "5a10b");
    EXPECT_EQ(record(got[1]), "UZC12345678000112930" "5a10b");
}

TEST_F(SdiTest, DigitStringsLongerThanTheReportLengthAreReported) {
    const u8 long_digits[10] = {1, 2, 3, 10, 15, 16, 0, 9, 9, 20};
    const u8 short_digits[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    sdi_post_digits(8, short_digits);
    run();
    EXPECT_EQ(seen().out, "");
    sdi_post_digits(9, long_digits);
    run();
    EXPECT_EQ(frames(seen().out), std::vector<std::string>{frame("V123AF-099")});
}

TEST_F(SdiTest, EndingTheInterfacePostsItsMessagesAndFreesItsRecords) {
    const u32 blocks = live_blocks();
    EXPECT_EQ(feed(frame("E")), "");
    EXPECT_EQ(seen().pers, (std::vector<u16>{0x2846, 0x2845, 0x2849}));
    EXPECT_EQ(seen().data_events, 1u);
    EXPECT_EQ(sdi_is_active(), 0u);
    EXPECT_EQ(live_blocks(), blocks - 3);
}

namespace {

// A loaded data status on profile 2, whose settings give the frequencies and mode; the data
// request opens with id 77; profile 2 blocks tones and allows signalling; the extended flag set.
struct OpenNotes {
    static inline u32 opened = 0;
    static inline u16 opened_profile = 0xFFFF;
    static inline u32 digits = 0;
};

const SdiOps &open_ops() {
    static SdiOps o = [] {
        SdiOps x = sdi_rig::ops();
        x.data_status = [](SdiDataStatus *s) {
            *s = {1, 0, 2, 0};
            return 1u;
        };
        x.profile_settings = [](u16 profile, u32 *tx, u32 *rx, u32 *mode) {
            *tx = 806'012'500u + profile;
            *rx = 851'012'500u + profile;
            *mode = 1;
            return 1u;
        };
        x.open_data_request = [](const SdiDataStatus *, u32 *id) {
            *id = 77;
            return 1u;
        };
        x.data_opened = [](u16 profile) {
            ++OpenNotes::opened;
            OpenNotes::opened_profile = profile;
        };
        x.extended_flag = [] { return 1u; };
        x.tones_codes_blocked = [](u16 profile) { return profile == 2 ? 1u : 0u; };
        x.signalling_allowed = [](u16 profile) { return profile == 2 ? 1u : 0u; };
        x.register_digits = [] { ++OpenNotes::digits; };
        return x;
    }();
    return o;
}

TEST_F(SdiTest, TheDataRequestOpensOnTheStatusProfileAndSetsTheAllowances) {
    sdi_rig::run_in_pers([](void *) {
        static SciPortContext context{};
        sdi_reset_for_tests();
        sdi_set_ops(&open_ops());
        sdi_set_writer_for_tests(sdi_rig::writer);
        sdi_start(&context);
    }, nullptr);
    seen() = sdi_rig::Seen{};
    // Before the request is established tones are allowed.
    EXPECT_EQ(feed(frame("A0670")), frame("+A") + "\r");
    // 0x0C35's step: the profile becomes the current network, the messages go out, tones and
    // codes are refused from then on, signalling stays allowed, and 'M' "R" is sent.
    seen() = sdi_rig::Seen{};
    sdi_rig::run_in_pers([](void *) { sdi_on_data_open(); }, nullptr);
    EXPECT_EQ(OpenNotes::opened, 1u);
    EXPECT_EQ(OpenNotes::opened_profile, 2u);
    EXPECT_EQ(OpenNotes::digits, 1u);
    EXPECT_EQ(seen().pers, (std::vector<u16>{0x2847, 0x2844, 0x2848}));
    EXPECT_EQ(seen().out, frame("MR") + "\r");
    EXPECT_EQ(feed(frame("A0670")), frame("-06A") + "\r");
    EXPECT_EQ(feed(frame("I125")), frame("+I") + "\r");
    // The data-request operation of slot 0 posts 0x0C35 to the PERS task.
    seen() = sdi_rig::Seen{};
    sdi_rig::run_in_pers([](void *) { sdi_data_op(0, 77); }, nullptr);
    EXPECT_EQ(seen().pers, (std::vector<u16>{SDI_MSG_DATA_OPEN}));
}

}  // namespace
