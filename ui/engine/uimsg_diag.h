// ui/engine/uimsg_diag.h: the diagnostics command of a unit in the remote-head role (UI mode 13).
// 0x1CF0 (u32 sub-command at 12; the requester is the source, bytes 10 and 11) asks the head to
// upload its error dump (0), or to write the error dump anew and erase its event log (1); the
// head answers in 0x1D4D, addressed to the requester: the dump in chunks of at most 150 bytes, one
// every 150 ms, the last one shorter (empty when the dump is a multiple of 150 bytes), or a short
// text. Only a registered head is served: the dump and the event log are not any node's.
//
// 0x1D4D (168 bytes): u8 last at 12; u16 text length at 14; the text at 16 (at most 151 bytes
// with its terminator). The head's kind word is the task layer's, as in every UI message: a text
// reply and a chunk are told apart by their sender's request, not by that word.
//
// Calls: the UIMMI_ENGINE task (8), except ui_errdump_upload_post (the timer's context; it only
// posts) and ui_errdump_saved (the file service's task; it only clears the pause).
#pragma once
#include "platform/types.h"
#include "runtime/message.h"

constexpr MessageId UIMSG_DIAG_COMMAND = 0x1CF0;
constexpr MessageId UIMSG_DIAG_TEXT = 0x1D4D;
constexpr u32 UIMSG_DIAG_TEXT_BYTES = 168;
constexpr u32 UIMSG_DIAG_TEXT_AT = 16;
constexpr u32 UIMSG_DIAG_TEXT_FIELD = 152;
constexpr u32 UIMSG_DIAG_CHUNK_READ = 151;  // errdump_read's size: 150 bytes and the terminator
constexpr u32 UIMSG_DIAG_STEP_MS = 150;

enum : s32 {
    UIMSG_DIAG_EVLOG_SUB_7 = 122,         // sub-command 7 (0, 0)
    UIMSG_DIAG_EVLOG_NOT_HEAD = 9090,     // a requester that is not a registered head (node, sub)
    UIMSG_DIAG_EVLOG_SHORT = 9091,        // a command too short to read (length, 0)
    UIMSG_DIAG_EVLOG_BUSY = 9092,         // an upload asked for while one runs (node, sub): the
                                          // running one goes on
};

void uimsg_on_diag_command(const TaskMessage *msg);
void uimsg_send_diag_reply(u8 node, u8 sub, const char *text);
void ui_errdump_upload_step(void);
void ui_errdump_upload_post(void);
void ui_errdump_saved(void);
u8 ui_errdump_upload_running(void);  // 1 while an upload has chunks to send
