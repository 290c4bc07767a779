// location/gps.h: the GPS receiver's side of the board: the two front-panel inputs it is told
// about, the receiver driver's start and 50 ms step, and the receiver information record.
//
// Receiver information: a record of UBX_INFO_BYTES bytes; byte 0 is 1 while a receiver is
// present, bytes 1 and 2 feed bits 29 and 30 of the board status word. A callback registered
// for one byte gets the byte's new value on each change.
//
// Calls: gps_input_set_1 and gps_input_set_2 from the front-panel status interrupt's deferred part
// (they must not block); gps_driver_start from the IO_LO_HP start hook, gps_driver_poll from its
// poll; the receiver information from any task.
#pragma once
#include "platform/types.h"

// The non-zero state (0/1) of front-panel fields 1 and 2.
void gps_input_set_1(u32 state);  // whether front-panel field 1 (PANEL_FIELD_GPS_1) is non-zero
void gps_input_set_2(u32 state);  // whether front-panel field 2 (PANEL_FIELD_GPS_2) is non-zero

// Starts the receiver driver; it starts the board's GPS-side expander inputs (front-panel fields
// 1 and 2). record: the driver's start record, null for the defaults.
void gps_driver_start(void *record);
// One step of the receiver driver (every 50 ms).
void gps_driver_poll(void);

constexpr u32 UBX_INFO_BYTES = 5;
using UbxInfoCallback = void (*)(u32 value);
// One byte of the receiver information record; an index above 4 records an event and gives 0.
u32 ubx_receiver_info_byte(u32 index);
// Installs the change callback of one byte (null removes it) and returns the byte's current
// value; an index above 4 records an event and gives 0.
u32 ubx_receiver_info_register(u32 index, UbxInfoCallback callback);
// Event lines (aux1, aux2).
enum : s32 {
    GPS_EVLOG_INFO_BYTE_INDEX = 468,      // ubx_receiver_info_byte with an index above 4 (index, 0)
    GPS_EVLOG_INFO_REGISTER_INDEX = 490,  // ubx_receiver_info_register likewise (index, 0)
};

// The input mask of the location reports: stores the 8-bit mask and passes {index, level, mask}
// to the location-report subscribers; an index above 8 records an event. Any task.
void gps_input_mask_update(u32 index, u32 level, u16 mask);
