#include "audio/TonePlayer.h"

#include <algorithm>
#include <cmath>

#include "audio/AudioOutput.h"

namespace quenwick
{

TonePlayer::~TonePlayer()
{
    if (attached)
        getAudioOutput().deviceManager.removeAudioCallback (this);
}

double TonePlayer::frequencyOfMidiNote (int midiNote)
{
    return 440.0 * std::pow (2.0, (midiNote - 69) / 12.0);
}

void TonePlayer::attach()
{
    enabled = true;

    auto& output = getAudioOutput();
    if (! attached && output.ensureOpen())
    {
        output.addCallback (this);
        attached = true;
    }
}

void TonePlayer::detach()
{
    enabled = false;
    stopTone();

    if (attached)
    {
        getAudioOutput().deviceManager.removeAudioCallback (this);
        attached = false;
    }
}

void TonePlayer::startTone (int midiNote)
{
    attach();

    const juce::SpinLock::ScopedLockType sl (lock);
    targetLevel = level;
    frequencyHz = frequencyOfMidiNote (midiNote);
}

void TonePlayer::stopTone()
{
    const juce::SpinLock::ScopedLockType sl (lock);
    targetLevel = 0.0;
}

void TonePlayer::setLevel (double newLevel)
{
    const juce::SpinLock::ScopedLockType sl (lock);
    level = newLevel >= 0.08 ? std::min (newLevel, 1.0) : 0.08;
    if (targetLevel > 0.0)
        targetLevel = level;
}

double TonePlayer::getLevel() const
{
    const juce::SpinLock::ScopedLockType sl (lock);
    return level;
}

double TonePlayer::getFrequencyHz() const
{
    const juce::SpinLock::ScopedLockType sl (lock);
    return frequencyHz;
}

double TonePlayer::getTargetLevel() const
{
    const juce::SpinLock::ScopedLockType sl (lock);
    return targetLevel;
}

double TonePlayer::getCurrentLevel() const
{
    const juce::SpinLock::ScopedLockType sl (lock);
    return currentLevel;
}

void TonePlayer::audioDeviceAboutToStart (juce::AudioIODevice* device)
{
    const double rate = device != nullptr ? device->getCurrentSampleRate() : 0.0;

    const juce::SpinLock::ScopedLockType sl (lock);
    sampleRate = rate > 0.0 ? rate : 44100.0;
}

void TonePlayer::audioDeviceIOCallbackWithContext (const float* const*, int,
                                                   float* const* outputChannelData, int numOutputChannels,
                                                   int numSamples, const juce::AudioIODeviceCallbackContext&)
{
    for (int ch = 0; ch < numOutputChannels; ++ch)
        if (outputChannelData[ch] != nullptr)
            juce::FloatVectorOperations::clear (outputChannelData[ch], numSamples);

    const juce::SpinLock::ScopedTryLockType tl (lock);
    if (! tl.isLocked())
        return;

    if (currentLevel < 1.0e-6 && targetLevel <= 0.0)
        return;

    constexpr double twoPi = juce::MathConstants<double>::twoPi;
    const double smoothing = 1.0 - std::exp (-1.0 / (sampleRate * 0.015));
    const double increment = frequencyHz * twoPi / sampleRate;

    for (int i = 0; i < numSamples; ++i)
    {
        currentLevel += (targetLevel - currentLevel) * smoothing;
        const auto s = (float) (std::sin (phase) * currentLevel * 0.3);

        for (int ch = 0; ch < numOutputChannels; ++ch)
            if (outputChannelData[ch] != nullptr)
                outputChannelData[ch][i] += s;

        phase += increment;
        if (phase > twoPi)
            phase -= twoPi;
    }
}

} // namespace quenwick
