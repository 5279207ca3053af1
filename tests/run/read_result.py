#!/usr/bin/python3
"""Reads what a run leaves for monitoring as the tools do, and prints it one item a line.

read_result.py json FILE      last-run.json through Python's json: key=value (lists of texts
                              joined by ",", other lists as JSON)
read_result.py metrics FILE   a Prometheus text file through prometheus_client's parser:
                              name{label="value",...} value, labels sorted
"""
import json
import sys

from prometheus_client.parser import text_string_to_metric_families

kind, path = sys.argv[1], sys.argv[2]
with open(path, encoding="utf-8") as f:
    text = f.read()
if kind == "json":
    for key, value in json.loads(text).items():
        if isinstance(value, list) and all(isinstance(v, str) for v in value):
            value = ",".join(value)
        elif isinstance(value, list):
            value = json.dumps(value, ensure_ascii=False)
        elif isinstance(value, bool):
            value = "true" if value else "false"
        elif value is None:
            value = "null"
        print(f"{key}={value}")
else:
    for family in text_string_to_metric_families(text):
        if family.type != "gauge" or not family.documentation:
            sys.exit(f"{family.name}: not a documented gauge")
        for s in family.samples:
            labels = ",".join(f'{k}="{v}"' for k, v in sorted(s.labels.items()))
            print(f"{s.name}{{{labels}}} {int(s.value)}")
