#!/usr/bin/env python3
"""Compares our property-list reader with Python's plistlib, an independent
implementation, on the same XML and binary documents.

Usage: compare.py PLIST_DUMP [FILE...]

The documents are the files given (the test fixtures), a list of hand-written
edge cases, and a few thousand generated ones (random shapes; strings with
every kind of XML escape and non-ASCII text; integers at the edges of their
ranges; reals; dates; data), written with a fixed seed into a temporary folder.
plist_dump decodes them all in a few calls; plistlib decodes each here; both
results are printed in plist_dump's canonical form (see the comment at the top
of plist_dump.cpp) and compared as text.

A disagreement fails the test unless it is one of the deliberate differences
listed in DELIBERATE below, each with the reason why our reader is right to
differ. The generator marks each document with the differences it may show.
"""
import base64
import datetime
import math
import os
import plistlib
import random
import re
import subprocess
import sys
import tempfile

SEED = 6
TREES = 1500

# Each deliberate difference: its name and why we differ from plistlib.
DELIBERATE = {
    "xml-cf-uid": "An XML dictionary whose only key is CF$UID with an integer value is a UID "
                  "for us; plistlib keeps the dictionary. Handled by turning plistlib's "
                  "dictionary into a UID before printing, so it never shows as a mismatch.",
    "xml-negative-hex": "Our XML integers allow hexadecimal after a minus sign (\"-0x10\" is "
                        "-16); plistlib passes the text to int(), which refuses it.",
    "xml-big-integer": "Our integers are 64-bit: beyond -2**63 .. 2**64-1 the XML reader fails "
                       "with \"out of range\"; plistlib returns Python's unbounded int.",
    "xml-lenient-number": "Our XML numbers are the text exactly: no white space, no \"+\", no "
                          "\"_\". plistlib's int() and float() accept all three.",
    "xml-rfc3339-date": "Our XML dates are RFC 3339, with a fraction of a second and a numeric "
                        "offset allowed; plistlib's pattern has neither and fails on them.",
    "xml-partial-date": "plistlib accepts a date cut short (\"2024-03Z\") or followed by junk; "
                        "ours must be a whole RFC 3339 timestamp.",
    "xml-namespace-prefix": "We recognise elements by their local name (\"x:dict\" is a "
                            "dictionary); plistlib knows only the bare names and passes over "
                            "the others.",
    "xml-unknown-element": "An element of no known name fails our reading (\"encountered "
                           "unknown element\"); plistlib passes over it silently.",
    "xml-plist-first-child": "The plist element's value is its first child for us, and nothing "
                             "after it is read; plistlib keeps the last one.",
    "xml-after-root": "We read nothing after the plist element's first child, so junk after it "
                      "goes unnoticed; plistlib's expat rejects a document that is not "
                      "well-formed to its end.",
    "binary-date-rounding": "Binary dates are seconds in a double: we round them to "
                            "nanoseconds (plist_dump then to microseconds), plistlib straight "
                            "to microseconds, half to even; the two roundings may differ by "
                            "1 us.",
    "binary-date-range": "Our dates cover any instant of 64-bit seconds; plistlib's datetime "
                         "ends at the years 1 and 9999 and fails beyond them.",
}


# --- canonical form ---------------------------------------------------------

def escaped(raw):
    out = ['"']
    for byte in raw:
        if byte in (0x22, 0x5C):
            out.append("\\" + chr(byte))
        elif 0x20 <= byte < 0x7F:
            out.append(chr(byte))
        else:
            out.append("\\x%02x" % byte)
    out.append('"')
    return "".join(out)


def text_bytes(text):
    # plistlib yields lone surrogates for broken UTF-16; keep them as bytes.
    return text.encode("utf-8", "surrogatepass")


EPOCH = datetime.datetime(1970, 1, 1)


def canonical(value, cf_uid=False):
    if isinstance(value, bool):
        return "true" if value else "false"
    if isinstance(value, int):
        return str(value)
    if isinstance(value, float):
        return "real:nan" if math.isnan(value) else "real:" + ("%.17g" % value)
    if isinstance(value, str):
        return escaped(text_bytes(value))
    if isinstance(value, (bytes, bytearray)):
        return "data:" + bytes(value).hex()
    if isinstance(value, datetime.datetime):
        return "date:%04d-%02d-%02dT%02d:%02d:%02d.%06dZ" % (
            value.year, value.month, value.day, value.hour, value.minute, value.second,
            value.microsecond)
    if isinstance(value, plistlib.UID):
        return "uid:%d" % value.data
    if isinstance(value, list):
        return "[" + ",".join(canonical(item, cf_uid) for item in value) + "]"
    if isinstance(value, dict):
        if (cf_uid and list(value) == ["CF$UID"] and isinstance(value["CF$UID"], int)
                and not isinstance(value["CF$UID"], bool)):
            # xml-cf-uid: read the way our reader does.
            return "uid:%d" % (value["CF$UID"] % 2**64)
        items = sorted((text_bytes(key), item) for key, item in value.items())
        return "{" + ",".join(escaped(key) + ":" + canonical(item, cf_uid)
                              for key, item in items) + "}"
    raise TypeError("unexpected plistlib value %r" % (value,))


def plistlib_result(data):
    try:
        value = plistlib.loads(data)
    except Exception as error:  # plistlib raises many kinds; any is a failure
        return "error:" + type(error).__name__
    if value is None:
        return "none"
    return canonical(value, cf_uid=not data.startswith(b"bplist"))


# --- generated documents ----------------------------------------------------

INTEGER_EDGES = [0, 1, -1, 127, 128, 255, 256, 65535, 65536, 2**31 - 1, 2**31, 2**32 - 1,
                 2**32, 2**53 + 1, 2**63 - 1, 2**63, 2**64 - 1, -2**31, -2**32, -2**63,
                 -2**63 + 1]
REAL_EDGES = [0.0, -0.0, 1.0, -1.5, 0.1, 1e-300, 5e-324, 2.2250738585072014e-308,
              1.7976931348623157e308, -1.7976931348623157e308, 123456789.123456789,
              float("inf"), float("-inf"), float("nan")]
TEXT_PIECES = ["a", "Z", " ", "\t", "\n", "&", "<", ">", "\"", "'", "]]>", "\\", "{", ";",
               "\u00e9", "\u00df", "\u20ac", "\u2603", "\u65e5\u672c", "\U0001F600",
               "\U00010348", "\uFEFF", "\uFFFD", "\u0301", "CF$UID", "/Volumes/Backup Disk",
               "\u05e9\u05dc\u05d5\u05dd", "\u0000"[0:0]]
DATE_EDGES = [datetime.datetime(2001, 1, 1), datetime.datetime(1970, 1, 1),
              datetime.datetime(1, 1, 1), datetime.datetime(9999, 12, 31, 23, 59, 59),
              datetime.datetime(2000, 2, 29, 12), datetime.datetime(1900, 3, 1),
              datetime.datetime(2038, 1, 19, 3, 14, 8)]


def random_text(rng):
    return "".join(rng.choice(TEXT_PIECES) for _ in range(rng.randrange(0, 8)))


def random_date(rng):
    if rng.random() < 0.3:
        return rng.choice(DATE_EDGES)
    seconds = rng.randrange(-2_000_000_000, 4_000_000_000)
    return EPOCH + datetime.timedelta(seconds=seconds, microseconds=rng.randrange(0, 1000000))


def random_leaf(rng):
    kind = rng.randrange(7)
    if kind == 0:
        return random_text(rng)
    if kind == 1:
        return rng.choice(INTEGER_EDGES) if rng.random() < 0.6 else rng.randrange(-10**6, 10**6)
    if kind == 2:
        return rng.choice(REAL_EDGES) if rng.random() < 0.5 else rng.uniform(-1e6, 1e6)
    if kind == 3:
        return rng.random() < 0.5
    if kind == 4:
        return random_date(rng)
    if kind == 5:
        return bytes(rng.randrange(256) for _ in range(rng.randrange(0, 40)))
    return {"CF$UID": rng.randrange(0, 2**32)} if rng.random() < 0.5 else plistlib.UID(
        rng.randrange(0, 2**63))


def random_tree(rng, depth=0):
    if depth >= 4 or rng.random() < 0.35:
        return random_leaf(rng)
    if rng.random() < 0.5:
        return [random_tree(rng, depth + 1) for _ in range(rng.randrange(0, 6))]
    return {random_text(rng): random_tree(rng, depth + 1) for _ in range(rng.randrange(0, 6))}


def without_uids(tree):
    """XML has no UID kind: plistlib refuses to write one."""
    if isinstance(tree, plistlib.UID):
        return {"CF$UID": tree.data % 2**63}
    if isinstance(tree, list):
        return [without_uids(item) for item in tree]
    if isinstance(tree, dict):
        return {key: without_uids(item) for key, item in tree.items()}
    return tree


def binary_safe(tree):
    """plistlib's binary writer cannot write datetimes outside its range of
    years; none are generated, so every tree is safe as it is."""
    return tree


class HandXml:
    """Writes XML by hand, to reach what plistlib's writer never writes: every
    kind of reference and escape, CDATA, comments, hexadecimal integers, empty
    elements, Base64 broken across lines, duplicate keys."""

    def __init__(self, rng):
        self.rng = rng

    def text(self, text):
        rng = self.rng
        out = []
        for char in text:
            choice = rng.randrange(6)
            # ">" must be escaped after "]]", where it would end a CDATA section.
            must_escape = char in "&<" or (char == ">" and "".join(out).endswith("]]"))
            if must_escape or (char == ">" and choice < 3):
                out.append({"&": "&amp;", "<": "&lt;", ">": "&gt;"}[char] if choice < 4
                           else "&#%d;" % ord(char))
            elif choice == 0:
                out.append("&#%d;" % ord(char))
            elif choice == 1:
                out.append("&#x%X;" % ord(char) if rng.random() < 0.5 else "&#x%x;" % ord(char))
            elif choice == 2 and char == '"':
                out.append("&quot;")
            elif choice == 2 and char == "'":
                out.append("&apos;")
            elif choice == 3 and char != ">":
                out.append("<![CDATA[" + char + "]]>")
            else:
                out.append(char)
        return "".join(out)

    def gap(self):
        return self.rng.choice(["", "\n", "\n\t", " ", "<!-- a comment -->", "\n  <!---->\n"])

    def value(self, tree):
        rng = self.rng
        if isinstance(tree, bool):
            return ("<true/>" if tree else "<false/>") if rng.random() < 0.7 else (
                "<true></true>" if tree else "<false></false>")
        if isinstance(tree, int):
            if tree >= 0 and rng.random() < 0.3:
                digits = "%x" % tree if rng.random() < 0.5 else "%X" % tree
                return "<integer>%s%s</integer>" % (rng.choice(["0x", "0X"]), digits)
            return "<integer>%d</integer>" % tree
        if isinstance(tree, float):
            if math.isnan(tree):
                text = rng.choice(["nan", "NaN"])
            elif math.isinf(tree):
                text = ("-" if tree < 0 else "") + rng.choice(["inf", "Infinity", "INF"])
            else:
                text = rng.choice([repr(tree), "%.17g" % tree, "%.17E" % tree])
            return "<real>%s</real>" % text
        if isinstance(tree, str):
            return "<string/>" if not tree and rng.random() < 0.5 else (
                "<string>%s</string>" % self.text(tree))
        if isinstance(tree, bytes):
            encoded = base64.b64encode(tree).decode()
            broken = "".join(c + (rng.choice(["\n", " ", "\t", "\r\n"]) if rng.random() < 0.1
                                  else "") for c in encoded)
            return "<data>%s</data>" % broken
        if isinstance(tree, datetime.datetime):
            return "<date>%s</date>" % tree.strftime("%Y-%m-%dT%H:%M:%SZ").rjust(20, "0")
        if isinstance(tree, list):
            if not tree and rng.random() < 0.5:
                return "<array/>"
            return "<array>" + "".join(self.gap() + self.value(item) for item in tree) + \
                self.gap() + "</array>"
        if isinstance(tree, dict):
            if not tree and rng.random() < 0.5:
                return "<dict/>"
            parts = []
            for key, item in tree.items():
                if rng.random() < 0.05:  # a duplicate key: the last one wins
                    parts.append("<key>%s</key>%s" % (self.text(key), self.value(False)))
                parts.append(self.gap() + "<key>%s</key>" % self.text(key) + self.gap() +
                             self.value(item))
            return "<dict>" + "".join(parts) + self.gap() + "</dict>"
        raise TypeError(tree)

    def document(self, tree):
        return ('<?xml version="1.0" encoding="UTF-8"?>\n'
                '<!DOCTYPE plist PUBLIC "-//x//DTD PLIST 1.0//EN" "plist.dtd">\n'
                '<plist version="1.0">' + self.value(tree) + "</plist>\n").encode("utf-8")


def strip_microseconds(tree):
    """plistlib writes XML dates without a fraction."""
    if isinstance(tree, datetime.datetime):
        return tree.replace(microsecond=0)
    if isinstance(tree, list):
        return [strip_microseconds(item) for item in tree]
    if isinstance(tree, dict):
        return {key: strip_microseconds(item) for key, item in tree.items()}
    return tree


def xml(body):
    return ('<?xml version="1.0" encoding="UTF-8"?>\n<plist version="1.0">' + body +
            "</plist>\n").encode("utf-8")


def binary_date(seconds_since_2001):
    """A binary document whose root is a date, written by hand: plistlib will
    not write a date outside its range of years."""
    import struct
    objects = b"\x33" + struct.pack(">d", seconds_since_2001)
    offsets = bytes([8])
    trailer = struct.pack(">6xBBQQQ", 1, 1, 1, 0, 8 + len(objects))
    return b"bplist00" + objects + offsets + trailer


# Hand-written edge cases: (name, bytes, deliberate differences it may show).
EDGE_CASES = [
    ("negative-hex", xml("<integer>-0x10</integer>"), {"xml-negative-hex"}),
    ("negative-hex-upper", xml("<array><integer>-0XfF</integer></array>"), {"xml-negative-hex"}),
    ("above-uint64", xml("<integer>18446744073709551616</integer>"), {"xml-big-integer"}),
    ("below-int64", xml("<integer>-9223372036854775809</integer>"), {"xml-big-integer"}),
    ("hex-above-uint64", xml("<integer>0x10000000000000000</integer>"), {"xml-big-integer"}),
    ("integer-space", xml("<integer> 5</integer>"), {"xml-lenient-number"}),
    ("integer-plus", xml("<integer>+5</integer>"), {"xml-lenient-number"}),
    ("integer-underscore", xml("<integer>1_000</integer>"), {"xml-lenient-number"}),
    ("real-space", xml("<real>1.5 </real>"), {"xml-lenient-number"}),
    ("real-plus", xml("<real>+1.5</real>"), {"xml-lenient-number"}),
    ("integer-empty", xml("<integer></integer>"), set()),
    ("integer-bare-0x", xml("<integer>0x</integer>"), set()),
    ("integer-minus-zero", xml("<integer>-0</integer>"), set()),
    ("date-fraction", xml("<date>2024-03-07T09:05:03.25Z</date>"), {"xml-rfc3339-date"}),
    ("date-offset", xml("<date>2024-03-07T09:05:03+01:30</date>"), {"xml-rfc3339-date"}),
    ("date-partial", xml("<date>2024-03Z</date>"), {"xml-partial-date"}),
    ("date-junk-after", xml("<date>2024-03-07T09:05:03Zjunk</date>"), {"xml-partial-date"}),
    ("namespace-prefix", xml("<x:dict xmlns:x='urn:x'><x:key>k</x:key><x:true/></x:dict>"),
     {"xml-namespace-prefix"}),
    ("junk-after-root", b"<plist><dict/></plist>junk", {"xml-after-root"}),
    ("two-roots", b"<plist><true/><false/></plist>", {"xml-plist-first-child"}),
    ("no-root", b"<plist></plist>", set()),
    ("no-root-empty-element", b"<?xml version='1.0'?><plist/>", set()),
    ("cf-uid", xml("<dict><key>CF$UID</key><integer>7</integer></dict>"), set()),
    ("cf-uid-string", xml("<dict><key>CF$UID</key><string>7</string></dict>"), set()),
    ("cf-uid-with-more", xml("<dict><key>CF$UID</key><integer>7</integer>"
                             "<key>x</key><true/></dict>"), set()),
    ("duplicate-key", xml("<dict><key>a</key><true/><key>a</key><false/></dict>"), set()),
    ("missing-value", xml("<dict><key>a</key></dict>"), set()),
    ("missing-key", xml("<dict><true/></dict>"), set()),
    ("unknown-element", xml("<array><foo/></array>"), {"xml-unknown-element"}),
    ("entities", xml("<string>&lt;&gt;&amp;&quot;&apos;&#65;&#x263a;&#X1F600;</string>"),
     set()),
    ("cdata", xml("<string>a<![CDATA[<&>]]]]><![CDATA[>]]>b</string>"), set()),
    ("white-space-kept", xml("<string>  a \n\t b  </string>"), set()),
    ("crlf-in-text", xml("<string>a\r\nb\rc</string>"), set()),
    ("char-ref-cr", xml("<string>a&#13;&#10;b</string>"), set()),
    ("data-spaced", xml("<data>\n\tAAEC\r\n /w==\n</data>"), set()),
    ("data-bad", xml("<data>A</data>"), set()),
    ("real-edges", xml("<array><real>1e309</real><real>-1e-400</real><real>0x1p3</real>"
                       "</array>"), set()),
    ("real-words", xml("<array><real>nan</real><real>-inf</real><real>Infinity</real>"
                       "</array>"), set()),
    ("truncated", xml("<dict><key>images</key><array><dict>")[:-30], set()),
    ("bom", b"\xef\xbb\xbf" + xml("<true/>"), set()),
    ("binary-date-epoch", binary_date(0.0), set()),
    ("binary-date-fraction", binary_date(1234.0000005), {"binary-date-rounding"}),
    ("binary-date-negative", binary_date(-1e9 - 0.25), set()),
    ("binary-date-year-1", binary_date(-63113904000.0), set()),
    ("binary-date-beyond-9999", binary_date(1e12), {"binary-date-range"}),
    ("binary-date-before-1", binary_date(-1e12), {"binary-date-range"}),
]


def generate(folder):
    """Writes every document; returns [(path, bytes, deliberate differences)]."""
    rng = random.Random(SEED)
    documents = []

    def add(name, data, allowed):
        path = os.path.join(folder, name)
        with open(path, "wb") as file:
            file.write(data)
        documents.append((path, data, allowed))

    for name, data, allowed in EDGE_CASES:
        add("edge-" + name, data, allowed)
    hand = HandXml(rng)
    for index in range(TREES):
        tree = random_tree(rng)
        xml_tree = strip_microseconds(without_uids(tree))
        add("tree%04d.xml" % index, plistlib.dumps(xml_tree, fmt=plistlib.FMT_XML, sort_keys=False),
            set())
        add("tree%04d.hand.xml" % index, hand.document(xml_tree), set())
        add("tree%04d.bplist" % index,
            plistlib.dumps(binary_safe(tree), fmt=plistlib.FMT_BINARY, sort_keys=False),
            {"binary-date-rounding"})
    return documents


# --- comparing ----------------------------------------------------------------

DATE_TOKEN = re.compile(r"date:(-?\d+)-(\d\d)-(\d\d)T(\d\d):(\d\d):(\d\d)\.(\d{6})Z")


def microseconds(match):
    year, month, day, hour, minute, second, micro = (int(g) for g in match.groups())
    if not 1 <= year <= 9999:
        return None
    moment = datetime.datetime(year, month, day, hour, minute, second, micro)
    return (moment - EPOCH) // datetime.timedelta(microseconds=1)


def dates_within_a_microsecond(ours, theirs):
    if DATE_TOKEN.sub("D", ours) != DATE_TOKEN.sub("D", theirs):
        return False
    for a, b in zip(DATE_TOKEN.finditer(ours), DATE_TOKEN.finditer(theirs)):
        ma, mb = microseconds(a), microseconds(b)
        if ma is None or mb is None or abs(ma - mb) > 1:
            return False
    return True


def explain(ours, theirs, allowed):
    """The deliberate difference that accounts for a mismatch, or None."""
    ours_failed = ours.startswith("error:")
    theirs_failed = theirs.startswith("error:")
    if not ours_failed and not theirs_failed:
        if "binary-date-rounding" in allowed and dates_within_a_microsecond(ours, theirs):
            return "binary-date-rounding"
        for name in ("xml-namespace-prefix", "xml-plist-first-child"):
            if name in allowed:
                return name
        return None
    for name in ("xml-negative-hex", "xml-rfc3339-date", "xml-namespace-prefix",
                 "xml-after-root"):
        if name in allowed and theirs_failed and not ours_failed:
            return name
    for name in ("xml-big-integer", "xml-lenient-number", "xml-partial-date",
                 "xml-unknown-element"):
        if name in allowed and ours_failed and not theirs_failed:
            return name
    if "binary-date-range" in allowed and theirs_failed and not ours_failed:
        return "binary-date-range"
    return None


def run_plist_dump(plist_dump, paths):
    results = {}
    for start in range(0, len(paths), 400):
        chunk = paths[start:start + 400]
        output = subprocess.run([plist_dump] + chunk, check=True, stdout=subprocess.PIPE).stdout
        for line in output.decode("ascii").splitlines():
            path, _, result = line.partition("\t")
            results[path] = result
    return results


def main():
    if len(sys.argv) < 2:
        sys.exit("usage: compare.py PLIST_DUMP [FILE...]")
    plist_dump = sys.argv[1]
    with tempfile.TemporaryDirectory(prefix="plist-oracle-") as folder:
        documents = generate(folder)
        for path in sys.argv[2:]:
            with open(path, "rb") as file:
                documents.append((path, file.read(), set()))
        ours_by_path = run_plist_dump(plist_dump, [path for path, _, _ in documents])

        agreed = 0
        explained = {}
        mismatches = []
        for path, data, allowed in documents:
            ours = ours_by_path[path]
            theirs = plistlib_result(data)
            both_failed = ours.startswith("error:") and theirs.startswith("error:")
            if ours == theirs or both_failed:
                agreed += 1
                continue
            reason = explain(ours, theirs, allowed)
            if reason:
                explained[reason] = explained.get(reason, 0) + 1
                continue
            mismatches.append((path, data, ours, theirs))

        print("%d documents: %d agree, %d differ deliberately %s, %d disagree" % (
            len(documents), agreed, sum(explained.values()), explained, len(mismatches)))
        for path, data, ours, theirs in mismatches[:20]:
            print("\nDISAGREE %s\n  input:    %r\n  ours:     %s\n  plistlib: %s" % (
                os.path.basename(path), data[:300], ours[:400], theirs[:400]))
        if mismatches:
            sys.exit(1)


if __name__ == "__main__":
    main()
