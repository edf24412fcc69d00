#include <gtest/gtest.h>

#include "ui/Menus.h"
#include "ui/Palette.h"
#include "ui/UiTestUtils.h"

namespace quenwick
{
namespace
{

using test::mouseAt;
using test::renderComponent;
using test::ScopedTheme;

TEST (Menus, SwatchRowIsOneCustomItemWithResultOne)
{
    juce::PopupMenu menu;
    menu.addItem (2, "Rename");
    int picked = -1;
    Menus::addSwatchRow (menu, 4, juce::Colour (0xff112233), [&] (int label) { picked = label; });
    menu.addItem (3, "Delete");

    std::vector<const juce::PopupMenu::Item*> items;
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
        items.push_back (&it.getItem());

    ASSERT_EQ (items.size(), 3u);
    const auto& row = *items[1];
    EXPECT_EQ (row.itemID, 1);
    EXPECT_TRUE (row.text.isEmpty());
    EXPECT_EQ (row.subMenu, nullptr);
    ASSERT_NE (row.customComponent, nullptr);
    EXPECT_FALSE (row.customComponent->isTriggeredAutomatically());

    auto* swatches = dynamic_cast<Menus::SwatchRow*> (row.customComponent.get());
    ASSERT_NE (swatches, nullptr);
    EXPECT_EQ (swatches->currentLabel, 4);
    EXPECT_EQ (swatches->defaultColour, juce::Colour (0xff112233));
    EXPECT_EQ (swatches->hoverIndex, -1);
    EXPECT_EQ (swatches->getMouseCursor(), juce::MouseCursor (juce::MouseCursor::PointingHandCursor));

    int w = 0, h = 0;
    swatches->getIdealSize (w, h);
    EXPECT_EQ (w, 218);
    EXPECT_EQ (h, 26);

    swatches->onPick (6);
    EXPECT_EQ (picked, 6);
}

TEST (Menus, SwatchHitTest)
{
    Menus::SwatchRow row (0, std::nullopt, nullptr);
    row.setSize (218, 26);

    struct Case
    {
        int x, y, index;
    };

    const Case cases[] = {
        { 10, 13, 0 },  { 12, 13, 0 },  { 31, 13, 0 },  { 32, 13, 1 },   { 97, 13, 3 },  { 98, 13, 4 },
        { 207, 13, 8 }, { 208, 13, -1 }, { 217, 13, -1 },
        // Left of the first swatch, down to -11, still counts as swatch 0.
        { 9, 13, 0 },   { 0, 13, 0 },   { -11, 13, 0 }, { -12, 13, -1 },
        // The whole height, the gap below the swatches included, and the bottom edge itself.
        { 50, 0, 1 },   { 50, 25, 1 },  { 50, 26, 1 },  { 50, 27, -1 },  { 50, -1, -1 },
    };

    for (const auto& c : cases)
        EXPECT_EQ (row.swatchAt ({ c.x, c.y }), c.index) << c.x << "," << c.y;
}

TEST (Menus, SwatchRowMouse)
{
    std::vector<int> picks;
    Menus::SwatchRow row (3, std::nullopt, [&] (int label) { picks.push_back (label); });
    row.setSize (218, 26);

    // Hover follows the mouse and clears when it leaves.
    row.mouseMove (mouseAt (row, { 97.0f, 13.0f }, {}));
    EXPECT_EQ (row.hoverIndex, 3);
    row.mouseMove (mouseAt (row, { 98.0f, 13.0f }, {}));
    EXPECT_EQ (row.hoverIndex, 4);
    row.mouseMove (mouseAt (row, { 300.0f, 13.0f }, {}));
    EXPECT_EQ (row.hoverIndex, -1);
    row.mouseMove (mouseAt (row, { 15.0f, 13.0f }, {}));
    EXPECT_EQ (row.hoverIndex, 0);
    row.mouseExit (mouseAt (row, { 15.0f, 40.0f }, {}));
    EXPECT_EQ (row.hoverIndex, -1);

    // Releasing on the current label clears it, on another picks it, on swatch 0 always 0;
    // outside the valid area nothing happens.
    for (auto [x, y] : { std::pair (80, 13), std::pair (100, 13), std::pair (14, 13), std::pair (190, 25),
                         std::pair (208, 13), std::pair (-12, 13), std::pair (50, 27), std::pair (50, -2) })
        row.mouseUp (mouseAt (row, { (float) x, (float) y }, {}));

    EXPECT_EQ (picks, (std::vector<int> { 0, 4, 0, 8 }));

    // With no label set, swatch 0 gives 0 too.
    std::vector<int> fromNone;
    Menus::SwatchRow none (0, std::nullopt, [&] (int label) { fromNone.push_back (label); });
    none.setSize (218, 26);
    none.mouseUp (mouseAt (none, { 14.0f, 13.0f }, {}));
    none.mouseUp (mouseAt (none, { 36.0f, 13.0f }, {}));
    EXPECT_EQ (fromNone, (std::vector<int> { 0, 1 }));
}

TEST (Menus, SwatchRowPaint)
{
    ScopedTheme theme (true);

    // Swatch i sits at (12 + 22 i, 4); (12, 13) inside a swatch is off its diagonal and tick.
    const auto swatchPixel = [] (const juce::Image& image, int i) { return image.getPixelAt (12 + 22 * i + 12, 4 + 13); };

    Menus::SwatchRow row (2, std::nullopt, nullptr);
    row.setSize (218, 26);
    auto image = renderComponent (row);
    for (int i = 1; i <= 8; ++i)
        EXPECT_EQ (swatchPixel (image, i), *labelColour (i)) << i;
    EXPECT_EQ (swatchPixel (image, 0).getAlpha(), 0);
    // The diagonal of "no colour" in swatch 0, the tick in the current swatch only.
    EXPECT_GT (image.getPixelAt (12 + 8, 4 + 9).getAlpha(), 100);
    EXPECT_LT (image.getPixelAt (12 + 44 + 6, 4 + 12).getBrightness(), 0.3f);
    EXPECT_EQ (image.getPixelAt (12 + 66 + 6, 4 + 12), *labelColour (3));

    // No hover ring until the mouse is over a swatch; then around that swatch only.
    const auto ringPixel = [] (const juce::Image& img, int i) { return img.getPixelAt (22 * i + 21, 2); };
    EXPECT_EQ (ringPixel (image, 5).getAlpha(), 0);
    row.mouseMove (mouseAt (row, { 22.0f * 5 + 20, 13.0f }, {}));
    EXPECT_EQ (row.hoverIndex, 5);
    image = renderComponent (row);
    EXPECT_GT (ringPixel (image, 5).getAlpha(), 40);
    EXPECT_EQ (ringPixel (image, 4).getAlpha(), 0);

    // A default colour fills swatch 0; with a label outside 0..8 no swatch is ticked.
    Menus::SwatchRow withDefault (12, juce::Colour (0xff336699), nullptr);
    withDefault.setSize (218, 26);
    const auto defaulted = renderComponent (withDefault);
    EXPECT_EQ (swatchPixel (defaulted, 0), juce::Colour (0xff336699));
    EXPECT_EQ (defaulted.getPixelAt (12 + 8, 4 + 9), juce::Colour (0xff336699));
    for (int i = 1; i <= 8; ++i)
        EXPECT_EQ (defaulted.getPixelAt (12 + 22 * i + 6, 4 + 12), *labelColour (i)) << i;

    Menus::SwatchRow noneTicked (0, std::nullopt, nullptr);
    noneTicked.setSize (218, 26);
    EXPECT_LT (renderComponent (noneTicked).getPixelAt (12 + 6, 4 + 12).getBrightness(), 0.3f);
}

} // namespace
} // namespace quenwick
