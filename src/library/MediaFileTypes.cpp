/*
 * Keeps one table of media extensions and answers each question about a name from it. Every row
 * carries a set of use bits; extensionsFor picks the rows that have a given bit, and the four list
 * functions build their list that way on first call and then hand out the same one. The two name
 * checks cut off a lower-case extension and look it up, so a new type only needs a new row.
 */
#include "library/MediaFileTypes.h"

namespace quenwick
{
namespace
{

// The dot is tested first because fromLastOccurrenceOf returns the whole text when it finds none,
// so a file named just "wav" would pass for a WAV. "Song.FLAC" gives "flac"; "song." gives an
// empty string.
juce::String extensionOfName (const juce::String& name)
{
    return name.containsChar ('.') ? name.fromLastOccurrenceOf (".", false, false).toLowerCase() : juce::String();
}

// What each type is for. The import lists keep this order, which the file chooser shows.
enum MediaUse
{
    // Each value is a bit of its own, so a row can combine several: "ogg" holds 1 + 4 + 8 = 13. A
    // further use needs the next free bit, 16.
    importedAudio = 1,  // imported as it is
    importedVideo = 2,  // imported through a WAV of its sound
    readByFfmpeg = 4,   // claimed by the FFmpeg reader (readers of our own take WAV, AIFF and FLAC)
    linkedDirectly = 8, // downloaded when a link's file name ends in it
};

struct KnownMediaType
{
    const char* extension;
    int uses;
};

constexpr KnownMediaType knownMediaTypes[] {
    { "wav", importedAudio | linkedDirectly },
    { "bwf", importedAudio },
    { "aif", importedAudio | linkedDirectly },
    { "aiff", importedAudio | linkedDirectly },
    { "flac", importedAudio | linkedDirectly },
    { "ogg", importedAudio | readByFfmpeg | linkedDirectly },
    { "oga", importedAudio | readByFfmpeg | linkedDirectly },
    { "mp3", importedAudio | readByFfmpeg | linkedDirectly },
    { "m4a", importedAudio | readByFfmpeg | linkedDirectly },
    { "aac", importedAudio | readByFfmpeg | linkedDirectly },
    { "caf", importedAudio | readByFfmpeg | linkedDirectly },
    { "opus", importedAudio | readByFfmpeg },
    { "webm", importedAudio | readByFfmpeg },
    { "wma", importedAudio | readByFfmpeg },
    { "asf", importedAudio | readByFfmpeg },
    { "wm", importedAudio | readByFfmpeg },
    { "mp4", importedVideo | linkedDirectly },
    { "mov", importedVideo | linkedDirectly },
    { "m4v", importedVideo | linkedDirectly },
    { "wmv", importedVideo | readByFfmpeg },
};

juce::StringArray extensionsFor (MediaUse use)
{
    juce::StringArray extensions;
    for (const auto& type : knownMediaTypes)
        if ((type.uses & use) != 0)
            extensions.add (type.extension);
    return extensions;
}

} // namespace

const juce::StringArray& audioFileExtensions()
{
    // Built once, even when threads race for the first call, and kept until the program exits, so
    // callers may hold the reference.
    static const auto extensions = extensionsFor (importedAudio);
    return extensions;
}

const juce::StringArray& videoFileExtensions()
{
    static const auto extensions = extensionsFor (importedVideo);
    return extensions;
}

const juce::StringArray& ffmpegFileExtensions()
{
    static const auto extensions = extensionsFor (readByFfmpeg);
    return extensions;
}

const juce::StringArray& directLinkExtensions()
{
    static const auto extensions = extensionsFor (linkedDirectly);
    return extensions;
}

bool isSupportedAudioFile (const juce::File& file)
{
    const auto extension = extensionOfName (file.getFileName());
    return extension.isNotEmpty() && audioFileExtensions().contains (extension);
}

bool hasVideoFileExtension (const juce::String& path)
{
    // Cut to the last part of the path first, or a dot in a folder name would count:
    // "clips.mp4/take1" must not pass for a video.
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
