// platform/hw/line_log.h: a model's running text log (the DSP model's trace, the air's log). Each
// line goes to a file while a path is set and the most recent lines stay in memory for tests and
// the panel.
//
// The file half collects lines in memory and writes them in blocks: when 64 KB have gathered,
// and every 100 ms of wall time from a host thread of the process (so a person who follows the
// file sees a line within 100 ms, and a long simulated run makes one write a block, not one a
// line: a control channel's trace is tens of thousands of lines a simulated minute). A boot's
// end (board_end_boot, a trap's too) and a reader of the file (line_log_flush_all) write what is
// held first; only a process killed from outside loses the lines of its last 100 ms.
//
// A log is kept to a size: once the file would grow beyond its limit (LINE_LOG_FILE_BYTES, 8 MB)
// it becomes PATH.1, replacing the older one, and a new PATH begins, so a log never holds more
// than two files of about the limit (a radio left running for days keeps its latest lines).
//
// Lines a write could not take (a full disk) are dropped and counted: standard error says so at
// the first one lost, and says how many were lost once the file takes lines again or closes.
#pragma once
#include <cstddef>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

constexpr size_t LINE_LOG_FILE_BYTES = 8 * 1024 * 1024;

// The file half. Not owned by a model's resettable state: the model closes it when the path
// changes or the model is attached again.
class LineLogFile {
  public:
    // Appends line and a newline to the file at path, opening it on the first line; nothing when
    // path is empty or the file cannot be opened.
    void append(const std::string &path, const std::string &line);
    // Writes what is held and closes the file.
    void close();
    // Writes what is held. wait_ms: how long to wait for a writer in another thread (0: for
    // ever); false when it did not come free (the lines stay held).
    bool flush(unsigned wait_ms = 0);
    // The size a file may reach before it is replaced (tests use a small one).
    void set_limit(size_t bytes) { limit_ = bytes; }

  private:
    friend struct LineLogFork;
    void write_held();  // the caller holds mutex_
    void start_next_file();
    void lose(size_t from, int error);  // the held lines from byte from on are dropped
    void report_lost();

    std::timed_mutex mutex_;
    int fd_ = -1;
    std::string path_;
    size_t size_ = 0;  // the file's bytes
    size_t limit_ = LINE_LOG_FILE_BYTES;
    size_t lost_ = 0;  // lines dropped since the file last took one
    std::string held_;
};

// Writes every open log's held lines (a reader of the files, the boot's end). Any thread; from
// the boot's end (maybe a trap handler) a log whose writer does not come free within 200 ms is
// left as it is.
void line_log_flush_all(void);

// The memory half: adds the line "<time> <text>" to lines (the time ns as seconds with six
// decimals, "12.345678"), and once they reach twice kept drops all but the most recent kept, in
// bulk. The strings of dropped lines go to spare and take the new lines, so a run of millions
// of lines allocates nothing once the window is full. Returns the line added.
const std::string &line_log_add(std::vector<std::string> *lines, std::vector<std::string> *spare,
                                unsigned long long ns, std::string_view text, size_t kept);

// The memory half of a busy log (the DSP model's trace: tens of lines a simulated second) in
// blocks of text instead of a string per line: a line costs no heap block of its own, no text is
// copied again as the log grows, and the blocks of dropped lines take new ones. The lines as
// strings are made when they are read, only those added since the last read. The window is
// line_log_add's: once the lines reach twice kept, all but the most recent kept are dropped.
class LineLogLines {
  public:
    static constexpr size_t BLOCK_BYTES = 64 * 1024;

    explicit LineLogLines(size_t kept) : kept_(kept) {}
    // Adds "<time> <text>" (the time as line_log_add writes it); returns the line.
    const std::string &add(unsigned long long ns, std::string_view text);
    // The window's lines, oldest first.
    const std::vector<std::string> &lines() const;
    size_t size() const { return lines_.size(); }
    void clear();

  private:
    struct Line {
        size_t block;  // counted from the first block ever made
        size_t offset;
        size_t length;
    };
    void drop_oldest();

    size_t kept_;
    std::string line_;                 // the line last added
    std::vector<std::string> blocks_;  // the blocks in use, the oldest first
    size_t first_block_ = 0;           // the number of blocks_[0]
    std::vector<std::string> free_;    // emptied blocks, their storage kept
    std::vector<Line> lines_;
    mutable std::vector<std::string> view_;  // the first view_.size() lines as strings
};
