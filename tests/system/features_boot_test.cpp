// tests/system/features_boot_test.cpp: the radio features in the booted firmware under the
// supervisor: the channel-mode switch runs when the first channel loads; an operation request
// call control never answers stops the radio with its crash record ("err/1", read with the host
// inspector and jq); a permanent inhibit from P25 signalling is in NV item 32 and in the marker
// of flash region 1 (both shown by the host inspector) and survives a restart; control heads'
// requests for the audio output (0x1061) move the output's hand-over machine and a fourth source
// is refused; a text preset is answered busy during a transmission and otherwise waits for the
// radio services' selection of its entry before it sends.
#include <unistd.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "callctl/chan_record.h"
#include "callctl/sess.h"
#include "features/feat_appf.h"
#include "features/feat_inhibit.h"
#include "features/feat_opreg.h"
#include "features/feat_preq.h"
#include "features/feat_req.h"
#include "radio_hw/audio_out.h"
#include "features/signalling/systab.h"
#include "hooks/heap.h"
#include "runtime/crash.h"
#include "runtime/task.h"
#include "runtime/timer.h"
#include "services/dtmf_req.h"
#include "sim/codeplug/codeplug.h"
#include "sim/codeplug/program.h"
#include "sim/fsinspect.h"
#include "sim/supervisor.h"
#include "storage/nv_store.h"
#include "tests/runtime/jq.h"
#include "tests/storage/fs_client_helpers.h"
#include "tests/support/err_record.h"
#include "tests/support/booted.h"
#include "tests/support/task_call.h"

namespace {

// The power-up channel has settled and the session has finished switching.
bool start_up_done() {
    const ChanManagerView v = chan_manager_view_for_tests();
    return v.settled != 0 && v.conv_pending == 0 && sess_is_in_transition() == 0;
}

// Waits (up to 20 s) for the first channel load, then answers what the switch holds: the table
// network's valid byte, the class of its network, the current and the previous mode.
int mode_after_first_load() {
    fsclient::wait_ready();
    for (u32 i = 0; i < 2000 && !start_up_done(); ++i) {
        task_sleep_ms(10);
    }
    u16 network = 0;
    const u8 valid = systab_get_table_network(&network);
    const u32 cls = systab_class_for_network(network);
    return static_cast<int>(u32{valid} << 24 | cls << 16 | systab_get_channel_mode() << 8 |
                            systab_get_previous_mode());
}

// An operation request of a kind call control takes without answering (0x180A of type 2), sent straight to the CP
// task (no data-access question): the registry's answer time runs out.
int unanswered_request() {
    fsclient::wait_ready();
    post_call_to_task(TASK_PERS, [] {
        static constexpr OpRegCallbacks kNoAccessQuestion{};
        feat_opreg_init(&kNoAccessQuestion);
        const u32 slot = feat_opreg_alloc(1, nullptr);
        feat_opreg_set_value(slot, 0, feat_cp_op_word(slot, 2 << 2));
        auto *m = static_cast<TaskMessage *>(mem_calloc(1, 56));
        *m = TaskMessage{56, FEAT_CP_OP_REQUEST, MSG_KIND_BUILT};
        feat_opreg_send(slot, m);
    });
    task_sleep_ms(FEAT_OPREG_ANSWER_MS + 2000);
    return 1;  // not reached
}

// A tone request for the digits of a text, through the tone-request machine: call control's
// answers end it (the client hears the end) long before the registry's answer time runs out.
// Answers started << 8 | ended << 4 | the end's result; 0xFF when no end came.
volatile u32 g_tone_started = 0;
volatile u32 g_tone_result = 0xFF;
int tone_request_of_a_text() {
    fsclient::wait_ready();
    for (u32 i = 0; i < 2000 && !start_up_done(); ++i) {
        task_sleep_ms(10);
    }
    post_call_to_task(TASK_PERS, [] {
        static constexpr DtmfReqOps kOps{
            [](void *) { g_tone_started = 1; },
            [](void *, u32 result) { g_tone_result = result; },
        };
        static DtmfReqContext context{0xFFFF};
        (void)dtmf_req_start(1, 0, 0, "12#*", &kOps, &context);  // source 1: a text
    });
    for (u32 i = 0; i < 150 && g_tone_result == 0xFF; ++i) {
        task_sleep_ms(10);
    }
    const u32 ended = g_tone_result != 0xFF ? 1 : 0;
    task_sleep_ms(FEAT_OPREG_ANSWER_MS + 500);  // the radio outlives the registry's answer time
    return static_cast<int>(g_tone_started << 8 | ended << 4 | (g_tone_result & 0xF));
}

int inhibit_permanently() {
    fsclient::wait_ready();
    static u32 written = 0;
    post_call_to_task(TASK_PERS, [] {
        written = feat_inhibit_set(FEAT_INHIBIT_PERMANENT, FEAT_INHIBIT_SOURCE_SIGNALLING);
    });
    task_sleep_ms(200);
    fsclient::wait_ready();  // NV item 32 written back
    task_sleep_ms(1000);
    return static_cast<int>(written);
}

int inhibit_state() {
    fsclient::wait_ready();
    u32 state = 0;
    feat_inhibit_state(&state);
    return static_cast<int>(state);
}

// Two requests of one source (level 1: the take step), then a source for each free slot and a
// fourth source: answers the hand-over state after the first request, the slot of the fourth
// source and the table's bits.
int audio_requests() {
    fsclient::wait_ready();
    auto request = [](u8 key, u32 number) {
        alignas(4) u8 m[20] = {};
        const TaskMessage head{sizeof m, FEAT_REQ_MSG_CP, MSG_KIND_INLINE};
        std::memcpy(m, &head, sizeof head);
        m[10] = key;
        std::memcpy(m + 12, &number, 4);
        m[16] = 1;
        msg_send_copy(TASK_CP, reinterpret_cast<const TaskMessage *>(m));
    };
    request(0x21, 0);
    request(0x21, 1);
    task_sleep_ms(20);
    const u32 state = audio_out_view().handover_state;
    request(0x22, 3);
    request(0x23, 3);
    request(0x24, 3);  // a fourth source
    task_sleep_ms(20);
    ReqSummary s{};
    feat_req_summary(&s);
    u32 fourth = 0;
    for (u32 i = 0; i < FEAT_REQ_SLOTS; ++i) {
        fourth |= feat_req_slot(i)->source_key == 0x24 ? 1u : 0u;
    }
    return static_cast<int>(state << 24 | fourth << 16 | s.bits);
}

// A text preset (preset 1: kind 1 on entry 0) while call control reports a transmission (0x0C07)
// is answered busy and ends at once; after 0x0C06 it submits its entry to the radio services,
// start of the selection (the channel loaded again) advances it to its send step. Answers, a
// byte each: the first start ended at once (1), the second was running after its start, the
// samples the second spent waiting in step 1, and the highest step it reached.
int preset_busy_then_selection() {
    if (!boot_settled()) {
        return -1;
    }
    auto notice = [](MessageId id) {
        alignas(4) u8 m[12] = {};
        const TaskMessage head{sizeof m, id, MSG_KIND_INLINE};
        std::memcpy(m, &head, sizeof head);
        msg_send_copy(TASK_PERS, reinterpret_cast<const TaskMessage *>(m));
    };
    auto start_text = [] {
        return in_task(TASK_PERS, [] {
            static const char kText[] = "PRESET TEXT";
            (void)preq_start(0, 1, 0, kText, sizeof kText - 1, "", 0, 7);
            return static_cast<u32>(preq_active());
        });
    };
    notice(0x0C07);
    task_sleep_ms(20);
    const u32 busy_ended = start_text() == 0 ? 1 : 0;
    notice(0x0C06);
    task_sleep_ms(20);
    const u32 running = start_text();
    u32 highest = 0;
    u32 waited = 0;  // samples (10 ms apart) in step 1, waiting for the selection's start
    for (u32 i = 0; i < 300 && in_task(TASK_PERS, [] { return static_cast<u32>(preq_active()); }) != 0;
         ++i) {
        const u32 step = in_task(TASK_PERS, [] { return preq_step(); });
        highest = step > highest ? step : highest;
        waited += step == 1 ? 1 : 0;
        task_sleep_ms(10);
    }
    waited = waited > 0xFF ? 0xFF : waited;
    return static_cast<int>(busy_ended << 24 | running << 16 | waited << 8 | highest);
}

std::string inspect(const std::string &image, std::vector<std::string> args) {
    std::vector<std::string> all = {"fsinspect", image};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char *> argv;
    for (std::string &a : all) {
        argv.push_back(a.data());
    }
    testing::internal::CaptureStdout();
    const int rc = fsinspect::run(static_cast<int>(argv.size()), argv.data());
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(rc, 0) << out;
    return out;
}

}  // namespace

TEST(FeaturesBoot, TheChannelModeSwitchRunsWhenTheFirstChannelLoads) {
    sim::Board board;
    ASSERT_EQ(codeplug::program(board, codeplug::default_images()).ended, sim::Ended::RETURNED);
    const sim::Boot b = board.boot(mode_after_first_load);
    ASSERT_EQ(b.ended, sim::Ended::RETURNED);
    EXPECT_EQ(b.code >> 24, 1u) << "the loader published the table network";
    EXPECT_EQ((b.code >> 8) & 0xFF, (b.code >> 16) & 0xFF) << "the mode is the network's class";
    EXPECT_EQ(b.code & 0xFF, SYSTAB_MODE_IDLE) << "the mode before the first load";
}

TEST(FeaturesBoot, AToneRequestOfATextIsAnsweredByCallControl) {
    sim::Board board;
    ASSERT_EQ(codeplug::program(board, codeplug::default_images()).ended, sim::Ended::RETURNED);
    const sim::Boot b = board.boot(tone_request_of_a_text);
    ASSERT_EQ(b.ended, sim::Ended::RETURNED) << "no registry time-out";
    EXPECT_EQ((b.code >> 4) & 0xF, 1u) << "the client heard the end within 1.5 s";
    EXPECT_EQ(b.code >> 8, 1u) << "the transmitter was granted on the simplex channel";
    EXPECT_EQ(b.code & 0xF, DTMF_REQ_RESULT_NORMAL);
}

TEST(FeaturesBoot, ARequestCallControlNeverAnswersStopsTheRadioWithItsCrashRecord) {
    sim::Board board;
    const sim::Boot b = board.boot(unanswered_request);
    ASSERT_EQ(b.ended, sim::Ended::FATAL);
    ASSERT_EQ(board.boot(files_ready).ended, sim::Ended::RETURNED);  // this start writes "err/1"
    const std::string out =
        testing::TempDir() + std::to_string(getpid()) + "_opreg_err1.json";
    ASSERT_TRUE(copy_err_file(board, out));
    EXPECT_EQ(jq_file(out, ".type").out, "\"error\"");
    // Access state 1, slot 0, operation type 2, none waiting; one slot active.
    EXPECT_EQ(jq_file(out, ".info1").out, std::to_string(1u << 24 | 2u << 8));
    EXPECT_EQ(jq_file(out, ".info2 % 16777216").out, std::to_string(1u << 16));
    std::remove(out.c_str());
}

TEST(FeaturesBoot, APermanentInhibitIsKeptInNvAndTheMarkerAcrossARestart) {
    sim::Board board;
    const sim::Boot first = board.boot(inhibit_permanently);
    ASSERT_EQ(first.ended, sim::Ended::RETURNED);
    EXPECT_EQ(first.code, FEAT_INHIBIT_PERMANENT);
    const std::string image = board.state_dir() + "/flash.img";
    EXPECT_EQ(inspect(image, {"nv", "32"}), "NV item 32 (8 bytes): 00 00 00 02 00 00 00 02\n");
    EXPECT_EQ(inspect(image, {"markers"}).rfind("permanent inhibit marker: set", 0), 0u);

    const sim::Boot second = board.boot(inhibit_state);
    EXPECT_EQ(second.ended, sim::Ended::RETURNED);
    EXPECT_EQ(second.code, FEAT_INHIBIT_PERMANENT);
}

TEST(FeaturesBoot, ControlHeadRequestsMoveTheAudioOutputAndAFourthSourceIsRefused) {
    sim::Board board;
    const sim::Boot b = board.boot(audio_requests);
    ASSERT_EQ(b.ended, sim::Ended::RETURNED);
    EXPECT_NE(b.code >> 24, 0u) << "level 1: the hand-over machine took the output";
    EXPECT_EQ((b.code >> 16) & 0xFF, 0u) << "the fourth source has no slot";
    EXPECT_EQ(b.code & 0xFFFF, 0x000Bu) << "requests 0, 1 and 3";
}

TEST(FeaturesBoot, ATextPresetIsBusyDuringATransmissionAndOtherwiseSelectsItsEntryFirst) {
    sim::Board board;
    ASSERT_EQ(codeplug::program(board, codeplug::default_images()).ended, sim::Ended::RETURNED);
    const sim::Boot b = board.boot(preset_busy_then_selection);
    ASSERT_EQ(b.ended, sim::Ended::RETURNED);
    ASSERT_GE(b.code, 0) << "the radio did not settle";
    EXPECT_EQ((b.code >> 24) & 0xFF, 1) << "busy: answered and ended at once";
    EXPECT_EQ((b.code >> 16) & 0xFF, 1) << "not busy: the preset runs its steps";
    EXPECT_GE((b.code >> 8) & 0xFF, 2) << "step 1 waits for the radio services' selection";
    EXPECT_EQ(b.code & 0xFF, 4) << "the selection's start took it on to the text's send";
}
