"""Mends what JUCE 7 writes wrongly or leaves out in an LV2 bundle's dsp.ttl. Running it again
changes nothing.

The plug-in's class: JUCE describes every plug-in as a plain lv2:Plugin, so hosts file it under
"Plugin". The pedal is a distortion, and says so with lv2:DistortionPlugin.

The choices of a parameter: JUCE writes their scale points as normalised values (0, 0.5, 1) beside
the parameter's plain range (0 to 2), while its LV2 wrapper reads every value a host sends as a
plain one. A host that offers the choices by name would send 1 for the third choice, which the
plug-in takes as the second. The i-th of n scale points of a parameter ranging from min to max
becomes min + i * (max - min) / (n - 1), the plain value it stands for.

The maker's web site and e-mail: JUCE writes them even when there are none, as empty links, which
point at dsp.ttl itself; hosts then show that file as the maker's address. Empty ones are left out.

Usage: python3 mend_lv2_ttl.py BUNDLE/dsp.ttl
"""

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


def as_distortion(statement):
    if "lv2:DistortionPlugin" in statement:
        return statement
    return re.sub(r"(\n[ \t]*a lv2:Plugin)( ;)", r"\1, lv2:DistortionPlugin\2", statement, count=1)


def without_empty_links(statement):
    return re.sub(r"\n[ \t]*foaf:(homepage|mbox) <> ;", "", statement)


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__.strip().splitlines()[-1])

    path = sys.argv[1]
    with open(path, encoding="utf-8") as source:
        text = source.read()

    # JUCE writes one statement per paragraph.
    mended = "\n\n".join(as_distortion(without_empty_links(plain_scale_points(statement))) for statement in text.split("\n\n"))

    if mended != text:
        with open(path, "w", encoding="utf-8") as target:
            target.write(mended)


if __name__ == "__main__":
    main()
