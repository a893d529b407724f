// The outputs a run refuses to write, before it reads a word: those that
// would mix the spectrum with the lines a program prints (standard output,
// standard error, a terminal), and the input's own file written directly,
// which a second pass would overwrite while reading it. One place for the
// file run and the run by ranges.
#pragma once

#include <string>

#include "files/failure.h"
#include "files/output_file.h"
#include "files/spectrum_file.h"

namespace rodalume {

// The refusal of an output `path` that names standard output ("-", by
// custom) or the file standard output or standard error is, or none.
// /dev/null is exempt: there is nothing there to spoil.
MaybeFailure mixing_with_printed_lines(const std::string& path);

// The refusal of an open output that is a terminal, or none.
MaybeFailure refused_terminal(const OutputFile& output);

// The refusal of an output written directly into the input's own file, or
// none: an output replaced by renaming leaves the input's file alone, and a
// stream is read from its copy.
MaybeFailure writing_into_input(const OutputFile& output, const SpectrumInput& input);

}  // namespace rodalume
