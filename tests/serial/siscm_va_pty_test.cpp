// tests/serial/siscm_va_pty_test.cpp: the command module's voice-announcement transfers on serial
// port 0 (a host pseudo-terminal, socat as the programming tool's line) against the DSP model's
// slot store: a slot prepared, programmed in pieces, verified and read back byte-equal (whole and
// piece by piece), the refusals' status codes, and a radio without slot storage.
//
// Host-side time limits are only a safety net against a hung boot; nothing is asserted on them.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "platform/hw/dsp/dsp_vann_model.h"
#include "ports/portmgr.h"
#include "runtime/timer.h"
#include "serial/siscm.h"
#include "tests/support/pty_peer.h"

namespace {

using ptypeer::Socat;

int module_on_port0() {
    if (!ptypeer::send_terminal_name()) {
        return -1;
    }
    while (portmgr_port_handle(0) == nullptr) {
        task_sleep_ms(100);  // the port manager starts after the tasks' release
    }
    portmgr_post_release(0);
    portmgr_post_assign(0, 1, &SISCM_PORT_OPS);
    for (;;) {
        task_sleep_ms(1000);
    }
}

std::string ask(const Socat &socat, const std::string &line) {
    return socat.send(line + "\r") ? socat.read_until(">") : std::string("(not sent)");
}

std::string hex(const std::vector<u8> &bytes) {
    std::string out;
    for (u8 c : bytes) {
        char pair[4];
        std::snprintf(pair, sizeof pair, "%02X", c);
        out += pair;
    }
    return out;
}

std::vector<u8> unhex(const std::string &text) {
    std::vector<u8> out;
    for (size_t i = 0; i + 1 < text.size(); i += 2) {
        out.push_back(static_cast<u8>(std::stoul(text.substr(i, 2), nullptr, 16)));
    }
    return out;
}

// A vaw line: slot, sequence, length, data and the line checksum over them.
std::string vaw(u16 slot, u8 seq, const std::vector<u8> &data) {
    std::vector<u8> p = {static_cast<u8>(static_cast<unsigned>(slot) >> 8),
                         static_cast<u8>(slot & 0xFFu), seq, static_cast<u8>(data.size())};
    p.insert(p.end(), data.begin(), data.end());
    unsigned sum = 0;
    for (u8 b : p) {
        sum += b;
    }
    p.push_back(static_cast<u8>(-sum & 0xFF));
    return "vaw" + hex(p);
}

// The data replies of an answer (each: sequence, length, bytes, checksum; CR-ended), checked and
// joined; what follows the last one (the status reply and the prompt) in tail.
std::vector<u8> data_of(const std::string &answer, std::string *tail, std::vector<u8> *lengths) {
    std::vector<u8> out;
    size_t at = 0;
    for (;;) {
        const size_t cr = answer.find('\r', at);
        if (cr == std::string::npos || answer[at] == '{') {
            break;
        }
        const std::vector<u8> reply = unhex(answer.substr(at, cr - at));
        unsigned sum = 0;
        for (u8 b : reply) {
            sum += b;
        }
        EXPECT_EQ(sum & 0xFF, 0u) << "reply checksum";
        EXPECT_GE(reply.size(), 3u);
        EXPECT_EQ(reply.size(), reply[1] + 3u) << "the length byte";
        lengths->push_back(reply[1]);
        out.insert(out.end(), reply.begin() + 2, reply.end() - 1);
        at = cr + 1;
    }
    *tail = answer.substr(at);
    return out;
}

std::vector<u8> recording(u32 n) {
    std::vector<u8> v(n);
    for (u32 i = 0; i < n; ++i) {
        v[i] = static_cast<u8>(i * 13 + 5);  // every value, '>' and CR among them
    }
    return v;
}

using SiscmVaPty = ptypeer::PtyBoardTest;

TEST_F(SiscmVaPty, SlotProgrammedVerifiedAndReadBack) {
    ASSERT_NO_FATAL_FAILURE(start(module_on_port0));
    EXPECT_EQ(socat.read_until(">"), ">");
    EXPECT_EQ(ask(socat, "van"), "0040C0\r>");  // 64 slots

    const std::vector<u8> data = recording(700);
    EXPECT_EQ(ask(socat, "varm0005"), ">");
    for (u32 at = 0, seq = 1; at < data.size(); at += 200, ++seq) {
        const std::vector<u8> piece(data.begin() + at,
                                    data.begin() + std::min<size_t>(at + 200, data.size()));
        ASSERT_EQ(ask(socat, vaw(5, static_cast<u8>(seq), piece)), ">") << at;
    }
    EXPECT_EQ(ask(socat, vaw(5, 5, {})), ">");  // the empty piece ends the slot
    EXPECT_EQ(ask(socat, "vac0005"), ">");      // verified

    // var: the whole slot as data replies, then the prompt.
    std::string tail;
    std::vector<u8> lengths;
    EXPECT_EQ(data_of(ask(socat, "var0005"), &tail, &lengths), data);
    EXPECT_EQ(tail, ">");
    EXPECT_EQ(lengths, (std::vector<u8>{255, 255, 190}));

    // varh starts a read in the second mode; while it holds the slot events another slot
    // operation is busy (30); vaf takes it piece by piece, ending with an empty piece.
    EXPECT_EQ(ask(socat, "varh0005"), ">");
    EXPECT_EQ(ask(socat, "varm0006"), "{C30}\r>");
    EXPECT_EQ(ask(socat, "vaf0006"), "{C26}\r>");  // not the slot being read
    std::vector<u8> pieces;
    lengths.clear();
    for (int i = 0; i < 10; ++i) {
        const std::vector<u8> got = data_of(ask(socat, "vaf0005"), &tail, &lengths);
        EXPECT_EQ(tail, ">");
        if (got.empty()) {
            break;
        }
        pieces.insert(pieces.end(), got.begin(), got.end());
    }
    EXPECT_EQ(pieces, data);
    EXPECT_EQ(lengths.back(), 0);
    EXPECT_EQ(ask(socat, "vaf0005"), "{C30}\r>");  // no read any more
    EXPECT_EQ(ask(socat, "vav"), ">");             // global state 1

    // Refusals: a slot at the count (26), a piece with no programming open (30), an empty slot
    // (a failed read, 24), a slot number cut short (5). Programming without the prepare: the
    // first piece is taken into the ring, the DSP refuses the slot, and the next piece says so.
    const struct {
        std::string line;
        const char *answer;
    } cases[] = {
        {"varm0040", "{C26}\r>"},
        {"var0040", "{C26}\r>"},
        {"vac0040", "{C26}\r>"},
        {vaw(1, 0, {}), "{C30}\r>"},
        {"var0009", "{C24}\r>"},
        {"vac0009", "{C24}\r>"},
        {"vac00", "{C05}\r>"},
        {vaw(9, 0, {1, 2}), ">"},
        {vaw(9, 0, {3, 4}), "{C28}\r>"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(ask(socat, c.line), c.answer);
    }
    // varm without a slot prepares every slot in turn, which leaves them empty.
    EXPECT_EQ(ask(socat, "varm"), ">");
    EXPECT_EQ(ask(socat, "var0005"), "{C24}\r>");
    board().stop();
    finish();
}

TEST_F(SiscmVaPty, RadioWithoutSlotStorage) {
    dsp_vann_model_knobs().slot_count = 0;  // the boot's DSP model inherits it
    ASSERT_NO_FATAL_FAILURE(start(module_on_port0));
    EXPECT_EQ(socat.read_until(">"), ">");
    EXPECT_EQ(ask(socat, "van"), "000000\r>");
    EXPECT_EQ(ask(socat, "vav"), "{C30}\r>");  // no storage
    EXPECT_EQ(ask(socat, "varm"), "{C26}\r>");
    EXPECT_EQ(ask(socat, "varm0000"), "{C26}\r>");
    board().stop();
    finish();
}

}  // namespace
