// The link-tool sheet in the prompt overlay of a real window under Xvfb, over a real model:
// releases and the report service served from 127.0.0.1, stand-in yt-dlp scripts, clicks and
// keys through xdotool, and screenshots of each state in both themes.

#include <gtest/gtest.h>

#include "support/PlayerModelTestAccess.h"
#include "model/TracksInOutRig.h"
#include "support/HttpServer.h"
#include "ui/Fonts.h"
#include "ui/Palette.h"
#include "ui/PixelContrast.h"
#include "ui/QuenwickLookAndFeel.h"
#include "ui/UiTestUtils.h"
#include "views/fixtures/ThemedShots.h"
#include "views/links/LinkToolSheet.h"
#include "views/sheets/FileChooserBox.h"
#include "views/sheets/PromptOverlay.h"
#include "webimport/ProblemReport.h"
#include "webimport/ReleaseServer.h"
#include "webimport/ToolInstall.h"
#include "webimport/WebImportTestSupport.h"

namespace quenwick::test
{
namespace
{

// The window's prompt overlay, refreshed on every change of the model as the main component does.
class OverlayHost : public juce::Component, private juce::ChangeListener
{
public:
    // The sheet maker is registered before the host listens to the model, so the first refresh can
    // already build a sheet. addChildComponent leaves the overlay invisible, and setSize comes
    // after it so that resized() gives the overlay its bounds.
    explicit OverlayHost (PlayerModel& m) : model (m), overlay (m)
    {
        overlay.setSheetMaker (PromptKind::linkTool, [] (PlayerModel& pm) { return std::make_unique<LinkToolSheet> (pm); });
        addChildComponent (overlay);
        setSize (640, 520);
        model.addChangeListener (this);
    }

    // The model outlives the host in the fixture, so it must not keep a pointer to a listener that
    // is gone.
    ~OverlayHost() override { model.removeChangeListener (this); }

    void resized() override { overlay.setBounds (getLocalBounds()); }
    void paint (juce::Graphics& g) override { g.fillAll (Palette::windowBackground()); }
    void changeListenerCallback (juce::ChangeBroadcaster*) override { overlay.refresh(); }

    // Held by reference: the fixture declares its rig before the host and resets the host first,
    // which keeps this valid.
    PlayerModel& model;
    PromptOverlay overlay;
};

// A stand-in yt-dlp: answers its version, runs `update` (shell) before it says it has updated,
// and `download` for a link.
std::string standInYtDlp (const std::string& update, const std::string& download)
{
    // The first argument picks the branch, and anything that is neither --version nor -U falls
    // through to the download part, whose exit status becomes the script's. A semicolon follows
    // the update fragment, so that fragment must not end in a newline or a semicolon of its own,
    // or the shell rejects the script.
    return "#!/bin/sh\n[ \"$1\" = --version ] && { echo 2024.08.06; exit 0; }\n"
           "[ \"$1\" = -U ] && { " + update + "; echo 'yt-dlp updated.'; exit 0; }\n" + download;
}

// The full path to sleep is needed because the fixture points PATH at a temporary folder. The
// pause keeps the import running long enough for a test to see the state before the failure. This
// string is defined ahead of failingYtDlp, which is built from it when the globals are initialised
// in order.
const std::string privateVideoFailure = "/bin/sleep 1\n"
                                        "echo 'ERROR: [generic] lesson: Video unavailable. This video is private' >&2\n"
                                        "exit 1\n";

// Updates, and fails a download, after a pause.
const std::string failingYtDlp = standInYtDlp ("/bin/sleep 1", privateVideoFailure);

// One of the report tests spells this address out in full when it searches the request body, so
// the two have to change together.
const juce::String pageLink = "https://video.example.org/lesson";

// Runs the real model and sheet, but puts the prompt into the model directly instead of pasting a
// link. Tests then click and type through the X server and pump messages until the sheet reaches
// the state they expect, since installs, imports and reports finish asynchronously.
class LinkToolSheetOnScreen : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // GTEST_SKIP leaves SetUp and skips the test body, but TearDown still runs, so it has to
        // cope with a host that was never made.
        if (! hasDisplay())
            GTEST_SKIP() << "no display";

        prepareWindows (lookAndFeel);
        lookAndFeel.applyPalette();
        // With no address the report form offers a copy instead of sending. Tests that want a
        // service set their own server's address after this.
        reportService().baseAddress = {};

        host = std::make_unique<OverlayHost> (rig.m());
        host->setTopLeftPosition (60, 60);
        host->addToDesktop (0);
        host->setVisible (true);
        host->toFront (true);
        // Clicks are aimed at screen positions, so the window has to be up with its peer before
        // the first one.
        ASSERT_TRUE (pumpMessagesUntil ([&] { return host->isShowing() && host->getPeer() != nullptr; }, 5000));
        pumpMessagesFor (200);
    }

    void TearDown() override
    {
        // The host goes first because its sheet uses the model and the look and feel. Passing
        // nullptr afterwards puts JUCE's own default look and feel back before the fixture's
        // member is destroyed.
        host.reset();
        pumpMessagesFor (50);
        juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
        // The service settings are shared by the whole process, so an address left here would
        // reach the next test.
        reportService() = savedService;
    }

    // Without a failure the sheet opens on its introduction, with one on the failure page. An
    // assertion that fails in here returns from this helper only, not from the test that called
    // it.
    void openPrompt (std::optional<YtDlpFailure> failure = {}, bool afterUpdate = false)
    {
        // The counter is raised before it is read, so each failure prompt carries a new serial:
        // with the counter at 4, the next gets 5. A prompt without a failure leaves the counter
        // alone and carries 0.
        PlayerModelTestAccess::linkToolPrompt (rig.m()) = LinkToolPrompt { pageLink, failure, afterUpdate, failure.has_value() ? ++PlayerModelTestAccess::failureSerial (rig.m()) : 0 };
        rig.m().sendChangeMessage();
        ASSERT_TRUE (pumpMessagesUntil ([&] { return sheet() != nullptr; }, 5000));
        pumpMessagesFor (100);
    }

    // Gives null when the overlay holds no sheet or one of another type. A pointer taken from here
    // is good only until the sheet closes, so tests that close or reopen it ask again.
    LinkToolSheet* sheet() { return dynamic_cast<LinkToolSheet*> (host->overlay.getSheet()); }

    bool waitForState (int state, int timeoutMs = 60000)
    {
        return pumpMessagesUntil ([&] { return sheet() != nullptr && sheet()->getState() == state; }, timeoutMs);
    }

    void click (juce::Component& c)
    {
        // Taken from the component's present position at each call, so a sheet that has changed
        // its layout is still hit. The component must be showing, or the click lands on whatever
        // is there.
        const auto screen = c.localPointToGlobal (c.getLocalBounds().getCentre());
        runCommand ({ "/usr/bin/xdotool", "mousemove", juce::String (screen.x), juce::String (screen.y), "click", "1" }, 5000);
        pumpMessagesFor (100);
    }

    void keys (const juce::String& combination)
    {
        // The key goes to whatever has the keyboard focus, so a test has to make sure of the focus
        // first.
        runCommand ({ "/usr/bin/xdotool", "key", combination }, 5000);
        pumpMessagesFor (100);
    }

    void type (const juce::String& text)
    {
        // At 20 ms a key, a path of 100 characters takes about 2 s, well inside the limit of 10 s.
        runCommand ({ "/usr/bin/xdotool", "type", "--delay", "20", text }, 10000);
        pumpMessagesFor (100);
    }

    void shoot (const juce::String& state) { saveThemedShots (*host, rig.m(), lookAndFeel, "link-tool-" + state); }


    // Where Quenwick keeps its own copy. A yt-dlp in the bin folder on PATH counts as the system's
    // instead.
    juce::File tools() { return rig.temp.child ("library/Tools"); }

    // The order of these members matters: the environment values need the rig's folder and the
    // server's address, and they are restored before either goes away.
    TracksInOutRig rig;
    HttpServer server;
    ScopedEnv homeEnv { "HOME", madeFolder (rig.temp.child ("home")) };
    ScopedEnv pathEnv { "PATH", madeFolder (rig.temp.child ("bin")) }; // no yt-dlp of the system
    // Both release folders lead to this test's server, so an install fetches what the test has
    // published there.
    ScopedEnv ytDlpFolder { "QUENWICK_YTDLP_RELEASE_FOLDER", server.url ("/yt-dlp/releases/").toRawUTF8() };
    ScopedEnv denoFolder { "QUENWICK_DENO_RELEASE_FOLDER", server.url ("/deno/releases").toRawUTF8() };
    ScopedTheme theme { false };
    QuenwickLookAndFeel lookAndFeel;
    // Copied while the fixture is constructed, before SetUp clears the address, so TearDown can
    // put the whole setting back.
    ReportService savedService = reportService();
    std::unique_ptr<OverlayHost> host;
};

TEST_F (LinkToolSheetOnScreen, GettingYtDlpImportsTheLinkAndAFailureLeadsToAReport)
{
    // The padding is a shell comment, so the script still runs, while the file becomes large
    // enough for its download to be watched.
    auto body = failingYtDlp + "# " + std::string (300000, 'x') + "\n";
    publishYtDlpRelease (server, body, {}, true);
    openPrompt();

    // No yt-dlp: the introduction with the decline row.
    auto* s = sheet();
    EXPECT_EQ (s->getState(), LinkToolState::intro);
    EXPECT_EQ (s->titleText(), "Import from web pages");
    EXPECT_TRUE (s->bodyText.startsWith ("To import from a web page, Quenwick needs yt-dlp"));
    EXPECT_TRUE (s->declineRow.isShowing());
    EXPECT_TRUE (s->recordButton.isShowing());
    EXPECT_FALSE (s->reportButton.isVisible());
    EXPECT_FALSE (s->emailField.isVisible());
    EXPECT_EQ (s->saveButton.text, "Get yt-dlp");
    EXPECT_EQ (s->cancelButton.text, "Not now");
    // Below the text the introduction needs 28 for the decline row and 36 for the row under it.
    // The other states checked below add 72, 4 and 92 instead.
    EXPECT_EQ (s->contentHeight(), s->bodyTextHeight() + 28 + 36);
    EXPECT_EQ (s->declineRow.getBottom() + 10, s->recordButton.getY()) << s->declineRow.getBounds().toString() << " / " << s->recordButton.getBounds().toString() << " / " << s->getBounds().toString();
    // 96 is what the sheet needs around its content: a content height of 150 would make it 246
    // high.
    EXPECT_EQ (s->getHeight(), s->contentHeight() + 96);
    shoot ("intro");

    click (s->declineRow);
    EXPECT_TRUE (pumpMessagesUntil ([&] { return s->declineRow.ticked; }, 5000));
    shoot ("intro-ticked");
    // Unticked again, so the rest of the test runs as if the user had left the row alone.
    click (s->declineRow);
    EXPECT_TRUE (pumpMessagesUntil ([&] { return ! s->declineRow.ticked; }, 5000));

    // There is no package manager here: straight to the download, with a bar and a status.
    click (s->saveButton);
    ASSERT_TRUE (waitForState (LinkToolState::downloadingYtDlp, 5000));
    EXPECT_EQ (s->titleText(), "Importing Packages");
    EXPECT_EQ (s->saveButton.text, "Please wait");
    EXPECT_EQ (s->contentHeight(), s->bodyTextHeight() + 36 + 36);
    // The shown progress has to move, not just the state change, so the bar has something to draw
    // in the screenshot.
    ASSERT_TRUE (pumpMessagesUntil ([&] { return s->displayProgress > 0.05; }, 30000));
    EXPECT_TRUE (rig.m().importStatusText().startsWith ("Downloading yt-dlp "));
    shoot ("downloading");

    // Installed: the sheet starts the import itself and says so.
    ASSERT_TRUE (waitForState (LinkToolState::installed));
    EXPECT_EQ (s->titleText(), "All done");
    EXPECT_TRUE (s->bodyText.startsWith ("yt-dlp is installed. Your link is importing now"));
    EXPECT_FALSE (s->cancelButton.isVisible());
    EXPECT_FALSE (s->recordButton.isVisible());
    EXPECT_EQ (s->contentHeight(), s->bodyTextHeight() + 4);
    // Nothing was clicked since the download began, so a busy model means the sheet has started
    // the import on its own.
    EXPECT_TRUE (rig.m().isLinkImportBusy());
    shoot ("installed");

    // The import fails before the sheet closes itself: the failure replaces it.
    ASSERT_TRUE (waitForState (LinkToolState::failure));
    EXPECT_EQ (s->titleText(), "That link didn't import");
    EXPECT_EQ (s->saveButton.text, "OK");
    EXPECT_FALSE (s->cancelButton.isVisible());
    EXPECT_TRUE (s->recordButton.isShowing());
    EXPECT_TRUE (s->reportButton.isShowing());
    EXPECT_TRUE (s->detailText.isNotEmpty());
    shoot ("failure");

    // The report form: a refused address warns and sends nothing.
    click (s->reportButton);
    ASSERT_TRUE (waitForState (LinkToolState::reportForm, 5000));
    EXPECT_EQ (s->titleText(), "Send a report to Quenwick");
    EXPECT_TRUE (s->emailField.isShowing());
    // The note field takes the focus when the form opens, so the text typed below needs no click
    // first.
    EXPECT_TRUE (s->noteField.editor.hasKeyboardFocus (true));
    EXPECT_EQ (s->contentHeight(), s->bodyTextHeight() + 92);
    EXPECT_EQ (s->emailField.getHeight(), 36);
    // Of the 92 that the form adds, 36 are the address field and 8 the gap below it, which leaves
    // 48 for the rest.
    EXPECT_EQ (s->emailField.getBottom() + 8, s->noteField.getY());
    type ("It was a private video of mine.");
    click (s->emailField.editor);
    type ("me@home");
    keys ("Return");
    const juce::String badAddress = "That email address doesn't look right. Leave it empty if you'd rather not say.";
    EXPECT_TRUE (pumpMessagesUntil ([&] { return s->detailText == badAddress; }, 5000)) << s->detailText;
    EXPECT_EQ (s->getState(), LinkToolState::reportForm);
    shoot ("report-form-warning");

    // Escape in a field goes back, not away; the typed texts stay for the next visit.
    keys ("Escape");
    ASSERT_TRUE (waitForState (LinkToolState::failure, 5000));
    // The prompt is still set, so Escape only left the form and did not dismiss the sheet.
    EXPECT_TRUE (rig.m().getLinkToolPrompt().has_value());
    click (s->reportButton);
    ASSERT_TRUE (waitForState (LinkToolState::reportForm, 5000));
    // The warning is gone on the second visit although the address that caused it is still in its
    // field.
    EXPECT_EQ (s->detailText, juce::String());
    EXPECT_EQ (s->emailField.editor.getText(), "me@home");
    EXPECT_EQ (s->noteField.editor.getText(), "It was a private video of mine.");
    shoot ("report-form");

    // No service in this build: the form offers a copy, and says what the copy holds.
    EXPECT_EQ (s->saveButton.text, "Copy");
    EXPECT_TRUE (s->bodyText.startsWith ("This copies the link, what went wrong, what yt-dlp printed, the versions of Quenwick, yt-dlp and your system, your processor and language, whether deno and ffmpeg are installed"));
    // The spaces around the address must not reach the report, whose reply line is compared
    // without them.
    s->emailField.editor.setText ("  me@home.example  ");
    // Emptied first, so that the text read back below can only have been put there by the click.
    juce::SystemClipboard::copyTextToClipboard ({});
    click (s->saveButton);
    ASSERT_TRUE (waitForState (LinkToolState::reportResult, 30000));
    EXPECT_EQ (s->titleText(), "Report copied");
    EXPECT_EQ (s->bodyText, "The report is copied to your clipboard.");
    EXPECT_EQ (server.requestCount ("/api/report.php"), 0);
    const auto copied = juce::SystemClipboard::getTextFromClipboard();
    EXPECT_TRUE (copied.startsWith ("Quenwick report: link\n\n")) << copied;
    EXPECT_TRUE (copied.contains ("\nlink: " + pageLink + "\n"));
    EXPECT_TRUE (copied.contains ("It was a private video of mine."));
    EXPECT_TRUE (copied.contains ("\nReply to: me@home.example\n")) << copied;
    shoot ("report-not-sent");

    // On the result page this button closes the sheet and clears the prompt with it.
    click (s->saveButton);
    ASSERT_TRUE (pumpMessagesUntil ([&] { return sheet() == nullptr; }, 5000));
    EXPECT_FALSE (rig.m().getLinkToolPrompt().has_value());
}

TEST_F (LinkToolSheetOnScreen, EachFailureKindOffersItsWayOut)
{
    // Tells which of the two places holds yt-dlp in a case; that decides between updating it and
    // fetching Quenwick's copy.
    enum YtDlpInUse { quenwicks, systems };

    // The cancel button shows where the main button offers a remedy and is hidden where that
    // button is just OK. The needs-update-again case has the same kind as the first one, but with
    // afterUpdate set it gets OK, so the user is not sent round the same update twice.
    const struct
    {
        const char* what;
        int kind;
        bool afterUpdate;
        YtDlpInUse inUse;
        juce::String title;
        juce::String save;
        bool cancelShows;
        bool saysUpdateWontHelp;
    } cases[] = {
        { "needs-update", YtDlpFailureKind::needsUpdate, false, quenwicks, "yt-dlp needs updating", "Update yt-dlp", true, false },
        { "bot-check", YtDlpFailureKind::botCheck, false, quenwicks, "That link didn't import", "Update yt-dlp", true, false },
        // One that the system's packages or pip keep cannot be updated here: Quenwick's own copy can replace it.
        { "needs-update-system", YtDlpFailureKind::needsUpdate, false, systems, "yt-dlp needs updating", "Get Quenwick's copy", true, false },
        { "unsupported-site-system", YtDlpFailureKind::unsupportedSite, false, systems, "That link didn't import", "Get Quenwick's copy", true, false },
        { "needs-update-again", YtDlpFailureKind::needsUpdate, true, quenwicks, "That link didn't import", "OK", false, true },
        { "wont-start", YtDlpFailureKind::wontStart, false, quenwicks, "yt-dlp won't start", "Get a fresh copy", true, false },
        { "needs-deno", YtDlpFailureKind::needsDeno, false, quenwicks, "That link didn't import", "Get deno", true, false },
        { "network", YtDlpFailureKind::network, false, quenwicks, "That link didn't import", "OK", false, false },
    };

    const auto own = tools().getChildFile ("yt-dlp");
    const auto system = rig.temp.child ("bin/yt-dlp");

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // Both places are cleared so that just the copy this case asks for can be found; one left
        // by the case before would change the buttons.
        own.deleteFile();
        system.deleteFile();
        writeScript (c.inUse == quenwicks ? own : system, failingYtDlp);

        // Message and detail are the same in each case, so a difference in title or buttons comes
        // from the kind, the afterUpdate flag or the place of yt-dlp.
        openPrompt (YtDlpFailure { c.kind, "yt-dlp couldn't get this page.", "HTTP Error 403: Forbidden", "log", 1 }, c.afterUpdate);
        auto* s = sheet();
        ASSERT_EQ (s->getState(), LinkToolState::failure);
        EXPECT_EQ (s->titleText(), c.title);
        EXPECT_EQ (s->saveButton.text, c.save);
        EXPECT_EQ (s->cancelButton.isVisible(), c.cancelShows);
        EXPECT_EQ (s->bodyText.endsWith (" yt-dlp is already up to date, so updating again won't help."), c.saysUpdateWontHelp);
        EXPECT_EQ (s->bodyText.contains ("came with the system or another installer"), c.inUse == systems) << s->bodyText;
        EXPECT_EQ (s->detailText, "HTTP Error 403: Forbidden");
        EXPECT_FALSE (s->declineRow.isVisible());
        EXPECT_FALSE (s->emailField.isVisible());
        shoot (juce::String ("failure-") + c.what);

        // openPrompt is content with any sheet, so the old one has to be gone before the next
        // case, or that case would be checked against it.
        rig.m().dismissLinkTool (false);
        ASSERT_TRUE (pumpMessagesUntil ([&] { return sheet() == nullptr; }, 5000));
    }
}

TEST_F (LinkToolSheetOnScreen, AYtDlpOfTheSystemIsReplacedByQuenwicksOwnCopyInsteadOfAnUpdate)
{
    const auto ran = rig.temp.child ("system-yt-dlp-was-updated");
    writeScript (rig.temp.child ("bin/yt-dlp"), "#!/bin/sh\n[ \"$1\" = -U ] && touch '" + ran.getFullPathName() + "'\n"
                                                    "[ \"$1\" = --version ] && echo 2023.01.01\nexit 1\n");
    // The published copy differs from the one on PATH, and it can be installed because it answers
    // --version properly.
    publishYtDlpRelease (server, failingYtDlp);
    openPrompt (YtDlpFailure { YtDlpFailureKind::needsUpdate, "yt-dlp is too old for this site.", "Unsupported URL", "", 1 });

    auto* s = sheet();
    ASSERT_EQ (s->saveButton.text, "Get Quenwick's copy");
    click (s->saveButton);
    ASSERT_TRUE (waitForState (LinkToolState::installed)) << s->getState() << ": " << s->bodyText;
    EXPECT_TRUE (tools().getChildFile ("yt-dlp").existsAsFile());
    // The system's file is still in the bin folder, so this shows that Quenwick's own copy is
    // preferred when both exist.
    EXPECT_EQ (juce::File (rig.m().ytDlpPath()), tools().getChildFile ("yt-dlp"));

    // The import ran with the fresh copy; failing again, it counts as one after an update.
    ASSERT_TRUE (waitForState (LinkToolState::failure));
    ASSERT_TRUE (rig.m().getLinkToolPrompt().has_value());
    EXPECT_TRUE (rig.m().getLinkToolPrompt()->afterUpdate);
    EXPECT_FALSE (ran.exists());
}

TEST_F (LinkToolSheetOnScreen, AFailedUpdateOffersQuenwicksCopy)
{
    // The error goes to standard output here rather than standard error, and it still has to turn
    // up in the sheet's text.
    writeScript (tools().getChildFile ("yt-dlp"), "#!/bin/sh\n[ \"$1\" = --version ] && { echo 2023.01.01; exit 0; }\n"
                                                  "echo 'ERROR: Unable to reach the release server'\nexit 1\n");
    openPrompt (YtDlpFailure { YtDlpFailureKind::needsUpdate, "yt-dlp is too old for this site.", "Unsupported URL", "", 1 });

    click (sheet()->saveButton);
    ASSERT_TRUE (waitForState (LinkToolState::setupFailed));
    auto* s = sheet();
    EXPECT_EQ (s->titleText(), "That didn't work");
    EXPECT_EQ (s->bodyText, "Update failed: ERROR: Unable to reach the release server\n\n"
                            "Quenwick can download its own copy of yt-dlp instead. If you already have one, drop the file here.");
    EXPECT_EQ (s->saveButton.text, "Get Quenwick's copy");
    EXPECT_EQ (s->cancelButton.text, "Not now");
    EXPECT_TRUE (s->reportButton.isShowing());
    shoot ("update-failed");

    // Published only now: the first click had to run the installed script's own update, and the
    // second one finds a release to download.
    publishYtDlpRelease (server, "#!/bin/sh\n[ \"$1\" = --version ] && { echo 2024.08.06; exit 0; }\n/bin/sleep 1\nexit 1\n");
    click (s->saveButton);
    ASSERT_TRUE (waitForState (LinkToolState::installed)) << s->getState() << ": " << s->bodyText;
    // The old script answered 2023.01.01, so this version proves that the file was replaced and
    // not merely kept.
    EXPECT_EQ (probeToolVersion (tools().getChildFile ("yt-dlp"), nullptr), "2024.08.06");
}

TEST_F (LinkToolSheetOnScreen, AnUpdateRetriesOnceAndASecondFailureOffersNoUpdate)
{
    // The update lasts until the test has seen it: a loaded machine may otherwise end it first.
    const auto gate = rig.temp.child ("update-may-end");
    writeScript (tools().getChildFile ("yt-dlp"), standInYtDlp (untilExists (gate), privateVideoFailure));
    openPrompt (YtDlpFailure { YtDlpFailureKind::needsUpdate, "yt-dlp is too old for this site.", "Unsupported URL", "", 1 });

    click (sheet()->saveButton);
    ASSERT_TRUE (waitForState (LinkToolState::working));
    EXPECT_EQ (sheet()->bodyText, "Updating yt-dlp.");
    shoot ("updating");
    // Creating the file lets the waiting script finish its update.
    ASSERT_TRUE (gate.create().wasOk());

    // No click comes between the update and these states: the sheet passes through the same
    // installed page as after a download and tries the link again by itself.
    ASSERT_TRUE (waitForState (LinkToolState::installed));
    ASSERT_TRUE (waitForState (LinkToolState::failure));
    auto* s = sheet();
    EXPECT_EQ (s->titleText(), "That link didn't import");
    EXPECT_EQ (s->saveButton.text, "OK");
    ASSERT_TRUE (rig.m().getLinkToolPrompt().has_value());
    EXPECT_TRUE (rig.m().getLinkToolPrompt()->afterUpdate);
}

TEST_F (LinkToolSheetOnScreen, AFailedDownloadOffersTheFileAndADroppedOneIsChecked)
{
    // The checksum belongs to other contents, so the download arrives whole and is then refused.
    publishYtDlpRelease (server, failingYtDlp, sha256Of ("something else"));
    openPrompt (YtDlpFailure { YtDlpFailureKind::wontStart, "Quenwick couldn't start yt-dlp.", "Exec format error", "", 0 });

    click (sheet()->saveButton);
    ASSERT_TRUE (waitForState (LinkToolState::setupFailed));
    auto* s = sheet();
    EXPECT_EQ (s->titleText(), "That didn't work");
    EXPECT_EQ (s->bodyText, "The yt-dlp download didn't match its published checksum, so Quenwick didn't use it.\n\n"
                            "If you already have yt-dlp, drop the file here or choose it.");
    EXPECT_EQ (s->saveButton.text, juce::String::fromUTF8 ("Choose file\xe2\x80\xa6"));
    EXPECT_TRUE (s->reportButton.isShowing());
    shoot ("setup-failed");

    // The file's name decides, whatever its case or its .exe or _linux ending. Two files at once
    // are refused, and so is readme.txt although its folder is called yt-dlp.
    const struct
    {
        juce::StringArray files;
        bool wanted;
    } drags[] = {
        { { "/home/me/Downloads/YT-DLP.exe" }, true },
        { { "/home/me/Downloads/yt-dlp_linux" }, true },
        { { "/home/me/Downloads/ffmpeg.exe" }, false },
        { { "/home/me/yt-dlp", "/home/me/yt-dlp_linux" }, false },
        { { "/home/me/yt-dlp/readme.txt" }, false },
    };
    for (const auto& d : drags)
        EXPECT_EQ (s->isInterestedInFileDrag (d.files), d.wanted) << d.files.joinIntoString (" ");

    // This copy's download lasts until it is stopped, so the Escape below meets a running import
    // however slow the machine: one that had already failed would open its own prompt instead.
    const auto dropped = writeScript (rig.temp.child ("home/Downloads/yt-dlp_linux"),
                                      standInYtDlp ("/bin/sleep 1", untilExists (rig.temp.child ("never")) + "\nexit 1\n"));
    // The three checks that follow run without pumping messages, so the sheet and the model must
    // have switched to checking before this call returns.
    s->filesDropped ({ dropped.getFullPathName() }, 10, 10);
    EXPECT_EQ (s->getState(), LinkToolState::working);
    EXPECT_EQ (s->bodyText, "Checking yt-dlp.");
    EXPECT_EQ (rig.m().getImportStatus(), "Checking yt-dlp");
    ASSERT_TRUE (waitForState (LinkToolState::installed));
    EXPECT_TRUE (tools().getChildFile ("yt-dlp").existsAsFile());

    // Escape here stops the import the sheet has just started, and nothing else. It goes in through
    // the window rather than the X server: the sheet closes itself 3.5 s after "installed", and a
    // loaded machine can take longer than that to deliver a key from another process.
    ASSERT_NE (host->getPeer(), nullptr);
    host->getPeer()->handleKeyPress (juce::KeyPress (juce::KeyPress::escapeKey));
    // The notice comes once the stopped import has reported back, which a loaded machine delays.
    ASSERT_TRUE (pumpMessagesUntil ([&] { return sheet() == nullptr && ! rig.m().isLinkImportBusy() && rig.m().getNotice().has_value(); }, 30000));
    EXPECT_EQ (rig.m().getNotice().value_or (""), "Cancelled.");
}

TEST_F (LinkToolSheetOnScreen, ItsFileChooserIsReadableAfterAThemeSwitchAndTakesATypedPath)
{
    // A checksum that does not match is the quickest way to the page with the file button.
    publishYtDlpRelease (server, failingYtDlp, sha256Of ("something else"));
    openPrompt (YtDlpFailure { YtDlpFailureKind::wontStart, "Quenwick couldn't start yt-dlp.", "Exec format error", "", 0 });
    click (sheet()->saveButton);
    ASSERT_TRUE (waitForState (LinkToolState::setupFailed));

    // The theme goes to dark and back, the way the main window switches it, before the chooser opens.
    for (const bool dark : { true, false })
    {
        rig.m().setDarkMode (dark);
        // The new palette has to be in the look and feel before components are told of the change,
        // or they would pick up the old colours again.
        lookAndFeel.applyPalette();
        host->sendLookAndFeelChange();
        pumpMessagesFor (50);
    }

    const auto chooser = [this]() -> FileChooserBox*
    {
        // The chooser is looked up among the host's children each time, and a hidden one counts as
        // closed.
        for (auto* child : host->getChildren())
            if (auto* box = dynamic_cast<FileChooserBox*> (child); box != nullptr && box->isVisible())
                return box;
        return nullptr;
    };

    click (sheet()->saveButton); // "Choose file…"
    ASSERT_TRUE (pumpMessagesUntil ([&] { return chooser() != nullptr; }, 5000));
    auto* box = chooser();
    EXPECT_EQ (box->getTitle(), "Choose the yt-dlp you downloaded");
    // The path is typed further down without a click, so the name field must already have the
    // focus.
    EXPECT_TRUE (box->getNameField().hasKeyboardFocus (false));

    const auto title = box->createComponentSnapshot (box->getTitleBounds());
    EXPECT_GE (extremeContrast (title), 4.5);
    // Light text on a dark ground would pass the contrast check too, so the background is tested
    // on its own; white would give 1.
    EXPECT_GT (relativeLuminance (box->findColour (juce::AlertWindow::backgroundColourId)), 0.8) << "light behind the title";
    {
        const auto file = screenshotFolder().getChildFile ("link-tool-file-chooser-light.png");
        file.getParentDirectory().createDirectory();
        // JUCE's FileOutputStream appends to a file that exists, so an image from an earlier run
        // has to go first. The enclosing block closes the stream once the picture is written.
        file.deleteFile();
        juce::FileOutputStream out (file);
        ASSERT_TRUE (out.openedOk());
        juce::PNGImageFormat().writeImageToStream (host->createComponentSnapshot (host->getLocalBounds(), true, 2.0f), out);
    }

    // A file's whole path typed into it and Return: taken at once.
    const auto file = writeScript (rig.temp.child ("elsewhere/yt-dlp_linux"), failingYtDlp);
    type (file.getFullPathName());
    keys ("Return");
    ASSERT_TRUE (pumpMessagesUntil ([&] { return chooser() == nullptr; }, 5000));
    ASSERT_TRUE (waitForState (LinkToolState::installed)) << sheet()->bodyText;
    EXPECT_TRUE (tools().getChildFile ("yt-dlp").existsAsFile());
}

TEST_F (LinkToolSheetOnScreen, EscapeDuringADownloadStopsItAndAReportThatArrivesLateTouchesNothing)
{
    // Twice the padding of the first test, so the download is still running when Escape arrives.
    publishYtDlpRelease (server, failingYtDlp + "# " + std::string (600000, 'x') + "\n", {}, true);
    openPrompt();
    click (sheet()->saveButton);
    ASSERT_TRUE (waitForState (LinkToolState::downloadingYtDlp, 5000));
    // Waits for the first bytes, so that Escape interrupts a transfer and not just its start.
    ASSERT_TRUE (pumpMessagesUntil ([&] { return rig.m().getImportProgress() > 0.0; }, 30000));

    keys ("Escape");
    ASSERT_TRUE (pumpMessagesUntil ([&] { return sheet() == nullptr; }, 5000));
    // The sheet closes before the job has wound up. Only an empty status says it has ended, and
    // only then does a missing file mean that nothing was installed.
    ASSERT_TRUE (pumpMessagesUntil ([&] { return rig.m().getImportStatus().isEmpty(); }, 30000));
    EXPECT_FALSE (tools().getChildFile ("yt-dlp").exists());

    // A report sent from a sheet that closed while it was on its way.
    HttpRoute slow = HttpRoute::trickling (R"({"ok": true})", 2, 100);
    // The answer trickles in, which keeps the sheet in its sending state long enough to be closed
    // there.
    server.route ("/api/report.php", slow);
    reportService().baseAddress = server.url ("");
    openPrompt (YtDlpFailure { YtDlpFailureKind::network, "The connection dropped.", "timed out", "", 0 });
    click (sheet()->reportButton);
    click (sheet()->saveButton);
    ASSERT_TRUE (waitForState (LinkToolState::sending, 5000));
    shoot ("sending");
    keys ("Escape");
    ASSERT_TRUE (pumpMessagesUntil ([&] { return sheet() == nullptr; }, 5000));
    // The request still reaches the server after its sheet has gone, so there is an answer left to
    // come back.
    ASSERT_TRUE (pumpMessagesUntil ([&] { return server.requestCount ("/api/report.php") == 1; }, 10000));
    // Time for the late answer to arrive and be handled; it must neither bring a sheet back nor
    // set a prompt.
    pumpMessagesFor (1500);
    EXPECT_EQ (sheet(), nullptr);
    EXPECT_FALSE (rig.m().getLinkToolPrompt().has_value());
}

TEST_F (LinkToolSheetOnScreen, AReportTheServiceTakes)
{
    server.route ("/api/report.php", serviceAnswer (200, "application/json", R"({"ok": true})"));
    reportService().baseAddress = server.url ("");
    openPrompt (YtDlpFailure { YtDlpFailureKind::unavailable, "This video is private.", "Private video", "ERROR: Private video", 1 });

    click (sheet()->reportButton);
    keys ("Return"); // in the note field: sends with no address and no note
    ASSERT_TRUE (waitForState (LinkToolState::reportResult, 30000));
    EXPECT_EQ (sheet()->titleText(), "Report sent");
    EXPECT_EQ (sheet()->bodyText, "Thank you. The report is with Quenwick now.");
    EXPECT_FALSE (sheet()->cancelButton.isVisible());
    shoot ("report-sent");

    const auto requests = server.requests();
    ASSERT_EQ (requests.size(), 1u);
    // The email key is sent even when the field was left empty. The search is for compact JSON,
    // with no space after the colon.
    EXPECT_NE (requests[0].body.find (R"("email":"")"), std::string::npos);
    EXPECT_NE (requests[0].body.find (R"("link":"https://video.example.org/lesson")"), std::string::npos);
}

TEST_F (LinkToolSheetOnScreen, AReportTheServiceRefusesIsCopiedWithTheSupportAddress)
{
    // A server error with a page instead of JSON: the status number appears in the sheet's text,
    // the page does not.
    server.route ("/api/report.php", serviceAnswer (500, "text/html", "<html>Internal error</html>"));
    reportService().baseAddress = server.url ("");
    // This adds the sentence about pasting the report into an email. The first test sets no such
    // address, and there the text ends with the clipboard.
    reportService().supportAddress = "help@quenwick.example";
    openPrompt (YtDlpFailure { YtDlpFailureKind::other, "yt-dlp stopped.", "Something broke", "", 3 });
    EXPECT_EQ (sheet()->reportButton.text, "Send report");

    click (sheet()->reportButton);
    ASSERT_TRUE (waitForState (LinkToolState::reportForm, 5000));
    // With a service set the form speaks of sending; without one the same page says that it
    // copies.
    EXPECT_TRUE (sheet()->bodyText.startsWith ("This sends Quenwick the link"));
    juce::SystemClipboard::copyTextToClipboard ({});
    click (sheet()->saveButton);
    ASSERT_TRUE (waitForState (LinkToolState::reportResult, 30000));
    EXPECT_EQ (sheet()->titleText(), "Couldn't send the report");
    EXPECT_EQ (sheet()->bodyText, "Quenwick's report service didn't take the report (500).\n\nThe report is copied to your clipboard. "
                                  "Paste it into an email to help@quenwick.example and it will reach the same place.");
    // The copied text goes on from its heading to the failure's own message, after a blank line.
    EXPECT_TRUE (juce::SystemClipboard::getTextFromClipboard().startsWith ("Quenwick report: link\n\nyt-dlp stopped.\n"));
    shoot ("report-refused");
}

} // namespace

} // namespace quenwick::test
