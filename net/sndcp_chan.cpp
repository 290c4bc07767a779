// net/sndcp_chan.cpp: SNDCP's client of the packet-data channel access (PERS task).
#include "net/sndcp_chan.h"

#include <cstring>

#include "runtime/message.h"
#include "runtime/task.h"

namespace {
struct Answer {
    SndcpChanCompletion completion;
    u8 tag;
};
void answer_done(u8 tag, SndcpChanCompletion completion) {
    void *p = msg_alloc_call(
        TASK_PERS,
        [](void *payload) {
            Answer a;
            std::memcpy(&a, payload, sizeof a);
            a.completion(a.tag, 0, 0);
        },
        sizeof(Answer));
    const Answer a{completion, tag};
    std::memcpy(p, &a, sizeof a);
    msg_post(TASK_PERS);
}
}  // namespace

// MINIMAL BODY until the channel-access client is built: there is no channel to release, so the
// request is answered as done in a later call of the PERS task.
void sndcp_chan_request_release(u8 tag, SndcpChanCompletion completion) {
    answer_done(tag, completion);
}

// MINIMAL BODY until the channel-access client is built: the request is answered as done (second
// value 0) in a later call of the PERS task.
void sndcp_chan_request_kind3(u8 tag, SndcpChanCompletion completion, u32, u32) {
    answer_done(tag, completion);
}
