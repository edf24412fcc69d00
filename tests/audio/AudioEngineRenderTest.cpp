/*
 * Plays short fixture files through an AudioEngine without waiting on a sound card and compares
 * the rendered samples with values worked out by hand or by the band maths. A test loads a file,
 * starts playback with EngineRig::startDirect and then pulls frames itself, so it decides how many
 * are consumed. Where the rates of file and device matter, the shared AudioOutput is first
 * restarted at the wanted rate and its device handed to the engine after the start. Paths that
 * should leave samples alone are checked for exact equality, filtered or resampled ones within a
 * tolerance.
 */
#include <cmath>

#include <gtest/gtest.h>

#include "audio/EngineTestRig.h"
#include "library/EqBands.h"

namespace quenwick::test
{
namespace
{

// A macro because FAIL() returns from the function it stands in: inside a helper it would leave
// only the helper, and the test would run on without its rig.
#define REQUIRE_RIG(rig) \
    if (! (rig).ready()) { FAIL() << (rig).problem(); }

// Channel count follows from the number of levels, and the length is cut to whole frames: 2.0 s
// gives 88200. The levels are captured by value, so the generator does not depend on the
// argument's lifetime.
juce::File writeConstantWav (const juce::File& target, std::vector<float> levels, double seconds = 2.0)
{
    return writeFloatWav (target, (int) levels.size(), (juce::int64) (seconds * 44100.0),
                          [levels] (int ch, juce::int64) { return levels[(size_t) ch]; });
}

// Gives an empty File when the fixture could not be written; callers pass the result on to
// loadFile under an assertion.
juce::File writeSineWav (const juce::File& target, double frequency, double sampleRate, float amplitude, double seconds = 2.0)
{
    FixtureAudio audio;
    audio.sampleRate = sampleRate;
    audio.frames = (juce::int64) (seconds * sampleRate);
    audio.bitsPerSample = 32;
    audio.sample = sineWave (frequency, sampleRate, amplitude);
    return writeAudioFixture (target, audio) ? target : juce::File();
}

TEST (AudioEngineRender, ChannelMatrixAndVolume)
{
    EngineRig rig;
    REQUIRE_RIG (rig);
    const auto stereo = writeConstantWav (rig.temp.child ("stereo.wav"), { 0.5f, -0.25f });
    const auto mono = writeConstantWav (rig.temp.child ("mono.wav"), { 0.4f });

    // Blend fades one output towards the other channel: at 0.5 the left is 0.5 * 0.5 + 0.5 * -0.25
    // = 0.125 while the right keeps -0.25. The mono average fits being taken after the blend: at
    // blend 1 both sides are already -0.25, so it stays -0.25 and not 0.125. These levels are
    // exact in binary, which is what allows comparing with EXPECT_EQ.
    const struct { double blend; bool monoSum; double volume; float left, right; } stereoCases[] = {
        {  0.0, false, 1.0,  0.5f,    -0.25f },
        {  1.0, false, 1.0, -0.25f,   -0.25f },  // right channel on both outputs
        { -1.0, false, 1.0,  0.5f,     0.5f },   // left channel on both outputs
        {  0.5, false, 1.0,  0.125f,  -0.25f },
        { -0.5, false, 1.0,  0.5f,     0.125f },
        {  0.0, true,  1.0,  0.125f,   0.125f }, // the average on both
        {  1.0, true,  1.0, -0.25f,   -0.25f },
        {  5.0, false, 1.0, -0.25f,   -0.25f },  // clamped to 1
        { std::nan (""), false, 1.0, 0.5f, 0.5f }, // NaN takes the lower bound
        {  0.0, false, 0.5,  0.25f,   -0.125f },
        {  0.0, false, 0.0,  0.0f,     0.0f },
        {  0.0, false, 1.7,  0.5f,    -0.25f },  // clamped to 1
        {  0.0, false, -1.0, 0.0f,     0.0f },
    };

    AudioEngine engine;
    ASSERT_TRUE (engine.loadFile (stereo, 0.0));
    ASSERT_TRUE (EngineRig::startDirect (engine, 0.0));

    // Playback runs on between cases, which is harmless since the file is constant. Looking at the
    // first and the last frame of the block shows that a setting holds from the very next frame,
    // without a fade.
    for (const auto& c : stereoCases)
    {
        SCOPED_TRACE (juce::String (c.blend) + (c.monoSum ? " mono" : "") + " volume " + juce::String (c.volume));
        engine.setChannelBlend (c.blend);
        engine.setMonoSum (c.monoSum);
        engine.setVolume (c.volume);
        const auto out = EngineRig::render (engine, 256);
        EXPECT_EQ (out.getSample (0, 0), c.left);
        EXPECT_EQ (out.getSample (1, 0), c.right);
        EXPECT_EQ (out.getSample (0, 255), c.left);
        EXPECT_EQ (out.getSample (1, 255), c.right);
    }

    // Outputs beyond the source's channels repeat its last channel.
    engine.setChannelBlend (0.0);
    engine.setMonoSum (false);
    // The last case left the volume clamped to 0, which would silence the extra output too.
    engine.setVolume (1.0);
    const auto three = EngineRig::render (engine, 64, 3);
    EXPECT_EQ (three.getSample (2, 10), -0.25f);

    // A one-channel file sounds on both outputs whatever the matrix says.
    ASSERT_TRUE (engine.loadFile (mono, 0.0));
    EXPECT_EQ (engine.sourceChannels(), 1);
    ASSERT_TRUE (EngineRig::startDirect (engine, 0.0));
    for (const auto& c : stereoCases)
    {
        // The expected 0.4 is the unscaled level, so the cases that change the volume do not apply
        // here.
        if (c.volume != 1.0)
            continue;
        engine.setChannelBlend (c.blend);
        engine.setMonoSum (c.monoSum);
        const auto out = EngineRig::render (engine, 128, 3);
        for (int ch = 0; ch < 3; ++ch)
            EXPECT_EQ (out.getSample (ch, 100), 0.4f) << ch;
    }
}

TEST (AudioEngineRender, EqualiserShapesTheSoundAsItsBandsSay)
{
    EngineRig rig;
    REQUIRE_RIG (rig);

    std::vector<EqBand> bands = defaultEqBands();
    bands[0].gain = 12.0;                    // low shelf at 80 Hz
    bands[1].gain = -9.0;                    // peak at 250 Hz
    bands[2].gain = 6.0;                     // peak at 900 Hz
    bands[3].gain = 8.0; bands[3].q = 2.0;   // peak at 3 kHz
    bands[4].gain = -10.0;                   // high shelf at 8 kHz

    AudioEngine engine;
    // Tones below the low shelf's corner, on two peak centres, beside the 3 kHz peak, above the
    // high shelf's corner and between bands, so that slopes and overlaps are checked as well as
    // centres.
    for (double f : { 50.0, 250.0, 900.0, 3500.0, 12000.0, 1600.0 })
    {
        SCOPED_TRACE (f);
        const auto file = writeSineWav (rig.temp.child ("sine" + juce::String (f) + ".wav"), f, 44100.0, 0.1f);
        ASSERT_TRUE (engine.loadFile (file, 0.0));
        engine.setEqBands (bands);
        ASSERT_TRUE (EngineRig::startDirect (engine, 0.0));

        // Half a second: 8820 frames (0.2 s) to settle, then 13230 (0.3 s) measured. Each tone
        // fits a whole number of periods into 0.3 s, 15 of them at 50 Hz, so no partial period
        // biases the RMS.
        const auto out = EngineRig::renderBlocks (engine, 22050);
        // After the filters have settled: the gain the band maths predicts for this frequency.
        const float measured = rmsOf (out.getReadPointer (1), 8820, 13230);
        const double expectedDb = eqResponseDb (bands, f, 44100.0);
        // A sine's RMS is its amplitude over the square root of 2, so dividing by that of the 0.1
        // input leaves the gain alone.
        EXPECT_NEAR (juce::Decibels::gainToDecibels (measured / (0.1f / std::sqrt (2.0f))), expectedDb, 0.1);
    }

    // Gains all below 0.01 dB in magnitude: no filtering at all, the samples pass unchanged.
    for (auto& b : bands)
        b.gain = 0.005;
    const auto ramp = writeRampWav (rig.temp.child ("ramp.wav"), 44100);
    ASSERT_TRUE (engine.loadFile (ramp, 0.0));
    engine.setEqBands (bands);
    ASSERT_TRUE (EngineRig::startDirect (engine, 0.0));
    const auto out = EngineRig::render (engine, 1000);
    for (int i = 0; i < 1000; ++i)
        ASSERT_EQ (out.getSample (0, i), rampValue (i)) << i;
}

TEST (AudioEngineRender, ResamplesToADeviceRateThatDiffersFromTheFile)
{
    EngineRig rig;
    REQUIRE_RIG (rig);

    juce::SharedResourcePointer<AudioOutput> output;
    ASSERT_TRUE (output->restart (48000.0, output->deviceState().blockFrames).isEmpty());
    auto* device = output->currentDevice();
    ASSERT_NE (device, nullptr);
    // The expectations below are computed for this rate, so a device that settled on another one
    // must stop the test here.
    ASSERT_EQ (device->getCurrentSampleRate(), 48000.0);
    // Messages the restart may have queued are handled before there is an engine they could
    // disturb.
    drainMessages();

    // A 44.1 kHz file on the 48 kHz device: same pitch, and 0.91875 source frames per device frame.
    const auto sine = writeSineWav (rig.temp.child ("sine44.wav"), 1000.0, 44100.0, 0.5f);
    AudioEngine engine;
    ASSERT_TRUE (engine.loadFile (sine, 0.0));
    ASSERT_TRUE (EngineRig::startDirect (engine, 0.25));
    engine.audioDeviceAboutToStart (device);

    const auto out = EngineRig::renderBlocks (engine, 48000, 480);
    // Leaves out 1000 frames at either end of the render. Without resampling the tone would come
    // out at 1000 * 48000 / 44100, about 1088 Hz, far outside the tolerance.
    EXPECT_NEAR (zeroCrossingFrequency (out.getReadPointer (0), 1000, 46000, 48000.0), 1000.0, 0.2);
    EXPECT_NEAR (zeroCrossingFrequency (out.getReadPointer (1), 1000, 46000, 48000.0), 1000.0, 0.2);
    EXPECT_NEAR (rmsOf (out.getReadPointer (0), 1000, 46000), 0.5f / std::sqrt (2.0f), 0.005f);
    EXPECT_NEAR (engine.getPosition(), 0.25 + 1.0, 10.0 / 44100.0);

    // A 48 kHz file on the 48 kHz device passes unresampled.
    FixtureAudio audio;
    audio.sampleRate = 48000.0;
    audio.frames = 48000;
    audio.bitsPerSample = 32;
    audio.sample = [] (int ch, juce::int64 n) { return ch == 0 ? rampValue (n) : -rampValue (n); };
    const auto ramp48 = rig.temp.child ("ramp48.wav");
    ASSERT_TRUE (writeAudioFixture (ramp48, audio));
    ASSERT_TRUE (engine.loadFile (ramp48, 0.0));
    ASSERT_TRUE (EngineRig::startDirect (engine, 0.0));
    engine.audioDeviceAboutToStart (device);
    // The same engine has just been resampling, so exact samples also show that the earlier ratio
    // does not carry over to this file.
    const auto exact = EngineRig::render (engine, 960);
    for (int i = 0; i < 960; ++i)
        ASSERT_EQ (exact.getSample (0, i), rampValue (i)) << i;
}

// The filters run at the file's rate before resampling to the device's: each source frame is
// filtered once, in order, so a tone at a band's centre comes out at the gain the band maths
// gives, and nothing else comes out with it.
TEST (AudioEngineRender, EqualiserAtTheFilesRateWhileResampling)
{
    EngineRig rig;
    REQUIRE_RIG (rig);

    const struct { double fileRate, deviceRate; } rates[] = { { 44100.0, 48000.0 }, { 48000.0, 44100.0 } };
    // 12 dB multiplies by about 3.98, so the boosted tone peaks near 0.995, just inside full
    // scale.
    constexpr float amplitude = 0.25f;

    for (const auto& r : rates)
    {
        SCOPED_TRACE (juce::String (r.fileRate) + " Hz file on a " + juce::String (r.deviceRate) + " Hz device");
        juce::SharedResourcePointer<AudioOutput> output;
        ASSERT_TRUE (output->restart (r.deviceRate, output->deviceState().blockFrames).isEmpty());
        auto* device = output->currentDevice();
        ASSERT_NE (device, nullptr);
        ASSERT_EQ (device->getCurrentSampleRate(), r.deviceRate);
        drainMessages();

        AudioEngine engine;
        const auto defaults = defaultEqBands();
        for (size_t b = 0; b < defaults.size(); ++b)
        {
            const double f = defaults[b].frequency;
            const auto file = writeSineWav (rig.temp.child ("band" + juce::String ((int) b) + "-" + juce::String ((int) r.fileRate) + ".wav"),
                                            f, r.fileRate, amplitude, 2.0);
            ASSERT_TRUE (engine.loadFile (file, 0.0));
            ASSERT_TRUE (EngineRig::startDirect (engine, 0.0));
            engine.audioDeviceAboutToStart (device);

            const bool peak = defaults[b].kind == EqBandKind::peak;
            for (double gain : { 12.0, -12.0 })
            {
                for (double q : peak ? std::vector<double> { 0.5, 2.0, 8.0 } : std::vector<double> { 1.0 })
                {
                    SCOPED_TRACE (juce::String (f) + " Hz band at " + juce::String (gain) + " dB, q " + juce::String (q));
                    // A fresh copy of the defaults, so one band at a time is changed. The expected
                    // level below counts that band alone and relies on the others being flat.
                    auto bands = defaults;
                    bands[b].gain = gain;
                    bands[b].q = q;
                    engine.setEqBands (bands);
                    // Each pass consumes 1.25 s of a 2 s file; without going back, the second
                    // would run out of source after 0.75 s.
                    engine.seek (0.0);

                    // 0.75 s for a narrow low band to settle, then 0.5 s measured.
                    const auto out = EngineRig::renderBlocks (engine, (int) (1.25 * r.deviceRate), 512);
                    const int from = (int) (0.75 * r.deviceRate), count = (int) (0.5 * r.deviceRate);
                    for (int ch = 0; ch < 2; ++ch)
                    {
                        const auto fit = fitSine (out.getReadPointer (ch), from, count, f, r.deviceRate);
                        // The output is fitted at the device's rate, but the expected response is
                        // taken at the file's, where the filter runs; a digital filter's curve
                        // depends on its sample rate.
                        EXPECT_NEAR (20.0 * std::log10 (fit.amplitude / amplitude), bandResponseDb (bands[b], f, r.fileRate), 0.5);
                        // What remains once the fitted sine is taken away: clicks at block joins
                        // or resampling images could leave the amplitude right and would still
                        // show here.
                        EXPECT_LT (fit.residualDb(), -90.0);
                    }
                }
            }
        }
    }
}

} // namespace
} // namespace quenwick::test
