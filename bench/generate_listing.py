#!/usr/bin/env python3
"""Writes disk-image listings of the utility's shape for the benchmarks.

Usage: generate_listing.py FOLDER

For each size (small: a few KB, 1mb, 64mb, the size of the XML form) it writes
listing-SIZE.xml and listing-SIZE.bplist with plistlib, and listing-SIZE.txt in
the OpenStep text form with the GNUstep typed values, all three holding the
same tree. It also writes three XML listings flooded with two million
one-element values (`<true/>`), the costliest input per byte for a reader that
builds a node for each value: listing-flood-key.xml (the small listing with one
more key, which no lookup reads, holding them in an array), listing-flood-images.xml
(the small listing with `images` holding them) and listing-flood-root.xml (the
root an array of them). The content is fixed (a seeded generator), so every
run measures the same bytes.
"""
import os
import plistlib
import random
import sys

SIZES = {"small": 4 * 1024, "1mb": 1024 * 1024, "64mb": 64 * 1024 * 1024}
FLOOD = 2 * 1000 * 1000


def image(rng, index):
    disk = 4 + index
    entities = [{
        "content-hint": "GUID_partition_scheme",
        "dev-entry": "/dev/disk%d" % disk,
        "potentially-mountable": False,
        "unmapped-content-hint": "GUID_partition_scheme",
    }]
    for slice_number in range(1, rng.randrange(2, 4)):
        entity = {
            "content-hint": rng.choice(["Data_Partition", "EFI", "Microsoft Basic Data"]),
            "dev-entry": "/dev/disk%ds%d" % (disk, slice_number),
            "potentially-mountable": True,
            "unmapped-content-hint": "48465300-0000-11AA-AA11-00306543ECAC",
        }
        if slice_number == 1:
            entity["mount-point"] = "/Volumes/Image %d" % index
            entity["volume-kind"] = rng.choice(["hfs", "apfs", "msdos"])
        entities.append(entity)
    return {
        "autodiskmount": True,
        "blockcount": rng.randrange(10**5, 10**9),
        "blocksize": 512,
        "diskimages2": True,
        "hdid-pid": rng.randrange(100, 99999),
        "icon-path": "/System/Library/Images/Removable.icns",
        "image-alias": bytes(rng.randrange(256) for _ in range(rng.randrange(60, 200))),
        "image-encrypted": rng.random() < 0.2,
        "image-path": "/Users/ann/Images/Disk \u00e9t\u00e9 %d.dmg" % index,
        "image-type": rng.choice(["read-only disk image", "read/write disk image",
                                  "sparse disk image"]),
        "owner-uid": 501,
        "removable": True,
        "system-entities": entities,
        "writeable": rng.random() < 0.5,
    }


def listing(target_size):
    rng = random.Random(6)
    top = {"framework": "600.1", "revision": "600.1.2", "vendor": "whichimage", "images": []}
    # Grow the image list until the XML form reaches the target size; one
    # image takes about 1.7 KB, so estimate, then top up.
    per_image = len(plistlib.dumps(image(random.Random(1), 1)))
    count = max(1, target_size // per_image)
    top["images"] = [image(rng, i) for i in range(count)]
    while len(plistlib.dumps(top)) < target_size:
        top["images"].append(image(rng, len(top["images"])))
    return top


def quoted(text):
    out = ['"']
    for char in text:
        if char in '"\\':
            out.append("\\" + char)
        elif char == "\n":
            out.append("\\n")
        elif char == "\t":
            out.append("\\t")
        else:
            out.append(char)
    out.append('"')
    return "".join(out)


def openstep(value, indent=""):
    inner = indent + "\t"
    if isinstance(value, bool):
        return "<*BY>" if value else "<*BN>"
    if isinstance(value, int):
        return "<*I%d>" % value
    if isinstance(value, float):
        return "<*R%r>" % value
    if isinstance(value, str):
        return quoted(value)
    if isinstance(value, bytes):
        return "<" + value.hex() + ">"
    if isinstance(value, list):
        if not value:
            return "()"
        return "(\n" + ",\n".join(inner + openstep(item, inner) for item in value) + \
            "\n" + indent + ")"
    if isinstance(value, dict):
        return "{\n" + "".join(inner + quoted(key) + " = " + openstep(item, inner) + ";\n"
                               for key, item in value.items()) + indent + "}"
    raise TypeError(value)


def floods():
    trues = [True] * FLOOD
    extra_key = listing(SIZES["small"])
    extra_key["unread-flags"] = trues
    as_images = listing(SIZES["small"])
    as_images["images"] = trues
    return {"flood-key": extra_key, "flood-images": as_images, "flood-root": trues}


def write(folder, name, data):
    path = os.path.join(folder, name)
    with open(path + ".tmp", "wb") as file:
        file.write(data)
    os.replace(path + ".tmp", path)


def main():
    folder = sys.argv[1]
    os.makedirs(folder, exist_ok=True)
    for name, size in SIZES.items():
        top = listing(size)
        forms = {
            "xml": plistlib.dumps(top, fmt=plistlib.FMT_XML),
            "bplist": plistlib.dumps(top, fmt=plistlib.FMT_BINARY),
            "txt": (openstep(top) + "\n").encode("utf-8"),
        }
        for extension, data in forms.items():
            write(folder, "listing-%s.%s" % (name, extension), data)
    for name, top in floods().items():
        write(folder, "listing-%s.xml" % name, plistlib.dumps(top, fmt=plistlib.FMT_XML))


if __name__ == "__main__":
    main()
