#pragma once

#include <memory>
#include <vector>

#include <juce_gui_basics/juce_gui_basics.h>

#include "ui/FlatWidgets.h"

namespace quenwick
{

// A library this build links, with its licence text.
struct Acknowledgement
{
    juce::String name;
    juce::String purpose;
    juce::String licenceLabel;
    juce::String licenceResource; // the embedded text's file name
};

std::vector<Acknowledgement> buildAcknowledgements();
juce::String buildVersionLine();

// The licence text embedded under the name, or empty text.
juce::String embeddedLicenceText (const juce::String& resourceName);

// Mark, name, version, description and the acknowledged libraries.
class AboutView : public juce::Component
{
public:
    class AckRow : public FlatButtonBase
    {
    public:
        explicit AckRow (const Acknowledgement& acknowledgement);
        ~AckRow() override;
        void paint (juce::Graphics&) override;

        juce::String name, purpose, licenceLabel;
        juce::String licenceText;
    };

    class AutoUpdateRow : public FlatButtonBase
    {
    public:
        AutoUpdateRow();
        ~AutoUpdateRow() override;
        void paint (juce::Graphics&) override;

        bool ticked = false;
    };

    AboutView();
    ~AboutView() override;

    int getPreferredHeight() const;
    void paint (juce::Graphics&) override;
    void resized() override;

    std::vector<std::unique_ptr<AckRow>> rows;
    std::unique_ptr<AutoUpdateRow> autoUpdateRow;
    std::unique_ptr<juce::Drawable> logo;
};

class AboutWindow : public juce::DocumentWindow
{
public:
    AboutWindow();
    ~AboutWindow() override;
    void closeButtonPressed() override;
    bool keyPressed (const juce::KeyPress& key) override;
};

// One About window at most: opened, or brought to the front.
void showAboutWindow();
// Deletes the About window and a licence dialog opened from it.
void closeAboutWindow();
AboutWindow* getAboutWindow();

void showLicenceText (AboutView::AckRow& row);
void toggleAutoUpdateCheck (AboutView::AutoUpdateRow& row);
// The licence dialog that is open, or null.
juce::DialogWindow* getLicenceDialog();

} // namespace quenwick
