#pragma once

#include <juce_core/juce_core.h>

namespace quenwick
{

// The one list of the media files this build knows, by extension: lower case, without the dot.
// Every place that decides by name (the import scan, the drop filter, the file chooser, the
// FFmpeg reader's claim, the link classification) reads its part of it here.

// Audio read by the shared format manager.
const juce::StringArray& audioFileExtensions();

// Videos, whose sound is written to a WAV before it is imported.
const juce::StringArray& videoFileExtensions();

// What the FFmpeg reader claims: the audio types the framework's and our own readers leave to
// it, and the Windows Media video type, whose sound it reads.
const juce::StringArray& ffmpegFileExtensions();

// What a link's file name must end in to be downloaded as a media file. A download that the
// importer cannot read as it came is decoded into a WAV first.
const juce::StringArray& directLinkExtensions();

// Whether the name's extension, in any case, is one of audioFileExtensions(). The file is not opened.
bool isSupportedAudioFile (const juce::File& file);

// Whether the name (the text after the last "/") ends in one of videoFileExtensions().
bool hasVideoFileExtension (const juce::String& path);

// "*.wav;*.bwf;...;*.mp4;..." : every audio and video type, for a file chooser.
juce::String importFilePatterns();

} // namespace quenwick
