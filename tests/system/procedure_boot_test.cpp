// tests/system/procedure_boot_test.cpp: service procedures in the booted radio on the default
// configuration's trunked network, locked on the air's site 2 and registered there. Call
// processing's offer notification (0x0C37) is this test's.
// - A local procedure request becomes a service request of its code, which the manager starts;
//   the service sequencer obtains data access above the request's own and runs its call: the
//   signalling request goes to call control (0x1809), which refuses it on a trunked channel
//   (0x0C0A to the operation registry); the procedure ends with 0x1402 and the requester's done
//   callback hears (1, 5).
// - A channel load while NV item 61 is in use sends its notices by the channel's option and
//   leaves the item as it was.
// - An offer (0x0C37) is reported (0x2C48); the call offer machine shows it (0x2C04, and the
//   call request 0x1C13 to the user); the answer (0x2830) ends it with 0x1402 and frees it.
// - The serial interface's text request (0x282E) runs as a local procedure on the active
//   selection; its outcome reaches the serial interface as one progress report.
// - Programmed with network 0 carrying signalling class 4 (tests/system/class4_config.h), on
//   channel 0: a local procedure request for the PTT identification (call type 0) runs the same
//   way, and call control takes it: the registry hears 0x0C0B (accepted) and then 0x0C09 (ended),
//   the identification burst goes out (tone generator B in the DSP model), the procedure ends
//   with 0x1402 and the requester's callback hears success once.
#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <string>

#include "board/platform_table.h"
#include "features/feat_flags.h"
#include "features/feat_opreg.h"
#include "features/signalling/mdc.h"
#include "features/signalling/sig_notice.h"
#include "features/signalling/systab.h"
#include "platform/hw/dsp/dsp_model.h"
#include "platform/hw/dsp/dsp_tone_model.h"
#include "runtime/mailbox.h"
#include "runtime/message.h"
#include "runtime/task.h"
#include "runtime/timer.h"
#include "services/coffer.h"
#include "services/dseq.h"
#include "services/ids_names.h"
#include "services/lreq.h"
#include "services/prio.h"
#include "services/sreq.h"
#include "services/dreq_queue.h"
#include "services/slot1.h"
#include "services/sproc.h"
#include "services/txop.h"
#include "storage/config_get.h"
#include "storage/config_read.h"
#include "storage/nv_store.h"
#include "tests/support/trunk_boot.h"
#include "ui/engine/uimsg_send.h"
#include "tests/system/class4_config.h"
#include "tests/system/trunk_call_fixture.h"

namespace {

using namespace trunk_call;

struct Shared {
    u32 step;
    // The local procedure.
    u32 taken;
    u32 slot1_started;   // the slot-1 machine waited for the sequencer's start
    u32 request_sent;    // call control got the signalling request (0x1809)
    u32 refusal_seen;    // the registry got call control's refusal (0x0C0A)
    u32 ended_seen;      // 0x1402 handled
    u32 sequencer_after;
    u32 done_count;
    u32 done_result;
    u32 done_code;
    u32 slot1_after;
    // The offer.
    u32 report_seen;     // 0x2C48
    u32 offer_seen;      // 0x2C04
    u32 request_seen;    // 0x1C13
    u32 offered_state;
    u32 offer_ended;     // 0x1402 after the answer
    // The calling address's aliases in the default configuration (the offer's network key).
    char offer_alias[16];   // the call request's records (0x19000)
    char notice_alias[16];  // the call notice's records (0x18F00)
    u32 other_address;      // another address: no alias
    u32 other_key;          // another network key: no alias
    // The request family's checks: each case's (result, code) heard at once.
    u32 checks[4][2];
    u32 text_started;    // a class-6 request with a text started its procedure
    u32 sink_before;     // the UI call-event sink installed
    u32 sink_after;      // and cleared by the channel load
    u32 nv61_on_sent;    // NV item 61 in use: the load's notices to call control (0x183E, 0x1840)
    u32 nv61_off_sent;   // 0x183D or 0x183F after the load
    u32 nv61_after;      // the item after the load
    u32 state_after;
    u32 live_after;
    // The serial interface's text request for unit 2001 on the active selection.
    u32 serial_started;  // its procedure took slot 1
    LreqSerialReport serial_report;
    // The procedure that call control takes, on the class-4 channel.
    struct {
        u32 on_channel;
        u32 slot1_started;
        u32 request_sent;   // 0x1809
        u32 accepted;       // 0x0C0B
        u32 refused;        // 0x0C0A
        u32 finished;       // 0x0C09
        u32 ended;          // 0x1402
        u32 burst_words;    // tone generator B's words
        u32 outcomes;
        u32 result;
        u32 code;
        u32 slot1_after;
        u32 live_after;
    } accepted;
};
Shared *shared() { return shared_page<Shared>(); }
Shared *const g_at_start = shared();

void done(void *, u32 result, u32 code) {
    Shared &s = *shared();
    s.done_count += 1;
    s.done_result = result;
    s.done_code = code;
}

int procedures(void) {
    Shared &s = *shared();
    if (const int e = lock_on_site()) {
        return e;
    }
    if (!register_on_site()) {
        return 3;
    }
    s.step = 1;

    // A local procedure request (class 8) on the trunked channel: the manager starts its service
    // request and the service sequencer asks for data access, gets it and runs its call, which
    // call control refuses on this channel.
    u64 since = sys_time_raw();
    s.taken = in_task(TASK_PERS, [] {
        return lreq_class8(board_local_platform(), 2, kTrunkedChannel, nullptr, done, nullptr);
    });
    s.slot1_started = wait_for([] { return in_task(TASK_PERS, [] { return slot1_state() == 5 ? 1u : 0u; }) != 0; }, 5000) ? 1 : 0;
    s.request_sent = wait_for([since] { return handled_by(TASK_CP, 0x1809, since); }, 5000) ? 1 : 0;
    s.refusal_seen = wait_for([since] { return pers_handled(0x0C0A, since); }, 2000) ? 1 : 0;
    // The data access stays on the trunked channel's own entry: its release ends the run.
    s.ended_seen = wait_for([since] { return pers_handled(SPROC_MSG_ENDED, since); }, 10000) ? 1 : 0;
    kthread_delay(50);
    s.slot1_after = in_task(TASK_PERS, [] { return slot1_state(); });
    s.sequencer_after = in_task(TASK_PERS, [] { return dseq_service_active(); });
    s.step = 2;

    // A call offered by the network: reported and shown.
    since = sys_time_raw();
    SignallingNotice n{};
    n.head = TaskMessage{sizeof n, SIG_NOTICE_ID, MSG_KIND_INLINE};
    n.channel = kTrunkedChannel;
    n.table_network = static_cast<u16>(in_task(TASK_PERS, [] {
        u16 network = 0;
        (void)cfg_channel_network_index(kTrunkedChannel, &network);
        return static_cast<u32>(network);
    }));
    n.source = 0;     // origin kind 0: the site
    n.status = 0;     // option class 0
    n.qualifier = 0;  // call class 0
    n.category = 6;   // disposition 6: call type 6, subtype 2
    std::memcpy(n.first, "2001", 4);
    n.first_count = 4;
    msg_send_copy(TASK_PERS, &n.head);
    s.report_seen = wait_for([since] { return pers_handled(SPROC_MSG_OFFER, since); }, 2000) ? 1 : 0;
    s.offer_seen = wait_for([since] { return pers_handled(COFFER_MSG_OFFER, since); }, 2000) ? 1 : 0;
    s.request_seen = wait_for([since] { return pers_handled(0x1C13, since); }, 2000) ? 1 : 0;
    s.offered_state = in_task(TASK_PERS, [] { return coffer_state(); });
    const u16 key = static_cast<u16>(in_task(TASK_PERS, [&n] {
        return db_read_field(nullptr, 0x11526, n.table_network, 0, 16, false, false);
    }));
    in_task(TASK_PERS, [&s, key] {
        u32 len = 0;
        (void)ids_address_alias(COFFER_ALIAS_RECORDS, key, "2001", 4, s.offer_alias, sizeof s.offer_alias, &len);
        (void)ids_address_alias(LREQ_ALIAS_RECORDS, key, "2001", 4, s.notice_alias, sizeof s.notice_alias, &len);
        char other[16];
        s.other_address = ids_address_alias(COFFER_ALIAS_RECORDS, key, "2002", 4, other, sizeof other, &len) ? 1 : 0;
        s.other_key = ids_address_alias(COFFER_ALIAS_RECORDS, static_cast<u16>(key + 1), "2001", 4, other, sizeof other, &len) ? 1 : 0;
        return 0u;
    });
    s.step = 3;

    // The answer.
    since = sys_time_raw();
    alignas(8) u8 answer[16] = {};
    *reinterpret_cast<TaskMessage *>(answer) = TaskMessage{16, 0x2830, MSG_KIND_INLINE};
    msg_send_copy(TASK_PERS, reinterpret_cast<const TaskMessage *>(answer));
    s.offer_ended = wait_for([since] { return pers_handled(SPROC_MSG_ENDED, since); }, 2000) ? 1 : 0;
    kthread_delay(50);
    s.state_after = in_task(TASK_PERS, [] { return coffer_state(); });
    s.live_after = in_task(TASK_PERS, [] { return sproc_live_for_tests(); });
    s.step = 4;

    // The serial interface asks for a text to unit 2001 (0x282E, sub-code 0): the request runs as
    // a local procedure on the active selection, and its outcome goes back as a progress report.
    in_task(TASK_PERS, [] {
        lreq_serial_reset();
        return 0u;
    });
    alignas(8) u8 serial[200] = {};
    *reinterpret_cast<TaskMessage *>(serial) = TaskMessage{sizeof serial, LREQ_MSG_SERIAL, MSG_KIND_INLINE};
    serial[8] = 3;
    serial[9] = 1;
    serial[10] = 3;
    serial[11] = 1;
    const u16 text_length = 5;
    std::memcpy(serial + 16, &text_length, 2);
    std::memcpy(serial + LREQ_SERIAL_AT_TEXT, "2001", 5);
    msg_send_copy(TASK_PERS, reinterpret_cast<const TaskMessage *>(serial));
    s.serial_started = wait_for([] { return in_task(TASK_PERS, [] { return slot1_state() != 0 ? 1u : 0u; }) != 0; }, 5000) ? 1 : 0;
    (void)wait_for([] { return in_task(TASK_PERS, [] { return lreq_serial_last_report().count; }) != 0; }, 10000);
    in_task(TASK_PERS, [&s] {
        s.serial_report = lreq_serial_last_report();
        return 0u;
    });
    s.step = 5;
    return 0;
}

void heard(const LreqOutcome *o) {
    Shared &s = *shared();
    const u32 row = o->context1;
    if (row < 4) {
        s.checks[row][0] = o->result;
        s.checks[row][1] = o->code;
    }
}

// The request family's own checks answer at once, before any admission: a text request for no
// single unit (0, the all-units id) and a class-10 request on a channel without the data
// capability hear (1, 5), a channel outside the configuration (1, 2). A text request for a unit
// is taken and runs its procedure.
int request_checks(void) {
    Shared &s = *shared();
    if (!boot_settled()) {
        return 1;
    }
    in_task(TASK_PERS, [] {
        const u8 node = board_local_platform();
        (void)lreq_class6_text(heard, node, 0, kTrunkedChannel, 0, "hello");
        (void)lreq_class6_text(heard, node, 1, kTrunkedChannel, 0xFFFFFF, "hello");
        (void)lreq_class10(heard, node, 2, kTrunkedChannel, 1);
        (void)lreq_class6_text(heard, node, 3, 999, 2001, "hello");
    });
    s.step = 1;
    in_task(TASK_PERS, [] { (void)lreq_class6_text(heard, board_local_platform(), 9, kTrunkedChannel, 2001, "hello"); });
    s.text_started = wait_for([] { return in_task(TASK_PERS, [] { return slot1_state() != 0 ? 1u : 0u; }) != 0; }, 5000) ? 1 : 0;
    s.step = 2;

    // A channel load on a network of system kind 0 to 5 or 7 clears the UI call-event sink.
    const auto sink_set = [] {
        return in_task(TASK_PERS, [] {
            const UiCallSink k = uimsg_call_sink();
            return k.fn[0] != nullptr || k.fn[1] != nullptr || k.fn[2] != nullptr ? 1u : 0u;
        });
    };
    in_task(TASK_PERS, [] {
        const UiCallSink k{{[](const u8 *) {}, nullptr, [](const u8 *) {}}};
        uimsg_set_call_sink(&k);
    });
    s.sink_before = sink_set();
    // NV item 61 in use: the trunked channel (network type 3) gives the "on" notices, and the
    // item itself stays.
    in_task(TASK_PERS, [] {
        const u8 one = 1;
        if (nv_begin()) {
            nv_write(FEAT_NV_FEATURE_61, &one, 1);
            nv_end(nullptr);
        }
    });
    const u64 since = sys_time_raw();
    select_trunked_channel();
    s.sink_after = wait_for([&] { return sink_set() == 0; }, 5000) ? 0 : 1;
    s.nv61_on_sent = wait_for([since] {
        return handled_by(TASK_CP, FEAT_MSG_CP_FEATURE_ON_A, since) &&
               handled_by(TASK_CP, FEAT_MSG_CP_FEATURE_ON_B, since);
    }, 2000) ? 1 : 0;
    s.nv61_off_sent = handled_by(TASK_CP, FEAT_MSG_CP_FEATURE_OFF_A, since) ||
                      handled_by(TASK_CP, FEAT_MSG_CP_FEATURE_OFF_B, since) ? 1 : 0;
    s.nv61_after = in_task(TASK_PERS, [] { return static_cast<u32>(feat_nv61_get()); });
    s.step = 3;
    return 0;
}

void heard_taken(const LreqOutcome *o) {
    Shared &s = *shared();
    s.accepted.outcomes += 1;
    s.accepted.result = o->result;
    s.accepted.code = o->code;
}

// A local procedure request for the PTT identification (call type 0) on channel 0, whose
// network the configuration gives signalling class 4: call control's class takes the request.
int taken_procedure(void) {
    Shared &s = *shared();
    if (!class4::to_channel_0()) {
        return 2;
    }
    s.accepted.on_channel = systab_get_channel_mode() == SYSTAB_MODE_MDC ? 1 : 0;
    dsp_model_tone_b_clear();
    const u64 since = sys_time_raw();
    in_task(TASK_PERS, [] {
        TxOpRequest block{};
        block.call_type = 0;
        block.level = static_cast<u8>(PRIO_NONE);
        return lreq_block(heard_taken, &block, board_local_platform(), 0, 0);
    });
    s.accepted.slot1_started = wait_for([] { return in_task(TASK_PERS, [] { return slot1_state() == 5 ? 1u : 0u; }) != 0; }, 5000) ? 1 : 0;
    s.accepted.request_sent = wait_for([since] { return handled_by(TASK_CP, 0x1809, since); }, 5000) ? 1 : 0;
    s.accepted.accepted = wait_for([since] { return pers_handled(0x0C0B, since); }, 3000) ? 1 : 0;
    s.accepted.finished = wait_for([since] { return pers_handled(0x0C09, since); }, 5000) ? 1 : 0;
    s.accepted.ended = wait_for([since] { return pers_handled(SPROC_MSG_ENDED, since); }, 5000) ? 1 : 0;
    (void)wait_for([] { return shared()->accepted.outcomes != 0; }, 5000);
    kthread_delay(200);
    s.accepted.refused = pers_handled(0x0C0A, since) ? 1 : 0;
    s.accepted.burst_words = static_cast<u32>(dsp_model_tone_b_words().size());
    s.accepted.slot1_after = in_task(TASK_PERS, [] { return slot1_state(); });
    s.accepted.live_after = in_task(TASK_PERS, [] { return sproc_live_for_tests(); });
    s.step = 1;
    return 0;
}

class ProcedureBoot : public SitesBoot<Shared> {
  protected:
    void SetUp() override { set_up_board(); }
};

}  // namespace

TEST_F(ProcedureBoot, ALocalProcedureRunsItsCallThroughCallControlAndAnOfferedCallIsShownAndAnswered) {
    const sim::Boot r = board->boot(procedures);
    ASSERT_EQ(r.ended, sim::Ended::RETURNED) << boot_end_name(r.ended) << " " << r.code;
    const Shared &s = *shared();
    ASSERT_GE(s.step, 2u) << "the radio never locked on its site or never registered there (" << r.code << ")";
    EXPECT_EQ(s.taken, 1u);
    EXPECT_EQ(s.slot1_started, 1u) << "the manager started the procedure's service request";
    EXPECT_EQ(s.request_sent, 1u) << "the service sequencer's call reached call control (0x1809)";
    EXPECT_EQ(s.refusal_seen, 1u) << "call control's refusal reached the registry (0x0C0A)";
    EXPECT_EQ(s.ended_seen, 1u) << "0x1402 of the procedure";
    EXPECT_EQ(s.done_count, 1u) << "the requester's done callback, once";
    EXPECT_EQ(s.done_result, 1u);
    EXPECT_EQ(s.done_code, 5u) << "the sequencer's failure of a refused call";
    EXPECT_EQ(s.slot1_after, 0u);
    EXPECT_EQ(s.sequencer_after, 0u);

    ASSERT_GE(s.step, 3u);
    EXPECT_EQ(s.report_seen, 1u) << "0x2C48";
    EXPECT_EQ(s.offer_seen, 1u) << "0x2C04";
    EXPECT_EQ(s.request_seen, 1u) << "0x1C13";
    EXPECT_EQ(s.offered_state, 2u);
    EXPECT_STREQ(s.offer_alias, "Engine 7") << "the calling address's alias shown with the offer";
    EXPECT_STREQ(s.notice_alias, "Engine 7") << "the call notice's alias";
    EXPECT_EQ(s.other_address, 0u);
    EXPECT_EQ(s.other_key, 0u);

    ASSERT_GE(s.step, 4u);
    EXPECT_EQ(s.offer_ended, 1u) << "0x1402 after the answer";
    EXPECT_EQ(s.state_after, 0u);
    EXPECT_EQ(s.live_after, 0u) << "every procedure freed";

    ASSERT_GE(s.step, 5u);
    EXPECT_EQ(s.serial_started, 1u) << "the serial text request took slot 1";
    EXPECT_EQ(s.serial_report.count, 1u) << "one progress report to the serial interface";
    EXPECT_EQ(s.serial_report.event, LREQ_SERIAL_FAILED);
    EXPECT_EQ(s.serial_report.a, 1u);
    EXPECT_EQ(s.serial_report.b, 5u) << "call control refuses the procedure's call on the trunked channel";
}

static void expect_request_checks(const sim::Boot &r) {
    ASSERT_EQ(r.ended, sim::Ended::RETURNED) << boot_end_name(r.ended) << " " << r.code;
    const Shared &s = *shared();
    ASSERT_GE(s.step, 1u);
    EXPECT_EQ(s.checks[0][0], 1u);
    EXPECT_EQ(s.checks[0][1], 5u) << "unit 0";
    EXPECT_EQ(s.checks[1][1], 5u) << "the all-units id";
    EXPECT_EQ(s.checks[2][1], 5u) << "class 10 without the data capability";
    EXPECT_EQ(s.checks[3][1], 2u) << "no network";
    ASSERT_GE(s.step, 2u);
    EXPECT_EQ(s.text_started, 1u) << "the text request for unit 2001 was admitted to slot 1";
    ASSERT_GE(s.step, 3u);
    EXPECT_EQ(s.sink_before, 1u);
    EXPECT_EQ(s.sink_after, 0u) << "the channel load cleared the UI call-event sink";
    EXPECT_EQ(s.nv61_on_sent, 1u) << "NV item 61 in use on a trunked channel: 0x183E and 0x1840";
    EXPECT_EQ(s.nv61_off_sent, 0u);
    EXPECT_EQ(s.nv61_after, 1u) << "the load leaves the user's setting as it was";
}

TEST_F(ProcedureBoot, TheRequestFamilysChecksAnswerAtOnceAndATextRequestForAUnitRuns) {
    expect_request_checks(board->boot(request_checks));
}

// Entry 2 moved onto channel 0: a procedure's data access on the trunked channel (2) loads
// that channel's entry, not entry 2's channel.
class ProcedureBootEntryMoved : public SitesBoot<Shared> {
  protected:
    void SetUp() override {
        std::string cfg = codeplug::default_text();
        const std::string entry2 = "  instance 2                    # zone 3 \"South\"\n    0 = 3\n    1 = 1\n";
        const size_t at = cfg.find(entry2);
        ASSERT_NE(at, std::string::npos) << "entry 2 moved in the default configuration";
        cfg.replace(at, entry2.size(), "  instance 2\n    0 = 3\n    1 = 0\n");
        set_up_board(codeplug::images_of(cfg));
    }
};

TEST_F(ProcedureBootEntryMoved, AProcedureOnTheTrunkedChannelStaysOnIt) {
    expect_request_checks(board->boot(request_checks));
}

// The same procedure on a channel whose signalling class carries it: accepted and ended.
class ProcedureBootClass4 : public SitesBoot<Shared> {
  protected:
    void SetUp() override {
        const std::string cfg = class4::configuration();
        ASSERT_FALSE(cfg.empty()) << "the default configuration's network 0 or MDC profile moved";
        set_up_board(codeplug::images_of(cfg));
    }
};

TEST_F(ProcedureBootClass4, AProcedureThatCallControlTakesIsAcceptedAndEnded) {
    const sim::Boot r = board->boot(taken_procedure);
    ASSERT_EQ(r.ended, sim::Ended::RETURNED) << boot_end_name(r.ended) << " " << r.code;
    const Shared &s = *shared();
    ASSERT_GE(s.step, 1u);
    const auto &t = s.accepted;
    EXPECT_EQ(t.on_channel, 1u) << "channel 0 is loaded with signalling class 4";
    EXPECT_EQ(t.slot1_started, 1u) << "the manager started the procedure's service request";
    EXPECT_EQ(t.request_sent, 1u) << "0x1809 to call control";
    EXPECT_EQ(t.accepted, 1u) << "0x0C0B: call control took the request";
    EXPECT_EQ(t.finished, 1u) << "0x0C09: and ended it";
    EXPECT_EQ(t.refused, 0u) << "no 0x0C0A";
    EXPECT_EQ(t.burst_words, MDC_FRAME_WORDS) << "the identification burst went out";
    EXPECT_EQ(t.ended, 1u) << "0x1402 of the procedure";
    EXPECT_EQ(t.outcomes, 1u) << "the requester's callback, once";
    EXPECT_EQ(t.result, 0u) << "code " << t.code;
    EXPECT_EQ(t.slot1_after, 0u);
    EXPECT_EQ(t.live_after, 0u) << "every procedure freed";
}
