#pragma once

#include <functional>
#include <memory>
#include <optional>

#include <juce_audio_formats/juce_audio_formats.h>

#include "library/LibraryRecords.h"

namespace quenwick
{

// What the library needs of audio decoding, handed in by the layer that decodes: the library
// itself reads no audio format.

// Duration and tags of a file; nothing when it cannot be read.
using AudioProbe = std::function<std::optional<AudioFileInfo> (const juce::File&)>;

// A reader over a file; null when it cannot be read.
using AudioReaderOpener = std::function<std::unique_ptr<juce::AudioFormatReader> (const juce::File&)>;

} // namespace quenwick
