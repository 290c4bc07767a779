// features/feat_target.cpp
#include "features/feat_target.h"

#include "hooks/evlog.h"
#include "hooks/fatal.h"

// No head message carries a target error, so the report is kept in the event log.
void feat_report_target_error(u32 code) { evlog_record(FEAT_EVLOG_TARGET_ERROR, SYS_HERE(), code, 0); }
