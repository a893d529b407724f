#include "spectrum_file.h"
#include <gtest/gtest.h>
