// tests/features/sig1_kinds_boot_test.cpp: the class-1 request kinds that read the programmed
// call formats (0x131), identity records (0x14C), code records (0x11E) and the system's transmit
// template, in the booted radio: each kind's symbols and duration classes, the silent-gap flag,
// the number segment, kind 7's position rules, the dial text of CP 0x1814, and the template as
// text. Programmed data that does not fit refuses the request; it never stops the radio. On the
// air: channel 0 of the default configuration (network 0, system kind 1) with a CCIR tone table;
// a kind-3 request (CP 0x1809) goes out as one sequence record (command 64) whose tones
// multimon-ng decodes.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "features/signalling/sig1.h"
#include "features/signalling/sig1_tx.h"
#include "callctl/chan_record.h"
#include "callctl/sess.h"
#include "features/signalling/systab.h"
#include "platform/hw/dsp/dsp_audio.h"
#include "platform/hw/dsp/dsp_model.h"
#include "platform/hw/dsp/dsp_tone_model.h"
#include "runtime/message.h"
#include "runtime/task.h"
#include "sim/codeplug/codeplug.h"
#include "sim/codeplug/program.h"
#include "sim/supervisor.h"
#include "tests/storage/fs_client_helpers.h"
#include "tests/support/booted.h"
#include "tests/support/task_call.h"

namespace {

struct Case {
    const char *what;
    u32 kind;
    u16 word;
    u8 a, b;
    const char *text;                 // kind 7's text, or the dial text (kind 0)
    std::vector<u32> symbols, classes;  // empty: the plain channel
    u32 silent;
};

// System 0's template: set 0's code, two separators, set 10's code, set 8's code (two entries).
// Identity 1: codes 1 ("123"), 2 ("AB"), 2; identity 2: code 3 ("XQV") only; identity 3: a code
// of 13 separators' worth of template is not needed, it names code 4, which has no record.
// Call format 0 (the default configuration's): "12", 1 separator, "3", -, -, 2 separators, "4",
// -, the number "56".
const Case kCases[] = {
    {"kind 3: the call format with the number 42", 3, 0, 42, 2, nullptr,
     {1, 2, 16, 3, 16, 16, 4, 4, 2}, {3, 3, 2, 6, 2, 2, 6, 1, 1}, 1},
    {"kind 5: the same list; a number that cannot be formatted leaves it out", 5, 0, 150, 2,
     nullptr, {1, 2, 16, 3, 16, 16, 4}, {3, 3, 2, 6, 2, 2, 6}, 1},
    {"kind 3: a call number without a format", 3, 9, 0, 0, nullptr, {}, {}, 0},
    {"kind 4: the template of identity 1, number 7", 4, 1, 7, 2, nullptr,
     {1, 2, 3, 16, 16, 10, 11, 0, 7}, {3, 3, 3, 2, 2, 6, 6, 1, 1}, 1},
    {"kind 4: identity 0 is none", 4, 0, 7, 2, nullptr, {}, {}, 0},
    {"kind 7: X takes the text, Q and V keep theirs", 7, 2, 0, 0, "59Q--",
     {5, 19, 18, 16, 16}, {3, 3, 3, 2, 2}, 1},
    {"kind 7: a position that differs", 7, 2, 0, 0, "59Q-1", {}, {}, 0},
    {"kind 7: a text of another length", 7, 2, 0, 0, "59Q-", {}, {}, 0},
    {"kind 9: set 0's code, one separator, the own identity's last digit", 9, 1, 0, 0, nullptr,
     {1, 2, 3, 16, 6}, {3, 3, 3, 2, 6}, 0},
    {"kind 0: the dial text as one segment", 0, 0, 0, 0, "12-V", {1, 2, 16, 18}, {0, 6, 6, 6},
     0},
    {"kind 0: without a dial text, as kind 3", 0, 0, 42, 2, "",
     {1, 2, 16, 3, 16, 16, 4, 4, 2}, {3, 3, 2, 6, 2, 2, 6, 1, 1}, 1},
    {"kind 0: a dial text outside the alphabet", 0, 0, 0, 0, "12Z", {}, {}, 0},
    {"kind 11: not a kind", 11, 0, 0, 0, nullptr, {}, {}, 0},
};
constexpr u32 kCaseCount = sizeof kCases / sizeof kCases[0];
constexpr u32 kTextOk = 1u << 0;       // the template of identity 1 as text
constexpr u32 kTextNoRoom = 1u << 1;   // the same with no room for its terminator
constexpr u32 kTextEmpty = 1u << 2;    // identity 3: nothing
constexpr u32 kAllTexts = (1u << 3) - 1;

std::atomic<u32> g_passed{0};  // one bit per case
std::atomic<u32> g_texts{0};
std::atomic<u32> g_done{0};
const char *g_text = nullptr;
const char *text_of(u32 handle) { return handle == 1 ? g_text : nullptr; }

void set_dial_text(const char *text) {
    alignas(4) u8 m[24] = {};
    TaskMessage head{};
    head.length = sizeof m;
    head.id = SIG1_MSG_DIAL_TEXT;
    std::memcpy(m, &head, sizeof head);
    m[8] = text[0] != '\0' ? 1 : 0;
    std::strncpy(reinterpret_cast<char *>(m + 9), text, 13);
    sig1_set_dial_text(reinterpret_cast<const TaskMessage *>(m));
}

int scenario() {
    fsclient::wait_ready();
    post_call_to_task(TASK_CP, [] {
        systab_set_table_network(1, 0);
        Sig1IdList own{};
        own.value = 1;
        own.count = 4;
        own.symbols[0] = 9;
        own.symbols[1] = 8;
        own.symbols[2] = 7;
        own.symbols[3] = 6;
        sig1_id_lists_put_for_tests(&own, 1);
        sig1_set_text_source(text_of);
        u32 passed = 0;
        for (u32 i = 0; i < kCaseCount; ++i) {
            const Case &c = kCases[i];
            SignalTxDescriptor d{};
            d.kind = c.kind;
            d.arg_word = c.word;
            d.arg_a = c.a;
            d.arg_b = c.b;
            d.arg1 = 1;
            g_text = c.text;
            if (c.kind == 0) {
                set_dial_text(c.text);
            }
            Sig1Pending p{};
            u32 silent = 9;
            const bool built = sig1_build_request(d, &p, &silent);
            const std::vector<u32> symbols(p.symbols, p.symbols + p.count);
            const std::vector<u32> classes(p.classes, p.classes + p.count);
            if (built == !c.symbols.empty() && symbols == c.symbols && classes == c.classes &&
                (!built || silent == c.silent)) {
                passed |= 1u << i;
            }
        }
        g_passed = passed;
        u32 texts = 0;
        char text[32];
        if (sig1_template_text(0, 1, text, sizeof text) == 9 && std::string(text) == "123--ABAB") {
            texts |= kTextOk;
        }
        if (sig1_template_text(0, 1, text, 9) == 0 && text[0] == '\0') {
            texts |= kTextNoRoom;
        }
        if (sig1_template_text(0, 3, text, sizeof text) == 0) {
            texts |= kTextEmpty;
        }
        g_texts = texts;
        sig1_set_text_source(nullptr);
        g_done = 1;
    });
    for (u32 i = 0; i < 500 && g_done == 0; ++i) {
        task_sleep_ms(10);
    }
    // The boot runs apart from the test: the outcome comes back as the scenario's code.
    return g_done != 0 ? static_cast<int>(g_passed.load() | g_texts.load() << 16) : -1;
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

codeplug::Images with_formats() {
    std::string cfg = codeplug::default_text();
    const bool ok =
        replace_record(&cfg, "record 29",
                       "record 29\n"
                       "  fields 22\n"
                       "  field 0 bits 8\n"
                       "  field 1 bits 8 count 64 length 1\n"
                       "  fields 2-13 bits 8\n"
                       "  field 14 bits 16\n"
                       "  fields 15-17 bits 8\n"
                       "  fields 18-19 bits 1\n"
                       "  instance 0\n"
                       "    0 = 1\n"
                       "    1 = 4, 3, 3, 0, 2, 2\n"
                       "    14 = 2\n"
                       "    18 = 1\n"
                       "    19 = 1") &&
        replace_record(&cfg, "record 30",
                       "record 30\n"
                       "  fields 3\n"
                       "  fields 0-1 bits 8\n"
                       "  field 2 bits 8 count 12 length 1\n"
                       "  instances 4\n"
                       "  instance 1\n"
                       "    2 = 1, 2, 3\n"
                       "  instance 2\n"
                       "    2 = 10, 11\n"
                       "  instance 3\n"
                       "    2 = 20, 19, 18") &&
        replace_record(&cfg, "record 76",
                       "record 76\n"
                       "  fields 6\n"
                       "  fields 0-3 bits 16\n"
                       "  fields 4-5 bits 8\n"
                       "  instance 0\n"
                       "    0 = 1\n"
                       "    2 = 2\n"
                       "  instance 1\n"
                       "    0 = 1\n"
                       "    1 = 2\n"
                       "    3 = 2\n"
                       "  instance 2\n"
                       "    0 = 3\n"
                       "  instance 3\n"
                       "    0 = 4");
    return ok ? codeplug::images_of(cfg) : codeplug::Images{};
}

// ---- on the air: channel 0 (network 0, system kind 1) with a CCIR tone table ----------------

struct Air {
    u32 selected;
    u32 mode;
    u32 records;  // DSP commands 64 after the request
    u32 steps;
    u32 symbols[16];
    u32 ms[16];
    u32 samples;
    u32 tables;  // commands 59 so far
    bool done;
};
Air *air_shared() { return shared_page<Air>(); }
Air *const g_air_at_start = air_shared();
char g_pcm_path[64];

int on_the_air() {
    Air &s = *air_shared();
    if (!boot_settled()) {
        return 1;
    }
    ChanSelectMsg m{};
    m.head = TaskMessage{sizeof m, CP_MSG_CHAN_SELECT, MSG_KIND_INLINE};
    m.channel = 0;
    msg_send_copy(TASK_CP, &m.head);
    s.selected = wait_for([] { return chan_get_current_channel() == 0 &&
                                      systab_get_channel_mode() == SYSTAB_MODE_SEQ_CALL; },
                          5000) ? 1 : 0;
    kthread_delay(300);
    s.mode = systab_get_channel_mode();
    s.tables = dsp_model_count_of(59);
    dsp_model_class1_clear();
    dsp_model_audio_capture(true);
    const u32 before = dsp_model_count_of(64);
    // A kind-3 request for call format 0 with the number 42 (two digits), client kind 6.
    SystabTxRequest r{};
    r.head = TaskMessage{sizeof r, SYSTAB_MSG_TX_REQUEST, MSG_KIND_INLINE};
    r.value = 1;
    r.word = 6u << 24 | 0x08u << 16;
    r.kind = 3;
    r.arg_word = 0;
    r.arg_a = 42;
    r.arg_b = 2;
    msg_send_copy(TASK_CP, &r.head);
    wait_for([&] { return dsp_model_count_of(64) != before; }, 3000);
    kthread_delay(2000);  // the tones and the tail
    s.records = dsp_model_count_of(64) - before;
    for (const DspModelTwinStep &st : dsp_model_class1_steps()) {
        if (s.steps < 16) {
            s.symbols[s.steps] = st.symbol;
            s.ms[s.steps] = st.ms;
        }
        ++s.steps;
    }
    DspPcm pcm;
    dsp_pcm_silence(&pcm, 200);
    pcm.insert(pcm.end(), dsp_model_audio_out().begin(), dsp_model_audio_out().end());
    dsp_pcm_silence(&pcm, 300);
    s.samples = static_cast<u32>(dsp_model_audio_out().size());
    dsp_pcm_write(pcm, g_pcm_path);
    dsp_model_audio_capture(false);
    s.done = true;
    return 0;
}

// What multimon-ng hears in the file (its repeat tone 'E' as the digit it stands for).
std::string multimon_ccir(const std::string &raw) {
    std::string text;
    FILE *p = popen(("multimon-ng -q -c -t raw -a CCIR " + raw + " 2>&1").c_str(), "r");
    if (p != nullptr) {
        char buf[256];
        size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) {
            text.append(buf, n);
        }
        pclose(p);
    }
    std::string got;
    const std::string tag = "CCIR: ";
    for (size_t at = text.find(tag); at != std::string::npos; at = text.find(tag, at)) {
        at += tag.size();
        while (at < text.size() && text[at] != '\n') {
            got += text[at++];
        }
    }
    for (size_t i = 1; i < got.size(); ++i) {
        if (got[i] == 'E') {
            got[i] = got[i - 1];
        }
    }
    return got;
}

// System 0's format (record 0x11F, key 1): 100 ms tones, 40 ms gaps, repeat tone 14, lead 30,
// tail 50, tone table 0; tone table 0 (record 0x130) the CCIR frequencies.
codeplug::Images with_ccir() {
    std::string cfg = codeplug::default_text();
    std::string hz;
    for (u8 i = 0; i < 16; ++i) {
        const u16 f = dsp_tone_code_hz(dsp_tone_code(DSP_TABLE_CCIR, i));
        hz += (i == 0 ? "" : ", ") + std::to_string(f);
    }
    const bool ok =
        replace_record(&cfg, "record 31",
                       "record 31\n"
                       "  fields 11\n"
                       "  fields 0-10 bits 16\n"
                       "  instance 0\n"
                       "    0 = 1\n"
                       "    1 = 14\n"
                       "    2 = 12\n"
                       "    4 = 100\n"
                       "    5 = 40\n"
                       "    6 = 30\n"
                       "    8 = 50\n"
                       "    10 = 0") &&
        replace_record(&cfg, "record 48",
                       "record 48\n"
                       "  fields 7\n"
                       "  field 0 bits 1\n"
                       "  fields 1-4 bits 16 count 16\n"
                       "  fields 5-6 bits 16\n"
                       "  instance 0\n"
                       "    4 = " + hz + "\n"
                       "    5 = 0x55\n"
                       "    6 = 1000");
    return ok ? codeplug::images_of(cfg) : codeplug::Images{};
}

}  // namespace

TEST(Sig1KindsBoot, AKindThreeRequestOnAClassOneChannelGoesOutAsCcirTones) {
    std::memset(air_shared(), 0, sizeof(Air));
    char dir[] = "/tmp/sig1air_XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    std::snprintf(g_pcm_path, sizeof g_pcm_path, "%s/out.raw", dir);
    const codeplug::Images images = with_ccir();
    ASSERT_FALSE(images.empty()) << "the default configuration's record 31 or 48 moved";
    sim::Board board;
    ASSERT_EQ(codeplug::program(board, images).ended, sim::Ended::RETURNED);
    const sim::Boot b = board.boot(on_the_air);
    ASSERT_EQ(b.ended, sim::Ended::RETURNED);
    ASSERT_EQ(b.code, 0);
    const Air s = *air_shared();
    ASSERT_TRUE(s.done);
    EXPECT_EQ(s.selected, 1u);
    EXPECT_EQ(s.mode, u32{SYSTAB_MODE_SEQ_CALL});
    EXPECT_EQ(s.records, 1u) << "one sequence record (command 64)";
    // "12", a gap, "3", two gaps, "4", the number 42: the second 4 is the repeat tone.
    const std::vector<u32> want = {1, 2, 16, 3, 16, 16, 4, 14, 2};
    EXPECT_EQ(std::vector<u32>(s.symbols, s.symbols + std::min<u32>(s.steps, 16)), want);
    EXPECT_EQ(std::vector<u32>(s.ms, s.ms + std::min<u32>(s.steps, 16)),
              (std::vector<u32>{100, 100, 40, 100, 40, 40, 100, 100, 100}))
        << "tones of the tone duration, separators of the gap";
    EXPECT_GT(s.samples, 0u);
    EXPECT_GE(s.tables, 1u) << "the tone table reached the DSP as its participant was prepared";
    EXPECT_EQ(multimon_ccir(g_pcm_path), "123442");
    (void)std::system((std::string("rm -rf ") + dir).c_str());
}

TEST(Sig1KindsBoot, EachKindBuildsItsSequenceFromTheProgrammedFormatsAndTemplate) {
    sim::Board board;
    const codeplug::Images images = with_formats();
    ASSERT_FALSE(images.empty());
    ASSERT_EQ(codeplug::program(board, images).ended, sim::Ended::RETURNED);
    const sim::Boot b = board.boot(scenario);
    ASSERT_EQ(b.ended, sim::Ended::RETURNED);
    ASSERT_GE(b.code, 0) << "the scenario ran";
    const u32 code = static_cast<u32>(b.code);
    for (u32 i = 0; i < kCaseCount; ++i) {
        EXPECT_NE(code & (1u << i), 0u) << kCases[i].what;
    }
    EXPECT_EQ(code >> 16, kAllTexts) << std::hex << (code >> 16);
}
