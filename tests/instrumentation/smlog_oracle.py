#!/usr/bin/env python3
"""smlog_oracle.py INPUT: the system-management log's header fields computed independently.

Each input line is one case:
  time SECONDS SOURCE      -> the 6-byte time-of-day stamp (hex) from Python's datetime, or "none"
                              for a year outside 2000..3023
  lat D M F / lon D M F    -> the position value by the integer formula of the log's format
Each output line is the input line, " = ", and the answer."""
import datetime
import sys


def stamp(seconds, source):
    t = datetime.datetime(1970, 1, 1) + datetime.timedelta(seconds=seconds)
    if not 2000 <= t.year <= 3023:
        return "none"
    word1 = (1 if source == 2 else 2) << 14 | (t.year - 2000) << 4 | t.month
    word2 = t.day << 11 | t.hour << 6 | t.minute
    word3 = t.second << 10
    return "".join(f"{w:04x}" for w in (word1, word2, word3))


def latitude(d, m, f):
    return (((((f * 325781 + 32) >> 6) + m * 50903310 + 32) >> 6) + d * 47721853 + 256) >> 9


def longitude(d, m, f):
    return (((((f * 325781 + 32) >> 6) + m * 50903316 + 64) >> 7) + d * 23860929 + 256) >> 9


for line in open(sys.argv[1]):
    kind, *args = line.split()
    values = [int(a) for a in args]
    if kind == "time":
        answer = stamp(*values)
    elif kind == "lat":
        answer = f"{latitude(*values):x}"
    else:
        answer = f"{longitude(*values):x}"
    print(f"{line.strip()} = {answer}")
