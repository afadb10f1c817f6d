#!/usr/bin/env python3
# tests/report/check.py: what the browser made of the analysis report.
#
#   check.py netlog NETLOG.json          no request of the page went anywhere
#   check.py dom DOM.html                every chart's canvas was set up by the chart library
#   check.py pixels SHOT.png             the charts' lines are drawn in the screenshot
import json
import re
import subprocess
import sys

# The colours the page draws in: the passing tails of the histograms, the two stocks of a pair
# chart; nothing else on the page uses them in areas as large.
SERIES = {"passed +": (0xC6, 0x28, 0x28), "passed -": (0x1B, 0x7F, 0x3B)}
PAIRS = {"first stock": (0x1F, 0x5F, 0xBF), "second stock": (0xE8, 0x89, 0x0C)}
TOLERANCE = 12  # per channel: the lines' own colour, not their anti-aliased edges


def fail(message):
    print("report check FAILED: " + message, file=sys.stderr)
    sys.exit(1)


def netlog(path):
    # The browser's own background requests carry no origin ("not an origin"); whatever the
    # page asks for carries the page's origin ("null" for a file).
    with open(path, encoding="utf-8") as f:
        log = json.load(f)
    names = {number: name for name, number in log["constants"]["logEventTypes"].items()}
    page = []
    for event in log["events"]:
        params = event.get("params") or {}
        url = params.get("url")
        if names.get(event["type"]) != "URL_REQUEST_START_JOB" or not url:
            continue
        if params.get("initiator") == "not an origin":
            continue
        if url.split(":", 1)[0] in ("file", "data", "blob"):
            continue
        page.append(url)
    if page:
        fail("the page requested " + ", ".join(sorted(set(page))))
    print("network: the page made no request")


def dom(path):
    with open(path, encoding="utf-8") as f:
        text = f.read()
    canvases = re.findall(r"<canvas\b[^>]*>", text)
    if not canvases:
        fail("the page holds no chart")
    bare = [c for c in canvases if "width=" not in c or "height=" not in c]
    if bare:
        fail(f"{len(bare)} of {len(canvases)} charts were not set up: {bare[0]}")
    print(f"dom: {len(canvases)} charts set up by the library")


def pixels(path):
    size = subprocess.run(["identify", "-format", "%w %h", path], check=True,
                          capture_output=True, text=True).stdout.split()
    width, height = int(size[0]), int(size[1])
    raw = subprocess.run(["convert", path, "-depth", "8", "rgb:-"], check=True,
                         capture_output=True).stdout
    if len(raw) != width * height * 3:
        fail(f"{path}: {len(raw)} bytes of pixels for {width}x{height}")
    colours = dict(SERIES, **PAIRS)
    columns = {name: set() for name in colours}
    counts = {name: 0 for name in colours}
    for y in range(height):
        row = raw[y * width * 3:(y + 1) * width * 3]
        for x in range(width):
            r, g, b = row[3 * x], row[3 * x + 1], row[3 * x + 2]
            if r == g == b:
                continue  # paper, text and grid lines are grey
            for name, (cr, cg, cb) in colours.items():
                if abs(r - cr) <= TOLERANCE and abs(g - cg) <= TOLERANCE and abs(b - cb) <= TOLERANCE:
                    counts[name] += 1
                    columns[name].add(x)
    # A legend's colour box is a few dozen columns wide; a drawn line crosses most of its chart:
    # the closes charts of a row together more than a third of the page's width, the tails of the
    # four histograms together more than a tenth of it.
    need = {name: width // 3 for name in PAIRS}
    need.update({name: width // 10 for name in SERIES})
    short = [f"{name}: {len(columns[name])} columns, {counts[name]} pixels (need {need[name]})"
             for name in colours if len(columns[name]) < need[name]]
    if short:
        fail(f"{path}: lines not drawn across the charts: " + "; ".join(short))
    print("pixels: " + ", ".join(f"{name} {len(columns[name])} columns" for name in colours))


if __name__ == "__main__":
    if len(sys.argv) != 3 or sys.argv[1] not in ("netlog", "dom", "pixels"):
        fail("usage: check.py netlog|dom|pixels FILE")
    globals()[sys.argv[1]](sys.argv[2])
