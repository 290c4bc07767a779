// ports/swport.h: software ports: group, pipe, sink and null ports. Each is reached through the
// port functions (ports/port.h) like any device port; the port manager creates them at start-up
// with their port numbers as device words.
//
// Group ports: a broadcast link. Bytes written to one member are received by every other member
// (600-byte ring each). A write takes at most the smallest free space among the other members,
// and every other member takes the same bytes, so a writer that retries the rest never repeats
// bytes to anyone. One group lock (a kernel mutex) guards every member ring and the member list:
// group operations are for threads, never DSRs or alarm functions.
//
// Pipe ports: one side is the service holding the port, the other a software client that
// registers a producer and a consumer with pipe_set_client; each direction holds 600 bytes. The
// client's functions and its pipe_consumed / pipe_produced answers all run in the client task
// (a mailbox task), which is recorded at registration; the service must not be in that task.
// The service's write waits while the outbound pipe is full.
//
// Sink port: each write_wait of up to 255 bytes is delivered once, as its own message, to the
// registered function in the registering task; the count taken (at most 255) is returned.
//
// Null port: accepts and drops everything; its transmit notification fires at once.
#pragma once
#include "ports/port.h"
#include "platform/types.h"

constexpr u16 GROUP_RING_BYTES = 600;
constexpr u8 GROUP_NO_MEMBER = 255;
constexpr u32 GROUP_MEMBERS_MAX = 8;  // a link of more members is recorded and refused
constexpr u32 PIPE_BYTES = 600;
constexpr u16 SINK_MESSAGE_MAX = 255;
constexpr u32 SWPORT_NO_TASK = 255;

// Creation: 0 and *out set. The objects come from the checked heap.
int group_port_open(PortHandle **out, u32 device_word);
int pipe_port_open(PortHandle **out, u32 device_word);
int sink_port_open(PortHandle **out, u32 device_word);
int null_port_open(PortHandle **out, u32 device_word);

// Group: empties the member list (the link made by port_link).
void group_unlink(void);

// Pipe client side. The producer gets room bytes at destination and answers with
// pipe_produced; the consumer gets count bytes at data (borrowed until pipe_consumed) and
// answers with pipe_consumed. Both may answer at once or later, always from the client task.
using PipeProducerFn = void (*)(PortHandle *port, u32 argument, u32 room, u8 *destination);
using PipeConsumerFn = void (*)(PortHandle *port, u32 argument, u32 count, const u8 *data);
// Registers (or, with null functions, detaches) the client; the calling task becomes the client
// task unless a producer is registered already, in which case the caller must be that task
// (fatal (client task, current task)). A null port is fatal.
void pipe_set_client(PortHandle *port, u32 argument, PipeProducerFn producer,
                     PipeConsumerFn consumer);
void pipe_consumed(PortHandle *port, u32 n);
void pipe_produced(PortHandle *port, u32 n);

// Sink client: function(port, argument, length, text) runs in the calling task for every write.
using SinkFn = void (*)(PortHandle *port, u32 argument, u32 length, const u8 *text);
void sink_set_client(PortHandle *port, u32 argument, SinkFn function);

// Event lines recorded by the software ports.
enum : s32 {
    GROUP_EVLOG_NULL_PORT = 74,
    GROUP_EVLOG_MEMBER_MAGIC = 80,      // a member with a wrong magic, counted in tx_space
    GROUP_EVLOG_LAST_WRITER = 98,       // a recorded last writer beyond the member list
    GROUP_EVLOG_WRITE_MAGIC = 126,      // a member with a wrong magic, skipped by a write
    GROUP_EVLOG_WRITER_NOT_MEMBER = 127,
    GROUP_EVLOG_THRESHOLD_ZERO = 153,
    GROUP_EVLOG_LINK_NULL = 166,
    GROUP_EVLOG_LINK_KIND = 167,        // no group port, or too many; the link is refused
    GROUP_EVLOG_LEVEL_ZERO = 206,
    PIPE_EVLOG_ABORTED_PRODUCE = 520,   // pipe_produced after abort_wait ended the reservation
};
