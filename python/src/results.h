// What a run reports, as Python sees it: the library's summary with its
// fixed-size text fields as strings, and the water level as None when off.
#pragma once

#include <pybind11/pybind11.h>

#include <rodalume.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace rodalume_python {

struct Warning {
    std::string cause;
    uint64_t count;
    std::string about;  // "input" or "output": the file the tool names
    std::string message;
};

struct Result {
    float peak;
    float factor;
    std::optional<double> water_level;  // the decibels asked for
    std::optional<float> water_level_value;
    uint64_t raised_terms;
    uint64_t raised_real_words;
    std::string water_level_note;
    uint64_t nonfinite_words;
    std::vector<Warning> warnings;
    std::string kernel;
    unsigned threads;
};

Result result_of(const rodalume_summary& summary);

// Adds the Warning and Result classes to `module`.
void define_results(pybind11::module_& module);

}  // namespace rodalume_python
