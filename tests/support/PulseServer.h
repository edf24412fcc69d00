#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <thread>
#include <utility>
#include <vector>

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_core/juce_core.h>

#include "support/TempFolder.h"

namespace quenwick::test
{

// A private PulseAudio server with one 44.1 kHz stereo null sink as its default, for tests that
// play or record through a real sound server on a machine without a sound card. Each test
// process gets its own server and socket, so parallel test processes never share one.
// While it runs, PULSE_SERVER points this process (and ALSA's pulse plugin) at it, and the
// process-wide audio output is closed when it starts and ends. Message thread only.
class PulseServer
{
public:
    PulseServer();
    ~PulseServer();

    PulseServer (const PulseServer&) = delete;
    PulseServer& operator= (const PulseServer&) = delete;

    bool isRunning() const { return running; }

    // The server process's id (from its socket's peer), -1 when it cannot be asked.
    int pid() const;
    // Ends the server if it still runs and starts it again on the same socket, leaving the
    // process-wide output as it is: as a musician's sound server restarts. False when it did not come back.
    bool restart();
    const juce::String& error() const { return failure; }

    // "unix:<socket>": the server string a libpulse client connects with.
    juce::String serverString() const;
    static juce::String sinkName() { return "quenwick_test_sink"; }
    static juce::String monitorName() { return sinkName() + ".monitor"; }

private:
    void launch();

    TempFolder folder;
    std::unique_ptr<juce::ChildProcess> process;
    std::unique_ptr<ScopedEnv> serverEnv;
    bool running = false;
    juce::String failure;
};

// Records the null sink's monitor on a thread of its own, as float stereo at 44.1 kHz: kept
// for takeAudio, or handed chunk by chunk (interleaved frames) to a consumer on that thread.
// It asks the server for 10 ms fragments, which keeps the sink's own latency that short too;
// as parecord does (the server's default fragment), it leaves the sink's pace to the players.
class MonitorCapture
{
public:
    using Consumer = std::function<void (const float* interleaved, int frames)>;
    enum class Fragments { short10ms, serverDefault };

    explicit MonitorCapture (const PulseServer& server, Consumer consumer = {}, Fragments fragments = Fragments::short10ms);
    ~MonitorCapture();

    bool start();           // false when the monitor could not be opened
    void stop();            // idempotent
    juce::AudioBuffer<float> takeAudio(); // what was captured, after stop()

    // Counted as the frames arrive, so that a test can wait for what it wants heard instead of
    // for a fixed time: frames whose first channel is above the threshold, and the frames since
    // the last of them. Set the threshold before start().
    void watchLevel (float threshold) { watchThreshold = threshold; }
    int64_t loudFrames() const { return loud.load(); }
    int64_t quietFramesSinceLoud() const { return quietSinceLoud.load(); }
    int64_t framesCaptured() const { return captured.load(); }

    static constexpr double sampleRate = 44100.0;

private:
    juce::String server;
    Consumer consumer;
    Fragments fragments;
    void* stream = nullptr; // pa_simple
    std::thread thread;
    std::atomic<bool> keepGoing { false };
    std::vector<float> interleaved;
    float watchThreshold = 0.05f;
    std::atomic<int64_t> loud { 0 }, quietSinceLoud { 0 }, captured { 0 };
};

// Frequency of a clean periodic signal from its rising zero crossings, interpolated between
// samples, over frames [start, start + count). 0 when there are too few crossings.
double zeroCrossingFrequency (const float* samples, int start, int count, double sampleRate);

// Root mean square over frames [start, start + count).
float rmsOf (const float* samples, int start, int count);

// The loud stretch of a capture's first channel: from the first to the last sample above the
// threshold.
std::pair<int, int> loudStretch (const juce::AudioBuffer<float>& audio, float threshold);

// Frequency and level of 0.1 s windows across [first, last) of a channel, each the median over
// the windows, so that a dropout on a busy machine does not decide the result.
std::pair<double, float> medianToneOf (const juce::AudioBuffer<float>& audio, int channel, int first, int last);

} // namespace quenwick::test
