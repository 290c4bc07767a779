// features/feat_alink.cpp
#include "features/feat_alink.h"

#include <cstring>

#include "instrumentation/eclient.h"
#include "runtime/task.h"

// MINIMAL BODY until the audio data link is built: every registration is answered "opened" with
// the handle slot + 1; no link is made.
void alink_on_register(const TaskMessage *message) {
    if (message->length < sizeof(EclientRegisterMsg)) {
        return;
    }
    EclientRegisterMsg in;
    std::memcpy(&in, message, sizeof in);
    EclientEventMsg out{};
    out.head = TaskMessage{sizeof out, ECLIENT_NOTE_EVENT, MSG_KIND_INLINE};
    out.event = ECLIENT_EV_OPENED;
    out.handle = in.slot + 1;
    out.slot = in.slot;
    msg_send_copy(TASK_PERS, &out.head);
}
