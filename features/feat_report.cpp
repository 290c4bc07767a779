// features/feat_report.cpp
#include "features/feat_report.h"

// MINIMAL BODY until the radio features' service reports are built: the head is not told.
void feat_report_result(u32, u8, u8) {}
// MINIMAL BODY until the radio features' service reports are built: the head is not told.
void feat_report_typed_id_error(u8, u8, u32, u32) {}
// MINIMAL BODY until the radio features' service reports are built: the head is not told.
void feat_report_received(u32, u32, const char *, const char *, const char *, u32) {}
