#pragma once

#include "Signup.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace tumbrix
{

/** The optional sign-up panel: a prompt, an address box and "Send". An address that passes the
    check is stored and submitted, and the host is told, asynchronously, that the panel is done;
    one that fails changes the prompt line and stores nothing.
*/
class EmailGate : public juce::Component
{
public:
    EmailGate (Signup& signup, std::function<void()> onDone);
    ~EmailGate() override;

    void paint (juce::Graphics& g) override;
    void resized() override;

    /** The submit action of both Return in the box and a click on "Send". */
    void go();

    /** Whether a window should offer the panel: only the standalone application, only for a record
        that belongs to the user, and only while it holds no valid address.
    */
    static bool wanted (const Signup& signup, bool runsInHost);

    static constexpr int panelWidth = 400;
    static constexpr int panelHeight = 56;
    static constexpr int rightInset = 414; // from the window's right edge to the panel's left
    static constexpr int topInset = 7;

    static constexpr const char* promptText = "Your email, for news about new plug-ins (optional):";
    static constexpr const char* rejectedText = "That does not look like an email address.";
    static constexpr const char* sampleAddress = "you@example.com";

    Signup& signup;
    std::function<void()> onDone;
    juce::Label prompt;
    juce::TextEditor addressBox;
    juce::TextButton sendButton { "Send" };

private:
    bool accepted = false; // a second Return before the panel goes must not submit twice

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (EmailGate)
};

} // namespace tumbrix
