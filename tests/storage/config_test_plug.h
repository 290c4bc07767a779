// tests/storage/config_test_plug.h: a small configuration for the writer's and the getters' tests,
// in the programming tool's description, and the way a test boots a board programmed with it.
//
// Database 1 links its records the way the getters follow them:
// - channels (5): 0 on network 0 (type 1, system kind 1, simplex, flag 3 set); 1 on network 1
//   (type 3); 2 on network 2 (type 1, system kind 5, duplex). Channel 0's list-item chain is
//   items 0 -> 1 -> 2 -> 0 (values 10, 11, 12); channel 1's starts at item 3, which leads into
//   item 4 linking to itself: a loop that never returns to its start.
// - entries (7), sorted by list key and position: (1, 1) -> channel 0, (1, 2) -> channel 1,
//   (2, 1) -> channel 2.
// - member lists (16): list 0 items 1 -> 2 -> 3 -> 1 (targets 0, 1, 2); list 1 items 4 -> 5 -> 5
//   (a loop that misses its start); list 2 items 6 -> 7 -> 6, item 6 the list 2 itself (a list
//   nested into itself). The chain of member-list items (head 79.0 of instance 43) is items
//   5 -> 6 -> 5 naming lists 0 and 1; list names are numbered from 79.0 of instance 1 (0).
// - network 0: WACN 0xFFF12345, system id 0xABCD and unit id 0x12345678, wider than their 20,
//   12 and 24 bits; network 2: unit id 1000.
#pragma once
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sim/codeplug/codeplug.h"
#include "sim/codeplug/program.h"
#include "sim/supervisor.h"

namespace plugtest {

inline const char *kPlug = R"(
database 1
highest 240

record 5
  fields 0-2 bits 1
  field 3 bits 1
  fields 4-14 bits 1
  fields 15-16 bits 32
  fields 17-18 bits 1
  field 19 bits 8
  fields 20-23 bits 1
  field 24 bits 16
  fields 25-27 bits 1
  field 28 bits 16
  fields 29-41 bits 1
  field 42 bits 1
  fields 43-48 bits 1
  instance 0
    3 = 1
    15 = 851012500
    16 = 851012500
    19 = 0
    24 = 0
    28 = 0
  instance 1
    15 = 851025000
    16 = 806025000
    19 = 1
    24 = 1
    28 = 3
  instance 2
    15 = 852000000
    16 = 807000000
    19 = 2
    24 = 2
    28 = 0

record 7
  fields 0-1 bits 16
  field 2 bits 1
  fields 3-4 bits 16
  instance 0
    0 = 1
    1 = 0
    3 = 2
    4 = 1
  instance 1
    0 = 1
    1 = 1
    3 = 0
    4 = 2
  instance 2
    0 = 2
    1 = 2
    3 = 1
    4 = 1

record 9
  fields 0-3 bits 1
  field 4 bits 7 count 8 length 1
  fields 5-62 bits 1
  instance 0
    4 = "ALIAS1"

record 16
  fields 0-1 bits 1
  field 2 bits 8
  fields 3-6 bits 1
  fields 7-8 bits 8
  field 9 bits 1
  field 10 bits 8
  fields 11-21 bits 1
  fields 22-25 bits 16
  fields 26-31 bits 1
  fields 32-33 bits 16
  fields 34-53 bits 1
  instance 0
    2 = 1
    25 = 1
    32 = 5
    33 = 1
  instance 1
    2 = 0
    10 = 4
    7 = 1
    22 = 77
    25 = 4
    32 = 7
    33 = 2
  instance 2
    2 = 0
    10 = 9
    25 = 6
    32 = 1
    33 = 3

record 17
  fields 0-5 bits 1
  fields 6-8 bits 16
  fields 9-10 bits 1
  instance 0
    6 = -12
    7 = 3
    8 = -5
    9 = 1

record 18
  field 0 bits 1
  fields 1-3 bits 16
  field 4 bits 1
  field 5 bits 8
  instance 0
  instance 1
    1 = 0
    2 = 2
  instance 2
    1 = 1
    2 = 3
  instance 3
    1 = 2
    2 = 1
  instance 4
    1 = 0
    2 = 5
  instance 5
    1 = 1
    2 = 5
  instance 6
    1 = 2
    2 = 7
    5 = 1
  instance 7
    1 = 0
    2 = 6

record 21
  fields 0-34 bits 1
  fields 35-37 bits 16
  fields 38-39 bits 8
  fields 40-43 bits 1
  fields 44-49 bits 16
  fields 50-124 bits 1
  instance 0
    35 = 0
    38 = 7
    39 = 1
    44 = 440
    45 = 450
    46 = 460
    47 = 470
    48 = 480
    49 = 490
  instance 1
    35 = 0
    39 = 1
  instance 2
    35 = 0
    39 = 5

record 29
  field 0 bits 16
  fields 1-13 bits 1
  field 14 bits 16
  fields 15-21 bits 1
  instance 0
    0 = 0
    14 = 0
    18 = 1

record 34
  fields 0-11 bits 8
  field 12 bits 1
  fields 13-24 bits 8
  field 25 bits 8 count 8 length 1
  fields 26-27 bits 8
  instance 0
    25 = "en"

record 39
  field 0 bits 16
  field 1 bits 8 count 40 length 1
  field 2 bits 8 count 16
  instance 0
    0 = 443
    1 = "QV3510 P25 phase 2 portable"
    2 = "RADIO-DB1-SCHEMA"

record 73
  field 0 bits 8 count 32 length 1
  field 1 bits 8
  field 2 bits 16
  field 3 bits 1
  field 4 bits 16
  instance 0
    0 = "first"
    1 = 2
    2 = 1
    4 = 10
  instance 1
    0 = "second"
    1 = 2
    2 = 2
    4 = 11
  instance 2
    1 = 2
    2 = 0
    4 = 12
  instance 3
    2 = 4
    4 = 13
  instance 4
    2 = 4
    4 = 14
  instance 5
    1 = 1
    2 = 6
    4 = 0
  instance 6
    1 = 1
    2 = 5
    4 = 1

record 79
  field 0 bits 16
  instance 1
    0 = 0
  instance 43
    0 = 5

record 200
  field 0 bits 8
  field 1 bits 32
  fields 2-67 bits 1
  instance 0
    0 = 1
    1 = 0x12345678
  instance 1
    0 = 3
    1 = 5
  instance 2
    0 = 1
    1 = 1000

record 230
  field 0 bits 16
  field 1 bits 32
  fields 2-51 bits 1
  instance 0
    0 = 0xABCD
    1 = 0xFFF12345
  instance 1
  instance 2

database 3
record 3
  fields 5
  field 0 bits 32
  field 1 bits 16
  instance 0
    0 = 0
    1 = 7

record 4
  field 0 bits 16
  field 1 bits 8 count 40 length 1
  field 2 bits 8 count 16
  instance 0
    0 = 3
    1 = "identity"
    2 = "RADIO-DB1-SCHEMA"
)";

inline codeplug::Images plug_images() {
    codeplug::Description d;
    std::string error;
    if (!codeplug::parse(kPlug, &d, &error)) {
        ADD_FAILURE() << "test description: " << error;
        return {};
    }
    codeplug::Images images;
    if (!codeplug::build_all(d, &images, &error)) {
        ADD_FAILURE() << "test description: " << error;
    }
    return images;
}

// A board whose databases 1 and 3 hold the test description (0 and 2 stay empty: closed).
inline void program_plug(sim::Board &board) {
    const sim::Boot b = codeplug::program(board, plug_images());
    ASSERT_EQ(b.ended, sim::Ended::RETURNED);
}

}  // namespace plugtest
