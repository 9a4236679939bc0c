#include "PluginProcessor.h"

#include <clocale>
#include <cmath>
#include <cstdlib>
#include <iterator>
#include <limits>
#include <string>
#include <string_view>

namespace
{
juce::String percentText (float value, int)
{
    return juce::String (juce::roundToInt (value * 100.0f)) + "%";
}

float percentValue (const juce::String& text)
{
    return text.getFloatValue() / 100.0f;
}

juce::String decibelText (float value, int)
{
    return juce::String (value, 1) + " dB";
}

bool isMonoOrStereo (const juce::AudioChannelSet& set)
{
    return set == juce::AudioChannelSet::mono() || set == juce::AudioChannelSet::stereo();
}

constexpr const char* parameterIds[] = { "roll", "wild", "mix", "out", "twin", "match" };
static_assert (std::size (parameterIds) == std::tuple_size_v<TumbrixProcessor::Sound>, "a sound holds each parameter's value, in this order");

bool isParameterId (const juce::var& id)
{
    for (const auto* known : parameterIds)
        if (id.toString() == known)
            return true;

    return false;
}

/** The next character of strict UTF-8 text at position i (advanced past it), or -1 for a byte
    sequence that is not the shortest form of one Unicode scalar value.
*/
int nextCodePoint (std::string_view text, size_t& i)
{
    const auto byte = [&] (size_t k)
    { return (unsigned char) text[k]; };
    const unsigned lead = byte (i);

    if (lead < 0x80)
    {
        ++i;
        return (int) lead;
    }

    int extra = -1;

    if (lead >= 0xc2 && lead <= 0xdf)
        extra = 1;
    else if (lead >= 0xe0 && lead <= 0xef)
        extra = 2;
    else if (lead >= 0xf0 && lead <= 0xf4)
        extra = 3;

    if (extra < 0 || i + (size_t) extra >= text.size())
        return -1;

    unsigned value = lead & (0x3fu >> extra);

    for (int k = 1; k <= extra; ++k)
    {
        if ((byte (i + (size_t) k) & 0xc0) != 0x80)
            return -1;

        value = (value << 6) | (byte (i + (size_t) k) & 0x3f);
    }

    constexpr unsigned shortest[] = { 0, 0x80, 0x800, 0x10000 };

    if (value < shortest[extra] || value > 0x10ffff || (value >= 0xd800 && value <= 0xdfff))
        return -1;

    i += (size_t) extra + 1;
    return (int) value;
}

/** Whether the text inside the framework's XML envelope is safe for the framework's XML reader and
    string class. A state written by the framework is strict UTF-8 with at most its XML declaration
    before the root element; anything else is refused here, for three of the framework's weaknesses:
    its reader steps past the end of text that is not UTF-8; its strings overrun their buffers when
    cut from text holding overlong sequences; and its reader loops for ever on a processing
    instruction followed by text inside an element. Data that is no envelope at all is left for
    getXmlFromBinary to refuse.
*/
bool envelopeTextIsValid (const void* data, int sizeInBytes)
{
    if (data == nullptr)
        return false;

    if (sizeInBytes <= 8)
        return true;

    const auto length = (int) juce::ByteOrder::littleEndianInt (juce::addBytesToPointer (data, 4));

    if (length <= 0)
        return true;

    // The framework reads the text up to its first null character.
    auto text = std::string_view (static_cast<const char*> (data) + 8, (size_t) juce::jmin (sizeInBytes - 8, length));
    text = text.substr (0, text.find ('\0'));

    size_t afterWhitespace = std::string_view::npos;

    for (size_t i = 0; i < text.size();)
    {
        const auto start = i;
        const int c = nextCodePoint (text, i);

        if (c < 0)
            return false;

        // White space as the framework's reader skips it before the declaration.
        if (afterWhitespace == std::string_view::npos && ! juce::CharacterFunctions::isWhitespace ((juce::juce_wchar) c))
            afterWhitespace = start;
    }

    auto rest = afterWhitespace == std::string_view::npos ? std::string_view() : text.substr (afterWhitespace);

    if (rest.compare (0, 2, "<?") == 0)
    {
        const auto end = rest.find ("?>", 2);
        rest = end == std::string_view::npos ? std::string_view() : rest.substr (end + 2);
    }

    return rest.find ("<?") == std::string_view::npos;
}

/** The number a parameter's value text starts with: white space, a sign, digits with at most one
    point and an exponent, or "nan" or "inf" in any letter case; text without one reads as 0. This is
    the framework's own reading of a number, minus two faults of its reader on long exponents: it adds
    their digits up in an int, which overflows (undefined behaviour) on ten or more, and it reads any
    exponent beyond 309 as infinity, even after a zero. The digits go to the C library's reader in the
    C locale, as the framework's reader hands them on itself.
*/
double readLeadingNumber (const juce::String& text)
{
    auto p = text.getCharPointer();

    while (juce::CharacterFunctions::isWhitespace (*p))
        ++p;

    std::string number;

    if (*p == '-' || *p == '+')
        number += (char) p.getAndAdvance();

    const auto followedBy = [&p] (const char* word)
    {
        for (int k = 0; word[k] != 0; ++k)
            if (juce::CharacterFunctions::toLowerCase (p[k]) != (juce::juce_wchar) word[k])
                return false;

        return true;
    };

    if (followedBy ("nan"))
        return std::numeric_limits<double>::quiet_NaN();

    if (followedBy ("inf"))
        return number == "-" ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();

    bool point = false, digits = false;

    for (;; ++p)
    {
        if (p.isDigit())
            digits = true;
        else if (*p == '.' && ! point)
            point = true;
        else
            break;

        number += (char) *p;
    }

    if (! digits)
        return 0.0;

    if (*p == 'e' || *p == 'E')
    {
        auto q = p + 1;
        std::string exponent = "e";

        if (*q == '-' || *q == '+')
            exponent += (char) q.getAndAdvance();

        for (; q.isDigit(); ++q)
            exponent += (char) *q;

        if (exponent.back() >= '0' && exponent.back() <= '9')
            number += exponent;
    }

#if JUCE_WINDOWS
    static const auto cLocale = _create_locale (LC_ALL, "C");
    return _strtod_l (number.c_str(), nullptr, cLocale);
#else
    static const auto cLocale = newlocale (LC_ALL_MASK, "C", nullptr);
    return strtod_l (number.c_str(), nullptr, cLocale);
#endif
}

/** Gives every parameter's entry its value as a number, read here rather than by the framework. */
void readParameterValues (juce::ValueTree& tree)
{
    for (auto child : tree)
        if (isParameterId (child.getProperty ("id")) && child.hasProperty ("value"))
            child.setProperty ("value", readLeadingNumber (child.getProperty ("value").toString()), nullptr);
}

/** Text between elements has no place in a state tree (the framework asserts on it); it is dropped. */
void dropTextElements (juce::XmlElement& element)
{
    element.deleteAllTextElements();

    for (auto* child : element.getChildIterator())
        dropTextElements (*child);
}
} // namespace

TumbrixProcessor::TumbrixProcessor (tumbrix::SignupRecord signupRecord)
    : juce::AudioProcessor (BusesProperties()
                                .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                                .withOutput ("Output", juce::AudioChannelSet::stereo(), true))
    , apvts (*this, nullptr, stateType, layout())
    , signup (signupRecord)
    , runsInHost (juce::PluginHostType::jucePlugInClientCurrentWrapperType != juce::AudioProcessor::wrapperType_Standalone)
{
    rollValue = apvts.getRawParameterValue ("roll");
    wildValue = apvts.getRawParameterValue ("wild");
    mixValue = apvts.getRawParameterValue ("mix");
    outValue = apvts.getRawParameterValue ("out");
    twinValue = apvts.getRawParameterValue ("twin");
    matchValue = apvts.getRawParameterValue ("match");

    if (! runsInHost)
        playOwnInput (tumbrix::StandaloneSettings::userFile());

    // Only the application itself, never a processor that some other program made as a standalone one.
    if (! runsInHost && juce::JUCEApplicationBase::isStandaloneApp() && juce::JUCEApplicationBase::getInstance() != nullptr)
        quitOnSignals = std::make_unique<tumbrix::QuitOnSignals>();
}

TumbrixProcessor::~TumbrixProcessor() = default;

void TumbrixProcessor::playOwnInput (const juce::File& settingsFile)
{
    if (ownInput == nullptr)
        ownInput = std::make_unique<tumbrix::StandaloneInput> (ownTempo, settingsFile);
}

juce::AudioProcessorValueTreeState::ParameterLayout TumbrixProcessor::layout()
{
    const auto percent = juce::AudioParameterFloatAttributes()
                             .withStringFromValueFunction (percentText)
                             .withValueFromStringFunction (percentValue);

    juce::AudioProcessorValueTreeState::ParameterLayout params;
    params.add (std::make_unique<juce::AudioParameterInt> (juce::ParameterID { "roll", 1 }, "Roll", 1, 9999, defaultRoll));
    params.add (std::make_unique<juce::AudioParameterFloat> (juce::ParameterID { "wild", 1 }, "Wild", juce::NormalisableRange<float> (0.0f, 1.0f), defaultWild, percent));
    params.add (std::make_unique<juce::AudioParameterFloat> (juce::ParameterID { "mix", 1 }, "Mix", juce::NormalisableRange<float> (0.0f, 1.0f), defaultMix, percent));
    params.add (std::make_unique<juce::AudioParameterFloat> (juce::ParameterID { "out", 1 },
                                                             "Output",
                                                             juce::NormalisableRange<float> (-24.0f, 12.0f, 0.1f),
                                                             defaultOut,
                                                             juce::AudioParameterFloatAttributes().withStringFromValueFunction (decibelText)));
    params.add (std::make_unique<juce::AudioParameterBool> (juce::ParameterID { "twin", 2 }, "Twin dice", defaultTwin));
    params.add (std::make_unique<juce::AudioParameterBool> (juce::ParameterID { "match", 3 }, "Level match", defaultMatch));
    return params;
}

const juce::String TumbrixProcessor::getName() const { return "Tumbrix"; }

tumbrix::ChainSettings TumbrixProcessor::chainSettings() const noexcept
{
    return { currentRoll(), currentWild(), twinOn(), readValue (*mixValue, defaultMix), readValue (*outValue, defaultOut), matchOn() };
}

void TumbrixProcessor::prepareToPlay (double sampleRate, int)
{
    currentRate = sampleRate;
    chain.prepare (sampleRate);

    if (ownInput != nullptr)
        ownInput->prepare (sampleRate);

    tellLv2HostEveryValue();
}

void TumbrixProcessor::tellLv2HostEveryValue()
{
    // An LV2 host learns a parameter's value only from the plug-in's change messages, and the
    // framework's LV2 wrapper sends one only for a value that changes: without this, jalv shows 0
    // for every value it has not set itself. The wrapper sends them with its next block.
    if (wrapperType != wrapperType_LV2)
        return;

    for (auto* parameter : getParameters())
        parameter->sendValueChangedMessageToListeners (parameter->getValue());
}

void TumbrixProcessor::releaseResources() {}

void TumbrixProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    juce::ScopedNoDenormals noDenormals;

    const int n = buffer.getNumSamples();
    const int c = juce::jmin (buffer.getNumChannels(), getTotalNumOutputChannels());

    if (n == 0 || c == 0)
        return;

    if (getTotalNumInputChannels() == 1 && c >= 2)
        juce::FloatVectorOperations::copy (buffer.getWritePointer (1), buffer.getReadPointer (0), n);

    if (ownInput != nullptr)
        ownInput->player.play (buffer.getWritePointer (0), c >= 2 ? buffer.getWritePointer (1) : nullptr, n);

    const double bpm = tempoForBlock();
    float* const left = buffer.getWritePointer (0);
    float* const right = c >= 2 ? buffer.getWritePointer (1) : nullptr;

    for (int start = 0; start < n; start += maxChunk)
    {
        float* const chunk[2] = { left + start, right != nullptr ? right + start : nullptr };
        chain.runChunk (chunk, juce::jmin (c, 2), juce::jmin (maxChunk, n - start), bpm, chainSettings());
    }
}

void TumbrixProcessor::processBlockBypassed (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    holdHostTempo();
    juce::AudioProcessor::processBlockBypassed (buffer, midi);
}

void TumbrixProcessor::holdHostTempo() noexcept
{
    if (auto* host = getPlayHead())
        if (const auto position = host->getPosition())
            if (const auto hostBpm = position->getBpm())
                // An infinite tempo would turn every synced clock into NaN and silence the chain.
                if (*hostBpm > hostBpmFloor && std::isfinite (*hostBpm))
                    heldHostBpm = *hostBpm;
}

double TumbrixProcessor::tempoForBlock() noexcept
{
    holdHostTempo();

    if (heldHostBpm > 0.0)
        return heldHostBpm;

    const double own = ownTempo.load (std::memory_order_relaxed);
    return own > hostBpmFloor && std::isfinite (own) ? own : fallbackBpm;
}

double TumbrixProcessor::getTailLengthSeconds() const { return 6.0; }
bool TumbrixProcessor::acceptsMidi() const { return false; }
bool TumbrixProcessor::producesMidi() const { return false; }

bool TumbrixProcessor::hasEditor() const { return true; }

int TumbrixProcessor::getNumPrograms() { return 1; }
int TumbrixProcessor::getCurrentProgram() { return 0; }
void TumbrixProcessor::setCurrentProgram (int) {}
const juce::String TumbrixProcessor::getProgramName (int) { return {}; }
void TumbrixProcessor::changeProgramName (int, const juce::String&) {}

void TumbrixProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    const auto state = apvts.copyState();

    if (const auto xml = state.createXml())
        copyXmlToBinary (*xml, destData);
}

std::unique_ptr<juce::XmlElement> TumbrixProcessor::readStateXml (const void* data, int sizeInBytes)
{
    if (! envelopeTextIsValid (data, sizeInBytes))
        return {};

    auto xml = getXmlFromBinary (data, sizeInBytes);

    if (xml == nullptr || ! xml->getTagName().equalsIgnoreCase (stateType))
        return {};

    dropTextElements (*xml);
    return xml;
}

void TumbrixProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    const auto xml = readStateXml (data, sizeInBytes);

    if (xml == nullptr)
        return;

    bool hasTwin = false;

    for (const auto* child : xml->getChildIterator())
        hasTwin = hasTwin || child->getStringAttribute ("id") == "twin";

    auto tree = juce::ValueTree::fromXml (*xml);
    readParameterValues (tree);
    readNaNAsZero (tree);

    // States from before LEVEL MATCH load with it off, sounding as they did when they were saved.
    if (! tree.getChildWithProperty ("id", "match").isValid())
        tree.appendChild (juce::ValueTree ("PARAM", { { "id", "match" }, { "value", 0.0f } }), nullptr);

    keepValuesOfMissingParameters (tree);
    apvts.replaceState (tree);

    // The first version had no second die: its states load sounding as they did then.
    if (! hasTwin)
        if (auto* twin = apvts.getParameter ("twin"))
            twin->setValueNotifyingHost (0.0f);

    tellLv2HostEveryValue();
}

void TumbrixProcessor::readNaNAsZero (juce::ValueTree& tree)
{
    // A "nan" would reach the audio thread as a NaN mix or gain and silence the plug-in. Children that
    // name no parameter are none of the plug-in's business and are saved again as they came.
    for (auto child : tree)
        if (isParameterId (child.getProperty ("id")) && child.hasProperty ("value") && std::isnan ((float) child.getProperty ("value")))
            child.setProperty ("value", 0.0f, nullptr);
}

void TumbrixProcessor::keepValuesOfMissingParameters (juce::ValueTree& tree) const
{
    // The framework would give a parameter without an entry its default; it keeps its value instead.
    for (const auto* id : parameterIds)
        if (! tree.getChildWithProperty ("id", id).isValid())
            tree.appendChild (juce::ValueTree ("PARAM", { { "id", id }, { "value", apvts.getRawParameterValue (id)->load() } }), nullptr);
}

bool TumbrixProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    const auto input = layouts.getMainInputChannelSet();
    const auto output = layouts.getMainOutputChannelSet();

    if (! isMonoOrStereo (output))
        return false;

    return input == output || (input == juce::AudioChannelSet::mono() && output == juce::AudioChannelSet::stereo());
}

void TumbrixProcessor::rememberOn (juce::Array<int>& list, int roll)
{
    list.add (roll);

    if (list.size() > maxHistory)
        list.remove (0);
}

void TumbrixProcessor::rememberCurrentRoll (int current)
{
    // A new throw, as a new page in a web browser, leaves nothing ahead to go forward to.
    rememberOn (rollHistory, current);
    rollForward.clearQuick();
}

void TumbrixProcessor::rollDice()
{
    const int current = currentRoll();
    auto& random = juce::Random::getSystemRandom();
    const auto choice = keptChoice();

    if (choice.isFree())
    {
        rememberCurrentRoll (current);
        int next = 0;

        do
            next = 1 + random.nextInt (9999);
        while (next == current);

        setRollAsGesture (next);
        return;
    }

    // One draw over the fitting rolls other than the current one, counted in the block table.
    const auto& table = tumbrix::BlockTable::get();
    const int fitting = table.countFitting (choice, twinOn(), current);

    if (fitting == 0)
        return;

    rememberCurrentRoll (current);
    setRollAsGesture (table.nthFitting (choice, twinOn(), random.nextInt (fitting), current));
}

bool TumbrixProcessor::playRoll (int roll)
{
    if (roll < tumbrix::firstRoll || roll > tumbrix::lastRoll)
        return false;

    const int current = currentRoll();

    if (roll != current)
    {
        rememberCurrentRoll (current);
        setRollAsGesture (roll);
    }

    return true;
}

tumbrix::Keep TumbrixProcessor::keep (int block) const
{
    return block >= 0 && block < tumbrix::numBlocks ? keeps[(size_t) block] : tumbrix::Keep::free;
}

void TumbrixProcessor::setKeep (int block, tumbrix::Keep k)
{
    if (block >= 0 && block < tumbrix::numBlocks)
        keeps[(size_t) block] = k;
}

tumbrix::BlockChoice TumbrixProcessor::keptChoice() const noexcept
{
    return tumbrix::BlockChoice::fromKeeps (keeps).forTwin (twinOn());
}

int TumbrixProcessor::rollsThatFit() const
{
    const auto choice = keptChoice();
    return choice.isFree() ? tumbrix::numRolls : tumbrix::BlockTable::get().countFitting (choice, twinOn());
}

bool TumbrixProcessor::anyKept() const
{
    return ! keptChoice().isFree();
}

bool TumbrixProcessor::canThrow() const
{
    const auto choice = keptChoice();
    return choice.isFree() || tumbrix::BlockTable::get().countFitting (choice, twinOn(), currentRoll()) > 0;
}

bool TumbrixProcessor::goBack()
{
    if (rollHistory.isEmpty())
        return false;

    // Going back does not add to the history, so each step walks further into the past.
    rememberOn (rollForward, currentRoll());
    setRollAsGesture (rollHistory.removeAndReturn (rollHistory.size() - 1));
    return true;
}

bool TumbrixProcessor::goForward()
{
    if (rollForward.isEmpty())
        return false;

    rememberOn (rollHistory, currentRoll());
    setRollAsGesture (rollForward.removeAndReturn (rollForward.size() - 1));
    return true;
}

bool TumbrixProcessor::playThrow (const tumbrix::Throw& t)
{
    if (t.roll < tumbrix::firstRoll || t.roll > tumbrix::lastRoll || ! (t.wild >= 0.0f && t.wild <= 1.0f))
        return false;

    const auto now = currentThrow();

    if (t == now)
        return true;

    if (t.roll != now.roll)
        rememberOn (rollHistory, now.roll);

    rollForward.clearQuick();

    auto sound = currentSound();
    sound[0] = (float) t.roll;
    sound[1] = t.wild;
    sound[4] = t.twin ? 1.0f : 0.0f;
    setSoundAsGestures (sound);
    return true;
}

tumbrix::Favourites& TumbrixProcessor::favourites()
{
    if (favouriteList == nullptr)
        favouriteList = std::make_unique<tumbrix::Favourites> (favouritesFile);

    return *favouriteList;
}

TumbrixProcessor::Sound TumbrixProcessor::currentSound() const noexcept
{
    return { readValue (*rollValue, (float) defaultRoll),
             readValue (*wildValue, defaultWild),
             readValue (*mixValue, defaultMix),
             readValue (*outValue, defaultOut),
             readValue (*twinValue, defaultTwin ? 1.0f : 0.0f),
             readValue (*matchValue, defaultMatch ? 1.0f : 0.0f) };
}

TumbrixProcessor::Sound TumbrixProcessor::slotSound (int slot) const noexcept
{
    return slot == playing || ! otherSlotKept ? currentSound() : slots[(size_t) (slot & 1)];
}

void TumbrixProcessor::switchSlot()
{
    const int other = 1 - playing;
    const auto next = slotSound (other);
    slots[(size_t) playing] = currentSound();
    otherSlotKept = true;
    playing = other;
    setSoundAsGestures (next);
}

void TumbrixProcessor::copyToOtherSlot()
{
    slots[(size_t) (1 - playing)] = currentSound();
    otherSlotKept = true;
}

void TumbrixProcessor::setSoundAsGestures (const Sound& sound)
{
    const auto now = currentSound();
    std::array<juce::RangedAudioParameter*, std::size (parameterIds)> changed {};

    for (size_t i = 0; i < changed.size(); ++i)
        if (sound[i] != now[i])
            changed[i] = apvts.getParameter (parameterIds[i]);

    // Each changed value is a gesture of its own, all of them begun before the first is set and
    // ended after the last, so that a host records them as one change.
    for (auto* param : changed)
        if (param != nullptr)
            param->beginChangeGesture();

    for (size_t i = 0; i < changed.size(); ++i)
        if (changed[i] != nullptr)
            changed[i]->setValueNotifyingHost (changed[i]->convertTo0to1 (sound[i]));

    for (auto* param : changed)
        if (param != nullptr)
            param->endChangeGesture();
}

void TumbrixProcessor::setRollAsGesture (int newRoll)
{
    auto* param = apvts.getParameter ("roll");

    if (param == nullptr)
        return;

    param->beginChangeGesture();
    param->setValueNotifyingHost (param->convertTo0to1 ((float) newRoll));
    param->endChangeGesture();
}

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new TumbrixProcessor (tumbrix::SignupRecord::used);
}
