// ui/screens/list_services.cpp
#include "ui/screens/list_services.h"

// MINIMAL BODY until the list views and models are built: the radio services' notifications are
// taken and nothing is shown.
void list_models_on_2c19(TaskMessage *) {}
void list_models_clear_on_1cae(void) {}
