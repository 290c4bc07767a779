// tests/services/p25ind_boot_test.cpp: the UI's tone and announcement requests (0x1CA0) on a
// radio booted with the default configuration, channel 0 given announcement 7:
// - a channel announcement posted as a UI event of kind 2 goes from the engine to the PERS task
//   as 0x1CA0 and plays the channel's stored slot; its end reaches the engine as 0x1CA2;
// - tone requests sent together sound in order of priority and each completes with 0x1CA2
//   {the code, 8, 1} at the engine; an alert's announcement (kind 12) completes with {alert, 8, 2};
// - a stop cancels a repeating tone; another class and a short request are dropped and recorded.
#include <gtest/gtest.h>
#include <sys/mman.h>

#include <cstring>
#include <string>

#include "callctl/chan_ctx.h"
#include "callctl/chan_record.h"
#include "platform/hw/dsp/dsp_tone_model.h"
#include "platform/kernel/kernel.h"
#include "runtime/message.h"
#include "runtime/task.h"
#include "services/ind.h"
#include "services/p25app.h"
#include "sim/codeplug/codeplug.h"
#include "sim/codeplug/program.h"
#include "sim/supervisor.h"
#include "tests/support/evlog_seen.h"
#include "ui/engine/ui_event.h"
#include "ui/engine/uimsg_head.h"

void PrintTo(BootEnd e, std::ostream *os) { *os << boot_end_name(e); }

namespace {

constexpr u32 kMax = 32;

struct Completion {
    u32 user, kind, type;
};

struct Shared {
    u32 step;
    u32 start_codes[kMax];
    u32 start_types[kMax];
    u32 start_count;
    Completion ends[kMax];
    u32 end_count;
    u32 slot_plays[kMax];
    u32 slot_count;
    u32 channel_starts;
    u32 channel_kind;
    u32 cancel_starts;
    u32 recorded;
    u32 tone_codes[kMax];  // the two tones' and the alert's scenario
    u32 tone_types[kMax];
    u32 tone_starts;
    Completion tone_ends[kMax];
    u32 tone_end_count;
};
Shared *shared() {
    static Shared *s = static_cast<Shared *>(
        mmap(nullptr, sizeof(Shared), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0));
    return s;
}
Shared *const g_at_start = shared();

}  // namespace

// The engine's handler of 0x1CA2, wrapped: the completions the engine receives.
extern "C" {
void __real__Z13uimsg_on_1ca2PK11TaskMessage(const TaskMessage *m);
void __wrap__Z13uimsg_on_1ca2PK11TaskMessage(const TaskMessage *m) {
    Shared &s = *shared();
    if (uimsg_u32(m, 16) == IND_RESULT_RADIO_STATE && s.end_count < kMax) {
        s.ends[s.end_count++] = {uimsg_u32(m, 12), uimsg_u32(m, 16), uimsg_u32(m, 20)};
    }
    __real__Z13uimsg_on_1ca2PK11TaskMessage(m);
}
}  // extern "C"

namespace {

template <typename Done>
bool wait_for(Done done, u32 ms) {
    for (u32 t = 0; t < ms && !done(); t += KCLOCK_TICK_MS) {
        kthread_delay(1);
    }
    return done();
}

template <typename F>
void in_pers(F f) {
    static volatile bool done;
    static F *fn;
    fn = &f;
    done = false;
    msg_post_call(TASK_PERS, [](void *) {
        (*fn)();
        done = true;
    });
    wait_for([] { return done; }, 1000);
}

void on_start(const IndStartReport &r) {
    Shared &s = *shared();
    if (s.start_count < kMax) {
        s.start_codes[s.start_count] = r.type == IND_TYPE_TONE ? r.code : r.kind;
        s.start_types[s.start_count++] = r.type;
    }
}

void reset_records(void) {
    Shared &s = *shared();
    s.start_count = 0;
    s.end_count = 0;
    dsp_model_playback_clear();
}

bool queue_idle(void) {
    static bool idle;
    in_pers([] { idle = !ind_sounding(nullptr, nullptr) && ind_queued() == 0; });
    return idle;
}

// A 0x1CA0 to the PERS task as the engine sends it (length: the message's length word).
void send_1ca0(u32 cls, u32 kind, u16 first, u16 second, u32 stop, u16 length = uimsg_1ca0::BYTES) {
    UiMessageBuf<uimsg_1ca0::BYTES> m(uimsg_1ca0::ID);
    m.address(8, 0, 8, 0);
    m.put32(uimsg_1ca0::CLASS, cls);
    m.put32(uimsg_1ca0::KIND, kind);
    m.put16(uimsg_1ca0::FIRST, first);
    m.put16(uimsg_1ca0::SECOND, second);
    m.put32(uimsg_1ca0::STOP, stop);
    m.msg()->length = length;
    msg_send_copy(TASK_PERS, m.msg());
}

void keep_slots(void) {
    Shared &s = *shared();
    s.slot_count = 0;
    for (const DspModelToneStep &st : dsp_model_playback_steps()) {
        if (st.source == 1 && s.slot_count < kMax) {
            s.slot_plays[s.slot_count++] = st.slot;
        }
    }
}

int requests(void) {
    Shared &s = *shared();
    if (!wait_for([] { return chan_manager_view_for_tests().settled != 0; }, 20'000)) {
        return 1;
    }
    in_pers([] { ind_set_start_observer(on_start); });
    kthread_delay(3000);  // the start's own indications have ended
    if (!wait_for(queue_idle, 5000)) {
        return 2;
    }

    // Channel 0 (list key 2, position 1) announced from a UI event of kind 2.
    s.step = 1;
    reset_records();
    msg_post_call(TASK_UIMMI_ENGINE, [](void *) {
        UiEvent e{};
        e.kind = UI_EVENT_KIND_TONE;
        e.subtype = 1;
        e.word3 = 1u | 2u << 16;
        e.start = 1;
        ui_event_tone_kind2(&e);
    });
    if (!wait_for([] { return shared()->end_count == 1; }, 3000)) {
        return 3;
    }
    keep_slots();
    s.channel_starts = s.start_count;
    s.channel_kind = s.start_count > 0 ? s.start_codes[0] : 0;

    // Two tones together: the more urgent first; then an alert's announcement.
    s.step = 2;
    reset_records();
    in_pers([] {  // all three wait in the PERS task's queue before any is served
        send_1ca0(1, 0, 12, 0xFFFF, 0);
        send_1ca0(1, 0, 81, 0xFFFF, 0);
        send_1ca0(2, 12, 0, 0, 0);
    });
    if (!wait_for([] { return shared()->end_count == 3; }, 5000)) {
        return 4;
    }
    s.tone_starts = s.start_count;
    s.tone_end_count = s.end_count;
    std::memcpy(s.tone_codes, s.start_codes, sizeof s.tone_codes);
    std::memcpy(s.tone_types, s.start_types, sizeof s.tone_types);
    std::memcpy(s.tone_ends, s.ends, sizeof s.tone_ends);

    // A repeating tone (code 30) stopped by its stop request; another class and a short request.
    s.step = 3;
    reset_records();
    evlog_test_clear();
    send_1ca0(1, 0, 30, 0xFFFF, 0);
    if (!wait_for([] { return shared()->start_count >= 2; }, 3000)) {
        return 5;
    }
    send_1ca0(1, 0, 30, 0xFFFF, 1);
    if (!wait_for(queue_idle, 3000)) {
        return 6;
    }
    kthread_delay(1000);
    s.cancel_starts = s.start_count;
    send_1ca0(3, 0, 12, 0, 0);
    send_1ca0(1, 0, 12, 0, 0, 20);
    kthread_delay(500);
    s.recorded = evlog_test_seen(P25IND_EVLOG_BAD_REQUEST) ? 1 : 0;
    s.step = 4;
    return 0;
}

std::string replaced(std::string text, const std::string &from, const std::string &to) {
    const size_t at = text.find(from);
    if (at == std::string::npos) {
        ADD_FAILURE() << "not in the default configuration: " << from;
        return text;
    }
    return text.replace(at, from.size(), to);
}

// Channel 0 announces stored slot 7 (0x1052D).
std::string test_configuration(void) {
    return replaced(codeplug::default_text(), "    28 = 0\n    42 = 1\n",
                    "    28 = 0\n    42 = 1\n    45 = 7\n");
}

}  // namespace

TEST(P25IndBoot, RequestsFromThePanelPlayAndCompleteAtTheEngine) {
    std::memset(shared(), 0, sizeof(Shared));
    sim::Board board{sim::BoardOptions{}};
    ASSERT_EQ(codeplug::program(board, codeplug::images_of(test_configuration())).ended,
              sim::Ended::RETURNED);
    const sim::Boot r = board.boot(requests);
    const Shared &s = *shared();
    ASSERT_EQ(r.ended, sim::Ended::RETURNED) << boot_end_name(r.ended) << " " << r.code
                                             << " at step " << s.step;
    ASSERT_EQ(s.step, 4u);
    // The channel's announcement: a numbered indication of kind 1 playing slot 7.
    EXPECT_EQ(s.channel_starts, 1u);
    EXPECT_EQ(s.channel_kind, 1u);
    ASSERT_GE(s.slot_count, 1u);
    EXPECT_EQ(s.slot_plays[0], 7u);
    // Then code 81 before code 12 before the alert (priority 0); each completion at the engine.
    ASSERT_EQ(s.tone_starts, 3u);
    EXPECT_EQ(s.tone_codes[0], 81u);
    EXPECT_EQ(s.tone_codes[1], 12u);
    EXPECT_EQ(s.tone_types[2], u32{IND_TYPE_KIND});
    EXPECT_EQ(s.tone_codes[2], 12u);
    ASSERT_EQ(s.tone_end_count, 3u);
    const Completion want[] = {{81, 8, 1}, {12, 8, 1}, {0, 8, 2}};
    for (u32 i = 0; i < 3; ++i) {
        EXPECT_EQ(s.tone_ends[i].user, want[i].user) << i;
        EXPECT_EQ(s.tone_ends[i].kind, want[i].kind) << i;
        EXPECT_EQ(s.tone_ends[i].type, want[i].type) << i;
    }
    // The stop ended the repetition: no start after it.
    EXPECT_GE(s.cancel_starts, 2u);
    EXPECT_LE(s.cancel_starts, 3u);
    EXPECT_EQ(s.recorded, 1u);
}
