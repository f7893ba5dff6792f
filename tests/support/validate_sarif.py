#!/usr/bin/python3
"""Validates a SARIF document against the SARIF 2.1.0 schema, formats included.

usage: validate_sarif.py SCHEMA DOCUMENT — prints each problem; status 1 when any.
"""
import json
import sys

from jsonschema import Draft4Validator, FormatChecker

with open(sys.argv[1], encoding="utf-8") as f:
    schema = json.load(f)
with open(sys.argv[2], encoding="utf-8") as f:  # strict UTF-8: raw bytes fail here
    document = json.load(f)
problems = sorted(Draft4Validator(schema, format_checker=FormatChecker()).iter_errors(document), key=str)
for problem in problems:
    print(list(problem.absolute_path), problem.message)
sys.exit(1 if problems else 0)
