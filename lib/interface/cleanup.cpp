/*
 * Creates, frees and triggers the temporary-name record behind rodalume_cleanup. Creation yields
 * null rather than throwing when allocation fails.
 */
#include "cleanup.h"

#include <new>

extern "C" rodalume_cleanup* rodalume_cleanup_create(void) { return new (std::nothrow) rodalume_cleanup; }

extern "C" void rodalume_cleanup_free(rodalume_cleanup* cleanup) { delete cleanup; }

extern "C" int rodalume_cleanup_remove(rodalume_cleanup* cleanup) {
    return cleanup && cleanup->names.remove_all_for_signal() ? 1 : 0;
}
