#include "audio/AudioFormats.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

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
    // The readers, each behind the guard, in the order of the kinds of content.
    enum Content { wavContent, aiffContent, flacContent, otherContent };

    // What a file's first bytes say it is; the stream is left where it was.
    Content contentOf (juce::InputStream& in)
    {
        const auto start = in.getPosition();
        juce::uint8 head[12] {};
        const bool whole = in.read (head, 12) == 12;
        const auto is = [&head] (int at, const char* name) { return std::memcmp (head + at, name, 4) == 0; };

        auto content = otherContent;
        if (whole && (is (0, "RIFF") || is (0, "RF64") || is (0, "BW64")) && is (8, "WAVE"))
            content = wavContent;
        else if (whole && is (0, "FORM") && (is (8, "AIFF") || is (8, "AIFC")))
            content = aiffContent;
        else if (is (0, "fLaC"))
            content = flacContent;
        else if (whole && std::memcmp (head, "ID3", 3) == 0)
        {
            // An ID3v2 tag may stand before a FLAC stream as before MP3 frames.
            const auto tagBytes = ((head[6] & 0x7f) << 21) | ((head[7] & 0x7f) << 14) | ((head[8] & 0x7f) << 7) | (head[9] & 0x7f);
            char marker[4] {};
            if (in.setPosition (start + 10 + tagBytes + ((head[5] & 0x10) != 0 ? 10 : 0)) && in.read (marker, 4) == 4
                && std::memcmp (marker, "fLaC", 4) == 0)
                content = flacContent;
        }

        in.setPosition (start);
        return content;
    }

    // A format as the manager knows it, by its name and extensions, whose readers are chosen by
    // what a file's bytes say: a file's name may say otherwise (an AIFF named .wav, an Ogg named
    // .mp3). What no reader of our own takes goes to FFmpeg, which reads by content too.
    class ByContentFormat final : public juce::AudioFormat
    {
    public:
        ByContentFormat (juce::AudioFormat& own, const std::vector<std::unique_ptr<juce::AudioFormat>>& all)
            : juce::AudioFormat (own.getFormatName(), own.getFileExtensions()), format (own), readers (all)
        {
        }

        juce::Array<int> getPossibleSampleRates() override { return format.getPossibleSampleRates(); }
        juce::Array<int> getPossibleBitDepths() override { return format.getPossibleBitDepths(); }
        bool canDoStereo() override { return format.canDoStereo(); }
        bool canDoMono() override { return format.canDoMono(); }
        bool isCompressed() override { return format.isCompressed(); }

        juce::AudioFormatReader* createReaderFor (juce::InputStream* stream, bool deleteStreamIfOpeningFails) override
        {
            if (stream == nullptr)
                return nullptr;

            const auto content = contentOf (*stream);
            if (content == otherContent)
                return readers[otherContent]->createReaderFor (stream, deleteStreamIfOpeningFails);

            // A coding our own readers do not take (ADPCM in a WAV) is FFmpeg's to read.
            const auto start = stream->getPosition();
            if (auto* reader = readers[(size_t) content]->createReaderFor (stream, false))
                return reader;
            if (! stream->setPosition (start))
            {
                if (deleteStreamIfOpeningFails)
                    delete stream;
                return nullptr;
            }
            return readers[otherContent]->createReaderFor (stream, deleteStreamIfOpeningFails);
        }

        using juce::AudioFormat::createWriterFor;
        juce::AudioFormatWriter* createWriterFor (juce::OutputStream* stream, double sampleRate, unsigned int channels,
                                                  int bits, const juce::StringPairArray& metadata, int quality) override
        {
            return format.createWriterFor (stream, sampleRate, channels, bits, metadata, quality);
        }

    private:
        juce::AudioFormat& format;
        const std::vector<std::unique_ptr<juce::AudioFormat>>& readers;
    };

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
            registerOwn();
        }

        void registerOwn()
        {
            for (auto& format : formats)
                manager.registerFormat (new ByContentFormat (*format, formats), manager.getNumKnownFormats() == 0);
        }

        void add (std::unique_ptr<juce::AudioFormat> format)
        {
            formats.push_back (std::make_unique<GuardedAudioFormat> (std::move (format)));
        }

        // Declared first, destroyed last: the manager's formats read through them.
        std::vector<std::unique_ptr<juce::AudioFormat>> formats;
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

static SharedFormatManager& sharedFormats()
{
    // The function-local static is the one-time guard: concurrent first callers wait for the
    // registration, and afterwards the manager is only read.
    static SharedFormatManager shared;
    return shared;
}

juce::AudioFormatManager& getAudioFormatManager()
{
    return sharedFormats().manager;
}

void dropFormatsBesideTheProgramsOwn()
{
    // Readers made earlier read through the formats kept in the list, not the manager's wrappers.
    auto& shared = sharedFormats();
    if ((size_t) shared.manager.getNumKnownFormats() == shared.formats.size())
        return;
    shared.manager.clearFormats();
    shared.registerOwn();
}

std::unique_ptr<juce::AudioFormatReader> openAudioReader (const juce::File& file)
{
    const auto path = file.getFullPathName();
    const auto stamp = fileStampOf (file);
    if (stamp.size < 0 || refusals().contains (path, stamp))
        return nullptr;

    if (auto ahead = readerAhead().take (path, stamp))
        return ahead;

    // The name says whether the file is audio at all; the format that claims it reads it by what
    // its bytes say.
    auto& manager = getAudioFormatManager();
    for (int i = 0; i < manager.getNumKnownFormats(); ++i)
    {
        auto* format = manager.getKnownFormat (i);
        if (! format->canHandleFile (file))
            continue;

        // A file that cannot be opened now (too many open files) is no refusal of its contents.
        auto stream = file.createInputStream();
        if (stream == nullptr)
            return nullptr;

        if (auto* reader = format->createReaderFor (stream.release(), true))
            return std::unique_ptr<juce::AudioFormatReader> (reader);

        if (fileStampOf (file) == stamp)
            refusals().add (path, stamp);
        return nullptr;
    }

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
