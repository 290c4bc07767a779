// tests/callctl/chan_load_boot_test.cpp: a radio booted with the default configuration loads its
// home channel, a conventional P25 channel, as the radio services ask: the PERS task starts call
// control in its P25 state and selects the channel (0x1800); the selection runs as a service of
// the call-processing services through the channel manager; the session tunes the channel's
// receive frequency, the P25 channel state takes the channel's NAC, talkgroup and own unit id,
// and the PERS task hears that the channel is settled (0x0C10); the channel is then received in
// protocol mode 1 (P25 conventional).
#include <gtest/gtest.h>
#include <sys/mman.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "callctl/chan_ctx.h"
#include "callctl/chan_record.h"
#include "callctl/cp_chansel.h"
#include "callctl/cp_chanstate.h"
#include "callctl/cp_task.h"
#include "callctl/sess.h"
#include "callctl/sess_mode.h"
#include "platform/kernel/kernel.h"
#include "radio_hw/squelch.h"
#include "runtime/message.h"
#include "runtime/task.h"
#include "sim/codeplug/program.h"
#include "storage/nv_store.h"

namespace {

struct Shared {
    u32 cp_state;
    u32 established;
    u16 channel;
    u32 rx_frequency;
    u32 tx_frequency;
    u16 receive_nac;
    u16 transmit_nac;
    u16 talkgroup;
    u32 own_unit;
    u32 network_type;
    u8 config_loaded;
    u8 digital;
    bool settled_to_pers;
    bool select_to_cp;
    u32 active_mode;
    u32 bearers_p25;
    u32 bearer_kinds;  // the kinds in order, one nibble each
    u32 bearers_max2;
    u32 bearers_analogue;
    SquelchSetup squelch;  // the squelch set-up the activation applied
};
Shared *shared() {
    static Shared *s = static_cast<Shared *>(
        mmap(nullptr, sizeof(Shared), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0));
    return s;
}
Shared *const g_at_start = shared();

template <typename Done>
bool wait_for(Done done, u32 ms) {
    for (u32 t = 0; t < ms && !done(); t += KCLOCK_TICK_MS) {
        kthread_delay(1);
    }
    return done();
}

int scenario() {
    Shared &s = *shared();
    wait_for([] { return chan_manager_view_for_tests().settled != 0; }, 20'000);
    kthread_delay(20);
    s.cp_state = cp_get_state();
    s.established = sess_is_established();
    s.channel = chan_get_current_channel();
    s.rx_frequency = sess_get_rx_frequency();
    s.tx_frequency = sess_get_tx_frequency();
    const P25ChannelState *st = cp_chanstate_get();
    s.receive_nac = st->receive_nac;
    s.transmit_nac = st->transmit_nac;
    s.talkgroup = st->talkgroup;
    s.own_unit = st->own_unit_id;
    s.network_type = st->network_type;
    s.config_loaded = cp_chan_config_loaded();
    s.digital = cp_get_chan_config()->digital;
    s.settled_to_pers = chan_manager_view_for_tests().settled != 0;
    s.squelch = rf_sql_current_setup();
    s.select_to_cp = cp_get_selected_p25_channel() == chan_get_current_channel();
    // Conventional receive: the loaded channel is handed over to protocol mode 1.
    wait_for([] { return sess_get_active_mode() == 1; }, 2'000);
    kthread_delay(100);
    s.active_mode = sess_get_active_mode();
    ChanMsgBearer b[3] = {};
    s.bearers_p25 = chan_list_msg_bearers(b, 3, 1);
    s.bearer_kinds = b[0].kind << 8 | b[1].kind << 4 | b[2].kind;
    s.bearers_max2 = chan_list_msg_bearers(b, 2, 1);
    s.bearers_analogue = chan_list_msg_bearers(b, 3, 0);
    return 0;
}


struct Again {
    u32 builds_before;
    u32 builds_after;
    u32 settled_before;
    u32 settled_after;
    u16 requested_after_refusal;
    u32 refusal_sent;
    u8 stored;
    u8 stored_in_nv;
};
Again *again() {
    static Again *a = static_cast<Again *>(
        mmap(nullptr, sizeof(Again), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0));
    return a;
}
Again *const g_again_at_start = again();

// After the home load: channel 1 is selected again (a cached record, no database reads); then two
// selections follow each other at once, so the second finds the first's claim pending and is
// refused; an override is stored and written.
int select_again() {
    Again &a = *again();
    wait_for([] { return chan_manager_view_for_tests().settled != 0; }, 20'000);
    kthread_delay(50);
    a.builds_before = chan_manager_view_for_tests().builds;
    a.settled_before = chan_manager_view_for_tests().settled;
    msg_post_call(TASK_CP, [](void *) {
        const u8 body[12] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0};
        TaskMessage head{12, CP_MSG_CHAN_SELECT, MSG_KIND_INLINE};
        alignas(8) u8 m[12];
        std::memcpy(m, body, sizeof m);
        std::memcpy(m, &head, sizeof head);
        cp_select_p25_channel(reinterpret_cast<TaskMessage *>(m));
    });
    wait_for([&] { return chan_manager_view_for_tests().settled > a.settled_before; }, 5'000);
    kthread_delay(50);
    a.builds_after = chan_manager_view_for_tests().builds;
    a.settled_after = chan_manager_view_for_tests().settled;
    msg_post_call(TASK_CP, [](void *) {
        (void)chan_select(0, 0, nullptr);
        again()->refusal_sent = chan_select(1, 0, nullptr);
        again()->requested_after_refusal = chan_get_requested_channel();
        const u8 e[CHAN_SUBAUD_ENTRY_BYTES] = {0, 0, 0, 1, 0, 2, 0, 3, 0, 4};
        again()->stored = chan_subaud_ovr_store(1, e);
        u8 nv[CHAN_SUBAUD_ENTRIES * CHAN_SUBAUD_ENTRY_BYTES] = {};
        (void)nv_read(NV_ITEM_SUBAUD_OVERRIDE, nv, sizeof nv);
        again()->stored_in_nv = nv[1] == 1 && nv[9] == 4 ? 1 : 0;
    });
    kthread_delay(500);
    return 0;
}

}  // namespace

TEST(ChanLoadBoot, TheDefaultConfigurationLoadsItsConventionalP25Channel) {
    std::memset(shared(), 0, sizeof(Shared));
    sim::Board board{sim::BoardOptions{}};
    ASSERT_EQ(codeplug::program(board, codeplug::default_images()).ended, sim::Ended::RETURNED);
    const sim::Boot r = board.boot(scenario);
    ASSERT_EQ(r.ended, sim::Ended::RETURNED) << boot_end_name(r.ended);
    const Shared s = *shared();
    EXPECT_EQ(s.cp_state, CP_STATE_P25);
    EXPECT_TRUE(s.select_to_cp) << "the radio services select the home channel";
    EXPECT_TRUE(s.settled_to_pers);
    EXPECT_EQ(s.established, 1u);
    EXPECT_EQ(s.channel, 1) << "the home entry's channel";
    EXPECT_EQ(s.rx_frequency, 851'025'000u);
    EXPECT_EQ(s.tx_frequency, 806'025'000u);
    EXPECT_EQ(s.receive_nac, 0x293);
    EXPECT_EQ(s.transmit_nac, 0x293);
    EXPECT_EQ(s.talkgroup, 1);
    EXPECT_EQ(s.own_unit, 1001u);
    EXPECT_EQ(s.network_type, 0u);
    EXPECT_EQ(s.config_loaded, 1);
    EXPECT_EQ(s.digital, 1);
    // The record's squelch set-up, built from the channel's programming, is the one in force:
    // the detector on, and no analogue-only resource request on a P25 channel.
    EXPECT_EQ(s.squelch.detector, 1);
    EXPECT_EQ(s.squelch.analogue_only, 0);
    EXPECT_EQ(s.squelch.open_kind, 0);
    EXPECT_EQ(s.active_mode, 1u) << "protocol mode 1 (P25 conventional) receives";
    EXPECT_EQ(s.bearers_p25, 3u) << "short messages, then data messages of kinds 3 and 2";
    EXPECT_EQ(s.bearer_kinds, 0x132u);
    EXPECT_EQ(s.bearers_max2, 2u);
    EXPECT_EQ(s.bearers_analogue, 0u) << "an analogue network carries no message bearers";
    // The synthesizer's grid puts the receiver within a few hertz of the channel.
    std::string log;
    bool tuned = false;
    for (const std::string &line : board.tuning_log()) {
        log += line + "\n";
        const size_t at = line.find(" rx=");
        if (at != std::string::npos) {
            const long long hz = std::stoll(line.substr(at + 4));
            tuned = tuned || std::llabs(hz - 851'025'000LL) <= 500;
        }
    }
    EXPECT_TRUE(tuned) << "the tuning log shows the receive frequency:\n" << log;
}

TEST(ChanLoadBoot, ACachedChannelLoadsWithoutTheDatabaseAndARefusedSelectionKeepsThePrevious) {
    std::memset(again(), 0, sizeof(Again));
    sim::Board board{sim::BoardOptions{}};
    ASSERT_EQ(codeplug::program(board, codeplug::default_images()).ended, sim::Ended::RETURNED);
    const sim::Boot r = board.boot(select_again);
    ASSERT_EQ(r.ended, sim::Ended::RETURNED) << boot_end_name(r.ended);
    const Again a = *again();
    EXPECT_EQ(a.builds_before, 1u);
    EXPECT_EQ(a.settled_after, a.settled_before + 1) << "channel 1 loaded again";
    EXPECT_EQ(a.builds_after, 1u) << "from the cache";
    EXPECT_EQ(a.refusal_sent, 1u) << "the first selection's claim is pending";
    EXPECT_EQ(a.requested_after_refusal, 0) << "the refused selection restores the previous one";
    EXPECT_EQ(a.stored, CHAN_OVR_STORED);
    EXPECT_EQ(a.stored_in_nv, 1);
}
