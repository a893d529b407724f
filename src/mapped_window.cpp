#include "mapped_window.h"

#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <mutex>

// Older C library headers lack it; kernels before 5.14 answer EINVAL.
#ifndef MADV_POPULATE_READ
#define MADV_POPULATE_READ 22
#endif

namespace rodalume {

namespace {

// The window of the thread that is reading, as the SIGBUS handler sees it.
// Initial-exec TLS is a fixed offset from the thread pointer: safe to touch
// in a signal handler.
struct WindowGuard {
    unsigned char* start;
    unsigned char* end;
    bool faulted;
};
__attribute__((tls_model("initial-exec"))) thread_local WindowGuard guard = {nullptr, nullptr, false};

std::size_t page_size = 4096;
struct sigaction previous_bus_action;

extern "C" void replace_missing_page(int, siginfo_t* info, void*) {
    auto* address = static_cast<unsigned char*>(info->si_addr);
    if (address >= guard.start && address < guard.end) {
        auto* page = address - reinterpret_cast<std::uintptr_t>(address) % page_size;
        // mmap is a plain system call on Linux, safe here in practice.
        if (mmap(page, page_size, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0) != MAP_FAILED) {
            guard.faulted = true;
            return;  // the read is retried and sees zeros
        }
    }
    // Not a window's page: the fault recurs on return and is handled as it
    // was before this handler, normally by ending the process.
    sigaction(SIGBUS, &previous_bus_action, nullptr);
}

void install_fault_handler() {
    static std::once_flag installed;
    std::call_once(installed, [] {
        const long size = sysconf(_SC_PAGESIZE);
        if (size > 0) page_size = static_cast<std::size_t>(size);
        struct sigaction action = {};
        action.sa_sigaction = replace_missing_page;
        action.sa_flags = SA_SIGINFO | SA_RESTART;
        sigemptyset(&action.sa_mask);
        sigaction(SIGBUS, &action, &previous_bus_action);
    });
}

}  // namespace

MappedWindow::~MappedWindow() { unmap(); }

bool MappedWindow::map(int fd, std::uint64_t offset, std::size_t length) {
    unmap();
    if (length == 0) return false;
    install_fault_handler();
    // A mapping starts on a page boundary.
    const std::size_t lead = static_cast<std::size_t>(offset % page_size);
    length += lead;
    void* start = mmap(nullptr, length, PROT_READ, MAP_SHARED, fd, static_cast<off_t>(offset - lead));
    if (start == MAP_FAILED) return false;
    start_ = static_cast<unsigned char*>(start);
    mapped_length_ = length;
    lead_ = lead;
    guard = WindowGuard{start_, start_ + length, false};
    // Reading the pages in now costs one call instead of a fault per page. A
    // page the file no longer holds fails it with EFAULT; a kernel without it
    // answers EINVAL, and the reads then fault the pages in one by one.
    int result;
    do {
        result = madvise(start, length, MADV_POPULATE_READ);
    } while (result != 0 && errno == EINTR);
    if (result != 0 && errno == EFAULT) guard.faulted = true;
    return true;
}

bool MappedWindow::faulted() const { return start_ != nullptr && guard.faulted; }

void MappedWindow::unmap() {
    if (start_ == nullptr) return;
    guard = WindowGuard{nullptr, nullptr, false};
    munmap(start_, mapped_length_);
    start_ = nullptr;
    mapped_length_ = 0;
    lead_ = 0;
}

}  // namespace rodalume
