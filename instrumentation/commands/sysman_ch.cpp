// instrumentation/commands/sysman_ch.cpp
#include "instrumentation/commands/sysman_ch.h"

#include <cstdio>

#include "console/cmdarg.h"
#include "console/console.h"
#include "hooks/evlog.h"
#include "hooks/fatal.h"
#include "platform/byteorder.h"

namespace {

constexpr u32 LINE_BYTES = 128;

const u8 *bytes_of(const TaskMessage *m) { return reinterpret_cast<const u8 *>(m); }

bool long_enough(const TaskMessage *m, u32 bytes) {
    if (m->length >= bytes) {
        return true;
    }
    evlog_record_input(SYSMAN_EVLOG_CH_SHORT, SYS_HERE(), m->id, m->length);
    return false;
}

// The text at [from, end) of the message up to its terminator, cut to size - 1 characters.
void text_at(const TaskMessage *m, u32 from, u32 end, char *out, u32 size) {
    const u8 *b = bytes_of(m);
    if (end > m->length) {
        end = m->length;
    }
    u32 n = 0;
    for (u32 i = from; i < end && b[i] != 0 && n + 1 < size; ++i) {
        out[n++] = static_cast<char>(b[i]);
    }
    out[n] = '\0';
}

void line(const char *text) { cmdarg_reply_text(SYSMAN_CH_REPLY, text); }

}  // namespace

void sysman_error_dump(const TaskMessage *message) {
    if (message == nullptr || !long_enough(message, ch_dump::TASK_NAME)) {
        return;
    }
    const u8 *b = bytes_of(message);
    const u32 code = be32_get(b + ch_dump::CODE);
    if (code == 0) {
        line("CH: No System Errors Dumped");
    } else {
        char file[ch_dump::FILE_END - ch_dump::FILE + 1];
        text_at(message, ch_dump::FILE, ch_dump::FILE_END, file, sizeof file);
        char task[LINE_BYTES / 2];
        text_at(message, ch_dump::TASK_NAME, message->length, task, sizeof task);
        char text[LINE_BYTES];
        line("CH: System Error Dump");
        std::snprintf(text, sizeof text, "System Error:  0x%08lX", static_cast<unsigned long>(code));
        line(text);
        std::snprintf(text, sizeof text, " - in File:    %s", file);
        line(text);
        std::snprintf(text, sizeof text, " - in Line:    %ld",
                      static_cast<long>(be16_get(b + ch_dump::LINE)));
        line(text);
        std::snprintf(text, sizeof text, " - aux. Info:  0x%08lX 0x%08lX",
                      static_cast<unsigned long>(be32_get(b + ch_dump::AUX1)),
                      static_cast<unsigned long>(be32_get(b + ch_dump::AUX2)));
        line(text);
        std::snprintf(text, sizeof text, "ActiveTask Id: %ld %s", static_cast<long>(b[ch_dump::TASK]),
                      task);
        line(text);
    }
    ConsoleCommandMessage *end = cmdarg_reply_create(SYSMAN_CH_REPLY);
    end->body.code = CMDARG_STATUS_DONE;
    end->last_part = 1;
    con_post_reply(end);
}

void sysman_ch_text(const TaskMessage *message) {
    if (message == nullptr || !long_enough(message, SYSMAN_CH_TEXT_AT)) {
        return;
    }
    char text[CMDARG_TEXT_MAX + 1];
    text_at(message, SYSMAN_CH_TEXT_AT, message->length, text, sizeof text);
    cmdarg_reply_text_flag(SYSMAN_CH_REPLY, text, bytes_of(message)[SYSMAN_CH_TEXT_LAST] != 0 ? 1 : 0);
}

void sysman_ch_value(const TaskMessage *message) {
    if (message == nullptr || !long_enough(message, SYSMAN_CH_VALUE_AT + 1)) {
        return;
    }
    ConsoleCommandMessage *reply = cmdarg_reply_create(SYSMAN_CH_VALUE_REPLY);
    reply->body.code = CMDARG_STATUS_DONE;
    cmdarg_init(&reply->body.arg, CMDARG_TAG_INT);
    cmdarg_int_append(&reply->body.arg, bytes_of(message)[SYSMAN_CH_VALUE_AT]);
    con_post_reply(reply);
}
