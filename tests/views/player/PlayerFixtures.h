#pragma once

#include <functional>

#include "model/TestLibrary.h"

namespace quenwick::test
{

// Track 1, "Take": 10 seconds of a steady tone, changed as the test wishes, loaded paused with
// its waveform in.
inline PlayerModel& openTake (TestLibrary& library, const std::function<void (Track&)>& edit = {})
{
    auto track = makeTrack (1, "Take", {}, 10.0);
    if (edit)
        edit (track);
    library.add (track, true);
    return library.open (1);
}

} // namespace quenwick::test
