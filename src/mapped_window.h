// Reading a range of a file through a memory mapping, populated ahead and
// unmapped when done, so that resident memory stays bounded by the windows in
// use however large the file.
//
// A mapped page that the file no longer holds (it was truncated under the
// mapping) would kill the process with SIGBUS on its first read. Instead, in
// the thread that took the fault, the page is replaced by a page of zeros and
// the window is marked as faulted; the caller checks faulted() after its last
// read and discards what it computed from the window.
#pragma once

#include <cstddef>
#include <cstdint>

namespace rodalume {

class MappedWindow {
public:
    MappedWindow() = default;
    MappedWindow(const MappedWindow&) = delete;
    MappedWindow& operator=(const MappedWindow&) = delete;
    ~MappedWindow();

    // Maps `length` bytes of `fd` from `offset` and reads them in ahead. False when the file cannot be mapped; the
    // caller then reads it another way. A thread may hold one window at a time.
    bool map(int fd, std::uint64_t offset, std::size_t length);

    // Null when nothing is mapped.
    const unsigned char* bytes() const { return start_ ? start_ + lead_ : nullptr; }

    // Whether a page of the window could not be read from the file, so that
    // some bytes read as zeros instead: checked after the last read.
    bool faulted() const;

private:
    void unmap();

    unsigned char* start_ = nullptr;
    std::size_t mapped_length_ = 0;
    std::size_t lead_ = 0;  // from the page boundary to the first byte asked for
};

}  // namespace rodalume
