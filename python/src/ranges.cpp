/*
 * Binds the library's runs by range to Python: a RangeInput owns an open input handle, a
 * RangeOutput owns an output handle, and the input's scan and apply methods work on one span of
 * words. Plain data that crosses to Python goes as bytes, Scan or Counts: the run key, identity,
 * fingerprints, share and results. Handles stay in their own objects. A run draws one key, scans
 * each range into a Scan and its fingerprints, then applies a plan to the same range with the same
 * key and fingerprints. The output it writes into is created once, opened elsewhere from its
 * share, and committed against the input. Each library call that can block runs with the GIL
 * released, and its status goes through check() only after the GIL is held again.
 */
#include "ranges.h"

#include <pybind11/stl.h>

#include <rodalume.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "files.h"
#include "pieces.h"
#include "plain_data.h"
#include "status.h"

namespace rodalume_python {

namespace py = pybind11;

namespace {

// A negative Python int raises ValueError naming the argument ("first must be 0 or more") instead
// of wrapping to a huge unsigned count or offset.
std::uint64_t unsigned_of(std::int64_t value, const char* name) {
    if (value < 0) throw py::value_error(std::string("rodalume: ") + name + " must be 0 or more");
    return static_cast<std::uint64_t>(value);
}

class RangeInput {
public:
    RangeInput(py::handle path, rodalume_byte_order order, const std::optional<py::bytes>& expected) {
        // The path and the identity become C++ values before the GIL is released, since no Python
        // object may be touched without it.
        const std::string name = path_of(path, "RangeInput", "path");
        std::optional<rodalume_input_identity> identity;
        // Only the identity's size is checked here; when `expected` is None, nullptr is passed to
        // the open call.
        if (expected) identity = data_of<rodalume_input_identity>(*expected, "an identity");
        int status;
        {
            py::gil_scoped_release release;
            status = rodalume_range_input_open(name.c_str(), order, identity ? &*identity : nullptr, &handle_);
        }
        // Raising needs the GIL, so the status is checked only after the released block ends.
        check(status);
    }
    ~RangeInput() { close(); }
    RangeInput(const RangeInput&) = delete;
    RangeInput& operator=(const RangeInput&) = delete;

    rodalume_range_input* handle() const {
        if (!handle_) throw py::value_error("rodalume: the input is closed");
        return handle_;
    }
    py::bytes identity() const {
        rodalume_input_identity identity;
        check(rodalume_range_input_identity(handle(), &identity));
        return bytes_of(identity);
    }
    // Both Python properties words and trailing_bytes call this, so each read fetches the identity
    // again and splits it with rodalume_input_identity_words.
    std::pair<std::uint64_t, unsigned> words() const {
        rodalume_input_identity identity;
        check(rodalume_range_input_identity(handle(), &identity));
        std::uint64_t words = 0;
        unsigned trailing = 0;
        check(rodalume_input_identity_words(&identity, &words, &trailing));
        return {words, trailing};
    }
    // The handle is nulled before the library call, so any later handle() raises "the input is
    // closed", and the destructor's close passes null.
    void close() { rodalume_range_input_close(std::exchange(handle_, nullptr)); }

private:
    rodalume_range_input* handle_ = nullptr;
};

// Always built from a handle made by create or open below; Python has no constructor for it.
class RangeOutput {
public:
    explicit RangeOutput(rodalume_range_output* handle) : handle_(handle) {}
    ~RangeOutput() { rodalume_range_output_close(handle_); }
    RangeOutput(const RangeOutput&) = delete;
    RangeOutput& operator=(const RangeOutput&) = delete;

    rodalume_range_output* handle() const {
        if (!handle_) throw py::value_error("rodalume: the output is closed");
        return handle_;
    }
    // Set before the call returns to Python, so that an exception raised as
    // it returns (a signal's) can tell the output is in place.
    void commit(const RangeInput& input) {
        int status;
        {
            py::gil_scoped_release release;
            status = rodalume_range_output_commit(handle(), input.handle());
        }
        committed_ = status == RODALUME_OK;
        check(status);
    }
    bool committed() const { return committed_; }
    void close() {
        // Unlike RangeInput::close, a failing close raises here; the destructor's close ignores
        // its status.
        const int status = rodalume_range_output_close(std::exchange(handle_, nullptr));
        check(status);
    }

private:
    rodalume_range_output* handle_;
    bool committed_ = false;
};

std::pair<Scan, py::bytes> scan_range(const RangeInput& input, const py::bytes& key_bytes, std::int64_t first,
                                      std::int64_t words) {
    const auto key = data_of<rodalume_run_key>(key_bytes, "a run key");
    const std::uint64_t start = unsigned_of(first, "first"), count = unsigned_of(words, "words");
    // The buffer is a string so that its bytes become the returned py::bytes directly:
    // RODALUME_RANGE_FINGERPRINTS(count) values of 8 bytes each.
    std::string fingerprints(RODALUME_RANGE_FINGERPRINTS(count) * sizeof(std::uint64_t), '\0');
    Scan scan;
    int status;
    {
        py::gil_scoped_release release;
        status = rodalume_range_scan(input.handle(), &key, start, count, &scan.data,
                                     reinterpret_cast<std::uint64_t*>(fingerprints.data()));
    }
    check(status);
    return {scan, py::bytes(fingerprints)};
}

Counts apply_range(const RangeInput& input, const py::bytes& key_bytes, const Plan& plan, std::int64_t first,
                   std::int64_t words, const py::bytes& fingerprint_bytes, const RangeOutput& output) {
    const auto key = data_of<rodalume_run_key>(key_bytes, "a run key");
    const std::uint64_t start = unsigned_of(first, "first"), count = unsigned_of(words, "words");
    const std::string fingerprints = fingerprint_bytes;
    // Fingerprints must be exactly as long as scan_range makes them for this word count, so those
    // scanned for a different count are refused before the library sees them.
    if (fingerprints.size() != RODALUME_RANGE_FINGERPRINTS(count) * sizeof(std::uint64_t)) {
        throw py::value_error("rodalume: fingerprints not of a range of " + std::to_string(count) + " words");
    }
    Counts counts;
    int status;
    {
        py::gil_scoped_release release;
        status = rodalume_range_apply(input.handle(), &key, &plan.data, start, count,
                                      reinterpret_cast<const std::uint64_t*>(fingerprints.data()), output.handle(),
                                      &counts.data);
    }
    check(status);
    return counts;
}

}  // namespace

void define_ranges(py::module_& module) {
    module.def(
        "draw_run_key",
        [] {
            rodalume_run_key key;
            check(rodalume_run_key_draw(&key));
            return bytes_of(key);
        },
        "The library's rodalume_run_key_draw(): a new run key, as bytes.");
    // `expected` defaults to None, which the optional caster turns into an empty optional.
    // __enter__ returns the same object by reference. __exit__ closes the input and returns None,
    // so exceptions inside a with block still propagate.
    py::class_<RangeInput>(module, "RangeInput", "The library's rodalume_range_input: an input read by range.")
        .def(py::init<py::handle, rodalume_byte_order, const std::optional<py::bytes>&>(), py::arg("path"),
             py::arg("byte_order"), py::arg("expected") = py::none())
        .def("identity", &RangeInput::identity)
        .def_property_readonly("words", [](const RangeInput& input) { return input.words().first; })
        .def_property_readonly("trailing_bytes", [](const RangeInput& input) { return input.words().second; })
        .def("scan", &scan_range, py::arg("key"), py::arg("first"), py::arg("words"))
        .def("apply", &apply_range, py::arg("key"), py::arg("plan"), py::arg("first"), py::arg("words"),
             py::arg("fingerprints"), py::arg("output"))
        .def("close", &RangeInput::close)
        .def(
            "__enter__", [](RangeInput& input) -> RangeInput& { return input; }, py::return_value_policy::reference)
        .def("__exit__", [](RangeInput& input, py::args) { input.close(); });
    py::class_<RangeOutput>(module, "RangeOutput", "The library's rodalume_range_output: an output written by range.")
        .def_static(
            "create",
            [](py::handle path, const RangeInput& input, bool sync) {
                const std::string name = path_of(path, "RangeOutput", "path");
                rodalume_range_output* handle = nullptr;
                rodalume_output_share share;
                int status;
                {
                    py::gil_scoped_release release;
                    status = rodalume_range_output_create(name.c_str(), input.handle(), sync, nullptr, &handle, &share);
                }
                check(status);
                // The share bytes returned with the output are what open() takes, in any process,
                // to reach the same output.
                return std::make_pair(std::make_unique<RangeOutput>(handle), bytes_of(share));
            },
            py::arg("path"), py::arg("input"), py::arg("sync"))
        .def_static(
            "open",
            [](const py::bytes& share_bytes) {
                // As with every byte argument here, only the share's size is checked.
                const auto share = data_of<rodalume_output_share>(share_bytes, "a share");
                rodalume_range_output* handle = nullptr;
                int status;
                {
                    py::gil_scoped_release release;
                    status = rodalume_range_output_open(&share, &handle);
                }
                check(status);
                return std::make_unique<RangeOutput>(handle);
            },
            py::arg("share"))
        .def("commit", &RangeOutput::commit, py::arg("input"))
        .def_property_readonly("committed", &RangeOutput::committed)
        .def("close", &RangeOutput::close);
}

}  // namespace rodalume_python
