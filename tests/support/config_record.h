// tests/support/config_record.h: a test that brings its own version of a record of the default
// configuration takes the default's version out first (a record appears once in a database).
#pragma once
#include <string>

// The configuration text without "record N" of database `database` (unchanged when it has none).
inline std::string config_without_record(std::string text, unsigned database, unsigned record) {
    const std::string db = "\ndatabase " + std::to_string(database);
    size_t from = text.find(db + " ");
    if (from == std::string::npos) from = text.find(db + "\n");
    if (from == std::string::npos) return text;
    size_t db_end = text.find("\ndatabase ", from + db.size());
    if (db_end == std::string::npos) db_end = text.size();
    const std::string head = "\nrecord " + std::to_string(record);
    size_t at = from;
    while ((at = text.find(head, at)) != std::string::npos && at < db_end) {
        const char next = at + head.size() < text.size() ? text[at + head.size()] : '\n';
        if (next == ' ' || next == '\n') break;
        at += head.size();
    }
    if (at == std::string::npos || at >= db_end) return text;
    size_t end = db_end;
    for (const char *stop : {"\nrecord ", "\n# ---"}) {
        const size_t s = text.find(stop, at + head.size());
        if (s != std::string::npos && s < end) end = s;
    }
    text.erase(at, end - at);
    return text;
}
