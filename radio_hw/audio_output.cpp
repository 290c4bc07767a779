// radio_hw/audio_output.cpp: the audio output claim (see audio_output.h).
#include "radio_hw/audio_output.h"

#include "hooks/evlog.h"
#include "hooks/fatal.h"
#include "runtime/message.h"
#include "runtime/task.h"

namespace {

struct Claim {
    AudioOutputFn owner;
    u32 mode;
};
Claim g{};

struct Request {
    AudioOutputFn callback;
    u32 mode;
    u8 claim;
};

void run(void *payload) {
    const Request r = *static_cast<const Request *>(payload);
    if (r.claim == 0) {
        if (g.owner == r.callback && g.owner != nullptr) {
            g = Claim{};
            r.callback(AUDIO_OUTPUT_INACTIVE);
        }
        return;
    }
    if (r.callback == nullptr) {
        evlog_record(AUDIO_OUTPUT_EVLOG_NO_CALLBACK, SYS_HERE(), r.mode, 0);
        return;
    }
    if (g.owner != nullptr && g.owner != r.callback) {
        evlog_record(AUDIO_OUTPUT_EVLOG_REFUSED, SYS_HERE(), r.mode, 0);
        r.callback(AUDIO_OUTPUT_REFUSED);
        return;
    }
    g.owner = r.callback;
    g.mode = r.mode;
    r.callback(AUDIO_OUTPUT_ACTIVE);
}

void post(const Request &r) {
    auto *p = static_cast<Request *>(msg_alloc_call(TASK_CP, run, sizeof(Request)));
    *p = r;
    msg_post(TASK_CP);
}

}  // namespace

// MINIMAL BODY until the audio path arbitration takes the interface's claim: the owner's output
// is active at once, without weighing it against the calls and tones that hold the audio path.
void audio_output_claim(u32 mode, u8, AudioOutputFn callback) { post({callback, mode, 1}); }
void audio_output_release(AudioOutputFn callback) { post({callback, 0, 0}); }

u32 audio_output_mode(void) { return g.mode; }
void audio_output_reset_for_tests(void) { g = Claim{}; }
