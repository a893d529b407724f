// The tool's whole safe run from an input file to an output file: the output
// opened first, outputs that would spoil something refused, the two streaming
// passes in bounded memory into an unnamed temporary output, the input
// checked unchanged, and the output renamed into place only when every word
// is written (and, with `strict`, no warning speaks against it).
//
// It prints nothing: what a caller shows along the way (progress, the lines
// printed before the second pass) it learns from a FileRunObserver, and the
// outcome comes back as a status, a Failure and the run's facts.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "files/failure.h"
#include "rodalume.h"
#include "files/spectrum_file.h"
#include "arithmetic/spectrum_steps.h"
#include "warnings.h"

namespace rodalume {

struct FileRunRequest {
    std::string input;   // "-" for standard input
    std::string output;  // never "-" nor standard output: refused
    PlanRequest plan;
    ByteOrder byte_order = ByteOrder::native;
    unsigned threads = 0;  // 0: one per core
    bool sync = false;
    bool strict = false;  // a warning about the output fails the run, nothing replaced
    // Off for callers that go on after the run (see OutputFile).
    bool hold_signals_once_committed = true;
};

// What a caller hears while the run goes on, in this order; each call comes
// from the calling thread. Every method does nothing by default.
class FileRunObserver {
public:
    virtual ~FileRunObserver() = default;
    // Where the stream copy counts its bytes and the passes their finished
    // words, from the run's threads; null for no counting.
    virtual std::atomic<std::uint64_t>* counter() { return nullptr; }
    // The output is open and is not a terminal.
    virtual void output_opened() {}
    // Phase 0 is the copy of a stream (words_total 0), then passes 1 and 2.
    virtual void phase_started(int /*pass*/, std::uint64_t /*words_total*/) {}
    virtual void phase_ended(bool /*completed*/) {}
    // The input is open and counted, and is not written into directly.
    virtual void input_counted(const SpectrumInput& /*input*/) {}
    // Before pass 1: how many passes the run makes, 2, or 1 when no word
    // depends on the peak (unscaled, no water level).
    virtual void passes_chosen(int /*passes*/) {}
    // The plan is made: after pass 1 and before pass 2, or after a run's one
    // pass.
    virtual void planned(const SpectrumReciprocal& /*plan*/) {}
    // Every other thread of the run is gone: the output is about to be
    // committed (or abandoned).
    virtual void passes_done() {}
};

struct FileRunResult {
    std::string input_path;   // as messages name them ("standard input" for "-")
    std::string output_path;
    std::uint64_t words = 0;
    unsigned trailing_bytes = 0;  // of a partial word the run ignored
    RunFacts facts;
    std::vector<Warning> warnings;  // as run_warnings() lists them
    const char* kernel = "";
    unsigned threads_run = 0;
    Failure failure;  // what went wrong, when the status is not RODALUME_OK
};

// Whether `warning` speaks against the output, as --strict understands it:
// the output's own warnings and the byte-order hint.
bool is_strict_warning(const Warning& warning);

// Runs the request; returns RODALUME_OK or RODALUME_ERROR_INPUT, _OUTPUT,
// _REFUSED or _STRICT with result.failure set. Throws std::bad_alloc when
// memory runs out.
int run_file(const FileRunRequest& request, FileRunObserver& observer, FileRunResult& result);

// Writes `n` words to `path`, in `byte_order`, the same safe way: unnamed
// temporary file renamed into place, nothing replaced on failure. Returns
// RODALUME_OK, RODALUME_ERROR_REFUSED or RODALUME_ERROR_OUTPUT with `failure`
// set.
int write_words_file(const std::string& path, const float* words, std::uint64_t n, ByteOrder byte_order,
                     Failure& failure);

}  // namespace rodalume
