// bluetooth/bt_task.cpp
#include "bluetooth/bt_task.h"

#include "bluetooth/asi_core.h"
#include "hooks/evlog.h"
#include "hooks/fatal.h"

void bt_task_init(void) { bt_handler_list_init(); }

void bt_handle_message(TaskMessage *message) {
    evlog_record(BT_TASK_EVLOG_MESSAGE, SYS_HERE(), message->id, message->length);
}
