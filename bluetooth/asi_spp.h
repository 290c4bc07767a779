// bluetooth/asi_spp.h: the service-discovery and serial-port wrappers. Each discovery, port
// discovery and connection creates its own kit handle with its own handler and semaphore, runs
// its kit calls in task 12 and closes the handle when it is done.
//
// asiSdap_discover: completed once with (u0 found, bytes[5] the profile map: [0] a headset
// service (kind 0), [1] hands-free (kind 2), [2] serial port (kind 4), [3] 0, [4] 1); a failed
// discovery is tried once more, then completes with found 0 and an all-zero map.
// asiSpp_discover_ports: with skip set completes at once with no ports; else with (u0 the
// number of ports, list: that many entries of 48 bytes, u32 server channel and the port name of
// at most 41 bytes with its terminator; the client frees it with mem_free), at most 6. The
// request's filter, when set, is the service UUID (network byte order) the kit lists ports of.
// asiSpp_connect: a service: one result (final 0) when connected; error 1 when the connection
// fails or the peer drops it. asiSpp_poll: a service on a live connection that receives up to
// length bytes into the caller's buffer: a final result with u0 the count, or error 1 (with
// the kit's value) when the kit failed or no byte came.
//
// An address without a connection handle fails the operation (found 0, no ports, error 1); the
// kit's unexpected answers about a peer are recorded, never fatal.
//
// Calls: the client operations in the client's task; the work in task 12.
#pragma once
#include "bluetooth/asi_gap.h"
#include "platform/types.h"

constexpr u32 ASI_SDP_RESULTS = 3;
constexpr u32 ASI_PORTS_MAX = 6;
constexpr u32 ASI_PORT_ENTRY_BYTES = 48;
constexpr u32 ASI_PORT_NAME_BYTES = 41;
constexpr u32 ASI_SDP_PARAMETER = 21;

void asiSdap_discover(AsiRequest *request, AsiCompletionFn completion, u64 address);
void asiSpp_discover_ports(AsiRequest *request, AsiCompletionFn completion, u8 skip,
                           u64 address);
void asiSpp_connect(AsiService *service, AsiResultFn result, AsiErrorFn error, u64 address,
                    u32 channel);
void asiSpp_poll(AsiService *connection, AsiService *receive, AsiResultFn result,
                 AsiErrorFn error, u32 length, u8 *buffer);

// Sends length bytes (borrowed until the result) on a live connection: a final result with u0
// the length sent, or error 1 with the kit's value.
void asiSpp_send(AsiService *connection, AsiService *send, AsiResultFn result, AsiErrorFn error,
                 u32 length, const u8 *data);

// The profile map of the service kinds found (count records of 44 bytes).
void asiSdap_profile_map(const u8 *records, u32 count, u8 map[5]);

enum : s32 {
    ASI_SDP_EVLOG_KIND = 72,      // a service kind other than 0, 2 and 4 (kind, 0)
    ASI_SPP_EVLOG_VALUE = 5434,   // a serial-port or discovery event with an unexpected value
};
