// The processor's editor is made here, on the editor's side, so that the processor never includes it.

#include "PluginEditor.h"

juce::AudioProcessorEditor* TumbrixProcessor::createEditor()
{
    return new TumbrixEditor (*this);
}
