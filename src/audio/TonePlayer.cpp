/*
 * Produces a sine whose level follows a target by a one-pole glide, added to an output shared with
 * other sources. The message thread only stores frequency and target level; the device callback
 * loads both once per block, advances the phase sample by sample and stores the level it reached.
 * Stopping merely sets the target to zero, so the fade-out needs the callback to stay registered.
 */
#include "audio/TonePlayer.h"

#include <algorithm>
#include <cmath>

#include "audio/AudioOutput.h"

namespace quenwick
{

TonePlayer::TonePlayer()
{
    // Still true during the fade-out, down to the same 1.0e-6 floor below which the callback
    // returns early.
    output->watchSounding (this, [this] { return targetLevel.load() > 0.0 || currentLevel.load() >= 1.0e-6; });
}

TonePlayer::~TonePlayer()
{
    output->unwatchSounding (this);
    if (attached)
        output->removeCallback (this);
}

double TonePlayer::frequencyOfMidiNote (int midiNote)
{
    // Note 69 gives 440 Hz and twelve notes double it: note 81 gives 880 Hz, note 57 gives 220 Hz.
    return 440.0 * std::pow (2.0, (midiNote - 69) / 12.0);
}

void TonePlayer::attach()
{
    enabled = true;

    // Every time: the output lets its device go while nothing sounds.
    if (output->ensureOpen() && ! attached)
    {
        output->addCallback (this);
        attached = true;
    }
}

void TonePlayer::detach()
{
    enabled = false;
    stopTone();

    if (attached)
    {
        output->removeCallback (this);
        attached = false;
    }
}

void TonePlayer::startTone (int midiNote)
{
    attach();

    frequencyHz = frequencyOfMidiNote (midiNote);
    targetLevel = level;
}

void TonePlayer::stopTone()
{
    targetLevel = 0.0;
}

void TonePlayer::setLevel (double newLevel)
{
    // Written as >= so that a NaN fails the test and becomes 0.08 too.
    level = newLevel >= 0.08 ? std::min (newLevel, 1.0) : 0.08;
    if (targetLevel.load() > 0.0)
        targetLevel = level;
}

double TonePlayer::getLevel() const
{
    return level;
}

double TonePlayer::getFrequencyHz() const
{
    return frequencyHz.load();
}

double TonePlayer::getTargetLevel() const
{
    return targetLevel.load();
}

double TonePlayer::getCurrentLevel() const
{
    return currentLevel.load();
}

void TonePlayer::audioDeviceAboutToStart (juce::AudioIODevice* device)
{
    const double rate = device != nullptr ? device->getCurrentSampleRate() : 0.0;
    sampleRate = rate > 0.0 ? rate : 44100.0;
}

void TonePlayer::audioDeviceIOCallbackWithContext (const float* const*, int,
                                                   float* const* outputChannelData, int numOutputChannels,
                                                   int numSamples, const juce::AudioIODeviceCallbackContext&)
{
    for (int ch = 0; ch < numOutputChannels; ++ch)
        if (outputChannelData[ch] != nullptr)
            juce::FloatVectorOperations::clear (outputChannelData[ch], numSamples);

    const double target = targetLevel.load();
    double current = currentLevel.load (std::memory_order_relaxed);
    if (current < 1.0e-6 && target <= 0.0)
        return;

    constexpr double twoPi = juce::MathConstants<double>::twoPi;
    const double rate = sampleRate.load();
    // Share of the remaining distance covered per sample: at 44100 Hz about 0.0015, so roughly 63
    // % of a step is done after 662 samples (15 ms).
    const double smoothing = 1.0 - std::exp (-1.0 / (rate * 0.015));
    const double increment = frequencyHz.load() * twoPi / rate;

    for (int i = 0; i < numSamples; ++i)
    {
        current += (target - current) * smoothing;
        const auto s = (float) (std::sin (phase) * current * 0.3);

        for (int ch = 0; ch < numOutputChannels; ++ch)
            if (outputChannelData[ch] != nullptr)
                outputChannelData[ch][i] += s;

        phase += increment;
        if (phase > twoPi)
            phase -= twoPi;
    }
    currentLevel.store (current, std::memory_order_relaxed);
}

} // namespace quenwick
