// ui/engine/uisvc_mirror.h: display mirroring by compressed frames. A main unit that mirrors its
// screen to a remote head with a page-organised one-bit display copies the screen after every
// flush, compresses the difference against the last frame sent (BaseLibrary/rle.h) and sends it
// as 0x1CB3; the remote head decodes the difference, applies it to its copy and shows it. A
// refresh timer forces a full frame now and then on the source and redraws the remote head's
// display when frames stop.
//
// The frame is organised like the display memory: pages of 8 pixel rows, each page width bytes,
// one byte per column. Its size S = pages x width comes from the display description when the
// buffers are allocated; the work buffers hold W = S x 257 / 256 + 1 bytes, the largest code the
// run-length coder makes of S bytes.
//
// This build is a main unit that does not mirror frames (ui/engine/uisvc_link.h): the source
// sends nothing and the remote-head side runs only when its mode allocates the buffers.
//
// Calls: the UIMMI_ENGINE task (8), except uisvc_mirror_timer_expired (the timer's context; it
// only posts).
#pragma once
#include "platform/types.h"
#include "runtime/message.h"

struct DisplayGeometry;

constexpr MessageId UIMSG_MIRROR_FRAME = 0x1CB3;
constexpr u32 UISVC_MIRROR_FRAME_BYTES = 1300;
constexpr u32 UISVC_MIRROR_DATA_AT = 18;        // the compressed data; u16 length at 16
constexpr u32 UISVC_MIRROR_DATA_MAX = 1282;     // data bytes one frame message carries
constexpr u32 UISVC_MIRROR_REMOTE_PERIOD_MS = 500;
constexpr u32 UISVC_MIRROR_PERIOD_MS = 15000;

enum : s32 {
    UISVC_MIRROR_EVLOG_CONSUMED = 478,   // decoding consumed another count (consumed, received)
    UISVC_MIRROR_EVLOG_PRODUCED = 479,   // decoding produced another count (produced, frame size)
    UISVC_MIRROR_EVLOG_TOO_LONG = 9300,  // a received frame longer than it may be (claimed, taken)
    UISVC_MIRROR_EVLOG_SPLIT = 9301,     // a received frame part (byte 14 not 1): dropped (13, 14)
    UISVC_MIRROR_EVLOG_NO_FIT = 9302,    // a compressed frame too long for one message (n): not
                                         // sent; the next frame is a full one
};

// Allocates the buffers (zeroed) and creates the refresh timer the first time; later calls do
// nothing. A display of no pages or no width allocates nothing.
void uisvc_mirror_alloc(void);
u32 uisvc_mirror_allocated(void);
u32 uisvc_mirror_frame_size(void);  // S; 0 before the allocation
// Installs uisvc_mirror_capture as the screens' flush hook.
void ui_install_mirror_hook(void);
// The screens' flush hook: copies the screen's pages into the current frame, then sends.
void uisvc_mirror_capture(const DisplayGeometry *screen);
// Sends 0x1CB3 to the PERS task when the frame changed, only on a main unit that mirrors frames.
void uisvc_mirror_send_frame(void);
// The frame message of the change since the last frame built (a full frame in the halt mode or
// when a refresh is due), or null when nothing changed; the last frame becomes the current one.
TaskMessage *uisvc_mirror_build_frame(void);
// The remote head's handler of 0x1CB3: dropped before the allocation.
void uisvc_mirror_on_frame(const TaskMessage *msg);
// The remote head's mode entry: clears the last frame and shows the current one.
void uisvc_mirror_reset_view(void);
const u8 *uisvc_mirror_current(void);  // the current frame (S bytes), null before allocation
u32 uisvc_mirror_first_frame_received(void);

void uisvc_mirror_timer_restart(void);
void uisvc_mirror_timer_expired(void);  // timer context: posts uisvc_mirror_tick to task 8
void uisvc_mirror_tick(void);
void uisvc_mirror_stop_timer(void);     // the halt mode: the timer is deleted
u32 uisvc_mirror_refresh_due(void);
