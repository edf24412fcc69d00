#pragma once

#include <memory>

#include <juce_graphics/juce_graphics.h>

namespace quenwick
{

// A video's picture at the playhead: told the time, it decodes on a thread of its own and hands
// out the latest frame. The message thread calls every operation.
class VideoFrames
{
public:
    enum State { opening = 0, ready = 1, failed = 2 };

    virtual ~VideoFrames() = default;

    virtual int getState() const = 0;

    // Display aspect ratio of the visible picture; 16/9 until the format is known.
    virtual double getAspectRatio() const = 0;

    // The time whose frame should be shown; negative times count as 0.
    virtual void setPosition (double seconds) = 0;

    // The latest frame (a null image before the first) and its serial number, which rises by
    // one with every new frame.
    virtual juce::Image getLatestFrame (int& serial) const = 0;
};

// Starts decoding at once. Null when the path is empty or names no existing file.
std::unique_ptr<VideoFrames> createVideoFrames (const juce::String& path);

} // namespace quenwick
