// features/feat_report.cpp
#include "features/feat_report.h"

// The reports of supplementary-service outcomes have no message of their own toward the heads:
// the requesting head learns the outcome from the service request's own answer, so these reports
// carry nothing further.
void feat_report_result(u32, u8, u8) {}
void feat_report_typed_id_error(u8, u8, u32, u32) {}
void feat_report_received(u32, u32, const char *, const char *, const char *, u32) {}
