// The file chooser's box without a window: what Open takes from the list and the name field,
// and the keys that reach the box.

#include <linux/capability.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "library/MediaFileTypes.h"
#include "views/sheets/FileChooserBox.h"
#include "support/MessageLoop.h"
#include "support/TempFolder.h"

namespace quenwick
{
namespace
{

using juce::File;
using Files = juce::Array<File>;

struct Folder
{
    Folder()
    {
        for (const auto* name : { "a.wav", "b.ogg", "notes.txt" })
            temp.child (name).replaceWithText ("x");
        temp.child ("sub").createDirectory();
    }

    test::TempFolder temp;
};

// Takes from this thread, while it lives, root's power to read any folder: a folder without read
// permission is then as unreadable to the test as it is to a user.
class WithoutReadingAnyFolder
{
public:
    WithoutReadingAnyFolder()
    {
        header.version = _LINUX_CAPABILITY_VERSION_3;
        header.pid = 0;
        if (::syscall (SYS_capget, &header, saved) != 0)
            return;
        __user_cap_data_struct lowered[2] = { saved[0], saved[1] };
        lowered[0].effective &= ~((1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH));
        changed = ::syscall (SYS_capset, &header, lowered) == 0;
    }

    ~WithoutReadingAnyFolder()
    {
        if (changed)
            ::syscall (SYS_capset, &header, saved);
    }

    WithoutReadingAnyFolder (const WithoutReadingAnyFolder&) = delete;
    WithoutReadingAnyFolder& operator= (const WithoutReadingAnyFolder&) = delete;

private:
    __user_cap_header_struct header {};
    __user_cap_data_struct saved[2] {};
    bool changed = false;
};

FileChooserBox::Options optionsFor (const File& start, bool folders, bool several)
{
    return { "Choose", start, importFilePatterns(), folders, several };
}

TEST (FileChooserBox, OpenTakesWhatIsTypedOrPicked)
{
    Folder f;
    const auto root = f.temp.path();

    FileChooserBox box (optionsFor (root, true, true), {});
    auto& name = box.getNameField();
    EXPECT_FALSE (name.isReadOnly()) << "several items, and still a path can be typed";

    const struct
    {
        const char* typed;
        Files expected;
    } cases[] = {
        { "", {} }, // not the folder shown, and all that lies under it
        { "b.ogg", { root.getChildFile ("b.ogg") } },
        { "  b.ogg ", { root.getChildFile ("b.ogg") } },
        { "sub", { root.getChildFile ("sub") } },
        { "missing.wav", {} },
        // A file named by hand is taken whatever its type; the import says what it cannot use.
        { "notes.txt", { root.getChildFile ("notes.txt") } },
    };

    for (const auto& c : cases)
    {
        name.setText (c.typed, true);
        EXPECT_EQ (box.chosenFiles(), c.expected) << c.typed;
        // The field tells the box of its change by a posted message.
        EXPECT_TRUE (test::pumpMessagesUntil ([&] { return box.openButton.isEnabled() == ! c.expected.isEmpty(); }, 2000)) << c.typed;
    }

    name.setText (root.getChildFile ("a.wav").getFullPathName(), true);
    EXPECT_EQ (box.chosenFiles(), Files { root.getChildFile ("a.wav") }) << "a whole path";

    // Several files picked in the list: the field shows them, and Open takes them all.
    auto* list = dynamic_cast<juce::ListBox*> (box.getBrowser().getDisplayComponent());
    ASSERT_NE (list, nullptr);
    ASSERT_TRUE (test::pumpMessagesUntil ([&] { list->updateContent(); return list->getModel()->getNumRows() == 3; }, 5000))
        << "sub, a.wav and b.ogg; notes.txt is not audio";
    list->selectRangeOfRows (0, 2);
    auto shown = juce::StringArray::fromTokens (name.getText(), ",", "");
    shown.trim();
    shown.sort (false);
    EXPECT_EQ (shown, juce::StringArray ({ "a.wav", "b.ogg", "sub" }));

    auto chosen = box.chosenFiles();
    chosen.sort();
    EXPECT_EQ (chosen, (Files { root.getChildFile ("a.wav"), root.getChildFile ("b.ogg"), root.getChildFile ("sub") }));

    // Typing over them names something else.
    name.setText ("b.ogg", true);
    EXPECT_EQ (box.chosenFiles(), Files { root.getChildFile ("b.ogg") });
}

// Return opens a file named at once, shows a folder named, and names what it cannot open; with
// nothing typed or picked it does nothing, as Open does.
TEST (FileChooserBox, ReturnOpensAFileShowsAFolderAndNamesAPathThatLeadsNowhere)
{
    Folder f;
    const auto root = f.temp.path();
    juce::Component host;
    host.setSize (800, 600);

    const struct
    {
        juce::String typed;
        Files closedWith;  // empty: still open
        File shown;        // the folder shown afterwards
        juce::String problem;
    } cases[] = {
        { root.getChildFile ("a.wav").getFullPathName(), { root.getChildFile ("a.wav") }, root, {} },
        { "b.ogg", { root.getChildFile ("b.ogg") }, root, {} },
        { root.getChildFile ("sub").getFullPathName(), {}, root.getChildFile ("sub"), {} },
        { "sub", {}, root.getChildFile ("sub"), {} },
        { "", {}, root, {} },
        { "missing.wav", {}, root, "There's no file or folder at " + root.getChildFile ("missing.wav").getFullPathName() + "." },
        { "/no/such/folder/take.wav", {}, root, "There's no file or folder at /no/such/folder/take.wav." },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.typed);
        std::optional<Files> closed;
        FileChooserBox box (optionsFor (root, true, true), [&] (const Files& chosen) { closed = chosen; });
        box.show (host);
        box.getNameField().setText (c.typed, true);
        box.returnPressed();

        EXPECT_EQ (closed.has_value(), ! c.closedWith.isEmpty());
        if (closed.has_value())
        {
            EXPECT_EQ (*closed, c.closedWith);
            continue;
        }
        EXPECT_TRUE (box.isOpen());
        EXPECT_EQ (box.getBrowser().getRoot(), c.shown);
        EXPECT_EQ (box.getProblem(), c.problem);
        EXPECT_TRUE (box.chosenFiles().isEmpty() || c.shown != root) << "Open takes nothing that Return would not";
    }

    // Return in the name field (told by a posted message) is the box's.
    std::optional<Files> closed;
    FileChooserBox fromField (optionsFor (root, true, true), [&] (const Files& chosen) { closed = chosen; });
    fromField.show (host);
    fromField.getNameField().setText (root.getChildFile ("a.wav").getFullPathName(), true);
    EXPECT_TRUE (fromField.getNameField().keyPressed (juce::KeyPress (juce::KeyPress::returnKey)));
    EXPECT_TRUE (test::pumpMessagesUntil ([&] { return closed.has_value(); }, 2000));
    EXPECT_EQ (closed, std::optional<Files> (Files { root.getChildFile ("a.wav") }));

    // The problem named goes with the text it was about.
    FileChooserBox box (optionsFor (root, true, true), {});
    box.show (host);
    box.getNameField().setText ("missing.wav", true);
    box.keyPressed (juce::KeyPress (juce::KeyPress::returnKey));
    EXPECT_TRUE (box.getProblem().isNotEmpty());
    box.getNameField().setText ("b.ogg", true);
    EXPECT_TRUE (box.getProblem().isEmpty());
}

TEST (FileChooserBox, AFolderThatCannotBeReadIsNamed)
{
    Folder f;
    const auto root = f.temp.path();
    const auto locked = root.getChildFile ("locked");
    ASSERT_TRUE (locked.createDirectory());
    ASSERT_TRUE (locked.getChildFile ("take.wav").replaceWithText ("x"));
    ASSERT_EQ (::chmod (locked.getFullPathName().toRawUTF8(), 0), 0);
    const WithoutReadingAnyFolder asAUser;
    juce::Component host;
    host.setSize (800, 600);
    const auto said = "The folder " + locked.getFullPathName() + " can't be read.";

    // Typed and shown, or started in.
    FileChooserBox box (optionsFor (root, true, true), {});
    box.show (host);
    EXPECT_TRUE (box.getProblem().isEmpty());
    box.getNameField().setText (locked.getFullPathName(), true);
    box.keyPressed (juce::KeyPress (juce::KeyPress::returnKey));
    EXPECT_EQ (box.getBrowser().getRoot(), locked);
    EXPECT_EQ (box.getProblem(), said);

    // Back in a folder it can read, it says nothing.
    box.getBrowser().setRoot (root);
    EXPECT_TRUE (box.getProblem().isEmpty());

    FileChooserBox startedThere (optionsFor (locked, true, true), {});
    EXPECT_EQ (startedThere.getProblem(), said);

    ::chmod (locked.getFullPathName().toRawUTF8(), 0700);
}

TEST (FileChooserBox, WithoutFoldersOnlyAFileIsTaken)
{
    Folder f;
    const auto root = f.temp.path();
    FileChooserBox box (optionsFor (root.getChildFile ("a.wav"), false, false), {});

    EXPECT_EQ (box.getNameField().getText(), "a.wav") << "a starting file is named";
    EXPECT_EQ (box.chosenFiles(), Files { root.getChildFile ("a.wav") });

    for (const auto* typed : { "", "sub" })
    {
        box.getNameField().setText (typed, true);
        EXPECT_TRUE (box.chosenFiles().isEmpty()) << typed;
    }
}

TEST (FileChooserBox, KeysCloseOpenOrTypeIntoTheName)
{
    Folder f;
    const auto root = f.temp.path();

    std::vector<Files> closed;
    juce::Component host;
    host.setSize (800, 600);

    auto box = std::make_unique<FileChooserBox> (optionsFor (root, true, true), [&] (const Files& chosen) { closed.push_back (chosen); });
    box->show (host);
    EXPECT_TRUE (box->isOpen());
    EXPECT_EQ (box->getParentComponent(), &host);
    EXPECT_EQ (box->getBounds(), host.getLocalBounds());
    EXPECT_TRUE (box->getCardBounds().getWidth() <= 640 && box->getCardBounds().getHeight() <= 480);

    // A key that reaches the box: a character goes into the name field, the window's own keys
    // (here Space) go nowhere else.
    EXPECT_TRUE (box->keyPressed (juce::KeyPress ('b', {}, 'b')));
    EXPECT_EQ (box->getNameField().getText(), "b");
    EXPECT_TRUE (box->keyPressed (juce::KeyPress (juce::KeyPress::spaceKey, {}, 0)));
    EXPECT_FALSE (box->keyPressed (juce::KeyPress (juce::KeyPress::tabKey)));

    box->getNameField().setText ("b.ogg", true);
    EXPECT_TRUE (box->keyPressed (juce::KeyPress (juce::KeyPress::returnKey)));
    ASSERT_EQ (closed.size(), 1u);
    EXPECT_EQ (closed[0], Files { root.getChildFile ("b.ogg") });
    EXPECT_FALSE (box->isOpen());
    EXPECT_EQ (box->getParentComponent(), nullptr);

    // Escape cancels, once; Return with nothing it can take leaves the box open.
    box = std::make_unique<FileChooserBox> (optionsFor (root, false, false), [&] (const Files& chosen) { closed.push_back (chosen); });
    box->show (host);
    EXPECT_TRUE (box->keyPressed (juce::KeyPress (juce::KeyPress::returnKey)));
    EXPECT_TRUE (box->isOpen());
    EXPECT_TRUE (box->keyPressed (juce::KeyPress (juce::KeyPress::escapeKey)));
    EXPECT_TRUE (box->keyPressed (juce::KeyPress (juce::KeyPress::escapeKey)));
    ASSERT_EQ (closed.size(), 2u);
    EXPECT_TRUE (closed[1].isEmpty());

    // A box that goes while open says nothing.
    box = std::make_unique<FileChooserBox> (optionsFor (root, false, false), [&] (const Files& chosen) { closed.push_back (chosen); });
    box->show (host);
    box.reset();
    test::pumpMessagesFor (20);
    EXPECT_EQ (closed.size(), 2u);
    EXPECT_EQ (host.getNumChildComponents(), 0);
}

} // namespace
} // namespace quenwick
