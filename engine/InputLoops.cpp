#include "InputLoops.h"

#include "AudioInput.h"
#include "Beat.h"

#include <cmath>

namespace tumbrix::loops
{

namespace
{
    constexpr int readBlockFrames = 1 << 16;

    /** Resamples one channel of the file into the loop, block by block as it is read: the
        interpolator keeps its state from block to block, and the input it has not yet used is
        carried over to the next block.
    */
    class ChannelResampler
    {
    public:
        ChannelResampler (double ratioToUse, float* outputToFill, int outputFrames)
            : ratio (ratioToUse)
            , output (outputToFill)
            , outputLeft (outputFrames)
        {
            carried.ensureStorageAllocated (readBlockFrames + 8);
        }

        void push (const float* input, int frames)
        {
            carried.addArray (input, frames);

            // Only what the input in hand serves for certain: the interpolator reads up to one
            // sample past a position, and the rest waits for the next block.
            const int produce = juce::jmin (outputLeft, juce::jmax (0, (int) std::floor ((carried.size() - 2) / ratio)));
            const int used = interpolator.process (ratio, carried.getRawDataPointer(), output, produce, carried.size(), 0);
            advance (produce);
            carried.removeRange (0, used);
        }

        /** The last outputs, from what is carried and silence after it. */
        void finish()
        {
            interpolator.process (ratio, carried.getRawDataPointer(), output, outputLeft, carried.size(), 0);
            advance (outputLeft);
        }

    private:
        void advance (int produced)
        {
            output += produced;
            outputLeft -= produced;
        }

        juce::LagrangeInterpolator interpolator;
        double ratio; // input frames per output frame
        float* output;
        int outputLeft;
        juce::Array<float> carried;
    };
} // namespace

void fadeEdges (juce::AudioBuffer<float>& audio, double sampleRate)
{
    const int fade = (int) std::lround (sampleRate * loopEdgeFadeMs / 1000.0);
    const int frames = audio.getNumSamples();

    if (fade < 1 || frames < 4 * fade)
        return;

    for (int ch = 0; ch < audio.getNumChannels(); ++ch)
    {
        auto* samples = audio.getWritePointer (ch);

        for (int i = 0; i < fade; ++i)
        {
            const float gain = (float) i / (float) fade;
            samples[i] *= gain;
            samples[frames - 1 - i] *= gain;
        }
    }
}

std::unique_ptr<Loop> makeBeatLoop (double sampleRate, double bpm)
{
    const double beatFrames = sampleRate * 60.0 / bpm;
    const auto lead = (int) std::lround (beatLeadBeats * beatFrames);
    const auto frames = (int) std::lround (beatLoopBeats * beatFrames);
    const auto beat = makeBeat (lead + frames, sampleRate, bpm);

    auto loop = std::make_unique<Loop>();
    loop->sampleRate = sampleRate;
    loop->audio.setSize (2, frames);

    for (int ch = 0; ch < 2; ++ch)
        loop->audio.copyFrom (ch, 0, beat, ch, lead, frames);

    fadeEdges (loop->audio, sampleRate);
    return loop;
}

FileLoop readFileLoop (const juce::File& file, double sampleRate, double longestSeconds)
{
    FileLoop result;
    std::unique_ptr<juce::AudioFormatReader> reader;

    // Named as a window names what was dropped on it; the rest is said as the command line says it.
    if (file.isDirectory())
    {
        result.error = file.getFileName() + " is a folder, not an audio file";
        return result;
    }

    if (! file.existsAsFile())
    {
        result.error = file.getFileName() + " is not there any more";
        return result;
    }

    if (const auto opened = openAudioInput (file, reader); opened.failed())
    {
        result.error = opened.getErrorMessage().replace (file.getFullPathName(), file.getFileName());
        return result;
    }

    const double fileRate = reader->sampleRate;
    const auto fileFrames = reader->lengthInSamples;
    result.fileSeconds = (double) fileFrames / fileRate;

    const auto longestFrames = (juce::int64) std::floor (longestSeconds * fileRate);
    result.cut = fileFrames > longestFrames;
    const auto framesToRead = juce::jmin (fileFrames, longestFrames);
    const double ratio = fileRate / sampleRate;
    const auto loopFrames = fileRate == sampleRate ? framesToRead : (juce::int64) std::floor ((double) framesToRead / ratio);

    if (loopFrames < 1)
    {
        result.error = file.getFileName() + " holds no audio";
        return result;
    }

    const int channels = (int) reader->numChannels;
    auto loop = std::make_unique<Loop>();
    loop->sampleRate = sampleRate;
    loop->audio.setSize (2, (int) loopFrames);

    juce::AudioBuffer<float> block (channels, readBlockFrames);
    juce::OwnedArray<ChannelResampler> resamplers;

    if (fileRate != sampleRate)
        for (int ch = 0; ch < channels; ++ch)
            resamplers.add (new ChannelResampler (ratio, loop->audio.getWritePointer (ch), (int) loopFrames));

    for (juce::int64 start = 0; start < framesToRead; start += readBlockFrames)
    {
        const auto frames = (int) juce::jmin ((juce::int64) readBlockFrames, framesToRead - start);

        if (! reader->read (block.getArrayOfWritePointers(), channels, start, frames))
        {
            result.error = file.getFileName() + " could not be read to its end";
            return result;
        }

        for (int ch = 0; ch < channels; ++ch)
        {
            if (resamplers.isEmpty())
                loop->audio.copyFrom (ch, (int) start, block, ch, 0, frames);
            else
                resamplers[ch]->push (block.getReadPointer (ch), frames);
        }
    }

    for (auto* resampler : resamplers)
        resampler->finish();

    if (channels == 1)
        loop->audio.copyFrom (1, 0, loop->audio, 0, 0, (int) loopFrames);

    fadeEdges (loop->audio, sampleRate);
    result.loop = std::move (loop);
    return result;
}

} // namespace tumbrix::loops
