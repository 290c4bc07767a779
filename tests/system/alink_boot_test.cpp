// tests/system/alink_boot_test.cpp: the audio data link in the booted radio on the default
// configuration, which holds two link profiles (record 0x151): an engine client's request
// creates a link from link profile 0 (class 0, 8-byte frames), a frame of that length is taken
// into the ring, opening the link makes it the current link holding the transmit path as owner
// 7, a timed start runs through the high-resolution timer's kick to the transmission request that
// radio channel control grants, and closing it ends the transmission through radio channel
// control and gives the path back; a profile the configuration does not hold makes no link.
#include <gtest/gtest.h>

#include <atomic>

#include "features/feat_alink.h"
#include "features/signalling/txpath.h"
#include "instrumentation/eclient.h"
#include "runtime/task.h"
#include "sim/codeplug/codeplug.h"
#include "sim/codeplug/program.h"
#include "sim/supervisor.h"
#include "tests/storage/fs_client_helpers.h"
#include "tests/support/booted.h"
#include "tests/support/task_call.h"

namespace {

// Each step's outcome is a bit of the scenario's answer (the radio runs in a process of its own).
constexpr u32 FRAME_TAKEN = 1u << 0;  // an 8-byte frame went into the new link's ring
constexpr u32 CURRENT = 1u << 1;      // opened: the link is the current link
constexpr u32 OWNER = 1u << 2;        // opened: it holds the transmit path as owner 7
constexpr u32 OPEN_FLAG = 1u << 3;    // opened: flag 1 is set
constexpr u32 FORGOTTEN = 1u << 4;    // closed, then ended: no current link
constexpr u32 PATH_BACK = 1u << 5;    // closed: the path is given back
constexpr u32 NO_LINK = 1u << 6;      // a profile the configuration does not hold makes no link
constexpr u32 STARTED = 1u << 7;      // a timed start ran through the kick and was granted
constexpr u32 ALL = (1u << 8) - 1;

void register_profile(u32 profile) {
    EclientRegisterMsg reg{};
    reg.head = TaskMessage{sizeof reg, ECLIENT_MSG_REGISTER, MSG_KIND_INLINE};
    reg.argument = profile;
    reg.slot = 0;
    alink_on_register(&reg.head);
}

std::atomic<u32> g_seen{0};
std::atomic<u32> g_steps{0};
u32 g_state = 0;

void in_cp(void (*step)(u32 &seen)) {
    const u32 before = g_steps;
    post_call_to_task(TASK_CP, [step] {
        u32 seen = g_seen;
        step(seen);
        g_seen = seen;
        ++g_steps;
    });
    for (u32 i = 0; i < 500 && g_steps == before; ++i) {
        task_sleep_ms(10);
    }
}

constexpr u32 H = 1;  // the first link made
constexpr u8 FRAME[8] = {1, 2, 3, 4, 5, 6, 7, 8};

int link_from_profile() {
    fsclient::wait_ready();
    if (!boot_settled()) {  // the start-up's calibration holds the transmitter until then
        return 0;
    }
    in_cp([](u32 &seen) {
        register_profile(0);
        if (alink_write(H, FRAME, sizeof FRAME) == 1 && alink_view(H).ring_used == 8) {
            seen |= FRAME_TAKEN;
        }
        alink_open(H);
        seen |= alink_current() == H ? CURRENT : 0;
        seen |= board_txpath_owner() == TXPATH_OWNER_ADL ? OWNER : 0;
        seen |= alink_view(H).flags[1] == 1 ? OPEN_FLAG : 0;
        alink_open_at(H, 200000);
    });
    task_sleep_ms(400);
    in_cp([](u32 &seen) {
        // Radio channel control granted the transmission: the link went on from asking (2).
        g_state = alink_view(H).state;
        seen |= g_state >= 3 && g_state <= 5 ? STARTED : 0;
        alink_close(H);
    });
    task_sleep_ms(200);
    in_cp([](u32 &seen) {
        // Closing ended the transmission; radio channel control's end (event 14) took the link
        // back to state 0 and ended the session.
        seen |= alink_current() == ALINK_NONE && alink_view(H).state == 0 ? FORGOTTEN : 0;
        seen |= board_txpath_owner() != TXPATH_OWNER_ADL ? PATH_BACK : 0;
        alink_destroy(H);
        register_profile(9);
        seen |= alink_write(H, FRAME, sizeof FRAME) == 0 ? NO_LINK : 0;
    });
    return static_cast<int>(g_steps == 3 ? g_seen.load() : 0);
}

}  // namespace

TEST(AlinkBoot, AFreshRadioCreatesOpensAndClosesALinkFromItsProfile) {
    sim::Board board;
    ASSERT_EQ(codeplug::program(board, codeplug::default_images()).ended, sim::Ended::RETURNED);
    const sim::Boot b = board.boot(link_from_profile);
    ASSERT_EQ(b.ended, sim::Ended::RETURNED);
    EXPECT_EQ(static_cast<u32>(b.code), ALL) << std::hex << b.code;
}
