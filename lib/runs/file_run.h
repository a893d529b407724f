// The tool's whole safe run from an input file to an output file: the output
// opened first, outputs that would spoil something refused, the two streaming
// passes in bounded memory into an unnamed temporary output, the input
// checked unchanged, and the output renamed into place only when every word
// is written (and, with `strict`, no warning speaks against it).
//
// It prints nothing: what a caller shows along the way (progress, the lines
// printed before the second pass) it learns from a FileRunObserver, and the
// outcome comes back as a Failure, whose kind says what went wrong, and the
// run's facts.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "arithmetic/spectrum_steps.h"
#include "files/failure.h"
#include "files/spectrum_file.h"
#include "files/temporary_name.h"
#include "run_settings.h"
#include "warnings.h"

namespace rodalume {

struct FileRunRequest {
    std::string input;   // "-" for standard input
    std::string output;  // never "-" nor standard output or error: refused
    RunSettings settings;
    // Where the names of the run's temporary files are recorded, for a
    // signal to remove; null for nowhere.
    TemporaryNames* temporary_names = nullptr;
    // Once raised, the run stops soon and fails as cancelled, nothing
    // replaced; null when it cannot be.
    const std::atomic<bool>* cancelled = nullptr;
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
    // `passes` is how many the run makes, 2, or 1 when no word depends on
    // the peak (unscaled, no water level); 0 for the copy, before it is known.
    virtual void phase_started(int /*pass*/, int /*passes*/, std::uint64_t /*words_total*/) {}
    virtual void phase_ended(bool /*completed*/) {}
    // The input is open and counted, and is not written into directly.
    virtual void input_counted(const SpectrumInput& /*input*/) {}
    // The plan is made: after pass 1 and before pass 2, or after a run's one
    // pass.
    virtual void planned(const SpectrumReciprocal& /*plan*/) {}
    // Every other thread of the run is gone: the output is about to be
    // committed (or abandoned).
    virtual void passes_done() {}
    // The output is in place: the run succeeds.
    virtual void output_in_place() {}
};

struct FileRunResult {
    std::string input_path;  // as messages name them ("standard input" for "-")
    std::string output_path;
    std::uint64_t words = 0;
    unsigned trailing_bytes = 0;  // of a partial word the run ignored
    RunFacts facts;
    std::vector<Warning> warnings;  // as run_warnings() lists them
    const char* kernel = "";
    unsigned threads_run = 0;
};

// Runs the request; empty when the output is in place. A failure of kind
// `strict` comes with the result's warnings set. Throws std::bad_alloc when
// memory runs out.
MaybeFailure run_file(const FileRunRequest& request, FileRunObserver& observer, FileRunResult& result);

// Writes `n` words to `path`, in `byte_order`, the same safe way: unnamed
// temporary file renamed into place, nothing replaced on failure. The
// observer hears of the output opened, the writing as pass 1 of 1 and the
// output in place; once `cancelled` is raised, the write stops and fails as
// cancelled. `names` and `cancelled` may be null.
MaybeFailure write_words_file(const std::string& path, const float* words, std::uint64_t n, ByteOrder byte_order,
                              FileRunObserver& observer, TemporaryNames* names, const std::atomic<bool>* cancelled);

}  // namespace rodalume
