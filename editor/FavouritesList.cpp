/*
 * Shows favourites as fixed-height rows and turns clicks on them into calls to play, remove or
 * rename. It changes no favourite itself: that is left to the handlers, and a new state comes in
 * through `setItems`. Hit tests, painting and the name field share the same area functions, so
 * what is drawn and what is clicked agree. One text field is moved from row to row, and its
 * visibility is what tells whether a rename is open. The rename follows its favourite by throw,
 * since an index may shift when the list is replaced.
 */
#include "FavouritesList.h"

#include "IconButton.h"
#include "Neon.h"

namespace tumbrix
{

namespace
{
    constexpr int rowInsetX = 10;
    constexpr int iconSide = 20;
    constexpr int iconGap = 4;
    constexpr int nameTop = 4, nameHeight = 17;
    constexpr int detailTop = 20, detailHeight = 14;
    constexpr int playingBarWidth = 3;
    constexpr int nameFieldMargin = 2; // the name field reaches a little beyond the name, for its rim
    constexpr float nameSize = 13.0f, detailSize = 11.0f;
    constexpr float rowRadius = 5.0f;
    constexpr juce::uint8 hoverAlpha = 0x66, playingAlpha = 0x99, separatorAlpha = 0x14;

    // The name is left out of both comparisons: a favourite is known by roll, wild and twin, so it
    // is still recognised after it has been renamed.
    bool isThrowOf (const Favourite& f, const Throw& t) { return f.roll == t.roll && f.wild == t.wild && f.twin == t.twin; }
    bool sameThrow (const Favourite& a, const Favourite& b) { return a.roll == b.roll && a.wild == b.wild && a.twin == b.twin; }
} // namespace

FavouritesList::FavouritesList()
{
    setMouseClickGrabsKeyboardFocus (false);
    setWantsKeyboardFocus (false);

    nameField.setFont (neon::font (nameSize, "Medium"));
    nameField.setInputRestrictions (Favourites::maxNameLength);
    nameField.setSelectAllWhenFocused (true);
    nameField.setIndents (nameFieldMargin, 0);
    nameField.setColour (juce::TextEditor::focusedOutlineColourId, neon::Pal::orange);
    nameField.setTextToShowWhenEmpty ("No name", neon::Pal::dim);
    nameField.addListener (this);
    addChildComponent (nameField);
}

// The field is a member and outlives this body, so it is detached first and cannot call back into
// a list that is being taken apart.
FavouritesList::~FavouritesList() { nameField.removeListener (this); }

void FavouritesList::setItems (const std::vector<Favourite>& favourites)
{
    items = favourites;
    // The width is kept as the owner set it; three rows make the height 3 * 38 = 114.
    setSize (getWidth(), (int) items.size() * rowHeight);

    if (renaming >= 0)
    {
        // The favourite being renamed may have moved, or gone, with another instance's change.
        renaming = -1;

        for (size_t i = 0; i < items.size(); ++i)
            if (sameThrow (items[i], renamed))
                renaming = (int) i;

        if (renaming < 0)
            stopRename();
        else
            nameField.setBounds (nameArea (renaming).expanded (nameFieldMargin));
    }

    // An empty list gives -1, the value for no row.
    hovered = juce::jmin (hovered, (int) items.size() - 1);
    repaint();
}

void FavouritesList::setPlaying (const Throw& playing)
{
    if (playing == playingThrow)
        return;

    playingThrow = playing;
    repaint();
}

juce::Rectangle<int> FavouritesList::rowArea (int index) const { return { 0, index * rowHeight, getWidth(), rowHeight }; }

juce::Rectangle<int> FavouritesList::removeArea (int index) const
{
    const auto row = rowArea (index);
    // In a list 300 wide the cross covers x 270 to 290 and the pencil, 24 further left, 246 to
    // 266; the name runs from 10 to 242 and so stops 4 short of the pencil.
    return { row.getRight() - rowInsetX - iconSide, row.getCentreY() - iconSide / 2, iconSide, iconSide };
}

juce::Rectangle<int> FavouritesList::nameArea (int index) const
{
    const auto row = rowArea (index);
    return { row.getX() + rowInsetX, row.getY() + nameTop, row.getWidth() - 2 * rowInsetX - 2 * (iconSide + iconGap), nameHeight };
}

juce::Rectangle<int> FavouritesList::renameArea (int index) const { return removeArea (index) - juce::Point<int> (iconSide + iconGap, 0); }

int FavouritesList::rowAt (juce::Point<int> p) const
{
    // Negative y must be caught before the division, which rounds towards zero: -5 / 38 is 0 and
    // would name the first row.
    if (p.y < 0 || p.x < 0 || p.x >= getWidth())
        return -1;

    const int row = p.y / rowHeight;
    return row < (int) items.size() ? row : -1;
}

void FavouritesList::paint (juce::Graphics& g)
{
    const auto clip = g.getClipBounds();
    const int first = juce::jmax (0, clip.getY() / rowHeight);
    // Inclusive, so a clip that ends exactly on a row's border takes one row more than needed. An
    // empty list gives -1 and the loop does not run.
    const int last = juce::jmin ((int) items.size() - 1, clip.getBottom() / rowHeight);

    for (int i = first; i <= last; ++i)
    {
        const auto& f = items[(size_t) i];
        const auto row = rowArea (i);
        const bool playing = isThrowOf (f, playingThrow);

        if (playing || i == hovered)
        {
            g.setColour (neon::Pal::glassHi.withAlpha (playing ? playingAlpha : hoverAlpha));
            g.fillRoundedRectangle (row.toFloat().reduced (1.0f), rowRadius);
        }

        if (playing)
        {
            g.setColour (neon::Pal::orange);
            g.fillRoundedRectangle (row.withWidth (playingBarWidth).reduced (0, 6).toFloat(), 1.5f);
        }

        g.setColour (juce::Colours::white.withAlpha (separatorAlpha));
        g.fillRect (row.getX() + rowInsetX, row.getBottom() - 1, row.getWidth() - 2 * rowInsetX, 1);

        const auto name = nameArea (i);

        // The open field shows the name itself, so the row leaves it out.
        if (i != renaming || ! isRenaming())
        {
            g.setFont (neon::font (nameSize, "Medium"));
            g.setColour (f.name.isEmpty() ? neon::Pal::dim : neon::Pal::text);
            g.drawText (f.name.isEmpty() ? "No name" : f.name, name, juce::Justification::centredLeft, true);
        }

        g.setFont (neon::font (detailSize, "Medium"));
        g.setColour (playing ? neon::Pal::orange : neon::Pal::dim);
        g.drawText (Favourites::describe (f.roll, f.wild, f.twin), name.withY (row.getY() + detailTop).withHeight (detailHeight), juce::Justification::centredLeft, true);

        // The row's two buttons show where the pointer is, and always on the playing row.
        if (i == hovered || playing)
        {
            IconButton::drawIcon (g, IconButton::Icon::pencil, renameArea (i).toFloat(), neon::Pal::dim, false);
            IconButton::drawIcon (g, IconButton::Icon::close, removeArea (i).toFloat(), neon::Pal::dim, false);
        }
    }
}

void FavouritesList::setHovered (int row)
{
    if (row == hovered)
        return;

    if (hovered >= 0)
        repaint (rowArea (hovered));

    hovered = row;

    if (hovered >= 0)
        repaint (rowArea (hovered));
}

void FavouritesList::mouseMove (const juce::MouseEvent& e) { setHovered (rowAt (e.getPosition())); }

void FavouritesList::mouseExit (const juce::MouseEvent&) { setHovered (-1); }

void FavouritesList::mouseUp (const juce::MouseEvent& e)
{
    const int row = rowAt (e.getPosition());

    // The second release of a double-click does nothing here: the first has already acted, and
    // after a removal another favourite may lie under the pointer. A double-click on a name
    // therefore plays the throw once, then opens the field.
    if (row < 0 || e.mouseWasDraggedSinceMouseDown() || e.getNumberOfClicks() > 1)
        return;

    // A copy: the handler may change the list that holds it.
    const auto f = items[(size_t) row];

    if (removeArea (row).contains (e.getPosition()))
    {
        if (onRemove)
            onRemove (f);
    }
    else if (renameArea (row).contains (e.getPosition()))
    {
        startRename (row);
    }
    else if (onPlay)
    {
        onPlay (f);
    }
}

void FavouritesList::mouseDoubleClick (const juce::MouseEvent& e)
{
    const int row = rowAt (e.getPosition());

    // The cross is left out so that two quick clicks on it do not open the name field on the row
    // that moved up.
    if (row >= 0 && ! removeArea (row).contains (e.getPosition()))
        startRename (row);
}

juce::String FavouritesList::getTooltip()
{
    const auto p = getMouseXYRelative();
    const int row = rowAt (p);

    if (row < 0)
        return {};

    if (removeArea (row).contains (p))
        return "Remove this favourite.";

    if (renameArea (row).contains (p))
        return "Name this favourite (up to " + juce::String (Favourites::maxNameLength) + " characters); Return keeps the name.";

    return "Play this throw: its roll, wild and twin. MIX, OUTPUT and LEVEL MATCH stay as they are.";
}

void FavouritesList::startRename (int index)
{
    if (index < 0 || index >= (int) items.size())
        return;

    renaming = index;
    // A copy, so that the rename still knows its favourite when `setItems` replaces the rows.
    renamed = items[(size_t) index];
    nameField.setBounds (nameArea (index).expanded (nameFieldMargin));
    nameField.setText (renamed.name, juce::dontSendNotification);
    // Shown before it is given the keys, since a hidden component cannot take the keyboard focus.
    nameField.setVisible (true);
    nameField.grabKeyboardFocus();
    nameField.selectAll();
    repaint (rowArea (index));
}

void FavouritesList::stopRename()
{
    if (! isRenaming())
        return;

    // Hidden first: giving the keys away reports a loss of focus, which comes back here.
    nameField.setVisible (false);

    if (renaming >= 0)
        repaint (rowArea (renaming));

    renaming = -1;
}

void FavouritesList::textEditorReturnKeyPressed (juce::TextEditor&)
{
    // Both are taken before closing, and the field is closed before the handler runs, so a
    // `setItems` from the handler finds no rename open. An empty name is passed on as it is.
    const auto f = renamed;
    const auto name = nameField.getText();
    stopRename();

    if (onRename)
        onRename (f, name);
}

void FavouritesList::textEditorEscapeKeyPressed (juce::TextEditor&) { stopRename(); }

void FavouritesList::textEditorFocusLost (juce::TextEditor&) { stopRename(); }

} // namespace tumbrix
