// location/gps_assist.cpp
#include "location/gps_assist.h"

#include "hooks/evlog.h"
#include "hooks/fatal.h"
#include "location/ubx.h"

// MINIMAL BODY until the receiver control and the assistance store are built: the position is
// not kept.
void gps_assist_store_position(const GpsPosition *position) { (void)position; }

// MINIMAL BODY until the receiver control and the assistance store are built: no receiver is
// given the time.
void gps_post_clock_time(void) {}

// MINIMAL BODY until the assistance store is built: there is no store to upload.
void gps_assist_upload_start(void) {}

void gps_assist_on_answer(u8 cls, u8 id, u16 length, const u8 *payload) {
    if (cls == UBX_CLASS_AID && (id == UBX_ID_AID_ALM || id == UBX_ID_AID_EPH) && length >= 4) {
        const u32 satellite = ubx_get_u32_le(payload);
        if (satellite == 0 || satellite > 32) {
            evlog_record_input(GPS_ASSIST_EVLOG_SATELLITE, SYS_HERE(), satellite, id);
            return;
        }
    }
    // MINIMAL BODY until the assistance store is built: a good answer is not stored.
}
