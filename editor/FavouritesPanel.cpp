/*
 * Shows the processor's favourites in a floating panel and carries out what its list and menu ask
 * for. The processor's store holds the favourites: adding, removing and renaming change the store
 * first, then `refresh` copies its items and message into the panel and lays it out again. A timer
 * reloads the store every second, also while the panel is closed, so changes made elsewhere arrive
 * without a click. The owner hears of changes through the `on...` callbacks, each of which may be
 * left unset.
 */
#include "FavouritesPanel.h"

#include "Neon.h"

namespace tumbrix
{

namespace
{
    constexpr int reloadIntervalMs = 1000;
    constexpr float cornerRadius = 8.0f;
    constexpr int titleHeight = 34;
    constexpr int buttonSide = 22, buttonTop = 6, buttonGap = 4, buttonInsetRight = 8;
    constexpr int listInsetX = 6, listInsetBottom = 8;
    constexpr int scrollBarThickness = 8;
    constexpr float messageSize = 11.5f;
    constexpr int messageLineHeight = 15, mostMessageLines = 3, messageInsetX = 14, messagePadY = 4;
    constexpr juce::uint8 troubleFillAlpha = 0x26;

    const juce::DropShadow shadow { juce::Colours::black.withAlpha ((juce::uint8) 0x8C), 14, { 0, 3 } };

    juce::Font messageFont() { return neon::font (messageSize, "Medium"); }

    /** A message laid out in lines at a width, as the panel draws it. */
    juce::TextLayout layoutOf (const juce::String& message, int width)
    {
        juce::AttributedString text (message);
        text.setFont (messageFont());
        text.setWordWrap (juce::AttributedString::byWord);
        juce::TextLayout layout;
        layout.createLayout (text, (float) width);
        return layout;
    }

    /** How many lines a message takes, at most three (the rest is cut). */
    int linesOf (const juce::String& message, int width)
    {
        // A message that is not empty gets at least one line, which keeps it from being laid out
        // at no height.
        return message.isEmpty() ? 0 : juce::jlimit (1, mostMessageLines, layoutOf (message, width).getNumLines());
    }
} // namespace

FavouritesPanel::FavouritesPanel (TumbrixProcessor& processor)
    : proc (processor)
{
    toClipboard = [] (const juce::String& text)
    { juce::SystemClipboard::copyTextToClipboard (text); };

    setMouseClickGrabsKeyboardFocus (false);
    setWantsKeyboardFocus (false);

    // The shadow's blur is worked out only when the panel itself changes, not each time the scope
    // beneath it moves.
    setBufferedToImage (true);

    menuButton.setTooltip ("Copy the throw playing now as a line of text, for a forum or a chat, or export every favourite as presets that your host lists.");
    menuButton.onClick = [this]
    { showMenu(); };
    closeButton.setTooltip ("Close the favourites.");
    closeButton.onClick = [this]
    { close(); };

    // `false` because the list is a member: the view must not delete it.
    view.setViewedComponent (&list, false);
    view.setScrollBarsShown (true, false);
    view.setScrollBarThickness (scrollBarThickness);
    view.setWantsKeyboardFocus (false);
    view.setMouseClickGrabsKeyboardFocus (false);

    list.onPlay = [this] (const Favourite& f)
    { play (f); };
    list.onRemove = [this] (const Favourite& f)
    { remove (f); };
    list.onRename = [this] (const Favourite& f, const juce::String& name)
    { rename (f, name); };

    addAndMakeVisible (menuButton);
    addAndMakeVisible (closeButton);
    addAndMakeVisible (view);

    setSize (bodyWidth + 2 * shadowMargin, bodyHeight + 2 * shadowMargin);
    startTimer (reloadIntervalMs);
}

FavouritesPanel::~FavouritesPanel() { stopTimer(); }

void FavouritesPanel::open()
{
    // The content is brought up to date before the panel shows, and a note from last time is
    // dropped. The `false` below leaves the keyboard focus where it is.
    clearNote();
    reload();
    refresh();
    setVisible (true);
    toFront (false);
}

void FavouritesPanel::close()
{
    // A name still being edited is dropped, not saved.
    list.stopRename();
    setVisible (false);
}

bool FavouritesPanel::reload() { return proc.favourites().reload(); }

void FavouritesPanel::refresh()
{
    auto& store = proc.favourites();
    const auto trouble = store.message();
    // The store's own message outranks the note; the note is kept and shows at a later refresh if
    // the store has no message by then.
    shownMessage = trouble.isNotEmpty() ? trouble : note;
    messageIsTrouble = trouble.isNotEmpty() || noteIsTrouble;
    // The order matters: `setItems` settles the list's height, and `layOut` reads that height and
    // the message set above to place the view.
    list.setItems (store.items());
    list.setPlaying (proc.currentThrow());
    layOut();
    repaint();
}

void FavouritesPanel::timerCallback()
{
    // With nothing new in the store just the marked row is brought up to date, and that only while
    // the panel is open.
    if (reload())
    {
        refresh();

        if (onListChanged)
            onListChanged();
    }
    else if (isOpen())
    {
        list.setPlaying (proc.currentThrow());
    }
}

bool FavouritesPanel::currentThrowIsFavourite()
{
    const auto t = proc.currentThrow();
    return proc.favourites().indexOf (t.roll, t.wild, t.twin) >= 0;
}

bool FavouritesPanel::toggleCurrentThrow()
{
    auto& store = proc.favourites();
    const auto t = proc.currentThrow();
    clearNote();
    // A throw found in the store is removed, any other is added with an empty name, so toggling a
    // named favourite off and on again loses its name.
    const bool done = store.indexOf (t.roll, t.wild, t.twin) >= 0 ? store.remove (t.roll, t.wild, t.twin)
                                                                  : store.add ({ {}, t.roll, t.wild, t.twin });

    // Why the change could not be made is said where the list is.
    if (! done && ! isOpen())
        open();
    else
        refresh();

    // Called after a failure too, since `open` may have read in a changed list.
    if (onListChanged)
        onListChanged();

    return done;
}

void FavouritesPanel::play (const Favourite& f)
{
    proc.playThrow ({ f.roll, f.wild, f.twin });
    // The mark follows what the processor reports after the call, not the favourite that was
    // clicked.
    list.setPlaying (proc.currentThrow());

    if (onThrowPlayed)
        onThrowPlayed();
}

void FavouritesPanel::remove (const Favourite& f)
{
    clearNote();
    proc.favourites().remove (f.roll, f.wild, f.twin);
    refresh();

    if (onListChanged)
        onListChanged();
}

void FavouritesPanel::rename (const Favourite& f, const juce::String& name)
{
    clearNote();
    proc.favourites().rename (f.roll, f.wild, f.twin, name);
    refresh();
}

void FavouritesPanel::showMenu()
{
    juce::PopupMenu menu;
    menu.addItem (copyItem, "Copy this throw as text");
    menu.addItem (exportItem, "Export as host presets", ! proc.favourites().items().empty());

    // In the window itself, not a window of its own: a host's window keeps it.
    menu.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (&menuButton).withParentComponent (getParentComponent()),
                        [safe = juce::Component::SafePointer<FavouritesPanel> (this)] (int item)
                        {
                            // The menu answers later, when the panel may already be gone, hence
                            // the safe pointer. Item 0 means the menu was dismissed without a
                            // choice.
                            if (safe != nullptr && item != 0)
                                safe->menuItemChosen (item);
                        });
}

void FavouritesPanel::menuItemChosen (int item)
{
    if (item == copyItem)
    {
        const auto line = throwText::format (proc.currentThrow());

        if (toClipboard)
            toClipboard (line);

        showNote ("Copied: " + line);
    }
    else if (item == exportItem)
    {
        auto& store = proc.favourites();
        // Read anew so that the export works from the store's present state, not from the timer's
        // last reading, which may be a second old.
        store.reload();
        const auto result = exportHostPresets (store.items(), lv2Folder, vst3Folder);
        showNote (result.message, ! result.ok);
    }
}

void FavouritesPanel::clearNote()
{
    note = {};
    noteIsTrouble = false;
}

void FavouritesPanel::showNote (const juce::String& text, bool trouble)
{
    note = text;
    noteIsTrouble = trouble;
    refresh();
}

//==============================================================================
juce::Rectangle<int> FavouritesPanel::messageArea() const
{
    const auto body = bodyIn (getLocalBounds());
    const int width = body.getWidth() - 2 * messageInsetX;
    // Measured at the width `paint` uses for the text, so the line count fits what is drawn. Two
    // lines take 2 * 15 + 2 * 4 = 38 pixels; with no message the area has no height and the list
    // starts right under the title.
    const int lines = linesOf (shownMessage, width);
    return lines == 0 ? juce::Rectangle<int> (body.getX(), body.getY() + titleHeight, body.getWidth(), 0)
                      : juce::Rectangle<int> (body.getX(), body.getY() + titleHeight, body.getWidth(), lines * messageLineHeight + 2 * messagePadY);
}

void FavouritesPanel::layOut()
{
    const auto body = bodyIn (getLocalBounds());
    const auto message = messageArea();
    view.setBounds (body.withTop (message.getBottom()).withTrimmedBottom (listInsetBottom).reduced (listInsetX, 0));
    // The scroll bar's width is set aside even when no bar shows, so rows keep their width as the
    // list grows past the view.
    list.setSize (view.getWidth() - scrollBarThickness, list.getHeight());
}

void FavouritesPanel::resized()
{
    const auto body = bodyIn (getLocalBounds());
    auto buttons = juce::Rectangle<int> (body.getX(), body.getY() + buttonTop, body.getWidth() - buttonInsetRight, buttonSide);
    // Taken from the right: in a body 300 wide the strip ends at 292, so the close button gets 270
    // to 292 and, after the gap, the menu button 244 to 266.
    closeButton.setBounds (buttons.removeFromRight (buttonSide));
    buttons.removeFromRight (buttonGap);
    menuButton.setBounds (buttons.removeFromRight (buttonSide));
    layOut();
}

void FavouritesPanel::visibilityChanged()
{
    if (onOpenedOrClosed)
        onOpenedOrClosed();
}

bool FavouritesPanel::hitTest (int x, int y)
{
    // The shadow takes no clicks: they go to what it lies over.
    return bodyIn (getLocalBounds()).contains (x, y);
}

void FavouritesPanel::paint (juce::Graphics& g)
{
    const auto body = bodyIn (getLocalBounds());
    juce::Path outline;
    outline.addRoundedRectangle (body.toFloat(), cornerRadius);
    shadow.drawForPath (g, outline);

    // Opaque beneath the glass: the chain view and the scope do not show through.
    g.setColour (neon::Pal::night1);
    g.fillPath (outline);
    neon::glassPanel (g, body.toFloat(), "Favourites", cornerRadius, 1.0f);

    const auto message = messageArea();

    if (! message.isEmpty())
    {
        if (messageIsTrouble)
        {
            g.setColour (neon::Pal::pink.withAlpha (troubleFillAlpha));
            g.fillRect (message);
        }

        const auto textArea = message.reduced (messageInsetX, messagePadY);
        juce::AttributedString text (shownMessage);
        text.setFont (messageFont());
        text.setColour (messageIsTrouble ? neon::Pal::pink : neon::Pal::dim);
        text.setWordWrap (juce::AttributedString::byWord);
        juce::TextLayout layout;
        // The height limit cuts the text to the lines the area was made for, three at most.
        layout.createLayout (text, (float) textArea.getWidth(), (float) textArea.getHeight());
        layout.draw (g, textArea.toFloat());
    }

    // The view lies over this text, but an empty list has no height and leaves it visible.
    if (list.getItems().empty())
    {
        g.setFont (neon::font (12.0f, "Medium"));
        g.setColour (neon::Pal::dim);
        g.drawFittedText (emptyText, view.getBounds().reduced (messageInsetX), juce::Justification::centred, 2, 1.0f);
    }
}

} // namespace tumbrix
