// ui/engine/ui_notice_texts.h: the two saved notice texts and the notice records.
//
// The programmed UI texts 528 and 529 are kept in NV item 1 (66 bytes: two terminated texts of
// at most 32 characters at 0 and 33), copied once a run and only when both are non-empty. The
// notice text record is the first 64 bytes of 0x1D15 with the saved text its selector (u32 at
// 12) names written at +29 and its length at +28 ("..." when none is saved, or the selector
// names neither text). The notice information is the first 16 bytes of 0x1D13. A message
// shorter than its copy copies what it has; the rest stays zero (recorded).
//
// Reading the record before it arrived is a caller's fault (fatal): callers check
// uisvc_notice_texts_save first.
//
// Calls: the UIMMI_ENGINE task (8) only.
#pragma once
#include "platform/types.h"
#include "runtime/message.h"

constexpr u32 UI_NOTICE_RECORD_BYTES = 64;
constexpr u32 UI_NOTICE_INFO_BYTES = 16;
constexpr u32 UI_NOTICE_AT_SELECTOR = 12;     // u32
constexpr u32 UI_NOTICE_AT_LAYOUT = 16;       // u32, for the screens
constexpr u32 UI_NOTICE_AT_ACTIVE = 20;       // u32
constexpr u32 UI_NOTICE_AT_TEXT_LENGTH = 28;  // u8
constexpr u32 UI_NOTICE_AT_TEXT = 29;         // 33 bytes, terminated
constexpr u32 UI_NOTICE_TEXT_ROOM = 33;
static_assert(UI_NOTICE_AT_TEXT + UI_NOTICE_TEXT_ROOM <= UI_NOTICE_RECORD_BYTES);

enum : s32 {
    UI_NOTICE_EVLOG_SHORT = 9210,  // a notice message shorter than its copy (id, length)
};

u32 uisvc_notice_texts_save(void);  // the record-arrived flag
void uimsg_notice_text_record(const TaskMessage *message);  // 0x1D15
const u8 *uisvc_notice_text_record(void);                   // UI_NOTICE_RECORD_BYTES
void uimsg_notice_info(const TaskMessage *message);         // 0x1D13
const u8 *uisvc_notice_info(void);                          // UI_NOTICE_INFO_BYTES
// Engine start: uisvc_mirrors_reset empties the two records (nothing arrived);
// uisvc_notice_flag_reset clears the texts-saved flag.
void uisvc_mirrors_reset(void);
void uisvc_notice_flag_reset(void);
