#include "audio/AudioEngine.h"
#include "audio/SystemAudioRecorder.h"
#include "audio/TonePlayer.h"
#include "library/LibraryStore.h"
#include "model/PlayerModel.h"

#include "audio/AudioOutput.h"
#include "base/ThreadCheck.h"
#include "library/FileNames.h"
#include "model/ImportMessages.h"

namespace quenwick
{

juce::String PlayerModel::startRecording()
{
    QUENWICK_ASSERT_MESSAGE_THREAD();
    if (recorder.isRecording())
        return {};

    // A recording could not be kept in the library.
    if (refuseUnsavableChange ("Can't record"))
        return *notice;

    pauseIfPlaying();
    engine.pause();
    tone.detach(); // the reference tone must not end up in the recording

    // The sound server still holds up to a fifth of a second of what was sent to the output,
    // and would play it into the recording: closing the device drops it. The next sound opens
    // the device again.
    juce::SharedResourcePointer<AudioOutput>()->close();

    juce::String error;

    if (! recorder.start (error))
    {
        showNotice (error);
        return error;
    }

    trackBeforeRecording = currentTrackId;
    saveLastPosition();

    unloadCurrentTrack(); // also drops results still coming for the old track
    selectedTracks.clear();
    selectedLicks.clear();
    activeLickId.reset();

    sendChangeMessage();
    return {};
}

void PlayerModel::stopRecordingAndImport()
{
    QUENWICK_ASSERT_MESSAGE_THREAD();
    if (recorder.isRecording() && ! recorder.hasHeardSound())
    {
        cancelRecording();
        return;
    }

    trackBeforeRecording.reset();

    const juce::File recorded (recorder.stop());

    if (const auto failure = recorder.getFailure(); failure.isNotEmpty())
        showNotice (failure);

    sendChangeMessage();

    if (recorded.getFullPathName().isEmpty() || ! recorded.existsAsFile())
        return;

    // Named for the sheet, in the excerpt folder so that it goes once imported or cancelled; a
    // second recording in the same minute gets a name of its own.
    auto file = recorded;
    const auto folder = excerptFolder();

    if (folder != juce::File() && folder.createDirectory())
    {
        const auto name = "Recording " + juce::Time::getCurrentTime().formatted ("%d %b %H.%M");
        const auto target = nonexistentFileInFolder (folder, juce::File::createLegalFileName (name), ".wav");

        if (recorded.moveFileTo (target))
            file = target;
    }

    importFiles ({ file.getFullPathName() }, "Name Recording", {});
}

void PlayerModel::cancelRecording()
{
    QUENWICK_ASSERT_MESSAGE_THREAD();
    recorder.discard();

    if (trackBeforeRecording.has_value() && store->findTrack (*trackBeforeRecording) != nullptr)
        selectTrack (*trackBeforeRecording, false);

    trackBeforeRecording.reset();
    sendChangeMessage();
}

bool PlayerModel::isRecording() const
{
    return recorder.isRecording();
}

bool PlayerModel::recordingHeardSound() const
{
    return recorder.hasHeardSound();
}

float PlayerModel::recordingLevel() const
{
    return recorder.getLevel();
}

double PlayerModel::recordingSeconds() const
{
    return recorder.getElapsedSeconds();
}

int PlayerModel::recordingPeaks (std::vector<float>& mins, std::vector<float>& maxs, int count) const
{
    return recorder.copyWaveform (mins, maxs, count);
}

} // namespace quenwick
