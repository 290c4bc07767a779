// serial/console.cpp
// MINIMAL BODY until serial/ is built: replies are handed to the PERS task; nothing writes them.
#include "serial/console.h"

#include "runtime/task.h"

void con_post_reply(ConsoleCommandMessage *record) {
    msg_send(TASK_PERS, CON_MSG_REPLY, &record->head);
}
