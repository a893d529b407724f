// The cleanup a program gives its runs: the record of their temporary names
// (files/temporary_name.h) behind the C interface's opaque type.
#pragma once

#include "files/temporary_name.h"
#include "rodalume.h"

struct rodalume_cleanup {
    rodalume::TemporaryNames names;
};
