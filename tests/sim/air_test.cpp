// The air around the DSP: what the DSP's receive interface hands the host from the tuned channel
// (NIDs, blocks two octets a word, activity reports on the burst's timeline), the one-shot
// receive faults, the transmit capture with the repeater's echo, and the scenario lines.
#include "sim/air/air.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <thread>

#include <cstdio>
#include <string>
#include <vector>

#include "platform/byteorder.h"
#include "tests/radio_hw/dsp_fixture.h"

namespace {

using namespace sim::air;

constexpr u32 kOutput = 851'025'000;
constexpr u32 kInput = 806'025'000;

// A message the DSP sent the host, read from its trace: opcode and payload octets.
struct Op {
    u16 opcode;
    std::vector<u8> payload;
};

class AirTest : public DspTest {
  protected:
    size_t seen = 0;  // trace lines already read

    void SetUp() override {
        DspTest::SetUp();
        ASSERT_EQ(start_dsp(), 1);
        std::string error;
        ASSERT_TRUE(load("repeater in 806.025 out 851.025 nac 0x293 echo on\n", &error)) << error;
        attach();
        set_tuned_override(kOutput);
        drain();
    }
    void TearDown() override {
        detach();
        DspTest::TearDown();
    }

    // The messages sent since the last call.
    std::vector<Op> drain() {
        std::vector<Op> out;
        const std::vector<std::string> &t = dsp_model_trace();
        for (; seen < t.size(); ++seen) {
            const size_t at = t[seen].find("dsp>host op ");
            if (at == std::string::npos) {
                continue;
            }
            unsigned op = 0;
            std::sscanf(t[seen].c_str() + at, "dsp>host op %u", &op);
            Op o{static_cast<u16>(op), {}};
            const size_t sp = t[seen].rfind(' ');
            const std::string hex = t[seen].substr(sp + 1);
            if (t[seen].find(" P=") != std::string::npos && hex.find('=') == std::string::npos) {
                for (size_t i = 0; i + 1 < hex.size(); i += 2) {
                    o.payload.push_back(static_cast<u8>(std::stoul(hex.substr(i, 2), nullptr, 16)));
                }
            }
            out.push_back(o);
        }
        return out;
    }
    static std::vector<u16> opcodes(const std::vector<Op> &ops) {
        std::vector<u16> v;
        for (const Op &o : ops) {
            v.push_back(o.opcode);
        }
        return v;
    }

    void command(u16 cmd, std::vector<u16> words) {
        std::vector<u8> rec(words.size() * 2);
        for (size_t i = 0; i < words.size(); ++i) {
            be16_put(&rec[2 * i], words[i]);
        }
        ASSERT_TRUE(threads.run([&] {
            if (cmd == 96) {
                rec.resize(6);
                dsp_send_cmd96(rec.data());
            } else if (cmd == 97) {
                dsp_send_cmd97(rec.data());
            } else if (cmd == 98) {
                dsp_send_cmd98(rec.data());
            } else if (cmd == 99) {
                dsp_send_cmd99(rec.data());
            } else {
                dsp_send_cmd100(rec.data());
            }
        }));
    }
    void start() { command(96, {1, 0, 0}); }
    void block(u16 block_class, u16 discard = 0) { command(97, {1, block_class, discard, 1}); }
    static void run(const std::string &line) {
        std::string reply;
        ASSERT_TRUE(sim::air::command(line, &reply)) << line << ": " << reply;
    }
};

std::vector<u8> octets_of(const AirBlock &b) { return {b.octets.begin(), b.octets.end()}; }

// A call on the tuned channel: preamble and sync at its start, each unit's NID for a start, each
// block as the encoder built it (two octets a word), the loss of sync when the burst ends.
TEST_F(AirTest, ACallOnTheTunedChannelReachesTheReceiveInterface) {
    start();
    run("play call tg=1 src=1234 for 360 ms");
    const std::vector<AirUnit> units = call_units({.talkgroup = 1, .source = 1234, .duration_ms = 360}, 0x293);
    ASSERT_EQ(units.size(), 4u);  // HDU, LDU1, LDU2, TDU
    kernel_advance_ms(AIR_NID_NS / 1'000'000 + 5);
    std::vector<Op> ops = drain();
    ASSERT_EQ(opcodes(ops), (std::vector<u16>{47, 43, 23}));
    EXPECT_EQ(ops[2].payload, (std::vector<u8>{0, 1, 0, 0, 0x02, 0x93, 0, 0}));
    for (size_t i = 0; i < units.size(); ++i) {
        if (i > 0) {
            start();
            kernel_advance_ms(200);
            ops = drain();
            // The burst ends with the TDU: the loss of sync follows its NID.
            ASSERT_EQ(opcodes(ops), i + 1 < units.size() ? std::vector<u16>{23}
                                                         : (std::vector<u16>{23, 46})) << i;
            EXPECT_EQ(be16_get(&ops[0].payload[6]), units[i].duid) << i;
        }
        for (const AirBlock &b : units[i].blocks) {
            block(b.block_class);
            ops = drain();
            ASSERT_EQ(opcodes(ops), std::vector<u16>{24}) << i;
            std::vector<u8> want{0, 0};
            const std::vector<u8> o = octets_of(b);
            want.insert(want.end(), o.begin(), o.end());
            EXPECT_EQ(ops[0].payload, want) << i;
        }
    }
    // A unit the receive side took is not handed out again; nothing more plays.
    start();
    kernel_advance_ms(500);
    EXPECT_TRUE(drain().empty());
}

// A channel is heard within 500 Hz of the tuned frequency.
TEST_F(AirTest, TheTunedFrequencyPicksTheChannel) {
    struct Case {
        s32 offset;
        bool heard;
    };
    for (const Case c : {Case{0, true}, Case{500, true}, Case{-500, true}, Case{501, false},
                         Case{-12'500, false}}) {
        set_tuned_override(static_cast<u32>(static_cast<s32>(kOutput) + c.offset));
        start();
        run("play tsbk BC00003E94014A20FC60");
        kernel_advance_ms(100);
        const std::vector<u16> ops = opcodes(drain());
        EXPECT_EQ(ops, c.heard ? (std::vector<u16>{47, 43, 23, 46}) : std::vector<u16>{}) << c.offset;
        command(98, {1});
        kernel_advance_ms(5);
        drain();
    }
}

// A receiver that comes onto a burst already under way (tuned there, tuned there again, its
// transmitter off the air again) acquires it afresh with the burst's next unit; one that stays
// hears nothing new until the burst ends.
TEST_F(AirTest, AReceiverComingOntoABurstAcquiresItWithTheNextUnit) {
    for (int i = 0; i < 6; ++i) {
        run("play tsbk BC00003E94014A20FC60");  // back to back: one burst of six units
    }
    kernel_advance_ms(AIR_NID_NS / 1'000'000 + 5);
    ASSERT_EQ(opcodes(drain()), (std::vector<u16>{47, 43}));
    const u32 unit_ms = static_cast<u32>(AIR_TSDU1_NS / 1'000'000);
    struct Case {
        const char *what;
        void (*act)();
        std::vector<u16> reports;  // within the next unit's time
    };
    const Case cases[] = {
        {"tuned away and back",
         [] {
             set_tuned_override(kOutput + 12'500);
             set_tuned_override(kOutput);
         },
         {46, 47, 43}},
        {"tuned there again", [] { set_tuned_override(kOutput); }, {47, 43}},
        {"transmitter off the air again",
         [] {
             set_transmit_override(kInput);
             set_transmit_override(0);
         },
         {47, 43}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        c.act();
        kernel_advance_ms(unit_ms);
        EXPECT_EQ(opcodes(drain()), c.reports);
    }
    kernel_advance_ms(unit_ms);
    EXPECT_TRUE(drain().empty()) << "the burst goes on";
    kernel_advance_ms(3 * unit_ms);
    EXPECT_EQ(opcodes(drain()), std::vector<u16>{46});
}

// One-shot receive faults, and a block asked for with the discard flag.
TEST_F(AirTest, ReceiveFaultsApplyToTheNextUnitOrBlock) {
    const std::array<u8, 8> args{0x00, 0x3E, 0x94, 0x01, 0x4A, 0x20, 0xFC, 0x60};
    const AirTsbk t = air_tsbk(0x3C, 0, args);
    struct Case {
        const char *inject;  // nullptr: none
        u16 discard;
        u16 nac;
        u16 duid;
        u16 result;
        bool crc_flipped;
    };
    const Case cases[] = {
        {nullptr, 0, 0x293, 7, 0, false},
        {"inject lost", 0, 0x293, 7, 12, false},
        {"inject fail", 0, 0x293, 7, 13, false},
        {"inject crc", 0, 0x293, 7, 0, true},
        {"inject nac", 0, 0x292, 7, 0, false},
        {"inject duid", 0, 0x293, 9, 0, false},
        {nullptr, 1, 0x293, 7, 12, false},
    };
    for (const Case &c : cases) {
        if (c.inject != nullptr) {
            run(c.inject);
        }
        start();
        run("play tsbk BC00003E94014A20FC60");
        kernel_advance_ms(20);
        std::vector<Op> ops = drain();
        ASSERT_EQ(ops.size(), 3u);
        EXPECT_EQ(be16_get(&ops[2].payload[4]), c.nac);
        EXPECT_EQ(be16_get(&ops[2].payload[6]), c.duid);
        block(AIR_CLASS_TSBK, c.discard);
        ops = drain();
        ASSERT_EQ(ops.size(), 1u);
        EXPECT_EQ(be16_get(&ops[0].payload[0]), c.result);
        if (c.result == 0) {
            AirTsbk want = t;
            if (c.crc_flipped) {
                want[11] ^= 1;
            }
            EXPECT_TRUE(std::equal(want.begin(), want.end(), ops[0].payload.begin() + 2));
        }
        kernel_advance_ms(100);
        drain();
    }
}

// While the transmitter is on the air, the transmit commands become captured units, decoded, and
// the repeater plays them again on its output; off the air nothing is captured.
TEST_F(AirTest, TransmittedUnitsAreCapturedAndEchoed) {
    const auto widen = [](u16 duid, const AirUnit &u) {
        std::vector<u16> w{1, duid};
        for (u32 i = 0; i < AIR_BLOCK_OCTETS; ++i) {
            w.push_back(u.blocks.empty() ? 0 : u.blocks[0].octets[i]);
        }
        return w;
    };
    const AirUnit ldu1 = air_ldu1(0x293, air_lc_group(1, 0x123456), 0xDEAD);
    command(100, widen(DSP_DUID_LDU1, ldu1));
    EXPECT_TRUE(captures().empty()) << "off the air";
    set_transmit_override(kInput);
    command(99, {1, 0x293, DSP_DUID_HDU, 1, 0, 0, 0});
    command(100, widen(DSP_DUID_LDU1, ldu1));
    command(99, {1, 0x293, DSP_DUID_TDU, 1, 0, 0, 0});
    ASSERT_EQ(captures().size(), 2u);
    EXPECT_EQ(captures()[0].hz, kInput);
    EXPECT_EQ(captures()[0].text, "LDU1 nac=293 LC group tg=1 src=1193046 opts=00 ext=0 lsd=DEAD");
    EXPECT_EQ(captures()[1].duid, DSP_DUID_TDU);
    kernel_advance_ms(800);
    set_transmit_override(0);
    std::string log;
    for (const std::string &l : log_lines()) {
        log += l + "\n";
    }
    EXPECT_NE(log.find("air 851.025000 LDU1 nac=293 LC group tg=1 src=1193046"), std::string::npos)
        << log;
    EXPECT_NE(log.find("air 851.025000 TDU nac=293"), std::string::npos) << log;
}

// Another radio's units: one sent on the repeater's input is talked back on its output, one on
// any other frequency plays there; each reaches the receiver tuned to where it plays, with its
// NID and block, and the log says "remote".
TEST_F(AirTest, AnotherRadiosUnitsPlayWhereTheyAreHeard) {
    const AirUnit ldu1 = air_ldu1(0x293, air_lc_group(1, 0x123456), 0xDEAD);
    struct Case {
        u32 sent_on;
        u32 tuned;
        const char *log;
    };
    for (const Case &c : {Case{kInput, kOutput, "remote 806.025000 LDU1 nac=293 LC group tg=1"},
                          Case{kOutput, kOutput, "remote 851.025000 LDU1 nac=293 LC group tg=1"},
                          Case{kInput + 1'000'000, kInput + 1'000'000,
                               "remote 807.025000 LDU1 nac=293"}}) {
        set_tuned_override(c.tuned);
        drain();
        start();
        AirCapture unit{khw_now_ns(), c.sent_on, 0x293, DSP_DUID_LDU1,
                        octets_of(ldu1.blocks[0]), {}};
        play_remote(unit);
        kernel_advance_ms(200);
        const std::vector<Op> ops = drain();
        ASSERT_GE(ops.size(), 3u) << c.log;
        EXPECT_EQ(opcodes(ops)[2], 23) << c.log;
        EXPECT_EQ(be16_get(&ops[2].payload[6]), DSP_DUID_LDU1) << c.log;
        block(ldu1.blocks[0].block_class);
        const std::vector<Op> b = drain();
        ASSERT_EQ(opcodes(b), std::vector<u16>{24}) << c.log;
        std::vector<u8> want{0, 0};
        const std::vector<u8> o = octets_of(ldu1.blocks[0]);
        want.insert(want.end(), o.begin(), o.end());
        EXPECT_EQ(b[0].payload, want) << c.log;
        std::string log;
        for (const std::string &l : log_lines()) {
            log += l + "\n";
        }
        EXPECT_NE(log.find(c.log), std::string::npos) << log;
        command(98, {1});
        kernel_advance_ms(500);
    }
}

// The bus to another radio's air: at each 10 ms barrier the air hands over what it captured and
// waits for the other side's units, which play a quantum after their time; the other side
// closing ends the bus and the clock runs on.
TEST_F(AirTest, TheBusTradesUnitsWithAnotherRadioAtEachBarrier) {
    int sv[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
    const AirUnit ldu1 = air_ldu1(0x293, air_lc_group(1, 0x123456), 0xDEAD);
    std::vector<u32> counts;  // units in each frame the peer got
    std::thread peer([&] {
        for (int i = 0; i < 4; ++i) {
            u8 len[4];
            if (read(sv[1], len, 4) != 4) break;
            std::vector<u8> body(be32_get(len));
            if (!body.empty() && read(sv[1], body.data(), body.size()) != ssize_t(body.size())) break;
            counts.push_back(body.empty() ? 0 : 1);
            std::vector<u8> out(4);
            if (i == 2) {  // one LDU1 on the repeater's output, sent at 0 (plays from now)
                u8 h[18] = {};
                be32_put(h + 8, kOutput);
                be16_put(h + 12, 0x293);
                be16_put(h + 14, DSP_DUID_LDU1);
                be16_put(h + 16, AIR_BLOCK_OCTETS);
                out.insert(out.end(), h, h + 18);
                const std::vector<u8> o = octets_of(ldu1.blocks[0]);
                out.insert(out.end(), o.begin(), o.end());
            }
            be32_put(out.data(), static_cast<u32>(out.size() - 4));
            if (write(sv[1], out.data(), out.size()) != ssize_t(out.size())) break;
        }
        close(sv[1]);
    });
    set_tuned_override(kOutput);
    drain();
    start();
    bus_attach(sv[0]);
    // Our own unit on the air before the second barrier (off the repeater: no talk-back).
    kernel_advance_ms(12);
    set_transmit_override(kInput + 1'000'000);
    command(99, {1, 0x293, DSP_DUID_TDU, 1, 0, 0, 0});
    kernel_advance_ms(2);
    set_transmit_override(0);
    kernel_advance_ms(200);
    peer.join();
    close(sv[0]);
    const std::vector<Op> ops = drain();
    const auto heard = std::find_if(ops.begin(), ops.end(), [](const Op &o) { return o.opcode == 23; });
    ASSERT_NE(heard, ops.end()) << "the other radio's unit is heard";
    EXPECT_EQ(be16_get(&heard->payload[6]), DSP_DUID_LDU1);
    EXPECT_EQ(counts, (std::vector<u32>{0, 1, 0, 0})) << "our TDU went over at the second barrier";
    std::string log;
    for (const std::string &l : log_lines()) {
        log += l + "\n";
    }
    EXPECT_NE(log.find("remote 851.025000 LDU1"), std::string::npos) << log;
    EXPECT_NE(log.find("bus closed"), std::string::npos) << log;
}

// The air that runs the sites for two radios: what its site plays crosses the bus flagged as
// played (the control channel's broadcast among it); a played unit from the other side plays
// here on its frequency; a unit sent on the site's traffic uplink is repeated on the traffic
// channel.
TEST_F(AirTest, TheSitesAirCarriesWhatItsSitesPlayAndRepeatsTheTrafficUplink) {
    std::string error;
    ASSERT_TRUE(load("site add sys 0x123 wacn 0xBEE00 rfss 1 site 1 nac 0x123 iden 1 base 851.00625 "
                     "spacing 12500 ch 1 rssi -800\n",
                     &error))
        << error;
    bus_carry_sites(true);
    int sv[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
    u32 played_on_cc = 0;
    u32 captures_seen = 0;
    std::thread peer([&] {
        for (int i = 0; i < 4; ++i) {
            u8 len[4];
            if (read(sv[1], len, 4) != 4) break;
            std::vector<u8> body(be32_get(len));
            size_t got = 0;
            while (got < body.size()) {
                const ssize_t r = read(sv[1], body.data() + got, body.size() - got);
                if (r <= 0) break;
                got += static_cast<size_t>(r);
            }
            for (size_t at = 0; at + 18 <= body.size();) {
                const u16 duid = be16_get(&body[at + 14]);
                if ((duid & 0x8000) != 0 && be32_get(&body[at + 8]) == 851'018'750) ++played_on_cc;
                if ((duid & 0x8000) == 0) ++captures_seen;
                at += 18 + be16_get(&body[at + 16]);
            }
            std::vector<u8> out(4);
            if (i == 1) {  // a TDU the other side's site played on 851.5 MHz: 15 ms, no blocks
                u8 h[18] = {};
                be32_put(h + 8, 851'500'000);
                be16_put(h + 12, 0x123);
                be16_put(h + 14, 0x8000 | DSP_DUID_TDU);
                be16_put(h + 16, 4);
                out.insert(out.end(), h, h + 18);
                const u8 d[4] = {0x00, 0xE4, 0xE1, 0xC0};  // 15'000'000 ns
                out.insert(out.end(), d, d + 4);
            }
            be32_put(out.data(), static_cast<u32>(out.size() - 4));
            if (write(sv[1], out.data(), out.size()) != ssize_t(out.size())) break;
        }
        close(sv[1]);
    });
    start();
    bus_attach(sv[0]);
    kernel_advance_ms(12);
    set_transmit_override(806'268'750);  // the traffic channel's uplink (channel 21)
    command(99, {1, 0x123, DSP_DUID_TDU, 1, 0, 0, 0});
    kernel_advance_ms(2);
    set_transmit_override(0);
    kernel_advance_ms(200);
    peer.join();
    close(sv[0]);
    std::string log;
    for (const std::string &l : log_lines()) {
        log += l + "\n";
    }
    EXPECT_GT(played_on_cc, 0u) << "the control channel's broadcast crossed the bus";
    EXPECT_EQ(captures_seen, 1u) << "the radio's own TDU, as a capture";
    EXPECT_NE(log.find("air 851.268750 TDU"), std::string::npos) << "repeated on the traffic channel\n" << log;
    EXPECT_NE(log.find("air 851.500000 TDU"), std::string::npos) << "the other side's played unit\n" << log;
}

TEST_F(AirTest, ScenarioLines) {
    std::string error;
    struct Bad {
        const char *text;
        const char *reason;
    };
    for (const Bad &b : {Bad{"channel 851.025 rssi x", "line 1: bad rssi"},
                         Bad{"# ok\nplay call tg=1 src=2", "line 2: play call needs for N s"},
                         Bad{"play call tg=1 src=16777216 for 1 s", "line 1: bad source"},
                         Bad{"inject everything", "line 1: inject lost|fail|nac|duid|crc"},
                         Bad{"at 5 log", "line 1: at takes no read command"},
                         Bad{"at 5 at 6 tune 0", "line 1: at takes no at"},
                         Bad{"play tsbk BC00", "line 1: a TSBK is octets 0-9 (20 hex digits)"},
                         Bad{"play pdu 010000", "line 1: play pdu HEX: SAP, LLID (3 octets), then data"},
                         Bad{"launch", "line 1: unknown command launch"}}) {
        EXPECT_FALSE(load(b.text, &error)) << b.text;
        EXPECT_EQ(error, b.reason);
    }
    ASSERT_TRUE(load("channel 851.0125 rssi -655 nac 0x293  # simplex\n"
                     "at 300 play tsbk BC00003E94014A20FC60 on 851012500\n"
                     "withhold 27\n",
                     &error))
        << error;
    EXPECT_TRUE(dsp_model_knobs().withhold_opcode.test(27));
    set_tuned_override(851'012'500);
    start();
    kernel_advance_ms(250);
    EXPECT_TRUE(drain().empty());
    EXPECT_EQ(dsp_model_level_now(), DSP_MODEL_NOISE_FLOOR);
    kernel_advance_ms(60);
    EXPECT_EQ(opcodes(drain()), (std::vector<u16>{47, 43, 23}));
    EXPECT_EQ(check_command("play call tg=1 src=1234 for 3 s"), "");
    EXPECT_TRUE(is_read_command("log 5"));
    std::string reply;
    ASSERT_TRUE(sim::air::command("channels", &reply));
    EXPECT_EQ(reply, "851.012500 nac=293 rssi=-655 carrier=off queued=1 tuned\n");
    EXPECT_FALSE(sim::air::command("trace 5", &reply));
    EXPECT_EQ(reply, "no trace file on this board");
    const std::string file = testing::TempDir() + "air_test_trace";
    {
        std::FILE *f = std::fopen(file.c_str(), "w");
        std::fputs("one\ntwo\nthree\n", f);
        std::fclose(f);
    }
    set_read_files(file, "");
    ASSERT_TRUE(sim::air::command("trace 2", &reply));
    EXPECT_EQ(reply, "two\nthree\n");
    std::remove(file.c_str());
}

}  // namespace
