"""Mends what JUCE 7 writes wrongly or leaves out in an LV2 bundle's dsp.ttl and ui.ttl, so that
the bundle reads as the LV2 standard's schemas define it (Debian's sord_validate checks it against
them; strict hosts, pedalboard hosts above all, read the bundle the same way). Running it again
changes nothing.

The plug-in's class: JUCE describes every plug-in as a plain lv2:Plugin, so hosts file it under
"Plugin". The pedal is a distortion, and says so with lv2:DistortionPlugin. JUCE also gives it a
maintainer and a release, which describe a doap:Project: the plug-in is declared one as well.

The choices of a parameter: JUCE writes their scale points as normalised values (0, 0.5, 1) beside
the parameter's plain range (0 to 2), while its LV2 wrapper reads every value a host sends as a
plain one. A host that offers the choices by name would send 1 for the third choice, which the
plug-in takes as the second. The i-th of n scale points of a parameter ranging from min to max
becomes min + i * (max - min) / (n - 1), the plain value it stands for.

The maker's web site and e-mail: JUCE writes them even when there are none, as empty links, which
point at dsp.ttl itself; hosts then show that file as the maker's address. Empty ones are left out.

The state's properties: the plug-in stores its state, and JUCE's default preset its program, under
properties of the plug-in's own URI that JUCE never declares. They are declared here, with labels.

The editor's features: JUCE lists ui:noUserResize, a feature, as extension data, and the options
interface, extension data, as a feature. Each moves to the list it belongs in.

One thing is left as JUCE writes it: the "Mode" and "Active" parameters carry lv2:portProperty
lv2:enumeration and lv2:toggled, though the schema gives lv2:portProperty to ports only. No
declaration the schema accepts says the same of a parameter, and JUCE-based LV2 hosts read exactly
these to show Mode as its named steps and Active as a switch.

Usage: python3 mend_lv2_ttl.py BUNDLE
"""

import os
import re
import sys

NUMBER = r"([-+]?[0-9]*\.?[0-9]+(?:[eE][-+]?[0-9]+)?)"


def plain_scale_points(statement):
    if "a lv2:Parameter" not in statement or "lv2:scalePoint" not in statement:
        return statement

    low = float(re.search(r"lv2:minimum\s+" + NUMBER, statement).group(1))
    high = float(re.search(r"lv2:maximum\s+" + NUMBER, statement).group(1))
    count = len(re.findall(r"rdf:value\s+" + NUMBER, statement))
    if count < 2:
        return statement

    index = iter(range(count))

    def plain(match):
        value = low + next(index) * (high - low) / (count - 1)
        return "rdf:value %s" % ("%.9g" % value)

    return re.sub(r"rdf:value\s+" + NUMBER, plain, statement)


def as_distortion_project(statement):
    if "lv2:DistortionPlugin" not in statement:
        statement = re.sub(r"(\n[ \t]*a lv2:Plugin)( ;)", r"\1, lv2:DistortionPlugin\2", statement, count=1)
    if "doap:Project" not in statement:
        statement = re.sub(r"(\n[ \t]*a lv2:Plugin, lv2:DistortionPlugin)( ;)", r"\1, doap:Project\2", statement, count=1)
    return statement


def without_empty_links(statement):
    return re.sub(r"\n[ \t]*foaf:(homepage|mbox) <> ;", "", statement)


# The properties JUCE stores the state and the program under, below the plug-in's URI.
STATE_PROPERTIES = (
    ("StateString", "State", "The plug-in's whole state, as JUCE's base-64 text of the saved settings."),
    ("Program", "Program", "The number of the program a preset selects."),
)


def with_state_properties(text, plugin_uri):
    for name, label, comment in STATE_PROPERTIES:
        uri = "<%s:%s>" % (plugin_uri, name)
        if "\n%s\n" % uri in "\n" + text:
            continue
        text = text.rstrip("\n") + "\n\n%s\n\ta rdf:Property ;\n\trdfs:label \"%s\" ;\n\trdfs:comment \"%s\" .\n" % (uri, label, comment)
    return text


def plugin_uri_of(text):
    match = re.search(r"\n<([^>\s]+)>\n(?:[^\n]+\n)*?[ \t]*a lv2:Plugin\b", "\n" + text)
    if match is None:
        sys.exit("mend_lv2_ttl: found no plug-in in dsp.ttl")
    return match.group(1)


def moved_ui_features(text):
    """ui:noUserResize from the extension data to the optional features, opts:interface out of them."""
    if "ui:noUserResize" not in text:
        return text
    extension = re.search(r"lv2:extensionData\n((?:\t\t[^\n]+\n)+)", text)
    optional = re.search(r"lv2:optionalFeature\n((?:\t\t[^\n]+\n)+)", text)
    if extension is None or optional is None:
        sys.exit("mend_lv2_ttl: ui.ttl no longer lists the editor's extension data and optional features as this script expects")

    def items(block):
        return [item.strip(" ,;\t") for item in block.strip().split("\n")]

    def listed(names, last):
        return "".join("\t\t%s %s\n" % (name, "," if i + 1 < len(names) else last) for i, name in enumerate(names))

    extensions = [name for name in items(extension.group(1)) if name != "ui:noUserResize"]
    features = [name for name in items(optional.group(1)) if name != "opts:interface"]
    if "ui:noUserResize" not in features:
        features.append("ui:noUserResize")

    text = text.replace(extension.group(0), "lv2:extensionData\n" + listed(extensions, extension.group(1).rstrip()[-1]))
    text = text.replace(optional.group(0), "lv2:optionalFeature\n" + listed(features, optional.group(1).rstrip()[-1]))
    return text


def rewrite(path, mend):
    with open(path, encoding="utf-8") as source:
        text = source.read()
    mended = mend(text)
    if mended != text:
        with open(path, "w", encoding="utf-8") as target:
            target.write(mended)


def mend_dsp(text):
    # JUCE writes one statement per paragraph.
    text = "\n\n".join(as_distortion_project(without_empty_links(plain_scale_points(statement))) for statement in text.split("\n\n"))
    return with_state_properties(text, plugin_uri_of(text))


def main():
    if len(sys.argv) != 2 or not os.path.isdir(sys.argv[1]):
        sys.exit(__doc__.strip().splitlines()[-1])

    bundle = sys.argv[1]
    rewrite(os.path.join(bundle, "dsp.ttl"), mend_dsp)
    rewrite(os.path.join(bundle, "ui.ttl"), moved_ui_features)


if __name__ == "__main__":
    main()
