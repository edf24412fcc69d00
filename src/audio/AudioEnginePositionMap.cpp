// The position map: which source frame is heard at which ring position.

#include "audio/AudioEngine.h"

#include <algorithm>
#include <cmath>

#include "audio/AudioEngineRules.h"

namespace quenwick
{

using namespace enginerules;

double AudioEngine::mappedPositionLocked (juce::int64 ringPosition) const
{
    const auto e = entryAt (positionMap, ringPosition);
    if (e == positionMap.end())
        return stoppedPosition;

    const double frame = (double) (ringPosition - e->ringPosition) * e->sourceFramesPerOutputFrame + e->sourceFrame;
    return juce::jlimit (0.0, durationSeconds, frame / sourceSampleRate);
}

double AudioEngine::sourceFrameAtLocked (juce::int64 ringPosition) const
{
    const auto e = entryAt (positionMap, ringPosition);
    if (e == positionMap.end())
        return positionMap.empty() ? 0.0 : positionMap.front().sourceFrame;
    return (double) (ringPosition - e->ringPosition) * e->sourceFramesPerOutputFrame + e->sourceFrame;
}

// Source frames heard between two ring positions of the published audio (across loop wraps).
double AudioEngine::sourcePathLocked (juce::int64 from, juce::int64 to) const
{
    double path = 0.0;
    for (auto e = entryAt (positionMap, from); e != positionMap.end() && e->ringPosition < to; ++e)
    {
        const auto next = std::next (e);
        const auto end = std::min (to, next != positionMap.end() ? next->ringPosition : writePosition);
        const auto start = std::max (from, e->ringPosition);
        if (end > start)
            path += (double) (end - start) * e->sourceFramesPerOutputFrame;
    }
    return path;
}

// Map entries of a block: a copied one (copyStartFrame >= 0) starts at that source frame.
void AudioEngine::mapBlock (Lane& lane, std::vector<PositionMapEntry>& map, juce::int64 ringStart, int frames,
                            juce::int64 copyStartFrame, double rate)
{
    if (frames <= 0)
        return;
    if (copyStartFrame < 0)
        mapHeardFrames (lane, map, ringStart, frames, rate);
    else
        map.push_back ({ ringStart, (double) copyStartFrame, rate });
}

// The stretcher's output lags what it has read, and the reading may have jumped (loop wraps)
// in between: walk the segments so each entry names the source frame actually heard.
void AudioEngine::mapHeardFrames (Lane& lane, std::vector<PositionMapEntry>& map, juce::int64 ringStart, int frames, double rate)
{
    if (lane.numSegments == 0)
        addSegment (lane, 0, lane.sourcePosition);

    double heard = lane.streamHeard;
    const double end = (double) lane.streamRead;

    for (int done = 0; done < frames;)
    {
        while (lane.numSegments > 1 && (double) lane.segments[1].streamFrame <= heard)
        {
            std::copy (lane.segments.begin() + 1, lane.segments.begin() + lane.numSegments, lane.segments.begin());
            --lane.numSegments;
        }

        const auto& segment = lane.segments[0];
        const double source = (double) segment.sourceFrame + (std::min (heard, end) - (double) segment.streamFrame);

        if (heard >= end || rate <= 0.0)
        {
            // The stretcher's tail after the last input: it belongs to no later source frame.
            map.push_back ({ ringStart + done, source, 0.0 });
            break;
        }

        double limit = end;
        if (lane.numSegments > 1)
            limit = std::min (limit, (double) lane.segments[1].streamFrame);

        int piece = frames - done;
        const double framesToLimit = (limit - heard) / rate;
        if (framesToLimit < piece)
            piece = std::max (1, (int) std::ceil (framesToLimit));

        map.push_back ({ ringStart + done, source, rate });
        done += piece;
        heard += piece * rate;
    }

    lane.streamHeard = std::min (heard, end);
}

} // namespace quenwick
