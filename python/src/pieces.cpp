#include "pieces.h"

#include <pybind11/stl.h>

#include <cstring>
#include <optional>
#include <string>
#include <utility>

#include "plain_data.h"
#include "status.h"

namespace rodalume_python {

namespace py = pybind11;

namespace {

// Objects of pure data, made whole by __new__ from their pickled bytes, or
// all zeros (which the library refuses as not made by it) without: never
// left as the heap held them, as pybind11's own __new__ leaves them until an
// __init__ runs, which a pickle without state never calls. pybind11 skips an
// __init__ of an object __new__ made, and pickling calls Class(bytes).
template <typename Object, typename Data>
Object made(const py::handle&, const std::optional<py::bytes>& state) {
    return state ? Object{data_of<Data>(*state, std::string("a pickled ") + Object::what)} : Object{};
}

template <typename Object>
Object never_made(const std::optional<py::bytes>&) {
    throw py::type_error("unreachable: __new__ makes every object whole");
}

template <typename Object>
py::tuple reduced(const Object& object) {
    return py::make_tuple(py::type::of<Object>(), py::make_tuple(bytes_of(object.data)));
}

// What every class of pure data has: construction as made() says, and pickling.
template <typename Object, typename Data>
py::class_<Object> data_class(py::module_& module, const char* name, const char* doc) {
    py::class_<Object> type(module, name, doc);
    type.def_static("__new__", &made<Object, Data>, py::arg("cls"), py::arg("state") = py::none())
        .def(py::init(&never_made<Object>), py::arg("state") = py::none())
        .def("__reduce__", &reduced<Object>);
    return type;
}

// The words and end of a scan or counts, through `extent`, the library's call.
template <typename Data, rodalume_status (*extent)(const Data*, uint64_t*, uint64_t*)>
std::pair<uint64_t, uint64_t> extent_of(const Data& data) {
    uint64_t words = 0, end = 0;
    check(extent(&data, &words, &end));
    return {words, end};
}

struct PlanFigures {
    uint64_t words = 0;
    float requested_factor = 0.0f, peak = 0.0f, factor = 0.0f;
};

PlanFigures figures_of(const Plan& plan) {
    PlanFigures figures;
    check(rodalume_plan_figures(&plan.data, &figures.words, &figures.requested_factor, &figures.peak, &figures.factor));
    return figures;
}

// A class of what pieces give, to be merged (`merge` is the library's call)
// until they cover the whole spectrum: scans and counts. `done` is what
// befell their words: "scanned" or "applied"; `merge_doc` the docstring of
// merge(); `extent` the library's call that reads their words and end.
template <typename Object, typename Data, rodalume_status (*merge)(Data*, const Data*),
          rodalume_status (*extent)(const Data*, uint64_t*, uint64_t*)>
void define_merged(py::module_& module, const char* name, const char* doc, const char* done, const char* merge_doc) {
    const std::string words_doc = std::string("The words ") + done + ", counted once per piece.";
    const std::string end_doc = std::string("One past the highest word offset ") + done + ".";
    data_class<Object, Data>(module, name, doc)
        .def(
            "merge",
            [](const Object& object, const Object& other) {
                Object merged = object;
                check(merge(&merged.data, &other.data));
                return merged;
            },
            py::arg("other"), merge_doc)
        .def_property_readonly(
            "words", [](const Object& object) { return extent_of<Data, extent>(object.data).first; }, words_doc.c_str())
        .def_property_readonly(
            "end", [](const Object& object) { return extent_of<Data, extent>(object.data).second; }, end_doc.c_str())
        .def("__repr__", [name](const Object& object) {
            const auto [words, end] = extent_of<Data, extent>(object.data);
            return std::string("rodalume.") + name + "(words=" + std::to_string(words) +
                   ", end=" + std::to_string(end) + ")";
        });
}

}  // namespace

void define_pieces(py::module_& module) {
    define_merged<Scan, rodalume_scan, rodalume_merge_scans, rodalume_scan_extent>(
        module, "Scan",
        "What rodalume.scan() found in a piece of a spectrum, or in several merged.\n\n"
        "Plain data: it pickles to a few bytes, so pieces may be scanned in other processes or\n"
        "on other machines of the same byte order.",
        "scanned",
        "merge(other) -> Scan\n\n"
        "A new scan of this scan's pieces and other's. The order of merging never matters; a piece\n"
        "merged twice counts twice, and rodalume.plan() then refuses the scan.");

    data_class<Plan, rodalume_plan>(module, "Plan",
                                    "The peak, final factor and water level of a whole spectrum, from "
                                    "rodalume.plan().\n\n"
                                    "Plain data: it pickles to a few bytes, so it may be sent to the processes "
                                    "that hold\nthe pieces, to rodalume.apply() there.")
        .def_property_readonly(
            "peak", [](const Plan& plan) { return figures_of(plan).peak; },
            "The peak magnitude of the reciprocal before scaling.")
        .def_property_readonly(
            "factor", [](const Plan& plan) { return figures_of(plan).factor; },
            "The final factor every word is multiplied by.")
        .def_property_readonly(
            "water_level_value",
            [](const Plan& plan) {
                int on = 0;
                float value = 0.0f;
                check(rodalume_plan_water_level(&plan.data, &on, nullptr, &value));
                return on ? std::optional<float>(value) : std::nullopt;
            },
            "The magnitude smaller ones are raised to; None when the water level is off.")
        .def_property_readonly(
            "norm", [](const Plan& plan) { return figures_of(plan).requested_factor; },
            "The norm asked for, rounded to float32 as the tool rounds its NORM.")
        .def_property_readonly(
            "words", [](const Plan& plan) { return figures_of(plan).words; }, "The words of the whole spectrum.")
        .def("__repr__", [](const Plan& plan) {
            const PlanFigures figures = figures_of(plan);
            return "rodalume.Plan(words=" + std::to_string(figures.words) +
                   ", peak=" + std::string(py::repr(py::float_(figures.peak))) +
                   ", factor=" + std::string(py::repr(py::float_(figures.factor))) + ")";
        });

    define_merged<Counts, rodalume_counts, rodalume_merge_counts, rodalume_counts_extent>(
        module, "Counts",
        "What rodalume.apply_counted() counted in a piece of a spectrum, or in several merged.\n\n"
        "Plain data: it pickles to a few bytes, so the counts of pieces applied in other processes\n"
        "or on other machines of the same byte order may come back to rodalume.summarize().",
        "applied",
        "merge(other) -> Counts\n\n"
        "New counts of these counts' pieces and other's. The order of merging never matters; a piece\n"
        "merged twice counts twice, and rodalume.summarize() then refuses the counts.");
}

}  // namespace rodalume_python
