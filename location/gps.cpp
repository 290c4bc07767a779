// location/gps.cpp
#include "location/gps.h"

#include "hooks/evlog.h"

namespace {
UbxInfoCallback g_info_callbacks[UBX_INFO_BYTES];
}  // namespace

// MINIMAL BODY until location/ is built: there is no GPS receiver driver to tell.
void gps_input_set_1(u32 state) { (void)state; }

// MINIMAL BODY until location/ is built: there is no GPS receiver driver to tell.
void gps_input_set_2(u32 state) { (void)state; }

// MINIMAL BODY until location/ is built: there is no receiver driver to start.
void gps_driver_start(void *record) { (void)record; }

// MINIMAL BODY until location/ is built: there is no receiver driver to step.
void gps_driver_poll(void) {}

// MINIMAL BODY until location/ is built: no receiver has reported; every byte reads 0.
u32 ubx_receiver_info_byte(u32 index) {
    if (index >= UBX_INFO_BYTES) {
        evlog_record(GPS_EVLOG_INFO_BYTE_INDEX, __builtin_return_address(0), index, 0);
    }
    return 0;
}

// MINIMAL BODY until location/ is built: the callback is kept but no byte ever changes.
u32 ubx_receiver_info_register(u32 index, UbxInfoCallback callback) {
    if (index >= UBX_INFO_BYTES) {
        evlog_record(GPS_EVLOG_INFO_REGISTER_INDEX, __builtin_return_address(0), index, 0);
        return 0;
    }
    g_info_callbacks[index] = callback;
    return 0;
}

// MINIMAL BODY until location/ is built: there are no location-report subscribers to tell.
void gps_input_mask_update(u32 index, u32 level, u16 mask) {
    (void)index;
    (void)level;
    (void)mask;
}
