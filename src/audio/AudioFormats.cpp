#include "audio/AudioFormats.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

#include "audio/AudioReaderGuard.h"
#include "audio/FfmpegAudioFormat.h"
#include "audio/FlacFrames.h"
#include "audio/PcmFormats.h"
#include "library/FileStamp.h"

#include <taglib/fileref.h>
#include <taglib/tag.h>
#include <taglib/tiostream.h>

namespace quenwick
{

namespace
{
    struct SharedFormatManager
    {
        // Every format behind the guard. WAV, AIFF and FLAC are read by readers of our own (JUCE's
        // trust what a file's chunks and frames claim); FFmpeg reads MP3 (JUCE's
        // MP3 reader writes out of bounds on malformed frames and takes noise for music), Ogg
        // (JUCE's Ogg reader reads past its buffers when a chained file's later stream has fewer
        // channels) and what the Windows build reads through its system decoder.
        SharedFormatManager()
        {
            add (std::make_unique<WavFormat>());
            add (std::make_unique<AiffFormat>());
            add (std::make_unique<CheckedFlacFormat>());
            add (std::make_unique<FfmpegAudioFormat>());
        }

        void add (std::unique_ptr<juce::AudioFormat> format)
        {
            manager.registerFormat (new GuardedAudioFormat (std::move (format)), manager.getNumKnownFormats() == 0);
        }

        juce::AudioFormatManager manager;
    };

    // Files refused lately, by path and stamp. The probe, the import scan, the overview, the
    // pyramid, the heat map and the engine each open a track's file; a refusal may have cost
    // FFmpeg seconds, and an unchanged file is refused again anyway.
    class Refusals
    {
    public:
        bool contains (const juce::String& path, const FileStamp& stamp)
        {
            const std::lock_guard lock (mutex);
            return std::find (entries.begin(), entries.end(), Entry { path, stamp }) != entries.end();
        }

        void add (const juce::String& path, const FileStamp& stamp)
        {
            const std::lock_guard lock (mutex);
            if (entries.size() == maxEntries)
                entries.pop_front();
            entries.push_back ({ path, stamp });
        }

    private:
        struct Entry
        {
            juce::String path;
            FileStamp stamp;
            bool operator== (const Entry&) const = default;
        };

        static constexpr size_t maxEntries = 64;
        std::mutex mutex;
        std::deque<Entry> entries;
    };

    Refusals& refusals()
    {
        static Refusals shared;
        return shared;
    }

    // The reader openAudioReaderAhead made, until it is taken.
    class ReaderAhead
    {
    public:
        void keep (const juce::String& path, const FileStamp& stamp, std::unique_ptr<juce::AudioFormatReader> reader)
        {
            std::unique_ptr<juce::AudioFormatReader> previous;
            const std::lock_guard lock (mutex);
            previous = std::exchange (kept, std::move (reader)); // deleted once the lock is released
            keptPath = path;
            keptStamp = stamp;
        }

        std::unique_ptr<juce::AudioFormatReader> take (const juce::String& path, const FileStamp& stamp)
        {
            const std::lock_guard lock (mutex);
            if (kept == nullptr || keptPath != path || ! (keptStamp == stamp))
                return nullptr;
            return std::move (kept);
        }

    private:
        std::mutex mutex;
        std::unique_ptr<juce::AudioFormatReader> kept;
        juce::String keptPath;
        FileStamp keptStamp;
    };

    ReaderAhead& readerAhead()
    {
        static ReaderAhead shared;
        return shared;
    }

    // TagLib's own file stream makes about ten system calls for each RIFF chunk it walks (a WAV
    // of 100,000 empty chunks took seconds): this one reads through a buffer, and never writes.
    class ReadOnlyTagStream final : public TagLib::IOStream
    {
    public:
        explicit ReadOnlyTagStream (const juce::File& file)
            : path (file.getFullPathName().toStdString()), source (file), buffered (source, 1 << 16),
              total (std::max<juce::int64> (0, source.getTotalLength()))
        {
        }

        TagLib::FileName name() const override { return path.c_str(); }
        bool isOpen() const override { return source.openedOk(); }
        bool readOnly() const override { return true; }
        long tell() const override { return (long) buffered.getPosition(); }
        long length() override { return (long) total; }

        TagLib::ByteVector readBlock (unsigned long size) override
        {
            const auto left = std::max<juce::int64> (0, total - buffered.getPosition());
            const auto wanted = (int) std::min<juce::int64> ((juce::int64) std::min<unsigned long> (size, INT_MAX), left);
            TagLib::ByteVector bytes ((unsigned int) wanted, 0);
            bytes.resize ((unsigned int) std::max (0, buffered.read (bytes.data(), wanted)));
            return bytes;
        }

        void seek (long offset, Position from) override
        {
            const auto base = from == Beginning ? 0 : (from == Current ? buffered.getPosition() : total);
            buffered.setPosition (base + offset);
        }

        void writeBlock (const TagLib::ByteVector&) override {}
        void insert (const TagLib::ByteVector&, unsigned long, unsigned long) override {}
        void removeBlock (unsigned long, unsigned long) override {}
        void truncate (long) override {}

    private:
        std::string path;
        juce::FileInputStream source;
        mutable juce::BufferedInputStream buffered;
        const juce::int64 total; // asked for at every chunk: a system call each time
    };

    std::optional<juce::String> nonEmpty (const TagLib::String& text)
    {
        if (text.isEmpty())
            return std::nullopt;

        return juce::String::fromUTF8 (text.toCString (true));
    }
}

juce::AudioFormatManager& getAudioFormatManager()
{
    // The function-local static is the one-time guard: concurrent first callers wait for the
    // registration, and afterwards the manager is only read.
    static SharedFormatManager shared;
    return shared.manager;
}

std::unique_ptr<juce::AudioFormatReader> openAudioReader (const juce::File& file)
{
    const auto path = file.getFullPathName();
    const auto stamp = fileStampOf (file);
    if (stamp.size < 0 || refusals().contains (path, stamp))
        return nullptr;

    if (auto ahead = readerAhead().take (path, stamp))
        return ahead;

    // The formats that claim the file's extension, in turn, as the manager itself tries them.
    auto& manager = getAudioFormatManager();
    bool tried = false;
    for (int i = 0; i < manager.getNumKnownFormats(); ++i)
    {
        auto* format = manager.getKnownFormat (i);
        if (! format->canHandleFile (file))
            continue;

        // A file that cannot be opened now (too many open files) is no refusal of its contents.
        auto stream = file.createInputStream();
        if (stream == nullptr)
            return nullptr;

        tried = true;
        if (auto* reader = format->createReaderFor (stream.release(), true))
            return std::unique_ptr<juce::AudioFormatReader> (reader);
    }

    if (tried && fileStampOf (file) == stamp)
        refusals().add (path, stamp);
    return nullptr;
}

void openAudioReaderAhead (const juce::File& file)
{
    const auto stamp = fileStampOf (file);
    if (auto reader = openAudioReader (file); reader != nullptr && fileStampOf (file) == stamp)
        readerAhead().keep (file.getFullPathName(), stamp, std::move (reader));
}

WavFileWriter openWavWriter (const juce::File& file, double sampleRate, int channels, int bitsPerSample)
{
    int error = 0;
    auto stream = FileWriteStream::open (file, error);
    if (stream == nullptr)
    {
        errno = error;
        return {};
    }

    WavFileWriter result;
    juce::WavAudioFormat wav;
    result.writer.reset (wav.createWriterFor (stream.get(), sampleRate, (unsigned int) channels, bitsPerSample, {}, 0));
    if (result.writer == nullptr)
    {
        errno = 0; // refused by the format, not by the disk
        return {};
    }

    result.stream = stream.release(); // the writer owns it now
    return result;
}

bool finishWavWriter (juce::AudioFormatWriter& writer, FileWriteStream& stream)
{
    // The stream buffers, so a full disk may only show once the rest and the header are out.
    const bool headerWritten = writer.flush();
    stream.flush();
    return headerWritten && stream.getError() == 0;
}

std::optional<AudioFileInfo> probeAudioFile (const juce::File& file)
{
    AudioFileInfo info;

    {
        auto reader = openAudioReader (file);
        if (reader == nullptr || reader->sampleRate <= 0.0 || reader->lengthInSamples < 1)
            return std::nullopt;

        info.durationSeconds = (double) reader->lengthInSamples / reader->sampleRate;
    }

    ReadOnlyTagStream stream (file);
    TagLib::FileRef ref (&stream, true, TagLib::AudioProperties::Average);

    if (! ref.isNull())
    {
        if (auto* tag = ref.tag())
        {
            info.title = nonEmpty (tag->title());
            info.artist = nonEmpty (tag->artist());
        }
    }

    return info;
}

} // namespace quenwick
