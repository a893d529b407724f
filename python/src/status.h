// The library's status codes as Python exceptions.
#pragma once

namespace rodalume_python {

// Returns when `status` is RODALUME_OK; otherwise raises, with the library's
// message: MemoryError when out of memory, ValueError for everything else a
// caller can get wrong (counts, offsets, options, incomplete or foreign
// scans and plans).
void check(int status);

}  // namespace rodalume_python
