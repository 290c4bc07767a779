// tests/p25sig/p25log_test.cpp: the air-interface log's lines on the console in the CP task:
// the monitor modes and the class filter decide what is written, the TSBK tables decide which
// opcodes, mode 2 shows every stream start, the prefix carries the NAC, the compact records of
// mode 4 (test personality), and the logical link control's dumps.
#include <cstring>
#include <string>
#include <vector>

#include "BaseLibrary/bytebuffer.h"
#include "callctl/chan_record.h"
#include "callctl/cp_chanstate.h"
#include "console/cmdarg.h"
#include "console/console.h"
#include "callctl/p25sig_ops.h"
#include "p25sig/debug/p25log.h"
#include "p25sig/debug/p25log_tsbk.h"
#include "p25sig/debug/p25trk_console.h"
#include "p25sig/trunking/trunk_iden.h"
#include "runtime/bootargs.h"
#include "storage/nv_store.h"
#include "tests/p25sig/hunt_fixture.h"
#include "tests/support/evlog_seen.h"

namespace {

void erased_image(void *, u32, u32, u32 length, void *dest) { std::memset(dest, 0xFF, length); }

class P25LogTest : public HuntTest {
  protected:
    void SetUp() override {
        HuntTest::SetUp();
        nv_test_load_from(false, erased_image, nullptr);
        ASSERT_TRUE(nv_begin());  // one outer session: no save reaches the DATABASE task
        in_cp([] {
            p25log_reset();
            p25log_filter_all_on();
            p25log_set_class(7, 0);  // no time prefix, no receive status: fixed texts
            p25log_set_class(8, 0);
            p25log_set_class(9, 0);
            cp_chanstate_modify()->rx_nac = 0x293;
        });
        fakes().ui_bytes.clear();
    }
    void TearDown() override {
        nv_test_unload();
        HuntTest::TearDown();
    }
    static std::vector<std::string> lines() {
        std::vector<std::string> out;
        for (const auto &m : fakes().ui_bytes) {
            if (m.size() < sizeof(ConsoleCommandMessage)) {
                continue;
            }
            const auto *r = reinterpret_cast<const ConsoleCommandMessage *>(m.data());
            if (r->head.id == CON_MSG_REPLY && r->reply_to == P25LOG_LINE_TAG &&
                cmdarg_is_tag(&r->body.arg, CMDARG_TAG_TEXT) != 0) {
                out.emplace_back(cmdarg_text_get(&r->body.arg));
            }
        }
        fakes().ui_bytes.clear();
        return out;
    }
    using Lines = std::vector<std::string>;
};

const u8 kTsbk[12] = {0x3B, 0x00, 0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC, 0xDE, 0xF0, 0x11, 0x22};
const u8 kGrant[12] = {0x00, 0x00, 0x80, 0x01, 0x00, 0x2A, 0x00, 0x42, 0x00, 0x12, 0x34, 0x56};

TEST_F(P25LogTest, ModeOneWritesWhatTheFilterAndTheTablesLetThrough) {
    in_cp([] { p25log_block(P25LOG_TSBK, 7, kTsbk); });
    EXPECT_TRUE(lines().empty()) << "no monitor mode, no line";
    in_cp([] {
        p25log_set_monitor_mode(1);
        p25log_set_osp(0, 0);
        p25log_block(P25LOG_TSBK, 7, kTsbk);
        p25log_block(P25LOG_TSBK, 7, kGrant);  // opcode 0 is off in the outbound table
        p25log_tsbk_crc_fail();
        p25log_set_class(6, 0);
        p25log_tsbk_crc_fail();                // decode failures filtered
        p25log_set_class(9, 1);
        p25log_block(P25LOG_ETRM, 3, kTsbk);   // the NAC prefix
        p25log_audio_mute(1, 3);
        p25log_mbt_blocks(3);                  // mode 8 only
    });
    EXPECT_EQ(lines(), (Lines{"TSBK 3b 00 12 34 56 78 9a bc de f0 11 22", "TSBK CRC FAIL",
                              "NAC(293) ETRM 3b 00 12 34 56 78 9a bc de", "UNMUTE 3"}));

    // 762 59 0 on the console hides the outbound opcode 59 (0x3B) from the log; 762 59 1 shows
    // it again.
    const auto osp_console = [](s32 opcode, s32 on) {
        in_cp([opcode, on] {
            ConsoleCommandMessage c{};
            ConsoleCommandMessage r{};
            cmdarg_init(&c.body.arg, CMDARG_TAG_INT);
            cmdarg_int_append(&c.body.arg, opcode);
            cmdarg_int_append(&c.body.arg, on);
            cmdarg_reply_init(&r.body, 0);
            p25trk_osp_console(&c, &r);
            EXPECT_EQ(r.body.code, CMDARG_STATUS_DONE);
        });
    };
    osp_console(59, 0);
    in_cp([] { p25log_block(P25LOG_TSBK, 7, kTsbk); });
    EXPECT_TRUE(lines().empty());
    osp_console(59, 1);
    in_cp([] { p25log_block(P25LOG_TSBK, 7, kTsbk); });
    EXPECT_EQ(lines(), (Lines{"NAC(293) TSBK 3b 00 12 34 56 78 9a bc de f0 11 22"}));
}

TEST_F(P25LogTest, ModeTwoIsModeOneShowingEveryStreamStart) {
    in_cp([] {
        p25log_set_monitor_mode(1);
        p25log_stream_start(5);
        p25log_stream_start(5);  // the same type: not again
        p25log_set_monitor_mode(2);
        p25log_stream_start(5);
        p25log_stream_start(5);
    });
    EXPECT_EQ(lines(), (Lines{"STRM", "STRM", "STRM"}));
    EXPECT_EQ(in_cp_value(p25log_get_monitor_mode), 1u);
}

TEST_F(P25LogTest, ModeFourWritesCompactRecordsInTheTestPersonalityOnly) {
    const char args[] = {'n', 'N', '-', 'A', '%', 0};  // boot mode '%'
    bootargs_reset();
    bootargs_append(args);
    sys_parse_boot_args();
    evlog_test_clear();
    in_cp([] {
        p25log_set_class(10, 0);
        p25log_set_monitor_mode(4);
        p25log_block(P25LOG_TSBK, 7, kTsbk);
        p25log_decode_fail(0x0A);
    });
    EXPECT_TRUE(evlog_test_seen(P25LOG_EVLOG_MODE4));
    EXPECT_EQ(in_cp_chanstate().audio_open_mode, 2u);
    // "#", sequence, direction, type, octets; a failure record has type ff and direction 1.
    EXPECT_EQ(lines(), (Lines{"#0000007" "3b0012345678" "9abcdef01122",
                              "#00011ffERR:BLOCK DECODE FAIL, DUID:0a"}));
    bootargs_reset();
    sys_parse_boot_args();
}

TEST_F(P25LogTest, TheLinkControlDumpShowsTenBytesALine) {
    u8 data[25];
    for (u32 i = 0; i < sizeof data; ++i) {
        data[i] = static_cast<u8>(i + 1);
    }
    in_cp([&data] {
        p25log_set_monitor_mode(9);
        ByteBuffer *b = bbuf_create_full(data, sizeof data, BBUF_READ_ONLY);
        p25log_llc_pdu(1, 1234, 4, 2);
        p25log_llc_fifo(b, 4);
        EXPECT_EQ(b->unread, sizeof data) << "the message stays the caller's";
        bbuf_free(b);
    });
    EXPECT_EQ(lines(), (Lines{"Type(1) Llid(00001234) hrdSap(4) blocks(2)", "LLC SapId(4) fifoSize(25)",
                              "# 01 02 03 04 05 06 07 08 09 0a ", "# 0b 0c 0d 0e 0f 10 11 12 13 14 ",
                              "# 15 16 17 18 19 00 00 00 00 00 ", " "}));
    EXPECT_EQ(in_cp_value(p25log_is_llc_mode), 1u);
}

TEST_F(P25LogTest, ModeFiveWritesTheBroadcastsTheOutboundTableLogs) {
    in_cp([] {
        p25log_set_monitor_mode(5);
        p25log_iden_up(0x3D, 1, IdenData{851006250, 806006250, 12500, 1});
        p25log_net_status(0xBEE00, 0x2A1);
        p25log_set_osp(0x3A, 0);
        p25log_rfss_status(1, 0x2A1, 2, 3, 1, 0x1F);  // opcode 0x3A not logged
        p25log_set_monitor_mode(1);
        p25log_net_status(0xBEE00, 0x2A1);            // mode 5 only
    });
    EXPECT_EQ(lines(), (Lines{"IDEN_UP ID(1) Base RX(851006250) TX(806006250) S(12500) LCH(1)",
                              "NET_STS_BCST WACNID(bee00) SYSID(2a1)"}));
}

}  // namespace

// The channel lines of mode 1 (class 13) and the DSP receive interface's lines of mode 3, each
// written only in its own mode; the applied configuration's line in any mode.
TEST_F(P25LogTest, ChannelAndDspInterfaceLinesByMode) {
    in_cp([] { cp_set_chan_channel(0x1A2); });
    in_cp([] { p25log_config_channel(); });
    EXPECT_TRUE(lines().empty()) << "the log is off";
    const auto all = [] {
        p25log_traffic_channel(0x123);
        p25log_rx_freq(851'018'750);
        p25log_config_channel();
        p25log_dsp_rx(P25SIG_DSP_RX_START_REQ, 1, 0);
        p25log_dsp_rx(P25SIG_DSP_RX_START_CNF, 0, 0);
        p25log_dsp_rx(P25SIG_DSP_RX_HANDLE_MISMATCH, 1, 7);
        p25log_dsp_rx(P25SIG_DSP_RX_BLOCK_REQ, 7, 1);
        p25log_dsp_rx(P25SIG_DSP_RX_BLOCK_CNF, 13, 0);
        p25log_dsp_rx(P25SIG_DSP_RX_CANCEL_REQ, 1, 0);
        p25log_dsp_rx(99, 1, 1);  // not an event: nothing
    };
    in_cp([&all] {
        p25log_set_monitor_mode(1);
        all();
    });
    EXPECT_EQ(lines(), (Lines{"TCH (291)", "SET RX FREQ (851018750)", "CONFIG CHANNEL (1a2) (0)"}));
    in_cp([&all] {
        p25log_set_class(13, 0);
        all();
    });
    EXPECT_TRUE(lines().empty()) << "class 13 off";
    in_cp([&all] {
        p25log_set_monitor_mode(3);
        all();
    });
    EXPECT_EQ(lines(), (Lines{"RxStartReq hdl(1)", "RxStartCnf rslt(0)", "RxStartCnf HandleMismatch exp(1) rxd(7)",
                              "RxBlockReq blk(7) hdl(1)", "RxBlockCnf rslt(13)", "RxCancelReq hdl(1)"}));
    in_cp([] {
        p25log_set_class(13, 1);
        p25log_config_channel();
    });
    EXPECT_EQ(lines(), (Lines{"CONFIG CHANNEL (1a2) (0)"})) << "any mode";
}
