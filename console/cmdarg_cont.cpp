// console/cmdarg_cont.cpp
#include "console/cmdarg_cont.h"

#include "BaseLibrary/text_strings.h"
#include "hooks/fatal.h"
#include "hooks/heap.h"

void cmdarg_cont_send_buffer(ConsoleCommandBody *body, void *context) {
    CmdargSendBuffer *state = static_cast<CmdargSendBuffer *>(context);
    if (state->position > state->length) {
        fatal(0, 0, SYS_HERE());
    }
    cmdarg_init(&body->arg, CMDARG_TAG_TEXT);
    str_copy_bounded(body->arg.u.text, state->text + state->position, CMDARG_TEXT_MAX + 1);
    if (state->length - state->position <= CMDARG_TEXT_MAX) {
        if (state->owned) {
            mem_free(state->text);
        }
        state->text = nullptr;
        return;
    }
    state->position += CMDARG_TEXT_MAX;
    cmdarg_set_continuation(body, cmdarg_cont_send_buffer, context);
}
