#include "app/MainLayout.h"

namespace quenwick
{

MainLayout computeMainLayout (int width, int height, bool notesPanelVisible)
{
    using juce::jmax;
    using juce::jmin;

    MainLayout layout;
    const int wi = jmax (width - 20, 0);
    const int hi = jmax (height - 20, 0);

    const int s = jmin (wi, 260);
    layout.sidebar = { 10, 10, s, hi };

    int r = wi - s;
    const int g = jmin (r, 10);
    r -= g;

    if (notesPanelVisible)
    {
        const int n = jmin (r, 220);
        layout.notesPanel = { 10 + s + g + r - n, 10, n, hi };
        r -= n;
        r -= jmin (r, 10);
    }

    layout.waveformPanel = { 10 + s + g, 10, r, hi };
    layout.notesViewer = { 10, 10, wi, hi };
    layout.overlays = { 0, 0, jmax (width, 0), jmax (height, 0) };

    // Where the notes panel shows its viewer button, as if the panel were laid out, so that the
    // viewer's own button lands on the same spot.
    const int c = jmin (wi, 220);
    const int hp = jmax (hi - 2, 0);
    const juce::Rectangle<int> slot { 10 + wi - c + 11, 10 + hp - jmin (hp, 74) + 1, jmax (c - 22, 0), jmin (hp, 40) };
    layout.viewerToggleSlot = slot - layout.notesViewer.getPosition();

    return layout;
}

} // namespace quenwick
