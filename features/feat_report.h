// features/feat_report.h: the radio features' reports of supplementary-service outcomes to the
// control head that asked: the result or error of a service request, a bad typed unit id, and a
// service received from another unit.
//
// Calls: the PERS task.
#pragma once
#include "platform/types.h"

// code: 0 done, 2 failed, 3 not available or the all-units target, 4 the radio itself, 5 busy.
void feat_report_result(u32 code, u8 node, u8 sub);
// code 13 for a target that does not parse, 0 for one that is refused.
void feat_report_typed_id_error(u8 node, u8 sub, u32 value, u32 code);
// A service received from another unit: kind, value, the sender's name and hex id, a text, the
// group flag.
void feat_report_received(u32 kind, u32 value, const char *name, const char *hex_id,
                          const char *text, u32 group);
