// features/feat_report.cpp
#include "features/feat_report.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {
FeatReportOps g_ops{};
}  // namespace

void feat_report_set_ops(const FeatReportOps &ops) { g_ops = ops; }

void feat_report_result(u32, u8, u8) {}
void feat_report_typed_id_error(u8, u8, u32, u32) {}

void feat_report_received(u32 kind, u32 value, const char *, const char *hex_id, const char *text,
                          u32 group) {
    if (kind != FEAT_REPORT_KIND_MESSAGE || g_ops.message_received == nullptr) {
        return;
    }
    char number[12];
    u32 length = text != nullptr ? static_cast<u32>(std::strlen(text)) : 0;
    if (length == 0) {
        // A message number without a programmed text is still shown: by its number.
        length = static_cast<u32>(std::snprintf(number, sizeof number, "%u", value));
        text = number;
    }
    if (length > FEAT_REPORT_TEXT_MAX) {
        length = FEAT_REPORT_TEXT_MAX;
    }
    const u32 source =
        hex_id != nullptr ? static_cast<u32>(std::strtoul(hex_id, nullptr, 16) & 0xFFFFFF) : 0;
    g_ops.message_received(text, length, source, group != 0 ? 1 : 0);
}
