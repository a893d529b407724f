// The whole of a run, as the program's main() makes it: separate from main()
// so that the fuzzing harnesses can make runs inside one process.
#pragma once

// Returns the exit status; prints what a run prints.
int rodalume_main(int argc, char** argv);
