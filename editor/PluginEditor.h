#pragma once

#include "ChainView.h"
#include "DicePair.h"
#include "NeonLookAndFeel.h"
#include "PluginProcessor.h"
#include "ScopeView.h"

#include <juce_audio_processors/juce_audio_processors.h>

/** The Tumbrix window, 940 x 700: header, dice with ROLL and BACK, the roll readout, the "Your say"
    knobs and switch, the chain view and the scope. A 33 ms timer keeps it current; it holds no
    audio state and reads the processor only through atomics.
*/
class TumbrixEditor : public juce::AudioProcessorEditor, private juce::Timer
{
public:
    explicit TumbrixEditor (TumbrixProcessor& processor);
    ~TumbrixEditor() override;

    void paint (juce::Graphics& g) override;
    void resized() override;
    void timerCallback() override;

    static constexpr int editorWidth = 940;
    static constexpr int editorHeight = 700;

    // Declaration order is construction order: the attachments die before their controls, the
    // tooltip window before everything else and the look-and-feel last.
    TumbrixProcessor& proc;
    neon::LookAndFeel lnf;
    juce::Image bgCache;
    juce::uint32 bgCacheAccent = 0;
    juce::Image logo;
    juce::TextButton rollButton { "ROLL" };
    juce::TextButton backButton { "BACK" };
    juce::ToggleButton twinButton { "TWIN DICE" };
    juce::HyperlinkButton link;
    juce::Slider wildKnob, mixKnob, outKnob;
    juce::OwnedArray<juce::AudioProcessorValueTreeState::SliderAttachment> knobAttachments;
    std::unique_ptr<juce::AudioProcessorValueTreeState::ButtonAttachment> twinAttachment;
    tumbrix::DicePair dice;
    tumbrix::ChainView chain;
    tumbrix::ScopeView scope;
    juce::Rectangle<int> headerArea;
    juce::Rectangle<int> knobArea;
    juce::Rectangle<int> readoutArea;
    int lastRoll = -1;
    float lastWild = -1.0f;
    juce::TooltipWindow tooltips { this, 700 };

private:
    void throwDice();
    void goBack();
    void setUpKnob (juce::Slider& knob, const char* parameterId, const char* tooltip);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TumbrixEditor)
};
