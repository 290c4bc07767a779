// platform/hw/line_log.cpp
#include "platform/hw/line_log.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <utility>

namespace {

constexpr size_t HELD_BYTES = 64 * 1024;  // written at once when this much has gathered
constexpr auto FLUSH_PERIOD = std::chrono::milliseconds(100);
constexpr unsigned END_WAIT_MS = 200;
constexpr size_t MAX_FILES = 8;

// The open logs of this process, and the thread that writes their lines every FLUSH_PERIOD.
// The thread belongs to the process that started it: a forked child starts its own at its next
// line (a fork writes every held line first, so no line is written twice).
struct Registry {
    std::mutex mutex;
    std::array<LineLogFile *, MAX_FILES> files{};
    std::condition_variable stop_cv;
    bool stop = false;
    std::thread *flusher = nullptr;  // a process's exit joins and frees it
    bool hooks = false;              // the exit and fork hooks are installed
};
Registry &registry() {
    static Registry *r = new Registry;  // outlives every static log
    return *r;
}
// True while this process has open logs and no flusher (set in a forked child).
std::atomic<bool> g_need_flusher{false};
// In a forked child: the parent's flusher object.
std::thread *g_parent_flusher = nullptr;

std::array<LineLogFile *, MAX_FILES> open_files() {
    Registry &r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    return r.files;
}

void flusher_main() {
    Registry &r = registry();
    std::unique_lock<std::mutex> lock(r.mutex);
    while (!r.stop) {
        r.stop_cv.wait_for(lock, FLUSH_PERIOD, [&r] { return r.stop; });
        const std::array<LineLogFile *, MAX_FILES> files = r.files;
        lock.unlock();
        for (LineLogFile *f : files) {
            if (f != nullptr) {
                f->flush();
            }
        }
        lock.lock();
    }
}

// At a process's normal exit: the flusher ends, then every log is written.
void at_exit() {
    Registry &r = registry();
    std::thread *flusher = nullptr;
    {
        std::lock_guard<std::mutex> lock(r.mutex);
        r.stop = true;
        flusher = r.flusher;
        r.flusher = nullptr;
    }
    r.stop_cv.notify_all();
    if (flusher != nullptr) {
        flusher->join();
        delete flusher;
    }
    line_log_flush_all();
}

}  // namespace

// Around a fork: every held line written, and the registry and every log locked while the
// process is copied, so the child finds nothing half done; the child has no flusher until its
// next line.
struct LineLogFork {
    static void before() {
        Registry &r = registry();
        r.mutex.lock();
        for (LineLogFile *f : r.files) {
            if (f != nullptr) {
                f->mutex_.lock();
                if (f->fd_ >= 0 && !f->held_.empty()) {
                    f->write_held();
                }
            }
        }
    }
    static void after(bool child) {
        Registry &r = registry();
        bool any = false;
        for (LineLogFile *f : r.files) {
            if (f != nullptr) {
                f->mutex_.unlock();
                any = true;
            }
        }
        if (child) {
            // The parent's thread is not in this process; its object stays where it can be found
            // (a thread object of a thread that does not run here can be neither joined nor freed).
            g_parent_flusher = r.flusher;
            r.flusher = nullptr;
            r.stop = false;
            g_need_flusher.store(any, std::memory_order_relaxed);
        }
        r.mutex.unlock();
    }
};

namespace {

void before_fork() { LineLogFork::before(); }
void after_fork_parent() { LineLogFork::after(false); }
void after_fork_child() { LineLogFork::after(true); }

// The log is open: it is listed, and this process has a flusher.
void enrol(LineLogFile *f) {
    Registry &r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    if (f != nullptr) {
        for (LineLogFile *&slot : r.files) {
            if (slot == f) {
                break;
            }
            if (slot == nullptr) {
                slot = f;
                break;
            }
        }
    }
    if (!r.hooks) {
        r.hooks = true;
        std::atexit(at_exit);
        pthread_atfork(before_fork, after_fork_parent, after_fork_child);
    }
    if (r.flusher == nullptr && !r.stop) {
        r.flusher = new std::thread(flusher_main);
    }
    g_need_flusher.store(false, std::memory_order_relaxed);
}

void leave(LineLogFile *f) {
    Registry &r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    for (LineLogFile *&slot : r.files) {
        if (slot == f) {
            slot = nullptr;
        }
    }
}

}  // namespace

void LineLogFile::append(const std::string &path, const std::string &line) {
    if (path.empty()) {
        return;
    }
    if (g_need_flusher.load(std::memory_order_relaxed)) {
        enrol(nullptr);  // a forked child's first line
    }
    std::unique_lock<std::timed_mutex> lock(mutex_);
    if (fd_ < 0) {
        fd_ = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
        if (fd_ < 0) {
            return;
        }
        path_ = path;
        struct stat st {};
        size_ = fstat(fd_, &st) == 0 ? static_cast<size_t>(st.st_size) : 0;
        lock.unlock();
        enrol(this);
        lock.lock();
    }
    held_ += line;
    held_ += '\n';
    if (held_.size() >= HELD_BYTES) {
        write_held();
    }
}

// The file has reached its limit: it becomes PATH.1 (the older one goes) and PATH begins anew.
void LineLogFile::start_next_file() {
    ::close(fd_);
    (void)::rename(path_.c_str(), (path_ + ".1").c_str());
    fd_ = ::open(path_.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    size_ = 0;
}

void LineLogFile::lose(size_t from, int error) {
    if (lost_ == 0) {
        std::fprintf(stderr, "%s: lines are being lost (%s); their count follows\n",
                     path_.c_str(), std::strerror(error));
    }
    lost_ += static_cast<size_t>(
        std::count(held_.begin() + static_cast<std::ptrdiff_t>(from), held_.end(), '\n'));
}

void LineLogFile::report_lost() {
    if (lost_ != 0) {
        std::fprintf(stderr, "%s: %zu lines were lost\n", path_.c_str(), lost_);
        lost_ = 0;
    }
}

void LineLogFile::write_held() {
    if (size_ > 0 && size_ + held_.size() > limit_) {
        start_next_file();
        if (fd_ < 0) {
            lose(0, errno);  // the folder took no new file
            held_.clear();
            return;
        }
    }
    size_t done = 0;
    while (done < held_.size()) {
        const ssize_t n = ::write(fd_, held_.data() + done, held_.size() - done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            lose(done, n < 0 ? errno : ENOSPC);  // a full disk: the rest is dropped
            break;
        }
        done += static_cast<size_t>(n);
    }
    size_ += done;
    if (done == held_.size()) {
        report_lost();  // the file takes lines again
    }
    held_.clear();
}

bool LineLogFile::flush(unsigned wait_ms) {
    std::unique_lock<std::timed_mutex> lock(mutex_, std::defer_lock);
    if (wait_ms == 0) {
        lock.lock();
    } else if (!lock.try_lock_for(std::chrono::milliseconds(wait_ms))) {
        return false;
    }
    if (fd_ >= 0 && !held_.empty()) {
        write_held();
    }
    return true;
}

void LineLogFile::close() {
    {
        std::lock_guard<std::timed_mutex> lock(mutex_);
        if (fd_ < 0) {
            return;
        }
        write_held();
        report_lost();
        ::close(fd_);
        fd_ = -1;
    }
    leave(this);
}

void line_log_flush_all(void) {
    for (LineLogFile *f : open_files()) {
        if (f != nullptr) {
            (void)f->flush(END_WAIT_MS);
        }
    }
}

namespace {

// The time of a line ("12.345678") into the end of buffer; returns where it begins.
char *time_digits(unsigned long long ns, char *end) {
    unsigned long long whole = ns / 1'000'000'000ull;
    unsigned long long micro = (ns / 1'000ull) % 1'000'000ull;
    char *p = end;
    for (int i = 0; i < 6; ++i) {
        *--p = static_cast<char>('0' + micro % 10);
        micro /= 10;
    }
    *--p = '.';
    do {
        *--p = static_cast<char>('0' + whole % 10);
        whole /= 10;
    } while (whole != 0);
    return p;
}

}  // namespace

const std::string &line_log_add(std::vector<std::string> *lines, std::vector<std::string> *spare,
                                unsigned long long ns, std::string_view text, size_t kept) {
    if (lines->capacity() < 2 * kept) {
        // The whole window at once: growing by doubling would move every line kept so far each
        // time (the pages are taken as lines fill them).
        lines->reserve(2 * kept);
    }
    if (lines->size() >= 2 * kept) {
        // The newest kept to the front (swapping keeps every string's storage), the rest spare.
        const size_t drop = lines->size() - kept;
        for (size_t i = 0; i < kept; ++i) {
            (*lines)[i].swap((*lines)[drop + i]);
        }
        for (size_t i = kept; i < lines->size(); ++i) {
            spare->push_back(std::move((*lines)[i]));
        }
        lines->resize(kept);
    }
    std::string line;
    if (!spare->empty()) {
        line = std::move(spare->back());
        spare->pop_back();
    }
    char digits[32];
    char *const end = digits + sizeof digits;
    const char *p = time_digits(ns, end);
    line.clear();
    // Room to spare, so that a reused string seldom grows for a longer line.
    const size_t need = static_cast<size_t>(end - p) + 1 + text.size();
    if (line.capacity() < need) {
        line.reserve(need < 96 ? 128 : 2 * need);
    }
    line.append(p, static_cast<size_t>(end - p));
    line += ' ';
    line.append(text);
    lines->push_back(std::move(line));
    return lines->back();
}

void LineLogLines::drop_oldest() {
    const size_t drop = lines_.size() - kept_;
    lines_.erase(lines_.begin(), lines_.begin() + static_cast<std::ptrdiff_t>(drop));
    if (view_.size() > drop) {
        view_.erase(view_.begin(), view_.begin() + static_cast<std::ptrdiff_t>(drop));
    } else {
        view_.clear();
    }
    // Blocks before the oldest kept line's are free for new lines.
    while (first_block_ < lines_.front().block) {
        free_.push_back(std::move(blocks_.front()));
        free_.back().clear();
        blocks_.erase(blocks_.begin());
        ++first_block_;
    }
}

const std::string &LineLogLines::add(unsigned long long ns, std::string_view text) {
    if (lines_.capacity() < 2 * kept_) {
        lines_.reserve(2 * kept_);
    }
    if (lines_.size() >= 2 * kept_) {
        drop_oldest();
    }
    char digits[32];
    char *const end = digits + sizeof digits;
    const char *p = time_digits(ns, end);
    line_.clear();
    line_.append(p, static_cast<size_t>(end - p));
    line_ += ' ';
    line_.append(text);
    if (blocks_.empty() || blocks_.back().size() + line_.size() > blocks_.back().capacity()) {
        std::string block;
        if (!free_.empty()) {
            block = std::move(free_.back());
            free_.pop_back();
        }
        block.reserve(std::max(BLOCK_BYTES, line_.size()));
        blocks_.push_back(std::move(block));
    }
    std::string &block = blocks_.back();
    lines_.push_back({first_block_ + blocks_.size() - 1, block.size(), line_.size()});
    block += line_;
    return line_;
}

const std::vector<std::string> &LineLogLines::lines() const {
    for (size_t i = view_.size(); i < lines_.size(); ++i) {
        const Line &l = lines_[i];
        view_.emplace_back(blocks_[l.block - first_block_], l.offset, l.length);
    }
    return view_;
}

void LineLogLines::clear() {
    for (std::string &block : blocks_) {
        block.clear();
        free_.push_back(std::move(block));
    }
    first_block_ += blocks_.size();
    blocks_.clear();
    lines_.clear();
    view_.clear();
}
