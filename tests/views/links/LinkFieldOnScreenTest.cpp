// The link field in a real window under Xvfb, driven by xdotool's pointer and keys: paste,
// Return, progress and cancel, with screenshots of each state in both themes.

#include <gtest/gtest.h>

#include "model/TracksInOutRig.h"
#include "ui/Fonts.h"
#include "ui/Icons.h"
#include "ui/Palette.h"
#include "ui/QuenwickLookAndFeel.h"
#include "ui/UiDrawing.h"
#include "ui/UiTestUtils.h"
#include "views/fixtures/ThemedShots.h"
#include "views/links/LinkField.h"
#include "webimport/YtDlpTestSupport.h"

namespace quenwick::test
{
namespace
{

// The bottom of a sidebar: its surface, the notice strip when there is a notice, and the link
// field where the sidebar puts it (x 12, width 238 in a 260-pixel column).
class SidebarBottom : public juce::Component, private juce::ChangeListener
{
public:
    explicit SidebarBottom (PlayerModel& m) : model (m), field (&m)
    {
        addAndMakeVisible (field);
        setSize (260, 96);
        setWantsKeyboardFocus (true); // as the main component does, so the field starts unfocused
        model.addChangeListener (this);
    }

    ~SidebarBottom() override { model.removeChangeListener (this); }

    void resized() override { field.setBounds (12, 52, 238, LinkField::height); }

    void paint (juce::Graphics& g) override
    {
        drawPanelBackground (g, getLocalBounds().toFloat(), Palette::surface(), 0.0f);

        if (model.getNotice().has_value())
        {
            g.setColour (Palette::border());
            g.fillRect (1, 8, getWidth() - 2, 1);
            drawIcon (g, IconId::warning, { 12.0f, 19.0f, 10.0f, 10.0f }, Palette::mutedInk(), 0.8f);
            g.setColour (Palette::mutedInk());
            g.setFont (getUiFont (10.0f));
            g.drawFittedText (*model.getNotice(), 29, 9, getWidth() - 38, 31, juce::Justification::centredLeft, 2);
        }
    }

    PlayerModel& model;
    LinkField field;

private:
    void changeListenerCallback (juce::ChangeBroadcaster*) override { repaint(); }
};

class LinkFieldOnScreen : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (! hasDisplay())
            GTEST_SKIP() << "no display";

        prepareWindows (lookAndFeel);
        lookAndFeel.applyPalette();

        host = std::make_unique<SidebarBottom> (rig.m());
        host->setTopLeftPosition (100, 100);
        host->addToDesktop (0);
        host->setVisible (true);
        host->toFront (true);
        ASSERT_TRUE (pumpMessagesUntil ([&] { return host->isShowing() && host->getPeer() != nullptr; }, 5000));
        pumpMessagesFor (200);
    }

    void TearDown() override
    {
        juce::PopupMenu::dismissAllActiveMenus();
        host.reset();
        pumpMessagesFor (50);
        juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
    }

    // A real click through the X server at a point of the host.
    void click (juce::Point<int> local, int button = 1)
    {
        const auto screen = host->localPointToGlobal (local);
        runCommand ({ "/usr/bin/xdotool", "mousemove", juce::String (screen.x), juce::String (screen.y), "click", juce::String (button) }, 5000);
    }

    void keys (const juce::String& combination)
    {
        runCommand ({ "/usr/bin/xdotool", "key", combination }, 5000);
    }

    void shoot (const juce::String& state) { saveThemedShots (*host, rig.m(), lookAndFeel, "link-field-" + state); }

    LinkField& field() { return host->field; }
    juce::Point<int> inField (int x) { return field().getBounds().getPosition() + juce::Point<int> (x, LinkField::height / 2); }

    TracksInOutRig rig;
    ScopedEnv homeEnv { "HOME", madeFolder (rig.temp.child ("home")) };
    ScopedEnv pathEnv { "PATH", madeFolder (rig.temp.child ("bin")) }; // no yt-dlp
    ScopedTheme theme { false };
    QuenwickLookAndFeel lookAndFeel;
    HttpServer server;
    std::unique_ptr<SidebarBottom> host;
};

TEST_F (LinkFieldOnScreen, PasteReturnProgressAndCancel)
{
    server.route ("/music/takes/slow.wav", HttpRoute::trickling (fileText (rig.writeWav (rig.temp.child ("slow.wav"), 60.0)), 4096, 25));
    const auto link = server.url ("/music/takes/slow.wav");
    shoot ("empty");

    // A click on the link icon puts the caret into the editor; Ctrl+V pastes.
    juce::SystemClipboard::copyTextToClipboard ("  " + link + "  ");
    click (inField (19));
    ASSERT_TRUE (pumpMessagesUntil ([&] { return field().editor.hasKeyboardFocus (true); }, 5000));
    keys ("ctrl+v");
    ASSERT_TRUE (pumpMessagesUntil ([&] { return field().editor.getText().trim() == link; }, 5000));
    shoot ("pasted");

    // Return hands it over: the status line takes the editor's place.
    keys ("Return");
    ASSERT_TRUE (pumpMessagesUntil ([&] { return field().isBusy(); }, 5000));
    EXPECT_FALSE (field().editor.isVisible());
    EXPECT_TRUE (field().cancelButton.isShowing());
    EXPECT_EQ (field().editor.getText(), juce::String());
    EXPECT_TRUE (rig.m().isLinkImportBusy());

    ASSERT_TRUE (pumpMessagesUntil ([&] { return rig.m().getImportStatus() == "Downloading" && field().shownProgress > 0.1; }, 30000));
    EXPECT_TRUE (rig.m().importStatusText().startsWith ("Downloading "));
    shoot ("downloading");

    // The × stops it; the field comes back empty with its placeholder.
    click (field().cancelButton.getBounds().getCentre() + field().getPosition());
    ASSERT_TRUE (pumpMessagesUntil ([&] { return ! field().isBusy(); }, 10000));
    EXPECT_EQ (rig.m().getNotice().value_or (""), "Cancelled.");
    EXPECT_TRUE (field().editor.isVisible());
    EXPECT_EQ (field().editor.getText(), juce::String());
    EXPECT_FALSE (rig.m().isLinkImportBusy());
    EXPECT_TRUE (rig.excerpts().findChildFiles (juce::File::findDirectories, false, "link-*").isEmpty());
    shoot ("cancelled");

    // The stages without a fraction: animated dots, no bar.
    for (const auto* stage : { "Contacting the site", "Combining sound and picture" })
    {
        rig.m().setImportStatus (stage, -1.0);
        pumpMessagesFor (100);
        shoot (juce::String (stage).upToFirstOccurrenceOf (" ", false, false).toLowerCase());
    }
    rig.m().setImportStatus ({}, -1.0);
    pumpMessagesFor (50);
}

TEST_F (LinkFieldOnScreen, MenuPasteAndGoAndEscape)
{
    // The right button opens the field's menu, whose first entry says yt-dlp is missing.
    click (inField (19), 3);
    ASSERT_TRUE (pumpMessagesUntil ([] { return juce::ModalComponentManager::getInstance()->getNumModalComponents() > 0; }, 5000));
    pumpMessagesFor (200);
    const auto folder = screenshotFolder();
    folder.createDirectory();
    const auto menuShot = folder.getChildFile ("link-field-menu-light.png");
    runCommand ({ "/usr/bin/import", "-window", "root", "-crop", "300x200+90+90", menuShot.getFullPathName() }, 10000);
    EXPECT_TRUE (menuShot.existsAsFile());
    keys ("Escape");
    ASSERT_TRUE (pumpMessagesUntil ([] { return juce::ModalComponentManager::getInstance()->getNumModalComponents() == 0; }, 5000));

    const auto pasteAndGo = [&]
    {
        juce::PopupMenu menu;
        field().addMenuItems (menu);
        for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
            if (it.getItem().text == "Paste and Go")
                it.getItem().action();
    };

    // An empty clipboard submits nothing.
    juce::SystemClipboard::copyTextToClipboard ({});
    pasteAndGo();
    EXPECT_FALSE (rig.m().getNotice().has_value());
    EXPECT_FALSE (rig.m().getLinkToolPrompt().has_value());

    juce::SystemClipboard::copyTextToClipboard ("  video.example.org/lesson  ");
    pasteAndGo();
    EXPECT_EQ (field().editor.getText(), juce::String());
    ASSERT_TRUE (rig.m().getLinkToolPrompt().has_value());
    EXPECT_EQ (rig.m().getLinkToolPrompt()->link, "https://video.example.org/lesson");

    // Escape in the editor empties it and lets the focus go.
    click (inField (100));
    ASSERT_TRUE (pumpMessagesUntil ([&] { return field().editor.hasKeyboardFocus (true); }, 5000));
    keys ("h");
    keys ("i");
    ASSERT_TRUE (pumpMessagesUntil ([&] { return field().editor.getText() == "hi"; }, 5000));
    keys ("Escape");
    ASSERT_TRUE (pumpMessagesUntil ([&] { return field().editor.getText().isEmpty(); }, 5000));
    EXPECT_FALSE (field().editor.hasKeyboardFocus (true));
}

TEST_F (LinkFieldOnScreen, TheMenuUpdatesYtDlpAndLeavesTheOutcomeAsTheNotice)
{
    const auto firstEntry = [&]
    {
        juce::PopupMenu menu;
        field().addMenuItems (menu);
        juce::PopupMenu::MenuItemIterator it (menu);
        EXPECT_TRUE (it.next());
        return it.getItem();
    };

    EXPECT_EQ (firstEntry().text, "yt-dlp not found");
    EXPECT_FALSE (firstEntry().isEnabled);

    const auto ytDlp = rig.temp.child ("library/Tools/yt-dlp");
    const struct
    {
        const char* what;
        const char* outcome;
        juce::String notice;
    } cases[] = {
        { "up to date", "echo 'yt-dlp is up to date (2024.08.06)'\n", "yt-dlp is up to date." },
        { "failed", "echo 'ERROR: no network' >&2\nexit 1\n", "Update failed: ERROR: no network" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // The update ends only once the test has seen it running.
        const auto gate = rig.temp.child (juce::String ("update-may-end-") + c.what);
        writeScript (ytDlp, "#!/bin/sh\n" + untilExists (gate) + "\n" + c.outcome);
        const auto entry = firstEntry();
        EXPECT_EQ (entry.text, juce::String::fromUTF8 ("Update yt-dlp\xe2\x80\xa6"));
        ASSERT_TRUE (entry.isEnabled);
        ASSERT_TRUE (entry.action != nullptr);
        entry.action();

        // The status line takes the field's place while it runs.
        ASSERT_TRUE (pumpMessagesUntil ([&] { return field().isBusy(); }, 5000));
        EXPECT_EQ (rig.m().getImportStatus(), "Updating yt-dlp");
        if (c.notice.startsWith ("yt-dlp"))
            shoot ("updating");
        ASSERT_TRUE (gate.create().wasOk());

        ASSERT_TRUE (pumpMessagesUntil ([&] { return ! field().isBusy(); }, 30000));
        EXPECT_EQ (rig.m().getNotice().value_or (""), c.notice);
        shoot (juce::String ("update-") + (c.notice.startsWith ("yt-dlp") ? "done" : "failed"));
    }
}

} // namespace

} // namespace quenwick::test
