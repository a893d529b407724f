/*
 * Opens a spectrum input, counts its whole words, and then serves runs of them by word index. A
 * regular file is sized with fstat and later read with pread at byte offsets, so it is never held
 * whole. Any other input is read to its end at once into held, and load_fft then copies from
 * memory. count_fft must run before load_fft, which relies on words, in_memory and fd.
 */
#include "spectrum_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace rodalume {

namespace {

Outcome read_to_end(SpectrumInput& input) {
    std::size_t filled = 0;
    input.held.resize(1 << 20);
    for (;;) {
        // The buffer starts at 1 MiB and doubles whenever it fills, so a 3 MiB stream grows it to
        // 4 MiB before it shrinks to the bytes read.
        if (filled == input.held.size()) input.held.resize(2 * filled);
        const ssize_t got = read(input.fd, input.held.data() + filled, input.held.size() - filled);
        if (got < 0) {
            if (errno == EINTR) continue;
            return errno_failure(input.path, errno);
        }
        if (got == 0) break;
        filled += static_cast<std::size_t>(got);
    }
    input.held.resize(filled);
    input.held.shrink_to_fit();
    input.in_memory = true;
    // For 10 bytes this gives 2 words and 2 trailing bytes.
    input.words = filled / word_bytes;
    input.trailing_bytes = static_cast<unsigned>(filled % word_bytes);
    return std::nullopt;
}

}  // namespace

bool byte_order_differs(ByteOrder order) {
    const bool host_is_big = __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__;
    switch (order) {
        case ByteOrder::native: return false;
        case ByteOrder::big: return !host_is_big;
        case ByteOrder::little: return host_is_big;
    }
    // Reached only for a value outside the three enumerators.
    return false;
}

void swap_word_bytes(float* words, std::size_t n) {
    for (std::size_t k = 0; k < n; ++k) {
        std::uint32_t word;
        // Copying through a 32-bit integer reorders the bytes without reading the float's storage
        // as another type.
        std::memcpy(&word, &words[k], sizeof word);
        word = __builtin_bswap32(word);
        std::memcpy(&words[k], &word, sizeof word);
    }
}

SpectrumInput::~SpectrumInput() {
    if (fd >= 0) close(fd);
}

Outcome count_fft(const std::string& path, SpectrumInput& input) {
    input.path = path;
    input.fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (input.fd < 0) return errno_failure(path, errno);
    struct stat status;
    if (fstat(input.fd, &status) != 0) return errno_failure(path, errno);
    if (S_ISDIR(status.st_mode)) return errno_failure(path, EISDIR);
    // An input that fstat cannot size is read fully now, since it may not be readable a second
    // time.
    if (!S_ISREG(status.st_mode)) return read_to_end(input);
    const auto size = static_cast<std::uint64_t>(status.st_size);
    input.words = size / word_bytes;
    input.trailing_bytes = static_cast<unsigned>(size % word_bytes);
    return std::nullopt;
}

Outcome load_fft(const SpectrumInput& input, std::uint64_t first, std::size_t n, float* words) {
    // Word 3 starts at byte 12; short reads continue from where the last one stopped.
    const std::uint64_t offset = first * word_bytes;
    const std::size_t length = n * word_bytes;
    if (input.in_memory) {
        std::memcpy(words, input.held.data() + offset, length);
        return std::nullopt;
    }
    auto* bytes = reinterpret_cast<unsigned char*>(words);
    std::size_t done = 0;
    while (done < length) {
        const ssize_t got = pread(input.fd, bytes + done, length - done,
                                  static_cast<off_t>(offset + done));
        if (got < 0) {
            if (errno == EINTR) continue;
            return errno_failure(input.path, errno);
        }
        // A zero return before all the bytes have arrived means end of file.
        if (got == 0) return Failure{input.path, "the file shrank while it was being read"};
        done += static_cast<std::size_t>(got);
    }
    return std::nullopt;
}

Outcome save_fft(const OutputFile& output, std::uint64_t first, std::size_t n, const float* words) {
    return write_output(output, first * word_bytes, words, n * word_bytes);
}

}  // namespace rodalume
