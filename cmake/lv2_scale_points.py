"""Gives the choices of an LV2 plug-in's parameters the values the plug-in itself understands.

JUCE 7 writes the scale points of a choice parameter in dsp.ttl as normalised values (0, 0.5, 1)
beside the parameter's plain range (0 to 2), while its LV2 wrapper reads every value a host sends
as a plain one. A host that offers the choices by name would send 1 for the third choice, which
the plug-in takes as the second. This rewrites the i-th of n scale points of a parameter ranging
from min to max as min + i * (max - min) / (n - 1), the plain value it stands for. Running it
again changes nothing.

Usage: python3 lv2_scale_points.py BUNDLE/dsp.ttl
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


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__.strip().splitlines()[-1])

    path = sys.argv[1]
    with open(path, encoding="utf-8") as source:
        text = source.read()

    # JUCE writes one statement per paragraph.
    fixed = "\n\n".join(plain_scale_points(statement) for statement in text.split("\n\n"))

    if fixed != text:
        with open(path, "w", encoding="utf-8") as target:
            target.write(fixed)


if __name__ == "__main__":
    main()
