// sim/inject.h: the second-unit and head traffic injector, a test tool beside the seam. It posts
// UI messages into the radio as the radio side (call control, the radio services) or another
// control head would send them, so a screen or an engine reaction can be shown before its
// radio-side producer exists, or fed a fault. Every message is built with the shared offset
// headers (ui/engine/uimsg_head.h, ui/engine/ui_call_record.h).
//
// Senders: FROM_CURRENT posts into the PERS task with the own node as source, the path the radio
// side's own messages take (the PERS task hands them to the UI engine as from the current head).
// A head node (7..11) posts straight into the UI engine's task with that source node, as a head
// on the wire would.
//
// Timing runs on the virtual clock: a control line "after MS LINE" posts LINE MS ms of radio time
// later.
//
// Control lines (the panel's control endpoint forwards "inject LINE"), fields key=value in any
// order, numbers decimal or 0x-hex, texts without spaces ('_' stands for a space):
//   call from=N incoming=0|1 flags=X type=N sub=N word=N profile=N kind=N ref=N channel=N
//        caller=ID caller-name=TEXT party=ID party-name=TEXT      (0x1C13)
//   event kind=N code=N value=N hold=N from=N                     (0x1C0F)
//   release ref=N from=N                                          (0x1C14)
//   progress kind=N party=ID party-name=TEXT from=N               (0x1C20)
//   raw ID LENGTH [from=N]                                        (a zeroed message of that id)
//   after MS LINE
//
// Calls: any task, a scenario's kernel thread, or the kernel's controller (khost_post); command
// checks from any thread.
#pragma once
#include <string>
#include <string_view>

#include "platform/types.h"
#include "runtime/message.h"

namespace sim::inject {

constexpr u8 FROM_CURRENT = 0;

struct CallRequest {
    u32 incoming = 1;
    u32 flags = 0;
    u32 type = 1;  // a group call
    u32 sub_state = 0;
    u32 word = 0;
    u32 profile = 0;  // the record's word at 4
    u32 kind = 1;
    u8 reference = 1;
    u16 channel = 1;
    u32 caller_id = 0;
    std::string caller_name;
    u32 party_id = 0;  // the second party: a talkgroup, a called unit
    std::string party_name;
};

// Posts a message as built (its source node is set by from).
void post(TaskMessage *message, u8 from);

void call_request(const CallRequest &request, u8 from);
void call_event(u32 kind, u32 code, u32 value, u32 hold, u8 from);
void call_release(u8 reference, u8 from);
void call_progress(u32 kind, u32 party_id, const std::string &party_name, u8 from);
void raw(MessageId id, u32 length, u8 from);  // a zeroed message of the id, 12 to 2999 bytes

// A control line: checked only, or checked and run. An empty answer is success; otherwise the
// text says what is wrong.
std::string check_command(std::string_view line);
std::string run_command(std::string_view line);

}  // namespace sim::inject
