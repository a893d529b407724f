// The whole of a run, as the program's main() makes it: separate from main()
// so that the fuzzing harnesses can make runs inside one process.
#pragma once

// Returns the exit status; prints what a run prints. Once a run's output is in
// place, every signal that can be held stays held in the calling thread when
// this returns, as the process is to end: a caller that goes on puts its
// signal mask back.
int rodalume_main(int argc, char** argv);
