// SNDCP on the trunked data channel of the booted radio (the default configuration's trunked
// network, with packet data on, among the air's trunked sites, sim/air/scenarios/trunk_sites.air; site 2, the air's
// site 1, serves and offers data service):
// - SNDCP's request for channel access goes out as SN-DATA_CHN_REQ, the site grants its data
//   channel, the radio tunes it (the tuning log shows its frequency) and SNDCP hears success; the
//   release sends CAN_SRV_REQ for service 0x12 and the radio returns to the control channel;
// - the site's data page is answered with proceed (0x20) or deny (0x21);
// - a deny with reason 0x11 reaches SNDCP as a failure with code 1.
#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "net/sndcp_chan.h"
#include "net/sndcp_s1.h"
#include "p25sig/pdata/pdch_conn.h"
#include "runtime/task.h"
#include "sim/air/air.h"
#include "tests/support/trunk_boot.h"

namespace {

constexpr u32 kNone = 0xFFFF'FFFF;

struct Access {
    u32 answered;
    u32 status;
    u32 detail;
};

struct Shared {
    u32 step;
    u32 registered;
    Access granted;
    u32 released;
    u32 release_result;
    Access denied;
};
Shared *shared() { return shared_page<Shared>(); }
Shared *const g_at_start = shared();

Access *g_access;

void on_access(u8, const SndcpChanAccess *a) {
    g_access->status = a->status;
    g_access->detail = a->detail;
    g_access->answered = 1;
}

const SndcpClientOps kClient{
    [](const SndcpEstCnf *) {},    [](const u8 *) {},          [](const SndcpConInd *) {},
    [](const SndcpTxDataCnf *) {}, [](ByteBuffer *const *) {},
};

// SNDCP asks for the data channel for an activation; its answer lands in a.
bool ask(Access &a) {
    a = Access{0, kNone, kNone};
    g_access = &a;
    in_task(TASK_PERS, [] { sndcp_chan_request_access(7, 1, 0, nullptr, on_access); });
    static Access *ap;
    ap = &a;
    return wait_for([] { return ap->answered != 0; }, 15'000);
}

int data_channel(void) {
    Shared &s = *shared();
    if (!boot_settled()) {
        return 1;
    }
    for (u32 i = 0; i < 3; ++i) {
        if (!air("site data " + std::to_string(i) + " on")) {
            return 3;
        }
    }
    if (!affiliate_on_trunked_channel()) {
        return 2;
    }
    s.step = 1;
    in_task(TASK_SISCM_LOW_LATENCY, [] {
        u8 id = 9;
        shared()->registered = sndcp_s1_con_req(&kClient, &id);
    });
    // Registered, SNDCP's channel access hears the site's broadcast (its data service) first.
    kthread_delay(1000);
    if (!ask(s.granted)) {
        return 4;
    }
    s.step = 2;
    in_task(TASK_PERS, [] {
        sndcp_chan_request_release(7, [](u8, u32 result, u32) {
            shared()->release_result = result;
            shared()->released = 1;
        });
    });
    if (!wait_for([] { return shared()->released != 0; }, 10'000)) {
        return 5;
    }
    kthread_delay(500);
    s.step = 3;
    // The site pages the radio for data; the radio answers.
    if (!air("site datapage 1 1001")) {
        return 6;
    }
    kthread_delay(2000);
    s.step = 4;
    if (!air("site datachn 1 denyrsp") || !air("site reason 1 0x11")) {
        return 7;
    }
    if (!ask(s.denied)) {
        return 8;
    }
    s.step = 5;
    return 0;
}

class SndcpAirBoot : public testing::Test {
  protected:
    std::optional<sim::Board> board;

    void SetUp() override {
        std::memset(shared(), 0, sizeof(Shared));
        // The trunked network (network 2) with packet data on (0x1C82A).
        std::string text = codeplug::default_text();
        const std::string last = "    25 = 2000\n";
        const size_t at = text.find(last);
        ASSERT_NE(at, std::string::npos);
        text.insert(at + last.size(), "    42 = 1\n");
        trunk_sites_board(board, codeplug::images_of(text));
    }
    std::vector<std::string> lines_with(const std::string &text) {
        return air_log_lines_with(*board, {text.c_str()});
    }
};

}  // namespace

TEST_F(SndcpAirBoot, SndcpGetsTheDataChannelReleasesItAnswersAPageAndHearsADeny) {
    const sim::Boot r = board->boot(data_channel);
    const Shared &s = *shared();
    EXPECT_EQ(r.ended, sim::Ended::RETURNED)
        << boot_end_name(r.ended) << " " << r.code << " at step " << s.step;
    ASSERT_GE(s.step, 1u) << "the radio never affiliated";
    EXPECT_EQ(s.registered, 1u);
    // Access: the request, the grant, the data channel tuned, success.
    EXPECT_EQ(lines_with("site 1 < SN-DATA_CHN_REQ").size(), 2u) << "the grant's and the deny's";
    ASSERT_EQ(lines_with("site 1 > SN-DATA_CHN_GNT").size(), 1u);
    EXPECT_NE(lines_with("site 1 > SN-DATA_CHN_GNT")[0].find("ch=102D unit=1001"),
              std::string::npos);
    ASSERT_GE(s.step, 2u);
    EXPECT_EQ(s.granted.status, 0u);
    const u32 data_hz = 851'006'250 + 45 * 12'500;  // site 2's channel 5 plus 40
    std::vector<u32> tuned;  // the receive frequencies after the data channel's
    for (const std::string &line : board->tuning_log()) {
        const size_t at = line.find(" rx=");
        if (at != std::string::npos) {
            const u32 hz = static_cast<u32>(std::stoull(line.substr(at + 4)));
            if (!tuned.empty() ||
                (hz > data_hz ? hz - data_hz : data_hz - hz) <= sim::air::AIR_TUNE_TOLERANCE_HZ) {
                tuned.push_back(hz);
            }
        }
    }
    ASSERT_FALSE(tuned.empty()) << "the tuning log shows the data channel " << data_hz;
    const u32 control_hz = 851'006'250 + 5 * 12'500;
    EXPECT_LE(tuned.back() > control_hz ? tuned.back() - control_hz : control_hz - tuned.back(),
              sim::air::AIR_TUNE_TOLERANCE_HZ)
        << "back on the control channel after the release";
    // The release: CAN_SRV_REQ for the data channel service.
    ASSERT_GE(s.step, 3u);
    EXPECT_EQ(s.release_result, 0u);
    EXPECT_EQ(lines_with("< CAN_SRV_REQ svc=12").size(), 1u);
    // The page: answered with proceed or deny.
    ASSERT_GE(s.step, 4u);
    EXPECT_EQ(lines_with("site 1 > SN-DATA_PAGE_REQ unit=1001").size(), 1u);
    const auto answers = lines_with("site 1 < SN-DATA_PAGE_RES");
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_TRUE(answers[0].find("answer=20") != std::string::npos ||
                answers[0].find("answer=21") != std::string::npos)
        << answers[0];
    // The deny with reason 0x11: a failure with code 1.
    ASSERT_EQ(s.step, 5u);
    EXPECT_EQ(lines_with("site 1 > DENY_RSP svc=12 reason=11 unit=1001").size(), 1u);
    EXPECT_NE(s.denied.status, 0u);
    EXPECT_EQ(s.denied.detail, 1u);
}
