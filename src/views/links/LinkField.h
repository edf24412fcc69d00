#pragma once

#include <functional>
#include <optional>
#include <utility>

#include <juce_gui_basics/juce_gui_basics.h>

#include "model/PlayerModel.h"
#include "ui/FlatWidgets.h"
#include "ui/TextField.h"

namespace quenwick
{

// The sidebar's 28-pixel field where a web link is pasted. Return hands the text to the model's
// link import; while a link or tool job runs, the model's status line, a progress bar and a
// cancel button take the editor's place. It follows the model's change messages itself, so its
// owner only has to place it; the model must outlive it.
class LinkField : public juce::Component,
                  public juce::SettableTooltipClient,
                  private juce::Timer,
                  private juce::ChangeListener
{
public:
    explicit LinkField (PlayerModel* model);
    ~LinkField() override;

    void refresh();
    void applyTheme();
    void submit();

    // The menu's update: the outcome becomes the sidebar's notice.
    void updateYtDlp();

    void mouseDown (const juce::MouseEvent&) override;
    void resized() override;
    void paint (juce::Graphics&) override;
    void focusOfChildComponentChanged (FocusChangeType) override;

    // The field's own right-button entries, also offered under the editor's Cut, Copy and Paste.
    void addMenuItems (juce::PopupMenu& menu);

    bool isBusy() const { return ! editor.isVisible(); }

    class LinkEditor : public TextField
    {
    public:
        std::function<void (juce::PopupMenu&)> addFieldItems;
        void addPopupMenuItems (juce::PopupMenu& menu, const juce::MouseEvent* e) override;
        void mouseDown (const juce::MouseEvent&) override;
    };

    LinkEditor editor;
    PlayerModel* model;
    IconButton cancelButton;
    std::pair<double, double> progressState { 0.0, 0.0 };
    double shownProgress = -1.0;
    std::optional<juce::String> statusShown;

    static constexpr int height = 28;

private:
    void timerCallback() override;
    void changeListenerCallback (juce::ChangeBroadcaster*) override;

    bool themeIsDark = false;

    JUCE_DECLARE_NON_COPYABLE (LinkField)
};

} // namespace quenwick
