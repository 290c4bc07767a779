// sim/evlog_image.h: the event log read straight out of a board's flash image, on the host: the
// supervisor's check that the log still takes events, the tests' view of what boots recorded, and
// the `fsinspect ... evlog` export for a person looking at a radio's state folder.
//
// The walk is the one the firmware's open scan makes over flash region 4: records from the
// header's end by their lengths, a torn record start (type 0x40..0xFE) stepped over as 4 bytes,
// the erased last byte of an erase block stepped over, an erased type byte (0xFF) ending the log.
// Only whole records are kept: a torn start and an unsealed record (type 0x20..0x3F, cut before
// its last byte was written) are stepped over, as the firmware's readers do (storage/evlog.h).
// The log is full once the largest event record (an event with a full back trace) no longer fits
// between its end and the region's end: the firmware writes nothing more until the log is erased,
// so every later event is dropped.
#pragma once
#include <span>
#include <string>
#include <vector>

#include "platform/types.h"

namespace sim {

// The largest record an event makes: 28 bytes and a back trace of 9 addresses.
constexpr u32 EVLOG_IMAGE_LARGEST_EVENT = 64;

struct EvlogImageRecord {
    u32 offset;             // in region 4
    std::vector<u8> bytes;  // the record as on flash: type, length, fields
    u8 type() const { return bytes[0]; }
};

struct EvlogImage {
    bool formatted = false;  // region 4 begins with the log's header
    u32 size = 0;            // the region's bytes
    u32 end = 0;             // where the log's next record goes (0 when not formatted)
    std::vector<EvlogImageRecord> records;  // the whole ones after the header, in flash order

    bool full() const { return formatted && size - end < EVLOG_IMAGE_LARGEST_EVENT; }
    // The event records (type 8) of the given line.
    u32 events_of_line(s32 line) const;
    // The event and text records (types 4, 6 and 8), as the firmware's record count has them.
    u32 entries() const;
};

// Region 4 of the 4 MB array of the parallel flash (board byte order, as BoardFlash::image()).
EvlogImage evlog_image_read(std::span<const u8> flash);
// The same from a flash image file (a board's state folder holds it as flash.img); false when
// the file cannot be read or is too short.
bool evlog_image_read_file(const std::string &path, EvlogImage *log);
// The log as the radio's export writes it: one JSON array, one object per record and line, or
// "NOT FORMATTED" (a JSON string) when region 4 has no header.
std::string evlog_image_json(const EvlogImage &log);
// Erases region 4 in the array (every byte 0xFF), as a flash programmer would: the firmware's next
// start finds no header and starts the log anew. Only between boots.
void evlog_image_erase(std::span<u8> flash);

}  // namespace sim
