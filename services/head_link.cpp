// services/head_link.cpp
#include "services/head_link.h"

#include "ui/engine/uimsg_head.h"

namespace {

HeadLinkCarrier g_carrier;
HeadLinkUp g_up;

// The link's catalogue, main unit to head: the inventories' requests, the display inquiry and
// frame, the display, indicator, selector and panel controls, the drawing commands and the
// brightness tables.
constexpr MessageId kForHead[] = {0x1C95, 0x1C97, 0x1C98, 0x1CA3, 0x1CA6, 0x1CB1, 0x1CB3,
                                  0x1CB4, 0x1CB6, 0x1CB8, 0x1CF2, 0x1D79, 0x1D7B, 0x1D8A,
                                  0x1D8B, 0x1D8C};

}  // namespace

void head_link_attach(HeadLinkCarrier carrier, HeadLinkUp up) {
    g_carrier = carrier;
    g_up = carrier != nullptr ? up : nullptr;
}

void head_link_start(void) {
    if (g_carrier != nullptr && g_up != nullptr) {
        g_up();
    }
}

u32 head_link_for_head(MessageId id) {
    for (const MessageId k : kForHead) {
        if (k == id) {
            return 1;
        }
    }
    return 0;
}

void head_link_carry(const TaskMessage *message) {
    if (g_carrier == nullptr || message == nullptr || !uimsg_has_head(message) ||
        head_link_for_head(message->id) == 0) {
        return;
    }
    g_carrier(message);
}
