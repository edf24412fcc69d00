#pragma once

#include <functional>
#include <optional>
#include <utility>

#include <juce_gui_basics/juce_gui_basics.h>

namespace quenwick
{

// Hover, press and click of every flat button; the subclasses only paint. A click is a left
// or middle press released inside the button without leaving it in between.
class FlatButtonBase : public juce::Component,
                       public juce::SettableTooltipClient
{
public:
    std::function<void()> onClick;
    bool isHovered = false;
    bool isPressed = false;

    ~FlatButtonBase() override;
    void mouseEnter (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
};

// An icon without a background.
class IconButton : public FlatButtonBase
{
public:
    IconButton (int icon, float iconSize);
    ~IconButton() override;
    void paint (juce::Graphics&) override;

    int icon;
    float iconSize;
    float strokeScale = 1.0f;
    // Secondary ink, read from the palette when painting so that it follows a theme switch.
    bool isMuted = false;
    std::optional<juce::Colour> customColour;
};

// A rounded toggle with a short bold label.
class PillButton : public FlatButtonBase
{
public:
    explicit PillButton (juce::String text);
    ~PillButton() override;
    void paint (juce::Graphics&) override;
    int getIdealWidth() const;

    juce::String text;
    bool isActive = false;
    bool isMuted = false;
};

// A round button carrying one letter (the loop's A and B).
class TransportLetterCircle : public FlatButtonBase
{
public:
    explicit TransportLetterCircle (juce::String letter);
    ~TransportLetterCircle() override;
    void paint (juce::Graphics&) override;

    juce::String letter;
    int diameter = 30;
    bool isActive = false;
};

// A round transport button with an icon and an optional caption under it.
class TransportCircle : public FlatButtonBase
{
public:
    TransportCircle (int icon, int diameter, float iconSize);
    ~TransportCircle() override;
    void paint (juce::Graphics&) override;

    int icon;
    int diameter;
    float iconSize;
    juce::String caption;
    std::optional<juce::Colour> customFill;
    std::optional<juce::Colour> customIconColour;
};

// A small rounded text button, optionally with rotated text or a fixed width.
class SmallButton : public FlatButtonBase
{
public:
    explicit SmallButton (juce::String text);
    ~SmallButton() override;
    void paint (juce::Graphics&) override;
    void setText (const juce::String& newText);
    int getIdealWidth() const;

    juce::String text;
    bool isActive = false;
    float textAngleDegrees = 0.0f;
    int fixedWidth = 0;
};

// A thin horizontal slider: a 2-pixel track and an 11-pixel round thumb. Mouse only.
class LineSlider : public juce::Component,
                   public juce::SettableTooltipClient
{
public:
    LineSlider (double minimum, double maximum);
    ~LineSlider() override;

    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void mouseDoubleClick (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;

    // Clamped into the range (either order of minimum and maximum).
    void setValue (double v, bool notify = true);
    void setValueFromX (float x);

    std::function<void (double)> onValueChange;
    std::function<void (bool)> onDragStateChanged;
    std::function<void (const juce::MouseEvent&)> onDoubleClick;
    // Unset: the palette's ink of the theme current when painting.
    std::optional<juce::Colour> trackColour;
    std::optional<juce::Colour> customFill;
    std::optional<juce::Colour> customThumb;
    double minimum, maximum;
    double value;

private:
    double clampToRange (double v) const;
};

// One line of text in the UI font; never takes the mouse.
class InkLabel : public juce::Component
{
public:
    InkLabel (juce::String text, float fontHeight, int fontStyle);
    ~InkLabel() override;
    void paint (juce::Graphics&) override;

    void setText (const juce::String& newText);
    void setFont (float height, int style);
    int getTextWidth() const;

    juce::String text;
    float fontHeight;
    int fontStyle;
    int justification = juce::Justification::centredLeft;
    bool isMuted = false;
    std::optional<juce::Colour> customColour;
};

// A bar filled to the progress (at least a round stub) with a sheen sweeping every 1.4 s;
// its owner repaints it to animate it.
void drawProgressBar (juce::Graphics& g, juce::Rectangle<float> area, double progress, float cornerRadius);

// Smooths the progress a job reports. state is (shown, peak), both 0 when a job starts; a raw
// value below 0 means indeterminate and gives -1.
double easeProgress (std::pair<double, double>& state, double rawProgress);

// The whole pixels a text needs when wrapped to the width in the 11-pixel UI font, leading and
// trailing newlines counted as lines.
int measureTextHeight (const juce::String& text, float width);
float layoutTextHeight (const juce::String& text, float width);

} // namespace quenwick
