/*
 * Keeps one sheet on screen in step with the model's pending prompt. refresh() compares the active
 * kind with the one shown and, on a change, saves the typed text, drops the old sheet, builds the
 * new one and asks for the keyboard. The buttons of the confirm and name sheets call the model's
 * commit or cancel methods. Focus changes are watched across the desktop, so that claimKeyboard()
 * can return the keys to the field that last had them. The file chooser runs beside this and hands
 * its files to the model.
 */
#include "views/sheets/PromptOverlay.h"

#include "library/LibraryStore.h"
#include "library/MediaFileTypes.h"
#include "model/PlayerModel.h"
#include "ui/Fonts.h"
#include "ui/Palette.h"
#include "views/sheets/ConfirmPrompt.h"
#include "views/sheets/FileChooserBox.h"
#include "views/sheets/ImportSheet.h"
#include "views/sheets/InfoSheet.h"
#include "views/sheets/NamePrompt.h"
#include "views/sheets/NotePromptSheet.h"

namespace quenwick
{
namespace
{

juce::String deleteTracksBody (const PlayerModel& model)
{
    // Titles are listed in document order, three at most: four tracks A, B, C and D give "A, B,
    // C…". With no matching track the text starts directly at the explanation.
    juce::StringArray titles;
    if (model.getDeleteTracksPrompt().has_value())
        for (const auto& track : model.getDocument().tracks)
            if (model.getDeleteTracksPrompt()->count (track.id) > 0)
                titles.add (track.title);

    juce::String body;
    for (int i = 0; i < juce::jmin (3, titles.size()); ++i)
        body << (i > 0 ? ", " : "") << titles[i];
    if (titles.size() > 3)
        body << juce::String (juce::CharPointer_UTF8 ("\xe2\x80\xa6"));
    if (body.isNotEmpty())
        body << "\n\n";
    return body + "This removes the track and moves Quenwick's audio copy to the Trash. Files you originally dragged in are not touched.";
}

juce::String deleteLickBody (const PlayerModel& model)
{
    const auto name = model.getNoteDeletePrompt().has_value() ? model.getNoteDeletePrompt()->name : juce::String();
    return juce::String (juce::CharPointer_UTF8 ("\xe2\x80\x9c")) + name + juce::String (juce::CharPointer_UTF8 ("\xe2\x80\x9d"))
           + " will be removed from this track.\n\nThe audio is untouched, and Ctrl+Z brings the note back.";
}

// A group or note-group name: Save stores the typed name and commits; a rebuild keeps it.
struct NamePromptOperations
{
    // Pointers to members let one builder serve both kinds of group prompt, whose model methods
    // differ only in name.
    void (PlayerModel::*keep) (const juce::String&);
    void (PlayerModel::*commit)();
    void (PlayerModel::*cancel)();
};

std::unique_ptr<SheetBase> makeNamePrompt (PlayerModel& m, const GroupNamePrompt& prompt, NamePromptOperations operations,
                                           const juce::String& renameTitle, const juce::String& newTitle)
{
    // Used twice: by Save just before the commit, and as onKeep when the sheet is torn down for a
    // rebuild. The model is captured by reference, so it must outlive the sheet.
    auto keep = [&m, operations] (const juce::String& name) { (m.*operations.keep) (name); };

    auto sheet = std::make_unique<NamePrompt> (prompt.groupId.has_value() ? renameTitle : newTitle, prompt.name,
                                               [&m, keep, operations] (const juce::String& name) { keep (name); (m.*operations.commit)(); },
                                               [&m, operations] { (m.*operations.cancel)(); });
    sheet->onKeep = keep;
    return sheet;
}

} // namespace

PromptOverlay::PromptOverlay (PlayerModel& m) : model (m)
{
    setVisible (false);
    // Paired with the removal in the destructor; the desktop keeps a plain pointer to this
    // listener.
    juce::Desktop::getInstance().addFocusChangeListener (this);
}

PromptOverlay::~PromptOverlay()
{
    juce::Desktop::getInstance().removeFocusChangeListener (this);
}

PromptKind PromptOverlay::activePromptKind() const
{
    return pendingPromptKind (model);
}

std::unique_ptr<SheetBase> PromptOverlay::makeSheet (PromptKind k)
{
    auto& m = model;
    switch (k)
    {
        case PromptKind::importNaming: return std::make_unique<ImportSheet> (m);
        case PromptKind::editInfo:     return std::make_unique<InfoSheet> (m);
        case PromptKind::lickDetails:  return std::make_unique<NotePromptSheet> (m);

        case PromptKind::deleteTracks:
            return std::make_unique<ConfirmPrompt> ("Delete from library and disk?", deleteTracksBody (m), "Move Copy to Trash",
                                                    [&m] { m.commitTrackDelete(); },
                                                    [&m] { m.cancelTrackDelete(); });

        case PromptKind::deleteLick:
            return std::make_unique<ConfirmPrompt> ("Delete this note?", deleteLickBody (m), "Delete",
                                                    [&m] { m.commitNoteDelete(); },
                                                    [&m] { m.cancelNoteDelete(); });

        case PromptKind::groupName:
            // The prompt is dereferenced here, so this kind may be asked for only while its prompt
            // is pending. The same holds for the note group below.
            return makeNamePrompt (m, *m.getGroupNamePrompt(),
                                   { &PlayerModel::keepGroupNamePromptText, &PlayerModel::commitGroupNamePrompt,
                                     &PlayerModel::cancelGroupNamePrompt },
                                   "Rename Group", "New Group");

        case PromptKind::lickGroupName:
            return makeNamePrompt (m, *m.getNoteGroupNamePrompt(),
                                   { &PlayerModel::keepNoteGroupNamePromptText, &PlayerModel::commitNoteGroupNamePrompt,
                                     &PlayerModel::cancelNoteGroupNamePrompt },
                                   "Rename Note Group", "New Note Group");

        case PromptKind::linkTool:
            // With no maker, or an empty one, control falls through to the null return and
            // refresh() hides the overlay.
            if (const auto maker = sheetMakers.find (k); maker != sheetMakers.end() && maker->second)
                return maker->second (m);
            break;

        case PromptKind::none:
            break;
    }
    return nullptr;
}

void PromptOverlay::setSheetMaker (PromptKind k, SheetMaker maker)
{
    sheetMakers[k] = std::move (maker);
}

void PromptOverlay::showFileChooserIfAsked()
{
    // refresh() may run many times while the model is still choosing, so an open box is left as it
    // is.
    if (! model.isChoosingFilesToAdd() || (fileChooser != nullptr && fileChooser->isOpen()))
        return;

    const auto music = juce::File::getSpecialLocation (juce::File::userMusicDirectory);
    FileChooserBox::Options options;
    options.title = "Add audio to the Quenwick library (files are copied in)";
    // Falls back to the home directory where no music folder exists.
    options.start = music.isDirectory() ? music : juce::File::getSpecialLocation (juce::File::userHomeDirectory);
    options.patterns = importFilePatterns();
    options.folders = true;
    options.several = true;

    // The box calls back later, when the overlay may be gone, so it holds a SafePointer rather
    // than a bare this.
    fileChooser = std::make_unique<FileChooserBox> (options, [safe = juce::Component::SafePointer<PromptOverlay> (this)] (const juce::Array<juce::File>& chosen)
    {
        if (safe == nullptr)
            return;

        safe->model.addChosenFiles (chosen);

        // Let the closed box go (with its folder-watching thread) once its callback has returned.
        juce::MessageManager::callAsync ([safe, box = juce::Component::SafePointer<FileChooserBox> (safe->fileChooser.get())]
        {
            // By the time this runs another chooser may have taken the place of the closed one;
            // the comparison makes sure that only the box which called back is deleted.
            if (safe != nullptr && box != nullptr && safe->fileChooser.get() == box.getComponent())
                safe->fileChooser.reset();
        });
    });

    fileChooser->show (*getTopLevelComponent());
}

void PromptOverlay::refresh()
{
    showFileChooserIfAsked();

    const auto active = activePromptKind();

    // The import key joins the ids of all items in order, so a file joining the import changes it
    // although the kind stays the same. For other kinds it is empty.
    juce::String key;
    if (active == PromptKind::importNaming)
        for (const auto& item : *model.getImportNamingPrompt())
            key << item.id.toDashedString().toUpperCase() << ";";

    // Rebuilds for another kind, for a changed set of imported files, or when a prompt is active
    // but has no sheet yet, as when its maker was set after an earlier refresh(). Otherwise the
    // sheet stays, with its text and caret.
    const bool rebuild = active != kind || (sheet == nullptr && active != PromptKind::none)
                         || (active == PromptKind::importNaming && key != importKey);
    if (! rebuild)
        return;

    // Must be read before kind is overwritten below.
    const bool samePrompt = active == kind;
    std::optional<SheetBase::TypingPlace> place;

    if (sheet != nullptr)
    {
        // Text and caret live in the old sheet, so both are fetched before it is destroyed.
        sheet->keepTypedText();
        place = sheet->typingPlace();
    }

    kind = active;
    importKey = key;
    sheet.reset();
    // Focus notes about the old sheet must not carry over to the next one.
    firstFieldPending = false;
    resumePlace.reset();
    lastField = nullptr;

    if (active == PromptKind::none)
    {
        setVisible (false);
        return;
    }

    sheet = makeSheet (active);
    if (sheet == nullptr)
    {
        setVisible (false);
        return;
    }

    addAndMakeVisible (*sheet);
    setVisible (true);
    toFront (false);
    resized();

    firstFieldPending = true;
    // A caret place means something only in a sheet for the same kind of prompt; another kind
    // starts at its first field.
    if (samePrompt)
        resumePlace = place;
    claimKeyboard();
}

void PromptOverlay::claimKeyboard()
{
    if (sheet == nullptr || ! isShowing())
        return;

    const auto fieldHasKeys = [this]
    {
        auto* focused = juce::Component::getCurrentlyFocusedComponent();
        return focused != nullptr && sheet->isParentOf (focused);
    };

    // A field that already has the keys is left alone, so repeated calls do not disturb typing.
    if (fieldHasKeys())
        return;

    if (lastField != nullptr && lastField->isShowing() && sheet->isParentOf (lastField))
    {
        // Given back, not newly entered: typing goes on where it was, rather than over a
        // selected text (the window took the keys for a click on its menu bar, or for itself
        // when it came back).
        if (auto* field = dynamic_cast<TextField*> (lastField.getComponent()))
            field->grabKeyboardFocusKeepingCaret();
        else
            lastField->grabKeyboardFocus();
        if (fieldHasKeys())
            return;
    }
    else if (firstFieldPending)
    {
        // The remembered place is tried first. If there is none, or the sheet cannot resume there,
        // the first field is used.
        if (! (resumePlace.has_value() && sheet->resumeTyping (*resumePlace)))
            sheet->focusFirstField();
        if (fieldHasKeys())
            return;
    }

    // A sheet without fields takes Escape and Return itself.
    if (! sheet->hasKeyboardFocus (false))
        sheet->grabKeyboardFocus();
}

void PromptOverlay::focusOfChildComponentChanged (FocusChangeType)
{
    noteFocusedField();
}

void PromptOverlay::globalFocusChanged (juce::Component*)
{
    noteFocusedField();
}

void PromptOverlay::noteFocusedField()
{
    auto* focused = juce::Component::getCurrentlyFocusedComponent();
    // isParentOf is false for the sheet itself, so focus on the bare sheet does not count. Once a
    // field inside has the keys, the first-field request is fulfilled and the resume place is
    // spent.
    if (sheet != nullptr && focused != nullptr && sheet->isParentOf (focused))
    {
        lastField = focused;
        firstFieldPending = false;
        resumePlace.reset();
    }
}

void PromptOverlay::paint (juce::Graphics& g)
{
    g.fillAll (isDarkMode() ? juce::Colour (0xffd8dee9).withAlpha ((juce::uint8) 115)
                            : juce::Colour (0xff171717).withAlpha ((juce::uint8) 64));
}

void PromptOverlay::resized()
{
    if (sheet == nullptr)
        return;

    const int w = sheet->width;
    // Leaves at least 20 pixels above and below: a sheet 222 high keeps its height in a window of
    // 300 and starts at 39, while a window of 200 cuts it to 160, starting at 20. In very low
    // windows the height stops at 0.
    const int h = juce::jmax (0, juce::jmin (getHeight() - 40, sheet->sheetHeight()));
    sheet->setBounds ((getWidth() - w) / 2, (getHeight() - h) / 2, w, h);
}

} // namespace quenwick
