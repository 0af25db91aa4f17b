#!/usr/bin/env python3
"""Writes the fuzzers' seed corpora into fuzz/corpus/<target>/.

The seeds are small documents that reach every kind of value in each form, so
that the fuzzers start from inputs that get deep into the readers. Rerun it
after changing a seed; the output is deterministic and committed.
"""
import datetime
import os
import plistlib
import re
import shutil

HERE = os.path.dirname(os.path.abspath(__file__))

SAMPLE = {
    "images": [
        {
            "image-path": "/Users/ann/Backups/Backup Disk.dmg",
            "image-encrypted": False,
            "removable": True,
            "icon": b"\x00\x01\xfe\xff",
            "size": 2**63 + 5,
            "offset": -42,
            "ratio": 0.25,
            "attached": datetime.datetime(2024, 3, 7, 9, 5, 3),
            "system-entities": [
                {"dev-entry": "/dev/disk4", "content-hint": "GUID_partition_scheme"},
                {"dev-entry": "/dev/disk4s1", "mount-point": "/Volumes/Backup Disk"},
            ],
        }
    ],
    "framework": "600.1",
    "caf\u00e9 \u2603": "<&>\"'",
}

XML_SEEDS = {
    "listing.xml": re.sub(rb"<!DOCTYPE[^>]*>", b'<!DOCTYPE plist PUBLIC "-//x//DTD PLIST 1.0//EN" "plist.dtd">',
                          plistlib.dumps(SAMPLE, fmt=plistlib.FMT_XML)),
    "kinds.xml": b"""<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE plist PUBLIC "-//x//DTD PLIST 1.0//EN" "plist.dtd">
<plist version="1.0"><dict>
<key>s</key><string>a &amp; &lt;b&gt; &#x263A; &#65;<![CDATA[<raw>]]></string>
<key>i</key><integer>-0x10</integer><key>u</key><integer>18446744073709551615</integer>
<key>r</key><real>-1.5e-300</real><key>t</key><true/><key>f</key><false/>
<key>d</key><data>AAEC
 /w==</data><key>w</key><date>2024-03-07T09:05:03.125+01:00</date>
<key>uid</key><dict><key>CF$UID</key><integer>7</integer></dict>
<key>a</key><array><array/><dict/><string/></array>
<!-- comment --></dict></plist>
""",
    "bare_root.xml": b"<x:array xmlns:x='u'><x:integer>1</x:integer></x:array>",
    "truncated.xml": b"<?xml version='1.0'?><plist><dict><key>images</key><array><dict>",
    # What a lookup's reach keeps and leaves: images that match twice, none,
    # or stop the search, a UID image, repeated keys.
    "reach.xml": b"""<plist><dict><key>images</key><array/><key>images</key><array>
<dict><key>system-entities</key><array><dict><key>mount-point</key><string>/Volumes/B</string></dict>
<dict><key>mount-point</key><string>/Volumes/B</string></dict></array>
<key>image-path</key><string>/a.dmg</string><key>image-path</key><integer>5</integer></dict>
<dict><key>system-entities</key><array><dict/><true/></array></dict>
<dict><key>CF$UID</key><integer>1</integer></dict></array></dict></plist>""",
}

TEXT_SEEDS = {
    "listing.txt": b"""// a listing in the text form
{
  images = (
    {
      "image-path" = "/Users/ann/Backups/Backup Disk.dmg";
      size = <*I42>; ratio = <*R0.5>; ok = <*BY>; no = <*BN>;
      when = <*D2024-03-07 09:05:03 +0100>;
      icon = <0001feff>; b64 = <[AAEC/w==]>;
      "system-entities" = ( { "mount-point" = "/Volumes/Backup Disk"; } );
      uid = { CF$UID = 3; };
    }
  );
  /* block comment */ esc = "tab\\t nl\\n oct\\101 uni\\U263a quote\\" back\\\\";
}
""",
    "strings.txt": b'"a" = "b";\nc = d;\n',
    "array.txt": b"(1, two, \"three\", <0a0b>, (), {})",
    "utf16.txt": "{ k = \"\u00e9\u2603\"; }".encode("utf-16"),
    "bom8.txt": b"\xef\xbb\xbf{ k = v; }",
    "reach.txt": b"""{ images = (); images = (
  { system-entities = ( { mount-point = /Volumes/B; }, { mount-point = /Volumes/B; } );
    image-path = /a.dmg; image-path = <*I5>; },
  { system-entities = ( {}, <0a> ); }, { CF$UID = 1; } ); }""",
}

BINARY_SEEDS = {
    "listing.bplist": plistlib.dumps(SAMPLE, fmt=plistlib.FMT_BINARY),
    "uid.bplist": plistlib.dumps({"$objects": [plistlib.UID(1), plistlib.UID(300)]},
                                 fmt=plistlib.FMT_BINARY),
    "array.bplist": plistlib.dumps([1, -1, 2**64 - 1, 1.5, "\u00e9t\u00e9", b"", [], {}],
                                   fmt=plistlib.FMT_BINARY),
}

COMMAND_LINE_SEEDS = {
    "plain": b"-n\0/Volumes/Backup Disk",
    "equals": b"--n=/Volumes/A",
    "help": b"-help",
    "stop": b"--\0-n\0x",
    "bad": b"---n",
    "undefined": b"-x\0-n",
    "missing": b"-n",
}


def write(target, seeds):
    folder = os.path.join(HERE, "corpus", target)
    shutil.rmtree(folder, ignore_errors=True)
    os.makedirs(folder)
    for name, content in seeds.items():
        with open(os.path.join(folder, name), "wb") as file:
            file.write(content)


def main():
    write("fuzz_xml", XML_SEEDS)
    write("fuzz_text", TEXT_SEEDS)
    write("fuzz_binary", BINARY_SEEDS)
    write("fuzz_plist", {**XML_SEEDS, **TEXT_SEEDS, **BINARY_SEEDS})
    write("fuzz_command_line", COMMAND_LINE_SEEDS)


if __name__ == "__main__":
    main()
