#!/usr/bin/python3
"""Reads a Prometheus text exposition from the file named by the first argument with
prometheus_client's own parser and prints its samples as JSON lines:
{"family": ..., "type": ..., "name": ..., "labels": {...}, "value": ...}.
Exits 1 with the parser's complaint when the text does not parse."""
import json
import sys

from prometheus_client.parser import text_string_to_metric_families

try:
    with open(sys.argv[1], encoding="utf-8") as f:
        text = f.read()
    for family in text_string_to_metric_families(text):
        for s in family.samples:
            print(json.dumps({"family": family.name, "type": family.type, "name": s.name,
                              "labels": s.labels, "value": s.value}))
except Exception as e:  # the parser's complaint is the test's message
    print(f"{type(e).__name__}: {e}", file=sys.stderr)
    sys.exit(1)
