#include "library/MediaFileTypes.h"

namespace quenwick
{
namespace
{

juce::String extensionOfName (const juce::String& name)
{
    return name.containsChar ('.') ? name.fromLastOccurrenceOf (".", false, false).toLowerCase() : juce::String();
}

} // namespace

const juce::StringArray& audioFileExtensions()
{
    // JUCE reads WAV, AIFF, FLAC and Ogg Vorbis; FFmpeg reads the rest (tests/audio checks that
    // the format manager claims exactly these).
    static const juce::StringArray extensions { "wav", "bwf", "aif", "aiff", "flac", "ogg", "mp3", "m4a", "aac",
                                                "caf", "opus", "webm", "wma", "asf", "wm" };
    return extensions;
}

const juce::StringArray& videoFileExtensions()
{
    static const juce::StringArray extensions { "mp4", "mov", "m4v", "wmv" };
    return extensions;
}

bool isSupportedAudioFile (const juce::File& file)
{
    const auto extension = extensionOfName (file.getFileName());
    return extension.isNotEmpty() && audioFileExtensions().contains (extension);
}

bool hasVideoFileExtension (const juce::String& path)
{
    const auto extension = extensionOfName (path.fromLastOccurrenceOf ("/", false, false));
    return extension.isNotEmpty() && videoFileExtensions().contains (extension);
}

juce::String importFilePatterns()
{
    juce::StringArray patterns;

    for (const auto* list : { &audioFileExtensions(), &videoFileExtensions() })
        for (const auto& extension : *list)
            patterns.add ("*." + extension);

    return patterns.joinIntoString (";");
}

} // namespace quenwick
