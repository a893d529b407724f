// The whole of a run, as the program's main() makes it: separate from main()
// so that the fuzzing harnesses can make runs inside one process.
#pragma once

// Returns the exit status; prints what a run prints. The first call holds the
// ending signals in the calling thread for good and takes them on a thread of
// the tool's (signal_cleanup.h); once a run's output is in place, they no
// longer end the process, which is to end with the run's status.
int rodalume_main(int argc, char** argv);
