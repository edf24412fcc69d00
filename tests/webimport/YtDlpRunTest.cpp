/*
 * Checks a whole yt-dlp download: the command line, the choice of the sound and picture files,
 * their clean names, the failures and a cancel. RunRig holds what the run tests share: it can
 * write a shell script in place of yt-dlp, calls runYtDlpDownload and records the callback calls,
 * from which the tests read back progress and lines. The last three tests run the installed yt-dlp
 * against a local HTTP server instead. Each rig has its own temporary folder, so one run leaves
 * nothing behind for the next.
 */
#include <cerrno>
#include <vector>

#include <gtest/gtest.h>

#include "support/TempFolder.h"
#include "webimport/ToolLocations.h"
#include "webimport/YtDlpRun.h"
#include "webimport/YtDlpTestSupport.h"

namespace quenwick::test
{
namespace
{

// The test's own idea of a video file, handed to the code under test. It leaves out webm, which
// PickingTheStreams relies on for its "larger non-video" case.
bool isVideoName (const juce::String& path)
{
    return juce::File (path).hasFileExtension ("mp4;mov;m4v");
}

struct Call
{
    // Negative when the call carries no percentage. With an empty line as well, the call is only a
    // question whether to go on.
    double progress;
    juce::String line;
};

// A run against a stand-in yt-dlp in a temporary folder, with every callback call recorded.
struct RunRig
{
    // Must stay the first member: the initialisers of ytDlp and folder below use it, and members
    // are set up in the order they are declared.
    TempFolder temp;
    juce::File ytDlp = temp.child ("bin/yt-dlp");
    juce::File folder = temp.child ("out/link-1");
    // Filled in by the run with the full paths of the finished files.
    juce::String audio, video;
    std::vector<Call> calls;
    // Decides what the callback returns, where false asks the run to stop. A test that wants to
    // cancel replaces it before it starts the run.
    std::function<bool (const Call&)> answer = [] (const Call&) { return true; };

    std::optional<YtDlpFailure> run (const juce::String& body, const juce::File& ffmpeg = {})
    {
        writeStandInYtDlp (ytDlp, body);
        return runAgain (ffmpeg);
    }

    // Runs whatever lies at ytDlp without writing it first, so a test can leave the file out or
    // put its own script there.
    std::optional<YtDlpFailure> runAgain (const juce::File& ffmpeg = {})
    {
        return runWith (ytDlp, "https://example.com/watch?v=1", ffmpeg);
    }

    std::optional<YtDlpFailure> runWith (const juce::File& program, const juce::String& link, const juce::File& ffmpeg = {})
    {
        return runYtDlpDownload (program, link, folder, ffmpeg, audio, video,
                                 [this] (double p, const juce::String& line)
                                 {
                                     // Recorded before the answer is asked for, so a call that
                                     // gets the refusal is in the list too.
                                     calls.push_back ({ p, line });
                                     return answer (calls.back());
                                 },
                                 isVideoName);
    }

    std::vector<double> progress() const
    {
        std::vector<double> values;
        for (const auto& c : calls)
            if (c.progress >= 0)
                values.push_back (c.progress);
        return values;
    }

    // Percentage lines are included, since they arrive with their text. Only the calls without
    // text, made while nothing was printed, are left out.
    juce::StringArray lines() const
    {
        juce::StringArray all;
        for (const auto& c : calls)
            if (c.line.isNotEmpty())
                all.add (c.line);
        return all;
    }

    juce::StringArray filesInFolder() const
    {
        juce::StringArray names;
        for (const auto& f : folder.findChildFiles (juce::File::findFiles, false))
            names.add (f.getFileName());
        // A folder listing has no fixed order, so the names are sorted to make the joined text
        // comparable.
        names.sort (false);
        return names;
    }
};

} // namespace

TEST (YtDlpRun, CommandLine)
{
    const juce::File ytDlp ("/opt/tools/yt-dlp");
    const juce::File folder ("/tmp/q/link-0123");
    // In the -f value a comma separates two downloads, picture first and then sound, and each
    // slash gives the next choice if the one before finds nothing. The [qw-stream ...] tag in the
    // -o template puts the video codec into the file name, which is how the files are told apart
    // afterwards.
    const juce::StringArray start { "/opt/tools/yt-dlp", "--no-playlist", "--newline", "--progress", "--no-colors",
                                    "--no-mtime", "--no-part", "-P", "/tmp/q/link-0123",
                                    "-o", "%(title).120B [qw-stream %(vcodec)s].%(ext)s",
                                    "-f", "bv*[vcodec^=avc1][height<=720][fps<=30]/bv*[vcodec^=avc1][height<=720]/"
                                          "bv*[vcodec^=avc1]/bv*[ext=mp4]/bv*/b,ba[ext=m4a]/ba[vcodec=none]" };

    auto withoutFfmpeg = start;
    // This link starts with a dash. After "--" nothing is read as an option, so the link must come
    // last, and the ffmpeg option below has to go before the "--".
    withoutFfmpeg.addArray ({ "--", "-https://example.com/a" });
    EXPECT_EQ (buildYtDlpArguments (ytDlp, "-https://example.com/a", folder, {}), withoutFfmpeg);

    auto withFfmpeg = start;
    withFfmpeg.addArray ({ "--ffmpeg-location", "/usr/bin/ffmpeg", "--", "https://example.com/a" });
    EXPECT_EQ (buildYtDlpArguments (ytDlp, "https://example.com/a", folder, juce::File ("/usr/bin/ffmpeg")), withFfmpeg);
}

TEST (YtDlpRun, PickingTheStreams)
{
    TempFolder temp;
    // Makes a real file of the given number of bytes, because the choice between two videos
    // depends on their size on disk.
    const auto file = [&] (const juce::String& name, int size)
    {
        const auto f = temp.child (name);
        f.replaceWithText (juce::String::repeatedString ("x", size));
        return f.getFullPathName();
    };

    const auto sound = file ("Song [qw-stream none].m4a", 10);
    const auto picture = file ("Song [qw-stream avc1.64001f].mp4", 10);
    const auto bigWebm = file ("Song [qw-stream vp9].webm", 500);
    const auto smallMp4 = file ("Other [qw-stream avc1].mp4", 5);
    const auto bigMov = file ("Other [qw-stream h264].mov", 50);
    const auto combined = file ("Clip [qw-stream NA].mp4", 10);
    const auto untagged = file ("plain.mp4", 10);
    // The tag has no closing bracket here, and the file still has to count as sound.
    const auto openTag = file ("Open [qw-stream none.m4a", 10);

    const struct
    {
        const char* name;
        juce::StringArray files;
        // The expected paths, empty for none. A picture file without a separate sound file is
        // expected as the audio, with video empty, because it is taken to hold both.
        juce::String audio, video;
    } cases[] = {
        { "sound and picture", { picture, sound }, sound, picture },
        { "a video beats a larger non-video", { bigWebm, picture, sound }, sound, picture },
        { "the larger of two videos", { smallMp4, bigMov, sound }, sound, bigMov },
        { "only a combined stream", { combined }, combined, "" },
        { "an untagged file is a picture", { untagged }, untagged, "" },
        { "a later sound replaces an earlier", { sound, picture, openTag }, openTag, picture },
        { "nothing", {}, "", "" },
    };

    for (const auto& c : cases)
    {
        // In the second case the 10-byte mp4 must win over the 500-byte webm, since size counts
        // only among files that isVideoName accepts. In the third the 50-byte mov beats the 5-byte
        // mp4.
        const auto picked = pickStreamFiles (c.files, isVideoName);
        EXPECT_EQ (picked.audio, c.audio) << c.name;
        EXPECT_EQ (picked.video, c.video) << c.name;
    }
}

TEST (YtDlpRun, CleanNames)
{
    TempFolder temp;
    // Takes the plain name, so the clean form of the "Taken" case has to become Taken2.mp4 and may
    // not point at this file.
    temp.child ("Taken.mp4").create();

    const struct
    {
        const char* name;
        const char* expected;
    } cases[] = {
        { "Blues in F [qw-stream avc1.4d401e].mp4", "Blues in F.mp4" },
        { "   [qw-stream none].m4a", "download.m4a" },
        { "Taken [qw-stream avc1].mp4", "Taken2.mp4" },
        { "Take 5 [qw-stream none].m4a", "Take 5.m4a" },
        { "A [qw-stream x] [qw-stream none].m4a", "A [qw-stream x].m4a" },
        { "no marker.mp4", "no marker.mp4" },
    };

    // Only the last marker goes: "A [qw-stream x] [qw-stream none].m4a" keeps its first one. A
    // name that is blank without its marker becomes "download".
    for (const auto& c : cases)
        EXPECT_EQ (cleanDownloadedName (temp.child (c.name)).getFileName(), juce::String (c.expected)) << c.name;
}

// Lines cut across reads, a character split between two writes, a byte that is no UTF-8, CR LF
// endings and a last line without its line break: every line arrives whole and once.
TEST (YtDlpRun, TwoStreamsComeDownWithCleanNamesAndRisingProgress)
{
    RunRig rig;
    // The sleeps give the reader time to take in the first part of a cut line by itself. Octal 303
    // and 251 are the two UTF-8 bytes of one accented letter, written on either side of a sleep,
    // and %% is how the shell's printf writes one percent sign.
    const auto failure = rig.run ("name=$(printf 'Caf\\303\\251 Song')\n"
                                  "printf '[generic] Extracting URL: https://example.com/page\\r\\n'\n"
                                  "printf '[info] page: Downloading 2 format(s): 0, 1\\n[download] Destina'; sleep 0.1\n"
                                  "printf \"tion: $folder/Caf\\303\"; sleep 0.1\n"
                                  "printf '\\251 Song [qw-stream avc1.64000a].mp4\\n'\n"
                                  "printf '[download]  50.0%% of 1KiB\\n[download] 100.0%% of 1KiB\\n'\n"
                                  "printf picture > \"$folder/$name [qw-stream avc1.64000a].mp4\"\n"
                                  "printf '[download] Bad \\351 byte\\n'\n"
                                  "echo \"[download] Destination: $folder/$name [qw-stream none].m4a\"\n"
                                  "printf sound > \"$folder/$name [qw-stream none].m4a\"\n"
                                  "printf partial > \"$folder/$name.f1.mp4.part\"\n"
                                  "printf x > \"$folder/$name.ytdl\"\n"
                                  "printf '[download]  50.0%% of 1KiB\\n[download] 100%% of 1KiB'");

    ASSERT_FALSE (failure.has_value()) << failure->message << " / " << failure->detail;

    // The same two bytes as 303 and 251 in the script, here in hexadecimal.
    const auto cafe = juce::String::fromUTF8 ("Caf\xc3\xa9 Song");
    EXPECT_EQ (rig.audio, rig.folder.getChildFile (cafe + ".m4a").getFullPathName());
    EXPECT_EQ (rig.video, rig.folder.getChildFile (cafe + ".mp4").getFullPathName());
    EXPECT_EQ (juce::File (rig.audio).loadFileAsString(), "sound");
    EXPECT_EQ (juce::File (rig.video).loadFileAsString(), "picture");

    // Files yt-dlp left unfinished are neither taken nor touched.
    EXPECT_EQ (rig.filesInFolder().joinIntoString ("|"), cafe + ".f1.mp4.part|" + cafe + ".m4a|" + cafe + ".mp4|" + cafe + ".ytdl");

    // One value for each of the four percentage lines: 50% and 100% of the picture give 0.2425 and
    // 0.485, then the sound adds the same amounts on top of 0.485. The last value comes from the
    // line without a line break.
    const std::vector<double> expected { 0.2425, 0.485, 0.7275, 0.97 };
    ASSERT_EQ (rig.progress().size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i)
        EXPECT_NEAR (rig.progress()[i], expected[i], 1e-9);

    const auto lines = rig.lines();
    EXPECT_EQ (lines[0], "[generic] Extracting URL: https://example.com/page");
    EXPECT_TRUE (lines.contains ("[download] Destination: " + rig.folder.getFullPathName() + "/" + cafe + " [qw-stream avc1.64000a].mp4"))
        << lines.joinIntoString ("\n");
    // The byte octal 351 is not valid UTF-8 by itself, so it arrives as the replacement character
    // U+FFFD, whose bytes are ef bf bd, and the rest of the line is kept.
    EXPECT_TRUE (lines.contains (juce::String::fromUTF8 ("[download] Bad \xef\xbf\xbd byte")));
    EXPECT_EQ (lines[lines.size() - 1], "[download] 100% of 1KiB");

    // The run asked about stopping while nothing came.
    EXPECT_TRUE (std::any_of (rig.calls.begin(), rig.calls.end(), [] (const Call& c) { return c.progress < 0 && c.line.isEmpty(); }));

    // The command line as built, nothing naming deno.
    auto built = buildYtDlpArguments (rig.ytDlp, "https://example.com/watch?v=1", rig.folder, {});
    // The first entry is the program itself, which the script's "$@" does not contain.
    built.remove (0);
    EXPECT_EQ (argumentsSeenBy (rig.ytDlp).joinIntoString ("\n"), built.joinIntoString ("\n"));
}

TEST (YtDlpRun, Failures)
{
    {
        SCOPED_TRACE ("exits at once without a word");
        RunRig rig;
        // No output at all together with a failing exit code is reported as a program that would
        // not start, and the code is kept.
        const auto failure = rig.run ("exit 3");
        ASSERT_TRUE (failure.has_value());
        EXPECT_EQ (failure->kind, YtDlpFailureKind::wontStart);
        EXPECT_EQ (failure->message, "Quenwick couldn't start yt-dlp.");
        EXPECT_EQ (failure->detail, "It stopped straight away without printing anything (exit code 3).");
        EXPECT_EQ (failure->exitCode, 3);
    }
    {
        SCOPED_TRACE ("an error line; the files stay for the caller");
        RunRig rig;
        // The message goes to the error stream, so this also checks that the run reads that
        // stream. The detail comes back without its "ERROR: " prefix.
        const auto failure = rig.run ("printf x > \"$folder/Song [qw-stream none].m4a\"\n"
                                      "echo 'ERROR: [youtube] abc: Private video. Sign in if you have access' >&2\nexit 1");
        ASSERT_TRUE (failure.has_value());
        EXPECT_EQ (failure->kind, YtDlpFailureKind::unavailable);
        EXPECT_EQ (failure->detail, "[youtube] abc: Private video. Sign in if you have access");
        EXPECT_EQ (failure->exitCode, 1);
        EXPECT_EQ (rig.filesInFolder().joinIntoString ("|"), "Song [qw-stream none].m4a");
    }
    {
        SCOPED_TRACE ("success without a file");
        RunRig rig;
        // The script ends with exit code 0, but a .part file does not count as a download, so the
        // run must still fail.
        const auto failure = rig.run ("echo '[info] nothing'\nprintf x > \"$folder/Song.m4a.part\"");
        ASSERT_TRUE (failure.has_value());
        EXPECT_EQ (failure->kind, YtDlpFailureKind::other);
        EXPECT_EQ (failure->message, "yt-dlp finished, but nothing came down.");
        EXPECT_EQ (failure->log, "[info] nothing");
        EXPECT_EQ (rig.filesInFolder().joinIntoString ("|"), "Song.m4a.part");
    }
    {
        SCOPED_TRACE ("ended by a signal");
        RunRig rig;
        // The shell kills itself with signal 9. The expected code follows the shell convention of
        // 128 plus the signal number, here 137.
        const auto failure = rig.run ("echo '[info] about to go'\nkill -9 $$");
        ASSERT_TRUE (failure.has_value());
        EXPECT_EQ (failure->exitCode, 128 + 9);
        EXPECT_EQ (failure->message, "yt-dlp stopped without saying why (exit code 137).");
    }
    {
        SCOPED_TRACE ("the yt-dlp file is gone");
        RunRig rig;
        const auto failure = rig.runAgain();
        ASSERT_TRUE (failure.has_value());
        EXPECT_EQ (failure->kind, YtDlpFailureKind::wontStart);
        EXPECT_EQ (failure->detail, "The yt-dlp file isn't there any more.");
        EXPECT_FALSE (rig.folder.exists());
    }
    {
        SCOPED_TRACE ("its interpreter is missing");
        RunRig rig;
        // The script exists but the program in its first line does not. The system reports ENOENT
        // for this as well, so the detail has to differ from that of a missing yt-dlp file.
        writeScript (rig.ytDlp, "#!/nonexistent/python3\nprint('hi')\n");
        const auto failure = rig.runAgain();
        ASSERT_TRUE (failure.has_value());
        EXPECT_EQ (failure->kind, YtDlpFailureKind::wontStart);
        EXPECT_EQ (failure->detail, describeLaunchError (ENOENT));
    }
}

// A cancel while yt-dlp prints nothing ends it and everything it started, and leaves no folder.
TEST (YtDlpRun, CancelEndsTheWholeProcessGroup)
{
    RunRig rig;
    const auto pids = rig.temp.child ("pids");
    const auto started = juce::Time::getMillisecondCounterHiRes();
    // Negative until the Destination line has been seen.
    double destinationAt = -1.0;

    // Goes on until 300 ms after the Destination line. The script prints nothing more by then, so
    // the refusal can only be given when the run asks during silence.
    rig.answer = [&] (const Call& call)
    {
        if (call.line.startsWith ("[download] Destination"))
            destinationAt = juce::Time::getMillisecondCounterHiRes();
        return destinationAt < 0 || juce::Time::getMillisecondCounterHiRes() - destinationAt < 300;
    };

    // Both process ids, the shell's and that of its background sleep, are written before the
    // Destination line. They are therefore on disk by the time the cancel can happen.
    const auto failure = rig.run ("echo $$ > '" + pids.getFullPathName() + "'\n"
                                  "sleep 60 &\necho $! >> '" + pids.getFullPathName() + "'\n"
                                  "printf x > \"$folder/Song [qw-stream none].m4a\"\n"
                                  "echo \"[download] Destination: $folder/Song [qw-stream none].m4a\"\n"
                                  "sleep 60");

    ASSERT_TRUE (failure.has_value());
    EXPECT_EQ (*failure, ytDlpCancelled());
    // Well below the 60 seconds of the sleeps, so a run that merely waits for the script to end
    // fails here.
    EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - started, 20000.0);
    EXPECT_FALSE (rig.folder.exists());

    const auto ids = juce::StringArray::fromLines (pids.loadFileAsString().trim());
    ASSERT_EQ (ids.size(), 2);
    for (const auto& id : ids)
        EXPECT_TRUE (waitUntil ([&] { return processEnded (id.getIntValue()); }, 5000)) << id;
}

// Debian's yt-dlp with its generic reader, on pages served from 127.0.0.1.
TEST (YtDlpRun, RealYtDlpBringsDownTwoStreamsOfAPage)
{
    // A missing yt-dlp fails the test and does not skip it.
    ASSERT_TRUE (debianYtDlp().existsAsFile()) << "scripts/install-deps.sh installs Debian's yt-dlp";

    HttpServer server;
    RunRig rig;
    // The result is empty when ffmpeg could not make the clip or cut it into streams, and there is
    // no page to download then.
    const auto page = serveTwoStreamPage (server, rig.temp.child ("site"), "Two Streams");
    ASSERT_TRUE (page.isNotEmpty());

    const auto failure = rig.runWith (debianYtDlp(), page, findFfmpeg ({}));
    ASSERT_FALSE (failure.has_value()) << failure->message << "\n" << failure->log;

    EXPECT_EQ (juce::File (rig.audio).getFileExtension(), ".m4a");
    EXPECT_EQ (juce::File (rig.video).getFileExtension(), ".mp4");
    EXPECT_TRUE (juce::File (rig.audio).getFileName().startsWith ("Two Streams")) << rig.audio;
    EXPECT_FALSE (rig.audio.contains ("qw-stream"));
    EXPECT_FALSE (rig.video.contains ("qw-stream"));
    EXPECT_EQ (rig.filesInFolder().size(), 2);

    // Reaching 0.97 takes both streams, since one alone ends at 0.485.
    EXPECT_NEAR (rig.progress().back(), 0.97, 1e-9);
    juce::StringArray stages;
    // Keeps each stage text once, in the order of its first appearance. Lines without a stage are
    // passed over.
    for (const auto& line : rig.lines())
        if (const auto stage = ytDlpStageText (line); stage.isNotEmpty())
            stages.addIfNotAlreadyThere (stage);
    EXPECT_TRUE (stages.contains ("Reading the page")) << stages.joinIntoString (", ");
    EXPECT_TRUE (stages.contains ("Downloading")) << stages.joinIntoString (", ");
}

TEST (YtDlpRun, RealYtDlpOnADirectMediaLink)
{
    ASSERT_TRUE (debianYtDlp().existsAsFile()) << "scripts/install-deps.sh installs Debian's yt-dlp";

    HttpServer server;
    RunRig rig;
    // Lies outside the download folder, so it can be compared with the downloaded copy at the end.
    const auto clip = rig.temp.child ("clip.mp4");
    ASSERT_TRUE (writeVideoFixture (clip, {}));
    server.serveFile ("/media/practice.mp4", fileText (clip), "video/mp4");

    // Runs without ffmpeg: the single file is fetched as it is, and its bytes must equal those
    // served.
    const auto failure = rig.runWith (debianYtDlp(), server.url ("/media/practice.mp4"));
    ASSERT_FALSE (failure.has_value()) << failure->message << "\n" << failure->log;

    // One combined file: it is the sound, and there is no separate picture.
    EXPECT_EQ (rig.audio, rig.folder.getChildFile ("practice.mp4").getFullPathName());
    EXPECT_EQ (rig.video, juce::String());
    EXPECT_EQ (fileText (juce::File (rig.audio)), fileText (clip));
}

TEST (YtDlpRun, RealYtDlpOnAPageItCannotRead)
{
    ASSERT_TRUE (debianYtDlp().existsAsFile()) << "scripts/install-deps.sh installs Debian's yt-dlp";

    HttpServer server;
    RunRig rig;
    // A valid page without any media, so that the request itself succeeds and yt-dlp fails on the
    // content.
    server.serveFile ("/nothing/here.html", "<!DOCTYPE html><html><body><p>No media here.</p></body></html>", "text/html");

    const auto failure = rig.runWith (debianYtDlp(), server.url ("/nothing/here.html"));
    ASSERT_TRUE (failure.has_value());
    EXPECT_EQ (failure->kind, YtDlpFailureKind::unsupportedSite) << failure->log;
    EXPECT_TRUE (failure->detail.startsWith ("Unsupported URL")) << failure->detail;
    EXPECT_NE (failure->exitCode, 0);
}

} // namespace quenwick::test
