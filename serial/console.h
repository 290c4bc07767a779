// serial/console.h: the command console's transport, as the rest of the system reaches it.
//
// Calls: any task.
#pragma once
#include "BaseLibrary/cmdarg.h"
#include "runtime/message.h"

// The id of a console reply record on its way to the PERS task.
constexpr MessageId CON_MSG_REPLY = 0x2400;

// Sends the reply record (taken) to the PERS task as message CON_MSG_REPLY: msg_send copies it
// into the mailbox and frees it. The console transport there writes it by its argument's tag,
// ends the answer when its last-part flag is 1, and runs a named continuation when it is ready
// for more output.
void con_post_reply(ConsoleCommandMessage *record);
