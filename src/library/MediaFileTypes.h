#pragma once

#include <juce_core/juce_core.h>

namespace quenwick
{

// The one list of the files this build imports, by extension: lower case, without the dot.
// Every place that decides by name (the import scan, the drop filter, the file chooser, the
// link import) reads it here; the audio layer's formats read exactly these audio types.

// Audio read by the shared format manager.
const juce::StringArray& audioFileExtensions();

// Videos, whose sound is written to a WAV before it is imported.
const juce::StringArray& videoFileExtensions();

// Whether the name's extension, in any case, is one of audioFileExtensions(). The file is not opened.
bool isSupportedAudioFile (const juce::File& file);

// Whether the name (the text after the last "/") ends in one of videoFileExtensions().
bool hasVideoFileExtension (const juce::String& path);

// "*.wav;*.bwf;...;*.mp4;..." : every audio and video type, for a file chooser.
juce::String importFilePatterns();

} // namespace quenwick
