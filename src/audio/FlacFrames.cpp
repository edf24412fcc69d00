#include "audio/FlacFrames.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <vector>

#include <FLAC/stream_decoder.h>

namespace quenwick
{

namespace
{

struct StreamInfo
{
    int maxBlockSize = 0, channels = 0, bitsPerSample = 0;
    juce::int64 sampleRate = 0;
    juce::int64 audioStart = 0; // the first byte after the metadata
};

std::optional<StreamInfo> readStreamInfo (juce::InputStream& in)
{
    juce::uint8 head[4 + 4 + 34];
    if (! in.setPosition (0) || in.read (head, (int) sizeof (head)) != (int) sizeof (head)
        || std::memcmp (head, "fLaC", 4) != 0 || (head[4] & 0x7f) != 0)
        return std::nullopt;

    const auto* s = head + 8;
    StreamInfo info;
    info.maxBlockSize = (s[2] << 8) | s[3];
    info.sampleRate = ((juce::int64) s[10] << 12) | (s[11] << 4) | (s[12] >> 4);
    info.channels = ((s[12] >> 1) & 7) + 1;
    info.bitsPerSample = (((s[12] & 1) << 4) | (s[13] >> 4)) + 1;

    // The metadata blocks, to the last one.
    juce::int64 pos = 4;
    for (int blocks = 0; blocks < 100000; ++blocks)
    {
        juce::uint8 blockHead[4];
        if (! in.setPosition (pos) || in.read (blockHead, 4) != 4)
            return std::nullopt;
        pos += 4 + (((juce::int64) blockHead[1] << 16) | (blockHead[2] << 8) | blockHead[3]);
        if ((blockHead[0] & 0x80) != 0)
        {
            info.audioStart = pos;
            return info;
        }
    }
    return std::nullopt;
}

juce::uint8 headerChecksum (const juce::uint8* bytes, int size)
{
    juce::uint8 crc = 0;
    for (int i = 0; i < size; ++i)
    {
        crc ^= bytes[i];
        for (int bit = 0; bit < 8; ++bit)
            crc = (juce::uint8) ((crc & 0x80) != 0 ? (crc << 1) ^ 0x07 : crc << 1);
    }
    return crc;
}

// The samples of the frame whose header starts at `b` (at least 16 bytes readable), or nothing
// when no frame of this stream starts there.
std::optional<juce::Range<juce::int64>> frameSpan (const juce::uint8* b, const StreamInfo& info)
{
    if (b[0] != 0xff || (b[1] & 0xfe) != 0xf8 || (b[3] & 1) != 0)
        return std::nullopt;

    const bool variable = (b[1] & 1) != 0;
    const int blockCode = b[2] >> 4, rateCode = b[2] & 0xf;
    const int channelCode = b[3] >> 4, sizeCode = (b[3] >> 1) & 7;
    if (blockCode == 0 || rateCode == 15 || channelCode > 10 || sizeCode == 3)
        return std::nullopt;

    if ((channelCode < 8 ? channelCode + 1 : 2) != info.channels)
        return std::nullopt;

    static const int bitsOfCode[] = { 0, 8, 12, 0, 16, 20, 24, 32 };
    if (sizeCode != 0 && bitsOfCode[sizeCode] != info.bitsPerSample)
        return std::nullopt;

    static const juce::int64 rateOfCode[] = { 0, 88200, 176400, 192000, 8000, 16000, 22050, 24000, 32000, 44100, 48000, 96000 };
    if (rateCode >= 1 && rateCode <= 11 && rateOfCode[rateCode] != info.sampleRate)
        return std::nullopt;

    // The frame or sample number, coded as UTF-8 codes a character.
    int at = 4;
    int extra = 0;
    juce::uint64 number = b[at];
    if ((b[at] & 0x80) != 0)
    {
        int lead = 0;
        while (lead < 8 && (b[at] & (0x80 >> lead)) != 0)
            ++lead;
        if (lead == 1 || lead == 8 || (! variable && lead > 6))
            return std::nullopt;
        extra = lead - 1;
        number = b[at] & (0xff >> (lead + 1));
    }
    ++at;
    for (int i = 0; i < extra; ++i, ++at)
    {
        if ((b[at] & 0xc0) != 0x80)
            return std::nullopt;
        number = (number << 6) | (b[at] & 0x3f);
    }

    int blockSize = 0;
    if (blockCode == 1)
        blockSize = 192;
    else if (blockCode <= 5)
        blockSize = 576 << (blockCode - 2);
    else if (blockCode == 6)
        blockSize = b[at++] + 1;
    else if (blockCode == 7)
    {
        blockSize = ((b[at] << 8) | b[at + 1]) + 1;
        at += 2;
    }
    else
        blockSize = 256 << (blockCode - 8);

    at += rateCode == 12 ? 1 : (rateCode == 13 || rateCode == 14 ? 2 : 0);

    if (headerChecksum (b, at) != b[at])
        return std::nullopt;

    if (info.maxBlockSize >= 16 && blockSize > info.maxBlockSize)
        return std::nullopt;

    const auto first = variable ? (juce::int64) number : (juce::int64) number * std::max (info.maxBlockSize, 1);
    return juce::Range<juce::int64> (first, first + blockSize);
}

// A frame header found in the bytes: where it starts, and the samples it says its frame holds.
struct FoundFrame
{
    juce::int64 byte = 0;
    juce::Range<juce::int64> samples;
};

// The frame headers that check out, searched backwards from `before`, the last first, at most
// `wanted` of them. A header that places its frame beyond `claimedFrames` (when above 0) is
// taken for audio data that looks like one.
std::vector<FoundFrame> lastFrameHeaders (juce::InputStream& in, const StreamInfo& info, juce::int64 before,
                                          juce::int64 claimedFrames, size_t wanted)
{
    std::vector<FoundFrame> found;
    const auto total = in.getTotalLength();
    constexpr int chunk = 65536, headerRoom = 16;
    std::vector<juce::uint8> bytes ((size_t) (chunk + headerRoom), 0);

    // Backwards, a chunk at a time; a header may run into the next chunk.
    for (auto chunkEnd = std::min (before, total); found.size() < wanted && chunkEnd > info.audioStart;)
    {
        const auto chunkStart = std::max (info.audioStart, chunkEnd - chunk);
        const int size = (int) std::min<juce::int64> (chunkEnd - chunkStart + headerRoom, total - chunkStart);
        std::fill (bytes.begin(), bytes.end(), (juce::uint8) 0);
        if (! in.setPosition (chunkStart) || in.read (bytes.data(), size) != size)
            break;

        for (auto i = (int) (chunkEnd - chunkStart) - 1; i >= 0 && found.size() < wanted; --i)
            if (bytes[(size_t) i] == 0xff)
                if (const auto span = frameSpan (bytes.data() + i, info);
                    span.has_value() && (claimedFrames <= 0 || span->getEnd() <= claimedFrames))
                    found.push_back ({ chunkStart + i, *span });

        chunkEnd = chunkStart;
    }
    return found;
}

class CheckedFlacReader final : public juce::AudioFormatReader
{
public:
    CheckedFlacReader (juce::InputStream* in, const juce::String& name) : juce::AudioFormatReader (in, name) {}

    ~CheckedFlacReader() override
    {
        if (decoder != nullptr)
            FLAC__stream_decoder_delete (decoder);
    }

    bool open()
    {
        decoder = FLAC__stream_decoder_new();
        if (decoder == nullptr
            || FLAC__stream_decoder_init_stream (decoder, readBytes, seekTo, tellPosition, streamLength, atEnd, takeFrame,
                                                 takeMetadata, noteError, this) != FLAC__STREAM_DECODER_INIT_STATUS_OK
            || ! FLAC__stream_decoder_process_until_end_of_metadata (decoder) || ! stream.has_value() || contradicted)
            return false;

        if (stream->channels < 1 || stream->bits_per_sample < 4 || stream->bits_per_sample > 32
            || stream->sample_rate == 0 || stream->max_blocksize < 1)
            return false;

        sampleRate = stream->sample_rate;
        numChannels = stream->channels;
        bitsPerSample = stream->bits_per_sample;
        lengthInSamples = (juce::int64) stream->total_samples;
        reservoir.assign (numChannels, std::vector<int> (stream->max_blocksize));

        // No length in the header: the frames are counted, as they would be played.
        if (lengthInSamples == 0)
        {
            counting = true;
            FLAC__stream_decoder_process_until_end_of_stream (decoder);
            counting = false;
            lengthInSamples = counted;
            if (! FLAC__stream_decoder_reset (decoder) || ! FLAC__stream_decoder_process_until_end_of_metadata (decoder))
                return false;
        }
        else
        {
            lengthInSamples = std::min (lengthInSamples, endOfLastWholeFrame());
        }

        // Frames that are not what the header says from the first on are no stream to play.
        if (lengthInSamples > 0)
        {
            fill (0);
            if (! buffered.contains (0) || bufferedSilent)
                return false;
        }

        return true;
    }

    void letGoOfStream() { input = nullptr; }

    bool readSamples (int* const* dest, int numDest, int offset, juce::int64 start, int numSamples) override
    {
        clearSamplesBeyondAvailableLength (dest, numDest, offset, start, numSamples, lengthInSamples);
        numSamples = (int) std::clamp<juce::int64> (lengthInSamples - start, 0, numSamples);

        const auto put = [&] (int to, int n, const std::vector<int>* from, juce::int64 fromIndex)
        {
            for (int ch = 0; ch < numDest; ++ch)
            {
                if (dest[ch] == nullptr)
                    continue;
                if (from == nullptr || ch >= (int) numChannels)
                    std::memset (dest[ch] + to, 0, (size_t) n * sizeof (int));
                else
                    std::memcpy (dest[ch] + to, from[ch].data() + fromIndex, (size_t) n * sizeof (int));
            }
        };

        for (int done = 0; done < numSamples;)
        {
            const auto at = start + done;
            const int left = numSamples - done;
            int n = 0;

            if (buffered.contains (at))
            {
                n = (int) std::min<juce::int64> (left, buffered.getEnd() - at);
                put (offset + done, n, bufferedSilent ? nullptr : reservoir.data(), at - buffered.getStart());
            }
            else if (at >= gapStart && at < buffered.getStart())
            {
                // A frame that would not decode: silence of its length.
                n = (int) std::min<juce::int64> (left, buffered.getStart() - at);
                put (offset + done, n, nullptr, 0);
            }
            else
            {
                fill (at);
                if (! buffered.contains (at) && ! (at >= gapStart && at < buffered.getStart()))
                {
                    put (offset + done, left, nullptr, 0);
                    return false;
                }
                continue;
            }

            done += n;
        }

        return true;
    }

private:
    // Decodes the frame that holds `at`, or the first after it when the frames holding it are
    // lost: the next one when it follows on, else by a seek. Each frame is placed at the sample
    // its header names, so a frame lost before it is a gap rather than a shift.
    void fill (juce::int64 at)
    {
        buffered = juce::Range<juce::int64>::emptyRange (at);
        gapStart = at;
        if (at >= lengthInSamples)
            return;

        bool placed = false;
        if (! lost && at == decodedUpTo)
        {
            placed = decodeUntilPast (at);
        }
        else
        {
            // A seek to a sample whose frame is lost fails: from further back, and on from there.
            for (const auto back : { (juce::int64) 0, (juce::int64) stream->max_blocksize * 2, (juce::int64) stream->max_blocksize * 8, at })
            {
                const auto from = std::max<juce::int64> (0, at - back);
                frameTaken = false;
                if (FLAC__stream_decoder_seek_absolute (decoder, (FLAC__uint64) from) && frameTaken)
                {
                    placed = taken.getEnd() > at || decodeUntilPast (at);
                    if (placed)
                        break;
                }
                else if (FLAC__stream_decoder_get_state (decoder) == FLAC__STREAM_DECODER_SEEK_ERROR)
                {
                    FLAC__stream_decoder_flush (decoder);
                }
                if (from == 0)
                    break;
            }
        }

        if (placed && taken.getStart() > at)
            placed = findFrameInGap (at);

        lost = ! placed;
        if (! placed)
            return;

        buffered = taken;
        gapStart = std::min (at, taken.getStart());
        decodedUpTo = taken.getEnd();
    }

    // libFLAC reads the bits of a damaged frame as it would a good one and may run on past the
    // next frame's header, passing over a frame that decodes: a seek to each frame before the
    // one taken finds it. False when the decoder cannot be put back where it was.
    bool findFrameInGap (juce::int64 at)
    {
        const auto next = taken;
        const auto step = (juce::int64) stream->max_blocksize;
        if (stream->min_blocksize == stream->max_blocksize)
        {
            int tries = 0;
            for (auto t = at; t < next.getStart() && tries < 16; t = (t / step + 1) * step, ++tries)
            {
                frameTaken = false;
                if (FLAC__stream_decoder_seek_absolute (decoder, (FLAC__uint64) t) && frameTaken)
                    return true;
                if (FLAC__stream_decoder_get_state (decoder) == FLAC__STREAM_DECODER_SEEK_ERROR)
                    FLAC__stream_decoder_flush (decoder);
            }
            if (tries == 0)
                return true;
        }
        else
        {
            return true; // frames of any size: no places to seek to
        }

        frameTaken = false;
        return FLAC__stream_decoder_seek_absolute (decoder, (FLAC__uint64) next.getStart()) && frameTaken && taken == next;
    }

    // Decodes frames on from where the decoder stands until one ends after `at`; libFLAC passes
    // over a frame it cannot decode, so a few in a row are tried.
    bool decodeUntilPast (juce::int64 at)
    {
        for (int tries = 0; tries < 64; ++tries)
        {
            frameTaken = false;
            if (! FLAC__stream_decoder_process_single (decoder))
                return false;
            if (frameTaken && taken.getEnd() > at)
                return true;
            if (FLAC__stream_decoder_get_state (decoder) == FLAC__STREAM_DECODER_END_OF_STREAM)
                return false;
        }
        return false;
    }

    // Where the last frame that libFLAC decodes ends (a frame whose checksum fails counts: it
    // is whole and plays as silence); a frame cut off by the end of the file does not.
    juce::int64 endOfLastWholeFrame()
    {
        const auto info = readStreamInfo (*input);
        if (! info.has_value())
            return lengthInSamples;

        const auto found = lastFrameHeaders (*input, *info, input->getTotalLength(), lengthInSamples, 4);
        lost = true; // the decoder is left wherever the checks leave it
        for (const auto& frame : found)
        {
            FLAC__stream_decoder_flush (decoder);
            if (! input->setPosition (frame.byte))
                break;

            frameTaken = false;
            checksumFailed = false;
            FLAC__stream_decoder_process_single (decoder);
            if ((frameTaken && taken.getStart() == frame.samples.getStart()) || checksumFailed)
                return frame.samples.getEnd();
        }
        FLAC__stream_decoder_flush (decoder);
        return found.empty() ? lengthInSamples : found.front().samples.getEnd();
    }

    static FLAC__StreamDecoderWriteStatus takeFrame (const FLAC__StreamDecoder*, const FLAC__Frame* frame,
                                                     const FLAC__int32* const buffer[], void* data)
    {
        auto& r = *static_cast<CheckedFlacReader*> (data);
        const auto& h = frame->header;
        const auto first = h.number_type == FLAC__FRAME_NUMBER_TYPE_SAMPLE_NUMBER
                               ? (juce::int64) std::min<FLAC__uint64> (h.number.sample_number, (FLAC__uint64) 1 << 50)
                               : (juce::int64) h.number.frame_number * r.stream->max_blocksize;

        if (r.counting)
        {
            r.counted = std::max (r.counted, first + (juce::int64) h.blocksize);
            return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
        }

        // libFLAC hands over as many channels as the frame holds (and, in a seek, leaves the
        // rest of its array unset): nothing is copied from a frame unlike the stream.
        r.frameTaken = true;
        r.taken = { first, first + h.blocksize };
        r.bufferedSilent = h.channels != r.numChannels || h.bits_per_sample != r.bitsPerSample
                           || h.blocksize > r.stream->max_blocksize;

        if (! r.bufferedSilent)
        {
            const auto shift = 32 - (int) r.bitsPerSample;
            for (size_t ch = 0; ch < r.numChannels; ++ch)
            {
                auto* out = r.reservoir[ch].data();
                for (unsigned int i = 0; i < h.blocksize; ++i)
                    out[i] = (int) ((juce::uint32) buffer[ch][i] << shift);
            }
        }

        return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
    }

    static void takeMetadata (const FLAC__StreamDecoder*, const FLAC__StreamMetadata* metadata, void* data)
    {
        auto& r = *static_cast<CheckedFlacReader*> (data);
        if (metadata->type != FLAC__METADATA_TYPE_STREAMINFO)
            return;

        const auto& info = metadata->data.stream_info;
        if (! r.stream.has_value())
            r.stream = info;
        else if (info.channels != r.stream->channels || info.bits_per_sample != r.stream->bits_per_sample
                 || info.sample_rate != r.stream->sample_rate || info.max_blocksize != r.stream->max_blocksize
                 || info.total_samples != r.stream->total_samples)
            r.contradicted = true;
    }

    static FLAC__StreamDecoderReadStatus readBytes (const FLAC__StreamDecoder*, FLAC__byte buffer[], size_t* bytes, void* data)
    {
        const auto got = static_cast<CheckedFlacReader*> (data)->input->read (buffer, (int) std::min<size_t> (*bytes, INT_MAX));
        *bytes = (size_t) std::max (0, got);
        return got > 0 ? FLAC__STREAM_DECODER_READ_STATUS_CONTINUE : FLAC__STREAM_DECODER_READ_STATUS_END_OF_STREAM;
    }

    static FLAC__StreamDecoderSeekStatus seekTo (const FLAC__StreamDecoder*, FLAC__uint64 offset, void* data)
    {
        return static_cast<CheckedFlacReader*> (data)->input->setPosition ((juce::int64) offset)
                   ? FLAC__STREAM_DECODER_SEEK_STATUS_OK : FLAC__STREAM_DECODER_SEEK_STATUS_ERROR;
    }

    static FLAC__StreamDecoderTellStatus tellPosition (const FLAC__StreamDecoder*, FLAC__uint64* offset, void* data)
    {
        *offset = (FLAC__uint64) std::max<juce::int64> (0, static_cast<CheckedFlacReader*> (data)->input->getPosition());
        return FLAC__STREAM_DECODER_TELL_STATUS_OK;
    }

    static FLAC__StreamDecoderLengthStatus streamLength (const FLAC__StreamDecoder*, FLAC__uint64* length, void* data)
    {
        const auto total = static_cast<CheckedFlacReader*> (data)->input->getTotalLength();
        *length = (FLAC__uint64) std::max<juce::int64> (0, total);
        return total >= 0 ? FLAC__STREAM_DECODER_LENGTH_STATUS_OK : FLAC__STREAM_DECODER_LENGTH_STATUS_UNSUPPORTED;
    }

    static FLAC__bool atEnd (const FLAC__StreamDecoder*, void* data)
    {
        return static_cast<CheckedFlacReader*> (data)->input->isExhausted();
    }

    static void noteError (const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus status, void* data)
    {
        if (status == FLAC__STREAM_DECODER_ERROR_STATUS_FRAME_CRC_MISMATCH)
            static_cast<CheckedFlacReader*> (data)->checksumFailed = true;
    }

    FLAC__StreamDecoder* decoder = nullptr;
    std::optional<FLAC__StreamMetadata_StreamInfo> stream;
    bool contradicted = false, counting = false, lost = false, bufferedSilent = false;
    bool frameTaken = false, checksumFailed = false;
    juce::int64 counted = 0, decodedUpTo = 0, gapStart = 0;
    std::vector<std::vector<int>> reservoir;
    juce::Range<juce::int64> buffered, taken; // the frame in the reservoir; the last decoded

};

} // namespace

juce::AudioFormatReader* CheckedFlacFormat::createReaderFor (juce::InputStream* sourceStream, bool deleteStreamIfOpeningFails)
{
    if (sourceStream == nullptr)
        return nullptr;

    auto reader = std::make_unique<CheckedFlacReader> (sourceStream, getFormatName());
    if (reader->open())
        return reader.release();

    if (! deleteStreamIfOpeningFails)
        reader->letGoOfStream();
    return nullptr;
}

std::optional<juce::int64> flacFramesHeld (juce::InputStream& in, juce::int64 claimedFrames)
{
    const auto original = in.getPosition();
    std::optional<juce::int64> result;

    if (const auto info = readStreamInfo (in); info.has_value())
        if (const auto found = lastFrameHeaders (in, *info, in.getTotalLength(), claimedFrames, 1); ! found.empty())
            result = found.front().samples.getEnd();

    in.setPosition (original);
    return result;
}

} // namespace quenwick
