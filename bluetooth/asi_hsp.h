// bluetooth/asi_hsp.h: the headset audio gateway wrapper: the kit's headset audio-gateway handle
// (created when the service interface registers its client), the headset connection service
// and the audio link requests of the audio side.
//
// Connection service (asiHspAg_connect): one result (final 0) when the headset is connected;
// error 1 when the connection fails or the link is lost; error 3 when a connection service is
// live or a headset is connected. Ending the service disconnects the headset.
//
// Audio request: an AsiRequest whose flag says open (1) or close (0), run in task 12 by
// asiHspAg_CallbackInContextHandler_ConnectAudio; completed once with u0 1 when the link was
// opened, 0 otherwise (also 0 when a close completes). The link uses 8,000 bytes/s each way,
// latency 0xFFFF, voice setting 0x0060, retransmission effort 0xFF, packet types 0xFFFF.
//
// The kit's answers about the peer (an unexpected status, an audio event nobody asked for) are
// recorded and do not stop the radio.
//
// Calls: asiHspAg_connect in the client's task; the rest in task 12; the kit callback in the
// kit's thread (it only posts).
#pragma once
#include "bluetooth/asi_gap.h"
#include "platform/types.h"

void asiHspAg_init(void);
void asiHspAg_Finalize(void);
int asiHspAg_kit_callback(u32 kit_handle, u32 kit_sub, u32 event, u32 value, const void *data);
void asiHspAg_connect(AsiService *service, AsiResultFn result, AsiErrorFn error, u64 address);
void asiHspAg_CallbackInContextHandler_ConnectAudio(AsiRequest *request);
// For the audio side and tests: submits an audio request (flag 1 open, 0 close).
void asiHspAg_request_audio(AsiRequest *request, AsiCompletionFn completion, u32 open);

// Whether a headset is connected (task 12's view).
u32 asiHspAg_connected(void);

enum : s32 {
    ASI_HSP_EVLOG_VALUE = 5433,  // a headset event with an unexpected value (event, value)
};
