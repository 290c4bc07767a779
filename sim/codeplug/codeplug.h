// sim/codeplug/codeplug.h: the codeplug, the programming tool's readable description of the
// configuration databases 0 to 3, and the images built from it. The same code builds an image
// from a description and reads an image back into one; the stored format itself is
// storage/db_image.h, shared with the firmware.
//
// The description, one statement a line, '#' to the end of a line a comment:
//
//   database 1                 the statements below belong to database 1 (0 to 3)
//   highest 252                its highest record number (default: the largest record given)
//   record 39                  a record; records are laid out in the order given
//     fields 3                 field count of the header (default: the fields defined)
//     instances 1              instance count (default: the instance blocks given)
//     size 200                 instance size in bits (default: the end of the last field)
//     prefix 4                 prefix byte count (default: the field groups defined)
//     field 0 bits 16          a field group of one field: 16-bit, one element
//     fields 3-5 bits 1        a group of three 1-bit fields
//     field 6 bits 8 count 32 length 1
//                              32 elements at most, behind a 1-byte length prefix
//     instance 0               the values of instance 0 (in order; one left out holds 0s)
//       0 = 443                one element
//       5 = 1, 2, 0xFF, -1     array elements in order (a negative value is stored in the width)
//       6 = "Fire Main"        a text in UTF-8 (7-bit fields ASCII, 8-bit the code page,
//                              16-bit UTF-16); a length-prefixed field gets the count given
//
// Groups are numbered in the order given and their fields follow each other from field 0, as
// the firmware's writer lays them out; fields from the last one defined up to the field count
// are absent. A field not given in an instance is written as 0 (a length-prefixed one with
// count 0); the bits no field covers stay erased.
#pragma once
#include <array>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/types.h"
#include "storage/db_image.h"

namespace codeplug {

struct Group {
    u8 first = 0;  // first field
    u8 n = 0;      // fields in the group
    u8 width = 0;
    u8 length_bytes = 0;  // length prefix: 0 fixed count, 1 to 3 bytes
    u16 count = 1;        // the fixed count, or the largest count behind a prefix
};

struct Record {
    u8 number = 0;
    u8 field_count = 0;
    u16 instance_bits = 0;
    u8 prefix_bytes = 0;
    std::vector<Group> groups;
    // Per instance: field number -> its elements (texts are kept as their elements). A field
    // left out holds zeros (no elements behind a length prefix); read() leaves out every field
    // that holds nothing more.
    std::vector<std::map<u8, std::vector<u32>>> instances;
};

struct Database {
    bool present = false;  // described (an absent database gets no image)
    u8 highest = 0;
    std::vector<Record> records;  // in layout order
};

using Description = std::array<Database, DB_COUNT>;
using Images = std::array<std::vector<u8>, DB_COUNT>;  // an empty vector: no image

// Parses a description; false with "line N: what" in *error.
bool parse(const std::string &text, Description *out, std::string *error);
bool parse_file(const std::string &path, Description *out, std::string *error);
// The image of database n (its whole volume, DB_VOLUME_BLOCKS[n] * 512 bytes); false with the
// reason when the description does not fit the format or the volume.
bool build(const Database &db, u32 n, std::vector<u8> *image, std::string *error);
bool build_all(const Description &description, Images *images, std::string *error);
// Reads an image back; false when the image fails the image check or is not laid out by the
// writer's rule (fields in groups from field 0, recorded in the prefix bytes).
bool read(std::span<const u8> image, u32 n, Database *out, std::string *error);
// The description as text: parse(format(d)) gives d back.
std::string format(const Description &description);

// The default configuration of the repository (sim/codeplug/default.cfg), the one `make run`
// boots and system tests start from.
std::string default_path();
// Its images; throws std::runtime_error when it does not parse or build.
Images default_images();
// Its text, for tests that patch a line or two before building.
std::string default_text();
// The images of a description's text; throws std::runtime_error with the fault's line.
Images images_of(const std::string &text);

}  // namespace codeplug
