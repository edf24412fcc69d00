#include <cmath>
#include <vector>

#include <gtest/gtest.h>

#include <juce_audio_basics/juce_audio_basics.h>

#include "audio/StretchHandle.h"
#include "support/AudioFixtures.h"
#include "support/PulseServer.h"

namespace quenwick::test
{
namespace
{

// Tone between `from` and `to` (frames), silence elsewhere; the right channel a fifth above.
juce::AudioBuffer<float> toneBurst (int frames, int from, int to, double frequency)
{
    juce::AudioBuffer<float> source (2, frames);
    source.clear();
    for (int ch = 0; ch < 2; ++ch)
        for (int n = from; n < std::min (to, frames); ++n)
            source.setSample (ch, n, 0.5f * (float) std::sin (juce::MathConstants<double>::twoPi * frequency * (ch == 0 ? 1.0 : 1.5)
                                                              * (n - from) / fixtureRate));
    return source;
}

struct Stretched
{
    juce::AudioBuffer<float> output;
    int latency = 0;
};

// Seeks to `position` with the frames before it, then feeds the source on in the engine's
// block sizes and collects exactly what the handle writes.
Stretched runStretch (StretchHandle* handle, const juce::AudioBuffer<float>& source, int position, double speed, int totalOut)
{
    const int channels = source.getNumChannels();
    std::vector<const float*> in ((size_t) channels);

    const int preRoll = std::min (stretchInputLatency (handle), position);
    for (int ch = 0; ch < channels; ++ch)
        in[(size_t) ch] = source.getReadPointer (ch, position - preRoll);
    stretchSeek (handle, in.data(), preRoll, speed);

    Stretched result;
    result.latency = stretchOutputLatency (handle);
    result.output.setSize (channels, totalOut);
    result.output.clear();

    // Output blocks land in a larger buffer filled with a marker: nothing beyond the asked
    // count may be touched.
    juce::AudioBuffer<float> block (channels, 1024 + 16);
    std::vector<float*> out ((size_t) channels);
    double carry = 0.0;
    int read = position;
    for (int written = 0; written < totalOut;)
    {
        const double want = speed * 1024 + carry;
        const int inFrames = std::min ((int) want, source.getNumSamples() - read);
        if (inFrames <= 0)
            break;
        carry = want - (int) want;
        const int outFrames = std::min ((int) std::lround (inFrames / speed), 1024);

        for (int ch = 0; ch < channels; ++ch)
        {
            in[(size_t) ch] = source.getReadPointer (ch, read);
            juce::FloatVectorOperations::fill (block.getWritePointer (ch), 99.0f, block.getNumSamples());
            out[(size_t) ch] = block.getWritePointer (ch);
        }
        stretchProcess (handle, in.data(), inFrames, out.data(), outFrames);
        read += inFrames;

        for (int ch = 0; ch < channels; ++ch)
        {
            EXPECT_EQ (block.getSample (ch, outFrames), 99.0f) << "wrote past the asked count";
            EXPECT_NE (block.getSample (ch, outFrames - 1), 99.0f) << "left an asked frame unwritten";
        }

        const int n = std::min (outFrames, totalOut - written);
        for (int ch = 0; ch < channels; ++ch)
            result.output.copyFrom (ch, written, block, ch, 0, n);
        written += n;
    }
    return result;
}

int firstAbove (const float* x, int from, int count, float threshold)
{
    for (int i = from; i < count; ++i)
        if (std::abs (x[i]) >= threshold)
            return i;
    return -1;
}

int lastAbove (const float* x, int count, float threshold)
{
    for (int i = count - 1; i >= 0; --i)
        if (std::abs (x[i]) >= threshold)
            return i;
    return -1;
}

TEST (StretchHandle, NullHandleIsIgnored)
{
    stretchDestroy (nullptr);
    stretchReset (nullptr);
    stretchSetTransposeSemitones (nullptr, 3.0f, 8000.0f);
    stretchProcess (nullptr, nullptr, 10, nullptr, 10);
    stretchFlush (nullptr, nullptr, 10);
    stretchSeek (nullptr, nullptr, 0, 1.0);
    EXPECT_EQ (stretchInputLatency (nullptr), 0);
    EXPECT_EQ (stretchOutputLatency (nullptr), 0);
}

// The output after a seek starts with stretchOutputLatency() frames of silence and then runs
// in step with the input: an onset and an end of the tone land where speed says, and the pitch
// moves by the transposition only.
TEST (StretchHandle, ExactCountsAlignedOutputAndPitch)
{
    const struct { double speed; float semitones; StretchEngine engine; } cases[] = {
        { 0.5, 0.0f, StretchEngine::finer },
        { 0.5, 3.0f, StretchEngine::finer },
        { 1.0, 3.0f, StretchEngine::finer },
        { 0.75, -5.0f, StretchEngine::finer },
        { 0.75, 0.5f, StretchEngine::finer },   // 50 cents
        { 1.5, 0.0f, StretchEngine::finer },
        { 2.0, 12.0f, StretchEngine::finer },
        { 0.5, 3.0f, StretchEngine::faster },
        { 1.25, 0.0f, StretchEngine::faster },
    };

    const int onsetFrame = 30000, endFrame = 30000 + (int) (3.0 * fixtureRate);
    const auto source = toneBurst (endFrame + 3 * (int) fixtureRate, onsetFrame, endFrame, 440.0);
    const int position = onsetFrame - 4410;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.speed) + " x, " + juce::String (c.semitones) + " semitones, "
                      + (c.engine == StretchEngine::finer ? "finer" : "faster"));
        auto* handle = stretchCreate (2, fixtureRate, c.engine);
        stretchSetTransposeSemitones (handle, c.semitones, 8000.0f);

        const int toEnd = (int) std::lround ((endFrame - position) / c.speed);
        const auto result = runStretch (handle, source, position, c.speed, toEnd + (int) (0.5 * fixtureRate) + 20000);
        EXPECT_GT (result.latency, 0);
        const float* left = result.output.getReadPointer (0);
        const int total = result.output.getNumSamples();

        // Nothing but silence while the latency runs out.
        EXPECT_LT (result.output.getMagnitude (0, 0, result.latency), 1.0e-6f);

        const int tolerance = (int) (std::max (0.025, 0.006 / c.speed) * fixtureRate);
        const int onset = firstAbove (left, 0, total, 0.2f);
        EXPECT_NEAR (onset - result.latency, 4410.0 / c.speed, tolerance);
        const int end = lastAbove (left, total, 0.2f);
        EXPECT_NEAR (end - result.latency, toEnd, tolerance);

        // The faster engine transposes a few hertz off.
        const double expected = 440.0 * std::pow (2.0, c.semitones / 12.0);
        const double slack = c.engine == StretchEngine::finer ? 0.003 : 0.01;
        const int middle = (onset + end) / 2;
        EXPECT_NEAR (zeroCrossingFrequency (left, middle - 10000, 20000, fixtureRate), expected, expected * slack);
        EXPECT_NEAR (zeroCrossingFrequency (result.output.getReadPointer (1), middle - 10000, 20000, fixtureRate),
                     expected * 1.5, expected * 1.5 * slack);

        stretchDestroy (handle);
    }
}

TEST (StretchHandle, OneChannelHandleTakesOnePointer)
{
    auto* handle = stretchCreate (1, fixtureRate);
    const auto stereo = toneBurst (4 * (int) fixtureRate, 0, 4 * (int) fixtureRate, 330.0);
    juce::AudioBuffer<float> mono (1, stereo.getNumSamples());
    mono.copyFrom (0, 0, stereo, 0, 0, stereo.getNumSamples());

    const auto result = runStretch (handle, mono, 20000, 0.5, 3 * (int) fixtureRate);
    ASSERT_EQ (result.output.getNumChannels(), 1);
    EXPECT_NEAR (zeroCrossingFrequency (result.output.getReadPointer (0), (int) fixtureRate, (int) fixtureRate, fixtureRate), 330.0, 1.0);
    stretchDestroy (handle);
}

// The end of the input is reached: flushing gives back the output the stretcher still owes,
// then silence, and the handle goes on working afterwards.
TEST (StretchHandle, FlushDrainsAndKeepsTheHandleUsable)
{
    auto* handle = stretchCreate (2, fixtureRate);
    stretchSetTransposeSemitones (handle, 0.0f, 8000.0f);
    const int frames = 2 * (int) fixtureRate;
    const auto source = toneBurst (frames, 0, frames, 440.0);

    // The tone up to the last input frame, at speed 1.
    const auto played = runStretch (handle, source, 0, 1.0, frames);
    const int latency = played.latency;

    juce::AudioBuffer<float> tail (2, latency + 8192);
    tail.clear();
    for (int done = 0; done < tail.getNumSamples(); done += 1024)
    {
        float* out[] = { tail.getWritePointer (0, done), tail.getWritePointer (1, done) };
        stretchFlush (handle, out, std::min (1024, tail.getNumSamples() - done));
    }

    // The owed output carries the tone to its end, then it stops.
    const int end = lastAbove (tail.getReadPointer (0), tail.getNumSamples(), 0.2f);
    EXPECT_NEAR (end, latency, 0.02 * fixtureRate);
    EXPECT_LT (tail.getMagnitude (0, latency + 4096, 4096), 0.01f);

    // Still usable: a new stretch from a seek sounds again.
    const auto again = runStretch (handle, source, 10000, 0.5, latency + 22050);
    EXPECT_GT (again.output.getRMSLevel (0, latency + 4410, 8820), 0.3f);
    stretchDestroy (handle);
}

TEST (StretchHandle, ProcessAfterResetStartsWithoutPrecedingInput)
{
    auto* handle = stretchCreate (2, fixtureRate);
    const auto source = toneBurst ((int) fixtureRate * 2, 0, (int) fixtureRate * 2, 440.0);
    stretchReset (handle);

    juce::AudioBuffer<float> out (2, 20 * 1024);
    int read = 0;
    for (int block = 0; block < 20; ++block)
    {
        const float* in[] = { source.getReadPointer (0, read), source.getReadPointer (1, read) };
        float* o[] = { out.getWritePointer (0, block * 1024), out.getWritePointer (1, block * 1024) };
        stretchProcess (handle, in, 1024, o, 1024);
        read += 1024;
    }

    const int latency = stretchOutputLatency (handle);
    EXPECT_LT (out.getMagnitude (0, 0, latency), 1.0e-6f);
    EXPECT_NEAR (zeroCrossingFrequency (out.getReadPointer (0), latency + 4096, 8192, fixtureRate), 440.0, 1.0);
    stretchDestroy (handle);
}

TEST (StretchHandle, LatenciesFollowSpeedAndPitch)
{
    auto* handle = stretchCreate (2, fixtureRate);
    EXPECT_GT (stretchInputLatency (handle), 0);

    const float silence[1024] = {};
    const float* in[] = { silence, silence };
    stretchSeek (handle, in, 1024, 1.0);
    const int atNormalSpeed = stretchOutputLatency (handle);
    stretchSeek (handle, in, 1024, 0.5);
    const int atHalfSpeed = stretchOutputLatency (handle);
    stretchSetTransposeSemitones (handle, 12.0f, 0.0f);
    stretchSeek (handle, in, 1024, 0.5);
    const int atHalfSpeedOctaveUp = stretchOutputLatency (handle);

    // Slower output lags by more output frames, and so does a wider transposition.
    EXPECT_GT (atHalfSpeed, atNormalSpeed);
    EXPECT_GT (atHalfSpeedOctaveUp, atHalfSpeed);
    stretchDestroy (handle);
}


// Restarted in the middle of music (a change of speed or pitch while playing), the output is
// silent while the latency runs out and then sounds at once: transposing up, the finer engine's
// own start is longer than it says.
TEST (StretchHandle, AfterMusicTheOutputSoundsRightAfterTheLatency)
{
    const auto source = toneBurst ((int) (6.0 * fixtureRate), 0, (int) (6.0 * fixtureRate), 440.0);
    for (auto engine : { StretchEngine::finer, StretchEngine::faster })
    {
        for (double speed : { 0.25, 1.0, 2.0 })
        {
            for (float semitones : { -24.0f, 0.5f, 7.0f, 12.0f, 24.0f })
            {
                SCOPED_TRACE (juce::String (speed) + " x, " + juce::String (semitones) + " semitones, "
                              + (engine == StretchEngine::finer ? "finer" : "faster"));
                auto* handle = stretchCreate (2, fixtureRate, engine);
                stretchSetTransposeSemitones (handle, semitones, 8000.0f);
                const auto result = runStretch (handle, source, 20000, speed, 60000);
                const int latency = result.latency;
                EXPECT_LT (result.output.getMagnitude (0, 0, latency), 1.0e-6f);

                // Every 10 ms window after the latency carries the tone.
                for (int w = latency; w + 441 < result.output.getNumSamples(); w += 441)
                    ASSERT_GT (result.output.getMagnitude (0, w, 441), 0.05f) << "silent at " << w - latency << " after the latency";
                stretchDestroy (handle);
            }
        }
    }
}

// Callers that change the ratio on every call, or hand over a few frames at a time: the
// handle still takes and gives exactly what it is asked, never falls silent while input
// flows, and keeps its output in step with the input (an onset and an end of the tone land
// where the summed counts put them).
TEST (StretchHandle, RatioOfEveryCallAndTinyCalls)
{
    const struct { const char* name; double speed; float semitones; int minOut, maxOut; double spread; } cases[] = {
        { "512-frame calls, input between 0.25 and 2 of the output", 0.0, 0.0f, 512, 512, 0.0 },
        { "speed 0.35 in 512-frame calls", 0.35, 0.0f, 512, 512, 0.0 },
        { "speed 0.5, calls of 1 to 16 frames", 0.5, 0.0f, 1, 16, 0.0 },
        { "speed 1.5 at +7 semitones, calls of 1 to 16 frames", 1.5, 7.0f, 1, 16, 0.0 },
        { "speed 0.75, each call 30 % off either way", 0.75, -3.0f, 256, 768, 0.3 },
    };

    const int onsetFrame = 20000, endFrame = onsetFrame + (int) (4.0 * fixtureRate);
    const auto source = toneBurst (endFrame + 3 * (int) fixtureRate, onsetFrame, endFrame, 440.0);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        juce::Random random (42);
        auto* handle = stretchCreate (2, fixtureRate);
        stretchSetTransposeSemitones (handle, c.semitones, 8000.0f);

        // The first case seeks at the mean ratio it then scatters around.
        const double seekSpeed = c.speed > 0.0 ? c.speed : 1.0 / 1.6;
        const int position = onsetFrame - 4410;
        const float* before[] = { source.getReadPointer (0, position - 4096), source.getReadPointer (1, position - 4096) };
        stretchSeek (handle, before, 4096, seekSpeed);
        const int latency = stretchOutputLatency (handle);

        // Output frame k of the handle belongs to input frame inputAt[k - latency].
        std::vector<double> inputAt;
        juce::AudioBuffer<float> output (2, (int) (24.0 * fixtureRate));
        output.clear();
        juce::AudioBuffer<float> block (2, 1024 + 16);
        int read = position, written = 0;
        double wanted = 0.0;
        while (written + 1024 < output.getNumSamples() && read + 2048 < source.getNumSamples() && read < endFrame + 2 * (int) fixtureRate)
        {
            const int out = c.minOut + random.nextInt (c.maxOut - c.minOut + 1);
            int in;
            if (c.speed <= 0.0)
            {
                in = (int) std::lround (out * (0.25 + 1.75 * random.nextDouble()));
            }
            else
            {
                // The counts follow the speed, each call scattered by up to the spread.
                wanted += out * c.speed * (1.0 + c.spread * (2.0 * random.nextDouble() - 1.0));
                in = (int) wanted - (read - position);
                in = std::max (0, in);
            }

            for (int ch = 0; ch < 2; ++ch)
                juce::FloatVectorOperations::fill (block.getWritePointer (ch), 99.0f, block.getNumSamples());
            const float* ins[] = { source.getReadPointer (0, read), source.getReadPointer (1, read) };
            float* outs[] = { block.getWritePointer (0), block.getWritePointer (1) };
            stretchProcess (handle, ins, in, outs, out);

            ASSERT_EQ (block.getSample (0, out), 99.0f) << "wrote past the asked count";
            ASSERT_NE (block.getSample (1, out - 1), 99.0f) << "left an asked frame unwritten";
            for (int i = 0; i < out; ++i)
                inputAt.push_back ((read - position) + (double) in * i / out);
            for (int ch = 0; ch < 2; ++ch)
                output.copyFrom (ch, written, block, ch, 0, out);
            read += in;
            written += out;
        }

        const float* left = output.getReadPointer (0);
        // Where the handle should put an input frame: the first output frame that carries it.
        const auto expectedAt = [&] (double inputFrame)
        {
            const auto it = std::lower_bound (inputAt.begin(), inputAt.end(), inputFrame);
            return (int) (it - inputAt.begin()) + latency;
        };
        const int expectedOnset = expectedAt (4410.0), expectedEnd = expectedAt (endFrame - position);
        ASSERT_LT (expectedEnd + 8820, written) << "too little output to see the end of the tone";

        const int tolerance = (int) (0.03 * fixtureRate / std::min (1.0, seekSpeed));
        EXPECT_NEAR (firstAbove (left, 0, written, 0.2f), expectedOnset, tolerance);
        EXPECT_NEAR (lastAbove (left, expectedEnd + 8820, 0.2f), expectedEnd, tolerance);

        // No window of 0.1 s falls silent between the two.
        int silent = 0, windows = 0;
        for (int w = expectedOnset + tolerance; w + 4410 < expectedEnd - tolerance; w += 4410, ++windows)
            if (output.getMagnitude (0, w, 4410) < 0.05f)
                ++silent;
        EXPECT_GT (windows, 10);
        EXPECT_EQ (silent, 0) << "of " << windows << " windows";

        const double expectedHz = 440.0 * std::pow (2.0, c.semitones / 12.0);
        const int middle = (expectedOnset + expectedEnd) / 2;
        EXPECT_NEAR (zeroCrossingFrequency (left, middle - 8820, 17640, fixtureRate), expectedHz, expectedHz * 0.01);
        stretchDestroy (handle);
    }
}

// A caller that picks a new ratio and a new size for every call, against a steady sine: the
// output never falls silent and never clicks, however the ratio jumps (it did both, after
// some 130,000 frames).
TEST (StretchHandle, NewRatioAndSizeOnEveryCallStayContinuous)
{
    // The seek's speed is the one the caller starts with; after it, anything goes.
    const struct { double seekSpeed; float semitones; StretchEngine engine; unsigned seed; } cases[] = {
        { 1.0, 0.0f, StretchEngine::finer, 1 },
        { 2.0, 0.0f, StretchEngine::finer, 2 },
        { 1.0, 7.0f, StretchEngine::finer, 3 },
        { 1.0, -12.0f, StretchEngine::finer, 4 },
        { 0.5, 24.0f, StretchEngine::finer, 5 },
        { 1.0, 0.0f, StretchEngine::faster, 6 },
    };

    const int sourceFrames = 40 * (int) fixtureRate;
    const auto source = toneBurst (sourceFrames, 0, sourceFrames, 440.0);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.seekSpeed) + " x at the seek, " + juce::String (c.semitones) + " semitones, " + (c.engine == StretchEngine::finer ? "finer" : "faster")
                      + ", seed " + juce::String (c.seed));
        juce::Random random ((juce::int64) c.seed);
        auto* handle = stretchCreate (2, fixtureRate, c.engine);
        stretchSetTransposeSemitones (handle, c.semitones, 8000.0f);
        const float* before[] = { source.getReadPointer (0), source.getReadPointer (1) };
        stretchSeek (handle, before, 4096, c.seekSpeed);
        const int latency = stretchOutputLatency (handle);

        juce::AudioBuffer<float> output (2, (int) (20.0 * fixtureRate) + latency);
        int read = 4096, written = 0;
        for (;;)
        {
            // Speed 0.25 to 2 and 1 to 4096 output frames, new for every call.
            const int out = 1 + random.nextInt (4096);
            const int in = (int) std::lround (out * (0.25 + 1.75 * random.nextDouble()));
            if (written + out > output.getNumSamples() || read + in > sourceFrames)
                break;
            const float* ins[] = { source.getReadPointer (0, read), source.getReadPointer (1, read) };
            float* outs[] = { output.getWritePointer (0, written), output.getWritePointer (1, written) };
            stretchProcess (handle, ins, in, outs, out);
            read += in;
            written += out;
        }
        stretchDestroy (handle);
        ASSERT_GT (written, (int) (19.0 * fixtureRate) + latency);

        // Past the latency and the first window of the tone: no 10 ms window without it...
        const int from = latency + 4410;
        juce::String silent;
        for (int w = from; w + 441 <= written; w += 441)
            if (output.getMagnitude (0, w, 441) < 0.01f || output.getMagnitude (1, w, 441) < 0.01f)
                silent << juce::String ((double) w / fixtureRate, 2) << " s ";
        EXPECT_TRUE (silent.isEmpty()) << "silent at " << silent;

        // ...and no step: a click bends the wave far more sharply than the tone itself does.
        const double w = juce::MathConstants<double>::twoPi * 440.0 * 1.5 * std::pow (2.0, c.semitones / 12.0) / fixtureRate;
        const float toneBend = (float) (0.5 * w * w);
        for (int ch = 0; ch < 2; ++ch)
        {
            const float* x = output.getReadPointer (ch);
            float sharpest = 0.0f;
            int at = 0;
            for (int i = from; i + 2 < written; ++i)
            {
                const float bend = std::abs (x[i] - 2.0f * x[i + 1] + x[i + 2]);
                if (bend > sharpest)
                {
                    sharpest = bend;
                    at = i;
                }
            }
            EXPECT_LT (sharpest, 3.0f * toneBend) << "channel " << ch << " at " << (double) at / fixtureRate << " s";
        }
    }
}

// Transposed up, the output after a seek in the middle of music is whole from the first frame
// after the latency, and a swell of the tone is heard where the counts put it. (The finer
// engine's own start pad and delay put it up to a quarter of a second early and began with a
// hole of silence and a fade.)
TEST (StretchHandle, TransposedUpTheOutputIsWholeAndInStep)
{
    const int frames = (int) (8.0 * fixtureRate), position = (int) (1.0 * fixtureRate), swell = (int) (2.0 * fixtureRate);
    juce::AudioBuffer<float> source (2, frames);
    for (int n = 0; n < frames; ++n)
    {
        const double envelope = 0.05 + 0.4 * std::exp (-0.5 * std::pow ((n - swell) / (0.07 * fixtureRate), 2.0));
        for (int ch = 0; ch < 2; ++ch)
            source.setSample (ch, n, (float) (envelope * std::sin (juce::MathConstants<double>::twoPi * 440.0 * n / fixtureRate)));
    }

    for (double speed : { 2.0, 1.0, 0.5, 0.25 })
    {
        for (float semitones : { 5.0f, 9.0f, 12.0f, 24.0f })
        {
            SCOPED_TRACE (juce::String (speed) + " x, " + juce::String (semitones) + " semitones");
            auto* handle = stretchCreate (2, fixtureRate);
            stretchSetTransposeSemitones (handle, semitones, 8000.0f);
            const int expected = (int) std::lround ((swell - position) / speed);
            const auto result = runStretch (handle, source, position, speed, expected + (int) (0.6 * fixtureRate / speed) + 80000);
            stretchDestroy (handle);
            const int latency = result.latency;
            const float* left = result.output.getReadPointer (0);

            // Not a frame below -60 dBFS beyond a zero crossing of the quiet tone.
            int longest = 0;
            for (int i = latency, run = 0; i < latency + (int) fixtureRate; ++i)
            {
                run = std::abs (left[i]) < 1.0e-3f ? run + 1 : 0;
                longest = std::max (longest, run);
            }
            EXPECT_LE (longest, 2) << "a hole after the latency";

            // The centre of the swell's energy, within 5 ms of the source.
            const int half = (int) (0.5 * fixtureRate / speed);
            double weighted = 0.0, total = 0.0;
            for (int i = latency + expected - half; i < latency + expected + half; ++i)
            {
                const double energy = (double) left[i] * left[i] - 0.5 * 0.05 * 0.05;
                weighted += energy * (i - latency);
                total += energy;
            }
            EXPECT_NEAR (weighted / total, expected, 0.005 * fixtureRate / speed);
        }
    }
}

} // namespace
} // namespace quenwick::test
