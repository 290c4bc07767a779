// ui/screens/list_services.h: the list views and list models that the radio services drive: the
// UI's list requests and list notifications, the selected group, and the stored identity names.
//
// Calls: the PERS task.
#pragma once
#include "platform/types.h"
#include "runtime/message.h"

void list_models_init(void);     // the list models' shared state

// The list views' requests and notices are in ui/screens/list_view_service.h.
void list_view_on_1ced(TaskMessage *message);
void list_view_on_2c34(TaskMessage *message);

void list_models_on_1c89(TaskMessage *message);
void list_models_on_2c0f(TaskMessage *message);
void list_models_on_2c17(void);
void list_models_on_2c19(TaskMessage *message);
void list_models_on_2c1d(TaskMessage *message);
void list_models_set_a(u16 value);
void list_models_set_b(u16 value);
void list_models_set_c(u16 value);
void list_models_clear_on_1cae(void);
// 0 only while the selection state is 2, 4 or 5.
u32 list_models_state_test(void);

void list_browse_setup(TaskMessage *message);
// The group that the lists show as current.
u16 list_get_selected_group(void);
