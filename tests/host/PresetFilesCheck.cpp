// The favourites exported by tumbrix-cli as .vstpreset files, loaded into the built VST3 by the
// framework's own VST3 hosting (the instance's VST3 extension's setPreset, which replaces the deprecated
// VST3PluginFormat::setStateFromVSTPresetFile and runs the same code: the VST3 SDK's preset file reader,
// which checks the class ID, then the component's setState with the 'Comp' chunk): each
// must bring the favourite's roll, wild and twin with mix, output and LEVEL MATCH at their defaults,
// and sound as tumbrix-cli render at those values, to the bit.

#include "HostedPlugin.h"

#include <gtest/gtest.h>

using namespace tumbrix::host;

namespace
{
/** Runs the tool with a home of its own, so that its presets never reach this program's LV2 hosting. */
juce::String runCliAt (const juce::File& home, const juce::StringArray& arguments)
{
    juce::StringArray command { "env", "HOME=" + home.getFullPathName(), "XDG_CONFIG_HOME=" + home.getChildFile (".config").getFullPathName(), TUMBRIX_CLI_PATH };
    command.addArray (arguments);
    juce::ChildProcess cli;

    if (! cli.start (command))
        return "tumbrix-cli did not start";

    const auto output = cli.readAllProcessOutput();
    return cli.waitForProcessToFinish (60000) && cli.getExitCode() == 0 ? juce::String() : "tumbrix-cli " + arguments.joinIntoString (" ") + " failed: " + output;
}

/** Loads a .vstpreset into a hosted VST3 as a host's preset browser does; false for another format. */
bool loadVstPreset (juce::AudioPluginInstance& plugin, const juce::MemoryBlock& preset)
{
    struct Loader : juce::ExtensionsVisitor
    {
        explicit Loader (const juce::MemoryBlock& data)
            : bytes (data)
        {
        }
        void visitVST3Client (const VST3Client& client) override { loaded = client.setPreset (bytes); }

        const juce::MemoryBlock& bytes;
        bool loaded = false;
    };

    Loader loader (preset);
    plugin.getExtensions (loader);
    return loader.loaded;
}

struct ExportedFavourite
{
    const char* name;
    Values values; // mix, output and LEVEL MATCH at their defaults
};

const ExportedFavourite favourites[] = {
    { "Odd one", { 4321, 0.25f, 1.0f, 0.0f, false } },
    { "Quiet", { 1465, 0.5f, 1.0f, 0.0f, true } },
};

TEST (HostedPresetFiles, EachExportedVstPresetLoadsTheFavouriteAndSoundsAsTumbrixCliRender)
{
    const auto home = scratch().getChildFile ("favourites-home");
    home.deleteRecursively();
    ASSERT_TRUE (home.createDirectory());

    for (const auto& f : favourites)
        ASSERT_EQ (runCliAt (home, { "favourites", "add", "--roll", juce::String (f.values.roll), "--wild", juce::String (f.values.wild), "--twin", f.values.twin ? "on" : "off", "--name", f.name }), "");

    ASSERT_EQ (runCliAt (home, { "favourites", "export" }), "");

    const auto input = testSignal ((int) sampleRate / 2);
    // Away from every default, so that a preset that restores nothing, or only some, shows.
    const Values elsewhere { 77, 0.9f, 0.3f, -6.0f, true, true };

    for (const auto& f : favourites)
    {
        SCOPED_TRACE (f.name);
        juce::MemoryBlock preset;
        ASSERT_TRUE (home.getChildFile (".vst3/presets/Quorvel/Tumbrix").getChildFile (juce::String (f.name) + ".vstpreset").loadFileAsData (preset));

        auto plugin = load (vst3Case());
        ASSERT_NE (plugin, nullptr);
        setValues (*plugin, elsewhere);
        ASSERT_TRUE (loadVstPreset (*plugin, preset));

        auto parameters = parametersOf (*plugin);
        ASSERT_EQ (parameters.size(), 6u);

        for (const auto& [id, value] : f.values.normalised())
            EXPECT_NEAR (parameters[id]->getValue(), value, 1.0e-6f) << id;

        plugin->prepareToPlay (sampleRate, maxBlock);
        const auto played = playInBlocks (*plugin, input, 512);
        juce::String error;
        const auto rendered = cliRender (input, f.values, 512, error);
        ASSERT_TRUE (error.isEmpty()) << error;
        EXPECT_EQ (firstDifference (played, rendered), -1) << "differs from tumbrix-cli render at the favourite's values";
    }
}
} // namespace
