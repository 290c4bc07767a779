// features/feat_target.cpp
#include "features/feat_target.h"

#include "hooks/evlog.h"
#include "hooks/fatal.h"

// MINIMAL BODY until the features' user notices are built: the report is recorded as an event.
void feat_report_target_error(u32 code) { evlog_record(FEAT_EVLOG_TARGET_ERROR, SYS_HERE(), code, 0); }
