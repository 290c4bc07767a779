// platform/hw/line_log.h: a model's running text log (the DSP model's trace, the air's log). Each
// line goes to a file while a path is set and the most recent lines stay in memory for tests and
// the panel. The file stays open for appending, line-buffered: a boot that ends by a trap loses no
// line, and a long run does not open the file for every line.
#pragma once
#include <cstddef>
#include <cstdio>
#include <string>
#include <vector>

// The file half. Not owned by a model's resettable state: the model closes it when the path
// changes or the model is attached again.
class LineLogFile {
  public:
    // Appends line and a newline to the file at path, opening it on the first line; nothing when
    // path is empty or the file cannot be opened.
    void append(const std::string &path, const std::string &line);
    void close();

  private:
    std::FILE *file_ = nullptr;
};

// The memory half: adds line to lines, and once they reach twice kept drops all but the most
// recent kept (in bulk, so that adding stays cheap over a long run).
void line_log_keep(std::vector<std::string> *lines, std::string line, size_t kept);
