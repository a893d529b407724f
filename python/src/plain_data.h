// The library's plain data (scans, plans, counts, run keys, identities,
// shares) as Python bytes and back: copied whole, so that pickling is
// copying bytes.
#pragma once

#include <pybind11/pybind11.h>

#include <cstring>
#include <string>

namespace rodalume_python {

template <typename Data>
pybind11::bytes bytes_of(const Data& data) {
    return pybind11::bytes(reinterpret_cast<const char*>(&data), sizeof data);
}

// The library checks what the bytes say when it uses them; here only their
// size, which it cannot see: a ValueError, naming them as `what` ("a pickled
// scan"), for any other.
template <typename Data>
Data data_of(const pybind11::bytes& given, const std::string& what) {
    const std::string bytes = given;
    if (bytes.size() != sizeof(Data)) {
        throw pybind11::value_error("rodalume: " + what + " of " + std::to_string(bytes.size()) + " bytes, not " +
                                    std::to_string(sizeof(Data)) + ": not made by this library");
    }
    Data data;
    std::memcpy(&data, bytes.data(), sizeof data);
    return data;
}

}  // namespace rodalume_python
