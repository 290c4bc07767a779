// tests/features/sig1_kinds_boot_test.cpp: the class-1 request kinds that read the programmed
// call formats (0x131), identity records (0x14C), code records (0x11E) and the system's transmit
// template, in the booted radio: each kind's symbols and duration classes, the silent-gap flag,
// the number segment, kind 7's position rules, the dial text of CP 0x1814, and the template as
// text. Programmed data that does not fit refuses the request; it never stops the radio.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <vector>

#include "features/signalling/sig1.h"
#include "features/signalling/sig1_tx.h"
#include "features/signalling/systab.h"
#include "runtime/message.h"
#include "runtime/task.h"
#include "sim/codeplug/codeplug.h"
#include "sim/codeplug/program.h"
#include "sim/supervisor.h"
#include "tests/storage/fs_client_helpers.h"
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

}  // namespace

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
