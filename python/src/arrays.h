// The numpy arrays the module takes: checked to be what the library reads
// and writes (1-D, C-contiguous, aligned, native float32), never converted,
// so that no call copies a spectrum behind its caller's back.
#pragma once

#include <pybind11/numpy.h>

#include <cstdint>

namespace rodalume_python {

namespace py = pybind11;

// `object` as an array of words, or a TypeError naming `function` and
// `name` that says how to convert it. `writable`: the array must be writable.
py::array checked_words(py::handle object, const char* function, const char* name, bool writable);

// The array to write `count` words to: a new one when `out` is None, else
// `out` checked as above, of the same count, and either the input itself or
// apart from it (a ValueError otherwise).
py::array output_words(py::handle out, const py::array& input, const char* function);

inline const float* words_of(const py::array& array) { return static_cast<const float*>(array.data()); }
inline float* writable_words_of(py::array& array) { return static_cast<float*>(array.mutable_data()); }
inline uint64_t count_of(const py::array& array) { return static_cast<uint64_t>(array.size()); }

}  // namespace rodalume_python
