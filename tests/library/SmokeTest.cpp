/*
 * Checks that a default-constructed Track starts out with five bands.
 */
#include <gtest/gtest.h>
#include "library/LibraryRecords.h"
TEST (Smoke, TrackDefaults) { quenwick::Track t; EXPECT_EQ (t.bands.size(), 5u); }
