#pragma once

#include "FavouritesList.h"
#include "HostPresets.h"
#include "IconButton.h"
#include "PluginProcessor.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace tumbrix
{

/** The favourites panel: an opaque glass panel over the window, opened from the list button by the
    roll readout, that lists the user's favourites (FavouritesList) for playing, naming and removing,
    with a menu to copy the throw playing now as a line of text or export every favourite as host
    presets, and a close cross. A line above the list says why the favourites file could not be read,
    or what the last menu action did.

    It also keeps the processor's favourites current: the file is read again when the panel opens and
    every second (whether the panel is open or not, so that the readout's star follows changes made by
    other instances), and onListChanged says when that changed what is listed. Message thread only.
*/
class FavouritesPanel : public juce::Component, private juce::Timer
{
public:
    explicit FavouritesPanel (TumbrixProcessor& processor);
    ~FavouritesPanel() override;

    /** Reads the file again and shows the panel; close hides it, leaving a rename unfinished. */
    void open();
    void close();
    bool isOpen() const { return isVisible(); }

    /** Marks or unmarks the throw playing now as a favourite: the readout's star. False, with the
        panel opened on the reason, when the file refused the change.
    */
    bool toggleCurrentThrow();

    /** Whether the throw playing now is a favourite, as last read. */
    bool currentThrowIsFavourite();

    /** Reads the file again if it changed, and shows it; true when what is listed changed. */
    bool reload();

    /** Shows the processor's list and the file's message as they are now. */
    void refresh();

    enum MenuItem
    {
        copyItem = 1,
        exportItem
    };

    /** What the menu's items do, by their numbers. */
    void menuItemChosen (int item);

    std::function<void()> onListChanged; // the list or its marks changed: the star may need to follow
    std::function<void()> onThrowPlayed; // a favourite was played
    std::function<void()> onOpenedOrClosed;
    std::function<void (const juce::String&)> toClipboard; // the system clipboard, unless replaced

    // Where "Export as host presets" writes: the user's own folders, unless replaced.
    juce::File lv2Folder = defaultLv2Folder();
    juce::File vst3Folder = defaultVst3Folder();

    /** The panel's place in the window: its body, and its whole area with the shadow around it. */
    static juce::Rectangle<int> bodyIn (juce::Rectangle<int> area) { return area.reduced (shadowMargin); }
    static constexpr int shadowMargin = 12;
    static constexpr int bodyWidth = 400;
    static constexpr int bodyHeight = 334;

    /** The line above the list: the file's message, or the last menu action's; empty for none. */
    juce::String shownMessage;
    bool messageIsTrouble = false; // the file's message, in pink, rather than a note

    /** What an empty list says. */
    static constexpr const char* emptyText = "No favourites yet.\nThe star by the roll number keeps the throw playing.";

    void paint (juce::Graphics& g) override;
    void resized() override;
    bool hitTest (int x, int y) override;
    void visibilityChanged() override;

    IconButton menuButton { "Menu", IconButton::Icon::menu };
    IconButton closeButton { "Close", IconButton::Icon::close };
    juce::Viewport view;
    FavouritesList list;

private:
    void timerCallback() override;
    void showMenu();
    void play (const Favourite& f);
    void remove (const Favourite& f);
    void rename (const Favourite& f, const juce::String& name);
    void showNote (const juce::String& note, bool trouble = false);
    void clearNote();
    void layOut();
    juce::Rectangle<int> messageArea() const;

    TumbrixProcessor& proc;
    juce::String note; // what the last menu action did
    bool noteIsTrouble = false; // it failed

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FavouritesPanel)
};

} // namespace tumbrix
