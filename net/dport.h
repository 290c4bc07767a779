// net/dport.h: packet-data activation. When the radio can carry packet data it opens the IP
// bearer of the current network (the SNDCP bearer after a trunked registration, the conventional
// bearer on entering a conventional network with packet data), connects it, and starts the
// services that work over it (at most four clients: data registration, location, key
// management). A stop notice of the registration service or of call control stops the clients
// one after the other (each confirms with dport_client_done), then disconnects the bearer; when
// the bearer reports the disconnection the clients are closed and the notice answered. The
// bearer slot is held across reconnects and closed only when the activation stops.
//
// Calls: the PERS task only (dport_post_init from any task); the connect timer posts its expiry
// there.
#pragma once
#include "net/ip_bearer.h"
#include "platform/types.h"

// Bearer kinds.
enum : u32 { DPORT_KIND_SNDCP = 0, DPORT_KIND_CONVENTIONAL = 1, DPORT_KIND_NONE = 3 };
constexpr u8 DPORT_SLOT_NONE = 255;
constexpr u32 DPORT_BEARER_SLOTS = 2;
constexpr u32 DPORT_CLIENTS_MAX = 4;

// Activation states.
enum : u32 {
    DPORT_UNINITIALISED = 0,
    DPORT_IDLE = 1,
    DPORT_STARTING = 2,
    DPORT_WAITING = 3,     // for the connect timer
    DPORT_CONNECTING = 4,  // connect requested
    DPORT_CONNECTED = 5,   // clients started
    DPORT_STOPPING = 6,    // clients stopped one by one
    DPORT_DISCONNECTING = 7,
    DPORT_CLOSING = 8,
};
// Who started the activation.
enum : u32 { DPORT_MODE_NONE = 0, DPORT_MODE_TRUNKED = 1, DPORT_MODE_CONVENTIONAL = 2 };

constexpr u32 DPORT_PERIOD_SNDCP_MS = 10000;
constexpr u32 DPORT_PERIOD_CONVENTIONAL_MS = 100;
// Values for the PERS start-up listeners.
constexpr u32 DPORT_NOTIFY_CONNECTED = 4;
constexpr u32 DPORT_NOTIFY_STOPPED = 5;

struct DportStart {
    u32 kind;
    u16 network_index;
};
// A client of the activation; the descriptor is the client's own and outlives its registration.
struct DportClient {
    void (*start)(const DportStart *start);
    void (*stop)(const u32 *kind);  // answered later with dport_client_done
    void (*close)(void);
};

// What the activation needs of the registration service (filled by the wiring): adding its
// registration listener (whose operations call dport_on_registration and dport_on_reg_stop), the
// answer to that listener's stop notice, and whether the data registration procedure runs (null:
// never).
struct DportOps {
    u8 (*add_reg_listener)(void);
    void (*reg_listener_ack)(u8 slot);
    u32 (*data_reg_busy)(void);
};
void dport_set_ops(const DportOps *ops);

void dport_post_init(void);
void dport_init(void);
void dport_client_add(const DportClient *client);
void dport_clients_reset(void);
void dport_client_done(void);

// The bearer slot registry.
u8 ipbearer_open(u32 kind, const IpBearerEvents *events, u16 network_index);
void ipbearer_close(u8 slot);
void ipbearer_connect(u8 slot);
void ipbearer_disconnect(u8 slot);
void ipbearer_set_default(u8 slot);  // DPORT_SLOT_NONE: nothing

// The registration listener's operations: a registration change (flag 0 registered) and the
// stop notice.
void dport_on_registration(u32 flag, u32 network_index);
void dport_on_reg_stop(void);
// The channel observer's operations (registered by dport_init).
void dport_on_network_entered(const u16 *network_index);
void dport_on_network_left(u32 code);
void dport_on_chan_stop(void);

// Inspection.
u32 dport_state(void);
u32 dport_mode(void);
u8 dport_bearer_slot(void);

// The data layer's request to open the data session of a network (key management when its
// session needs the bearer again): posted to the PERS task, where it starts the activation of
// that mode (1 trunked, 2 conventional) for the network, as the registration or the channel
// change would.
struct DportSessionRequest {
    u32 mode;
    u16 network_index;
};
void pdnet_request_data_session(const DportSessionRequest *request);  // any task

enum : s32 {
    // Events of the bearers and notices out of turn (state, value):
    DPORT_EVLOG_UNEXPECTED = 12470,
    DPORT_EVLOG_CLIENTS_DROPPED = 12471,  // a client list cleared while not empty (count, 0)
    DPORT_EVLOG_KIND = 12472,             // an activation of a bearer kind without one (kind, 0)
};
