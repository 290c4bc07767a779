// ui/screens/list_services.cpp
#include "ui/screens/list_services.h"

// MINIMAL BODY until the list views and models are built: the radio services' notifications are
// taken and nothing is shown.
void list_models_init(void) {}
void list_view_on_1ced(TaskMessage *) {}
void list_view_on_2c34(TaskMessage *) {}
void list_models_on_1c89(TaskMessage *) {}
void list_models_on_2c0f(TaskMessage *) {}
void list_models_on_2c17(void) {}
void list_models_on_2c19(TaskMessage *) {}
void list_models_on_2c1d(TaskMessage *) {}
void list_models_set_a(u16) {}
void list_models_set_b(u16) {}
void list_models_set_c(u16) {}
void list_models_clear_on_1cae(void) {}
void list_browse_setup(TaskMessage *) {}

// MINIMAL BODY until the list models are built: the selection state is 2 (the radio at rest).
u32 list_models_state_test(void) { return 0; }
// MINIMAL BODY until the list models are built: group 1, as when no channel is kept.
u16 list_get_selected_group(void) { return 1; }
