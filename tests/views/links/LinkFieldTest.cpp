// The sidebar's link field, built without a window.

#include <gtest/gtest.h>

#include "support/PlayerModelTestAccess.h"
#include "model/TracksInOutRig.h"
#include "ui/Palette.h"
#include "ui/UiTestUtils.h"
#include "views/links/LinkField.h"
#include "webimport/WebImportTestSupport.h"

namespace quenwick::test
{
namespace
{

// A model whose search path finds no yt-dlp, so that a page link raises the link-tool prompt.
struct FieldRig : public TracksInOutRig
{
    // The base class, with temp and the model, is complete before these members are set, and they
    // are initialised in this order, so HOME and PATH already point into the temporary folder when
    // the field is built.
    ScopedEnv home { "HOME", madeFolder (temp.child ("home")) };
    ScopedEnv path { "PATH", madeFolder (temp.child ("bin")) };
    ScopedTheme theme { false };
    LinkField field { model.get() };

    FieldRig() { field.setSize (238, LinkField::height); }

    // Asks the field for a fresh menu at each call, so the texts tell what it offers at that
    // moment. The flags are appended to enabled, which the caller has to clear between calls.
    juce::StringArray menuTexts (std::vector<bool>* enabled = nullptr)
    {
        juce::PopupMenu menu;
        field.addMenuItems (menu);
        juce::StringArray texts;
        for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
        {
            texts.add (it.getItem().text);
            if (enabled != nullptr)
                enabled->push_back (it.getItem().isEnabled);
        }
        return texts;
    }
};

} // namespace

TEST (LinkField, LayoutAndLook)
{
    FieldRig rig;
    // The editor runs from x 34 to 226 and the cancel button starts at 213, so the two overlap by
    // 13 pixels. That works because one is hidden while the other shows.
    EXPECT_EQ (rig.field.editor.getBounds(), juce::Rectangle<int> (34, 4, 192, 20));
    EXPECT_EQ (rig.field.cancelButton.getBounds(), juce::Rectangle<int> (213, 6, 16, 16));
    EXPECT_TRUE (rig.field.editor.isVisible());
    EXPECT_FALSE (rig.field.cancelButton.isVisible());
    EXPECT_EQ (rig.field.getTooltip(), "Paste a link and press Return");
    EXPECT_EQ (rig.field.cancelButton.getTooltip(), "Cancel");
    EXPECT_EQ (rig.field.editor.getTextToShowWhenEmpty(), juce::String::fromUTF8 ("Paste a link\xe2\x80\xa6"));
    EXPECT_EQ (rig.field.editor.getFont().getHeight(), 11.0f);

    // A theme switch reaches the field with the model's next change message.
    EXPECT_EQ (rig.field.editor.findColour (juce::TextEditor::textColourId), Palette::ink());
    rig.m().setDarkMode (true);
    // Change messages are delivered asynchronously, so the editor keeps its old colour until the
    // message loop has run.
    pumpMessagesFor (50);
    EXPECT_EQ (rig.field.editor.findColour (juce::TextEditor::textColourId), juce::Colour (0xffd8dee9));

    const auto image = renderComponent (rig.field);
    EXPECT_LT (colourDistance (image.getPixelAt (200, 14), juce::Colour (0xff3b4754)), 3) << "surface inside";
    EXPECT_LT (colourDistance (image.getPixelAt (120, 0), juce::Colour (0xff4a5867)), 3) << "border outline";
    rig.m().setDarkMode (false);
}

TEST (LinkField, ReturnHandsTheTrimmedTextToTheModelAndEmptiesTheField)
{
    FieldRig rig;
    auto& editor = rig.field.editor;

    // Only spaces: the model hears nothing.
    editor.setText ("    ");
    rig.field.submit();
    EXPECT_FALSE (rig.m().getNotice().has_value());
    EXPECT_FALSE (rig.m().getLinkToolPrompt().has_value());

    editor.setText ("  video.example.org/watch?v=7  ");
    editor.onReturnKey();
    EXPECT_EQ (editor.getText(), juce::String());
    ASSERT_TRUE (rig.m().getLinkToolPrompt().has_value());
    EXPECT_EQ (rig.m().getLinkToolPrompt()->link, "https://video.example.org/watch?v=7");

    // What the link turns out to be is the model's to say.
    editor.setText ("no link here");
    rig.field.submit();
    // The field is emptied for a refused text too; the notice is what tells of the refusal.
    EXPECT_EQ (editor.getText(), juce::String());
    EXPECT_EQ (rig.m().getNotice().value_or (""), "That doesn't look like a link.");

    // Escape empties the field.
    editor.setText ("half a link");
    editor.onEscapeKey();
    EXPECT_EQ (editor.getText(), juce::String());
}

TEST (LinkField, StatusLineTakesTheEditorsPlaceWithProgressAndCancel)
{
    FieldRig rig;
    rig.field.editor.setText ("kept while busy");

    const auto token = makeCancelToken();
    // The token plays the running job: no real import is under way here, and the cancel button
    // needs one to flag.
    PlayerModelTestAccess::statusJob (rig.m()) = token;
    rig.m().setImportStatus ("Contacting the site", -1.0);
    pumpMessagesFor (50);
    EXPECT_TRUE (rig.field.isBusy());
    EXPECT_FALSE (rig.field.editor.isVisible());
    EXPECT_TRUE (rig.field.cancelButton.isVisible());
    EXPECT_EQ (rig.field.shownProgress, -1.0);

    // No fraction: no bar.
    const auto bar = [&] { return renderComponent (rig.field).getPixelAt (10, LinkField::height - 4); };
    // The lambda renders anew at each call and samples x 10, near the left end, which a small
    // fraction already fills.
    EXPECT_EQ (bar(), Palette::surface());

    rig.m().setImportStatus ("Downloading", 0.42);
    ASSERT_TRUE (pumpMessagesUntil ([&] { return rig.field.shownProgress > 0.3; }, 5000)) << "the timer eases towards it";
    // The shown value may still be short of 0.42 when the loop ends, but it must not overshoot.
    EXPECT_LE (rig.field.shownProgress, 0.42);
    EXPECT_LT (bar().getBrightness(), 0.5f) << "the filled bar, dark in the light theme whatever its sheen";

    rig.field.cancelButton.onClick();
    EXPECT_TRUE (token->load()) << "the cancel button asks the job on the status line to stop";

    rig.m().setImportStatus ({}, -1.0);
    pumpMessagesFor (50);
    EXPECT_FALSE (rig.field.isBusy());
    EXPECT_TRUE (rig.field.editor.isVisible());
    EXPECT_FALSE (rig.field.cancelButton.isVisible());
    // The editor was hidden, not emptied: submitting clears its text, a status line does not.
    EXPECT_EQ (rig.field.editor.getText(), "kept while busy");
}

TEST (LinkField, MenuSaysWhenThereIsNoYtDlp)
{
    FieldRig rig;
    std::vector<bool> enabled;
    EXPECT_EQ (rig.menuTexts (&enabled), juce::StringArray ({ "yt-dlp not found", "Paste and Go" }));
    EXPECT_EQ (enabled, (std::vector<bool> { false, true }));

    // menuTexts appends, so without this the second call would leave four flags instead of two.
    enabled.clear();
    // A script that does nothing is enough, because building the menu does not need an answer from
    // it. The next menu finds it without a new field.
    writeScript (rig.temp.child ("library/Tools/yt-dlp"), "#!/bin/sh\n");
    EXPECT_EQ (rig.menuTexts (&enabled), juce::StringArray (juce::String::fromUTF8 ("Update yt-dlp\xe2\x80\xa6"), juce::String ("Paste and Go")));
    EXPECT_EQ (enabled, (std::vector<bool> { true, true }));
}

} // namespace quenwick::test
