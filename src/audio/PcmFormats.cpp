/*
 * Turns WAV and AIFF files into JUCE readers in two steps. A layout function walks the file's
 * chunks and fills a PcmLayout with the coding, the place of the sound and its frame count, or
 * gives nothing for a file it can't take. PcmReader then works from that layout alone: it seeks to
 * a frame, reads raw bytes in blocks and converts them to what JUCE expects, left-justified 32-bit
 * integers or floats. The layout must have passed codingIsReadable before a reader is built, since
 * the conversion relies on its sample widths and channel count.
 */
#include "audio/PcmFormats.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <optional>

#include "audio/AudioReaderGuard.h"

namespace quenwick
{

namespace
{

// G.711 companding: each byte stands for a 16-bit sample.
enum class Companding { none, aLaw, muLaw };

// How a file's samples are coded and where they lie.
struct PcmLayout
{
    // Filled in while the chunks are walked, so the values mean nothing until both the format and
    // the sound chunk have been seen and codingIsReadable has accepted them.
    unsigned int channels = 0;
    double sampleRate = 0.0;
    int bytesPerSample = 0; // of the container: a 12-bit sample fills two bytes
    bool isFloat = false;
    bool littleEndian = true;
    bool unsignedBytes = false;
    Companding companding = Companding::none;
    // Byte position in the file of the first frame. It may lie past the file's end, in which case
    // framesWithin gives 0 frames.
    juce::int64 dataStart = 0;
    juce::int64 frames = 0;

    // Size of one sample for every channel together: 2 channels of 3 bytes make 6. It is 0 for a
    // layout not yet filled in, which framesWithin guards against before it divides.
    int frameBytes() const { return (int) channels * bytesPerSample; }
};

// Packs the first character into the highest byte, so "data" becomes 0x64617461. Exactly four
// bytes are read: no terminator is needed, but a shorter code must carry its trailing space, as
// "fmt " does.
juce::uint32 fourCC (const char* name)
{
    return juce::ByteOrder::bigEndianInt (name);
}

// A four-character code with its letters in upper case: AIFF-C codings are matched so.
juce::uint32 upperFourCC (const juce::uint8* bytes)
{
    // Only a to z change, digits and spaces stay: "fl32" becomes "FL32" and "raw " becomes "RAW ".
    // The codes compared with the result must therefore be written in capitals.
    char name[4];
    for (int i = 0; i < 4; ++i)
        name[i] = (char) (bytes[i] >= 'a' && bytes[i] <= 'z' ? bytes[i] - ('a' - 'A') : bytes[i]);
    return fourCC (name);
}

// The 16-bit values of the G.711 codes, as the reference decoders compute them.
constexpr juce::int16 aLawValue (juce::uint8 code)
{
    // The exclusive-or undoes the inversion of every other bit that A-law applies. Then bit 7 is
    // the sign (set for positive), three bits pick the segment and four the step in it. Code 0xD5
    // becomes 0x80, segment 0 and step 0, so 1 << 3 gives 8; code 0xAA becomes 0xFF, so 63 << 9
    // gives 32256.
    code ^= 0x55;
    const int segment = (code & 0x70) >> 4;
    int t = code & 0x0f;
    t = segment != 0 ? (t + t + 1 + 32) << (segment + 2) : (t + t + 1) << 3;
    return (juce::int16) ((code & 0x80) != 0 ? t : -t);
}

// Mu-law stores its bits inverted and adds a bias of 0x84 before coding, which is taken off again
// here. Code 0xFF inverts to 0, giving 0x84 - 0x84 = 0; code 0x00 inverts to 0xFF, giving 252 << 7
// = 32256 and, with the sign bit set, 132 - 32256 = -32124.
constexpr juce::int16 muLawValue (juce::uint8 code)
{
    code = (juce::uint8) ~code;
    const int t = (((code & 0x0f) << 3) + 0x84) << ((code & 0x70) >> 4);
    return (juce::int16) ((code & 0x80) != 0 ? 0x84 - t : t - 0x84);
}

// Both codings spelled out for every byte value, so that expanding a sample is one lookup with the
// unsigned byte as index.
struct CompandingTables
{
    juce::int16 aLaw[256] {}, muLaw[256] {};

    constexpr CompandingTables()
    {
        for (int i = 0; i < 256; ++i)
        {
            aLaw[i] = aLawValue ((juce::uint8) i);
            muLaw[i] = muLawValue ((juce::uint8) i);
        }
    }
};

// Being constexpr, the tables are computed at compile time and need no set-up before the first
// reader uses them.
constexpr CompandingTables g711 {};

// Reads up to `size` bytes at `position`; the rest of `dest` is zero.
int readAt (juce::InputStream& in, juce::int64 position, void* dest, int size)
{
    // A failed seek and a failed read both count as 0 bytes, so callers need only compare the
    // count with what they asked for. Clearing first keeps a short read from leaving uninitialised
    // bytes behind.
    std::memset (dest, 0, (size_t) size);
    return in.setPosition (position) ? std::max (0, in.read (dest, size)) : 0;
}

// The frames that `claimedBytes` of data from `start` hold within the file.
juce::int64 framesWithin (juce::int64 start, juce::uint64 claimedBytes, juce::int64 total, int frameBytes)
{
    // The smaller of the claim and what the file really has decides, and a frame cut off at the
    // end is dropped. With start 44, total 1044 and 4-byte frames, a claim of 401 bytes gives 100
    // frames and the largest possible claim gives 1000 / 4 = 250.
    const auto held = std::max<juce::int64> (0, total - start);
    const auto bytes = claimedBytes < (juce::uint64) held ? (juce::int64) claimedBytes : held;
    return frameBytes > 0 ? bytes / frameBytes : 0;
}

// The last gate before a layout is used: it turns away widths the parsers let through, such as a
// 16-bit float, a width of 0 or a 40-bit integer. PcmReader::convert has a case for each width
// accepted here and no other.
bool codingIsReadable (const PcmLayout& l)
{
    if (l.channels < 1 || l.channels > readerLimits::maxChannels)
        return false;

    return l.isFloat ? (l.bytesPerSample == 4 || l.bytesPerSample == 8)
                     : (l.bytesPerSample >= 1 && l.bytesPerSample <= 4);
}

// A visitor's answer: go on to the next chunk, stop with success, or stop and give up the file.
enum class Walk { on, done, refused };

// Visits the chunks after a file's 12-byte header with their type, where their contents start
// and their length, until the visitor is done or refuses the file (then false). Every chunk
// takes at least its 8-byte header: the walk ends within the file's size.
bool walkChunks (juce::InputStream& in, bool bigEndianLengths,
                 const std::function<Walk (juce::uint32 type, juce::int64 body, juce::uint32 length)>& visit)
{
    const auto total = in.getTotalLength(); // a system call each time it is asked
    for (juce::int64 at = 12; at + 8 <= total;)
    {
        juce::uint8 chunk[8];
        if (readAt (in, at, chunk, 8) != 8)
            break;

        // Only the length follows the container's byte order. The type is read big-endian for
        // both, to match fourCC.
        const auto length = (juce::uint32) (bigEndianLengths ? juce::ByteOrder::bigEndianInt (chunk + 4)
                                                             : juce::ByteOrder::littleEndianInt (chunk + 4));
        // The length is passed on as the file claims it and may reach past the file's end, so
        // visitors must bound their own reads.
        const auto next = visit (juce::ByteOrder::bigEndianInt (chunk), at + 8, length);
        if (next != Walk::on)
            return next == Walk::done;

        // Chunks are padded to an even size and the pad byte is not in the length: a length of 5
        // moves on by 8 + 5 + 1 = 14. The sum is 64-bit, so a length near 4 GB steps past the end
        // instead of wrapping round.
        at += 8 + (juce::int64) length + (length & 1);
    }
    // Running out of chunks is not a refusal. The caller has to check for itself that the chunks
    // it needs turned up.
    return true;
}

// Fills the layout from the "fmt " and "data" chunks, which may come in either order; the first of
// each counts. The buffered stream only borrows the source but moves its position, which readerFor
// puts back on failure.
std::optional<PcmLayout> readWavLayout (juce::InputStream& source)
{
    // Tens of thousands of empty chunks are read as one stretch, not a call each.
    juce::BufferedInputStream in (source, 1 << 14);
    const auto total = in.getTotalLength();

    juce::uint8 head[12];
    if (readAt (in, 0, head, 12) != 12 || std::memcmp (head + 8, "WAVE", 4) != 0)
        return std::nullopt;

    // BW64 is RF64's layout under another name.
    const bool rf64 = std::memcmp (head, "RF64", 4) == 0 || std::memcmp (head, "BW64", 4) == 0;
    if (! rf64 && std::memcmp (head, "RIFF", 4) != 0)
        return std::nullopt;

    PcmLayout layout;
    bool haveFormat = false, haveData = false;
    juce::uint64 rf64DataBytes = 0, dataBytes = 0;

    const bool walked = walkChunks (in, false, [&] (juce::uint32 type, juce::int64 body, juce::uint32 length)
    {
        // The 64-bit data size sits 8 bytes into this chunk. It has to come before "data" to
        // count, because dataBytes is settled when that chunk is visited.
        if (type == fourCC ("ds64") && rf64)
        {
            juce::uint8 ds64[16];
            if (readAt (in, body, ds64, 16) == 16)
                rf64DataBytes = juce::ByteOrder::littleEndianInt64 (ds64 + 8);
        }
        else if (type == fourCC ("fmt ") && ! haveFormat)
        {
            juce::uint8 fmt[40];
            // A format chunk may be 16 bytes or longer; at most the 40 that the extensible form
            // needs are read. Below 16 the channels, rate and bits would not all be there.
            const auto got = readAt (in, body, fmt, (int) std::min<juce::uint32> (length, 40));
            if (got < 16)
                return Walk::refused;

            auto format = juce::ByteOrder::littleEndianShort (fmt);
            const auto bits = juce::ByteOrder::littleEndianShort (fmt + 14);

            if (format == 0xfffe)
            {
                // The sub-format names the coding, under the standard or the ambisonic
                // family's identifier.
                static const juce::uint8 standard[12] = { 0, 0, 0, 0, 0x10, 0, 0x80, 0, 0, 0xaa, 0, 0x38 };
                static const juce::uint8 ambisonic[12] = { 0, 0, 0x21, 0x07, 0xd3, 0x11, 0x86, 0x44, 0xc8, 0xc1, 0xca, 0 };
                // The 16-byte sub-format begins at byte 24: its first two bytes are the coding
                // number and the bytes from 26 on are compared with the known families. That
                // number then takes the place of 0xfffe in the tests below.
                if (got < 40 || (std::memcmp (fmt + 26, standard, 12) != 0 && std::memcmp (fmt + 26, ambisonic, 12) != 0))
                    return Walk::refused;
                format = juce::ByteOrder::littleEndianShort (fmt + 24);
            }

            if (format == 1 && bits >= 1 && bits <= 32)
            {
                // Samples narrower than their bytes (12 bits in two) are left-justified in them.
                layout.bytesPerSample = (bits + 7) / 8;
                // WAV keeps samples of up to 8 bits as unsigned bytes with the middle at 128,
                // while wider ones are signed.
                layout.unsignedBytes = layout.bytesPerSample == 1;
            }
            else if (format == 3 && bits % 8 == 0)
            {
                // Widths other than 32 and 64 bits get through here, 0 included, and are turned
                // away by codingIsReadable.
                layout.bytesPerSample = bits / 8;
                layout.isFloat = true;
            }
            else if (format == 6 || format == 7)
            {
                // Companded samples take one byte each, so the bits field is not consulted.
                layout.bytesPerSample = 1;
                layout.companding = format == 6 ? Companding::aLaw : Companding::muLaw;
            }
            else
            {
                return Walk::refused;
            }

            layout.channels = juce::ByteOrder::littleEndianShort (fmt + 2);
            layout.sampleRate = (double) juce::ByteOrder::littleEndianInt (fmt + 4);
            haveFormat = true;
        }
        else if (type == fourCC ("data") && ! haveData)
        {
            layout.dataStart = body;
            // A size of 0 is what a writer leaves before it first says how much it wrote: the
            // sound runs to the file's end, as for a size of 0xffffffff.
            dataBytes = rf64 && rf64DataBytes > 0 ? rf64DataBytes : length > 0 ? length : std::numeric_limits<juce::uint64>::max();
            haveData = true;
        }

        // Once both chunks are known the walk stops, and whatever follows them is not visited.
        return haveFormat && haveData ? Walk::done : Walk::on;
    });

    if (! walked || ! haveFormat || ! haveData || ! codingIsReadable (layout))
        return std::nullopt;

    layout.frames = framesWithin (layout.dataStart, dataBytes, total, layout.frameBytes());
    return layout;
}

// An 80-bit extended float, as AIFF gives its sample rate.
double extendedToDouble (const juce::uint8* bytes)
{
    // The value is mantissa × 2^(exponent - 16383 - 63): the bias is 16383, and the mantissa is a
    // 64-bit whole number whose top bit stands for 1. For 44100 Hz the exponent is 0x400E = 16398
    // and the mantissa 0xAC44 followed by zeros, which is 44100 × 2^48; the power is -48, so 44100
    // comes out.
    const auto exponent = (int) (((bytes[0] & 0x7f) << 8) | bytes[1]);
    const auto mantissa = juce::ByteOrder::bigEndianInt64 (bytes + 2);
    if (exponent == 0x7fff)
        return std::numeric_limits<double>::infinity();
    const auto value = std::ldexp ((double) mantissa, exponent - 16383 - 63);
    return (bytes[0] & 0x80) != 0 ? -value : value;
}

// The counterpart of readWavLayout for "COMM" and "SSND" chunks with big-endian lengths. Samples
// are big-endian too unless the coding says otherwise.
std::optional<PcmLayout> readAiffLayout (juce::InputStream& source)
{
    juce::BufferedInputStream in (source, 1 << 14);
    const auto total = in.getTotalLength();

    juce::uint8 head[12];
    if (readAt (in, 0, head, 12) != 12 || std::memcmp (head, "FORM", 4) != 0)
        return std::nullopt;

    const bool compressedForm = std::memcmp (head + 8, "AIFC", 4) == 0;
    if (! compressedForm && std::memcmp (head + 8, "AIFF", 4) != 0)
        return std::nullopt;

    PcmLayout layout;
    layout.littleEndian = false;
    bool haveFormat = false, haveData = false;
    juce::int64 dataEnd = 0;

    const bool walked = walkChunks (in, true, [&] (juce::uint32 type, juce::int64 body, juce::uint32 length)
    {
        if (type == fourCC ("COMM") && ! haveFormat)
        {
            juce::uint8 comm[22];
            // Channels, frame count, bits and the 10-byte rate fill 18 bytes; an AIFC file's
            // coding follows in the next four.
            const auto got = readAt (in, body, comm, (int) std::min<juce::uint32> (length, 22));
            if (got < 18)
                return Walk::refused;

            layout.channels = juce::ByteOrder::bigEndianShort (comm);
            const auto bits = (int) juce::ByteOrder::bigEndianShort (comm + 6);
            layout.sampleRate = extendedToDouble (comm + 8);
            // Samples narrower than their bytes are left-justified in them.
            layout.bytesPerSample = (bits + 7) / 8;

            // A coding other than plain big-endian PCM sets the sample's width, whatever the
            // bits claim.
            if (compressedForm && got >= 22)
            {
                const auto coding = upperFourCC (comm + 18);
                if (coding == fourCC ("SOWT"))
                    layout.littleEndian = true, layout.bytesPerSample = 2;
                else if (coding == fourCC ("FL32"))
                    layout.isFloat = true, layout.bytesPerSample = 4;
                else if (coding == fourCC ("FL64"))
                    layout.isFloat = true, layout.bytesPerSample = 8;
                else if (coding == fourCC ("IN24"))
                    layout.bytesPerSample = 3;
                else if (coding == fourCC ("IN32"))
                    layout.bytesPerSample = 4;
                else if (coding == fourCC ("RAW "))
                    layout.bytesPerSample = 1, layout.unsignedBytes = true;
                else if (coding == fourCC ("ALAW"))
                    layout.bytesPerSample = 1, layout.companding = Companding::aLaw;
                else if (coding == fourCC ("ULAW"))
                    layout.bytesPerSample = 1, layout.companding = Companding::muLaw;
                else if (coding != fourCC ("NONE") && coding != fourCC ("TWOS"))
                    return Walk::refused;
            }
            haveFormat = true;
        }
        else if (type == fourCC ("SSND") && ! haveData)
        {
            juce::uint8 offset[4];
            if (readAt (in, body, offset, 4) != 4)
                return Walk::refused;
            // The chunk opens with a 4-byte offset and a 4-byte block size, and the sound begins
            // that offset after them. With body 54, length 1008 and offset 0 the sound runs from
            // 62 to 1062, which is 1000 bytes.
            layout.dataStart = body + 8 + (juce::int64) (juce::uint32) juce::ByteOrder::bigEndianInt (offset);
            dataEnd = body + (juce::int64) length;
            haveData = true;
        }

        return haveFormat && haveData ? Walk::done : Walk::on;
    });

    if (! walked || ! haveFormat || ! haveData || ! codingIsReadable (layout))
        return std::nullopt;

    // An offset larger than the chunk puts dataStart behind dataEnd. Without the floor at 0 the
    // negative difference would turn into a huge unsigned claim, and framesWithin would take
    // everything up to the file's end.
    const auto claimedBytes = (juce::uint64) std::max<juce::int64> (0, dataEnd - layout.dataStart);
    // The sound chunk's size says how much sound there is; the frame count beside the coding is
    // not read (ffmpeg plays what the chunk holds, whatever the count says).
    layout.frames = framesWithin (layout.dataStart, claimedBytes, total, layout.frameBytes());
    return layout;
}

// Decodes on demand and holds no sound between calls. The base class owns the stream and deletes
// it with the reader.
class PcmReader final : public juce::AudioFormatReader
{
public:
    PcmReader (juce::InputStream* in, const juce::String& name, const PcmLayout& l)
        : juce::AudioFormatReader (in, name), layout (l)
    {
        sampleRate = layout.sampleRate;
        numChannels = layout.channels;
        bitsPerSample = (unsigned int) layout.bytesPerSample * 8;
        // Tells JUCE how to take the int buffers that readSamples fills: as floats stored in them,
        // or as 32-bit integers with the sample in the top bits.
        usesFloatingPointData = layout.isFloat;
        lengthInSamples = layout.frames;
    }

    bool readSamples (int* const* dest, int numDest, int offset, juce::int64 start, int numSamples) override
    {
        // Clears what lies past the last frame and shortens numSamples to match, so the loop below
        // asks only for frames the layout counted.
        clearSamplesBeyondAvailableLength (dest, numDest, offset, start, numSamples, lengthInSamples);
        if (numSamples <= 0)
            return true;

        const int frameBytes = layout.frameBytes();
        // One seek serves the whole call, since each read carries on where the last one stopped.
        bool whole = input->setPosition (layout.dataStart + start * frameBytes);

        while (numSamples > 0)
        {
            char bytes[8192];
            // Whole frames only, so no sample is split between two blocks: 6-byte frames go 1365
            // at a time, 8190 bytes. The loop advances only if n is at least 1, which needs a
            // frame of at most 8192 bytes, such as 1024 channels of 8 bytes.
            const int n = std::min ((int) sizeof (bytes) / frameBytes, numSamples);
            const int wanted = n * frameBytes;
            // After a failed seek or a short read nothing more is read, so later bytes can't land
            // on the wrong frames. The loop still fills the rest of dest before false is returned.
            const int got = whole ? std::max (0, input->read (bytes, wanted)) : 0;

            // A file that lost its end since it was opened gives silence where the bytes end.
            if (got < wanted)
            {
                std::memset (bytes + got, 0, (size_t) (wanted - got));
                whole = false;
            }

            if (layout.littleEndian)
                convert<juce::AudioData::LittleEndian> (bytes, dest, numDest, offset, n);
            else
                convert<juce::AudioData::BigEndian> (bytes, dest, numDest, offset, n);

            offset += n;
            numSamples -= n;
        }

        return whole;
    }

private:
    template <typename Endianness>
    void convert (const char* bytes, int* const* dest, int numDest, int offset, int n) const
    {
        const int channels = (int) layout.channels;
        using D = juce::AudioData;

        // This has to come before the switch: a companded sample is one byte wide and would
        // otherwise be taken as plain 8-bit PCM.
        if (layout.companding != Companding::none)
        {
            expand (bytes, dest, numDest, offset, n);
            return;
        }

        // The sign keeps floats apart from integers of the same width: 4 is a 32-bit integer, -4 a
        // 32-bit float.
        switch (layout.isFloat ? -layout.bytesPerSample : layout.bytesPerSample)
        {
            case 1:
                if (layout.unsignedBytes)
                    ReadHelper<D::Int32, D::UInt8, Endianness>::read (dest, offset, numDest, bytes, channels, n);
                else
                    ReadHelper<D::Int32, D::Int8, Endianness>::read (dest, offset, numDest, bytes, channels, n);
                break;
            case 2: ReadHelper<D::Int32, D::Int16, Endianness>::read (dest, offset, numDest, bytes, channels, n); break;
            case 3: ReadHelper<D::Int32, D::Int24, Endianness>::read (dest, offset, numDest, bytes, channels, n); break;
            case 4: ReadHelper<D::Int32, D::Int32, Endianness>::read (dest, offset, numDest, bytes, channels, n); break;
            case -4: ReadHelper<D::Float32, D::Float32, Endianness>::read (dest, offset, numDest, bytes, channels, n); break;
            case -8: readDoubles (bytes, dest, numDest, offset, n); break;
            default: break;
        }
    }

    void expand (const char* bytes, int* const* dest, int numDest, int offset, int n) const
    {
        // The 16-bit value is multiplied by 65536 to fill the top half of the 32-bit sample: 8
        // becomes 524288. Channels asked for beyond those of the file get 0, and null ones are
        // skipped.
        const auto& values = layout.companding == Companding::aLaw ? g711.aLaw : g711.muLaw;
        const int channels = (int) layout.channels;
        for (int ch = 0; ch < numDest; ++ch)
        {
            if (dest[ch] == nullptr)
                continue;

            auto* out = dest[ch] + offset;
            for (int i = 0; i < n; ++i)
                out[i] = ch < channels ? (int) values[(juce::uint8) bytes[i * channels + ch]] * 65536 : 0;
        }
    }

    // JUCE converts no 64-bit samples: each is read as the float nearest to it.
    void readDoubles (const char* bytes, int* const* dest, int numDest, int offset, int n) const
    {
        const int channels = (int) layout.channels;
        for (int ch = 0; ch < numDest; ++ch)
        {
            if (dest[ch] == nullptr)
                continue;

            // The buffers are declared as int but carry floats here, as usesFloatingPointData
            // announces. Both are four bytes wide, so the offset counts the same.
            auto* out = reinterpret_cast<float*> (dest[ch]) + offset;
            for (int i = 0; i < n; ++i)
            {
                if (ch >= channels)
                {
                    out[i] = 0.0f;
                    continue;
                }

                const auto* p = bytes + ((size_t) i * (size_t) channels + (size_t) ch) * 8;
                // The bytes are put in order as a 64-bit integer first, and its bit pattern is
                // then copied into a double; a plain conversion would change the value.
                const auto bits = layout.littleEndian ? juce::ByteOrder::littleEndianInt64 (p) : juce::ByteOrder::bigEndianInt64 (p);
                double value;
                std::memcpy (&value, &bits, sizeof (value));
                out[i] = (float) value;
            }
        }
    }

    PcmLayout layout;
};

// Opens with the given layout function and settles who owns the stream. On success the reader
// does, whatever the flag says. On failure the stream goes back to where it was, so that another
// format can try it, or is deleted if the caller asked for that.
juce::AudioFormatReader* readerFor (juce::InputStream* stream, bool deleteStreamIfOpeningFails, const juce::String& name,
                                    std::optional<PcmLayout> (*readLayout) (juce::InputStream&))
{
    if (stream == nullptr)
        return nullptr;

    const auto start = stream->getPosition();
    if (const auto layout = readLayout (*stream))
        return new PcmReader (stream, name, *layout);

    stream->setPosition (start);
    if (deleteStreamIfOpeningFails)
        delete stream;
    return nullptr;
}

} // namespace

// The reader carries the format name inherited from JUCE's own class; the same holds for AIFF
// below.
juce::AudioFormatReader* WavFormat::createReaderFor (juce::InputStream* sourceStream, bool deleteStreamIfOpeningFails)
{
    return readerFor (sourceStream, deleteStreamIfOpeningFails, getFormatName(), readWavLayout);
}

juce::AudioFormatReader* AiffFormat::createReaderFor (juce::InputStream* sourceStream, bool deleteStreamIfOpeningFails)
{
    return readerFor (sourceStream, deleteStreamIfOpeningFails, getFormatName(), readAiffLayout);
}

} // namespace quenwick
