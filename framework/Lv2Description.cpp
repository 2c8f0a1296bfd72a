/*
 * Turns a pedal's definition and the build's identity into the Turtle text of an LV2 bundle,
 * returned as strings. describeLv2Bundle leads: it takes the ordered list from lv2Ports, has
 * describePort write each entry, and joins the pieces into four documents that refer to one
 * another by URI. Those URIs come from small functions over identity.uri, so a reference and the
 * thing it names stay spelt alike. A port is tied to its parameter by number and to its preset
 * values by symbol, which is the parameter's id. No function here keeps state between calls.
 */
#include "framework/Lv2Description.h"

#include <charconv>

namespace
{
// An LV2 class for the VST3 category hosts already file the pedal under.
juce::String lv2ClassForCategory (const juce::String& vst3Category)
{
    // The table's order decides when a category names several of these, not the order in the
    // category: "Fx|Reverb|Delay" gives lv2:DelayPlugin, as Delay stands before Reverb here.
    const struct
    {
        const char* category;
        const char* lv2Class;
    } classes[] = { { "Distortion", "lv2:DistortionPlugin" }, { "Delay", "lv2:DelayPlugin" }, { "Reverb", "lv2:ReverbPlugin" },
                    { "Dynamics", "lv2:DynamicsPlugin" }, { "Modulation", "lv2:ModulatorPlugin" }, { "EQ", "lv2:EQPlugin" },
                    { "Filter", "lv2:FilterPlugin" } };
    // Whole tokens are compared, case included: "Fx|Delay" matches Delay, "Fx|delay" matches
    // nothing.
    for (const auto& entry : classes)
        if (juce::StringArray::fromTokens (vst3Category, "|", {}).contains (entry.category))
            return entry.lv2Class;
    // No match gives an empty string, on which describeLv2Bundle leaves the class out.
    return {};
}

// A float in the fewest digits that read back as the same float, always with a decimal point or an
// exponent, so that Turtle reads a number of type double rather than an integer.
juce::String number (float value)
{
    char text[32] {};
    // to_chars finds the shortest form that reads back the same and ignores the locale, so a
    // decimal comma cannot slip in. It writes no terminating zero, so the length must come from
    // the end pointer it returns.
    const auto end = std::to_chars (std::begin (text), std::end (text) - 1, value).ptr;
    juce::String result (text, static_cast<size_t> (end - text));
    // 1.0f comes out as "1" and becomes "1.0"; 0.25f already has its point and 1e+10 its exponent.
    // Infinities and NaN keep the text to_chars gave them.
    if (! result.containsAnyOf (".eE") && ! result.containsIgnoreCase ("inf") && ! result.containsIgnoreCase ("nan"))
        result << ".0";
    return result;
}

juce::String quoted (const juce::String& text)
{
    // Backslashes go first: done later, the step would double the ones added for quotes and line
    // breaks, and an escaped quote would end the string early.
    return "\"" + text.replace ("\\", "\\\\").replace ("\"", "\\\"").replace ("\n", "\\n") + "\"";
}

// Adds the brackets and escapes nothing, so the text must already be a valid IRI; that is why
// describeLv2Bundle escapes the library's file name beforehand.
juce::String iri (const juce::String& uri) { return "<" + uri + ">"; }

juce::String editorUri (const Lv2Identity& identity) { return identity.uri + ":UI"; }
// Serves both the group's declaration and the references to it from the ports and the plug-in. The
// part after the colon is also the group's symbol in dsp.ttl.
juce::String groupUri (const Lv2Identity& identity, bool input) { return identity.uri + (input ? ":input_group_1" : ":output_group_1"); }

// "Edge of Breakup" -> "edge-of-breakup".
juce::String slugOf (const juce::String& name)
{
    juce::String slug;
    // A character that is no letter or digit becomes a hyphen of its own: "A/B  Mix!" is
    // "a-b--mix-" at this point.
    for (auto character : name.toLowerCase())
        slug << (juce::CharacterFunctions::isLetterOrDigit (character) ? juce::String::charToString (character) : juce::String ("-"));
    // One pass only about halves a run of hyphens ("----" becomes "--"), so it repeats until none
    // is doubled. The trim then takes the ends off, leaving "a-b-mix".
    while (slug.contains ("--"))
        slug = slug.replace ("--", "-");
    return slug.trimCharactersAtStart ("-").trimCharactersAtEnd ("-");
}

// A statement's objects, one a line: "\tpredicate\n\t\tfirst ,\n\t\tsecond ;\n".
juce::String listed (const juce::String& predicate, const juce::StringArray& objects, const char* end = " ;")
{
    juce::String text = "\t" + predicate + "\n";
    // A comma follows each object but the last, which takes the end mark. The list must hold at
    // least one object, or the predicate would stand alone with nothing to close it.
    for (int i = 0; i < objects.size(); ++i)
        text << "\t\t" << objects[i] << (i + 1 < objects.size() ? " ," : end) << "\n";
    return text;
}

// A Turtle prefix holds only within its own document, so all four files start with this block, and
// a prefix used in any of them has to be declared here.
const char* const prefixes = "@prefix bufs:  <http://lv2plug.in/ns/ext/buf-size#> .\n"
                             "@prefix doap:  <http://usefulinc.com/ns/doap#> .\n"
                             "@prefix foaf:  <http://xmlns.com/foaf/0.1/> .\n"
                             "@prefix lv2:   <http://lv2plug.in/ns/lv2core#> .\n"
                             "@prefix opts:  <http://lv2plug.in/ns/ext/options#> .\n"
                             "@prefix pg:    <http://lv2plug.in/ns/ext/port-groups#> .\n"
                             "@prefix pprop: <http://lv2plug.in/ns/ext/port-props#> .\n"
                             "@prefix pset:  <http://lv2plug.in/ns/ext/presets#> .\n"
                             "@prefix rdf:   <http://www.w3.org/1999/02/22-rdf-syntax-ns#> .\n"
                             "@prefix rdfs:  <http://www.w3.org/2000/01/rdf-schema#> .\n"
                             "@prefix state: <http://lv2plug.in/ns/ext/state#> .\n"
                             "@prefix ui:    <http://lv2plug.in/ns/extensions/ui#> .\n"
                             "@prefix units: <http://lv2plug.in/ns/extensions/units#> .\n"
                             "@prefix urid:  <http://lv2plug.in/ns/ext/urid#> .\n"
                             "\n";

// The lines inside one port's brackets.
juce::String describePort (const Lv2Port& port, int index, const PedalDefinition& definition, const Lv2Identity& identity)
{
    using Kind = Lv2Port::Kind;
    juce::StringArray types;
    juce::String text;
    // Every statement ends in a semicolon, the last one too: Turtle allows that before the closing
    // bracket, which the caller writes, so statements can be added or left out without minding
    // their place.
    const auto line = [&text] (const juce::String& statement) { text << "\t\t" << statement << " ;\n"; };

    switch (port.kind)
    {
        case Kind::audioInput:
        case Kind::audioOutput:
        {
            const bool input = port.kind == Kind::audioInput;
            line (juce::String ("a lv2:AudioPort, ") + (input ? "lv2:InputPort" : "lv2:OutputPort"));
            line ("lv2:index " + juce::String (index));
            line ("lv2:symbol " + quoted (port.symbol));
            line ("lv2:name " + quoted (port.name));
            line ("pg:group " + iri (groupUri (identity, input)));
            line (juce::String ("lv2:designation ") + (port.number == 0 ? "pg:left" : "pg:right"));
            break;
        }
        case Kind::parameter:
        {
            // The number is used unchecked, so the ports must have been made by lv2Ports from this
            // same definition.
            const auto& spec = definition.parameters[static_cast<size_t> (port.number)];
            line ("a lv2:ControlPort, lv2:InputPort");
            line ("lv2:index " + juce::String (index));
            line ("lv2:symbol " + quoted (port.symbol));
            line ("lv2:name " + quoted (port.name));
            if (spec.description.isNotEmpty())
                line ("rdfs:comment " + quoted (spec.description));
            line ("lv2:default " + number (spec.defaultValue));
            // Raw values start at 0 in all three cases below; the maximum, the properties and the
            // scale points tell them apart.
            line ("lv2:minimum 0.0");

            // A choice is an enumeration of its names; an on/off parameter a toggle that also names
            // its two states, as the other formats show them.
            const auto scalePoints = [&text] (const juce::StringArray& labels)
            {
                juce::StringArray points;
                for (int i = 0; i < labels.size(); ++i)
                    points.add ("[ rdfs:label " + quoted (labels[i]) + " ; rdf:value " + number (static_cast<float> (i)) + " ]");
                // One statement with all the points as its objects, parted by commas. The labels
                // must not be empty; the branch for choices checks that before calling.
                text << "\t\tlv2:scalePoint " << points.joinIntoString (" ,\n\t\t\t") << " ;\n";
            };
            // Choices are tested first, so a parameter that has them is described by them even if
            // it is marked boolean too.
            if (! spec.choices.isEmpty())
            {
                // The raw value of a choice is its place in the list: three choices give a maximum
                // of 2.0 and scale points at 0.0, 1.0 and 2.0.
                line ("lv2:maximum " + number (static_cast<float> (spec.choices.size() - 1)));
                line ("lv2:portProperty lv2:integer, lv2:enumeration");
                scalePoints (spec.choices);
            }
            else if (spec.isBoolean)
            {
                line ("lv2:maximum 1.0");
                line ("lv2:portProperty lv2:toggled, lv2:integer, lv2:enumeration");
                scalePoints ({ "Off", "On" });
            }
            else
            {
                line ("lv2:maximum 1.0");
            }
            break;
        }
        case Kind::latency:
            // An output that the plug-in writes, so unlike the control inputs it states no default
            // or range.
            line ("a lv2:ControlPort, lv2:OutputPort");
            line ("lv2:index " + juce::String (index));
            line ("lv2:symbol " + quoted (port.symbol));
            line ("lv2:name " + quoted (port.name));
            line ("lv2:designation lv2:latency");
            line ("lv2:portProperty lv2:reportsLatency, lv2:integer, lv2:connectionOptional, pprop:notOnGUI");
            line ("units:unit units:frame");
            break;
        case Kind::freeWheeling:
        case Kind::enabled:
        {
            const bool enabled = port.kind == Kind::enabled;
            line ("a lv2:ControlPort, lv2:InputPort");
            line ("lv2:index " + juce::String (index));
            line ("lv2:symbol " + quoted (port.symbol));
            line ("lv2:name " + quoted (port.name));
            line (juce::String ("lv2:designation ") + (enabled ? "lv2:enabled" : "lv2:freeWheeling"));
            // The defaults describe the ordinary case: the pedal is enabled, and the host is not
            // free-wheeling.
            line (juce::String ("lv2:default ") + (enabled ? "1.0" : "0.0"));
            line ("lv2:minimum 0.0");
            line ("lv2:maximum 1.0");
            line ("lv2:portProperty lv2:toggled, lv2:connectionOptional, pprop:notOnGUI");
            break;
        }
    }
    return text;
}
} // namespace

Lv2Identity lv2IdentityOfThisPlugin()
{
    Lv2Identity identity;
    identity.uri = JucePlugin_LV2URI;
    identity.name = JucePlugin_Name;
    identity.maker = JucePlugin_Manufacturer;
    identity.version = JucePlugin_VersionString;
    // Built from the name set above, so the name must come first. It has to match the library file
    // in the bundle, because the manifest sends hosts to it: a name "My Pedal" gives "libMy
    // Pedal.so".
    identity.binary = "lib" + identity.name + ".so";
    identity.pluginClass = lv2ClassForCategory (JucePlugin_Vst3Category);
    return identity;
}

std::vector<Lv2Port> lv2Ports (const PedalDefinition& definition)
{
    using Kind = Lv2Port::Kind;
    std::vector<Lv2Port> ports;
    // The order of these pushes is the port numbering. With five parameters the inputs are 0 and
    // 1, the outputs 2 and 3, the parameters 4 to 8, latency 9, free-wheeling 10 and enabled 11.
    for (int channel = 0; channel < 2; ++channel)
        ports.push_back ({ Kind::audioInput, channel, "audio_in_" + juce::String (channel + 1), "Audio In " + juce::String (channel + 1) });
    for (int channel = 0; channel < 2; ++channel)
        ports.push_back ({ Kind::audioOutput, channel, "audio_out_" + juce::String (channel + 1), "Audio Out " + juce::String (channel + 1) });
    // The id becomes the port's symbol, so it must be a valid LV2 symbol and differ from the fixed
    // ones here, such as "latency" or "enabled". LV2 requires symbols to be unique within a
    // plug-in.
    for (size_t i = 0; i < definition.parameters.size(); ++i)
        ports.push_back ({ Kind::parameter, static_cast<int> (i), definition.parameters[i].id, definition.parameters[i].name });
    // These come after the parameters, so their indices move when the definition gains or loses
    // one; lv2PortIndex finds them by kind, with number 0.
    ports.push_back ({ Kind::latency, 0, "latency", "Latency" });
    ports.push_back ({ Kind::freeWheeling, 0, "freeWheeling", "Free Wheeling" });
    ports.push_back ({ Kind::enabled, 0, "enabled", "Enabled" });
    return ports;
}

int lv2PortIndex (const std::vector<Lv2Port>& ports, Lv2Port::Kind kind, int number)
{
    // With the port list from lv2Ports, parameter number 2 is found at index 6, after the four
    // audio ports.
    for (size_t i = 0; i < ports.size(); ++i)
        if (ports[i].kind == kind && ports[i].number == number)
            return static_cast<int> (i);
    return -1;
}

juce::String lv2PresetUri (const Lv2Identity& identity, const juce::String& presetName)
{
    // Renaming a preset changes its URI. Names that differ only in case or punctuation share a
    // slug and so would share a URI; factory names must differ by more than that.
    return identity.uri + ":preset-" + slugOf (presetName);
}

// describeLv2Bundle declares this same key as a property in dsp.ttl. State already saved is filed
// under it, so a changed key would no longer match that state.
juce::String lv2StateKey (const Lv2Identity& identity) { return identity.uri + ":StateString"; }
juce::String lv2ProgramKey (const Lv2Identity& identity) { return identity.uri + ":Program"; }

Lv2BundleFiles describeLv2Bundle (const PedalDefinition& definition, const Lv2Identity& identity)
{
    Lv2BundleFiles files;
    // Made once and used for both dsp.ttl and ui.ttl, so the symbols the editor refers to are the
    // ones the plug-in declares.
    const auto ports = lv2Ports (definition);
    // The file name stands as a relative IRI, where a space is not allowed: "libMy Pedal.so" is
    // written as "libMy%20Pedal.so".
    const auto binary = iri (juce::URL::addEscapeChars (identity.binary, false));
    const auto plugin = iri (identity.uri);

    // manifest.ttl: enough for a host to list the plug-in, its editor and its presets unloaded.
    files.manifest << prefixes
                   << plugin << "\n\ta lv2:Plugin ;\n\tlv2:binary " << binary << " ;\n\trdfs:seeAlso <dsp.ttl> .\n\n"
                   << iri (editorUri (identity)) << "\n\ta ui:X11UI ;\n\tlv2:binary " << binary << " ;\n\trdfs:seeAlso <ui.ttl> .\n";
    // The manifest only names each preset; its values are in presets.ttl, where the same URI is
    // used again so that a host can join the two.
    for (const auto& preset : definition.factoryPresets)
        files.manifest << "\n" << iri (lv2PresetUri (identity, preset.name)) << "\n\ta pset:Preset ;\n\tlv2:appliesTo " << plugin
                       << " ;\n\trdfs:label " << quoted (preset.name) << " ;\n\trdfs:seeAlso <presets.ttl> .\n";

    // dsp.ttl: the plug-in and its ports.
    const auto versions = juce::StringArray::fromTokens (identity.version, ".", {});
    files.plugin << prefixes;
    for (const bool input : { true, false })
        files.plugin << iri (groupUri (identity, input)) << "\n\ta pg:StereoGroup, " << (input ? "pg:InputGroup" : "pg:OutputGroup")
                     << " ;\n\tlv2:name " << quoted (input ? "Input" : "Output") << " ;\n\tlv2:symbol "
                     << quoted (input ? "input_group_1" : "output_group_1") << " .\n\n";

    // An empty class is left out along with its comma. The version is split for LV2, which has a
    // minor and a micro number but no major one: "1.4.2" gives 4 and 2, while doap:revision keeps
    // the whole text. A missing part reads as 0.
    files.plugin << plugin << "\n\ta lv2:Plugin, " << (identity.pluginClass.isNotEmpty() ? identity.pluginClass + ", " : juce::String())
                 << "doap:Project ;\n"
                 << "\tdoap:name " << quoted (identity.name) << " ;\n"
                 << "\tdoap:maintainer [\n\t\ta foaf:Person ;\n\t\tfoaf:name " << quoted (identity.maker) << " ;\n\t] ;\n"
                 << "\tdoap:release [\n\t\ta doap:Version ;\n\t\tdoap:revision " << quoted (identity.version) << " ;\n\t] ;\n"
                 << "\tlv2:minorVersion " << versions[1].getIntValue() << " ;\n"
                 << "\tlv2:microVersion " << versions[2].getIntValue() << " ;\n"
                 << "\tui:ui " << iri (editorUri (identity)) << " ;\n"
                 << listed ("lv2:requiredFeature", { "urid:map" })
                 << listed ("lv2:optionalFeature", { "lv2:hardRTCapable", "opts:options", "bufs:boundedBlockLength" })
                 << listed ("lv2:extensionData", { "state:interface" })
                 << listed ("opts:supportedOption", { "bufs:maxBlockLength", "bufs:nominalBlockLength" })
                 << "\tpg:mainInput " << iri (groupUri (identity, true)) << " ;\n"
                 << "\tpg:mainOutput " << iri (groupUri (identity, false)) << " ;\n"
                 << "\tlv2:port [\n";
    // The bracket for the first port is already open. Between ports one bracket closes and the
    // next opens; after the last, the full stop ends the plug-in's whole description. The loop's
    // position is the index written into the port.
    for (size_t i = 0; i < ports.size(); ++i)
        files.plugin << describePort (ports[i], static_cast<int> (i), definition, identity) << (i + 1 < ports.size() ? "\t] , [\n" : "\t] .\n");

    // The state's property, so that hosts and validators know what they store.
    files.plugin << "\n" << iri (lv2StateKey (identity)) << "\n\ta rdf:Property ;\n\trdfs:label \"State\" ;\n"
                 << "\trdfs:comment \"The plug-in's whole saved state, as base-64 text.\" .\n";

    // ui.ttl: the editor, inside a window the host gives it; it changes the parameters' ports.
    juce::StringArray notifications;
    // Audio, latency, free-wheeling and enabled ports are left out, so the editor asks for news of
    // the parameters alone.
    for (const auto& port : ports)
        if (port.kind == Lv2Port::Kind::parameter)
            notifications.add ("[\n\t\tui:plugin " + plugin + " ;\n\t\tlv2:symbol " + quoted (port.symbol) + " ;\n\t\tui:protocol ui:floatProtocol\n\t]");
    // instance-access is written out in full because the prefix block has no short name for it.
    // The notifications end the description, so at least one parameter is needed, or the last
    // predicate would have no object.
    files.editor << prefixes << iri (editorUri (identity)) << "\n"
                 << listed ("lv2:requiredFeature", { "ui:idleInterface", "ui:parent", "<http://lv2plug.in/ns/ext/instance-access>" })
                 << listed ("lv2:optionalFeature", { "ui:resize", "urid:map", "opts:options" })
                 << listed ("lv2:extensionData", { "ui:idleInterface", "ui:resize" })
                 << listed ("opts:supportedOption", { "ui:scaleFactor" })
                 << "\tui:portNotification " << notifications.joinIntoString (" , ") << " .\n";

    // presets.ttl: each preset as the values of the ports it sets.
    files.presets << prefixes;
    for (const auto& preset : definition.factoryPresets)
    {
        juce::StringArray values;
        // The id serves as the symbol because lv2Ports gave the parameter's port that same id. A
        // preset must set at least one value to make a valid statement.
        for (const auto& [id, rawValue] : preset.rawValues)
            values.add ("[\n\t\tlv2:symbol " + quoted (id) + " ;\n\t\tpset:value " + number (rawValue) + "\n\t]");
        files.presets << iri (lv2PresetUri (identity, preset.name)) << "\n\ta pset:Preset ;\n\tlv2:appliesTo " << plugin
                      << " ;\n\trdfs:label " << quoted (preset.name) << " ;\n\tlv2:port " << values.joinIntoString (" , ") << " .\n\n";
    }
    // Each preset ends in a blank line; this leaves the file with a single line break at its end,
    // also when there are no presets and only the prefixes remain.
    files.presets = files.presets.trimEnd() + "\n";

    return files;
}
