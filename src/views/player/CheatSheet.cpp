#include "views/player/CheatSheet.h"

#include "model/PlayerModel.h"
#include "ui/DesktopAreas.h"
#include "ui/DismissalClickGuard.h"
#include "ui/Fonts.h"
#include "ui/Palette.h"

namespace quenwick
{
namespace
{

// Blocks of rows side by side are this far apart.
constexpr int blockGap = 24;

juce::String utf8 (const char* text)
{
    return juce::String (juce::CharPointer_UTF8 (text));
}

// Keeps the model's flag in step with the call-out that holds it.
class SheetHolder : public CheatSheetView
{
public:
    explicit SheetHolder (PlayerModel& m) : model (&m) {}

    ~SheetHolder() override
    {
        boxClosed();
    }

    PlayerModel* getModel() const { return model.get(); }

    // Once, when its box goes out of sight: a box closed by a click outside or Escape clears the
    // flag. By the time the box is deleted a new one may have set it, which is not this one's to clear.
    void boxClosed()
    {
        if (std::exchange (closed, true))
            return;

        if (auto* m = model.get())
            m->setCheatSheetVisible (false);
    }

private:
    juce::WeakReference<PlayerModel> model;
    bool closed = false;
};

struct HolderOwner
{
    std::unique_ptr<SheetHolder> holder;
};

// A call-out that owns its sheet, so that deleting the box deletes everything at once.
class CheatSheetCallOut : private HolderOwner,
                          public juce::CallOutBox
{
public:
    CheatSheetCallOut (PlayerModel& model, juce::Component& targetComponent)
        : HolderOwner { std::make_unique<SheetHolder> (model) },
          juce::CallOutBox (*holder, targetComponent.getScreenBounds(), nullptr),
          target (targetComponent.getScreenBounds()),
          anchor (&targetComponent)
    {
        setName (CheatSheetView::headerText());

        // A window is a rectangle unless a compositor blends it with what lies below: the
        // corners beside the rounded shape would show black. Without one the box is square.
        if (juce::Desktop::canUseSemiTransparentWindows())
            addToDesktop (juce::ComponentPeer::windowIsTemporary | juce::ComponentPeer::windowIsSemiTransparent);
        else
            setArrowSize (0.0f);
    }

    bool isSquare() const { return ! juce::Desktop::canUseSemiTransparentWindows(); }

    // Inside what panels and docks leave free of the target's display (the framework would take
    // the whole screen), the sheet laid out for its height.
    void fitIntoFreeArea()
    {
        const auto free = userAreaAt (target, currentDisplayAreas());
        if (free.isEmpty())
            return;
        holder->fitHeight (free.getHeight() - 2 * getBorderSize());
        updatePosition (target, free);
    }

    void paint (juce::Graphics& g) override
    {
        if (! isSquare())
        {
            juce::CallOutBox::paint (g);
            return;
        }

        g.fillAll (Palette::surface());
        g.setColour (Palette::border());
        g.drawRect (getLocalBounds(), 1);
    }

    bool keyPressed (const juce::KeyPress& key) override
    {
        // The box has the keys while it is open: the key that opened it closes it (and a repeat
        // of that key, as a held key sends, leaves it closed).
        if (key.getTextCharacter() == '?')
        {
            if (auto* model = holder->getModel(); model != nullptr && model->isCheatSheetVisible())
                toggleCheatSheet (*model);
            return true;
        }

        if (key.isKeyCode (juce::KeyPress::escapeKey))
        {
            dismiss();
            return true;
        }

        // The sheet lists F11, and being modal it would swallow it: the window changes its size,
        // so the sheet, which points at a place in it, closes first.
        if (key.getKeyCode() == juce::KeyPress::F11Key && ! key.getModifiers().isAnyModifierKeyDown())
        {
            // As the framework hands an unused key on: the component it points at, then its parents.
            juce::Component::SafePointer<juce::Component> from (anchor);
            dismiss();
            for (auto* c = from.getComponent(); c != nullptr; c = c->getParentComponent())
                if (c->keyPressed (key))
                    break;
            return true;
        }
        return juce::CallOutBox::keyPressed (key);
    }

    void visibilityChanged() override
    {
        juce::CallOutBox::visibilityChanged();
        if (isVisible())
            shown = true;
        else if (shown)
            holder->boxClosed();
    }

    // The framework brings the box to the front a tenth of a second after making it, and that
    // maps its window whether the box is still shown or not: a box closed first (quickly, or
    // while the message thread was busy) came back until deleted, and took the keys typed then.
    // Its timer is stopped through the framework's private base, as the framework's own does.
    void timerCallback() override
    {
        ((juce::Timer*) this)->stopTimer();
        if (isVisible())
            toFront (true);
    }

    void inputAttemptWhenModal() override
    {
        // The framework also calls this when the main window was only restacked or repositioned
        // by its window manager; a click elsewhere has a button down.
        if (juce::ModifierKeys::currentModifiers.isAnyMouseButtonDown())
            juce::CallOutBox::inputAttemptWhenModal();
    }

private:
    juce::Rectangle<int> target;
    juce::Component::SafePointer<juce::Component> anchor;
    bool shown = false;
};

} // namespace

CheatSheetView::CheatSheetView()
{
    const char* table[][2] = {
        { "Space", "play / stop, back to start" },
        { "\xe2\x86\x90 / \xe2\x86\x92", "seek \xe2\x88\x92" "5s / +5s" },
        { "\xe2\x87\xa7\xe2\x86\x90 / \xe2\x87\xa7\xe2\x86\x92", "seek \xe2\x88\x92" "1s / +1s" },
        { "\xe2\x86\x91 / \xe2\x86\x93", "speed +5% / \xe2\x88\x92" "5%" },
        { "\xe2\x86\x91 / \xe2\x86\x93 over sidebar", "previous / next track" },
        { "G", "group the selected tracks" },
        { "\xe2\x8c\x98R", "record system audio / stop & save" },
        { "click note tag", "loop + play that passage" },
        { "\xe2\x8c\x98Z", "undo \xe2\x80\x94 deletes and renames" },
        { "\xe2\x8c\x98\xe2\x86\x91 / \xe2\x8c\x98\xe2\x86\x93", "semitone up / down" },
        { "\xe2\x8c\xa5\xe2\x86\x91 / \xe2\x8c\xa5\xe2\x86\x93", "cents +1 / \xe2\x88\x92" "1" },
        { "[ / ]", "set loop start / end at playhead" },
        { "L", "toggle loop" },
        { "M / \xe2\x87\xa7M", "drop marker / remove nearest" },
        { "1\xe2\x80\x93" "9", "jump to marker n" },
        { "hover marker/note", "shows \xc3\x97 to delete" },
        { "drag marker", "move it along the track" },
        { "F", "zoom to loop / back to fit" },
        { "V", "show / hide the video (tracks imported from one)" },
        { "\xe2\x8c\x98+ / \xe2\x8c\x98\xe2\x88\x92", "zoom waveform at playhead" },
        { "Home / End", "jump to start / end" },
        { "\xe2\x8c\xa5\xe2\x86\x90 / \xe2\x8c\xa5\xe2\x86\x92", "nudge nearest loop edge \xe2\x88\x93" "100ms" },
        { "0", "reset speed to 100%" },
        { "\xe2\x8c\x98" "0", "reset pitch to 0" },
        { "\xe2\x8c\x98L", "jump to loop start" },
        { "\xe2\x8c\x98O", "add audio files" },
        { "\xe2\x86\xa9", "edit track info (song/soloist/instrument/year)" },
        { "dbl-click track", "play it from where you left off" },
        { "\xe2\x8c\xab", "delete selected note, else the track (both gated)" },
        { "drag waveform", "select a section \xe2\x86\x92 loops it" },
        { "n", "save the selection as a note" },
        { "right-click selection", "Save Selection as New Track\xe2\x80\xa6 (one per solo)" },
        { "drag inside loop", "slide the whole loop" },
        { "\xe2\x8c\xa5-drag inside loop", "draw a new selection instead" },
        { "pinch / scroll \xe2\x86\x95", "zoom waveform at pointer" },
        { "scroll \xe2\x86\x94 / middle-drag", "pan zoomed waveform" },
        { "dbl-click waveform", "zoom to loop / back to fit" },
        { "Esc in search", "clear it and hand the keyboard back" },
        { "notes viewer", "click plays \xc2\xb7 dbl-click opens \xc2\xb7 F fits \xc2\xb7 Esc back" },
        { "F11", "full screen" },
        { "?", "this cheat sheet" },
    };

    for (const auto& row : table)
    {
        auto keys = utf8 (row[0]).replace (utf8 ("\xe2\x8c\x98"), "Ctrl+").replace (utf8 ("\xe2\x8c\xa5"), "Alt+");
        rows.emplace_back (keys, utf8 (row[1]));
    }

    // The key column at least 92 wide, and each column as wide as its widest text, so that none
    // is cut short.
    float widestKeys = 92.0f, widestDescription = 0.0f;
    for (const auto& [keys, description] : rows)
    {
        widestKeys = juce::jmax (widestKeys, getUiFont (10.0f, FontStyle::bold).getStringWidthFloat (keys));
        widestDescription = juce::jmax (widestDescription, getUiFont (10.0f).getStringWidthFloat (description));
    }
    keyColumnWidth = (int) std::ceil (widestKeys);
    descriptionColumnWidth = (int) std::ceil (widestDescription);

    setSize (getPreferredWidth(), getPreferredHeight());
}

CheatSheetView::~CheatSheetView() = default;

juce::String CheatSheetView::headerText()
{
    return "Keys";
}

juce::String CheatSheetView::footerText()
{
    return utf8 ("Shortcuts are inert while typing \xe2\x80\x94 except space,\nwhich always works with the pointer over the waveform");
}

int CheatSheetView::getKeyColumnWidth() const
{
    return keyColumnWidth;
}

int CheatSheetView::getPreferredWidth() const
{
    return blockWidth() + 28;
}

int CheatSheetView::getPreferredHeight() const
{
    return 16 * (int) rows.size() + 78;
}

int CheatSheetView::blockWidth() const
{
    return descriptionColumnWidth + keyColumnWidth + 14;
}

int CheatSheetView::rowsPerBlock() const
{
    return ((int) rows.size() + blocks - 1) / blocks;
}

void CheatSheetView::fitHeight (int maximumHeight)
{
    const int rowsThatFit = juce::jmax (1, (maximumHeight - 78) / 16);
    blocks = juce::jlimit (1, juce::jmax (1, (int) rows.size()), ((int) rows.size() + rowsThatFit - 1) / rowsThatFit);
    setSize (blocks * blockWidth() + (blocks - 1) * blockGap + 28, 16 * rowsPerBlock() + 78);
}

void CheatSheetView::paint (juce::Graphics& g)
{
    g.fillAll (Palette::surface());

    const int iw = juce::jmax (getWidth() - 28, 0);
    int y = 14;
    int rest = juce::jmax (getHeight() - 28, 0);
    const auto take = [&] (int wanted)
    {
        const int h = juce::jmin (wanted, rest);
        const int top = y;
        y += h;
        rest -= h;
        return std::make_pair (top, h);
    };

    const auto [headerY, headerH] = take (16);
    g.setColour (Palette::mutedInk());
    g.setFont (getUiFont (10.0f, FontStyle::bold));
    g.drawText (headerText(), 14, headerY, iw, headerH, juce::Justification::centredLeft, true);
    take (2);

    const int keyWidth = juce::jmin (iw, getKeyColumnWidth());
    const int gap = juce::jmin (iw - keyWidth, 10);
    const int descriptionWidth = blocks == 1 ? iw - keyWidth - gap : descriptionColumnWidth;
    const int rowsTop = y;
    int blockBottom = y;

    g.setColour (Palette::ink());
    for (size_t i = 0; i < rows.size(); ++i)
    {
        const int block = (int) i / rowsPerBlock();
        if ((int) i % rowsPerBlock() == 0)
        {
            y = rowsTop;
            rest = juce::jmax (getHeight() - 14 - rowsTop, 0);
        }

        const auto [rowY, rowH] = take (16);
        if (rowH <= 0)
            continue;
        const int x = 14 + block * (blockWidth() + blockGap);
        const auto& [keys, description] = rows[i];
        g.setFont (getUiFont (10.0f, FontStyle::bold));
        g.drawText (keys, x, rowY, keyWidth, rowH, juce::Justification::centredLeft, true);
        g.setFont (getUiFont (10.0f));
        g.drawText (description, x + keyWidth + gap, rowY, descriptionWidth, rowH, juce::Justification::centredLeft, true);
        blockBottom = juce::jmax (blockBottom, y);
    }

    y = blockBottom;
    rest = juce::jmax (getHeight() - 14 - y, 0);
    take (4);
    const auto [footerY, footerH] = take (28);
    g.setColour (Palette::mutedInk());
    g.setFont (getUiFont (10.0f));
    g.drawFittedText (footerText(), 14, footerY, iw, footerH, juce::Justification::topLeft, 2);
}

void toggleCheatSheet (PlayerModel& model)
{
    model.setCheatSheetVisible (! model.isCheatSheetVisible());
}

juce::Component::SafePointer<juce::CallOutBox> showCheatSheet (PlayerModel& model, juce::Component& target)
{
    auto* box = new CheatSheetCallOut (model, target);
    box->setLookAndFeel (&target.getLookAndFeel());
    box->sendLookAndFeelChange();
    box->setVisible (true);
    // Modal so that a click outside or Escape dismisses it; the modal manager deletes it then.
    // The click that dismisses it does nothing else, wherever it lands.
    box->fitIntoFreeArea();
    box->setDismissalMouseClicksAreAlwaysConsumed (true);
    DismissalClickGuard::guard (*box, *target.getTopLevelComponent());
    box->enterModalState (true, nullptr, true);
    return box;
}

void dismissCheatSheet (juce::Component::SafePointer<juce::CallOutBox>& box)
{
    if (auto* b = box.getComponent())
        b->dismiss();
    box = nullptr;
}

void deleteCheatSheet (juce::Component::SafePointer<juce::CallOutBox>& box)
{
    delete box.getComponent();
    box = nullptr;
}

} // namespace quenwick
