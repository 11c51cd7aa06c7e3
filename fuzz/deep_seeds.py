#!/usr/bin/env python3
"""Writes deep and large inputs for every fuzz target into a folder.

Mutation alone never grows an input to the depth where a recursive parser
runs out of stack (about 130,000 levels in the program, fewer under the
sanitizers), nor to the sizes where the argument limits apply, so
scripts/run-fuzz.sh runs each target once over these. They are made here
instead of committed.
    python3 fuzz/deep_seeds.py OUT_FOLDER
makes OUT_FOLDER/<target>/<seed> for every target.
"""
import os
import sys

DEPTH = 200_000
BIG = 1_100_000  # just over the 1 MiB argument limit


def hostile_values():
    """JSON values (or near-JSON) that are deep, long or both."""
    return {
        'brackets': '[' * DEPTH,
        'objects': '{"a":' * DEPTH,
        'closed_brackets': '[' * 5000 + ']' * 5000,
        'long_text': '"' + 'x' * BIG + '"',
        'wide_array': '[' + '0,' * (BIG // 2) + '0]',
        'mixed': '[{"a":' * (DEPTH // 2),
    }


def seeds_for(target):
    values = hostile_values()
    seeds = {}
    for name, value in values.items():
        member = '{"query":' + value + '}'
        if target == 'fuzz_argument_readers':
            seeds[name] = value
            seeds[name + '_member'] = '{"device_address":1,"registers":' + value + '}'
        elif target == 'fuzz_app_queries':
            seeds[name] = 'SetLanguage:' + value
            seeds[name + '_member'] = 'SetLanguage:{"language":' + value + '}'
        elif target == 'fuzz_database_queries':
            for selector in range(3):  # the first byte picks the command
                seeds[f'{name}_{selector}'] = chr(selector) + member
        elif target == 'fuzz_modbus_queries':
            # The first byte picks the command: those that read an argument.
            for selector in (6, 7, 9, 10, 11, 12, 13, 14, 15):
                seeds[f'{name}_{selector}'] = chr(selector) + value
        elif target == 'fuzz_select_json':
            seeds[name] = value
        elif target == 'fuzz_webapp_scheme':
            seeds[name] = 'vokra://webapp/' + value.replace('"', '')
        elif target == 'fuzz_site_files':
            seeds[name] = value
            seeds[name + '_member'] = '{"format":"tolvastra-site","version":1,"devices":' + value + '}'
    if target == 'fuzz_webapp_scheme':
        seeds['many_folders'] = 'vokra://webapp/' + 'a/' * (BIG // 2) + 'index.html'
        seeds['many_ups'] = 'vokra://webapp/' + '../' * (BIG // 3) + 'secret.js'
    return seeds


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    out = sys.argv[1]
    targets = ['fuzz_app_queries', 'fuzz_database_queries', 'fuzz_modbus_queries',
               'fuzz_argument_readers', 'fuzz_webapp_scheme', 'fuzz_select_json', 'fuzz_site_files']
    for target in targets:
        folder = os.path.join(out, target)
        os.makedirs(folder, exist_ok=True)
        for name, text in seeds_for(target).items():
            with open(os.path.join(folder, name), 'w', encoding='utf-8') as f:
                f.write(text)


if __name__ == '__main__':
    main()
