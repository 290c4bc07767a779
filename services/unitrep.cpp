// services/unitrep.cpp
#include "services/unitrep.h"

// MINIMAL BODY until the unit report store is built: it stays empty.
void unitrep_init(void) {}
void unitrep_on_request(TaskMessage *) {}
void unitrep_on_report(TaskMessage *) {}
