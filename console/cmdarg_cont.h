// console/cmdarg_cont.h: the continuation that sends a long text as a console answer in
// parts of at most CMDARG_TEXT_MAX (340) characters.
//
// A handler fills a CmdargSendBuffer (kept until the last part is out, so static or on the heap),
// calls cmdarg_cont_send_buffer(&reply->body, &state) for the first part and sends the reply
// with con_post_reply; while text remains, each part arms the continuation again, and the
// console transport calls it for the next part in the handler's task.
//
// Calls: the task that sends the answer; one state per answer under way.
#pragma once
#include "console/cmdarg.h"
#include "platform/types.h"

struct CmdargSendBuffer {
    char *text;    // the text; owned: from the checked heap, freed after the last part
    u32 position;  // where the next part starts
    u32 length;    // characters of the text
    u8 owned;
};

// Fills the reply body with the next part (a text object of at most 340 characters from the
// position). When the rest fitted, frees the text when owned, clears the text pointer and arms
// nothing, so this part is the last; else advances the position by 340 and arms itself as the
// continuation. A position beyond the length is fatal.
void cmdarg_cont_send_buffer(ConsoleCommandBody *body, void *context);
