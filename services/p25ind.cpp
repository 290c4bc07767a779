// services/p25ind.cpp: the PERS task's side of the UI's tone and announcement requests (0x1CA0).
#include "hooks/evlog.h"
#include "hooks/fatal.h"
#include "services/ind.h"
#include "services/p25app.h"
#include "ui/engine/uimsg_head.h"

void p25ind_on_1ca0(TaskMessage *message) {
    const u32 cls = uimsg_u32(message, uimsg_1ca0::CLASS);
    if (message->length < uimsg_1ca0::BYTES || (cls != IND_TYPE_TONE && cls != IND_TYPE_KIND)) {
        evlog_record_input(P25IND_EVLOG_BAD_REQUEST, SYS_HERE(), cls, message->length);
        return;
    }
    const u16 first = uimsg_u16(message, uimsg_1ca0::FIRST);
    const bool stop = uimsg_u32(message, uimsg_1ca0::STOP) != 0;
    if (cls == IND_TYPE_TONE) {
        // The engine has already turned its event into the tone's code.
        if (stop) {
            ind_cancel(IND_TYPE_TONE, first);
        } else {
            ind_request(IND_TYPE_TONE, 0, first, ind_radio_state_done, first);
        }
        return;
    }
    IndRadioStateRequest q{};
    q.type = IND_TYPE_KIND;
    q.kind = uimsg_u32(message, uimsg_1ca0::KIND);
    q.value = first;
    q.second_value = uimsg_u16(message, uimsg_1ca0::SECOND);
    q.action = stop ? 1 : 0;
    q.user = first;
    ind_radio_state_request(q);
}
