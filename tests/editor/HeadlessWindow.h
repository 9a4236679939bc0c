#pragma once

#include <functional>

#include <juce_gui_basics/juce_gui_basics.h>

/** A desktop window with no display behind it, holding one component at its top left. Its peer does
    what a window system's peer does for the editor, without one: it collects the areas the
    components ask to be repainted and paints just those, clipped to them, when asked; it passes
    mouse moves, clicks, key presses and files dropped on to the framework's handling; and it counts
    as focused (as the active window), so that a component in it can take the keyboard focus, until
    it is deactivated as when another window is activated. Message thread only.
*/
class HeadlessWindow : public juce::Component
{
public:
    explicit HeadlessWindow (juce::Component& contentToShow)
        : content (contentToShow)
    {
        setSize (content.getWidth(), content.getHeight());
        content.setTopLeftPosition (0, 0);
        content.setVisible (true);
        addAndMakeVisible (content);
        addToDesktop (0);
        setVisible (true);
        takeDirtyArea();
    }

    ~HeadlessWindow() override
    {
        removeFromDesktop();
        removeChildComponent (&content);
    }

    /** The areas asked to be repainted since the last call, in window coordinates; then none. */
    juce::RectangleList<int> takeDirtyArea()
    {
        auto area = dirty;
        dirty.clear();
        return area;
    }

    /** Paints the areas asked to be repainted into a frame of the window's size, clipped to them, as
        a window system's peer paints its window; returns how many pixels that covered.
    */
    int paintDirtyArea (juce::Image& frame)
    {
        const auto area = takeDirtyArea();

        if (area.isEmpty())
            return 0;

        juce::Graphics g (frame);

        if (g.reduceClipRegion (area))
            if (auto* peer = getPeer())
                peer->handlePaint (g.getInternalContext());

        int pixels = 0;

        for (const auto& r : area)
            pixels += r.getWidth() * r.getHeight();

        return pixels;
    }

    /** The mouse, with no button down, moved to a point in window coordinates. */
    void moveMouseTo (juce::Point<int> where)
    {
        keepTheNormalCursor();

        if (auto* peer = getPeer())
            peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse,
                                    where.toFloat(),
                                    juce::ModifierKeys(),
                                    juce::MouseInputSource::defaultPressure,
                                    juce::MouseInputSource::defaultOrientation,
                                    juce::Time::currentTimeMillis());
    }

    /** A click of the left button at a point in window coordinates: the button goes down and up
        there, with the framework's modifier keys saying so meanwhile, as a window system does. Two
        clicks at one point within the double-click time make a double-click. The messages the
        click posted (a text field's loss of the focus) are delivered after it.
    */
    void clickAt (juce::Point<int> where)
    {
        auto* peer = getPeer();

        if (peer == nullptr)
            return;

        keepTheNormalCursor();

        const auto send = [peer, where] (juce::ModifierKeys mods)
        {
            juce::ModifierKeys::currentModifiers = mods;
            peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse,
                                    where.toFloat(),
                                    mods,
                                    juce::MouseInputSource::defaultPressure,
                                    juce::MouseInputSource::defaultOrientation,
                                    juce::Time::currentTimeMillis());
        };

        send (juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier));
        send (juce::ModifierKeys());
        juce::MessageManager::getInstance()->runDispatchLoopUntil (messageWaitMs);
    }

    /** A key pressed as the window system passes it on: to the focused component, or to the window.
        Then the messages the press posted are delivered, as a running application would: a button
        clicks, and a text field reports its Return, only from the message loop.
    */
    bool pressKey (const juce::KeyPress& key)
    {
        auto* peer = getPeer();
        const bool used = peer != nullptr && peer->handleKeyPress (key);
        juce::MessageManager::getInstance()->runDispatchLoopUntil (messageWaitMs);
        return used;
    }

    /** Files dropped at a point in window coordinates, as a file manager drops them; then the
        messages the drop posted are delivered (the framework hands the files over from the loop).
    */
    void dropFiles (const juce::StringArray& files, juce::Point<int> where)
    {
        if (auto* peer = getPeer())
        {
            juce::ComponentPeer::DragInfo info;
            info.files = files;
            info.position = where;
            peer->handleDragMove (info);
            peer->handleDragDrop (info);
        }

        juce::MessageManager::getInstance()->runDispatchLoopUntil (messageWaitMs);
    }

    /** Another window activated: this one loses the keyboard focus with it. */
    void deactivate()
    {
        active = false;

        if (auto* peer = getPeer())
            peer->handleFocusLoss();

        juce::MessageManager::getInstance()->runDispatchLoopUntil (messageWaitMs);
    }

    /** This window activated again. */
    void activate()
    {
        active = true;

        if (auto* peer = getPeer())
            peer->handleFocusGain();

        juce::MessageManager::getInstance()->runDispatchLoopUntil (messageWaitMs);
    }

    /** Each character of some text typed as a key press. */
    void type (const juce::String& text)
    {
        for (auto c : text)
            pressKey (juce::KeyPress ((int) c, juce::ModifierKeys(), c));
    }

    juce::ComponentPeer* createNewPeer (int windowStyle, void*) override { return new Peer (*this, windowStyle, dirty, active); }

private:
    static constexpr int messageWaitMs = 5;

    /** There is no native window to show a text field's I-beam in: the framework would hand the
        window system a null window (and assert so in a debug build). Every component keeps the
        normal cursor, which needs no window, before the pointer moves. */
    void keepTheNormalCursor()
    {
        const std::function<void (juce::Component&)> normal = [&normal] (juce::Component& c)
        {
            c.setMouseCursor (juce::MouseCursor::NormalCursor);

            for (auto* child : c.getChildren())
                normal (*child);
        };

        normal (*this);
    }

    class Peer : public juce::ComponentPeer
    {
    public:
        Peer (juce::Component& window, int windowStyle, juce::RectangleList<int>& dirtyArea, const bool& isActive)
            : juce::ComponentPeer (window, windowStyle)
            , dirty (dirtyArea)
            , active (isActive)
        {
        }

        void* getNativeHandle() const override { return nullptr; }
        void setVisible (bool) override {}
        void setTitle (const juce::String&) override {}
        void setBounds (const juce::Rectangle<int>& newBounds, bool) override { bounds = newBounds; }
        juce::Rectangle<int> getBounds() const override { return bounds; }
        juce::Point<float> localToGlobal (juce::Point<float> p) override { return p + bounds.getPosition().toFloat(); }
        juce::Point<float> globalToLocal (juce::Point<float> p) override { return p - bounds.getPosition().toFloat(); }
        using juce::ComponentPeer::globalToLocal;
        using juce::ComponentPeer::localToGlobal;
        void setMinimised (bool) override {}
        bool isMinimised() const override { return false; }
        void setFullScreen (bool) override {}
        bool isFullScreen() const override { return false; }
        void setIcon (const juce::Image&) override {}
        bool contains (juce::Point<int> localPos, bool) const override { return bounds.withZeroOrigin().contains (localPos); }
        OptionalBorderSize getFrameSizeIfPresent() const override { return {}; }
        juce::BorderSize<int> getFrameSize() const override { return {}; }
        bool setAlwaysOnTop (bool) override { return true; }
        void toFront (bool) override {}
        void toBehind (juce::ComponentPeer*) override {}
        bool isFocused() const override { return active; }
        void grabFocus() override {}
        void textInputRequired (juce::Point<int>, juce::TextInputTarget&) override {}
        void repaint (const juce::Rectangle<int>& area) override { dirty.add (area.getIntersection (bounds.withZeroOrigin())); }
        void performAnyPendingRepaintsNow() override {}
        void setAlpha (float) override {}
        juce::StringArray getAvailableRenderingEngines() override { return { "Software Renderer" }; }

    private:
        juce::Rectangle<int> bounds;
        juce::RectangleList<int>& dirty;
        const bool& active;
    };

    juce::Component& content;
    juce::RectangleList<int> dirty;
    bool active = true;
};
