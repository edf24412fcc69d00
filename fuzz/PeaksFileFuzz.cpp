// The .peaks reader on any file: it refuses or gives 4096 points in each array.

#include <cstdlib>

#include "FuzzInputs.h"
#include "library/WaveformPeaks.h"

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    using namespace quenwick;

    const auto file = fuzz::writeInputFile (data, size, ".peaks");
    const auto peaks = readPeaksFile (file);
    if (peaks.has_value() && (peaks->mins.size() != (size_t) waveformPeaksPointCount || peaks->maxs.size() != peaks->mins.size()))
        std::abort();

    if (peaks.has_value())
        detectSilenceTrim (*peaks, 10.0);

    return 0;
}
