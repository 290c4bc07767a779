// services/sreqa.cpp
#include "services/sreqa.h"

// MINIMAL BODY until the request adapters are built: no names are sent.
void sreqa_send_entry_names_marked(TaskMessage *) {}
void sreqa_send_entry_names(TaskMessage *) {}
