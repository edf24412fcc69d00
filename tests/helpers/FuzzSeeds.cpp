// Writes the fuzz targets' seed corpus with the tests' own generators: one folder per target
// under the folder given.

#include <cstdio>
#include <cstring>
#include <map>

#include "FuzzInputs.h"
#include "audio/AudioFormats.h"
#include "library/LibraryJson.h"
#include "library/WaveformPeaks.h"
#include "support/AudioFixtures.h"
#include "support/HostileFiles.h"
#include "support/PcmCodings.h"

namespace
{

using namespace quenwick;

// The two false flags ask JUCE for UTF-8 without a byte order mark, and the last argument turns
// line breaks into a bare newline on each platform, so the seed's bytes follow from the text
// alone. False comes back when the file could not be replaced, and the callers pass it up to main.
bool writeText (const juce::File& file, const juce::String& text)
{
    return file.replaceWithText (text, false, false, "\n");
}

// Two kinds of text end up here: documents that go through the library's own writer, and JSON put
// together by hand for shapes given as literal text, such as a key given twice.
bool libraryTexts (const juce::File& folder)
{
    // The ids further down are taken from the lick and the track built here, so the note group,
    // the group and the selection all refer to entries that exist in the same document. With fresh
    // ids instead, the seed would hold only dangling references.
    LibraryDocument rich;
    Track track ("solo.mp3", "Solo", "Someone", "Guitar", 1959, 212.5, juce::Uuid());
    track.loopA = 1.5;
    track.loopB = 4.25;
    track.loopEnabled = true;
    track.videoFileName = "solo.mp4";
    track.trimStartSilence = true;
    Lick lick;
    lick.name = juce::String::fromUTF8 ("Caf\xc3\xa9 lick");
    lick.a = 2.0;
    lick.b = 3.5;
    lick.tags = { "bebop", "fast" };
    track.licks.push_back (lick);
    track.markers.push_back ({ juce::Uuid(), 2, 7.5 });
    track.noteGroups.push_back (ItemGroup (juce::Uuid(), "Head", { lick.id }));
    rich.tracks.push_back (track);
    rich.groups.push_back (ItemGroup (juce::Uuid(), "Set", { track.id }));
    rich.selectedTrackID = track.id;
    rich.videoFrame = { 0.25, 0.5, 0.4 };
    rich.linkToolDeclined = true;
    rich.videoVisible = true;

    // Hostile texts: keys given twice, at several depths, and a title longer than anyone types
    // whose cut falls inside a character.
    const juce::String named = "\"id\": \"6F9619FF-8B86-D011-B42D-00C04FC964FF\", \"fileName\": \"a.wav\"";
    // A euro sign takes three bytes in UTF-8, so 2000 of them make 6000 bytes. A limit in bytes
    // that is no multiple of three splits one: 1000 bytes hold 333 signs and one byte of the next.
    const auto euros = juce::String::repeatedString (juce::String::fromUTF8 ("\xe2\x82\xac"), 2000);
    // The repeats sit at three depths: tracks at the top, id inside a track, and b in an object
    // inside an object of the array under x. In each, the second value differs from the first, so
    // keeping the first or the last gives different results.
    if (! writeText (folder.getChildFile ("tracks-twice.json"), "{\"tracks\": [{" + named + "}], \"tracks\": []}")
        || ! writeText (folder.getChildFile ("id-twice.json"), "{\"tracks\": [{" + named + ", \"id\": null}]}")
        || ! writeText (folder.getChildFile ("key-twice-skipped.json"), "{\"x\": [{\"a\": {\"b\": 1, \"b\": 2}}], \"tracks\": []}")
        || ! writeText (folder.getChildFile ("long-title.json"), "{\"tracks\": [{" + named + ", \"title\": \"" + euros + "\"}]}"))
        return false;

    // The empty and the rich document go through writeLibraryText, so they follow the current
    // format without edits here. The last text is fixed by hand: an id in braces without dashes,
    // fractional semitones, a number where a group would be, and a video frame with a negative x.
    return writeText (folder.getChildFile ("empty.json"), writeLibraryText ({}))
           && writeText (folder.getChildFile ("rich.json"), writeLibraryText (rich))
           && writeText (folder.getChildFile ("legacy.json"),
                         "{\"tracks\": [{\"id\": \"{6f9619ff8b86d011b42d00c04fc964ff}\", \"fileName\": \"a.mp3\", "
                         "\"artist\": \"X\", \"eq\": {\"bands\": [1, 2, 3, 4]}, \"colorLabel\": true, \"semitones\": 2.9}], "
                         "\"groups\": [1], \"videoFrame\": {\"x\": -1, \"y\": 7, \"w\": 0.05}}");
}

// Writes each text to a file named after its place in the table, link0.txt onwards. A text put in
// the middle renames those after it, so new ones are better added at the end.
bool linkTexts (const juce::File& folder)
{
    // The host with the u umlaut is split into two literals because a hex escape takes as many hex
    // digits as follow: without the break, the c of "cher" would be read as part of the escape.
    const char* const texts[] = {
        "https://www.example.com/watch?v=abc#t=10", "example.com/song.mp3?dl=1", "  HTTP://Music.Example.org:8080/a b ",
        "https://open.spotify.com/track/x", "https://user@www.example.com/", "javascript:alert(1)", "file:///tmp/a.wav",
        "https://b\xc3\xbc" "cher.example/", "not a link", "",
    };

    // Counts up only when a text is written, so when the check fails it still holds the place of
    // the refused text, which the message prints.
    int n = 0;
    for (const auto* text : texts)
    {
        // A text that is no UTF-8 would reach the target as other characters than those meant.
        if (! juce::CharPointer_UTF8::isValidString (text, (int) std::strlen (text)))
        {
            std::fprintf (stderr, "link seed %d is no UTF-8\n", n);
            return false;
        }
        if (! writeText (folder.getChildFile ("link" + juce::String (n++) + ".txt"), juce::String::fromUTF8 (text)))
            return false;
    }

    return true;
}

// Whole runs as yt-dlp prints them: two streams with percentages and a merge, a failure with a
// warning before its error line, and a stop with CR LF breaks and a byte that is no UTF-8.
bool ytDlpOutputs (const juce::File& folder)
{
    const struct
    {
        const char* name;
        // One byte each, as the seed's header holds them, so 255 is the largest value a run can
        // give here.
        uint8_t pieceSize, exitCode, logLimit;
        const char* output;
    } runs[] = {
        { "two-streams.txt", 7, 0, 255,
          "[generic] Extracting URL: https://example.com/page\n[generic] page: Downloading webpage\n"
          "[info] page: Downloading 2 format(s): 0, 1\n[download] Destination: /tmp/link-x/Song [qw-stream avc1.64001f].mp4\n"
          "[download]   0.0% of    1.20MiB at  Unknown B/s ETA Unknown\n[download]  48.5% of    1.20MiB at  2.00MiB/s ETA 00:01\n"
          "[download] 100% of    1.20MiB in 00:00:01 at 1.55MiB/s\n[download] Destination: /tmp/link-x/Song [qw-stream none].m4a\n"
          "[download]  12.0% of  300.00KiB at  1.00MiB/s ETA 00:00\n[download] 100.0% of  300.00KiB\n"
          "[Merger] Merging formats into \"/tmp/link-x/Song.mp4\"\n[FixupM4a] Correcting container\n" },
        { "failure.txt", 64, 1, 40,
          "[youtube] Extracting URL: https://www.youtube.com/watch?v=abcdefghijk\n"
          "WARNING: [youtube] No supported JavaScript runtime could be found.\n"
          "ERROR: [youtube] abcdefghijk: Sign in to confirm you\xe2\x80\x99re not a bot.\n"
          "ERROR: [generic] Unable to download webpage: HTTP Error 404: Not Found\n" },
        { "cut-short.txt", 1, 2, 8,
          "[download]  50.0% of 1.00KiB\r\n[download] 49.0% of 1.00KiB\r[download] Bad \xff byte\r\n"
          "[download]  12.5%" },
    };

    // Stops the build when the header's size changes, but it sees only the size: the order of the
    // three writes below has to be kept in step with the target by hand.
    static_assert (fuzz::ytDlpOutputHeaderSize == 3, "a seed starts with its three header bytes");

    for (const auto& run : runs)
    {
        // The output goes out as raw bytes instead of through writeText, which would rewrite the
        // CR LF breaks and needs valid text, while one run holds a lone 0xff. As strlen finds the
        // length, an output ends at its first zero byte.
        juce::MemoryOutputStream out;
        out.writeByte ((char) run.pieceSize);
        out.writeByte ((char) run.exitCode);
        out.writeByte ((char) run.logLimit);
        out.write (run.output, std::strlen (run.output));
        if (! folder.getChildFile (run.name).replaceWithData (out.getData(), out.getDataSize()))
            return false;
    }

    return true;
}

// Gets a real overview by decoding: a tone is written to the scratch folder, read back through
// openAudioReader and reduced by computePeaks. The source WAV stays in scratch, so the target's
// folder receives just the overviews.
bool peaksFiles (const juce::File& folder, const juce::File& scratch)
{
    const auto media = scratch.getChildFile ("peaks-source.wav");
    test::FixtureAudio audio;
    audio.frames = 20000;
    audio.sample = test::sineWave (440.0, audio.sampleRate, 0.5f);
    if (! test::writeAudioFixture (media, audio))
        return false;

    const auto computed = computePeaks (media, openAudioReader);
    if (! computed.has_value())
        return false;

    // Success is judged by computed.peaks being there. That works because folderFor cleared the
    // folder beforehand, so an overview from an earlier run does not count.
    writePeaksFile (*computed, folder.getChildFile ("computed.peaks"));
    writePeaksFile ({}, folder.getChildFile ("empty.peaks"));
    return folder.getChildFile ("computed.peaks").existsAsFile();
}

// Builds a seed as one byte with the index into fuzz::audioExtensions, then the file's bytes
// unchanged. The index has to fit in that byte and name the extension the bytes should be opened
// as: 2 with a FLAC file gives 02, then "fLaC" and the rest.
bool writeAudioSeed (const juce::File& folder, const juce::String& name, size_t extensionIndex, const juce::File& source)
{
    juce::MemoryBlock bytes;
    if (! source.loadFileAsData (bytes))
        return false;
    juce::MemoryOutputStream out;
    out.writeByte ((char) extensionIndex);
    out.write (bytes.getData(), bytes.getSize());
    return folder.getChildFile (name).replaceWithData (out.getData(), out.getDataSize());
}

// Makes one plain tone per extension first, then the odd files. The order matters: later steps
// read seed.m4a and seed.flac, which the loop leaves in the scratch folder, and many start from
// seed.wav. The ffmpeg command must be available, or the whole run fails.
bool audioFiles (const juce::File& folder, const juce::File& scratch)
{
    test::FixtureAudio audio;
    audio.frames = 2205;
    audio.sample = test::sineWave (440.0, audio.sampleRate, 0.5f);
    const auto wav = scratch.getChildFile ("seed.wav");
    if (! test::writeAudioFixture (wav, audio))
        return false;

    // Extensions listed here are encoded by ffmpeg with the codec named, so that .caf holds ALAC
    // and .webm holds Opus whatever ffmpeg would choose itself. An extension missing from the map
    // goes to writeAudioFixture, and one which that cannot write fails the run.
    const std::map<juce::String, juce::StringArray> ffmpegCodecs {
        { ".aac", { "-codec:a", "aac" } }, { ".caf", { "-codec:a", "alac" } }, { ".webm", { "-codec:a", "libopus" } },
        { ".opus", { "-codec:a", "libopus" } }, { ".wma", { "-codec:a", "wmav2" } },
    };

    // The index written into the seed is the loop's own, so the tones follow a reordered table by
    // themselves. The calls further down pass literal numbers, such as 0 for WAV, 3 for Ogg and 8
    // for WebM, and must be changed along with the table.
    for (size_t i = 0; i < fuzz::audioExtensionCount; ++i)
    {
        const juce::String extension (fuzz::audioExtensions[i]);
        const auto file = scratch.getChildFile ("seed" + extension);
        bool made = false;
        if (auto codec = ffmpegCodecs.find (extension); codec != ffmpegCodecs.end())
        {
            // With -nostdin ffmpeg does not read the terminal, and -y lets it replace a file left
            // in scratch without asking, so the command cannot stall on a question.
            juce::StringArray args { "ffmpeg", "-nostdin", "-y", "-loglevel", "error", "-i", wav.getFullPathName() };
            args.addArray (codec->second);
            args.add (file.getFullPathName());
            made = test::runCommand (args).exitCode == 0;
        }
        else
        {
            made = test::writeAudioFixture (file, audio);
        }

        if (! made || ! writeAudioSeed (folder, "tone" + extension, i, file))
            return false;
    }

    // The hostile headers the tests make, as WAV and AIFF inputs.
    const auto hostile = [&] (const juce::String& name, size_t extensionIndex, const juce::MemoryBlock& bytes)
    {
        // An empty block is how the helpers below report a failed encoding or read, so it is
        // refused here; otherwise the seed would be an extension byte with nothing behind it. The
        // bytes pass through a scratch file because writeAudioSeed takes its input from one.
        const auto file = scratch.getChildFile (name);
        return ! bytes.isEmpty() && file.replaceWithData (bytes.getData(), bytes.getSize())
               && writeAudioSeed (folder, name, extensionIndex, file);
    };

    // At 2000 channels of 24 bits a frame takes 6000 bytes, so 12000 bytes are two frames. 65535
    // is the most a 16-bit channel count can say; at 16 bits a frame would then take 131070 bytes,
    // more than the header's 16-bit frame size can hold. The third claims almost 4 GiB.
    if (! (hostile ("wide-frames.wav", 0, test::wavBytes (2000, 24, 44100, 12000, 12000))
           && hostile ("many-channels.wav", 0, test::wavBytes (65535, 16, 44100, 64, 64))
           && hostile ("long-claim.wav", 0, test::wavBytes (2, 16, 44100, 0xffffff00u, 64))
           && hostile ("wide-samples.aiff", 1, test::wideAiffBytes())))
        return false;

    // A file that cannot be opened yields an empty block rather than an error, and hostile turns
    // that into a failure when it is handed the block directly.
    const auto bytesOf = [] (const juce::File& f)
    {
        juce::MemoryBlock bytes;
        f.loadFileAsData (bytes);
        return bytes;
    };

    // Chained Ogg: a stereo stream then a mono one, and a stereo stream then one at another rate.
    const auto oggBytes = [&] (int channels, double rate)
    {
        // The copy keeps the tone function made for the first rate, so another rate only shifts
        // the pitch. Each call overwrites link.ogg, which is why the bytes are returned and not
        // the file.
        test::FixtureAudio link = audio;
        link.channels = channels;
        link.sampleRate = rate;
        const auto file = scratch.getChildFile ("link.ogg");
        return test::writeAudioFixture (file, link) ? bytesOf (file) : juce::MemoryBlock();
    };
    // Ogg streams are chained by plain concatenation. The copy for the second chain must be taken
    // before the mono stream is appended, or it would hold three streams instead of two.
    auto chain = oggBytes (2, 44100.0);
    auto otherRates = chain;
    const auto mono = oggBytes (1, 44100.0);
    const auto faster = oggBytes (2, 48000.0);
    chain.append (mono.getData(), mono.getSize());
    otherRates.append (faster.getData(), faster.getSize());

    // MP4 sample tables: in fragments, and claiming far more samples than the file holds.
    const auto m4a = bytesOf (scratch.getChildFile ("seed.m4a"));
    // The flags make ffmpeg write a moov without samples and put the sample tables into the
    // fragments, so a reader cannot find the sound from the moov alone. The file is read again at
    // the end, for two seeds.
    const auto fragmented = scratch.getChildFile ("fragments.m4a");
    if (test::runCommand ({ "ffmpeg", "-nostdin", "-y", "-loglevel", "error", "-i", wav.getFullPathName(), "-codec:a", "aac",
                            "-movflags", "frag_keyframe+empty_moov", fragmented.getFullPathName() }).exitCode != 0)
        return false;

    // A FLAC file claiming an hour.
    const auto flac = bytesOf (scratch.getChildFile ("seed.flac"));

    // FLAC frames unlike their STREAMINFO (JUCE's reader crashed seeking into them), and rare
    // WAV and AIFF layouts of good sound.
    const auto flacOf = [&] (int channels, int bits)
    {
        // The plain tone has 2205 frames, less than one block of 4096, a usual FLAC block size.
        // Five such blocks give flacWithFramesOf several frames to exchange and leave some of the
        // file's own around them.
        test::FixtureAudio frames = audio;
        frames.frames = 5 * 4096;
        frames.channels = channels;
        frames.bitsPerSample = bits;
        const auto file = scratch.getChildFile ("frames.flac");
        return test::writeAudioFixture (file, frames) ? bytesOf (file) : juce::MemoryBlock();
    };
    const auto stereoFlac = flacOf (2, 16);
    // FLAC allows at most eight channels, so claiming 8 over stereo frames is the widest mismatch
    // upwards. The swaps go both ways in size: narrower frames into an 8-channel file, and 24-bit
    // frames into a 16-bit one. 65535 is the most AIFF's 16-bit marker count can say.
    if (! (hostile ("flac-claims-8-holds-2.flac", 2, test::flacClaimingChannels (stereoFlac, 8))
           && hostile ("flac-second-streaminfo.flac", 2, test::flacWithSecondStreamInfo (stereoFlac, 8))
           && hostile ("flac-2-among-8.flac", 2, test::flacWithFramesOf (flacOf (8, 16), stereoFlac, 1, 3))
           && hostile ("flac-24-among-16.flac", 2, test::flacWithFramesOf (stereoFlac, flacOf (2, 24), 1, 3))
           && hostile ("float64.wav", 0, test::float64WavBytes (2, audio.frames, [&] (int ch, juce::int64 n) { return (double) audio.sample (ch, n); }))
           && hostile ("bext-claims-4gb.wav", 0, test::withChunk (bytesOf (wav), "bext", 0xfffffff0u, 602))
           && hostile ("empty-chunks-first.wav", 0, test::withEmptyChunksFirst (bytesOf (wav), 10000))
           && hostile ("markers-claimed.aiff", 1, test::aiffWithMarkers (2, audio.frames, 50, 65535, audio.sample))))
        return false;

    // Codings and names the readers once refused: G.711, AIFF-C's in24 and raw, 12 bits, BW64, a
    // data size of 0, an AIFF named .wav.
    const auto ffmpegMade = [&] (const juce::String& name, const juce::StringArray& codec)
    {
        // The prefix keeps ffmpeg's output apart from the file that hostile writes under the
        // seed's own name in the same folder. The extension stays at the end, since ffmpeg picks
        // the container by it.
        const auto file = scratch.getChildFile ("made-" + name);
        return test::encodeWithFfmpeg (wav, file, codec) ? bytesOf (file) : juce::MemoryBlock();
    };
    // RF64 is forced because ffmpeg would write a plain WAV header for so short a sound; BW64
    // shares that layout, so changing the id is enough. The last seed holds AIFF bytes under index
    // 0, so the name and the content disagree on purpose.
    if (! (hostile ("alaw.wav", 0, ffmpegMade ("alaw.wav", { "-c:a", "pcm_alaw" }))
           && hostile ("mulaw.aiff", 1, ffmpegMade ("mulaw.aiff", { "-c:a", "pcm_mulaw" }))
           && hostile ("raw.aiff", 1, ffmpegMade ("raw.aiff", { "-c:a", "pcm_u8" }))
           && hostile ("in24.aiff", 1, test::aifcOf (ffmpegMade ("s24.aiff", { "-c:a", "pcm_s24be" }), "in24"))
           && hostile ("twelve-bits.wav", 0, test::withTwelveBits (bytesOf (wav)))
           && hostile ("bw64.wav", 0, test::withHeaderId (ffmpegMade ("rf64.wav", { "-c:a", "pcm_s24le", "-rf64", "always" }), "BW64"))
           && hostile ("data-size-0.wav", 0, test::withDataSizeZero (bytesOf (wav)))
           && hostile ("aiff-named.wav", 0, ffmpegMade ("s16.aiff", { "-c:a", "pcm_s16be" }))))
        return false;

    // Timelines the packets' durations do not give: Vorbis switching block sizes at clicks, in
    // Ogg and in WebM, Opus frames of 2.5 ms, FLAC in WebM, and a sound of one Ogg page.
    const auto clicks = scratch.getChildFile ("clicks.wav");
    if (! test::writeClicksWav (clicks, 0.0, 0.6))
        return false;
    const auto encoded = [&] (const juce::String& name, size_t extensionIndex, const juce::StringArray& codec, const juce::File& from)
    {
        // Unlike ffmpegMade, this takes the source as a parameter and passes ffmpeg's file on as
        // it is, for seeds whose bytes need no change afterwards.
        const auto file = scratch.getChildFile (name);
        return test::encodeWithFfmpeg (from, file, codec) && writeAudioSeed (folder, name, extensionIndex, file);
    };
    const auto shortSound = scratch.getChildFile ("short.wav");
    // The chain runs from left to right, so short.wav exists before the last step encodes it: 0.06
    // seconds at 44100 are 2646 samples. FLAC needs -f matroska because ffmpeg's WebM muxer
    // refuses that codec, although the file keeps the .webm name.
    if (! (test::runCommand ({ "ffmpeg", "-nostdin", "-y", "-loglevel", "error", "-f", "lavfi", "-i",
                               "aevalsrc=0.5*sin(2*PI*660*t)*exp(-20*t):s=44100:d=0.06", shortSound.getFullPathName() }).exitCode == 0
           && encoded ("clicks.ogg", 3, { "-c:a", "libvorbis" }, clicks)
           && encoded ("clicks-vorbis.webm", 8, { "-c:a", "libvorbis" }, clicks)
           && encoded ("clicks-short-frames.webm", 8, { "-c:a", "libopus", "-frame_duration", "2.5" }, clicks)
           && encoded ("clicks-flac.webm", 8, { "-c:a", "flac", "-f", "matroska" }, clicks)
           && encoded ("one-page.ogg", 3, { "-c:a", "libvorbis", "-q:a", "10" }, shortSound)))
        return false;

    // Writing fragments.m4a replaces the very file its bytes were read from with the same bytes,
    // so run-bomb can still read it two lines on. The hour claimed is 3600 times 44100, or
    // 158760000 samples, over a tone of 2205.
    return hostile ("chained.ogg", 3, chain)
           && hostile ("chained-rates.ogg", 3, otherRates)
           && hostile ("fragments.m4a", 5, bytesOf (fragmented))
           && hostile ("sample-bomb.m4a", 5, test::withSampleBomb (m4a))
           && hostile ("run-bomb.m4a", 5, test::withRunBomb (bytesOf (fragmented)))
           && hostile ("hour-claim.flac", 2, test::withClaimedSeconds (flac, ".flac", 3600.0, 44100.0));
}

} // namespace

// Exits with 64 when the argument is missing or there are too many, 1 when a seed could not be
// made, and 0 when all steps succeeded.
int main (int argc, char** argv)
{
    if (argc != 2)
    {
        std::fprintf (stderr, "usage: %s <seed folder>\n", argv[0]);
        return 64;
    }

    // A relative path is resolved against the working directory, as juce::File expects an absolute
    // one; getChildFile takes an absolute path as it is.
    const juce::File root (juce::File::getCurrentWorkingDirectory().getChildFile (juce::String (juce::CharPointer_UTF8 (argv[1]))));
    const auto folderFor = [&] (const char* target)
    {
        // Clears the folder first, so seeds that are no longer made do not linger. Anything else
        // kept in a folder of that name, such as inputs a fuzzer has found, goes with them.
        auto f = root.getChildFile (target);
        f.deleteRecursively();
        f.createDirectory();
        return f;
    };

    // Lies beside the targets' folders and not inside one, so that intermediate files are not
    // taken for seeds.
    const auto scratch = root.getChildFile ("scratch");
    scratch.createDirectory();
    // The first failure skips the rest, and as folderFor runs within each operand, the folders of
    // the skipped targets keep what they held. Scratch is removed either way.
    const bool ok = libraryTexts (folderFor ("fuzz_library_json"))
                    && peaksFiles (folderFor ("fuzz_peaks_file"), scratch)
                    && audioFiles (folderFor ("fuzz_audio_file"), scratch)
                    && linkTexts (folderFor ("fuzz_link_classification"))
                    && ytDlpOutputs (folderFor ("fuzz_ytdlp_output"));
    scratch.deleteRecursively();

    if (! ok)
        std::fprintf (stderr, "could not write every seed\n");
    return ok ? 0 : 1;
}
