/*
 * Drives the model's recording controls against a PulseAudio server, with paplay as the program
 * being recorded. RecordingRig puts the model into a state where a track, a loop, a note and a
 * selection are set, so a test can see what starting a recording clears and what cancelling brings
 * back. A successful take ends up in the excerpt folder and then, through the naming sheet, in the
 * library. Capture and import go on while messages are pumped, so the tests wait for their results
 * instead of reading them at once.
 */
#include <algorithm>
#include <cmath>

#include <gtest/gtest.h>

#include "support/PlayerModelTestAccess.h"
#include "audio/MediaTestSupport.h"
#include "audio/TonePlayer.h"
#include "library/PrivateTemp.h"
#include "model/TracksInOutRig.h"
#include "support/PulseServer.h"

namespace quenwick::test
{
namespace
{

struct RecordingRig : public TracksInOutRig
{
    Track before;

    // Leaves the track current at 1.5 s of 3.0, selected, and looped from 0.5 to 1.0. The null ids
    // stand for an active and a selected note: they name no real note, but they make both values
    // non-empty, so that a test can see them cleared.
    RecordingRig()
    {
        before = addTrack ("Before", 3.0);
        m().selectTrack (before.id, false);
        m().seek (1.5);
        m().selectTracks ({ before.id });
        PlayerModelTestAccess::activeLickId (m()) = juce::Uuid();
        PlayerModelTestAccess::selectedLicks (m()) = { juce::Uuid() };
        placeLoop (m(), 0.5, 1.0, true);
    }

    // Recordings the recorder is still writing, or left behind, beside the excerpt folder.
    juce::Array<juce::File> looseRecordings()
    {
        // The search does not go into subfolders, which keeps files already in the excerpt folder
        // out of the result.
        return privateTempFolder().findChildFiles (juce::File::findFiles, false, "*");
    }

    juce::File tone() const { return temp.child ("tone.wav"); }

    // Writes the tone once per rig and reuses it: 1.5 * 44100 = 66150 stereo frames of 16 bits.
    // Returns true if the file is there already, so a test can create it early and have play()
    // skip the writing.
    bool writeTone()
    {
        return tone().existsAsFile()
               || writeAudioFixture (tone(), { 44100.0, 2, (juce::int64) (1.5 * 44100), 16, sineWave (440.0, 44100.0) });
    }

    // Plays 1.5 s of a 440 Hz tone to the end.
    bool play (const PulseServer& server)
    {
        return writeTone()
               && runCommand ({ "paplay", "--server=" + server.serverString(), tone().getFullPathName() }, 20000).exitCode == 0;
    }
};

} // namespace

// What the computer plays is recorded, named for the sheet and imported as a track.
TEST (RecordingControl, WhatIsPlayedBecomesATrack)
{
    PulseServer server;
    ASSERT_TRUE (server.isRunning()) << server.error();
    RecordingRig rig;

    // An empty string means the recording started; otherwise the text is the error to show.
    ASSERT_EQ (rig.m().startRecording(), juce::String());
    EXPECT_TRUE (rig.m().isRecording());
    EXPECT_FALSE (rig.m().getTone().isEnabled());

    // Nothing of the library can play into the recording, and the player remembers where it was.
    EXPECT_FALSE (rig.m().getCurrentTrackId().has_value());
    EXPECT_EQ (rig.m().getTrackBeforeRecording(), std::optional<juce::Uuid> (rig.before.id));
    EXPECT_TRUE (rig.m().getSelectedTracks().empty());
    EXPECT_TRUE (rig.m().getSelectedLicks().empty());
    EXPECT_FALSE (rig.m().getActiveLickId().has_value());
    EXPECT_FALSE (rig.m().currentLoop().a.has_value() || rig.m().currentLoop().b.has_value() || rig.m().currentLoop().enabled);
    EXPECT_EQ (rig.m().getPlayhead(), 0.0);
    EXPECT_NEAR (storedTrack (rig.m(), rig.before.id).lastPosition, 1.5, 0.01);

    // Starting again while recording is no change.
    EXPECT_EQ (rig.m().startRecording(), juce::String());
    EXPECT_TRUE (rig.m().isRecording());
    // Until a sound arrives the recording counts no time, so both stay at their start values while
    // the server is silent.
    EXPECT_FALSE (rig.m().recordingHeardSound());
    EXPECT_EQ (rig.m().recordingSeconds(), 0.0);

    ASSERT_TRUE (rig.play (server));
    ASSERT_TRUE (pumpMessagesUntil ([&] { return rig.m().recordingSeconds() >= 1.4; }, 20000));
    EXPECT_TRUE (rig.m().recordingHeardSound());

    std::vector<float> mins, maxs;
    const int points = rig.m().recordingPeaks (mins, maxs, 20);
    EXPECT_EQ (points, 20); // the newest 20 of about 35
    EXPECT_EQ ((int) maxs.size(), points);
    EXPECT_GT (*std::max_element (maxs.begin(), maxs.end()), 0.3f);

    rig.m().stopRecordingAndImport();
    EXPECT_FALSE (rig.m().isRecording());
    EXPECT_FALSE (rig.m().getTrackBeforeRecording().has_value());
    ASSERT_TRUE (rig.waitUntilImported());
    ASSERT_EQ (rig.pending().size(), 1u);
    EXPECT_EQ (rig.m().getImportTitle(), "Name Recording");
    const auto first = rig.pending()[0].sourceFile;
    EXPECT_TRUE (first.getFileName().startsWith ("Recording "));
    EXPECT_TRUE (first.isAChildOf (rig.excerpts()));
    EXPECT_GE (rig.pending()[0].durationSeconds, 1.4);
    EXPECT_TRUE (rig.looseRecordings().isEmpty());

    // A second recording within the same minute gets a name of its own and joins the sheet.
    ASSERT_EQ (rig.m().startRecording(), juce::String());
    ASSERT_TRUE (rig.play (server));
    ASSERT_TRUE (pumpMessagesUntil ([&] { return rig.m().recordingSeconds() >= 1.4; }, 20000));
    rig.m().stopRecordingAndImport();
    // One item is still pending from the first recording, so the wait is for the count to reach 2.
    ASSERT_TRUE (pumpMessagesUntil ([&] { return rig.pending().size() == 2; }, 60000));
    const auto second = rig.pending()[1].sourceFile;
    EXPECT_NE (second, first);
    EXPECT_TRUE (first.existsAsFile());
    EXPECT_TRUE (second.existsAsFile());

    ASSERT_TRUE (rig.saveSheet (rig.pending()));
    // The track of the rig plus the two recordings. Index 1 is the first one imported, and that
    // becomes current rather than the last.
    ASSERT_EQ (rig.tracks().size(), 3u);
    EXPECT_EQ (rig.m().getCurrentTrackId(), std::optional<juce::Uuid> (rig.tracks()[1].id));
    EXPECT_TRUE (rig.excerptFiles().isEmpty());
}

TEST (RecordingControl, StoppingBeforeAnySoundBringsThePreviousTrackBack)
{
    PulseServer server;
    ASSERT_TRUE (server.isRunning()) << server.error();

    // With nothing heard yet, stopping must do the same as cancelling, so both go through the same
    // checks, each with a fresh rig.
    for (const bool viaStop : { true, false })
    {
        SCOPED_TRACE (viaStop ? "stopped" : "cancelled");
        RecordingRig rig;
        ASSERT_EQ (rig.m().startRecording(), juce::String());
        EXPECT_FALSE (rig.m().getCurrentTrackId().has_value());

        if (viaStop)
            rig.m().stopRecordingAndImport();
        else
            rig.m().cancelRecording();

        EXPECT_FALSE (rig.m().isRecording());
        EXPECT_EQ (rig.m().getCurrentTrackId(), std::optional<juce::Uuid> (rig.before.id));
        EXPECT_FALSE (rig.m().isPlaying());
        EXPECT_NEAR (rig.m().getPlayhead(), 1.5, 0.01);
        EXPECT_FALSE (rig.m().getTrackBeforeRecording().has_value());
        EXPECT_FALSE (rig.m().isImportBusy());
        EXPECT_TRUE (rig.looseRecordings().isEmpty());
    }
}

// Playback pauses for a recording, and for the naming sheet when its files arrive.
TEST (RecordingControl, PlaybackPausesForTheRecordingAndForTheSheet)
{
    PulseServer server;
    ASSERT_TRUE (server.isRunning()) << server.error();
    RecordingRig rig;
    // The loop ends at 1.0, so with it on the playhead could be kept from passing 1.6.
    rig.m().clearLoop();

    // Toggling starts playback only because both calls come while the player is paused: first
    // after the rig's setup, then after the cancelled recording has brought the track back
    // stopped.
    const auto playFor = [&]
    {
        rig.m().togglePlayback();
        return pumpMessagesUntil ([&] { return rig.m().isPlaying() && rig.m().getPlayhead() > 1.6; }, 20000);
    };

    ASSERT_TRUE (playFor());
    ASSERT_EQ (rig.m().startRecording(), juce::String());
    EXPECT_FALSE (rig.m().isPlaying());
    EXPECT_FALSE (enginePlaying (rig.m()));
    rig.m().cancelRecording();
    EXPECT_EQ (rig.m().getCurrentTrackId(), std::optional<juce::Uuid> (rig.before.id));

    ASSERT_TRUE (playFor());
    ASSERT_TRUE (rig.drop ({ rig.writeWav (rig.temp.child ("in/new.wav"), 1.0) }));
    EXPECT_FALSE (rig.m().isPlaying());
    EXPECT_EQ (rig.pending().size(), 1u);
}

// A recording that could not be written is reported, not passed off as an empty success.
TEST (RecordingControl, ARecordingThatCouldNotBeWrittenIsReported)
{
    PulseServer server;
    ASSERT_TRUE (server.isRunning()) << server.error();
    RecordingRig rig;
    ASSERT_TRUE (rig.writeTone()); // before files are limited

    {
        // The tone takes 66150 frames * 4 bytes = 264600 bytes, more than this limit, which is why
        // it is written beforehand. The block keeps the limit on until the recording has been
        // stopped.
        ScopedFileSizeLimit limit (50000); // like a full disk
        ASSERT_EQ (rig.m().startRecording(), juce::String());
        ASSERT_TRUE (rig.play (server));
        ASSERT_TRUE (pumpMessagesUntil ([&] { return rig.m().recordingSeconds() >= 1.0; }, 20000));
        rig.m().stopRecordingAndImport();
    }

    EXPECT_FALSE (rig.m().isRecording());
    EXPECT_EQ (rig.m().getNotice(), std::optional<juce::String> ("Could not write the recording to disk. The file is larger than the disk allows."));
    EXPECT_FALSE (rig.m().isImportBusy());
    EXPECT_FALSE (rig.m().getImportNamingPrompt().has_value());
    EXPECT_TRUE (rig.looseRecordings().isEmpty());
}

// The strongest a frequency is in any 20 ms window (Hann) of any channel, as an amplitude.
float strongestAt (const juce::AudioBuffer<float>& audio, double frequency, double sampleRate)
{
    // At 44100 Hz a window is 882 samples and the next one starts 220 later, so a short sound
    // falls well inside at least one of them. The Hann lobe reaches 100 Hz to either side at this
    // length, which keeps 440 and 1000 Hz apart. Audio shorter than one window gives 0.
    const int window = (int) (0.02 * sampleRate);
    float strongest = 0.0f;
    for (int ch = 0; ch < audio.getNumChannels(); ++ch)
    {
        const float* x = audio.getReadPointer (ch);
        for (int start = 0; start + window <= audio.getNumSamples(); start += window / 4)
        {
            double s = 0.0, c = 0.0;
            for (int i = 0; i < window; ++i)
            {
                const double hann = 0.5 - 0.5 * std::cos (juce::MathConstants<double>::twoPi * i / window);
                const double w = juce::MathConstants<double>::twoPi * frequency * i / sampleRate;
                s += hann * x[start + i] * std::sin (w);
                c += hann * x[start + i] * std::cos (w);
            }
            // Taking the sine and cosine sums together makes the phase irrelevant. The Hann
            // weights add up to window / 2 and a squared sine averages 1/2, so a sine of amplitude
            // A gives A * window / 4; the factor 4 / window turns that back into A.
            strongest = std::max (strongest, (float) (4.0 * std::sqrt (s * s + c * c) / window));
        }
    }
    return strongest;
}

// A recording started while a track plays, or right after it was paused, holds nothing of the
// track: what the output still had queued is not heard. Something else played afterwards is
// recorded from its start.
TEST (RecordingControl, NothingOfThePlayedTrackIsRecorded)
{
    PulseServer server;
    ASSERT_TRUE (server.isRunning()) << server.error();

    // -1 leaves the pause out; 0 starts the recording right after it.
    for (const int afterPauseMs : { -1, 0, 100, 200, 300 })
    {
        SCOPED_TRACE (afterPauseMs < 0 ? juce::String ("started while playing")
                                       : "started " + juce::String (afterPauseMs) + " ms after a pause");
        RecordingRig rig;
        rig.m().clearLoop();
        const auto marker = rig.temp.child ("marker.wav");
        // Faded in and out, so that its edges leave nothing near the track's frequency.
        const auto markerFrames = (juce::int64) (0.4 * 44100);
        ASSERT_TRUE (writeAudioFixture (marker, { 44100.0, 2, markerFrames, 16, [markerFrames] (int, juce::int64 n)
        {
            // Distance to the nearer end, as a part of 0.03 * 44100 = 1323 frames. Frame 0 and the
            // last one, 17639, give 0 and so silence; from frame 1323 on, edge is 1 and the sine
            // has its full 0.5 until the same distance from the end.
            const double edge = std::min (1.0, (double) std::min (n, markerFrames - 1 - n) / (0.03 * 44100));
            const double fade = 0.5 - 0.5 * std::cos (juce::MathConstants<double>::pi * edge);
            return (float) (0.5 * fade * std::sin (juce::MathConstants<double>::twoPi * 1000.0 * (double) n / 44100.0));
        } }));

        rig.m().seek (0.2);
        rig.m().togglePlayback();
        ASSERT_TRUE (pumpMessagesUntil ([&] { return rig.m().isPlaying() && rig.m().getPlayhead() > 0.8; }, 20000));
        if (afterPauseMs >= 0)
        {
            rig.m().togglePlayback();
            ASSERT_FALSE (rig.m().isPlaying());
            // The condition is never true, so this handles messages for the whole time given.
            pumpMessagesUntil ([] { return false; }, afterPauseMs);
        }

        ASSERT_EQ (rig.m().startRecording(), juce::String());
        ASSERT_TRUE (runCommand ({ "paplay", "--server=" + server.serverString(), marker.getFullPathName() }, 20000).exitCode == 0);
        ASSERT_TRUE (pumpMessagesUntil ([&] { return rig.m().recordingSeconds() >= 0.3; }, 20000));
        rig.m().stopRecordingAndImport();
        ASSERT_TRUE (rig.waitUntilImported());
        ASSERT_EQ (rig.pending().size(), 1u);

        const auto recorded = readWholeFile (rig.pending()[0].sourceFile);
        ASSERT_TRUE (recorded.ok);
        const float track = strongestAt (recorded.audio, 440.0, recorded.sampleRate);
        const float other = strongestAt (recorded.audio, 1000.0, recorded.sampleRate);
        std::printf ("%s: the track at %.4f, the other sound at %.4f\n",
                     afterPauseMs < 0 ? "while playing" : (juce::String (afterPauseMs) + " ms after a pause").toRawUTF8(), track, other);
        // The marker's 0.5 must come through at more than 0.3, while the track has to stay below
        // 0.01, a fiftieth of the marker's level.
        EXPECT_GT (other, 0.3f);
        EXPECT_LT (track, 0.01f);
    }
}

TEST (RecordingControl, AStartFailureIsShownAndLeavesThePlayerAsItWas)
{
    RecordingRig rig;
    // Declared after the rig, so the rig is set up with the environment as it was and only the
    // recording meets the socket that does not exist.
    ScopedEnv nowhere ("PULSE_SERVER", ("unix:" + rig.temp.child ("no-socket").getFullPathName()).toRawUTF8());

    const auto error = rig.m().startRecording();
    EXPECT_EQ (error, "Could not reach the system's sound server.");
    EXPECT_EQ (rig.m().getNotice(), std::optional<juce::String> (error));
    EXPECT_FALSE (rig.m().isRecording());
    EXPECT_EQ (rig.m().getCurrentTrackId(), std::optional<juce::Uuid> (rig.before.id));
    EXPECT_TRUE (rig.m().currentLoop().enabled);

    // Stopping with no recording running imports nothing.
    rig.m().stopRecordingAndImport();
    EXPECT_FALSE (rig.m().isImportBusy());
    EXPECT_EQ (rig.m().getCurrentTrackId(), std::optional<juce::Uuid> (rig.before.id));
}

} // namespace quenwick::test
