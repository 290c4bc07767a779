// tests/system/trunk_status_boot_test.cpp: call control's trunking status records on the booted
// radio's serial command interface (serial port 1, the line's far side a test buffer). In each
// boot a terminal starts the serial data interface ('f' 0), turns its extended queries on (UZA1),
// switches the three kinds of record on (UZS01, UZS11, UZS21) and ends it ('E'); then the radio
// goes to the default configuration's trunked network among the air's trunked sites
// (sim/air/scenarios/trunk_sites.air) and the interface carries frames '~'. First boot: the
// current site and the registration as the radio registers on site 2. Second boot, every site
// silent: the home system and its sites with the control channels the first boot learned.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "p25sig/trunking/site_table.h"
#include "platform/hw/uart_model.h"
#include "runtime/task.h"
#include "serial/sci_frame.h"
#include "sim/codeplug/codeplug.h"
#include "tests/support/trunk_boot.h"

namespace {

constexpr unsigned SCI_UNIT = 0;  // serial port 1 is UART unit 0
constexpr u32 MAX_OUT = 16384;

struct Boot {
    u32 answers_length;
    char answers[512];  // what the interface wrote while the data interface ran
    u32 out_length;
    char out[MAX_OUT];  // the frames '~' it wrote afterwards
};
struct Shared {
    Boot first;
    Boot second;
};
Shared *shared() { return shared_page<Shared>(); }
Shared *const g_at_start = shared();

std::string checksum(const std::string &text) {
    unsigned s = 0;
    for (unsigned char c : text) {
        s += c;
    }
    char hex[3];
    std::snprintf(hex, sizeof hex, "%02X", (0x100 - (s & 0xFF)) & 0xFF);
    return hex;
}

// A frame: ident, the parameter length as two hexadecimal digits, the parameters, the checksum.
std::string frame(char ident, const std::string &params) {
    char length[3];
    std::snprintf(length, sizeof length, "%02X", static_cast<unsigned>(params.size()));
    const std::string head = std::string(1, ident) + length + params;
    return head + checksum(head);
}

// Radio time passes; what the line wrote is kept.
void collect(std::string *into, u32 ms) {
    wait_for([into] {
        *into += uart_model_test_take_sent(SCI_UNIT);
        return false;
    }, ms);
}

// Only the frames '~' of the line's output, each with its CR (the interface's other reports
// would fill the page).
std::string status_frames(const std::string &out) {
    std::string kept;
    for (size_t at = 0; (at = out.find('~', at)) != std::string::npos;) {
        const size_t cr = out.find('\r', at);
        if (cr == std::string::npos) {
            break;
        }
        kept += out.substr(at, cr + 1 - at);
        at = cr;
    }
    return kept;
}

void keep(const std::string &text, char *out, u32 *length, u32 room) {
    *length = static_cast<u32>(std::min<size_t>(text.size(), room));
    std::copy_n(text.begin(), *length, out);
}

// The terminal switches the three kinds of record on through the data interface and ends it;
// the interface's answers are kept. False when the command interface never started.
bool switch_records_on(Boot &b) {
    if (!wait_for([] { return sci_started() != 0; }, 20'000)) {
        return false;
    }
    std::string ignored;
    collect(&ignored, 500);
    std::string answers;
    for (const std::string &f : {frame('f', "00"), frame('U', "ZA1"), frame('U', "ZS01"),
                                 frame('U', "ZS11"), frame('U', "ZS21"), frame('E', "")}) {
        const std::string line = f + "\r";
        uart_model_test_inject(SCI_UNIT, line.data(), line.size());
        collect(&answers, 200);
    }
    keep(answers, b.answers, &b.answers_length, sizeof b.answers);
    return true;
}

// The first boot: the radio goes to the trunked network, registers on site 2 and learns the
// sites' control channels; the site table and the learned identifiers reach the flash.
int register_on_the_network() {
    Boot &b = shared()->first;
    if (!boot_settled() || !switch_records_on(b)) {
        return 1;
    }
    std::string out;
    select_trunked_channel();
    const bool registered = wait_for([&out] {
        out += uart_model_test_take_sent(SCI_UNIT);
        return affiliated();
    }, 40'000);
    collect(&out, 3000);
    keep(status_frames(out), b.out, &b.out_length, sizeof b.out);
    if (!registered) {
        return 2;
    }
    if (!wait_for([] { return in_task(TASK_CP, [] { return u32{site_nv_pending()}; }) == 0; },
                  SITE_NV_MIN_INTERVAL_MS + 1000)) {
        return 3;
    }
    kthread_delay(100);  // the NV session's save reaches the flash
    return 0;
}

// The second boot: every site is silent; the radio finds no control channel, and call control
// sends the site list it knows, with the control channels learned in the first boot.
int find_no_site() {
    Boot &b = shared()->second;
    if (!boot_settled() || !switch_records_on(b)) {
        return 1;
    }
    for (const char *site : {"0", "1", "2"}) {
        if (!air(std::string("site silence ") + site + " on")) {
            return 2;
        }
    }
    std::string out;
    select_trunked_channel();
    collect(&out, 10'000);
    keep(status_frames(out), b.out, &b.out_length, sizeof b.out);
    return 0;
}

// The frames of the line's output with a given ident, each checked (length field and checksum)
// and given as its parameters; a frame that fails its check is given as "bad frame ...".
std::vector<std::string> frames_of(const std::string &out, char ident) {
    std::vector<std::string> got;
    size_t at = 0;
    while ((at = out.find(ident, at)) != std::string::npos) {
        const size_t cr = out.find('\r', at);
        if (cr == std::string::npos) {
            break;
        }
        const std::string raw = out.substr(at, cr - at);
        at = cr;
        unsigned n = 0;
        if (raw.size() < 5 || std::sscanf(raw.c_str() + 1, "%2X", &n) != 1 || n + 5 != raw.size()) {
            continue;  // the ident character inside another frame
        }
        const std::string head = raw.substr(0, raw.size() - 2);
        got.push_back(raw.substr(raw.size() - 2) == checksum(head) ? head.substr(3) : "bad frame " + raw);
    }
    return got;
}

std::vector<std::string> starting(const std::vector<std::string> &records, char kind) {
    std::vector<std::string> got;
    for (const std::string &r : records) {
        if (!r.empty() && r[0] == kind) {
            got.push_back(r);
        }
    }
    return got;
}

// The records '~' of a boot, each checked; the data interface acknowledged the extended mode and
// each switch ('E' writes no answer) and wrote no record while it ran.
std::vector<std::string> checked_records(const Boot &b) {
    const std::string answers(b.answers, b.answers_length);
    const std::vector<std::string> acks = frames_of(answers, '+');
    EXPECT_EQ(std::count(acks.begin(), acks.end(), "U"), 4) << answers;
    EXPECT_TRUE(frames_of(answers, '~').empty()) << "a record while the data interface ran";
    const std::vector<std::string> records = frames_of(std::string(b.out, b.out_length), '~');
    for (const std::string &r : records) {
        EXPECT_EQ(r.rfind("bad frame", 0), std::string::npos) << r;
    }
    return records;
}

}  // namespace

TEST(TrunkStatusBoot, TheSwitchedRecordsReachTheInterfaceFromATrunkedSite) {
    std::string cfg = codeplug::default_text();
    const size_t sci = cfg.find("    34 = 0 ");
    ASSERT_NE(sci, std::string::npos) << "the serial command interface's record moved";
    cfg.replace(sci, 11, "    34 = 1 ");
    sim::BoardOptions o;
    o.air_scenario = sim::air::scenario_dir() + "/trunk_sites.air";
    o.uarts[SCI_UNIT] = {UartFarKind::TEST};
    sim::Board board(o);
    ASSERT_EQ(codeplug::program(board, codeplug::images_of(cfg)).ended, sim::Ended::RETURNED);
    *shared() = Shared{};
    const sim::Boot first = board.boot(register_on_the_network);
    ASSERT_EQ(first.ended, sim::Ended::RETURNED) << boot_end_name(first.ended);
    EXPECT_EQ(first.code, 0u);
    const sim::Boot second = board.boot(find_no_site);
    ASSERT_EQ(second.ended, sim::Ended::RETURNED) << boot_end_name(second.ended);
    EXPECT_EQ(second.code, 0u);
    const Shared &s = *shared();

    // Registering on site 2: the current site (RFSS 1, site 2, NAC 0x123) once its status
    // broadcast is heard, or the zero form before it; the registration with the radio's unit.
    const std::vector<std::string> first_records = checked_records(s.first);
    const std::string first_out(s.first.out, s.first.out_length);
    const std::vector<std::string> current = starting(first_records, 'c');
    ASSERT_FALSE(current.empty()) << first_out;
    bool named = false;
    for (const std::string &r : current) {
        ASSERT_GE(r.size(), 10u) << r;
        EXPECT_EQ(r[9], 'I') << r;
        named = named || (r.compare(9, 12, "I0102L01C70S") == 0 && r.size() > 6 &&
                          r.compare(r.size() - 6, 6, "N123A1") == 0);
    }
    EXPECT_TRUE(named) << "no current-site record named site 2\n" << first_out;
    const std::vector<std::string> reg = starting(first_records, 'r');
    ASSERT_FALSE(reg.empty()) << first_out;
    EXPECT_EQ(reg.back().substr(9), "U0003e9G0001A0000") << "unit 1001, talkgroup 1";

    // No site heard: the home system (WACN 0xBEE00, system 0x123), then its sites, RFSS 1, sites 1
    // to 3, on 851.01875, 851.06875 and 851.11875 MHz.
    const std::vector<std::string> second_records = checked_records(s.second);
    const std::string second_out(s.second.out, s.second.out_length);
    const std::vector<std::string> home = starting(second_records, 'S');
    ASSERT_FALSE(home.empty()) << second_out;
    EXPECT_EQ(home[0].substr(9), "Wbee00S123");
    std::vector<std::string> sites;
    for (const std::string &r : starting(second_records, 's')) {
        sites.push_back(r.substr(0, 16));
    }
    ASSERT_GE(sites.size(), 3u) << second_out;
    EXPECT_EQ(std::vector<std::string>(sites.begin(), sites.begin() + 3),
              (std::vector<std::string>{"sI0101F851018750", "sI0102F851068750", "sI0103F851118750"}))
        << second_out;
}
