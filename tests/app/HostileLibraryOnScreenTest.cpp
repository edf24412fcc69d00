// The real program over a hostile library.json, on an X server of the test's own (so that the
// test can freeze it): a title of hundreds of megabytes, and a quit request while the display
// does not answer. Whatever the file holds, the window answers and SIGTERM ends the program
// within two seconds, and the user's tracks stay on disk.

#include <csignal>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "app/ChildProgram.h"
#include "app/MainLayout.h"
#include "app/X11Probe.h"
#include "library/LibraryJson.h"
#include "model/LibraryFixtures.h"
#include "support/AudioFixtures.h"
#include "views/player/WaveformPanel.h"
#include "support/MessageLoop.h"
#include "support/TempFolder.h"
#include "ui/UiTestUtils.h"

namespace quenwick
{
namespace
{

#ifdef QUENWICK_APP_BINARY

using test::X11Probe;
using Expect = X11Probe::Expect;

const char* const trackId = "6F9619FF-8B86-D011-B42D-00C04FC964FF";

// A valid library of one track whose title is `titleBytes` long, written in pieces: the whole
// text is never held at once.
bool writeLibraryWithTitle (const juce::File& file, size_t titleBytes, bool dark)
{
    // A stream on a file that is there would add to its end.
    file.deleteFile();
    juce::FileOutputStream out (file);
    if (! out.openedOk())
        return false;

    out << "{\n  \"darkMode\": " << (dark ? "true" : "false") << ",\n  \"selectedTrackID\": \"" << trackId
        << "\",\n  \"tracks\": [\n    {\n      \"fileName\": \"take.wav\",\n      \"id\": \"" << trackId
        << "\",\n      \"soloist\": \"Someone\",\n      \"title\": \"";

    const std::string words = "la di da ";
    std::string piece;
    while (piece.size() < (1 << 20))
        piece += words;

    for (size_t written = 0; written < titleBytes;)
    {
        const auto n = std::min (piece.size(), titleBytes - written);
        if (! out.write (piece.data(), n))
            return false;
        written += n;
    }

    out << "\"\n    }\n  ],\n  \"version\": 1\n}";
    out.flush();
    return out.getStatus().wasOk();
}

class HostileLibraryOnScreen : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (! test::hasDisplay())
            GTEST_SKIP() << "no display";
        ::chmod (runtime.path().getFullPathName().toRawUTF8(), 0700);
        ASSERT_TRUE (root().createDirectory().wasOk());
    }

    void TearDown() override
    {
        if (server != nullptr)
            server->signal (SIGCONT);
        // Closed while its server still runs: Xlib ends a program whose server went away.
        probe.reset();
        programs.clear();
        server.reset();
    }

    juce::File root() const { return folder.child ("library"); }

    // An X server of this test's own, of the size given, and its name (":7").
    bool startServer (int width, int height)
    {
        const auto screen = std::to_string (width) + "x" + std::to_string (height) + "x24";
        server = std::make_unique<test::ChildProgram> (test::ChildProgram::Options {
            { "Xvfb", "-displayfd", "1", "-screen", "0", screen, "-nolisten", "tcp" }, {}, {} });

        // The number arrives on a line of its own, among the server's other words, once it
        // accepts clients.
        juce::String number;
        test::waitUntil ([&]
        {
            for (const auto& line : juce::StringArray::fromLines (server->output()))
                if (line.isNotEmpty() && line.containsOnly ("0123456789") && server->output().contains (line + "\n"))
                    number = line;
            return number.isNotEmpty() || ! server->isRunning();
        }, 20000);

        if (number.isEmpty())
            return false;

        display = ":" + number.toStdString();
        probe = std::make_unique<X11Probe> (display.c_str());
        return probe->isOpen();
    }

    test::ChildProgram& start (const std::string& program, std::vector<std::string> arguments = {})
    {
        arguments.insert (arguments.begin(), program);
        programs.push_back (std::make_unique<test::ChildProgram> (test::ChildProgram::Options {
            arguments, folder.path(),
            { { "DISPLAY", display },
              { "QUENWICK_LIBRARY_ROOT", root().getFullPathName().toStdString() },
              { "XDG_RUNTIME_DIR", runtime.path().getFullPathName().toStdString() } } }));
        return *programs.back();
    }

    // The program's main window, once it shows.
    unsigned long waitForWindow (test::ChildProgram& program, int limitMs)
    {
        unsigned long window = 0;
        test::waitUntil ([&] { window = probe->topLevelNamed ("QuenWick"); return window != 0 || ! program.isRunning(); }, limitMs);
        return window;
    }

    // The message thread answers a key: "?" shows the cheat sheet's window, and hides it again.
    // The window manager gives the new window the keys a moment after it shows, and the keys
    // act once the library is read (the window shows before).
    bool answersKeys()
    {
        return test::waitUntil ([this] { return probe->typeAndWait ("question", true, "Keys", Expect::windowShown, 1000).has_value(); }, 90000)
               && probe->typeAndWait ("question", true, "Keys", Expect::windowGone, 5000).has_value();
    }

    void saveScreenshot (unsigned long window, const juce::String& name)
    {
        const auto folderForShots = test::screenshotFolder();
        folderForShots.createDirectory();
        const auto file = folderForShots.getChildFile (name);
        file.deleteFile();
        juce::FileOutputStream out (file);
        if (out.openedOk())
            juce::PNGImageFormat().writeImageToStream (probe->capture (probe->windowArea (window)), out);
    }

    // Sends SIGTERM and waits as long as the program may take: its exit code, or nothing when it
    // did not end by itself in that time.
    static std::optional<int> terminate (test::ChildProgram& program)
    {
        program.signal (SIGTERM);
        return program.waitForExit (2000);
    }

    test::TempFolder folder, runtime;
    std::unique_ptr<test::ChildProgram> server;
    std::unique_ptr<X11Probe> probe;
    std::vector<std::unique_ptr<test::ChildProgram>> programs;
    std::string display;
};

// A title of 200 MB (a file of that size, under the size a library may have) opened the window
// after minutes and gigabytes, and then every paint laid the whole title out. Now the window
// shows and answers keys, the title shows cut, and SIGTERM ends the program at once. What was
// read is what the quit's save writes (the title cut to 4 KiB); the file as it was stays whole
// in the backup that save makes first.
TEST_F (HostileLibraryOnScreen, AGiantTitleOpensAWindowThatAnswersAndQuitsAtOnce)
{
    struct Case { const char* name; size_t titleBytes; bool dark; int width, height; };
    const Case cases[] = {
        { "200 MB, light, 1366 x 768", (size_t) 200 << 20, false, 1366, 768 },
        { "2 MB, dark, 1280 x 720", (size_t) 2 << 20, true, 1280, 720 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        TearDown();
        const auto file = root().getChildFile ("library.json");
        root().getChildFile ("library.json.bak").deleteFile();
        ASSERT_TRUE (writeLibraryWithTitle (file, c.titleBytes, c.dark));
        const auto size = file.getSize();
        ASSERT_TRUE (startServer (c.width, c.height));
        auto& windowManager = start ("jwm");
        ASSERT_TRUE (test::waitUntil ([&] { return probe->hasWindowManager() || ! windowManager.isRunning(); }, 10000)
                     && windowManager.isRunning()) << windowManager.output();

        auto& program = start (QUENWICK_APP_BINARY);
        const auto window = waitForWindow (program, 60000);
        ASSERT_NE (window, 0u) << program.output();
        EXPECT_TRUE (answersKeys());
        probe->stillPicture (probe->windowArea (window));
        saveScreenshot (window, juce::String ("hostile-giant-title-") + (c.dark ? "dark" : "light") + "-"
                                    + juce::String (c.width) + "x" + juce::String (c.height) + ".png");

        EXPECT_EQ (terminate (program), std::optional<int> (0)) << program.output();

        // Nothing was changed: the file is left as it was, the title uncut, and no backup is
        // made. Read, the title is cut and the rest kept.
        EXPECT_EQ (file.getSize(), size);
        EXPECT_FALSE (root().getChildFile ("library.json.bak").exists());
        const auto saved = parseLibraryText (file.loadFileAsString());
        ASSERT_TRUE (saved.has_value());
        ASSERT_EQ (saved->tracks.size(), 1u);
        EXPECT_EQ ((size_t) saved->tracks[0].title.getNumBytesAsUTF8(), maxShownTextBytes);
        EXPECT_TRUE (saved->tracks[0].title.startsWith ("la di da la di da"));
        EXPECT_EQ (saved->tracks[0].soloist, "Someone");
    }
}

// The window shows while a huge library is still being read; SIGTERM then ends the program at
// once, without waiting for the read, and the library file is whole.
TEST_F (HostileLibraryOnScreen, SigtermWhileTheLibraryIsReadEndsTheProgramAtOnce)
{
    const auto file = root().getChildFile ("library.json");
    ASSERT_TRUE (writeLibraryWithTitle (file, (size_t) 200 << 20, false));
    const auto size = file.getSize();
    ASSERT_TRUE (startServer (1280, 720));

    auto& program = start (QUENWICK_APP_BINARY);
    ASSERT_NE (waitForWindow (program, 60000), 0u) << program.output();
    const auto code = terminate (program);
    ASSERT_TRUE (code.has_value()) << "still running 2 s after SIGTERM";
    EXPECT_TRUE (*code == 0 || *code == 128 + SIGTERM) << *code;

    // Left as it was, or (on a machine that read it before the signal) saved whole, title cut.
    const auto saved = parseLibraryText (file.loadFileAsString());
    ASSERT_TRUE (saved.has_value());
    ASSERT_EQ (saved->tracks.size(), 1u);
    EXPECT_TRUE (file.getSize() == size || root().getChildFile ("library.json.bak").getSize() == size);
}

// With the display frozen the message thread waits on it and cannot finish its quit. SIGTERM
// still ends the program within two seconds, and the library it could not save is as it was.
TEST_F (HostileLibraryOnScreen, SigtermEndsTheProgramWhileItsDisplayDoesNotAnswer)
{
    const auto file = root().getChildFile ("library.json");
    ASSERT_TRUE (writeLibraryWithTitle (file, 64, false));
    const auto before = file.loadFileAsString();
    ASSERT_TRUE (startServer (1280, 720));

    auto& program = start (QUENWICK_APP_BINARY);
    ASSERT_NE (waitForWindow (program, 60000), 0u) << program.output();

    server->signal (SIGSTOP);
    const auto code = terminate (program);
    server->signal (SIGCONT);

    ASSERT_TRUE (code.has_value()) << "still running 2 s after SIGTERM";
    EXPECT_TRUE (*code == 0 || *code == 128 + SIGTERM) << *code;

    // Saved whole at the quit, or not at all: the track is there either way.
    const auto saved = parseLibraryText (file.loadFileAsString());
    ASSERT_TRUE (saved.has_value()) << file.loadFileAsString();
    ASSERT_EQ (saved->tracks.size(), 1u);
    EXPECT_EQ (saved->tracks[0].title, parseLibraryText (before)->tracks[0].title);
}

// Something is drawn there: not every pixel is the colour of the first.
bool hasInk (const juce::Image& picture)
{
    const auto ground = picture.getPixelAt (0, 0);
    for (int y = 0; y < picture.getHeight(); ++y)
        for (int x = 0; x < picture.getWidth(); ++x)
            if (picture.getPixelAt (x, y) != ground)
                return true;
    return false;
}

// A library.json that cannot be read: the window says so for as long as it lasts, at this start
// and the next, where the empty list would invite a drop; a file handed to it is refused rather
// than copied into Media and shown as if it were kept; and the file stays as it was, copied aside
// once.
TEST_F (HostileLibraryOnScreen, AnUnreadableLibraryIsToldForAsLongAsItLastsAndTakesNothingIn)
{
    struct Case { const char* name; std::string text; };
    const Case cases[] = {
        { "empty", "" },
        { "cut short", R"({"darkMode": true, "tracks": [{"id": ")" + std::string (trackId) + R"(", "fileName": "take.wav", "title": "Ta)" },
    };

    const auto take = folder.child ("in/Take.wav");
    ASSERT_TRUE (take.getParentDirectory().createDirectory());
    ASSERT_TRUE (test::writeAudioFixture (take, { 44100.0, 2, 44100, 16, test::sineWave (440.0, 44100.0) }));

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        TearDown();
        ASSERT_TRUE (root().deleteRecursively());
        ASSERT_TRUE (root().createDirectory().wasOk());
        const auto file = root().getChildFile ("library.json");
        // Writing no bytes would delete the file.
        ASSERT_TRUE (c.text.empty() ? file.create().wasOk() : file.replaceWithData (c.text.data(), c.text.size()));
        ASSERT_TRUE (file.existsAsFile());
        ASSERT_TRUE (startServer (1280, 720));
        auto& windowManager = start ("jwm");
        ASSERT_TRUE (test::waitUntil ([&] { return probe->hasWindowManager() || ! windowManager.isRunning(); }, 10000)
                     && windowManager.isRunning()) << windowManager.output();

        const auto media = [this] { return root().getChildFile ("Media").findChildFiles (juce::File::findFilesAndDirectories, false); };
        const auto copies = [this] { return root().findChildFiles (juce::File::findFiles, false, "library.unreadable-*.json"); };

        for (int run = 0; run < 2; ++run)
        {
            SCOPED_TRACE (run == 0 ? "first start, handed a file" : "next start");
            auto& program = run == 0 ? start (QUENWICK_APP_BINARY, { take.getFullPathName().toStdString() })
                                     : start (QUENWICK_APP_BINARY);
            const auto window = waitForWindow (program, 60000);
            ASSERT_NE (window, 0u) << program.output();
            ASSERT_TRUE (answersKeys());

            // Sidebar and list as the main component lays them out, under the 24-pixel menu bar.
            const auto area = probe->windowArea (window);
            const auto on = [&] (juce::Rectangle<int> r) { return r + area.getPosition() + juce::Point<int> (0, 24); };
            test::TempFolder plain;
            PlayerModel model (test::openStore (plain.path()));
            const auto layout = computeMainLayout (area.getWidth(), area.getHeight() - 24, model.isNotesPanelVisible());
            const auto listTop = on ({ layout.sidebar.getX() + 1, layout.sidebar.getY() + 44, layout.sidebar.getWidth() - 2, 100 });
            const auto noticeStrip = on ({ layout.sidebar.getX() + 1, layout.sidebar.getBottom() - 190 - 32, layout.sidebar.getWidth() - 2, 31 });

            // The top of the list tells what happened; an empty library's list is blank there.
            EXPECT_TRUE (test::waitUntil ([&] { return hasInk (probe->capture (listTop)); }, 5000)) << "nothing tells the user";

            if (run == 0)
            {
                // The handed file is refused with its reason; whatever is offered, Return would add.
                EXPECT_TRUE (test::waitUntil ([&] { return hasInk (probe->capture (noticeStrip)); }, 10000)) << "no reason given";
                test::waitUntil ([&]
                {
                    probe->type ("Return", false);
                    return ! media().isEmpty();
                }, 3000);
                EXPECT_TRUE (media().isEmpty()) << media()[0].getFileName();
            }
            else
            {
                // The cheat sheet that answered the keys has gone; what it covered is painted again.
                probe->stillPicture (probe->windowArea (window));
                saveScreenshot (window, "hostile-unreadable-library-light-1280x720.png");
                // The theme can still be switched: the picture in the other theme.
                WaveformPanel panel (model);
                panel.setBounds (layout.waveformPanel);
                panel.refresh();
                const auto themeButton = on (panel.getThemeButton().getBounds() + layout.waveformPanel.getPosition());
                const auto before = probe->capture (listTop);
                probe->click (themeButton.getCentre());
                EXPECT_TRUE (test::waitUntil ([&] { return probe->capture (listTop).getPixelAt (0, 0) != before.getPixelAt (0, 0); }, 5000));
                probe->stillPicture (probe->windowArea (window));
                saveScreenshot (window, "hostile-unreadable-library-dark-1280x720.png");
            }

            EXPECT_EQ (terminate (program), std::optional<int> (0)) << program.output();
            juce::MemoryBlock bytes;
            file.loadFileAsData (bytes);
            EXPECT_EQ (bytes.toString().toStdString(), c.text);
            EXPECT_FALSE (root().getChildFile ("library.json.bak").exists());
            EXPECT_EQ (copies().size(), 1);
        }
    }
}

#endif

} // namespace
} // namespace quenwick
