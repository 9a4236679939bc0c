#pragma once

#include "Favourites.h"

#include <juce_core/juce_core.h>

#include <vector>

namespace tumbrix
{

struct PresetExport
{
    bool ok = false;
    juce::String message;
    int lv2 = 0;
    int vst3 = 0;
};

/** The user's LV2 folder, ~/.lv2, which every LV2 host searches. */
juce::File defaultLv2Folder();

/** The user's VST3 preset folder of this plug-in: ~/.vst3/presets/Quorvel/Tumbrix. */
juce::File defaultVst3Folder();

/** The export's own bundle in the LV2 folder. */
inline constexpr const char* lv2BundleName = "Tumbrix-favourites.lv2";

/** The list of what an export wrote, in the LV2 bundle and in the VST3 folder: one line per file,
    the FNV-1a hash of its bytes in hexadecimal, a space and the file's name. The next export removes
    those files only, and of them only the ones still as it wrote them.
*/
inline constexpr const char* exportListName = ".tumbrix-export";

/** Writes every favourite as an LV2 preset bundle under lv2Folder (~/.lv2) and as .vstpreset files
    under vst3Folder (~/.vst3/presets/Quorvel/Tumbrix), replacing the earlier export and touching
    nothing else there. Each preset holds the state a project would save: roll, wild and twin from
    the favourite, mix, output and LEVEL MATCH at their defaults.

    The bundle is written whole under a temporary name and swapped in with one rename; the .vstpreset
    files are written into a temporary folder beside vst3Folder and renamed into it. A preset is named
    by the favourite's name, or by its description when it has none; the files are named after the
    preset (ASCII letters and digits for the bundle's Turtle files), never with a path separator or a
    leading dot, and made unique with " (2)", "-2" and so on, also against files of the user's own.
    A bundle of that name that the export did not write is left alone, and the export says so.
*/
PresetExport exportHostPresets (const std::vector<Favourite>& favourites,
                                const juce::File& lv2Folder = defaultLv2Folder(),
                                const juce::File& vst3Folder = defaultVst3Folder());

/** The state a project saves with the plug-in at this favourite: TumbrixProcessor's
    getStateInformation, with mix, output and LEVEL MATCH at their defaults.
*/
juce::MemoryBlock presetState (const Favourite& favourite);

/** What the framework's VST3 wrapper gives a host as the component's state for a processor state:
    the state, then its own data block (the bypass switch, off) and the block's marker.
*/
juce::MemoryBlock vst3ComponentState (const juce::MemoryBlock& processorState);

/** A .vstpreset file: the header ("VST3", version 1, the processor component's class ID as 32
    hexadecimal characters, the offset of the chunk list), the component state as the 'Comp' chunk,
    and the chunk list.
*/
juce::MemoryBlock vstPresetFile (const juce::MemoryBlock& componentState);

/** The processor component's class ID as a .vstpreset header spells it. */
juce::String vst3ComponentClassId();

/** A preset name as a file name: no path separator, control or other character that file systems
    or hosts refuse, no leading dot or trailing dot or space; "Favourite" when nothing is left.
*/
juce::String presetFileName (const juce::String& presetName);

/** The same in ASCII letters, digits and single dashes, for a Turtle file in an LV2 bundle. */
juce::String lv2FileName (const juce::String& presetName);

} // namespace tumbrix
