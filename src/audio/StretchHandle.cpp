#include "audio/StretchHandle.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

#include <rubberband/RubberBandStretcher.h>

namespace quenwick
{

namespace
{
    using Stretcher = RubberBand::RubberBandStretcher;

    // The most frames handed to the library in one call; the engine never passes more.
    constexpr int maxProcessFrames = 8256;
    constexpr int scratchFrames = 4096;
    constexpr double slowestRatio = 4.0, widestPitchSpread = 4.0;
    // Input or output frames over which the callers' ratio is averaged, and over which a
    // difference between the output asked for and the output made is made up.
    constexpr std::int64_t ratioWindowFrames = 2048;
    constexpr double steeringFrames = 8192.0;
    // Output frames after which the library's own lag behind what it was told is taken as its
    // usual one, and how far it may stray from that, behind or ahead, before it is steered back.
    constexpr double settleFrames = 16384.0;
    constexpr double slipBehind = 256.0, slipAhead = 1024.0;
    // The library takes no ratio beyond these; a caller may ask anything.
    constexpr double lowestRatio = 1.0 / 8.0, highestRatio = 8.0;

    // Output the library still owes for input it has already been given. Measured with Rubber
    // Band 3.1 in real-time mode, both engines, time ratios 0.5 to 4 and up to two octaves
    // either way, fed the engine's block sizes: it stayed below 2600 x (1 + ratio) x
    // spread^1.25 frames, where spread is the pitch factor or its inverse. The output FIFO is
    // kept that far behind so it never runs dry, and a ratio window further: a caller whose
    // ratio jumps is followed only once a window of its calls is complete.
    int outputLagFor (double timeRatio, double pitchScale)
    {
        const double spread = std::max (pitchScale, 1.0 / pitchScale);
        return (int) std::ceil (2816.0 * (1.0 + timeRatio) * std::pow (spread, 1.25)) + 512 + (int) ratioWindowFrames;
    }
}

// Rubber Band in real-time mode behind the wrapper's contract: exact input and output counts
// per call, a seek that aligns the output with the new position, and a flush that feeds
// silence instead of ending the stream so the handle stays usable.
//
// The library hands out output in bursts and some time after the input it belongs to, so the
// handle keeps its output in a FIFO indexed by "aligned" frames: aligned frame a is the output
// for input a / timeRatio after the seek position (the library's start delay discarded).
// Output slot k of the handle carries aligned frame k - lag; slots before 0 are silence.
struct StretchHandle
{
    StretchHandle (int numChannels, double rate, StretchEngine engine)
        : channels (numChannels),
          sampleRate (rate),
          capacity (outputLagFor (slowestRatio, widestPitchSpread) + 16 * maxProcessFrames)
    {
        // The library picks its own window and hop from the rate; a block length and an
        // interval have no counterpart here.
        const auto options = Stretcher::OptionProcessRealTime
                           | Stretcher::OptionThreadingNever
                           | (engine == StretchEngine::finer ? Stretcher::OptionEngineFiner
                                                             : Stretcher::OptionEngineFaster);
        stretcher = std::make_unique<Stretcher> ((size_t) std::max (1, (int) std::lround (rate)),
                                                 (size_t) channels, options);
        stretcher->setMaxProcessSize (maxProcessFrames);

        fifo.assign ((size_t) channels, std::vector<float> ((size_t) capacity, 0.0f));
        scratch.assign ((size_t) channels, std::vector<float> ((size_t) scratchFrames, 0.0f));
        zeros.assign ((size_t) maxProcessFrames, 0.0f);
        inputPointers.resize ((size_t) channels);
        outputPointers.resize ((size_t) channels);
    }

    void start (const float* const* input, int inputSamples, double playbackRate)
    {
        stretcher->reset();
        timeRatio = playbackRate > 0.0 && std::isfinite (playbackRate) ? std::clamp (1.0 / playbackRate, lowestRatio, highestRatio) : 1.0;
        stretcher->setTimeRatio (timeRatio);

        produced = 0;
        delivered = 0;
        started = true;
        discardLeft = startDelay();

        // The frames that precede the position, as far as they are given, silence before that.
        const int pad = startPad();
        const int used = input != nullptr ? std::clamp (inputSamples, 0, pad) : 0;

        feedSilence (pad - used);
        for (int done = 0; done < used;)
        {
            const int n = std::min (maxProcessFrames, used - done);
            for (int ch = 0; ch < channels; ++ch)
                inputPointers[(size_t) ch] = input[ch] + (inputSamples - used) + done;
            stretcher->process (inputPointers.data(), (size_t) n, false);
            pull();
            done += n;
        }

        asked = told = 0.0;
        windowIn = windowOut = 0;
        settled = false;
        slipSum = slipWeight = usualSlip = 0.0;
        lag = std::min (outputLagFor (timeRatio, pitchScale), capacity / 2);
        pull();
    }

    // Transposing up, the finer engine (Rubber Band 3.1) needs the input of a pad times the
    // pitch factor before the position, and then lags by one pad, not by what it reports: with
    // only its stated pad and delay its output ran ahead by pad x (pitch - 1) x (ratio - 1 / pitch)
    // frames and began with silence and a fade, heard as a hole wherever playback was started
    // or a change of pitch was spliced in (measured at 44.1, 48 and 96 kHz, ratios 0.5 to 4, up
    // to two octaves).
    bool transposesUpFiner() const
    {
        return stretcher->getEngineVersion() == 3 && pitchScale > 1.0;
    }

    int startPad() const
    {
        const auto pad = (int) stretcher->getPreferredStartPad();
        return transposesUpFiner() ? (int) std::ceil (pad * pitchScale) : pad;
    }

    std::int64_t startDelay() const
    {
        return transposesUpFiner() ? (std::int64_t) stretcher->getPreferredStartPad()
                                   : (std::int64_t) stretcher->getStartDelay();
    }

    int longestStartPad() const
    {
        const auto pad = (int) stretcher->getPreferredStartPad();
        return stretcher->getEngineVersion() == 3 ? (int) std::ceil (pad * widestPitchSpread) : pad;
    }

    void process (const float* const* input, int inputSamples, float* const* output, int outputSamples)
    {
        if (! started)
            start (nullptr, 0, inputSamples > 0 && outputSamples > 0 ? (double) inputSamples / outputSamples
                                                                      : 1.0 / timeRatio);

        steerRatio (inputSamples, outputSamples);

        for (int done = 0; done < inputSamples;)
        {
            const int n = std::min (maxProcessFrames, inputSamples - done);
            for (int ch = 0; ch < channels; ++ch)
                inputPointers[(size_t) ch] = input[ch] + done;
            stretcher->process (inputPointers.data(), (size_t) n, false);
            pull();
            done += n;
        }

        deliver (output, outputSamples);
    }

    // The library follows a new time ratio only on average when it changes often: each change
    // costs it a few frames, so it falls ever further behind when the ratio jumps on every call.
    // So it is told the ratio of the last few thousand input or output frames, nudged so that
    // the output it was asked for and the output it was told to make stay together, and so that
    // what it actually made stays as far behind that as it was once settled after the seek.
    void steerRatio (int inputSamples, int outputSamples)
    {
        const double made = (double) produced + std::max (0, stretcher->available());
        if (! settled && asked >= lag)
        {
            slipSum += (told - made) * outputSamples;
            slipWeight += outputSamples;
            if (slipWeight >= settleFrames)
            {
                settled = true;
                usualSlip = slipSum / slipWeight;
            }
        }

        asked += outputSamples;
        windowIn += inputSamples;
        windowOut += outputSamples;
        if ((windowIn < ratioWindowFrames && windowOut < ratioWindowFrames) || windowIn <= 0 || windowOut <= 0)
        {
            told += inputSamples * timeRatio;
            return;
        }

        const double mean = (double) windowOut / (double) windowIn;
        // The FIFO keeps a ratio window and some in hand whatever the library's usual lag is.
        const double usual = std::min (usualSlip, (double) (lag - ratioWindowFrames - 512));
        const double slip = settled ? (told - made) - usual : 0.0;
        const double strayed = slip > slipBehind ? slip - slipBehind : slip < -slipAhead ? slip + slipAhead : 0.0;
        const double behind = asked - (told + inputSamples * mean) + strayed;
        const double ratio = std::clamp (std::clamp (mean + behind / steeringFrames, mean * 0.9, mean * 1.1), lowestRatio, highestRatio);
        windowIn = windowOut = 0;

        if (std::abs (ratio / timeRatio - 1.0) > 1.0e-4)
        {
            timeRatio = ratio;
            stretcher->setTimeRatio (ratio);
        }
        told += inputSamples * timeRatio;
    }

    void flush (float* const* output, int outputSamples)
    {
        if (! started)
            start (nullptr, 0, 1.0 / timeRatio);

        // Silence in step with the output, as a process call would take input, so the
        // library's backlog comes out a block at a time rather than all in one call.
        feedSilence ((int) std::ceil (outputSamples / timeRatio));
        const std::int64_t needed = delivered + outputSamples - lag;
        const std::int64_t limit = (std::int64_t) ((lag + outputSamples) / timeRatio) + 16 * maxProcessFrames;
        for (std::int64_t fed = 0; produced < needed && fed < limit; fed += 1024)
            feedSilence (1024);

        deliver (output, outputSamples);
    }

    void feedSilence (int frames)
    {
        for (int done = 0; done < frames;)
        {
            const int n = std::min (maxProcessFrames, frames - done);
            for (int ch = 0; ch < channels; ++ch)
                inputPointers[(size_t) ch] = zeros.data();
            stretcher->process (inputPointers.data(), (size_t) n, false);
            pull();
            done += n;
        }
    }

    // Moves what the library has ready into the FIFO, dropping its start delay first.
    void pull()
    {
        for (;;)
        {
            int available = stretcher->available();
            if (available <= 0)
                return;

            if (discardLeft > 0)
            {
                const int n = (int) std::min<std::int64_t> ({ discardLeft, (std::int64_t) available, (std::int64_t) scratchFrames });
                for (int ch = 0; ch < channels; ++ch)
                    outputPointers[(size_t) ch] = scratch[(size_t) ch].data();
                discardLeft -= (std::int64_t) stretcher->retrieve (outputPointers.data(), (size_t) n);
                continue;
            }

            const std::int64_t stillNeeded = std::max<std::int64_t> (0, produced - std::max<std::int64_t> (0, delivered - lag));
            const std::int64_t room = capacity - stillNeeded;
            if (room <= 0)
                return; // the rest waits inside the library

            const int index = (int) (produced % capacity);
            const int n = (int) std::min<std::int64_t> ({ (std::int64_t) available, room, (std::int64_t) (capacity - index) });
            for (int ch = 0; ch < channels; ++ch)
                outputPointers[(size_t) ch] = fifo[(size_t) ch].data() + index;
            const auto got = (int) stretcher->retrieve (outputPointers.data(), (size_t) n);
            produced += got;
            if (got < n)
                return;
        }
    }

    // Writes the next n output slots: aligned frames from the FIFO, silence where there is none
    // (before the seek position, or if the library ever fell behind, which keeps the timing).
    void deliver (float* const* output, int n)
    {
        const std::int64_t oldest = std::max<std::int64_t> (0, produced - capacity);
        for (int i = 0; i < n;)
        {
            const std::int64_t a = delivered + i - lag;
            int run;
            if (a < oldest || a >= produced)
            {
                run = a < oldest ? (int) std::min<std::int64_t> (n - i, oldest - a) : n - i;
                for (int ch = 0; ch < channels; ++ch)
                    std::fill (output[ch] + i, output[ch] + i + run, 0.0f);
            }
            else
            {
                const int index = (int) (a % capacity);
                run = (int) std::min<std::int64_t> ({ (std::int64_t) (n - i), produced - a, (std::int64_t) (capacity - index) });
                for (int ch = 0; ch < channels; ++ch)
                    std::copy_n (fifo[(size_t) ch].data() + index, run, output[ch] + i);
            }
            i += run;
        }
        delivered += n;
    }

    const int channels;
    const double sampleRate;
    const int capacity;
    std::unique_ptr<Stretcher> stretcher;

    double timeRatio = 1.0;
    double pitchScale = 1.0;
    // The wrapper's tonality limit as a fraction of the rate. Rubber Band has no counterpart:
    // it is kept but changes nothing.
    float tonalityLimit = 0.0f;

    bool started = false;
    int lag = 0;
    // Since the seek: output asked for, and output the library was told to make at its ratios.
    double asked = 0.0, told = 0.0;
    // Counts since the library's ratio was last reconsidered.
    std::int64_t windowIn = 0, windowOut = 0;
    // How far the library's output lags what it was told to make, once settled after the seek.
    bool settled = false;
    double slipSum = 0.0, slipWeight = 0.0, usualSlip = 0.0;
    std::int64_t discardLeft = 0;
    std::int64_t produced = 0;  // aligned frames taken from the library
    std::int64_t delivered = 0; // output slots written since the seek

    std::vector<std::vector<float>> fifo;
    std::vector<std::vector<float>> scratch;
    std::vector<float> zeros;
    std::vector<const float*> inputPointers;
    std::vector<float*> outputPointers;
};

StretchHandle* stretchCreate (int channels, double sampleRate, StretchEngine engine)
{
    return new StretchHandle (std::max (1, channels), sampleRate, engine);
}

void stretchDestroy (StretchHandle* handle)
{
    delete handle;
}

void stretchProcess (StretchHandle* handle, const float* const* input, int inputSamples,
                     float* const* output, int outputSamples)
{
    if (handle != nullptr)
        handle->process (input, std::max (0, inputSamples), output, std::max (0, outputSamples));
}

void stretchFlush (StretchHandle* handle, float* const* output, int outputSamples)
{
    if (handle != nullptr)
        handle->flush (output, std::max (0, outputSamples));
}

void stretchSeek (StretchHandle* handle, const float* const* input, int inputSamples, double playbackRate)
{
    if (handle != nullptr)
        handle->start (input, inputSamples, playbackRate);
}

void stretchReset (StretchHandle* handle)
{
    if (handle == nullptr)
        return;

    handle->stretcher->reset();
    handle->started = false;
    handle->produced = handle->delivered = handle->discardLeft = 0;
}

int stretchInputLatency (const StretchHandle* handle)
{
    return handle != nullptr ? handle->startPad() : 0;
}

int stretchLongestInputLatency (const StretchHandle* handle)
{
    return handle != nullptr ? handle->longestStartPad() : 0;
}

int stretchOutputLatency (const StretchHandle* handle)
{
    if (handle == nullptr)
        return 0;

    return handle->started ? handle->lag
                           : std::min (outputLagFor (handle->timeRatio, handle->pitchScale), handle->capacity / 2);
}

void stretchSetTransposeSemitones (StretchHandle* handle, float semitones, float tonalityLimitHz)
{
    if (handle == nullptr)
        return;

    handle->tonalityLimit = tonalityLimitHz > 0.0f ? (float) (tonalityLimitHz / handle->sampleRate) : 0.0f;
    const double scale = std::isfinite (semitones) ? std::pow (2.0, (double) semitones / 12.0) : 1.0;
    // The library may rebuild its windows on every new scale, even the same one.
    if (scale != handle->pitchScale)
    {
        handle->pitchScale = scale;
        handle->stretcher->setPitchScale (scale);
    }
}

} // namespace quenwick
