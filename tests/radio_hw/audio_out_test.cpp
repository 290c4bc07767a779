// tests/radio_hw/audio_out_test.cpp: the output selection, the headset requests and the
// hand-over in the CP task, and the level features and output profiles, against the DSP's model:
// command 87's level and a repeated selection, command 144 with the board selector and the PERS
// notice by word and route, the hand-over's timing, the headset request reaching the Bluetooth
// task and a failed connect clearing the wish, the output types' command 143, the features at
// levels 233 and 232, and the profile records of commands 166 and 167.
#include "radio_hw/audio_out.h"

#include <vector>

#include "board/board_audio.h"
#include "radio_hw/audio_levels.h"
#include "radio_hw/audio_profile.h"
#include "radio_hw/audio_route.h"
#include "tests/callctl/cp_fixture.h"
#include "tests/support/evlog_seen.h"

namespace {

std::vector<u32> &bt_requests() {
    static std::vector<u32> v;
    return v;
}
u32 &bt_result() {
    static u32 v = 0;
    return v;
}

class AudioOutTest : public CpTest {
  protected:
    void SetUp() override {
        CpTest::SetUp();
        bt_requests().clear();
        bt_result() = 0;
        // The Bluetooth task's stand-in: a thread that runs the deferred calls it receives.
        const TaskTableEntry *e = task_entry(TASK_BLUETOOTH_MAIN);
        mbox_init(task_mailbox(TASK_BLUETOOTH_MAIN), e->mailbox_storage, e->mailbox_units, 0,
                  0, 0);
        threads.start_only([] {
            Mailbox *mb = task_mailbox(TASK_BLUETOOTH_MAIN);
            for (;;) {
                TaskMessage *m = mbox_slot_message(mbox_receive(mb));
                if (m->id == MSG_ID_CALL) {
                    CallMessage *c = reinterpret_cast<CallMessage *>(m);
                    c->function(c->payload);
                }
                msg_release(mb, m);
            }
        }, 14);
        in_cp([] {
            audio_hs_init();
            audio_out_shutdown();  // word 3: the first selection applies
            audio_out_handover_init();
            audio_hs_set_connect_handler([](const AudioHsRequest *r) {
                bt_requests().push_back(r->one);
                r->complete(bt_result());
            });
        });
        pers().clear();
    }
    void TearDown() override {
        audio_hs_set_connect_handler(nullptr);
        CpTest::TearDown();
    }
    static std::vector<u16> words(u16 command) {
        const std::vector<DspModelRequest> &r = dsp_model_requests();
        for (auto it = r.rbegin(); it != r.rend(); ++it) {
            if (it->command == command) {
                std::vector<u16> w;
                for (const auto &a : it->args) {
                    for (size_t i = 0; i + 1 < a.data.size(); i += 2) {
                        w.push_back(static_cast<u16>(a.data[i] << 8 | a.data[i + 1]));
                    }
                }
                return w;
            }
        }
        return {};
    }
};

}  // namespace

TEST_F(AudioOutTest, SelectionLevelAndRouteByWord) {
    in_cp([] { audio_out_select(0); });
    EXPECT_EQ(audio_out_view().word, AUDIO_OUT_INTERNAL);
    EXPECT_EQ(words(87), std::vector<u16>{7512});
    const u32 sent = dsp_model_count_of(87);
    in_cp([] { audio_out_select(0); });
    EXPECT_EQ(dsp_model_count_of(87), sent) << "the same word again sends nothing";

    const struct {
        u8 external;
        u32 route;
        u16 value;
        u16 notice;
        u32 selector;
    } rows[] = {{0, 0, 0, AUDIO_OUT_MSG_ROUTE_INT, 1}, {0, 1, 0, AUDIO_OUT_MSG_ROUTE_INT, 1},
                {0, 2, 1, AUDIO_OUT_MSG_ROUTE_EXT, 3}, {1, 2, 1, AUDIO_OUT_MSG_ROUTE_EXT, 9},
                {1, 1, 0, AUDIO_OUT_MSG_ROUTE_INT, 1}};
    for (const auto &row : rows) {
        pers().clear();
        in_cp([row] {
            audio_out_set_external_present(row.external);
            audio_out_select(1);
            audio_out_set_route(row.route);
        });
        EXPECT_EQ(words(144), std::vector<u16>{row.value}) << row.external << row.route;
        ASSERT_FALSE(pers().empty());
        u16 last;
        std::memcpy(&last, pers().back().data() + 2, 2);
        EXPECT_EQ(last, row.notice) << row.external << row.route;
        EXPECT_EQ(board_audio_selector(), row.selector) << row.external << row.route;
    }
}

TEST_F(AudioOutTest, HandOverStepsOf50Ms) {
    in_cp([] { audio_out_select(1); }, 1);
    threads.run([] { audio_out_route_request(1); });  // take: route 1, timer A
    kernel_advance_ms(5);
    EXPECT_EQ(audio_out_view().handover_state, 1u);
    EXPECT_EQ(audio_out_view().route, 1u);
    threads.run([] { audio_out_route_request(0); });  // release within state 1: target 0
    kernel_advance_ms(60);
    EXPECT_EQ(audio_out_view().handover_state, 2u) << "timer A without a take: state 2, timer B";
    threads.run([] { audio_out_route_request(1); });  // take in state 2: straight to 3
    kernel_advance_ms(5);
    EXPECT_EQ(audio_out_view().handover_state, 3u);
    EXPECT_EQ(audio_out_view().route, 2u);
    kernel_advance_ms(100);
    EXPECT_EQ(audio_out_view().handover_state, 3u) << "timer B was stopped";
    threads.run([] { audio_out_route_request(0); });
    kernel_advance_ms(5);
    EXPECT_EQ(audio_out_view().route, 1u);
    kernel_advance_ms(60);
    EXPECT_EQ(audio_out_view().handover_state, 0u);
    EXPECT_EQ(audio_out_view().route, 0u);
}

TEST_F(AudioOutTest, AHeadsetRequestReachesBluetoothAndAFailedConnectClearsTheWish) {
    evlog_test_clear();
    in_cp([] {
        audio_hs_link_up(1);
        audio_hs_request_a(1);  // selects the headset while its connect is in flight
    });
    ASSERT_EQ(bt_requests().size(), 1u) << "the request record reached the Bluetooth task";
    EXPECT_EQ(audio_out_view().hs_wanted, 0u) << "a failed connect clears the wish";
    EXPECT_EQ(audio_out_view().hs_in_flight, 0u);
    EXPECT_EQ(audio_out_view().word, AUDIO_OUT_INTERNAL)
        << "the output left the headset that has no audio, with no other selection";
    EXPECT_EQ(words(144), std::vector<u16>{0});
    EXPECT_TRUE(evlog_test_seen(AUDIO_OUT_EVLOG_HS_CONNECT));

    bt_result() = 1;
    in_cp([] { audio_send_mode(5); });  // request B: the next change asks again
    EXPECT_EQ(bt_requests().size(), 2u);
    EXPECT_EQ(audio_out_view().hs_wanted, 1u);
    in_cp([] { audio_out_select(0); });
    EXPECT_EQ(audio_out_view().word, AUDIO_OUT_HEADSET);
    EXPECT_EQ(words(87), std::vector<u16>{7512});

    // A link of type 0 carries no audio connect: completed with 0, no link, nothing stops.
    in_cp([] {
        audio_hs_link_down();
        audio_hs_init();
        audio_hs_link_up(0);
        audio_hs_request_a(1);
    });
    EXPECT_EQ(bt_requests().size(), 2u) << "not handed to the headset profile";
    EXPECT_EQ(audio_out_view().hs_wanted, 0u);
}

TEST_F(AudioOutTest, OutputTypesGoToCommand143) {
    const struct {
        u32 type;
        u16 value;
    } rows[] = {{1, 0}, {2, 1}, {5, 2}, {6, 3}};
    for (const auto &row : rows) {
        in_cp([row] { audio_send_mode(row.type); }, 5);
        EXPECT_EQ(words(143), std::vector<u16>{row.value}) << row.type;
    }
    EXPECT_EQ(words(145), std::vector<u16>{0}) << "type 5 sends 145 in place of the record";
    const u32 n = dsp_model_count_of(143);
    in_cp([] { audio_send_mode(3); }, 5);
    EXPECT_EQ(dsp_model_count_of(143), n) << "another type changes nothing else";
}

TEST_F(AudioOutTest, LevelFeaturesSwitchAbove232) {
    in_cp([] {
        audio_feature_override(0);  // loads: none configured on (no database)
        audio_levels_init(233);
        audio_level_apply(AUDIO_OUT_VOICE);
    });
    for (u32 i = 0; i < AUDIO_FEATURES; ++i) {
        EXPECT_EQ(audio_feature_applied(i), 1) << i;
    }
    EXPECT_EQ(words(90), (std::vector<u16>{2, 1}));
    const u32 n = dsp_model_count_of(90);
    in_cp([] { audio_set_level1(233); });
    EXPECT_EQ(dsp_model_count_of(90), n) << "sent only on a change";
    in_cp([] { audio_set_level1(232); });
    for (u32 i = 0; i < AUDIO_FEATURES; ++i) {
        EXPECT_EQ(audio_feature_applied(i), 0) << i;
    }
    EXPECT_EQ(dsp_model_count_of(90), n + 3);
}

TEST_F(AudioOutTest, ProfilesAndTheirRecords) {
    in_cp([] { audio_profile_reset(); });
    EXPECT_EQ(words(166), (std::vector<u16>{0x1AAB, 0, 21, 16, 0x0050, 0x0005, 0x04C5, 0x07AE,
                                            0x001C, 0x0001, 0x0001}));
    EXPECT_EQ(words(167), (std::vector<u16>{0x1AAB, 0x0004, 0x03E8, 0x00F0}));
    EXPECT_EQ(words(169), std::vector<u16>{0x365F});
    EXPECT_EQ(words(168), std::vector<u16>{0x287A});
    EXPECT_EQ(words(88), std::vector<u16>{0});

    const u32 n166 = dsp_model_count_of(166);
    in_cp([] {
        const AudioProfileSelection same{0, 0, 0, 0};
        audio_profile_select(&same);
    });
    EXPECT_EQ(dsp_model_count_of(166), n166) << "the same selection sends nothing";
    in_cp([] {
        const AudioProfileSelection adjust{0, 0, 0, 5};
        audio_profile_select(&adjust);
    });
    EXPECT_EQ(dsp_model_count_of(166), n166 + 1) << "a new adjust applies everything";
    EXPECT_EQ(words(167)[1], 9);
    in_cp([] {
        const AudioProfileSelection loud{1, 20, 0, 0};
        audio_profile_select(&loud);
    });
    EXPECT_EQ(words(166)[2], 28) << "19 + 20 is limited to 28";
    EXPECT_EQ(words(166)[3], 28);
    EXPECT_EQ(words(166)[0], 0x3FFF);
}

TEST_F(AudioOutTest, TheLevelByteOfASelector) {
    // No database: level 2 and the alternate level are 32.
    const struct {
        u32 level1;
        u32 selector;
        bool alternate;
        u8 byte;
    } rows[] = {{10, 0, false, 0},    {10, AUDIO_OUT_MODE, false, 32},
                {10, AUDIO_OUT_VOICE, false, 10}, {200, AUDIO_OUT_ANNOUNCEMENT, false, 200},
                {200, AUDIO_OUT_VOICE, true, 32}, {200, 0, true, 32}};
    for (const auto &row : rows) {
        static u8 byte;
        in_cp([row] {
            audio_levels_init(row.level1);
            if (row.alternate) {
                audio_final_alt_enter_latched();
            }
            byte = audio_get_level_byte(row.selector);
            if (row.alternate) {
                audio_final_alt_leave_latched();
            }
        });
        EXPECT_EQ(byte, row.byte) << row.level1 << " " << row.selector << " " << row.alternate;
    }
}

// The source request table's level reaches the hand-over machine as its three steps.
TEST_F(AudioOutTest, RequestLevelsPostTheHandOverSteps) {
    in_cp([] { audio_out_select(1); }, 1);

    threads.run([] { audio_apply_req_level(1); });  // the take step: route 1
    kernel_advance_ms(5);
    EXPECT_EQ(audio_out_view().handover_state, 1u);
    EXPECT_EQ(audio_out_view().route, 1u);
    threads.run([] { audio_apply_req_level(2); });  // the refresh step within state 1
    threads.run([] { audio_apply_req_level(0); });  // the release step: back to route 0
    kernel_advance_ms(200);
    EXPECT_EQ(audio_out_view().handover_state, 0u);
    EXPECT_EQ(audio_out_view().route, 0u);
    threads.run([] { audio_apply_req_level(2); });  // the refresh step starts the machine too
    kernel_advance_ms(5);
    EXPECT_EQ(audio_out_view().handover_state, 1u);
}

namespace {

// The accessory side's two posts reach the CP task's state; power-down clears them.
TEST_F(AudioOutTest, AccessoryModeAndActiveStateAreKeptByTheCpTask) {
    in_cp([] {
        audio_post_accessory_mode(1, 9);
        audio_post_accessory_active(0x100);  // any nonzero value is active
    });
    AudioOutView v{};
    in_cp([&v] { v = audio_out_view(); });
    EXPECT_EQ(v.accessory_mode_a, 1);
    EXPECT_EQ(v.accessory_mode_b, 9);
    EXPECT_EQ(v.accessory_active, 1);
    in_cp([] { audio_post_accessory_active(0); });
    in_cp([&v] { v = audio_out_view(); });
    EXPECT_EQ(v.accessory_active, 0);
    in_cp([&v] {
        audio_out_shutdown();
        v = audio_out_view();
    });
    EXPECT_EQ(v.accessory_mode_a, 0);
    EXPECT_EQ(v.accessory_mode_b, 0);
}

}  // namespace
