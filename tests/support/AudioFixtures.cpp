/*
 * Makes the audio files that tests read, and alters them. writeAudioFixture is the centre: it
 * picks the route by extension, either block by block through a JUCE writer, or through a
 * temporary WAV that the ffmpeg program encodes. The tone, float and cut-short helpers build on
 * it, and the ffmpeg ones share runCommand, which starts the child process and collects its
 * output. Failure comes back as false, an empty vector or a null file, so callers must check the
 * result.
 */
#include "support/AudioFixtures.h"

#include <cmath>
#include <cstring>
#include <memory>

#include <juce_audio_formats/juce_audio_formats.h>

#include <unistd.h>
#include <taglib/fileref.h>
#include <taglib/tag.h>

namespace quenwick::test
{

// Each sample is worked out from its frame number alone, so blocks join without a jump in phase.
// At 44100 Hz a 441 Hz tone repeats every 100 frames and peaks at frame 25. The values are
// captured by copy, so the function may outlive this call.
std::function<float (int, juce::int64)> sineWave (double frequencyHz, double sampleRate, float amplitude)
{
    return [=] (int, juce::int64 n)
    {
        return amplitude * (float) std::sin (juce::MathConstants<double>::twoPi * frequencyHz * (double) n / sampleRate);
    };
}

namespace
{
    // Expects a lower-case extension with its dot. A null result tells writeAudioFixture to try
    // the ffmpeg route.
    std::unique_ptr<juce::AudioFormat> formatForExtension (const juce::String& ext)
    {
        if (ext == ".wav")                   return std::make_unique<juce::WavAudioFormat>();
        if (ext == ".aif" || ext == ".aiff") return std::make_unique<juce::AiffAudioFormat>();
        if (ext == ".flac")                  return std::make_unique<juce::FlacAudioFormat>();
        if (ext == ".ogg")                   return std::make_unique<juce::OggVorbisAudioFormat>();
        return {};
    }

    bool writeWithJuce (juce::AudioFormat& format, const juce::File& target, const FixtureAudio& audio)
    {
        // FileOutputStream appends to a file that exists, so an old one has to go first.
        target.deleteFile();
        std::unique_ptr<juce::OutputStream> stream = std::make_unique<juce::FileOutputStream> (target);
        if (static_cast<juce::FileOutputStream*> (stream.get())->failedToOpen())
            return false;

        // Takes the middle entry of the format's quality list, or index 0 for formats that have no
        // such list.
        const int quality = format.getQualityOptions().isEmpty() ? 0 : format.getQualityOptions().size() / 2;
        std::unique_ptr<juce::AudioFormatWriter> writer (format.createWriterFor (stream.get(), audio.sampleRate,
                                                                                (unsigned int) audio.channels,
                                                                                audio.bitsPerSample, {}, quality));
        // Until the writer exists the stream still belongs to the unique_ptr, so it may be
        // released only after this check.
        if (writer == nullptr)
            return false;
        stream.release(); // the writer owns it now

        constexpr int block = 8192;
        juce::AudioBuffer<float> buffer (audio.channels, block);
        for (juce::int64 pos = 0; pos < audio.frames; pos += block)
        {
            // The last block is usually shorter: 44100 frames make five full blocks and one of
            // 3140.
            const int n = (int) std::min<juce::int64> (block, audio.frames - pos);
            for (int ch = 0; ch < audio.channels; ++ch)
            {
                auto* dest = buffer.getWritePointer (ch);
                // Without a sample function the file is silent.
                for (int i = 0; i < n; ++i)
                    dest[i] = audio.sample ? audio.sample (ch, pos + i) : 0.0f;
            }
            if (! writer->writeFromAudioSampleBuffer (buffer, 0, n))
                return false;
        }
        // Leaving the function destroys the writer, which completes and closes the file, so the
        // caller can tag it afterwards.
        return true;
    }
}

CommandResult runCommand (const juce::StringArray& arguments, int timeoutMs)
{
    CommandResult result;
    juce::ChildProcess process;
    // The exit code stays -1 when the program cannot be started, so a caller's test for 0 fails.
    if (! process.start (arguments, juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr))
        return result;

    juce::MemoryOutputStream collected;
    const auto deadline = juce::Time::getMillisecondCounterHiRes() + timeoutMs;
    char buffer[4096];
    for (;;)
    {
        // The output is drained while the child runs, because a child that fills the pipe would
        // stop and wait.
        const int n = process.readProcessOutput (buffer, sizeof (buffer));
        if (n > 0)
        {
            collected.write (buffer, (size_t) n);
            continue;
        }
        if (! process.isRunning())
            break;
        if (juce::Time::getMillisecondCounterHiRes() > deadline)
        {
            process.kill();
            result.output = collected.toString();
            return result;
        }
        juce::Thread::sleep (2);
    }
    result.exitCode = (int) process.getExitCode();
    result.output = collected.toString();
    return result;
}

bool writeClicksWav (const juce::File& target, double from, double seconds)
{
    // The sound is generated from 0 to from + seconds, and -ss after the input drops the first
    // part: from 2 with 3 seconds generates 5 and keeps 3. The escaped commas belong to the
    // expression; ffmpeg would otherwise take them as separators between filters.
    const juce::String clicks = "aevalsrc='if(lt(mod(t\\,0.25)\\,0.01)\\,random(0)*2-1\\,0.2*sin(2*PI*220*t))':s=44100:d="
                                + juce::String (from + seconds);
    return runCommand ({ "ffmpeg", "-nostdin", "-y", "-loglevel", "error", "-f", "lavfi", "-i", clicks, "-ss", juce::String (from),
                         "-ac", "2", "-c:a", "pcm_s16le", target.getFullPathName() }).exitCode == 0;
}

bool encodeWithFfmpeg (const juce::File& source, const juce::File& target, const juce::StringArray& codec)
{
    juce::StringArray args { "ffmpeg", "-nostdin", "-y", "-loglevel", "error", "-i", source.getFullPathName() };
    // Placed after the input and before the target, where ffmpeg applies options to the output.
    args.addArray (codec);
    args.add (target.getFullPathName());
    return runCommand (args).exitCode == 0 && target.existsAsFile();
}

std::vector<int16_t> decodedByFfmpeg (const juce::File& file)
{
    // Keeps the full name, so "a.ogg" and "a.wma" get separate scratch files.
    const auto raw = file.getSiblingFile (file.getFileName() + ".s16");
    juce::MemoryBlock bytes;
    if (runCommand ({ "ffmpeg", "-nostdin", "-y", "-loglevel", "error", "-i", file.getFullPathName(),
                      "-f", "s16le", raw.getFullPathName() }).exitCode != 0
        || ! raw.loadFileAsData (bytes))
        return {};

    // The division drops an odd last byte, and the copy uses the sample count, so it stays inside
    // both buffers.
    std::vector<int16_t> samples (bytes.getSize() / sizeof (int16_t));
    std::memcpy (samples.data(), bytes.getData(), samples.size() * sizeof (int16_t));
    return samples;
}

juce::File writeFloatWav (const juce::File& target, int channels, juce::int64 frames,
                          std::function<float (int, juce::int64)> sample)
{
    FixtureAudio audio;
    audio.channels = channels;
    audio.frames = frames;
    // At 32 bits JUCE's WAV writer stores floats. The target has to end in .wav, since its
    // extension picks the format.
    audio.bitsPerSample = 32;
    audio.sample = std::move (sample);
    return writeAudioFixture (target, audio) ? target : juce::File();
}

bool writeCutShortCopy (const juce::File& source, const juce::File& target, double fractionKept)
{
    juce::MemoryBlock bytes;
    if (! source.loadFileAsData (bytes))
        return false;
    // The byte count is rounded down: half of 1001 bytes keeps 500.
    return target.replaceWithData (bytes.getData(), (size_t) ((double) bytes.getSize() * fractionKept));
}

bool writeToneMp3 (const juce::File& target, double seconds)
{
    FixtureAudio audio;
    audio.channels = 1;
    audio.frames = (juce::int64) (seconds * audio.sampleRate);
    audio.sample = sineWave (330.0, audio.sampleRate, 0.7f);
    return writeAudioFixture (target, audio);
}

bool writeCutShortMp3 (const juce::File& whole, const juce::File& cut, double seconds)
{
    return writeToneMp3 (whole, seconds) && writeCutShortCopy (whole, cut, 0.5);
}

bool cutInPlace (const juce::File& file, double fractionKept)
{
    // Shortens the existing file instead of replacing it, so a reader that already has it open
    // meets the new end.
    return ::truncate (file.getFullPathName().toRawUTF8(), (off_t) ((double) file.getSize() * fractionKept)) == 0;
}

bool writeTags (const juce::File& target, const FixtureTags& tags)
{
    TagLib::FileRef ref (target.getFullPathName().toRawUTF8());
    if (ref.isNull() || ref.tag() == nullptr)
        return false;
    // A tag that is not given keeps its present value in the file. The encoding is named because
    // TagLib otherwise reads the bytes as Latin-1.
    if (tags.title)
        ref.tag()->setTitle (TagLib::String (tags.title->toRawUTF8(), TagLib::String::UTF8));
    if (tags.artist)
        ref.tag()->setArtist (TagLib::String (tags.artist->toRawUTF8(), TagLib::String::UTF8));
    return ref.save();
}

bool writeAudioFixture (const juce::File& target, const FixtureAudio& audio, const FixtureTags& tags)
{
    target.getParentDirectory().createDirectory();
    const auto ext = target.getFileExtension().toLowerCase();

    if (auto format = formatForExtension (ext))
    {
        if (! writeWithJuce (*format, target, audio))
            return false;
        return (! tags.title && ! tags.artist) || writeTags (target, tags);
    }

    if (ext == ".mp3" || ext == ".m4a")
    {
        // Encoded from a float WAV so that the level reaches the encoder unchanged.
        juce::TemporaryFile wav (".wav");
        // A copy, because only the bit depth changes; rate, channels and samples stay those of the
        // request.
        auto source = audio;
        source.bitsPerSample = 32;
        if (! writeWithJuce (*formatForExtension (".wav"), wav.getFile(), source))
            return false;

        // Dropping the source's metadata leaves the tags added below as the only ones passed on.
        juce::StringArray args { "ffmpeg", "-nostdin", "-y", "-loglevel", "error", "-i", wav.getFile().getFullPathName(),
                                 "-map_metadata", "-1" };
        if (ext == ".mp3")
            args.addArray ({ "-codec:a", "libmp3lame", "-b:a", "192k" });
        else
            args.addArray ({ "-codec:a", "aac", "-b:a", "160k" });
        if (tags.title)
            args.addArray ({ "-metadata", "title=" + *tags.title });
        if (tags.artist)
            args.addArray ({ "-metadata", "artist=" + *tags.artist });
        args.add (target.getFullPathName());

        return runCommand (args).exitCode == 0 && target.existsAsFile();
    }

    return false;
}

} // namespace quenwick::test
