#!/usr/bin/env python3
# tests/report/pairs.py: an independent count of what the report's market section states, from a
# market bundle with numpy: the stocks with a record on the date (a bar on it and at least 30
# before), and per horizon the pairs tested, passed (each sign), flat and undefined. Every
# coefficient is computed with the module's operations in its order (elementwise IEEE doubles,
# sums term by term), so the counts must agree exactly.
#   pairs.py BUNDLE DATE [CODE]      prints one JSON object; CODE: the single-stock scope
import csv
import json
import os
import sys

import numpy as np

HORIZONS = (1, 3, 5, 10)
STOCKS = '内地股市\\沪深A股'


def read(folder, name):
    with open(os.path.join(folder, name), newline='', encoding='utf-8-sig') as f:
        r = csv.reader(f)
        next(r)
        return list(r)


def records(bundle, date):
    listed = sorted((r for r in read(bundle, 'categories.csv') if r[0] == STOCKS),
                    key=lambda r: int(r[1]))
    bars = {}
    for row in read(bundle, 'bars.csv'):
        bars.setdefault(row[0], []).append((int(row[1]), float(row[5])))
    out = []  # (code, four series of changes each ending with its stored mean)
    for _, _, code in listed:
        if not code or code not in bars:
            continue
        days = sorted(bars[code])
        p = next((i for i, (d, _) in enumerate(days) if d >= date), len(days))
        if p >= len(days) or days[p][0] != date or p < 30:
            continue
        closes = [days[p - j][1] for j in range(30)]
        series = []
        for k in HORIZONS:
            with np.errstate(all='ignore'):
                x = [(np.float64(closes[m + k]) - closes[m]) * 100 / np.float64(closes[m])
                     for m in range(30 - k)]
            s = np.float64(0)
            for v in x[:-1]:
                s = s + v
            series.append(x + [s / (len(x) - 1)])
        out.append((code, series))
    return out


def shape(recs, chosen=None):
    result = []
    for h in range(4):
        d = np.array([[s[h][t] - s[h][-1] for t in range(20)] for _, s in recs], dtype=np.float64)
        sq = np.zeros(len(recs))
        with np.errstate(all='ignore'):
            for t in range(20):
                sq = d[:, t] * d[:, t] + sq
        tested = passed_plus = passed_minus = flat = undefined = 0
        if chosen is None:
            row_sets = [(i0, min(i0 + 256, len(recs))) for i0 in range(0, len(recs), 256)]
        else:
            row_sets = [(chosen, chosen + 1)]
        for i0, i1 in row_sets:
            s = np.zeros((i1 - i0, len(recs)))
            with np.errstate(all='ignore'):
                for t in range(20):
                    s = np.multiply.outer(d[i0:i1, t], d[:, t]) + s
                sxx = sq[i0:i1, None]
                syy = sq[None, :]
                zero = (sxx == 0) | (syy == 0)
                r = np.where(zero, 0.0, s / np.sqrt(sxx * syy))
                tt = np.sqrt(18.0) * r / np.sqrt(1 - r * r)
                sig = np.abs(tt) > 2.101
            i = np.arange(i0, i1)[:, None]
            j = np.arange(len(recs))[None, :]
            if chosen is None:
                mask = j > i
            else:
                mask = np.array([[code != recs[chosen][0] for code, _ in recs]])
            zero = zero & mask
            tested += int(mask.sum())
            flat += int(zero.sum())
            undefined += int((np.isnan(r) & mask & ~zero).sum())
            passed_plus += int((sig & (r > 0) & mask).sum())
            passed_minus += int((sig & (r < 0) & mask).sum())
        result.append({'tested': tested, 'passedPlus': passed_plus, 'passedMinus': passed_minus,
                       'flat': flat, 'undefined': undefined})
    return result


def main():
    bundle, date = sys.argv[1], int(sys.argv[2])
    code = sys.argv[3] if len(sys.argv) > 3 else None
    recs = records(bundle, date)
    chosen = None
    if code is not None:
        # The chosen stock's own record, tested against every record of another stock.
        chosen = next(i for i, (c, _) in enumerate(recs) if c == code)
    print(json.dumps({'records': len(recs), 'horizons': shape(recs, chosen)}))


if __name__ == '__main__':
    main()
