#pragma once

#include <functional>
#include <memory>
#include <vector>

#include <juce_core/juce_core.h>

#include "audio/LoopbackCapture.h"

namespace quenwick
{

// Records what the computer plays into a WAV file in the private temporary folder, from the
// first audible sample on, for at most maxSeconds. While it runs it publishes a level, the
// elapsed time and a live waveform. start, stop, discard and copyWaveform belong to the message
// thread; the other queries may be called from any thread.
class SystemAudioRecorder
{
public:
    using CaptureFactory = std::function<std::unique_ptr<LoopbackCapture>()>;

    static constexpr double maxSeconds = 1200.0;
    static constexpr float soundThreshold = 0.004f;
    static constexpr int waveformCapacity = 27970; // points of 0.043 s: a little over maxSeconds

    SystemAudioRecorder(); // records the sound server's default output
    explicit SystemAudioRecorder (CaptureFactory makeCapture);
    ~SystemAudioRecorder(); // discards a running recording

    // True at once when already recording; otherwise false with the sentence to show.
    bool start (juce::String& error);

    // Ends the recording and hands its file over (the recorder forgets it); the empty string when
    // nothing was recording, or when the file could not be written completely, in which case it
    // is deleted and getFailure() says so.
    juce::String stop();

    // Ends the recording and deletes its file.
    void discard();

    bool isRecording() const;
    bool hasHeardSound() const;
    float getLevel() const;          // peak magnitude of the last block over every channel
    double getElapsedSeconds() const; // seconds written to the file

    // The newest min(maxPoints, points so far) points of the live waveform; returns their count.
    int copyWaveform (std::vector<float>& mins, std::vector<float>& maxs, int maxPoints) const;

    // Why the last stop returned no file although a recording ran; empty otherwise.
    juce::String getFailure() const;

    struct Impl;

private:
    std::unique_ptr<Impl> impl;

    JUCE_DECLARE_NON_COPYABLE (SystemAudioRecorder)
};

} // namespace quenwick
