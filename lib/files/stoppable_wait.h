// The waits of a run on what another program does: a FIFO's other end to
// open it, a pipe or terminal to send something, a reader to take what is
// written. Each waits in short slices and looks at the caller's request to
// stop between them, so that a run stuck on a quiet or stalled peer stops
// within a slice of being asked; a signal that cuts a slice short (EINTR,
// whatever SA_RESTART says) only starts the next one.
#pragma once

#include <atomic>
#include <string>

namespace rodalume {

// Whether `fd` became ready for `events` (POLLIN or POLLOUT; an error or the
// other end gone count as ready, for the read or write to report); false once
// `stop` is raised. `stop` may be null: the wait then ends only when ready.
bool wait_until_ready(int fd, short events, const std::atomic<bool>* stop);

// open(`path`, `flags` | O_NONBLOCK), except that a FIFO opened for writing
// waits in slices for its reader, as open() would without O_NONBLOCK (a FIFO
// opened for reading opens at once, its writer waited for by the reads). The
// descriptor stays nonblocking. -1 with errno set on failure; -1 with
// `stopped` set once `stop` is raised.
int open_without_blocking(const std::string& path, int flags, const std::atomic<bool>* stop, bool& stopped);

}  // namespace rodalume
