// The link-import controller end to end: links served from 127.0.0.1, Debian's yt-dlp or a
// stand-in of ours, a stand-in xdg-open that records its arguments, and a private sound server
// where something must play or record.

#include <gtest/gtest.h>

#include "support/PlayerModelTestAccess.h"
#include "model/ModelObservers.h"
#include "model/TracksInOutRig.h"
#include "support/PulseServer.h"
#include "webimport/YtDlpTestSupport.h"

namespace quenwick::test
{
namespace
{

// Sends links through the model and checks what the user would see and what stays on disk.
// importLink starts a job, the test pumps messages, and the link ends in a naming sheet, a
// link-tool prompt, a recording or a notice. LinkRig holds the server, the search path and the
// scripts that take the place of outside programs, and its wait methods turn the model's state
// into one answer. The sheet and the link slot are waited for separately, because one can be ready
// before the other. Tests that need sound declare the PulseServer before the rig, so it outlives
// the rig's model.
const juce::String stillBusy = juce::String::fromUTF8 ("Still bringing in the last link \xe2\x80\x94 wait for it, or cancel it "
                                                       "with the \xc3\x97 in the link box.");

// A model over a library of its own, whose search path holds only the rig's bin folder (with a
// stand-in xdg-open) and, unless told otherwise, the system's folders with Debian's yt-dlp.
struct LinkRig : public TracksInOutRig
{
    HttpServer server;
    // Programs started by the import inherit this HOME, so they look for their settings inside the
    // rig's temp folder and not in the home of whoever runs the tests.
    ScopedEnv home { "HOME", madeFolder (temp.child ("home")) };
    juce::File bin = temp.child ("bin");
    juce::File browserLog = temp.child ("browser.log");
    // Held by pointer because its value depends on the constructor's argument and is put together
    // in the constructor's body.
    std::unique_ptr<ScopedEnv> path;

    explicit LinkRig (bool systemFolders = true)
    {
        // The script appends each argument on a line of its own, then the number of arguments to a
        // second file. The count is written last, so a test that has seen it can read the
        // arguments. The script uses an absolute /bin/sh and the shell's own printf and echo, so
        // it also runs when PATH holds nothing but bin.
        writeScript (bin.getChildFile ("xdg-open"),
                     "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\" >> '" + browserLog.getFullPathName() + "'; done\n"
                     "echo \"$#\" >> '" + browserLog.getFullPathName() + ".count'\n");
        const auto searchPath = bin.getFullPathName() + (systemFolders ? ":/usr/local/bin:/usr/bin:/bin" : "");
        path = std::make_unique<ScopedEnv> ("PATH", searchPath.toRawUTF8());
    }

    juce::File tools() { return temp.child ("library/Tools"); }

    // Puts the script in the library's own Tools folder, which the model must prefer to a yt-dlp
    // on the search path. A second call in the same test changes how the next run behaves.
    juce::File standInYtDlp (const juce::String& body) { return writeStandInYtDlp (tools().getChildFile ("yt-dlp"), body); }

    bool waitUntilIdle (int timeoutMs = 60000)
    {
        // Asks for both a free link slot and an empty status line. Messages are pumped during the
        // wait so that what the job posts to the message thread can arrive; false means the time
        // ran out.
        return pumpMessagesUntil ([this] { return ! m().isLinkImportBusy() && m().getImportStatus().isEmpty(); }, timeoutMs);
    }

    // Saves the naming sheet and waits until its files are copied into the library.
    bool saveSheet (std::vector<ImportItem> items, int timeoutMs = 60000)
    {
        m().commitImportNaming (std::move (items));
        // Waits for the copies as well as the busy flag, so a caller may look at the tracks and
        // the left-over folders as soon as this returns true.
        return pumpMessagesUntil ([this] { return ! m().isImportBusy() && m().getImportCopies().empty(); }, timeoutMs);
    }

    bool waitForNamingSheet (int timeoutMs = 60000)
    {
        // Covers the sheet and the import behind it but not the link slot, so a test that needs
        // the slot free calls waitUntilIdle as well.
        return pumpMessagesUntil ([this] { return m().getImportNamingPrompt().has_value() && ! m().isImportBusy(); }, timeoutMs);
    }

    // Once the saves handed to the writer are on disk: an import's files go only then.
    juce::Array<juce::File> linkFolders()
    {
        // A test may have destroyed the model to imitate quitting; then there is no store to wait
        // for and the folders are read as they are.
        if (model != nullptr)
            store().waitForSaves();
        return excerpts().findChildFiles (juce::File::findDirectories, false, "link-*");
    }

    juce::StringArray browserArguments() { return juce::StringArray::fromLines (browserLog.loadFileAsString().trimEnd()); }
    // Holds one line per call, so "1" means exactly one call with exactly one argument. Two such
    // calls would give two lines.
    juce::String browserCalls() { return juce::File (browserLog.getFullPathName() + ".count").loadFileAsString().trim(); }

    std::string wavBytes (double seconds)
    {
        // Each call writes over the same file, which does no harm because the bytes are returned
        // and the server never reads the file.
        const auto file = writeWav (temp.child ("served").getChildFile ("tone.wav"), seconds);
        return fileText (file);
    }
};

} // namespace

TEST (LinkImport, TextThatIsNoLinkGetsANotice)
{
    LinkRig rig;
    for (const auto* text : { "", "   ", "my song.mp3", "ftp://example.com/a/b.mp3" })
    {
        // Clears the notice of the pass before; otherwise a link that raised none would still seem
        // to have done so.
        PlayerModelTestAccess::notice (rig.m()).reset();
        rig.m().importLink (text);
        EXPECT_EQ (rig.m().getNotice().value_or ("none"), "That doesn't look like a link.") << text;
        EXPECT_FALSE (rig.m().isLinkImportBusy());
        EXPECT_EQ (rig.m().getImportStatus(), juce::String());
    }
}

TEST (LinkImport, StatusLineAndItsText)
{
    LinkRig rig;
    ChangeCounter changes (rig.m());
    // Throws away the changes counted while the model was being set up, so the next take sees only
    // the calls below.
    changes.take();

    rig.m().setImportStatus ("Downloading", 0.42);
    EXPECT_EQ (changes.take(), 1);
    rig.m().setImportStatus ("Downloading", 0.42);
    EXPECT_EQ (changes.take(), 0) << "the same text and progress change nothing";
    rig.m().setImportStatus ("Downloading", 0.43);
    EXPECT_EQ (changes.take(), 1);

    // Progress is rounded to the nearest whole percent with halves going up: 0.425 is 42.5 and
    // shows as 43, and 0.005 shows as 1.
    const struct
    {
        double progress;
        const char* text;
    } cases[] = { { 0.42, "Downloading 42%" }, { 0.425, "Downloading 43%" }, { 0.005, "Downloading 1%" },
                  { 0.0, "Downloading 0%" }, { 1.0, "Downloading 100%" } };

    for (const auto& c : cases)
    {
        rig.m().setImportStatus ("Downloading", c.progress);
        EXPECT_EQ (rig.m().importStatusText(), c.text);
    }

    // Negative progress means that the amount is unknown, and the text then ends in moving dots
    // instead of a percentage.
    rig.m().setImportStatus ("Contacting the site", -1.0);
    std::set<juce::String> seen;
    // Samples for at least 30 * 50 ms = 1.5 seconds, within which one, two and three dots must all
    // turn up. No messages are pumped here, so the dots have to come from the time of the call and
    // not from a timer on the message thread.
    for (int i = 0; i < 30; ++i)
    {
        const auto text = rig.m().importStatusText();
        EXPECT_TRUE (text == "Contacting the site." || text == "Contacting the site.." || text == "Contacting the site...") << text;
        seen.insert (text);
        juce::Thread::sleep (50);
    }
    EXPECT_EQ (seen.size(), 3u) << "the dots cycle";

    rig.m().setImportStatus ({}, -1.0);
    EXPECT_EQ (rig.m().importStatusText(), juce::String());
}

TEST (LinkImport, DirectAudioLinkBecomesATrack)
{
    LinkRig rig;
    rig.server.serveFile ("/files/music/Blue%20Monk.wav", rig.wavBytes (1.5), "audio/wav");
    // Made before the import starts, so that the first status is in the log too.
    StatusLog log (rig.m());

    rig.m().importLink (rig.server.url ("/files/music/Blue%20Monk.wav"));
    // Checked before any message is pumped: importLink itself must take the slot and set the
    // status, or a second link could slip in before the job reports.
    EXPECT_TRUE (rig.m().isLinkImportBusy());
    EXPECT_EQ (rig.m().getImportStatus(), "Contacting the site");
    EXPECT_EQ (rig.m().getImportProgress(), -1.0);

    ASSERT_TRUE (rig.waitForNamingSheet());
    EXPECT_TRUE (rig.waitUntilIdle());
    EXPECT_EQ (rig.m().getImportTitle(), "Name Downloaded Audio");
    ASSERT_EQ (rig.pending().size(), 1u);
    // The title comes from the last part of the address, with %20 turned back into a space and the
    // extension dropped.
    EXPECT_EQ (rig.pending()[0].title, "Blue Monk");
    EXPECT_NEAR (rig.pending()[0].durationSeconds, 1.5, 0.01);
    EXPECT_TRUE (rig.pending()[0].sourceFile.isAChildOf (rig.excerpts()));
    EXPECT_TRUE (rig.pending()[0].sourceFile.getParentDirectory().getFileName().matchesWildcard ("link-*", false));
    EXPECT_EQ (log.statuses[0], "Contacting the site");

    ASSERT_TRUE (rig.saveSheet (rig.pending()));
    ASSERT_EQ (rig.tracks().size(), 1u);
    EXPECT_EQ (rig.tracks()[0].title, "Blue Monk");
    // Saving the sheet also opens the new track, so the test waits for a load that it never asked
    // for itself.
    ASSERT_TRUE (waitForTrackLoad (rig.m()));
    EXPECT_TRUE (rig.m().isFileLoaded());
    EXPECT_NEAR (rig.m().duration(), 1.5, 0.01);
    EXPECT_TRUE (rig.linkFolders().isEmpty()) << "the link's folder goes with the sheet";
}

TEST (LinkImport, DirectVideoLinkIsNamedAsVideo)
{
    LinkRig rig;
    const auto clip = rig.temp.child ("clip.mp4");
    ASSERT_TRUE (writeVideoFixture (clip, {}));
    rig.server.serveFile ("/v/clips/lesson.mp4", fileText (clip), "video/mp4");

    rig.m().importLink (rig.server.url ("/v/clips/lesson.mp4"));
    ASSERT_TRUE (rig.waitForNamingSheet());
    EXPECT_EQ (rig.m().getImportTitle(), "Name Downloaded Video");
    ASSERT_EQ (rig.pending().size(), 1u);
    EXPECT_EQ (rig.pending()[0].videoFile.getFileName(), "lesson.mp4");
    EXPECT_NEAR (rig.pending()[0].durationSeconds, 2.0, 0.05);

    rig.m().cancelImportNaming();
    EXPECT_TRUE (rig.linkFolders().isEmpty());
}

// A sound-only file in a format the importer does not take as it is comes in as its sound.
TEST (LinkImport, DirectLinksOfEveryListedSoundFormatBecomeSound)
{
    LinkRig rig;

    for (const auto* extension : { "m4a", "aac", "ogg", "mp3" })
    {
        SCOPED_TRACE (extension);
        const auto made = rig.temp.child ("made").getChildFile (juce::String ("tone.") + extension);
        made.getParentDirectory().createDirectory();
        ASSERT_EQ (runCommand ({ "ffmpeg", "-nostdin", "-y", "-loglevel", "error", "-f", "lavfi", "-i",
                                 "sine=frequency=440:duration=2", made.getFullPathName() }, 60000).exitCode, 0);
        const auto path = "/music/tones/tone." + juce::String (extension);
        // The content type says nothing about sound, so the import has to go by the address and
        // the bytes.
        rig.server.serveFile (path.toStdString(), fileText (made), "application/octet-stream");

        rig.m().importLink (rig.server.url (path.toStdString()));
        ASSERT_TRUE (rig.waitForNamingSheet());
        EXPECT_EQ (rig.m().getImportTitle(), "Name Downloaded Audio");
        ASSERT_EQ (rig.pending().size(), 1u);
        EXPECT_NEAR (rig.pending()[0].durationSeconds, 2.0, 0.1) << "the sound itself, not a stand-in silence";
        rig.m().cancelImportNaming();
        EXPECT_TRUE (rig.linkFolders().isEmpty());
    }
}

// The refusal of an HTML answer is recognised by what the server sent, not by the wording.
TEST (LinkImport, DirectLinkThatAnswersWithAPageGoesOnAsAPage)
{
    LinkRig rig (false); // no yt-dlp anywhere
    rig.server.serveFile ("/a/b/song.mp3", "<!DOCTYPE html><html><body>Sign in</body></html>", "text/html; charset=utf-8");
    const auto url = rig.server.url ("/a/b/song.mp3");

    rig.m().importLink (url);
    ASSERT_TRUE (pumpMessagesUntil ([&] { return rig.m().getLinkToolPrompt().has_value(); }, 30000));
    EXPECT_EQ (rig.m().getLinkToolPrompt()->link, url);
    // No yt-dlp was run, so the prompt carries no failure and keeps serial 0. It only offers the
    // tool for this link.
    EXPECT_FALSE (rig.m().getLinkToolPrompt()->failure.has_value());
    EXPECT_EQ (rig.m().getLinkToolPrompt()->serial, 0);
    EXPECT_FALSE (rig.m().getNotice().has_value());
    EXPECT_FALSE (rig.m().isLinkImportBusy());
    EXPECT_EQ (rig.m().getImportStatus(), juce::String());
    EXPECT_TRUE (rig.linkFolders().isEmpty());

    // Passing false closes the prompt without storing a refusal, so linkToolDeclined stays false
    // in the document.
    rig.m().dismissLinkTool (false);
    EXPECT_FALSE (rig.m().getLinkToolPrompt().has_value());
    EXPECT_FALSE (storedDocument (rig.m()).linkToolDeclined);
}

TEST (LinkImport, OneLinkAtATimeAndCancel)
{
    LinkRig rig;
    rig.server.route ("/slow/down/big.wav", HttpRoute::trickling (rig.wavBytes (20.0), 4096, 20));
    rig.server.serveFile ("/quick/one/small.wav", rig.wavBytes (0.5), "audio/wav");

    rig.m().importLink (rig.server.url ("/slow/down/big.wav"));
    // Waits for real download progress, so that the job's folder exists and the refusals below
    // meet a job in full swing.
    ASSERT_TRUE (pumpMessagesUntil ([&] { return rig.m().getImportStatus() == "Downloading"; }, 30000));
    const auto folder = rig.linkFolders();
    ASSERT_EQ (folder.size(), 1);

    // A second link of either kind is refused while the first runs, and the first goes on.
    rig.m().importLink (rig.server.url ("/quick/one/small.wav"));
    EXPECT_EQ (rig.m().getNotice().value_or (""), stillBusy);
    // With a yt-dlp at hand the page link could start at once, so only the busy slot can be what
    // turns it away.
    rig.standInYtDlp ("echo should not run > \"$folder/ran\"");
    rig.m().importLink ("https://example.com/watch?v=1");
    EXPECT_EQ (rig.m().getNotice().value_or (""), stillBusy);
    EXPECT_TRUE (rig.m().isLinkImportBusy());
    EXPECT_FALSE (rig.m().getLinkToolPrompt().has_value());

    // Progress has to grow after both refusals, which shows that they left the first download
    // alone.
    const auto before = rig.m().getImportProgress();
    ASSERT_TRUE (pumpMessagesUntil ([&] { return rig.m().getImportProgress() > before; }, 30000)) << "still downloading";

    rig.m().cancelLinkImport();
    ASSERT_TRUE (rig.waitUntilIdle());
    EXPECT_EQ (rig.m().getNotice().value_or (""), "Cancelled.");
    EXPECT_FALSE (rig.m().getImportNamingPrompt().has_value());
    EXPECT_TRUE (rig.linkFolders().isEmpty());

    // The next link starts afresh.
    rig.m().importLink (rig.server.url ("/quick/one/small.wav"));
    ASSERT_TRUE (rig.waitForNamingSheet());
    EXPECT_EQ (rig.pending().size(), 1u);
}

// A cancel that reaches a job before its thread has begun still frees the slot for the next link.
TEST (LinkImport, ACancelBeforeTheJobHasBegunFreesTheLinkSlot)
{
    LinkRig rig;
    rig.server.route ("/slow/down/big.wav", HttpRoute::trickling (rig.wavBytes (5.0), 4096, 20));
    rig.standInYtDlp ("sleep 60");

    // One link per kind of job: the first is fetched directly, the second goes to yt-dlp. The
    // second pass also shows that the first gave its slot back, or its notice would be the one for
    // a busy slot.
    for (const auto& link : { rig.server.url ("/slow/down/big.wav"), juce::String ("https://video.example.org/watch?v=4") })
    {
        SCOPED_TRACE (link);
        PlayerModelTestAccess::notice (rig.m()).reset();
        rig.m().importLink (link);
        ASSERT_TRUE (rig.m().isLinkImportBusy());
        // No message is pumped between the start and the cancel, so the model has had no chance to
        // hear from the job.
        rig.m().cancelLinkImport();

        ASSERT_TRUE (rig.waitUntilIdle (30000));
        EXPECT_EQ (rig.m().getNotice().value_or (""), "Cancelled.");
        EXPECT_FALSE (rig.m().getLinkToolPrompt().has_value());
        EXPECT_FALSE (rig.m().getImportNamingPrompt().has_value());
        EXPECT_TRUE (rig.linkFolders().isEmpty());
    }
}

// Debian's yt-dlp reads a page served from 127.0.0.1 into a picture and a sound stream.
TEST (LinkImport, PageLinkThroughYtDlpBecomesAVideoTrackThatPlays)
{
    ASSERT_TRUE (debianYtDlp().existsAsFile()) << "scripts/install-deps.sh installs Debian's yt-dlp";
    // Declared before the rig and so destroyed after it: the model's sound output ends while its
    // server is still running.
    PulseServer sound;
    ASSERT_TRUE (sound.isRunning()) << sound.error();

    LinkRig rig;
    const auto page = serveTwoStreamPage (rig.server, rig.temp.child ("site"), "Solo Practice");
    ASSERT_TRUE (page.isNotEmpty());
    // Nothing has been put in the library's Tools folder, so the model must fall back to the
    // program found on PATH.
    EXPECT_EQ (rig.m().ytDlpPath(), debianYtDlp().getFullPathName());

    StatusLog log (rig.m());
    rig.m().importLink (page);
    EXPECT_EQ (rig.m().getImportStatus(), "Contacting the site");

    ASSERT_TRUE (rig.waitForNamingSheet (120000));
    EXPECT_TRUE (rig.waitUntilIdle());
    EXPECT_EQ (log.statuses[0], "Contacting the site");
    EXPECT_TRUE (log.statuses.contains ("Reading the page") || log.statuses.contains ("Locating the video"))
        << log.statuses.joinIntoString (" / ");
    EXPECT_TRUE (log.statuses.contains ("Downloading")) << log.statuses.joinIntoString (" / ");
    EXPECT_EQ (log.statuses[log.statuses.size() - 1], juce::String());
    // The logged progress must stop at 0.97, so the line never claims 100% while the import still
    // has work to do.
    for (const auto p : log.progress)
        EXPECT_TRUE (p >= 0.0 && p <= 0.97) << p;

    EXPECT_EQ (rig.m().getImportTitle(), "Name Downloaded Video");
    ASSERT_EQ (rig.pending().size(), 1u);
    const auto item = rig.pending()[0];
    EXPECT_TRUE (item.title.startsWith ("Solo Practice")) << item.title;
    EXPECT_EQ (item.videoFile.getFileExtension(), ".mp4");
    EXPECT_NEAR (item.durationSeconds, 2.0, 0.1);

    ASSERT_TRUE (rig.saveSheet (rig.pending()));
    ASSERT_EQ (rig.tracks().size(), 1u);
    EXPECT_TRUE (rig.tracks()[0].videoFileName.isNotEmpty());
    EXPECT_TRUE (rig.linkFolders().isEmpty());
    EXPECT_TRUE (rig.excerptFiles().isEmpty());

    ASSERT_TRUE (waitForTrackLoad (rig.m()));
    ASSERT_TRUE (rig.m().isFileLoaded());
    rig.m().togglePlayback();
    ASSERT_TRUE (rig.m().isPlaying());
    // A moving playhead shows that the sound really runs, which isPlaying alone would not prove.
    // The clip lasts about two seconds, so 0.3 is reached well before its end.
    EXPECT_TRUE (pumpMessagesUntil ([&] { return rig.m().getPlayhead() > 0.3; }, 10000));
    rig.m().pause();
}

TEST (LinkImport, SoundOnlyDownloadsComeInAsTheirSound)
{
    LinkRig rig;
    const auto webm = rig.temp.child ("made/sound.webm");
    webm.getParentDirectory().createDirectory();
    ASSERT_EQ (runCommand ({ "ffmpeg", "-nostdin", "-y", "-loglevel", "error", "-f", "lavfi", "-i",
                             "sine=frequency=440:duration=2", "-c:a", "libopus", webm.getFullPathName() }, 60000).exitCode, 0);
    const auto m4a = rig.temp.child ("made/sound.m4a");
    ASSERT_EQ (runCommand ({ "ffmpeg", "-nostdin", "-y", "-loglevel", "error", "-f", "lavfi", "-i",
                             "sine=frequency=440:duration=2", m4a.getFullPathName() }, 60000).exitCode, 0);

    // Each body is a piece of shell script that copies finished files into $folder, as a download
    // would. The bracketed part of the name tells the streams apart: in the third case the same
    // sound file, marked vp9, takes the part of the picture. The title must come out as plain
    // "Etude", without the brackets.
    const struct
    {
        const char* name;
        juce::String body;
    } cases[] = {
        { "a .webm sound stream",
          "cp '" + webm.getFullPathName() + "' \"$folder/Etude [qw-stream none].webm\"" },
        { "an .m4a sound stream",
          "cp '" + m4a.getFullPathName() + "' \"$folder/Etude [qw-stream none].m4a\"" },
        { "an .m4a sound and a .webm picture the importer cannot show",
          "cp '" + m4a.getFullPathName() + "' \"$folder/Etude [qw-stream none].m4a\"\n"
          "cp '" + webm.getFullPathName() + "' \"$folder/Etude [qw-stream vp9].webm\"" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        rig.standInYtDlp ("echo '[info] x: Downloading 1 format(s): 251'\n" + c.body);
        rig.m().importLink ("https://video.example.org/watch?v=1");
        ASSERT_TRUE (rig.waitForNamingSheet());
        EXPECT_EQ (rig.m().getImportTitle(), "Name Downloaded Audio");
        ASSERT_EQ (rig.pending().size(), 1u);
        EXPECT_EQ (rig.pending()[0].title, "Etude");
        EXPECT_EQ (rig.pending()[0].videoFile, juce::File());
        EXPECT_NEAR (rig.pending()[0].durationSeconds, 2.0, 0.1) << "the sound itself, not a stand-in silence";
        rig.m().cancelImportNaming();
        EXPECT_TRUE (rig.linkFolders().isEmpty());
    }
}

TEST (LinkImport, CancelDuringYtDlpLeavesNothingAndKeepsPlaying)
{
    PulseServer sound;
    ASSERT_TRUE (sound.isRunning()) << sound.error();
    LinkRig rig;
    // Twenty seconds are long enough for the track to be still playing when the cancel has gone
    // through.
    const auto track = rig.addTrack ("Playing", 20.0);
    rig.m().selectTrack (track.id, true);
    ASSERT_TRUE (rig.m().isPlaying());

    const auto pids = rig.temp.child ("pids");
    // Writes down two process ids, that of the script's shell and that of a sleep it leaves in the
    // background. Ending only the shell would leave the sleep running, which the check at the end
    // would catch. The file made in $folder gives the clean-up something to remove.
    rig.standInYtDlp ("echo $$ > '" + pids.getFullPathName() + "'\n"
                      "sleep 60 & echo $! >> '" + pids.getFullPathName() + "'\n"
                      "echo '[generic] page: Downloading webpage'\n"
                      "printf x > \"$folder/Song [qw-stream none].m4a\"\n"
                      "echo \"[download] Destination: $folder/Song [qw-stream none].m4a\"\n"
                      "echo '[download]  10.0% of 1.00MiB'\n"
                      "sleep 60");

    rig.m().importLink ("https://video.example.org/watch?v=2");
    ASSERT_TRUE (pumpMessagesUntil ([&] { return rig.m().getImportStatus() == "Downloading"; }, 30000));
    // The progress line comes after the one that starts the download.
    pumpMessagesUntil ([&] { return rig.m().importStatusText() == "Downloading 4%"; }, 30000);
    // The script reports 10.0% and the model shows 4%, because the share of one download is scaled
    // to its part of the whole import.
    EXPECT_EQ (rig.m().importStatusText(), "Downloading 4%");

    rig.m().cancelLinkImport();
    ASSERT_TRUE (rig.waitUntilIdle (20000));
    EXPECT_EQ (rig.m().getNotice().value_or (""), "Cancelled.");
    EXPECT_FALSE (rig.m().getLinkToolPrompt().has_value());
    EXPECT_TRUE (rig.m().isPlaying()) << "a cancel does not pause";
    EXPECT_TRUE (rig.linkFolders().isEmpty());

    for (const auto& id : juce::StringArray::fromLines (pids.loadFileAsString().trim()))
        EXPECT_TRUE (waitUntil ([&] { return processEnded (id.getIntValue()); }, 5000)) << id;

    rig.m().pause();
}

TEST (LinkImport, FailureRaisesTheLinkToolPromptAndANewerOneReplacesIt)
{
    LinkRig rig;
    // Leaves a file behind, writes an error and exits with 1, so the test covers both the clean-up
    // and the reading of the error text. The prompt must show a sentence of the model's own, not
    // the raw line.
    rig.standInYtDlp ("printf x > \"$folder/left [qw-stream none].m4a\"\n"
                      "echo 'ERROR: [youtube] abc: Private video. Sign in if you have access' >&2\nexit 1");

    rig.m().importLink ("https://video.example.org/watch?v=3");
    ASSERT_TRUE (pumpMessagesUntil ([&] { return rig.m().getLinkToolPrompt().has_value(); }, 30000));
    EXPECT_TRUE (rig.waitUntilIdle());
    ASSERT_TRUE (rig.m().getLinkToolPrompt()->failure.has_value());
    EXPECT_EQ (rig.m().getLinkToolPrompt()->link, "https://video.example.org/watch?v=3");
    EXPECT_EQ (rig.m().getLinkToolPrompt()->failure->kind, YtDlpFailureKind::unavailable);
    EXPECT_EQ (rig.m().getLinkToolPrompt()->failure->message, "That video is private, so only its owner can play it.");
    EXPECT_EQ (rig.m().getLinkToolPrompt()->serial, 1);
    EXPECT_FALSE (rig.m().getLinkToolPrompt()->afterUpdate);
    EXPECT_TRUE (rig.linkFolders().isEmpty());

    // A retry from the sheet keeps the sheet up; its failure replaces the first.
    rig.standInYtDlp ("exit 4");
    rig.m().startLinkImport ("https://video.example.org/watch?v=3", false, true);
    EXPECT_TRUE (rig.m().getLinkToolPrompt().has_value());
    // The prompt is up the whole time, so its presence proves nothing; the serial rising from 1 to
    // 2 marks the new failure.
    ASSERT_TRUE (pumpMessagesUntil ([&] { return rig.m().getLinkToolPrompt()->serial == 2; }, 30000));
    EXPECT_EQ (rig.m().getLinkToolPrompt()->failure->kind, YtDlpFailureKind::wontStart);
    EXPECT_EQ (rig.m().getLinkToolPrompt()->failure->exitCode, 4);
    EXPECT_TRUE (rig.m().getLinkToolPrompt()->afterUpdate);
    EXPECT_EQ (rig.m().getFailureSerial(), 2);
}

TEST (LinkImport, PageLinkWithoutYtDlpAsksOrRecordsOnceDeclined)
{
    PulseServer sound;
    ASSERT_TRUE (sound.isRunning()) << sound.error();
    LinkRig rig (false);
    EXPECT_EQ (rig.m().ytDlpPath(), juce::String());

    rig.m().importLink ("video.example.org/watch?v=4");
    ASSERT_TRUE (rig.m().getLinkToolPrompt().has_value());
    EXPECT_EQ (rig.m().getLinkToolPrompt()->link, "https://video.example.org/watch?v=4");
    EXPECT_FALSE (rig.m().isRecording());

    rig.m().dismissLinkTool (true);
    EXPECT_FALSE (rig.m().getLinkToolPrompt().has_value());
    EXPECT_TRUE (storedDocument (rig.m()).linkToolDeclined);

    // The same link now takes another way because the refusal is stored: no prompt, but a
    // recording and one call to the browser.
    rig.m().importLink ("video.example.org/watch?v=4");
    EXPECT_FALSE (rig.m().getLinkToolPrompt().has_value());
    EXPECT_TRUE (rig.m().isRecording());
    ASSERT_TRUE (waitUntil ([&] { return rig.browserCalls() == "1"; }, 5000));
    EXPECT_EQ (rig.browserArguments(), juce::StringArray ("https://video.example.org/watch?v=4"));
    rig.m().cancelRecording();
}

// The page of a streaming service is recorded as it plays; the browser gets the address as one
// argument and no shell ever sees it.
TEST (LinkImport, StreamingLinkRecordsAndOpensTheBrowserWithOneArgument)
{
    PulseServer sound;
    ASSERT_TRUE (sound.isRunning()) << sound.error();
    LinkRig rig;
    const auto cwd = juce::File::getCurrentWorkingDirectory();
    rig.temp.child ("work").createDirectory();
    // The link holds touch commands, with ${IFS} standing in for spaces. A shell that expanded it
    // would create x, y or z in the working folder, so the test moves to an empty one where they
    // would show.
    rig.temp.child ("work").setAsCurrentWorkingDirectory();

    const juce::String link ("https://open.spotify.com/track/$(touch${IFS}x)`touch${IFS}y`;touch${IFS}z");
    // A prompt for another link is set up beforehand, to show that starting a recording takes it
    // down.
    PlayerModelTestAccess::linkToolPrompt (rig.m()) = LinkToolPrompt { "https://other.example.org/", std::nullopt, false, 0 };
    rig.m().importLink (link);

    EXPECT_TRUE (rig.m().isRecording());
    EXPECT_FALSE (rig.m().getLinkToolPrompt().has_value());
    ASSERT_TRUE (waitUntil ([&] { return rig.browserCalls() == "1"; }, 5000));
    EXPECT_EQ (rig.browserArguments(), juce::StringArray (link));
    // Gives a stray command time to create its file before the folder is counted.
    juce::Thread::sleep (200);
    EXPECT_EQ (rig.temp.child ("work").getNumberOfChildFiles (juce::File::findFilesAndDirectories), 0);

    // The working folder belongs to the whole process, so it is put back before the rig's temp
    // folder goes and before other tests run.
    cwd.setAsCurrentWorkingDirectory();
    rig.m().cancelRecording();
}

// Quitting while yt-dlp runs ends it and all it started, and leaves no download behind.
TEST (LinkImport, NoYtDlpOutlivesTheModel)
{
    LinkRig rig;
    const auto pids = rig.temp.child ("pids");
    rig.standInYtDlp ("echo $$ > '" + pids.getFullPathName() + "'\n"
                      "sleep 60 & echo $! >> '" + pids.getFullPathName() + "'\n"
                      "printf x > \"$folder/Song [qw-stream none].m4a\"\n"
                      "echo \"[download] Destination: $folder/Song [qw-stream none].m4a\"\n"
                      "sleep 60");

    rig.m().importLink ("https://video.example.org/watch?v=5");
    ASSERT_TRUE (pumpMessagesUntil ([&] { return rig.m().getImportStatus() == "Downloading"; }, 30000));
    ASSERT_EQ (rig.linkFolders().size(), 1);

    const auto started = juce::Time::getMillisecondCounterHiRes();
    rig.model.reset();
    // The script would sleep for 60 seconds, so a model that waited for it to finish would miss
    // this limit by far.
    EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - started, 10000.0);

    const auto ids = juce::StringArray::fromLines (pids.loadFileAsString().trim());
    // Both ids must be there, or the loop below could pass without having checked the background
    // sleep.
    ASSERT_EQ (ids.size(), 2);
    for (const auto& id : ids)
        EXPECT_TRUE (waitUntil ([&] { return processEnded (id.getIntValue()); }, 5000)) << id;
    EXPECT_TRUE (rig.linkFolders().isEmpty());
}

} // namespace quenwick::test
