#include "arrays.h"

#include <cstdint>
#include <string>

namespace rodalume_python {

namespace {

// What converts an array to words: a complex one is the rfft's terms, which
// a plain conversion would lose the imaginary parts of.
const char* advice_for(py::handle object) {
    if (py::isinstance<py::array>(object) && py::reinterpret_borrow<py::array>(object).dtype().kind() == 'c') {
        return "pack the rfft's terms into words with rodalume.pack(x)";
    }
    return "convert it with np.ascontiguousarray(x, dtype=np.float32)";
}

[[noreturn]] void refuse(const char* function, const char* name, const std::string& what, const char* advice) {
    throw py::type_error(std::string("rodalume.") + function + ": " + name +
                         " must be a 1-D C-contiguous "
                         "numpy array of aligned native float32 words, not " +
                         what + "; " + advice);
}

std::string type_name(py::handle object) { return py::str(py::type::handle_of(object).attr("__name__")); }

}  // namespace

py::array checked_words(py::handle object, const char* function, const char* name, bool writable) {
    const char* advice = advice_for(object);
    if (!py::isinstance<py::array>(object)) refuse(function, name, "a " + type_name(object), advice);
    auto array = py::reinterpret_borrow<py::array>(object);
    // Equality with float32 also refuses float32 of the other byte order.
    if (!array.dtype().equal(py::dtype::of<float>())) {
        refuse(function, name, "an array of " + std::string(py::str(array.dtype())), advice);
    }
    if (array.ndim() != 1) {
        refuse(function, name, "an array of " + std::to_string(array.ndim()) + " dimensions", advice);
    }
    if (!(array.flags() & py::array::c_style)) refuse(function, name, "a strided view", advice);
    // Zero words are read from nowhere, whatever their address (an empty
    // slice of unaligned bytes, which no copy would align).
    if (array.size() != 0 && reinterpret_cast<std::uintptr_t>(array.data()) % alignof(float) != 0) {
        // As arrays unpickled from a byte stream can be; ascontiguousarray
        // keeps them so.
        refuse(function, name, "an array whose words are not aligned",
               "copy it aligned with np.require(x, np.float32, \"CA\")");
    }
    if (writable && !array.writeable()) {
        throw py::value_error(std::string("rodalume.") + function + ": " + name + " is read-only");
    }
    return array;
}

py::array output_words(py::handle out, const py::array& input, const char* function) {
    if (out.is_none()) return py::array_t<float>(input.size());
    py::array array = checked_words(out, function, "out", true);
    if (array.size() != input.size()) {
        throw py::value_error(std::string("rodalume.") + function + ": out holds " + std::to_string(array.size()) +
                              " words, the input " + std::to_string(input.size()));
    }
    // The library writes in place, or to memory apart from its input; any
    // other overlap would read words it has already overwritten.
    const auto* in_begin = static_cast<const char*>(input.data());
    const auto* out_begin = static_cast<const char*>(array.data());
    const auto bytes = static_cast<std::size_t>(input.nbytes());
    const bool apart = out_begin + bytes <= in_begin || in_begin + bytes <= out_begin;
    if (out_begin != in_begin && !apart) {
        throw py::value_error(std::string("rodalume.") + function +
                              ": out overlaps the input without being the same words");
    }
    return array;
}

}  // namespace rodalume_python
