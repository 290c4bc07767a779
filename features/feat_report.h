// features/feat_report.h: the radio features' reports of supplementary-service outcomes to the
// control head that asked: the result or error of a service request, a bad typed unit id, and a
// service received from another unit.
//
// A received message (report kind 2) is shown as a received text: the hook the wiring sets
// stores it in the received text list, which announces it to the heads. The other reports carry
// nothing further: the requesting head learns an outcome from its request's own answer, and a
// received status reaches the heads through its own message.
//
// Calls: the PERS task.
#pragma once
#include "platform/types.h"

constexpr u32 FEAT_REPORT_KIND_MESSAGE = 2;  // a received message update
constexpr u32 FEAT_REPORT_TEXT_MAX = 160;    // the longest text a received message hands on

// code: 0 done, 2 failed, 3 not available or the all-units target, 4 the radio itself, 5 busy.
void feat_report_result(u32 code, u8 node, u8 sub);
// code 13 for a target that does not parse, 0 for one that is refused.
void feat_report_typed_id_error(u8 node, u8 sub, u32 value, u32 code);
// A service received from another unit: kind, value, the sender's name and hex id, a text, the
// group flag. Kind 2 (value: the message number) hands its text on to the received-message hook;
// a message without a programmed text is shown by its number.
void feat_report_received(u32 kind, u32 value, const char *name, const char *hex_id,
                          const char *text, u32 group);

// Where a received message goes (set by the wiring; unset: nowhere). text is not kept past the
// call; length 1 to FEAT_REPORT_TEXT_MAX.
struct FeatReportOps {
    void (*message_received)(const char *text, u32 length, u32 source, u32 group);
};
void feat_report_set_ops(const FeatReportOps &ops);
