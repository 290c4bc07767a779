// tests/ui/engine/uisvc_mirror_frame_fuzz.cpp: the remote head's handler of the frame message
// 0x1CB3 on any message: the input is the message from byte 8 on (the head's length and id are
// set here, the length from the input, at most the message's 1,300 bytes); it is decoded into
// the frame of the display the board describes.
#include <cstdint>
#include <cstring>

#include "runtime/message.h"
#include "runtime/task.h"
#include "tests/ui/ui_sinks.h"
#include "ui/engine/ui_engine.h"
#include "ui/engine/uisvc_display.h"
#include "ui/engine/uisvc_mirror.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    ui_sinks::up_once({{TASK_UIMMI_ENGINE, ui_engine_handle_message}});
    if (uisvc_mirror_allocated() == 0) {
        uisvc_display_assume_default();
        uisvc_mirror_alloc();
    }
    const size_t body = size < UISVC_MIRROR_FRAME_BYTES - 8 ? size : UISVC_MIRROR_FRAME_BYTES - 8;
    alignas(8) u8 m[UISVC_MIRROR_FRAME_BYTES] = {};
    auto *msg = reinterpret_cast<TaskMessage *>(m);
    msg->length = static_cast<u16>(8 + body);
    msg->id = UIMSG_MIRROR_FRAME;
    std::memcpy(m + 8, data, body);
    uisvc_mirror_on_frame(msg);
    return 0;
}
