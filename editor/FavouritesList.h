#pragma once

#include "Favourites.h"
#include "ThrowText.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <vector>

namespace tumbrix
{

/** The rows of the favourites panel, one per favourite, inside its scrolling view: the name (or "No
    name"), and below it the roll, wild and twin. The row of the throw playing now has an orange bar.
    A click on a row asks to play it; the pencil at its right end, or a double-click on its name,
    opens a text field on the name, which alone then takes the keys (Return renames, Escape or a
    click elsewhere leaves the name as it was); the cross asks to remove it. Only the rows in view
    are painted, so a long list costs no more than a short one.
*/
class FavouritesList : public juce::Component, public juce::TooltipClient, private juce::TextEditor::Listener
{
public:
    FavouritesList();
    ~FavouritesList() override;

    /** The favourites to show; the list's height follows their number. Closes a rename in progress
        when its favourite is no longer there.
    */
    void setItems (const std::vector<Favourite>& favourites);
    const std::vector<Favourite>& getItems() const noexcept { return items; }

    /** The throw playing now, whose row is marked. */
    void setPlaying (const Throw& playing);

    static constexpr int rowHeight = 38;

    /** A row's area, and those of its pencil and its cross, in the list's coordinates. */
    juce::Rectangle<int> rowArea (int index) const;
    juce::Rectangle<int> nameArea (int index) const;
    juce::Rectangle<int> renameArea (int index) const;
    juce::Rectangle<int> removeArea (int index) const;

    /** Opens the name field on a favourite, its name selected, with the keys. */
    void startRename (int index);

    /** Closes the name field, if open, without renaming. */
    void stopRename();

    bool isRenaming() const { return nameField.isVisible(); }

    std::function<void (const Favourite&)> onPlay;
    std::function<void (const Favourite&)> onRemove;
    std::function<void (const Favourite&, const juce::String&)> onRename;

    void paint (juce::Graphics& g) override;
    void mouseMove (const juce::MouseEvent& e) override;
    void mouseExit (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;
    void mouseDoubleClick (const juce::MouseEvent& e) override;
    juce::String getTooltip() override;

    juce::TextEditor nameField;

private:
    int rowAt (juce::Point<int> p) const;
    void setHovered (int row);
    void textEditorReturnKeyPressed (juce::TextEditor&) override;
    void textEditorEscapeKeyPressed (juce::TextEditor&) override;
    void textEditorFocusLost (juce::TextEditor&) override;

    std::vector<Favourite> items;
    Throw playingThrow;
    int hovered = -1;
    int renaming = -1;
    Favourite renamed; // the favourite whose name is being edited

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FavouritesList)
};

} // namespace tumbrix
