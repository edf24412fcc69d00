#pragma once

#include <csignal>
#include <sys/resource.h>

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_graphics/juce_graphics.h>

#include "audio/AudioFormats.h"
#include "support/AudioFixtures.h"

namespace quenwick::test
{

// Caps the size of any file this process writes, so that writing runs out of room the way it
// does on a full disk (the write fails with EFBIG instead of the process getting SIGXFSZ).
class ScopedFileSizeLimit
{
public:
    explicit ScopedFileSizeLimit (rlim_t bytes)
    {
        ::getrlimit (RLIMIT_FSIZE, &previous);
        previousHandler = std::signal (SIGXFSZ, SIG_IGN);
        rlimit limited = previous;
        limited.rlim_cur = bytes;
        ::setrlimit (RLIMIT_FSIZE, &limited);
    }

    ~ScopedFileSizeLimit()
    {
        ::setrlimit (RLIMIT_FSIZE, &previous);
        std::signal (SIGXFSZ, previousHandler);
    }

    ScopedFileSizeLimit (const ScopedFileSizeLimit&) = delete;
    ScopedFileSizeLimit& operator= (const ScopedFileSizeLimit&) = delete;

private:
    rlimit previous {};
    void (*previousHandler) (int) = SIG_DFL;
};

struct DecodedWav
{
    bool ok = false;
    double sampleRate = 0.0;
    int channels = 0;
    int bitsPerSample = 0;
    bool usesFloat = false;
    juce::AudioBuffer<float> audio;
};

inline DecodedWav readWholeFile (const juce::File& file)
{
    DecodedWav result;
    std::unique_ptr<juce::AudioFormatReader> reader (getAudioFormatManager().createReaderFor (file));
    if (reader == nullptr)
        return result;

    result.ok = true;
    result.sampleRate = reader->sampleRate;
    result.channels = (int) reader->numChannels;
    result.bitsPerSample = (int) reader->bitsPerSample;
    result.usesFloat = reader->usesFloatingPointData;
    result.audio.setSize (result.channels, (int) reader->lengthInSamples);
    result.ok = reader->read (result.audio.getArrayOfWritePointers(), result.channels, 0, (int) reader->lengthInSamples);
    return result;
}

inline juce::Array<juce::File> filesIn (const juce::File& folder)
{
    return folder.findChildFiles (juce::File::findFiles, false, "*");
}

// A video made by the ffmpeg program. Its picture shows the frame number in binary as ten
// 8-pixel-wide grey stripes (frameNumberFromStripes reads it back), unless a size other than
// 80 x 16 is asked for; its sound is a sine per channel (440 Hz left, 660 Hz right).
struct VideoFixture
{
    double seconds = 2.0;
    int width = 80, height = 16;
    int fps = 25;
    juce::String videoCodec = "libx264";
    juce::String pixelAspect;     // e.g. "4/3"
    bool withSound = true;
    int soundRate = 48000;
    int soundChannels = 2;
    juce::String soundCodec = "aac";
};

inline bool writeVideoFixture (const juce::File& target, const VideoFixture& v)
{
    const auto size = juce::String (v.width) + "x" + juce::String (v.height);
    juce::String picture = "color=c=black:s=" + size + ":r=" + juce::String (v.fps) + ":d=" + juce::String (v.seconds)
                         + ",format=yuv420p";
    if (v.width == 80 && v.height == 16)
        picture << ",geq=lum='if(bitand(N\\,pow(2\\,trunc(X/8)))\\,235\\,16)':cb=128:cr=128";
    if (v.pixelAspect.isNotEmpty())
        picture << ",setsar=" << v.pixelAspect;

    juce::StringArray args { "ffmpeg", "-nostdin", "-y", "-loglevel", "error", "-f", "lavfi", "-i", picture };
    if (v.withSound)
    {
        const juce::String tone = v.soundChannels == 1 ? "0.5*sin(2*PI*440*t)" : "0.5*sin(2*PI*440*t)|0.25*sin(2*PI*660*t)";
        args.addArray ({ "-f", "lavfi", "-i", "aevalsrc=" + tone + ":s=" + juce::String (v.soundRate) + ":d=" + juce::String (v.seconds) });
    }

    args.addArray ({ "-c:v", v.videoCodec });
    if (v.videoCodec == "libx264")
        args.addArray ({ "-preset", "veryfast", "-crf", "10", "-g", "250" });
    else
        args.addArray ({ "-q:v", "2" });

    if (v.withSound)
        args.addArray ({ "-c:a", v.soundCodec, "-ac", juce::String (v.soundChannels) });
    else
        args.add ("-an");

    args.add (target.getFullPathName());
    const auto result = runCommand (args, 120000);
    return result.exitCode == 0 && target.existsAsFile();
}

// -1 when the image is not one of the striped fixture's frames.
inline int frameNumberFromStripes (const juce::Image& frame)
{
    if (! frame.isValid() || frame.getWidth() != 80 || frame.getHeight() != 16)
        return -1;

    int number = 0;
    for (int bit = 0; bit < 10; ++bit)
        if (frame.getPixelAt (bit * 8 + 4, 8).getBrightness() > 0.5f)
            number |= 1 << bit;
    return number;
}

} // namespace quenwick::test
