// system/wiring.h: the callbacks through which lower layers reach higher ones, registered once
// at each start before anything runs that could call them.
//
// Calls: sys_wire_layers from the start routine only (sys_user_start), first of all; it calls
// the others. Tests that run one area without the start routine call that area's function.
#pragma once

#include "platform/types.h"

void sys_wire_layers(void);
// The board layer's drivers and tasks: the serial ports' receive path, the DSP link, the audio
// services, the RF layer and the GPS receiver (system/wire_board.cpp). A test that brings the
// board layer up in its own process calls it before irq2_attach and before the board tasks start.
void sys_wire_board(void);
// The accessory lines' clients (lines/ioline_clients.h; system/wire_lines.cpp).
void sys_wire_lines(void);
// The console's dispatcher and power-down request, the port manager's power-down request and the
// power-down feature's loop (system/wire_console.cpp).
void sys_wire_console(void);
// The stun command's inhibit states: 1 and 2 set as they are, 0 through the command's uninhibit
// (a permanent inhibit ends only in the test personality).
void sys_console_inhibit(u32 state);
// The UILOW task's board-request handler (system/wire_ui.cpp).
void sys_wire_ui(void);
// The PERS task's neighbours: the packet-data personality, the port roles' clients, the start
// checks (system/wire_pers.cpp).
void sys_wire_pers(void);
// The serial data interface's and the trunking status records' neighbours (system/wire_sdi.cpp).
void sys_wire_sdi(void);
// The conventional send gate reaches the packet-data access pipeline.
void sys_wire_packet_data(void);
// The transmit sources' and the emergency controller's neighbours (features/feat_ptt.h,
// features/feat_emerg.h; system/wire_tx.cpp).
void sys_wire_tx_features(void);
// Call control's way to the P25 signalling layer (callctl/p25sig_ops.h; system/wire_p25.cpp).
void sys_wire_p25(void);
// The location report jobs' service requests and the road a report takes
// (system/wire_location.cpp).
void sys_wire_location(void);
void sys_wire_features(void);
// Squelch control's ways to the receive-audio gate and the P25 channel state
// (radio_hw/squelch.h RfSqlOps; system/wire_audio.cpp).
void sys_wire_audio(void);
// The trunked site machine's way to the hunt, the site table and the trunking link
// (callctl/cp_site.h CpSiteOps; system/wire_site.cpp).
void sys_wire_site(void);
// The outbound request queue's neighbours and call control's registration layer
// (p25sig/requests/, callctl/cp_reg.h; system/wire_reg.cpp).
void sys_wire_requests(void);
// The analogue signalling classes: the DSP's data transmitter and word receiver, the burst
// class of the transmit arbitration, the tone detector's participant (system/wire_signalling.cpp).
// After cp_dsp_rx_register.
void sys_wire_signalling(void);
