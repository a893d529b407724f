// The spectrum file: bare single-precision words, two real words first, then
// complex terms (real part, imaginary part). Words are in host byte order
// unless the user asks for another; swap_word_bytes() turns them around.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "failure.h"
#include "output_file.h"

namespace rodalume {

constexpr std::size_t word_bytes = 4;

enum class ByteOrder { native, big, little };

struct SpectrumInput {
    std::string path;
    int fd = -1;
    // Whole words; a trailing partial word is never counted, loaded or written.
    std::uint64_t words = 0;
    unsigned trailing_bytes = 0;
    // The whole content, for input that cannot be read twice (a pipe, a
    // terminal); empty for a regular file, which is read where it lies.
    std::vector<unsigned char> held;
    bool in_memory = false;

    SpectrumInput() = default;
    SpectrumInput(const SpectrumInput&) = delete;
    SpectrumInput& operator=(const SpectrumInput&) = delete;
    ~SpectrumInput();
};

// Whether words in `order` must be byte-swapped on this host.
bool byte_order_differs(ByteOrder order);

// Reverses the bytes of each of `n` words in place.
void swap_word_bytes(float* words, std::size_t n);

// Opens the input and counts its whole words: from its size for a regular
// file, by reading it to the end for anything else.
Outcome count_fft(const std::string& path, SpectrumInput& input);

// Loads `n` words starting at word `first`. A file that no longer holds them
// (it shrank since it was counted) is a failure, never words of undefined value.
Outcome load_fft(const SpectrumInput& input, std::uint64_t first, std::size_t n, float* words);

// Writes `n` words as words `first` onwards of the output. An output written
// directly (not a regular file) must be given its words in order.
Outcome save_fft(const OutputFile& output, std::uint64_t first, std::size_t n, const float* words);

}  // namespace rodalume
