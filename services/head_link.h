// services/head_link.h: the PERS task's side of the remote-head link: the wire to the other unit.
//
// The engine hands the link's messages to the PERS task; PERS carries those meant for a remote
// head (the main unit's requests to it, the display controls, the drawing commands 0x1D79 and
// text lists 0x1D7B, the brightness tables) over the carrier attached here, as they stand. What
// the head answers comes back into the PERS task as UI messages whose source bytes name the
// head's node, and PERS forwards it to the engine like any other UI message. Without a carrier
// (a radio without a remote head) nothing is carried.
//
// The carrier is the board's: it is attached before the firmware starts and runs in the PERS
// task for each message (borrowed for the call; it copies what it keeps). Its link-up step runs
// once the PERS task has started: a head then announces itself (its display description), since
// this system never enters the hold mode whose start-up exchange would ask for it.
//
// Calls: head_link_attach before the tasks start; head_link_start and head_link_carry from the
// PERS task.
#pragma once
#include "platform/types.h"
#include "runtime/message.h"

using HeadLinkCarrier = void (*)(const TaskMessage *message);
using HeadLinkUp = void (*)(void);

void head_link_attach(HeadLinkCarrier carrier, HeadLinkUp up);  // null carrier detaches
// The PERS task's start: the carrier's link-up step, when one is attached.
void head_link_start(void);
// 1 for the ids of the link that travel from a main unit to its remote head.
u32 head_link_for_head(MessageId id);
// Hands a UI message of the link meant for the head to the carrier; anything else is left alone.
void head_link_carry(const TaskMessage *message);
