// tests/features/sig1_rx_test.cpp: the class-1 receive service in the CP task, fed by the DSP
// model's symbol and burst-end reports: repeat tones, a rejected sequence, accumulation of short
// sequences, the template match with the identity lists and the 0x0C37 notice; the symbols of a
// CCIR call that sox synthesises, heard by the model's detector; and the symbol collector.
#include "features/signalling/sig1_rx.h"

#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "callctl/cp_dsp_rx.h"
#include "callctl/cp_systab_post.h"
#include "features/signalling/sig1.h"
#include "features/signalling/systab.h"
#include "console/console.h"
#include "instrumentation/commands/sysman_ident.h"
#include "platform/byteorder.h"
#include "platform/hw/dsp/dsp_audio.h"
#include "platform/hw/dsp/dsp_model.h"
#include "platform/hw/dsp/dsp_tone_model.h"
#include "platform/regs/dsp_analog.h"
#include "radio_hw/audio_route.h"
#include "radio_hw/squelch.h"
#include "tests/callctl/cp_fixture.h"

namespace {

// As the system's wiring hands the DSP's reports to the system-table service.
void dsp_symbol(const u8 *record, u32 size) {
    if (size >= 2) {
        systab_on_dsp_value(be16_get(record));
    }
}
void dsp_burst_end(const u8 *, u32) { systab_reset_dsp(0); }

Sig1IdList id_list(std::vector<u32> symbols, u32 value) {
    Sig1IdList l{};
    for (size_t i = 0; i < symbols.size(); ++i) {
        l.symbols[i] = symbols[i];
    }
    l.count = static_cast<u32>(symbols.size());
    l.value = value;
    return l;
}

class Sig1RxTest : public CpTest {
  protected:
    void SetUp() override {
        CpTest::SetUp();
        send(CP_MSG_START_BASE, {1});  // the DSP's reports reach a running CP task
        kernel_advance_ms(200);
    }
    void start(std::vector<u32> tmpl, u8 flag_d07 = 0, u8 flag_d09 = 0) {
        in_cp([tmpl, flag_d07, flag_d09] {
            sig1_rx_reset_for_tests();
            cp_dsp_rx_set_receiver(DSP_AN_OP_SEQ_SYMBOL, dsp_symbol);
            cp_dsp_rx_set_receiver(DSP_AN_OP_SEQ_BURST_END, dsp_burst_end);
            systab_set_table_network(1, 0);
            SystabClassRecord rec{};
            rec.class1.valid = 1;
            rec.class1.tone_ms = 100;
            rec.class1.gap_ms = 100;
            rec.class1.repeat_symbol = DSP_TONE_REPEAT;
            rec.class1.group_symbol = 15;
            rec.class1.flag_d07 = flag_d07;
            rec.class1.flag_d09 = flag_d09;
            sig1_apply_class_data(&rec);
            (void)sig1_parse_rx_template(tmpl.data(), static_cast<u32>(tmpl.size()));
            sig1_service_start(nullptr, nullptr, nullptr);
            const Sig1IdList lists[3] = {id_list({1, 2, 3, 4, 5}, 1), id_list({9, 9, 8}, 2),
                                         id_list({7, 18, 7}, 3)};
            sig1_id_lists_put_for_tests(lists, 3);
        }, 1);
        pers().clear();
    }
    void TearDown() override {
        in_cp([] {
            sig1_service_stop();
            sig1_release_lists();
            cp_dsp_rx_set_receiver(DSP_AN_OP_SEQ_SYMBOL, nullptr);
            cp_dsp_rx_set_receiver(DSP_AN_OP_SEQ_BURST_END, nullptr);
        }, 1);
        CpTest::TearDown();
    }
    // One burst of symbols, then the end window's time.
    void burst(std::vector<u16> symbols, u32 after_ms = 400) {
        dsp_model_class1_symbols_rx(symbols, 100);
        kernel_advance_ms(100 * symbols.size() + after_ms);
    }
    // The notices 0x0C37: {status, value, type-0 field}.
    struct Note {
        u32 status, value;
        std::string field0;
        u32 source;
    };
    static std::vector<Note> notes() {
        std::vector<Note> out;
        for (const auto &m : pers()) {
            u16 id;
            std::memcpy(&id, m.data() + 2, 2);
            if (id != SIG_NOTICE_ID || m.size() < sizeof(SignallingNotice)) {
                continue;
            }
            SignallingNotice n;
            std::memcpy(&n, m.data(), sizeof n);
            Note o{n.status, n.category, "", n.source};
            for (u32 i = 0; i < n.second_count; ++i) {
                o.field0 += static_cast<char>('0' + n.second[i]);
            }
            out.push_back(o);
        }
        return out;
    }
};

TEST_F(Sig1RxTest, ASequenceOfTheTemplateIsReportedWithTheBestIdentityList) {
    struct Case {
        const char *what;
        std::vector<u16> symbols;
        u8 flag_d07, flag_d09;
        u32 status, value;
        const char *field0;
    };
    const Case cases[] = {
        {"list 1 exactly", {1, 2, 3, 4, 5}, 0, 0, SIG1_STATUS_EXACT, 1, "12345"},
        {"a repeat tone stands for the digit before", {1, 2, 14, 4, 5}, 0, 0, SIG1_STATUS_NONE, 0,
         "12245"},
        {"the group symbol in an identity position", {1, 2, 15, 4, 5}, 0, 0, SIG1_STATUS_GROUP,
         1, "12?45"},
        {"list 3's wildcard (and a repeat tone)", {7, 6, 7, 0, 14}, 0, 0, SIG1_STATUS_EXACT, 3,
         "76700"},
        {"the fourth symbol differs: partial with 0x11D07", {1, 2, 3, 9, 5}, 1, 0,
         SIG1_STATUS_PARTIAL, 0, "12395"},
        {"the fourth symbol differs: no match without it", {1, 2, 3, 9, 5}, 0, 0,
         SIG1_STATUS_NONE, 0, "12395"},
        {"a foreign identity with 0x11D09", {6, 7, 8, 9, 0}, 0, 1, SIG1_STATUS_NONE_FLAGGED, 0,
         "67890"},
    };
    for (const Case &c : cases) {
        start({0, 0, 0, 0, 0}, c.flag_d07, c.flag_d09);
        burst(c.symbols);
        const auto n = notes();
        ASSERT_EQ(n.size(), 1u) << c.what;
        EXPECT_EQ(n[0].status, c.status) << c.what;
        EXPECT_EQ(n[0].value, c.value) << c.what;
        std::string want = c.field0;
        for (char &ch : want) {
            ch = ch == '?' ? static_cast<char>('0' + 15) : ch;
        }
        EXPECT_EQ(n[0].field0, want) << c.what;
        EXPECT_EQ(n[0].source, 0u) << c.what;
    }
}

TEST_F(Sig1RxTest, ARepeatedToneRejectsAndShortSequencesAccumulate) {
    // A tone repeated without the repeat symbol after the second position: rejected, ignored
    // until its burst ends, nothing reported.
    start({0, 0, 0, 3, 1, 1});
    burst({1, 2, 3, 3, 4}, 10);
    EXPECT_EQ(sig1_rx_view().state, u32{SIG1_RX_REJECTED_ENDED});
    kernel_advance_ms(400);
    EXPECT_TRUE(notes().empty());

    // Two short sequences within the end window accumulate, separated by 16, and match
    // together: identity 123 (type 0), separator, 45 (type 1).
    start({0, 0, 0, 3, 1, 1});
    dsp_model_class1_symbols_rx({1, 2, 3}, 100);
    kernel_advance_ms(350);
    EXPECT_EQ(sig1_rx_view().accum_count, 4u);
    EXPECT_TRUE(notes().empty());
    burst({4, 5});
    const auto n = notes();
    ASSERT_EQ(n.size(), 1u);
    EXPECT_EQ(n[0].field0, "123");
    EXPECT_EQ(n[0].status, u32{SIG1_STATUS_EXACT}) << "list 1's first three symbols";

    // The status record report (console 503) prints the kept record: value, the type-1 digits,
    // the optional ones (none: 0), the qualifier and the status.
    std::vector<u8> notice;
    for (const auto &m : pers()) {
        u16 id;
        std::memcpy(&id, m.data() + 2, 2);
        if (id == SIG_NOTICE_ID) {
            notice = m;
        }
    }
    ASSERT_EQ(notice.size(), sizeof(SignallingNotice));
    pers().clear();
    in_cp([&notice] {
        sysman_status_record_keep(reinterpret_cast<const TaskMessage *>(notice.data()));
        ConsoleCommandMessage command{};
        command.body.code = SYSMAN_CMD_STATUS_RECORD;
        cmdarg_init(&command.body.arg, CMDARG_TAG_EMPTY);
        ConsoleCommandMessage reply{};
        sysman_status_record_report(&command, &reply);
    }, 10);
    std::string said;
    for (const auto &m : pers()) {
        const auto *r = reinterpret_cast<const ConsoleCommandMessage *>(m.data());
        if (m.size() >= sizeof(ConsoleCommandMessage) && r->head.id == CON_MSG_REPLY &&
            cmdarg_is_tag(&r->body.arg, CMDARG_TAG_TEXT)) {
            said = cmdarg_text_get(&r->body.arg);
        }
    }
    EXPECT_EQ(said, " 1 45 0 0 1");
}

// A CCIR call synthesised by sox, heard by the model's detector.
TEST_F(Sig1RxTest, ACallSynthesisedBySoxIsHeardAndMatched) {
    char dir[] = "/tmp/sig1rx_XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    const std::string raw = std::string(dir) + "/in.raw";
    std::string cmd = "sox -q -n -r 22050 -b 16 -e signed -c 1 -t raw " + raw +
                      " synth 0.2 whitenoise vol 0.01";
    for (char ch : std::string("12345")) {
        cmd += " : synth 0.1 sine " +
               std::to_string(dsp_tone_code_hz(dsp_tone_code(DSP_TABLE_CCIR,
                                                             static_cast<u8>(ch - '0'))));
    }
    cmd += " : synth 0.3 whitenoise vol 0.01 2>/dev/null";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    DspPcm pcm;
    ASSERT_TRUE(dsp_pcm_read(raw, &pcm));
    (void)std::system((std::string("rm -rf ") + dir).c_str());

    start({0, 0, 0, 0, 0});
    const std::vector<u16> heard = dsp_model_class1_audio_rx(pcm, DSP_TABLE_CCIR);
    EXPECT_EQ(heard, (std::vector<u16>{1, 2, 3, 4, 5}));
    kernel_advance_ms(1500);
    const auto n = notes();
    ASSERT_EQ(n.size(), 1u);
    EXPECT_EQ(n[0].status, u32{SIG1_STATUS_EXACT});
    EXPECT_EQ(n[0].value, 1u);
}

std::vector<u8> g_delivered;
void delivered(const u8 *r) {
    u32 n = 0;
    std::memcpy(&n, r, sizeof n);
    g_delivered.assign(r + 4, r + 4 + n);
}

TEST_F(Sig1RxTest, TheCollectorDeliversOneRecordPerSequence) {
    start({0, 0, 0, 0, 0});
    systab_post_collect_callback(delivered);
    kernel_advance_ms(1);
    struct Case {
        const char *what;
        std::vector<u16> symbols;
        bool end;
        std::vector<u8> record;
    };
    // Outside channel mode 1 the symbol time is 0: a collection ends 4 ms after its first symbol
    // unless more follow, so the symbols are reported at once here.
    const Case cases[] = {
        {"one more than expected", {1, 2, 3, 4}, false, {1, 2, 3, 4}},
        {"the end of the sequence", {1, 2, 3}, true, {1, 2, 3, 16}},
        {"silence", {1, 2, 3}, false, {1, 2, 3}},
    };
    for (const Case &c : cases) {
        in_cp([] { systab_collect_arm(3); }, 1);
        g_delivered.clear();
        in_cp([&c] {
            for (u16 s : c.symbols) {
                systab_collect_symbol(s);
            }
            if (c.end) {
                systab_collect_end();
            }
        }, 50);
        EXPECT_EQ(g_delivered, c.record) << c.what;
    }
    u32 armed = 9;
    in_cp([&armed] { armed = systab_collect_arm(13); }, 1);
    EXPECT_EQ(armed, 0u) << "13 symbols do not fit the buffer";

    // CP 0x1810 arms a collection of two and gives both class-1 durations its value.
    const size_t before = dsp_model_requests().size();
    std::vector<u8> body(12, 0);
    const u32 duration = 80;
    const u32 count = 2;
    std::memcpy(body.data() + 4, &duration, 4);
    std::memcpy(body.data() + 8, &count, 4);
    send(SYSTAB_MSG_COLLECT, body);
    kernel_advance_ms(5);
    ASSERT_GT(dsp_model_requests().size(), before);
    EXPECT_EQ(dsp_model_requests().back().command, 67) << "the class-1 tone timing";
    g_delivered.clear();
    in_cp([] {
        systab_collect_symbol(5);
        systab_collect_symbol(6);
        systab_collect_symbol(7);
    }, 50);
    EXPECT_EQ(g_delivered, (std::vector<u8>{5, 6, 7}));
}

}  // namespace

namespace {

// The receive audio of channel mode 1 closing resets the service through the CP task: the burst
// heard so far ends and is matched, as the DSP's end-of-burst report would end it.
TEST_F(Sig1RxTest, TheResetPostedWhenTheReceiveAudioClosesEndsTheBurst) {
    start({0, 0, 0, 0, 0});
    in_cp([] {
        for (u16 s : {1, 2, 3, 4, 5}) {
            systab_on_dsp_value(s);
        }
    }, 1);
    EXPECT_EQ(sig1_rx_view().state, u32{SIG1_RX_COLLECTING});
    cp_post_systab_reset(0);
    kernel_advance_ms(10);
    const auto n = notes();
    ASSERT_EQ(n.size(), 1u);
    EXPECT_EQ(n[0].status, u32{SIG1_STATUS_EXACT});
}

}  // namespace

TEST_F(Sig1RxTest, TheVoiceActivityHoldRisesAtTheCountedToneAndFallsAfterTheBurst) {
    start({0, 0, 0, 3, 1, 1});
    in_cp([] {
        audio_routes_init();
        rf_sql_init();  // the signalling classes' timer of this boot
        sig1_set_hold_option(1, 3);
    }, 1);
    dsp_model_class1_symbols_rx({1, 2, 3, 4, 5}, 100);
    kernel_advance_ms(250);  // two tones heard
    EXPECT_FALSE(sig1_hold_raised());
    kernel_advance_ms(100);  // the third raises voice-activity blocker 7
    EXPECT_TRUE(sig1_hold_raised());
    kernel_advance_ms(800);
    EXPECT_FALSE(sig1_hold_raised()) << "released after the burst";

    // Without the option nothing is held.
    start({0, 0, 0, 3, 1, 1});
    in_cp([] { sig1_set_hold_option(0, 3); }, 1);
    dsp_model_class1_symbols_rx({1, 2, 3, 4, 5}, 100);
    kernel_advance_ms(450);
    EXPECT_FALSE(sig1_hold_raised());
}
