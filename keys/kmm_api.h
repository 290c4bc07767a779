// keys/kmm_api.h: the key-management session's entry points for other subsystems: the key-load
// personality, whether the session is open, the user's rekey request, and local key loading:
// serial port 0 becomes the data-port service's (a local IP link, PPP) and key-management messages
// arrive over the local IP interface.
//
// Calls: the PERS task; kmm_api_enter_local_keyload from any task (it posts to PERS).
#pragma once
#include "platform/types.h"

struct PortClientOps;

// The radio enters its key-load personality: the key-fill device link becomes the key-management
// transport and the session is open for the loader's messages.
void kmm_api_enter_kfd_mode(void);
// True while the session is open.
bool kmm_api_session_open(void);
// The user's rekey request (message 12; its outcome goes to the user interface as 0x1CBC).
void kmm_api_request_rekey(void);
// Local key loading, flag nonzero for the faster port rate: posted to the PERS task.
void kmm_api_enter_local_keyload(u8 flag);
void kmm_enter_local_keyload(const u8 *flag);

// The data-port service of the packet-data layer (filled by the wiring): the re-initialisation
// of its data-client profiles, its port client operations and its rate completion. Unset, local
// key loading cannot start (recorded).
struct KmmLocalLoadOps {
    void (*init_data_clients)(void);
    const PortClientOps *port_ops;
    void (*rate_done)(u32 port, u32 baud_code);
};
void kmm_api_set_local_load_ops(const KmmLocalLoadOps *ops);  // null: none

constexpr u32 KMM_DATA_PORT_SERVICE = 8;
constexpr u32 KMM_LOCAL_PORT = 0;
constexpr u32 KMM_RATE_FAST = 5;  // flag nonzero
constexpr u32 KMM_RATE_SLOW = 3;

enum : s32 {
    KMM_API_EVLOG_LOCAL_OPEN = 8140,  // the local transport could not be opened (0, 0)
    KMM_API_EVLOG_NO_OPS = 8141,      // local key loading without the data-port service (0, 0)
};
