// features/feat_lines.cpp
#include "features/feat_lines.h"
#include "platform/byteorder.h"

#include <cstring>

#include "runtime/message.h"
#include "board/platform_table.h"
#include "runtime/task.h"

namespace {
IolineOutputRequestFn g_output_cb_a = nullptr;
IolineOutputRequestFn g_output_cb_b = nullptr;
}  // namespace

// The line module's two output-request callbacks are kept for the features that drive outputs;
// no feature of this radio drives a line output through them, so they are only kept.
void feat_register_output_cb_a(IolineOutputRequestFn callback) { g_output_cb_a = callback; }
void feat_register_output_cb_b(IolineOutputRequestFn callback) { g_output_cb_b = callback; }

namespace {
// Input function 63 in the PERS task: no feature of this radio acts on the input, so its level
// and parameter end here.
void input_event_call(void *payload) { (void)payload; }
}  // namespace

void feat_post_input_event(const FeatInputEvent *event) {
    void *payload = msg_alloc_call(TASK_PERS, input_event_call, sizeof *event);
    std::memcpy(payload, event, sizeof *event);
    msg_post(TASK_PERS);
}

// The UI event goes to the PERS task, which hands it to the UI engine like every UI message.
void feat_post_ui_event(u32 kind, u32 value, u8 byte_a, u8 byte_b) {
    alignas(8) u8 m[24] = {};
    TaskMessage *head = reinterpret_cast<TaskMessage *>(m);
    head->length = sizeof m;
    head->id = FEAT_MSG_UI_EVENT;
    head->kind = MSG_KIND_INLINE;
    board_put_local_addresses(m + 8);
    be32_put(m + 12, kind);  // UI message words are big-endian
    be32_put(m + 16, value);
    m[20] = byte_a;
    m[21] = byte_b;
    msg_send_copy(TASK_PERS, head);
}

namespace {
void ui_event_call(void *payload) {
    const FeatUiEventRecord *r = static_cast<const FeatUiEventRecord *>(payload);
    feat_post_ui_event(r->kind, r->value, r->byte_a, r->byte_b);
}
}  // namespace

void feat_post_ui_event_deferred(const FeatUiEventRecord *record) {
    void *payload = msg_alloc_call(TASK_PERS, ui_event_call, sizeof *record);
    std::memcpy(payload, record, sizeof *record);
    msg_post(TASK_PERS);
}

// For tests of the callers: the callbacks the line module registered.
IolineOutputRequestFn feat_output_cb_a_for_tests(void) { return g_output_cb_a; }
IolineOutputRequestFn feat_output_cb_b_for_tests(void) { return g_output_cb_b; }
