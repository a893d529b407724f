// The spectrum file: bare single-precision words, two real words first, then
// complex terms (real part, imaginary part). Words are in host byte order
// unless the user asks for another; swap_word_bytes() turns them around.
#pragma once

#include <sys/stat.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>

#include "failure.h"
#include "input_identity.h"
#include "input_spool.h"
#include "output_file.h"

namespace rodalume {

constexpr std::size_t word_bytes = 4;

enum class ByteOrder { native, big, little };

struct SpectrumInput {
    std::string path;
    // The file itself, or for input that can be read only once (a pipe, a
    // terminal), the unnamed temporary copy that was made of it.
    int fd = -1;
    bool spooled = false;
    // The byte the words start at: standard input's position when it was
    // opened (a script may have read a header from it), 0 otherwise.
    std::uint64_t start = 0;
    // Whole words; a trailing partial word is never counted, loaded or written.
    std::uint64_t words = 0;
    unsigned trailing_bytes = 0;
    // The file as it was opened: which file it is, to refuse writing into
    // it, and (a regular file read in place) its identity, to notice it
    // written before the commit.
    struct stat at_open = {};
    InputIdentity identity;

    SpectrumInput() = default;
    SpectrumInput(const SpectrumInput&) = delete;
    SpectrumInput& operator=(const SpectrumInput&) = delete;
    ~SpectrumInput();
};

// "cannot read the input: CAUSE", about `path`.
Failure read_failure(const std::string& path, int error_number);

// "the file changed while it was being read", about the input.
Failure changed_while_read(const SpectrumInput& input);

// Whether words in `order` must be byte-swapped on this host.
bool byte_order_differs(ByteOrder order);

// Reverses the bytes of each of `n` words, from `from` into `to` (which may
// be the same words).
void swap_word_bytes(const float* from, float* to, std::size_t n);
inline void swap_word_bytes(float* words, std::size_t n) { swap_word_bytes(words, words, n); }

// Opens the input and counts its whole words; `path` "-" is standard input,
// named "standard input" in messages, read from its current position. A
// regular file is counted from its size; a pipe, a socket, a terminal, a
// block device or a file that reports no size (as in /proc) is first copied
// to an unnamed temporary file. /dev/null is an empty input; any other
// device (/dev/zero, /dev/urandom) is refused. A descriptor link to a socket
// (/dev/fd/N) is read through descriptor N. A FIFO with no writer yet, and a
// stream that sends nothing, are waited for without blocking (see
// stoppable_wait.h), stopped by spool.cancelled.
// `spool` is what such a copy shares with the run (see input_spool.h).
MaybeFailure count_fft(const std::string& path, SpectrumInput& input, const SpoolSettings& spool = {});

// Opens the regular file `path` to be read in place from its start, by
// ranges, and counts its whole words: anything else (a pipe, a device, a file
// that reports no size) is refused, since it cannot be read again by path.
MaybeFailure open_in_place(const std::string& path, SpectrumInput& input);

// Loads `n` words starting at word `first` into `words`. A file that no
// longer holds them (it shrank since it was counted) is a failure, never
// words of undefined value.
MaybeFailure load_fft(const SpectrumInput& input, std::uint64_t first, std::size_t n, float* words);

// Just before the commit: a failure when the input's identity (see
// input_identity.h) differs from its opening's: it was written, grew,
// shrank or had its status changed meanwhile. Words changed through a shared
// mapping, which moves no time, the passes' fingerprints find (see
// write_reciprocal()). The copy of a stream is the run's own, never checked.
MaybeFailure check_input_unchanged(const SpectrumInput& input);

// Writes `n` words as words `first` onwards of the output. An output written
// directly (not a regular file) must be given its words in order.
MaybeFailure save_fft(const OutputFile& output, std::uint64_t first, std::size_t n, const float* words);

}  // namespace rodalume
