#pragma once

#include <memory>

#include <juce_core/juce_core.h>

namespace quenwick
{

// What the capture delivers: interleaved frames of 32-bit floats or of 16-bit (or other)
// integers, as the source has them.
struct LoopbackFormat
{
    double sampleRate = 0.0;
    int channels = 0;
    bool isFloat = true;
    int bitsPerSample = 32;
};

// A source of what the computer plays. open, start and close come from the thread that owns
// the recorder; read only from the capture thread, and never while open, start or close run.
class LoopbackCapture
{
public:
    virtual ~LoopbackCapture() = default;

    // Reaches the sound system and prepares capture without starting it; false with the
    // sentence to show otherwise.
    virtual bool open (juce::String& error) = 0;

    virtual LoopbackFormat getFormat() const = 0;

    // Starts delivering; false when the source would not start.
    virtual bool start() = 0;

    // Waits at most timeoutMs for what was captured and copies up to maxFrames frames of it into
    // dest (interleaved, in getFormat()'s layout). Returns the frames copied, 0 when nothing came
    // in time, or -1 when the capture broke down.
    virtual int read (void* dest, int maxFrames, int timeoutMs) = 0;

    // Stops and lets go of the sound system; open may be called again afterwards.
    virtual void close() = 0;
};

// The monitor of the sound server's default output (PulseAudio or PipeWire's Pulse server),
// as float samples, stereo (mono for a mono output) at the output's rate.
std::unique_ptr<LoopbackCapture> createPulseLoopbackCapture();

} // namespace quenwick
