// platform/hw/line_log.cpp
#include "platform/hw/line_log.h"

#include <utility>

void LineLogFile::append(const std::string &path, const std::string &line) {
    if (path.empty()) {
        return;
    }
    if (file_ == nullptr) {
        file_ = std::fopen(path.c_str(), "a");
        if (file_ == nullptr) {
            return;
        }
        std::setvbuf(file_, nullptr, _IOLBF, 0);
    }
    std::fprintf(file_, "%s\n", line.c_str());
}

void LineLogFile::close() {
    if (file_ != nullptr) {
        std::fclose(file_);
        file_ = nullptr;
    }
}

void line_log_keep(std::vector<std::string> *lines, std::string line, size_t kept) {
    if (lines->size() >= 2 * kept) {
        lines->erase(lines->begin(),
                     lines->begin() + static_cast<std::ptrdiff_t>(lines->size() - kept));
    }
    lines->push_back(std::move(line));
}
