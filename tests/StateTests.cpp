/*
 * Checks how a pedal processor saves its seven parameter values to a binary blob and reads them
 * back, from the exact byte layout to damaged and hand-made input. Tests build input either from a
 * real save or by wrapping generated XML text in a blob, restore it, then compare raw values with
 * what should have arrived. Readable states are repaired value by value, while unreadable ones
 * must leave everything as it was. Before many restores the parameters are moved off their
 * defaults, which makes a skipped restore and a reset to defaults tell apart. The tests share only
 * constants and helpers, and each builds its own processors.
 */
#include "framework/PedalPluginProcessor.h"
#include "pedal/VivivurPedal.h"
#include "TestHelpers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include <string>

using namespace testing_helpers;

namespace
{
// The order matters when reading the engine log further down: there origin is expected at index 0,
// mix at 4 and mode at 5, the same positions as here.
const char* const parameterIds[] = { "origin", "variation", "selection", "fitness", "mix", "mode", "active" };

using RawValues = std::map<juce::String, float>;

// Takes a snapshot keyed by id. Comparing two snapshots with == is exact, with no tolerance, so it
// suits values that must come back unchanged rather than values that were rounded on the way.
RawValues readAll (PedalPluginProcessor& processor)
{
    RawValues values;
    for (const auto* id : parameterIds)
        values[id] = rawValue (processor, id);
    return values;
}

// Non-default values for every parameter, so a restore that silently does nothing is noticed.
void setNonDefaults (PedalPluginProcessor& processor)
{
    // The continuous values are whole thousandths, such as 0.123, so snapping to the thousandth on
    // restore does not alter them. Selection and fitness sit on the two ends of the range, and
    // mode on its last choice.
    setRawValue (processor, "origin", 0.123f);
    setRawValue (processor, "variation", 0.987f);
    setRawValue (processor, "selection", 0.0f);
    setRawValue (processor, "fitness", 1.0f);
    setRawValue (processor, "mix", 0.25f);
    setRawValue (processor, "mode", 2.0f);
    setRawValue (processor, "active", 0.0f);
}

// Returns the bytes exactly as a host would receive them. MemoryBlock equality compares size and
// content, which lets tests compare whole saves directly.
juce::MemoryBlock saveState (PedalPluginProcessor& processor)
{
    juce::MemoryBlock blob;
    processor.getStateInformation (blob);
    return blob;
}

void restoreState (PedalPluginProcessor& processor, const juce::MemoryBlock& blob)
{
    processor.setStateInformation (blob.getData(), static_cast<int> (blob.getSize()));
}


// The seven "PARAM" elements of a state with the given values; ids missing from the map are left out.
juce::String stateXml (const juce::String& rootTag, const std::map<juce::String, juce::String>& values)
{
    // Values are inserted without escaping, and some cases rely on that: the text nan" value="nan
    // closes the attribute early and yields the same attribute twice. The single space after the
    // declaration also matters, because one malformed case searches for "?> <STATE>" to insert its
    // instruction. Elements come out in the map's key order, not in the order of parameterIds.
    juce::String xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?> <" + rootTag + ">";
    for (const auto& [id, value] : values)
        xml << "<PARAM id=\"" << id << "\" value=\"" << value << "\"/>";
    return xml + "</" + rootTag + ">";
}

// Kept as text so that odd number spellings can replace single entries. The continuous values are
// eighths, exact in binary and also whole thousandths, so restoring them involves no rounding.
// Each value differs from its default, and all but active differ from setNonDefaults too.
const std::map<juce::String, juce::String> storedValues = {
    { "origin", "0.75" }, { "variation", "0.125" }, { "selection", "0.875" }, { "fitness", "0.625" },
    { "mix", "0.375" }, { "mode", "0" }, { "active", "0" },
};

// Defines the values a parameter may hold after any restore: mode is exactly 0, 1 or 2, active
// exactly 0 or 1, and the rest lie within 0 to 1 with both ends included. A mode of 1.4 would
// therefore fail although it lies between two choices, and infinity fails the upper limit.
bool isLegalRawValue (const juce::String& id, float value)
{
    if (std::isnan (value))
        return false;
    if (id == "mode")
        return exactlyEqual (value, 0.0f) || exactlyEqual (value, 1.0f) || exactlyEqual (value, 2.0f);
    if (id == "active")
        return exactlyEqual (value, 0.0f) || exactlyEqual (value, 1.0f);
    return value >= 0.0f && value <= 1.0f;
}
} // namespace

//==============================================================================
TEST (State, BlobIsMagicLengthSingleLineXmlAndAZeroByte)
{
    PedalPluginProcessor processor (makePedalDefinition());
    const auto blob = saveState (processor);

    // Four magic bytes, four length bytes and the closing zero make 9 bytes around the text.
    // Stopping here on a shorter blob keeps the reads below inside the data and keeps the unsigned
    // size - 9 from wrapping round.
    ASSERT_GT (blob.getSize(), 9u);
    const auto* bytes = static_cast<const char*> (blob.getData());
    EXPECT_EQ (juce::String (bytes, 4), "VC2!");
    // The length field counts the text alone, without the header or the zero byte. A blob of 509
    // bytes must therefore store 500.
    EXPECT_EQ (juce::ByteOrder::littleEndianInt (bytes + 4), static_cast<juce::uint32> (blob.getSize() - 9));
    EXPECT_EQ (bytes[blob.getSize() - 1], 0);

    const auto text = juce::String::fromUTF8 (bytes + 8, static_cast<int> (blob.getSize() - 9));
    EXPECT_TRUE (text.startsWith ("<?xml version=\"1.0\" encoding=\"UTF-8\"?> <STATE>")) << text;
    EXPECT_FALSE (text.containsAnyOf ("\r\n"));

    const auto xml = juce::parseXML (text);
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getTagName(), "STATE");
    EXPECT_EQ (xml->getNumAttributes(), 0);
    EXPECT_EQ (xml->getNumChildElements(), 7);

    // A map would hide a repeated id by overwriting it. Together with the check for seven
    // children, equality with the seven defaults proves that each id occurs exactly once.
    RawValues stored;
    for (auto* child : xml->getChildIterator())
    {
        EXPECT_EQ (child->getTagName(), "PARAM");
        EXPECT_EQ (child->getNumAttributes(), 2);
        ASSERT_TRUE (child->hasAttribute ("id") && child->hasAttribute ("value"));
        stored[child->getStringAttribute ("id")] = static_cast<float> (child->getDoubleAttribute ("value"));
    }

    // The processor was saved untouched, so these are the defaults. All of them are exact in
    // binary, which makes the exact comparison after the trip through text valid.
    const RawValues defaults = { { "origin", 0.5f }, { "variation", 0.5f }, { "selection", 0.5f }, { "fitness", 0.5f },
                                 { "mix", 0.5f },    { "mode", 1.0f },      { "active", 1.0f } };
    EXPECT_EQ (stored, defaults);
}

TEST (State, SaveThenRestoreIntoANewProcessorReproducesEveryValue)
{
    PedalPluginProcessor original (makePedalDefinition());
    setNonDefaults (original);
    const auto blob = saveState (original);

    PedalPluginProcessor restored (makePedalDefinition());
    ChangeCounter counter;
    // The counter is declared after the processor and so is destroyed before it. Removing it again
    // after the restore keeps the processor from holding a pointer to a dead listener.
    restored.addListener (&counter);
    restoreState (restored, blob);
    restored.removeListener (&counter);

    EXPECT_EQ (readAll (restored), readAll (original));
    EXPECT_EQ (counter.parameterValueChanges, 7);  // every value differed from its default, so every one is announced

    // Saving the restored processor gives the same blob back.
    EXPECT_EQ (saveState (restored), blob);
}

// A restore must not call the engine itself. The values wait in the processor and are handed over
// when the next block is processed.
TEST (State, RestoreReachesTheEngineOnTheNextBlock)
{
    auto log = std::make_shared<EngineLog>();
    PedalPluginProcessor processor (makeSpyPedalDefinition (log));
    processor.prepareToPlay (44100.0, 32);

    auto values = storedValues;
    values["active"] = "1";
    values["mode"] = "2";
    const auto blob = blobAroundText (stateXml ("STATE", values));
    // Drops whatever construction and preparation logged, so the empty check after the restore and
    // the indices below concern this restore alone.
    log->calls.clear();
    restoreState (processor, blob);
    EXPECT_TRUE (log->calls.empty());

    processSilentBlock (processor, 32);

    // Stopping on a wrong count also protects the indexing below, since seven matching calls mean
    // that the log has at least seven entries. Their order follows parameterIds, although the XML
    // lists the elements by key.
    ASSERT_EQ (log->count (EngineCall::Kind::setParameter), 7);
    EXPECT_FLOAT_EQ (log->calls[0].value, 0.75f);   // origin
    EXPECT_FLOAT_EQ (log->calls[4].value, 0.375f);  // mix
    EXPECT_EQ (log->calls[5].value, 2.0f);          // mode
}

namespace
{
// Works on a copy, so the shared constant stays intact. The resulting XML has six elements, which
// tests how an absent parameter is treated.
std::map<juce::String, juce::String> storedWithout (const juce::String& id)
{
    auto values = storedValues;
    values.erase (id);
    return values;
}

// Replaces the value of a known id, but adds an entry for an unknown one: "volume" produces an
// eighth element. The value may be any text, including text that breaks out of its attribute.
std::map<juce::String, juce::String> storedWith (const juce::String& id, const juce::String& value)
{
    auto values = storedValues;
    values[id] = value;
    return values;
}

// States a processor never writes but must read: hand-edited, from older or other writers.
struct OddState
{
    // Shown in the failure trace, since all cases run inside one test.
    const char* what;
    juce::String xml;
    RawValues expected;  // parameters not named here take the stored values
};

// Values outside the range are clamped, mode is rounded, and a missing or non-numeric value gives
// the default. For example, mix 0.12345 snaps to 0.123, mode 7 becomes 2, and active 0.5 counts as
// on. Exponents are judged by value, not by length: 2.5e-000000000001 is 2.5 times 0.1, so 0.25,
// while 0.5e+7000000000 is treated as infinity and limited to 1.
std::vector<OddState> oddStates()
{
    return {
        { "lower-case root", stateXml ("state", storedValues), {} },
        { "a root with attributes", stateXml ("STATE", storedValues).replace ("<STATE>", "<STATE version=\"2\" by=\"hand\">"), {} },
        { "missing mix returns to its default", stateXml ("STATE", storedWithout ("mix")), { { "mix", 0.5f } } },
        { "missing mode returns to its default", stateXml ("STATE", storedWithout ("mode")), { { "mode", 1.0f } } },
        { "missing active returns to its default", stateXml ("STATE", storedWithout ("active")), { { "active", 1.0f } } },
        { "mode 7 is the last choice", stateXml ("STATE", storedWith ("mode", "7")), { { "mode", 2.0f } } },
        { "mode -3 is the first choice", stateXml ("STATE", storedWith ("mode", "-3")), { { "mode", 0.0f } } },
        { "mode 1.4 rounds to a whole index", stateXml ("STATE", storedWith ("mode", "1.4")), { { "mode", 1.0f } } },
        { "continuous 1.7 is limited to 1", stateXml ("STATE", storedWith ("origin", "1.7")), { { "origin", 1.0f } } },
        { "continuous -0.2 is limited to 0", stateXml ("STATE", storedWith ("fitness", "-0.2")), { { "fitness", 0.0f } } },
        { "continuous snaps to the thousandth", stateXml ("STATE", storedWith ("mix", "0.12345")), { { "mix", 0.123f } } },
        { "on at 0.5", stateXml ("STATE", storedWith ("active", "0.5")), { { "active", 1.0f } } },
        { "unknown ids are ignored", stateXml ("STATE", storedWith ("volume", "0.9")), {} },
        { "other elements are ignored", stateXml ("STATE", storedValues).replace ("</STATE>", "<NOTE text=\"warm\"/></STATE>"), {} },
        { "id without value returns to the default",
          stateXml ("STATE", storedWithout ("selection")).replace ("</STATE>", "<PARAM id=\"selection\"/></STATE>"),
          { { "selection", 0.5f } } },
        { "a value that is not a number returns to the default", stateXml ("STATE", storedWith ("variation", "nan")),
          { { "variation", 0.5f } } },
        { "a mode that is not a number returns to the default", stateXml ("STATE", storedWith ("mode", "NaN")),
          { { "mode", 1.0f } } },
        { "a value given twice, neither a number, returns to the default",
          stateXml ("STATE", storedWith ("variation", "nan\" value=\"nan")), { { "variation", 0.5f } } },
        { "a value given twice, the first not a number, takes the second",
          stateXml ("STATE", storedWith ("fitness", "nan\" value=\"0.25")), { { "fitness", 0.25f } } },
        { "infinity is limited to the range", stateXml ("STATE", storedWith ("origin", "inf")), { { "origin", 1.0f } } },
        // Exponents too long for the number reader's integer read as the far-out numbers they are.
        { "a ten-digit exponent reads as infinity", stateXml ("STATE", storedWith ("origin", "0.5e+7000000000")),
          { { "origin", 1.0f } } },
        { "a long negative exponent reads as zero", stateXml ("STATE", storedWith ("mix", "0.98e-00000000700000000000000")),
          { { "mix", 0.0f } } },
        { "a long exponent after many digits still reads as zero",
          stateXml ("STATE", storedWith ("fitness", "123456789012345678901234567890e-12345678901234567890")),
          { { "fitness", 0.0f } } },
        { "leading zeros of an exponent are not its length", stateXml ("STATE", storedWith ("variation", "2.5e-000000000001")),
          { { "variation", 0.25f } } },
    };
}
} // namespace

TEST (State, RestoreToleratesOddButReadableStates)
{
    for (const auto& c : oddStates())
    {
        SCOPED_TRACE (c.what);

        PedalPluginProcessor processor (makePedalDefinition());
        // Starting away from the defaults separates "returns to its default" from "is left alone".
        // With mix missing, the value must move from 0.25 to 0.5.
        setNonDefaults (processor);
        restoreState (processor, blobAroundText (c.xml));

        for (const auto* id : parameterIds)
        {
            SCOPED_TRACE (id);
            const auto stored = storedValues.find (id);
            // The iterator is dereferenced only when the case names no value of its own, and it is
            // valid then because storedValues has an entry for each id in parameterIds.
            const auto expected = c.expected.count (id) != 0 ? c.expected.at (id)
                                                             : static_cast<float> (stored->second.getDoubleValue());
            // The small tolerance allows for float rounding when a value is snapped, yet is far
            // below one step of 0.001, so a value on the wrong step still fails.
            EXPECT_NEAR (rawValue (processor, id), expected, 1.0e-6f);
        }
    }
}

// A save holds every parameter's current value in its canonical form, whatever was restored before
// it: exactly what a processor set to the same values directly saves. Each odd state is restored
// twice, so the second restore changes no value and only the save itself can bring them up to date.
TEST (State, EverySaveIsCompleteAndCanonicalWhateverWasRestoredBefore)
{
    for (const auto& c : oddStates())
    {
        SCOPED_TRACE (c.what);

        PedalPluginProcessor restored (makePedalDefinition());
        restoreState (restored, blobAroundText (c.xml));
        restoreState (restored, blobAroundText (c.xml));

        // The reference processor never sees the odd XML, only the raw values it led to. If the
        // save kept a leftover such as mode="7" instead of 2, the two blobs would differ.
        PedalPluginProcessor direct (makePedalDefinition());
        for (const auto* id : parameterIds)
            setRawValue (direct, id, rawValue (restored, id));

        const auto saved = saveState (restored);
        EXPECT_EQ (saved, saveState (direct));

        // Reads the save back through JUCE's own blob reader. Comparing with the direct save alone
        // would miss a fault that both saves share.
        const auto xml = juce::AudioProcessor::getXmlFromBinary (saved.getData(), static_cast<int> (saved.getSize()));
        ASSERT_NE (xml, nullptr);
        EXPECT_EQ (xml->getTagName(), "STATE");
        EXPECT_EQ (xml->getNumAttributes(), 0);
        ASSERT_EQ (xml->getNumChildElements(), 7);
        for (auto* child : xml->getChildIterator())
        {
            EXPECT_EQ (child->getTagName(), "PARAM");
            EXPECT_EQ (child->getNumAttributes(), 2);
            // Matters most for the case whose selection element came without a value: the save
            // must write the default in its place, not repeat the bare element.
            EXPECT_TRUE (child->hasAttribute ("value")) << child->getStringAttribute ("id");
        }
    }
}

TEST (State, LengthFieldBeyondTheDataReadsAsFarAsTheDataGoes)
{
    auto blob = blobAroundText (stateXml ("STATE", storedValues));
    // Only the final byte goes, so the length field stays at offset 4 for the overwrite below.
    blob.removeSection (blob.getSize() - 1, 1);  // no zero byte either
    // This claims 1048576 bytes, far more than the blob holds. The reader has to stop at the real
    // end of the data instead of trusting the field.
    const juce::uint32 tooLong = 1u << 20;
    blob.copyFrom (&tooLong, 4, 4);

    PedalPluginProcessor processor (makePedalDefinition());
    restoreState (processor, blob);

    // A new processor has origin 0.5 and active 1, so 0.75 and 0 can only come from the blob.
    EXPECT_FLOAT_EQ (rawValue (processor, "origin"), 0.75f);
    EXPECT_EQ (rawValue (processor, "active"), 0.0f);
}

// Each case damages one aspect of a blob that would otherwise restore. Rejection must be complete:
// no value changes, and no listener hears of a change.
TEST (State, MalformedOrForeignBlobsChangeNothing)
{
    const auto valid = blobAroundText (stateXml ("STATE", storedValues));

    // The length is signed so that negative values can be written. The text behind the header
    // stays whole, which leaves the field as the only reason to reject the blob.
    auto withLengthField = [&valid] (juce::int32 length)
    {
        auto blob = valid;
        blob.copyFrom (&length, 4, 4);
        return blob;
    };

    // Copies exactly four bytes, so the argument needs at least four characters.
    auto withMagic = [&valid] (const char* magic)
    {
        auto blob = valid;
        blob.copyFrom (magic, 0, 4);
        return blob;
    };

    struct Case
    {
        juce::String what;
        juce::MemoryBlock blob;
    };

    std::vector<Case> cases;
    // These prefixes of a valid blob end within the header or, at 8 bytes, right after it, so none
    // contains any text.
    for (size_t size = 0; size <= 8; ++size)
        cases.push_back ({ juce::String (size) + " bytes", juce::MemoryBlock (valid.getData(), size) });
    cases.push_back ({ "wrong magic", withMagic ("VC3!") });
    cases.push_back ({ "big-endian magic", withMagic ("!2CV") });
    cases.push_back ({ "length 0", withLengthField (0) });
    // A length that is too large is tolerated, but a negative one is not. Read as unsigned, -1
    // would be 4294967295 and would pass for merely too long.
    cases.push_back ({ "length -1", withLengthField (-1) });
    cases.push_back ({ "negative length", withLengthField (std::numeric_limits<juce::int32>::min()) });
    cases.push_back ({ "text that is not XML", blobAroundText ("origin=0.75 mode=0") });
    cases.push_back ({ "empty XML", blobAroundText ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>") });
    cases.push_back ({ "another root tag", blobAroundText (stateXml ("PRESET", storedValues)) });
    // The tag has to match as a whole, although its case is free: "state" is accepted among the
    // odd states, "STATES" is refused here.
    cases.push_back ({ "a root tag that only starts like it", blobAroundText (stateXml ("STATES", storedValues)) });
    // Text that is not well-formed UTF-8 (a damaged or foreign blob): the XML reader must never
    // see it, since it trusts every multi-byte sequence to be complete.
    const auto xmlBytes = stateXml ("STATE", storedValues).toStdString();
    // Byte e2 announces a three-byte sequence, but only two bytes of it are present. A decoder
    // that trusted the lead byte would step past the end of the text.
    cases.push_back ({ "a multi-byte sequence cut short at the end", blobAroundBytes (xmlBytes + "\xe2\x82") });
    cases.push_back ({ "a lone lead byte at the end", blobAroundBytes (xmlBytes + "\xc3") });
    // The searched text must occur in the XML, otherwise find returns npos and replace throws.
    // Only the first match changes: "0.75" is found in origin alone, and "<PARAM" hits the first
    // element.
    const auto replacedOnce = [&xmlBytes] (const std::string& from, const std::string& to)
    {
        auto bytes = xmlBytes;
        return bytes.replace (bytes.find (from), from.size(), to);
    };
    // Byte f0 announces four bytes, but the closing quote follows at once. A trusting decoder
    // would swallow the quote and the markup after it.
    cases.push_back ({ "a lead byte cut short inside a value", blobAroundBytes (replacedOnce ("0.75", "0.7\xf0")) });
    cases.push_back ({ "a stray continuation byte inside a tag", blobAroundBytes (replacedOnce ("<PARAM", "<PA\x80RAM")) });
    // A processing instruction followed by text inside an element makes the XML reader loop for ever.
    const auto xmlText = stateXml ("STATE", storedValues);
    cases.push_back ({ "an instruction followed by text inside the state",
                       blobAroundText (xmlText.replace ("<STATE>", "<STATE><?pedal mood?>warm")) });
    cases.push_back ({ "an instruction after the declaration", blobAroundText (xmlText.replace ("?> <STATE>", "?><?pedal?> <STATE>")) });
    // The inner declaration is cut off, which leaves plain nested elements. The state must be the
    // root itself and is not searched for deeper in the tree.
    cases.push_back ({ "the same values nested one level down",
                       blobAroundText ("<ROOT>" + stateXml ("STATE", storedValues).fromFirstOccurrenceOf ("?>", false, false)
                                       + "</ROOT>") });

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);

        PedalPluginProcessor processor (makePedalDefinition());
        setNonDefaults (processor);
        const auto before = readAll (processor);
        ChangeCounter counter;
        // Attached only after the values are set, so those changes are not counted. The counter
        // also catches a value that is changed and then put back, which the snapshots alone would
        // miss.
        processor.addListener (&counter);

        processor.setStateInformation (c.blob.getData(), static_cast<int> (c.blob.getSize()));

        processor.removeListener (&counter);
        EXPECT_EQ (readAll (processor), before);
        EXPECT_EQ (counter.parameterValueChanges, 0);
    }
}

// A host that hands over no data with a size must not make the processor read through a null pointer.
TEST (State, NoDataWithASizeChangesNothing)
{
    PedalPluginProcessor processor (makePedalDefinition());
    setNonDefaults (processor);
    const auto before = readAll (processor);

    // The sizes cover no data, a bare header, the first size with a byte beyond it, and a large
    // block. One comparison after the loop suffices, as no call may change anything.
    for (const int size : { 0, 8, 9, 4096 })
        processor.setStateInformation (nullptr, size);

    EXPECT_EQ (readAll (processor), before);
}

// Truncated and byte-mutated copies of a real blob, plus values replaced by awkward number texts:
// whatever arrives, nothing crashes and every parameter keeps a legal raw value.
TEST (State, DamagedBlobsNeverLeaveAParameterOutsideItsRange)
{
    PedalPluginProcessor source (makePedalDefinition());
    setNonDefaults (source);
    const auto blob = saveState (source);

    // One processor takes all the damaged input in turn, so each restore starts from whatever the
    // previous one left behind.
    PedalPluginProcessor processor (makePedalDefinition());
    // A fixed seed repeats the same mutations in each run, so a failing round can be reproduced.
    juce::Random random (20240611);

    // Returns a result so that callers can stop at the first illegal value instead of reporting it
    // again in each later round. ADD_FAILURE records the failure without returning, which a lambda
    // with a bool result needs.
    auto checkAllLegal = [&processor] (const juce::String& what)
    {
        for (const auto* id : parameterIds)
        {
            const auto value = rawValue (processor, id);
            if (! isLegalRawValue (id, value))
            {
                ADD_FAILURE() << id << " = " << value << " after " << what;
                return false;
            }
        }
        return true;
    };

    // Truncations at every length.
    for (size_t size = 0; size <= blob.getSize(); ++size)
    {
        processor.setStateInformation (blob.getData(), static_cast<int> (size));
        if (! checkAllLegal ("truncation to " + juce::String (size) + " bytes"))
            return;
    }

    // Random byte mutations, one to eight bytes at a time, some also truncated.
    for (int round = 0; round < 3000; ++round)
    {
        // Each round damages a new copy, so the damage does not pile up over the rounds.
        auto mutated = blob;
        auto* bytes = static_cast<juce::uint8*> (mutated.getData());
        // nextInt (8) gives 0 to 7, so one to eight bytes are drawn. Fewer may really change,
        // since a position can repeat or a byte can receive its old value.
        const auto mutations = 1 + random.nextInt (8);
        for (int m = 0; m < mutations; ++m)
        {
            const auto position = static_cast<size_t> (random.nextInt (static_cast<int> (mutated.getSize())));
            bytes[position] = static_cast<juce::uint8> (random.nextInt (256));
        }

        auto size = static_cast<int> (mutated.getSize());
        // About one round in four also passes a shorter size, from 0 up to the full length. The
        // buffer itself keeps its size.
        if (random.nextInt (4) == 0)
            size = random.nextInt (size + 1);

        processor.setStateInformation (mutated.getData(), size);
        if (! checkAllLegal ("mutation round " + juce::String (round)))
            return;
    }

    // Well-formed XML whose values are awkward number texts.
    const char* const awkwardValues[] = { "nan", "-nan", "NaN", "inf", "-inf", "1e39", "-1e39", "1e-45", "",
                                          "abc", "0x10", "  0.3", "1,5", "--1", "+.5", "2147483648", "3.4e38" };
    // Tries each text in each parameter, 7 times 17 restores. Among them, 1e39 fits a double but
    // not a float, and 2147483648 is one more than a 32-bit int can hold. Only legality is
    // checked, not which value results.
    for (const auto* id : parameterIds)
    {
        for (const auto* value : awkwardValues)
        {
            auto values = storedValues;
            values[id] = value;
            const auto damaged = blobAroundText (stateXml ("STATE", values));
            processor.setStateInformation (damaged.getData(), static_cast<int> (damaged.getSize()));
            if (! checkAllLegal (juce::String (id) + "=\"" + value + "\""))
                return;
        }
    }

    // The processor still works normally afterwards.
    restoreState (processor, blob);
    // The damaged input must leave nothing behind that disturbs a good restore, so all seven
    // values have to match the source exactly.
    EXPECT_EQ (readAll (processor), readAll (source));
}
