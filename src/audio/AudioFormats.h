#pragma once

#include <optional>

#include <juce_audio_formats/juce_audio_formats.h>

#include "library/LibraryRecords.h"

namespace quenwick
{

// The one format manager of the process; every reading of audio goes through it.
juce::AudioFormatManager& getAudioFormatManager();

// Duration from the decoder, title and artist from the tags; nothing when no format reads the file.
std::optional<AudioFileInfo> probeAudioFile (const juce::File& file);

} // namespace quenwick
